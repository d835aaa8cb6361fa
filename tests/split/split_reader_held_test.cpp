// What the reader holds for every part (catalog, page tree, outline items,
// named destinations, name trees, form fields, structure tree, layers,
// threads) reached from a page of the first part: from its resources, its
// annotations or a key of its own, directly or nested inside a direct value.
// The part's release must leave all of it to the later parts and to the
// reader's own release: every split (pages, linearized, with link fixing, by
// bookmarks) gives every page whole, with its text, and the sanitizers report
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "split_test_util.h"

namespace fs = std::filesystem;

// Named, not anonymous: batched (unity) compilation puts files together.
namespace split_reader_held_test {

using mt::TempDir;

using Objects = std::vector<std::pair<std::string, std::string>>;

// The file text of named objects, numbered in order from 1 (the first is the
// catalog); "{name}" in a body stands for a reference to that object.
std::string pdfText(const Objects& objs) {
  std::map<std::string, int> num;
  for (size_t i = 0; i < objs.size(); ++i) num[objs[i].first] = int(i) + 1;
  std::vector<std::string> bodies;
  for (const auto& [name, body] : objs) {
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] != '{') {
        out += body[i];
        continue;
      }
      const size_t end = body.find('}', i);
      const std::string ref = body.substr(i + 1, end - i - 1);
      EXPECT_TRUE(num.count(ref)) << ref;
      out += std::to_string(num[ref]) + " 0 R";
      i = end;
    }
    bodies.push_back(out);
  }
  return rawPdfText(bodies);
}

std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Three pages with text, under an intermediate page-tree node, and every
// structure the reader keeps: an outline whose items go by a named
// destination of the Dests tree and by a name of the catalog's Dests
// dictionary, all ten name trees, a form with a merged and a parented field,
// a structure tree with a class map, a layer and an article thread. Pages
// link to one another by page, by tree name and by Dests name. The pages
// listed in `reachers` also reach `target` from their resources, from an
// annotation and from a key of their own: by a reference held there
// directly, or nested inside direct arrays and dictionaries.
Objects document(const std::string& target, bool nested, const std::vector<int>& reachers) {
  Objects o;
  o.push_back({"catalog",
               "<< /Type /Catalog /Pages {pages} /Outlines {outlines} /Names {names} /Dests {dests} "
               "/AcroForm {form} /StructTreeRoot {structRoot} /MarkInfo << /Marked true >> "
               "/OCProperties {ocProperties} /Threads {threads} >>"});
  o.push_back({"pages", "<< /Type /Pages /Kids [{node}] /Count 3 >>"});
  o.push_back({"node", "<< /Type /Pages /Parent {pages} /Kids [{page1} {page2} {page3}] /Count 3 >>"});
  const std::string ref = "{" + target + "}";
  for (int p = 1; p <= 3; ++p) {
    const std::string n = std::to_string(p);
    const bool reaches = std::find(reachers.begin(), reachers.end(), p) != reachers.end();
    std::string resources = "/Font << /F1 {font} >> /Properties << /MC0 {ocg} >>";
    std::string annots = p == 1 ? "{field1} {link1}" : p == 2 ? "{widget2} {link2}" : "{link3}";
    std::string keys = p == 1 ? " /B [{bead1}]" : p == 2 ? " /B [{bead2}]" : "";
    if (reaches && !nested) {
      resources += " /XObject << /Held " + ref + " >>";
      annots += " << /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Held " + ref + " >>";
      keys += " /Held " + ref;
    } else if (reaches) {
      resources += " /ExtGState << /GS0 << /Held [" + ref + "] >> >>";
      annots += " << /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Held [<< /Deep " + ref + " >>] >>";
      keys += " /Held [<< /Deep [" + ref + "] >>]";
    }
    o.push_back({"page" + n, "<< /Type /Page /Parent {node} /MediaBox [0 0 200 100] /Contents {content" + n +
                                 "} /Resources << " + resources + " >> /StructParents " + std::to_string(p - 1) +
                                 " /Annots [" + annots + "]" + keys + " >>"});
    o.push_back({"content" + n, stream("", "/P << /MCID 0 >> BDC /OC /MC0 BDC BT /F1 12 Tf 20 50 Td (Page " + n +
                                               ") Tj ET EMC EMC")});
  }
  o.push_back({"font", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  o.push_back({"link1", "<< /Type /Annot /Subtype /Link /Rect [100 0 120 20] /Border [0 0 0] /Dest [{page3} /Fit] >>"});
  o.push_back({"link2", "<< /Type /Annot /Subtype /Link /Rect [100 0 120 20] /Border [0 0 0] "
                        "/A << /S /GoTo /D (n3) >> >>"});
  o.push_back({"link3", "<< /Type /Annot /Subtype /Link /Rect [100 0 120 20] /Border [0 0 0] /Dest /o1 >>"});
  // Outline: by a tree name, by a Dests name.
  o.push_back({"outlines", "<< /Type /Outlines /First {item1} /Last {item2} /Count 2 >>"});
  o.push_back({"item1", "<< /Title (One) /Parent {outlines} /Dest (n1) /Next {item2} >>"});
  o.push_back({"item2", "<< /Title (Two) /Parent {outlines} /Dest /o3 /Prev {item1} >>"});
  // The ten name trees; the Dests tree with a leaf below its root, its values
  // an array and a dictionary in the Names array and an object of their own.
  o.push_back({"names", "<< /Dests {destsRoot} /EmbeddedFiles {embeddedFiles} /JavaScript {javaScript} "
                        "/AP {ap} /Pages {namedPages} /Templates {templates} /IDS {ids} /URLS {urls} "
                        "/AlternatePresentations {alternates} /Renditions {renditions} >>"});
  o.push_back({"destsRoot", "<< /Kids [{destsLeaf}] >>"});
  o.push_back({"destsLeaf", "<< /Limits [(n1) (n3)] /Names [(n1) [{page1} /Fit] (n2) << /D [{page2} /XYZ 0 100 0] >> "
                            "(n3) {dest3}] >>"});
  o.push_back({"dest3", "[{page3} /FitH 90]"});
  o.push_back({"embeddedFiles", "<< /Names [(a.txt) << /Type /Filespec /F (a.txt) /EF << /F {fileData} >> >>] >>"});
  o.push_back({"fileData", stream("/Type /EmbeddedFile", "attached")});
  o.push_back({"javaScript", "<< /Names [(js) << /S /JavaScript /JS (1;) >>] >>"});
  o.push_back({"ap", "<< /Names [(ap) {apForm}] >>"});
  o.push_back({"apForm", stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f")});
  o.push_back({"namedPages", "<< /Names [(pg) << /Held (page) >>] >>"});
  o.push_back({"templates", "<< /Names [(tp) << /Held (template) >>] >>"});
  o.push_back({"ids", "<< /Names [(id) << /Held (id) >>] >>"});
  o.push_back({"urls", "<< /Names [(url) << /Held (url) >>] >>"});
  o.push_back({"alternates", "<< /Names [(ss) << /Type /SlideShow /Subtype /Embedded >>] >>"});
  o.push_back({"renditions", "<< /Names [(r) << /S /MR /N (r) >>] >>"});
  o.push_back({"dests", "<< /o1 [{page1} /Fit] /o3 << /D [{page3} /Fit] >> >>"});
  // Form: a field merged with its widget on page 1, a field whose widget on
  // page 2 is its kid.
  o.push_back({"form", "<< /Fields [{field1} {field2}] /DA (/Helv 0 Tf 0 g) >>"});
  o.push_back({"field1", "<< /FT /Tx /T (f1) /Type /Annot /Subtype /Widget /Rect [0 80 50 100] /P {page1} >>"});
  o.push_back({"field2", "<< /FT /Tx /T (f2) /Kids [{widget2}] >>"});
  o.push_back({"widget2", "<< /Type /Annot /Subtype /Widget /Parent {field2} /Rect [0 80 50 100] /P {page2} >>"});
  // Structure tree: one element per page under a document element.
  o.push_back({"structRoot", "<< /Type /StructTreeRoot /K {structDoc} /ParentTree {parentTree} /ParentTreeNextKey 3 "
                             "/RoleMap << /Para /P >> /ClassMap {classMap} >>"});
  o.push_back({"structDoc", "<< /Type /StructElem /S /Document /P {structRoot} /K [{elem1} {elem2} {elem3}] >>"});
  for (int p = 1; p <= 3; ++p) {
    const std::string n = std::to_string(p);
    o.push_back({"elem" + n, "<< /Type /StructElem /S /P /P {structDoc} /Pg {page" + n + "} /K 0 /C /C1 >>"});
  }
  o.push_back({"parentTree", "<< /Nums [0 [{elem1}] 1 [{elem2}] 2 [{elem3}]] >>"});
  o.push_back({"classMap", "<< /C1 << /O /Layout /Placement /Block >> >>"});
  // Layer: the reader keeps the OCGs array inside the properties object.
  o.push_back({"ocProperties", "<< /OCGs [{ocg}] /D << /Order [{ocg}] /ON [{ocg}] >> >>"});
  o.push_back({"ocg", "<< /Type /OCG /Name (L1) >>"});
  // Thread: two beads on pages 1 and 2.
  o.push_back({"threads", "[{thread}]"});
  o.push_back({"thread", "<< /Type /Thread /F {bead1} /I << /Title (T) >> >>"});
  o.push_back({"bead1", "<< /Type /Bead /T {thread} /N {bead2} /V {bead2} /P {page1} /R [0 0 100 100] >>"});
  o.push_back({"bead2", "<< /Type /Bead /T {thread} /N {bead1} /V {bead1} /P {page2} /R [0 0 100 100] >>"});
  return o;
}

// The texts of the pages of every part, parts in name order.
std::vector<std::string> pageTexts(const fs::path& dir) {
  std::vector<fs::path> parts;
  for (const auto& e : fs::directory_iterator(dir)) parts.push_back(e.path());
  std::sort(parts.begin(), parts.end());
  std::vector<std::string> texts;
  for (const fs::path& part : parts) {
    std::string text;
    mt::run("pdftotext -q " + mt::shellQuote(part.string()) + " - 2>/dev/null", &text);
    // pdftotext ends every page with a form feed.
    size_t from = 0;
    for (size_t ff = text.find('\f'); ff != std::string::npos; from = ff + 1, ff = text.find('\f', from)) {
      std::string page = text.substr(from, ff - from);
      page.erase(std::remove_if(page.begin(), page.end(), [](char c) { return c == '\n' || c == '\r'; }),
                 page.end());
      texts.push_back(page);
    }
  }
  return texts;
}

struct Mode {
  const char* name;
  void (*set)(TSPLITparams&);
};

const Mode kModes[] = {
    {"pages", [](TSPLITparams& p) { p.pages = "1"; }},
    {"pages -lin", [](TSPLITparams& p) { p.pages = "1"; p.Lin = true; }},
    {"pages -fixlinks", [](TSPLITparams& p) { p.pages = "1"; p.FixLinks = true; }},
    {"bookmarks", [](TSPLITparams& p) { p.BkSplit = true; p.BkNames = true; }},
};

// Splits the document in every mode; the pages of the parts, in part order,
// read "Page 1" to "Page 3".
void splitEveryWay(const std::string& target, bool nested, const std::vector<int>& reachers) {
  TempDir dir;
  {
    std::ofstream(dir / "in.pdf", std::ios::binary) << pdfText(document(target, nested, reachers));
  }
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const fs::path out = fs::path(dir.path()) / mode.name;
    fs::create_directories(out);
    TSPLITparams p = st::defaults();
    mode.set(p);
    ASSERT_EQ(st::split(dir / "in.pdf", out.string() + "/", "", p), 0);
    EXPECT_EQ(pageTexts(out), (std::vector<std::string>{"Page 1", "Page 2", "Page 3"}));
  }
}

class ReaderHeld : public ::testing::TestWithParam<const char*> {};

TEST_P(ReaderHeld, FirstPartReachesItDirectlyAndNested) {
  if (!mt::haveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested" : "direct");
    splitEveryWay(GetParam(), nested, {1});
  }
}

// Every page reaches it: each part's release takes a count off what the
// reader's lists counted (name-tree values, Dests entries, outline items,
// class-map entries, the pages it numbered).
class ReaderCounted : public ::testing::TestWithParam<const char*> {};

TEST_P(ReaderCounted, EveryPageReachesIt) {
  if (!mt::haveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  splitEveryWay(GetParam(), true, {1, 2, 3});
}

INSTANTIATE_TEST_SUITE_P(
    Structures, ReaderHeld,
    ::testing::Values("catalog", "pages", "node", "outlines", "item1", "item2", "names", "destsRoot", "destsLeaf",
                      "dest3", "dests", "embeddedFiles", "fileData", "javaScript", "ap", "apForm", "namedPages",
                      "templates", "ids", "urls", "alternates", "renditions", "form", "field1", "field2",
                      "widget2", "structRoot", "structDoc", "elem2", "parentTree", "classMap", "ocProperties",
                      "ocg", "threads", "thread", "bead2"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Structures, ReaderCounted,
                         ::testing::Values("catalog", "item1", "destsLeaf", "dest3", "dests", "embeddedFiles",
                                           "ap", "classMap", "node"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace split_reader_held_test
