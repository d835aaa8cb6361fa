// A document whose pages each show content under optional content judged
// one way: groups A (on) and B (off) in the default configuration, and
// membership dictionaries with each policy and with visibility expressions.
// Further pages draw XObjects and carry annotations under those layers.
// Rendered, each page shows what a viewer shows; content removal that
// misjudges a page changes its rendering.
// A page's content may be cut into several streams ("|" marks a cut): the
// streams are one content, however it is divided between tokens. (A blank
// ends each stream cut at a "|": some viewers join streams unseparated.)
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Tokeniser.h"
#include "pdf_reader.h"
#include "raw_pdf.h"

namespace ocfix {

// How the default configuration leaves A on and B off.
enum class Config { OffList, BaseStateOff };

struct OcPage {
  const char* label;
  // Properties entries of the page: name and value; a value "@body" is a
  // new object of that body, anything else is written as it is.
  std::vector<std::pair<std::string, std::string>> props;
  const char* content;
  // XObjects of the page's resources: name and object body, in which
  // "{name}" stands for a reference to the XObject of that name; one whose
  // name starts with "_" is not listed in the page's resources.
  std::vector<std::pair<std::string, std::string>> xobjects = {};
  // Annotation bodies; "{name}" as above.
  std::vector<std::string> annots = {};
  // Fonts of the page's resources, and further objects only referred to;
  // "{name}" as above.
  std::vector<std::pair<std::string, std::string>> fonts = {};
  std::vector<std::pair<std::string, std::string>> objects = {};
};

// How a page's content is divided into streams.
using Cutter = std::function<std::vector<std::string>(const std::string& content)>;

// At each "|".
inline std::vector<std::string> cutAtBars(const std::string& content) {
  std::vector<std::string> parts(1);
  for (char c : content) {
    if (c == '|') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

inline std::string streamObject(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

inline std::string formObject(const std::string& dict, const std::string& data) {
  return streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] " + dict, data);
}

// A red 2 by 2 image.
inline std::string imageObject(const std::string& dict) {
  return streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                      "/Filter /ASCIIHexDecode " + dict,
                      "ff0000ff0000ff0000ff0000>");
}

// A square annotation whose appearance paints its rectangle.
inline std::string squareAnnot(const std::string& rect, const std::string& extra, const std::string& appearance) {
  return "<< /Type /Annot /Subtype /Square /Rect [" + rect + "] /F 4 " + extra + " /AP << /N " + appearance +
         " >> >>";
}

// A text field whose widget's appearance paints its rectangle.
inline std::string widgetAnnot(const std::string& name, const std::string& rect, const std::string& extra,
                               const std::string& appearance) {
  return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /Rect [" + rect + "] /F 4 " + extra +
         " /AP << /N " + appearance + " >> >>";
}

// After every token: each token a stream of its own, the blanks before it
// with it.
inline std::vector<std::string> cutAtEveryToken(const std::string& content) {
  std::string whole;
  for (char c : content)
    if (c != '|') whole += c;
  std::vector<std::string> parts;
  TPDFTokeniser tk(whole);
  size_t from = 0;
  while (tk.nextToken() && tk.getTokenType() != TOKEN_EOF) {
    const auto to = static_cast<size_t>(tk.getFilePointer());
    parts.push_back(whole.substr(from, to - from));
    from = to;
  }
  if (from < whole.size()) parts.push_back(whole.substr(from));
  return parts;
}

// A Type 3 font whose glyphs are boxes: A (600 wide), B (400) and the space
// (250), so text renders alike everywhere. It refers to {GA}, {GB}, {GS}.
inline std::string boxFont() {
  std::string widths = "250";
  for (int c = 33; c < 65; ++c) widths += " 0";
  widths += " 600 400";
  return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
         "/CharProcs << /a {GA} /b {GB} /space {GS} >> /Encoding << /Type /Encoding /Differences [32 /space 65 /a /b] "
         ">> /FirstChar 32 /LastChar 66 /Widths [" + widths + "] /Resources << >> >>";
}

inline std::vector<std::pair<std::string, std::string>> boxGlyphs() {
  return {{"GA", streamObject("", "600 0 d0 0 0 500 700 re f")},
          {"GB", streamObject("", "400 0 d0 0 0 300 350 re f")},
          {"GS", streamObject("", "250 0 d0")}};
}

// A hidden section sets the fill colour the square after it is painted
// with: a viewer applies it though it draws nothing of the section.
inline std::vector<OcPage> ocPages() {
  const char* one = "0 0 0 rg 0 0 20 20 re f /OC /X BDC 1 0 0 rg 40 40 100 100 re f EMC 150 150 30 30 re f";
  return {
      {"groupOn", {{"X", "3 0 R"}}, one},
      {"groupOff", {{"X", "4 0 R"}}, one},
      {"allOnMixed", {{"X", "@<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AllOn >>"}}, one},
      {"anyOnMixed", {{"X", "@<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AnyOn >>"}}, one},
      {"noPolicyMixed", {{"X", "@<< /Type /OCMD /OCGs [3 0 R 4 0 R] >>"}}, one},
      {"anyOffMixed", {{"X", "@<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AnyOff >>"}}, one},
      {"allOffMixed", {{"X", "@<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AllOff >>"}}, one},
      {"allOffOfOff", {{"X", "@<< /Type /OCMD /OCGs [4 0 R] /P /AllOff >>"}}, one},
      {"singleGroupOff", {{"X", "@<< /Type /OCMD /OCGs 4 0 R >>"}}, one},
      {"notOn", {{"X", "@<< /Type /OCMD /VE [/Not 3 0 R] >>"}}, one},
      {"notOff", {{"X", "@<< /Type /OCMD /VE [/Not 4 0 R] >>"}}, one},
      {"andNested", {{"X", "@<< /Type /OCMD /VE [/And 3 0 R [/Not 4 0 R]] >>"}}, one},
      {"orNested", {{"X", "@<< /Type /OCMD /VE [/Or 4 0 R [/Not 3 0 R]] >>"}}, one},
      {"expressionOverGroups", {{"X", "@<< /Type /OCMD /OCGs [4 0 R] /P /AllOn /VE [/Not 4 0 R] >>"}}, one},
      {"hiddenInShown",
       {{"A", "3 0 R"}, {"H", "@<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AllOn >>"}},
       "/OC /A BDC 0 0 1 rg 10 100 50 50 re f /OC /H BDC 1 0 0 rg 100 100 50 50 re f EMC "
       "10 10 50 50 re f EMC 150 150 30 30 re f"},
      {"shownInHidden",
       {{"A", "3 0 R"}, {"H", "4 0 R"}},
       "0 0 1 rg /OC /H BDC /Span BMC 10 10 50 50 re f EMC /OC /A BDC 1 0 0 rg 100 100 50 50 re f EMC EMC "
       "150 150 30 30 re f"},
      {"hiddenTwice",
       {{"H", "@<< /Type /OCMD /VE [/Not 3 0 R] >>"}},
       "/OC /H BDC 1 0 0 rg 10 10 50 50 re f EMC 0 0 1 rg 80 80 20 20 re f /OC /H BDC (EMC Q) Tj "
       "100 100 50 50 re f EMC 150 150 30 30 re f"},
      {"xobjectsUnderLayers",
       {},
       "0 0 1 rg 0 0 20 20 re f /Fh Do /Fv Do /Fm Do q 40 0 0 40 10 150 cm /Ih Do Q q 40 0 0 40 150 10 cm /Iv Do Q",
       {{"Fh", formObject("/OC 4 0 R", "1 0 0 rg 40 40 50 50 re f")},
        {"Fv", formObject("/OC 3 0 R", "0 1 0 rg 100 100 20 20 re f")},
        {"Fm", formObject("/OC << /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AllOn >>", "1 0 0 rg 130 40 30 30 re f")},
        {"Ih", imageObject("/OC 4 0 R")},
        {"Iv", imageObject("/OC 3 0 R")}}},
      // The hidden inner form draws the outer one again: a cycle only a
      // viewer that misjudges it would follow.
      {"hiddenFormInShownForm",
       {},
       "/Outer Do 0 0 1 rg 150 150 30 30 re f",
       {{"Outer", formObject("/Resources << /XObject << /In {Inner} >> >>", "/In Do 0 1 0 rg 120 20 30 30 re f")},
        {"Inner", formObject("/OC 4 0 R /Resources << /XObject << /Out {Outer} >> >>",
                             "1 0 0 rg 20 20 60 60 re f /Out Do")}}},
      {"hiddenSectionsInForm",
       {},
       "/Fs Do 150 150 30 30 re f",
       {{"Fs", formObject("/Resources << /Properties << /H 4 0 R /S 3 0 R >> >>",
                          "/OC /H BDC 1 0 0 rg 10 10 50 50 re f EMC /OC /S BDC 80 80 20 20 re f EMC "
                          "120 120 10 10 re f")}}},
      {"annotationsUnderLayers",
       {},
       "0 0 1 rg 0 0 20 20 re f",
       {{"Red", formObject("", "1 0 0 rg 0 0 200 200 re f")},
        {"Green", formObject("", "0 1 0 rg 0 0 200 200 re f")},
        {"Ap", formObject("/Resources << /Properties << /H 4 0 R >> >>",
                          "0 0 1 rg 110 10 30 30 re f /OC /H BDC 1 0 0 rg 150 10 30 30 re f EMC")}},
       {squareAnnot("20 20 80 80", "/OC 4 0 R", "{Red}"),
        squareAnnot("100 100 180 180", "/OC 3 0 R", "{Green}"),
        squareAnnot("100 0 200 50", "", "{Ap}")}},
      // A field's widget stays for its field: the hidden one must not show.
      {"widgetsUnderLayers",
       {},
       "0 0 1 rg 0 0 20 20 re f",
       {{"Red", formObject("", "1 0 0 rg 0 0 200 200 re f")}, {"Green", formObject("", "0 1 0 rg 0 0 200 200 re f")}},
       {widgetAnnot("hidden", "20 20 80 80", "/OC 4 0 R", "{Red}"),
        widgetAnnot("shown", "100 100 180 180", "/OC 3 0 R", "{Green}")}},
      // Forms without resources of their own: their sections name the
      // Properties of what draws them, the page or a parent form.
      {"resourceLessForm",
       {{"H", "4 0 R"}, {"S", "3 0 R"}},
       "/Fr Do 150 150 30 30 re f",
       {{"Fr", formObject("", "/OC /H BDC 1 0 0 rg 10 10 50 50 re f EMC /OC /S BDC 0 1 0 rg 80 80 20 20 re f EMC "
                              "0 0 1 rg 120 120 10 10 re f")}}},
      {"resourceLessFormInForm",
       {},
       "/Outer Do 150 150 30 30 re f",
       {{"Outer", formObject("/Resources << /Properties << /H 4 0 R >> /XObject << /In {_Inner} >> >>",
                             "/In Do 0 1 0 rg 120 20 30 30 re f")},
        {"_Inner", formObject("", "/OC /H BDC 1 0 0 rg 20 20 60 60 re f EMC 0 0 1 rg 100 100 20 20 re f")}}},
      // Content cut into streams: a hidden path painted in the next stream,
      // its operands divided; a hidden section's and a hidden cm's operands
      // divided from their operator.
      {"hiddenPathCut",
       {{"X", "4 0 R"}},
       "0 0 1 rg 0 0 20 20 re f /OC /X BDC 1 0 0 rg 40 40 |100 100 re |f EMC 150 150 30 30 re f |10 160 m 60 190 l |"
       "/OC /X BDC 100 160 l |h EMC S"},
      {"sectionOperandsCut",
       {{"X", "4 0 R"}},
       "0 0 1 rg /OC /X |BDC 1 0 0 rg 40 40 100 100 re f EMC /OC |/X BDC 0 0 20 20 re f EMC 150 150 30 30 re f"},
      // A clip built in a hidden section, its W and n in different streams:
      // the fill after the section stays clipped.
      {"clipCutInHidden",
       {{"X", "4 0 R"}},
       "0 0 1 rg q /OC /X BDC 20 20 60 60 re W |n 1 0 0 rg 0 0 10 10 re f EMC 0 0 200 200 re f Q 0 1 0 rg "
       "150 150 30 30 re f"},
      {"cmOperandsCut",
       {{"X", "4 0 R"}},
       "0 0 1 rg /OC /X BDC 2 0 0 |2 10 10 cm 1 0 0 rg 0 0 20 20 re f EMC 0 0 1 rg 40 40 30 30 re f"},
      // Hidden text moves the text after it as a viewer moves it, with the
      // spacing, scaling and lines the hidden operators set.
      {"hiddenTextBeforeShown",
       {{"X", "4 0 R"}},
       "0 0 1 rg BT /T 20 Tf 2 Tc 5 Tw 110 Tz 10 20 Td /OC /X BDC (AB A) |Tj EMC (A) Tj ET "
       "BT 10 60 Td /OC /X BDC [(B) -400 (A)] TJ EMC (B) Tj ET",
       {},
       {},
       {{"T", boxFont()}},
       boxGlyphs()},
      {"hiddenTextLines",
       {{"X", "4 0 R"}},
       "0 0 1 rg BT /T 16 Tf 20 TL 10 150 Td /OC /X BDC (AB) ' [(A) -300 (B)] TJ 3 1 (A A) \" EMC (B) Tj (A) ' ET",
       {},
       {},
       {{"T", boxFont()}},
       boxGlyphs()},
      // Stray operands before hidden painting: the clip and the q kept beside
      // them stay operators of their own.
      {"strayOperandBeforeHiddenPaint",
       {{"X", "4 0 R"}},
       "0 0 1 rg q /OC /X BDC 20 20 60 60 re W(x)n q(y)n 1 0 0 rg EMC 0 0 200 200 re f Q 0 1 0 rg 0 0 100 30 re f Q "
       "150 150 30 30 re f"},
  };
}

// The objects of the document (objs[0] is object 1).
inline std::vector<std::string> ocDocument(Config config, const Cutter& cut = cutAtBars) {
  const std::vector<OcPage> pages = ocPages();
  std::vector<std::string> objs(4);
  const std::string d = config == Config::OffList ? "<< /OFF [4 0 R] >>" : "<< /BaseState /OFF /ON [3 0 R] >>";
  objs[0] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [3 0 R 4 0 R] /D " + d + " >> >>";
  objs[2] = "<< /Type /OCG /Name (A) >>";
  objs[3] = "<< /Type /OCG /Name (B) >>";
  std::string kids, fields;
  for (const OcPage& p : pages) {
    std::string props;
    for (const auto& [name, value] : p.props) {
      std::string v = value;
      if (!v.empty() && v[0] == '@') {
        objs.push_back(v.substr(1));
        v = std::to_string(objs.size()) + " 0 R";
      }
      props += " /" + name + " " + v;
    }
    // Named objects are numbered first: they and the annotations name them.
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto* list : {&p.xobjects, &p.fonts, &p.objects}) named.insert(named.end(), list->begin(), list->end());
    std::vector<std::pair<std::string, std::string>> refs;
    for (size_t i = 0; i < named.size(); ++i)
      refs.emplace_back("{" + named[i].first + "}", std::to_string(objs.size() + 1 + i) + " 0 R");
    auto resolved = [&refs](std::string body) {
      for (const auto& [from, to] : refs)
        for (size_t at = body.find(from); at != std::string::npos; at = body.find(from, at + to.size()))
          body.replace(at, from.size(), to);
      return body;
    };
    std::string xobjects, fonts;
    for (size_t i = 0; i < named.size(); ++i) {
      objs.push_back(resolved(named[i].second));
      if (i < p.xobjects.size()) {
        if (named[i].first[0] == '_') continue;  // listed by a form, not the page
        xobjects += " /" + named[i].first + " " + refs[i].second;
      } else if (i < p.xobjects.size() + p.fonts.size()) {
        fonts += " /" + named[i].first + " " + refs[i].second;
      }
    }
    std::string annots;
    for (const std::string& a : p.annots) {
      objs.push_back(resolved(a));
      annots += " " + std::to_string(objs.size()) + " 0 R";
      if (a.find("/Widget") != std::string::npos) fields += " " + std::to_string(objs.size()) + " 0 R";
    }
    std::string contents;
    for (const std::string& part : cut(p.content)) {
      objs.push_back(streamObject("", part));
      contents += " " + std::to_string(objs.size()) + " 0 R";
    }
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Properties <<" + props +
                   " >> /XObject <<" + xobjects + " >> /Font <<" + fonts + " >> >> /Contents [" + contents + " ] " +
                   (annots.empty() ? "" : " /Annots [" + annots + " ]") + " >>");
    kids += " " + std::to_string(objs.size()) + " 0 R";
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + " ] /Count " + std::to_string(pages.size()) + " >>";
  objs[0].insert(objs[0].size() - 2, "/AcroForm << /Fields [" + fields + " ] >> ");
  return objs;
}

// Marked-content names a file's content uses but the resources that draw it
// do not define (each "page N: /name"): a property list named by BDC must be
// in Properties. Forms are read with their own resources, or with those of
// what draws them when they have none.
inline std::vector<std::string> undefinedMarks(const std::string& file) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  TPDFReader r(file, "", false, -1, false, 1);
  std::vector<std::string> faults;
  auto dictOf = [&r](TPDFObject* o) { return o ? asDictionary(r.getDirectPDFObject(o, false)) : nullptr; };
  std::set<std::pair<TPDFObject*, TPDFDictionary*>> seen;
  std::function<void(const std::string&, TPDFDictionary*, int, int)> check;
  check = [&](const std::string& content, TPDFDictionary* res, int page, int depth) {
    TPDFDictionary* props = res ? dictOf(res->ValueByName("Properties")) : nullptr;
    TPDFTokeniser tk(content);
    std::string last;
    int lastType = 0;
    while (tk.nextToken() && tk.getTokenType() != TOKEN_EOF) {
      const int type = tk.getTokenType();
      const std::string v = tk.getStringValue();
      if (type == TOKEN_KEYWORD && v == "BDC" && lastType == TOKEN_NAME && (!props || !props->ValueByName(last)))
        faults.push_back("page " + std::to_string(page) + ": /" + last);
      last = v;
      lastType = type;
    }
    TPDFDictionary* xobjects = res ? dictOf(res->ValueByName("XObject")) : nullptr;
    for (int32_t i = 0; xobjects && depth < 16 && i < xobjects->ItemCount(); ++i) {
      auto* form = asStream(r.getDirectPDFObject(xobjects->getItems(i).Value, false));
      if (!form || !form->Attributes() || getSubtypeName(form->Attributes()) != "Form") continue;
      TPDFDictionary* own = dictOf(form->Attributes()->ValueByName("Resources"));
      TPDFDictionary* drawnWith = own ? own : res;
      if (!seen.insert({form, drawnWith}).second) continue;
      check(r.getStreamBytes(form), drawnWith, page, depth + 1);
    }
  };
  for (int32_t p = 1; p <= r.getNumberOfPages(); ++p) {
    TPDFDictionary* page = r.getPageObject(p);
    if (!page) continue;
    std::string content;
    TPDFObject* cv = r.getDirectPDFObject(page->ValueByName("Contents"), false);
    if (auto* a = asArray(cv)) {
      for (TPDFObject* it : a->FArray)
        if (auto* s = asStream(r.getDirectPDFObject(it, false))) content += r.getStreamBytes(s) + "\n";
    } else if (auto* s = asStream(cv)) {
      content = r.getStreamBytes(s);
    }
    check(content, dictOf(page->ValueByName("Resources")), p, 0);
  }
  return faults;
}

inline std::string ocDocumentText(Config config, const Cutter& cut = cutAtBars) {
  return rawPdfText(ocDocument(config, cut), "%PDF-1.5\n", " /Root 1 0 R");
}

}  // namespace ocfix
