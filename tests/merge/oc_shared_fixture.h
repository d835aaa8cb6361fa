// Documents whose layered objects are shared in the ways generators share
// them: pages sharing one resource or Properties dictionary or inheriting
// one from the page tree, a content stream listed twice or by several pages,
// forms without resources drawn from pages that judge them differently,
// forms drawn by annotation appearances and soft masks.
// Group A (object 3) is on, group B (object 4) off. Each page draws hidden
// content where nothing else is drawn, and visible content besides, so a
// render shows both what leaks and what is lost.
#pragma once

#include <string>
#include <vector>

#include "oc_fixture.h"
#include "raw_pdf.h"

namespace ocshared {

class Doc {
 public:
  Doc() {
    objs_ = {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [3 0 R 4 0 R] /D << /OFF [4 0 R] >> >> >>", "",
             "<< /Type /OCG /Name (A) >>", "<< /Type /OCG /Name (B) >>"};
  }
  // A new object; its reference.
  std::string add(const std::string& body) {
    objs_.push_back(body);
    return ref(static_cast<int>(objs_.size()));
  }
  // Object n's body set later (objects referring to each other).
  std::string reserve() { return add(""); }
  void set(const std::string& reference, const std::string& body) { objs_[std::stoul(reference) - 1] = body; }
  std::string stream(const std::string& data, const std::string& dict = "") {
    return add(ocfix::streamObject(dict, data));
  }
  std::string form(const std::string& data, const std::string& dict = "") { return add(ocfix::formObject(dict, data)); }
  // A page; extra holds its other entries (Resources, Contents, Annots).
  void page(const std::string& extra) { kids_.push_back(add("<< /Type /Page /Parent 2 0 R " + extra + " >>")); }
  // The text of the file; pagesExtra goes into the page tree's root.
  std::string text(const std::string& pagesExtra = "") {
    std::string kids;
    for (const std::string& k : kids_) kids += " " + k;
    objs_[1] = "<< /Type /Pages /MediaBox [0 0 200 200] /Kids [" + kids + " ] /Count " + std::to_string(kids_.size()) +
               " " + pagesExtra + " >>";
    return rawPdfText(objs_, "%PDF-1.5\n", " /Root 1 0 R");
  }
  static std::string ref(int n) { return std::to_string(n) + " 0 R"; }

 private:
  std::vector<std::string> objs_;
  std::vector<std::string> kids_;
};

// Content drawing a hidden red square at (x, y) under mark H and a visible
// blue one beside it.
inline std::string marked(int x, int y) {
  const std::string at = std::to_string(x) + " " + std::to_string(y);
  return "/OC /H BDC 1 0 0 rg " + at + " 50 50 re f EMC 0 0 1 rg " + std::to_string(x + 60) + " " +
         std::to_string(y + 60) + " 40 40 re f";
}

struct Shape {
  const char* label;
  std::string pdf;
  // Its pages carry annotations, which a page taken again leaves out.
  bool annotations = false;
};

inline std::vector<Shape> sharedShapes() {
  std::vector<Shape> shapes;
  {
    // One indirect resource dictionary for every page.
    Doc d;
    const std::string res = d.add("<< /Properties << /H 4 0 R >> >>");
    for (int i = 0; i < 4; ++i) d.page("/Resources " + res + " /Contents " + d.stream(marked(10 * i, 10)));
    shapes.push_back({"sharedResources", d.text()});
  }
  {
    // One indirect Properties dictionary in each page's own resources.
    Doc d;
    const std::string props = d.add("<< /H 4 0 R /S 3 0 R >>");
    for (int i = 0; i < 4; ++i)
      d.page("/Resources << /Properties " + props + " >> /Contents " + d.stream(marked(10, 10 * i)));
    shapes.push_back({"sharedProperties", d.text()});
  }
  {
    // Resources inherited from the page tree, by reference and in place.
    Doc d;
    const std::string res = d.add("<< /Properties << /H 4 0 R >> >>");
    for (int i = 0; i < 4; ++i) d.page("/Contents " + d.stream(marked(10 * i, 10 * i)));
    shapes.push_back({"inheritedResources", d.text("/Resources " + res)});
  }
  {
    Doc d;
    for (int i = 0; i < 4; ++i) d.page("/Contents " + d.stream(marked(10 * i, 0)));
    shapes.push_back({"inheritedResourcesInPlace", d.text("/Resources << /Properties << /H 4 0 R >> >>")});
  }
  {
    // One stream twice in a page's content: hidden at its first place,
    // shown at its second; and the page after it lists the same streams.
    Doc d;
    const std::string s = d.stream("1 0 0 rg 0 0 40 40 re f");
    const std::string contents = "[" + d.stream("q /OC /H BDC") + " " + s + " " + d.stream("EMC Q q 1 0 0 1 100 100 cm") +
                                 " " + s + " " + d.stream("Q") + "]";
    for (int i = 0; i < 3; ++i)
      d.page("/Resources << /Properties << /H " + std::string(i == 1 ? "3 0 R" : "4 0 R") + " >> >> /Contents " +
             contents);
    shapes.push_back({"streamTwiceInContents", d.text()});
  }
  {
    // One content stream (and one Contents array) for pages judging its
    // section differently.
    Doc d;
    const std::string s = d.stream(marked(20, 20));
    const std::string array = d.add("[" + s + "]");
    for (int i = 0; i < 4; ++i)
      d.page("/Resources << /Properties << /H " + std::string(i % 2 ? "3 0 R" : "4 0 R") + " >> >> /Contents " +
             (i < 2 ? s : array));
    shapes.push_back({"streamSharedByPages", d.text()});
  }
  {
    // A form without resources drawn from pages judging it differently:
    // listed in each page's XObjects, and in one XObject dictionary shared.
    Doc d;
    const std::string f = d.form(marked(10, 10));
    const std::string list = d.add("<< /F " + f + " >>");
    for (int i = 0; i < 6; ++i)
      d.page("/Resources << /Properties << /H " + std::string(i % 3 == 1 ? "3 0 R" : "4 0 R") + " >> /XObject " +
             (i < 3 ? "<< /F " + f + " >>" : list) + " >> /Contents " + d.stream("/F Do"));
    shapes.push_back({"resourceLessFormJudgedApart", d.text()});
  }
  {
    // A form with resources of its own sharing the page's Properties draws
    // a form without resources, judged by the form's.
    Doc d;
    const std::string props = d.add("<< /H 4 0 R >>");
    const std::string inner = d.form(marked(30, 10));
    const std::string outer = d.form("/In Do /OC /H BDC 0 1 0 rg 0 100 60 60 re f EMC",
                                     "/Resources << /Properties " + props + " /XObject << /In " + inner + " >> >>");
    for (int i = 0; i < 3; ++i)
      d.page("/Resources << /Properties " + props + " /XObject << /G " + outer + " >> >> /Contents " +
             d.stream(marked(0, 100 + 10 * i) + " /G Do"));
    shapes.push_back({"formSharingThePagesProperties", d.text()});
  }
  {
    // Annotation appearances: one without resources (drawn with the
    // page's), one whose resources share the page's Properties.
    Doc d;
    const std::string props = d.add("<< /H 4 0 R >>");
    for (int i = 0; i < 3; ++i) {
      const std::string bare = d.form(marked(0, 0));
      const std::string own = d.form(marked(0, 0), "/Resources << /Properties " + props + " >>");
      const std::string annots = "[" + d.add(ocfix::squareAnnot("0 0 100 100", "", bare)) + " " +
                                 d.add(ocfix::squareAnnot("100 100 200 200", "", own)) + "]";
      d.page("/Resources << /Properties " + props + " >> /Contents " + d.stream("0 1 0 rg 0 150 20 20 re f") +
             " /Annots " + annots);
    }
    shapes.push_back({"annotationAppearances", d.text(), true});
  }
  {
    // A soft mask whose group has no resources hides what would mask the
    // fill, and one whose group shares the page's Properties.
    Doc d;
    const std::string props = d.add("<< /H 4 0 R >>");
    auto softMask = [&](const std::string& res) {
      const std::string mask = d.form("1 g 0 0 200 200 re f /OC /H BDC 0 g 0 0 100 200 re f EMC",
                                      "/Group << /S /Transparency /CS /DeviceGray >> " + res);
      return d.add("<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G " + mask + " >> >>");
    };
    const std::string bare = softMask("");
    const std::string own = softMask("/Resources << /Properties " + props + " >>");
    for (int i = 0; i < 3; ++i)
      d.page("/Resources << /Properties " + props + " /ExtGState << /M " + bare + " /N " + own +
             " >> >> /Contents " +
             d.stream("q /M gs 0 1 0 rg 0 100 200 100 re f Q q /N gs 0 0 1 rg 0 0 200 100 re f Q"));
    shapes.push_back({"softMasks", d.text()});
  }
  {
    // Hidden text in a form without resources: its font is the page's, and
    // the text after it stays where a viewer puts it.
    Doc d;
    std::vector<std::string> glyphs;
    for (const auto& [name, body] : ocfix::boxGlyphs()) glyphs.push_back(d.add(body));
    std::string font = ocfix::boxFont();
    const char* names[] = {"{GA}", "{GB}", "{GS}"};
    for (int i = 0; i < 3; ++i) font.replace(font.find(names[i]), std::string(names[i]).size(), glyphs[i]);
    const std::string f = d.add(font);
    const std::string form = d.form("0 0 1 rg BT /T 20 Tf 10 20 Td /OC /H BDC (AB A) Tj EMC (A) Tj ET");
    for (int i = 0; i < 3; ++i)
      d.page("/Resources << /Properties << /H " + std::string(i == 1 ? "3 0 R" : "4 0 R") + " >> /Font << /T " + f +
             " >> /XObject << /F " + form + " >> >> /Contents " + d.stream("/F Do"));
    shapes.push_back({"hiddenTextInResourceLessForm", d.text()});
  }
  return shapes;
}

}  // namespace ocshared
