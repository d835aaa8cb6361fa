// What each part keeps of the document: outline items, named destinations,
// page labels, form fields, and links fixed between parts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "listed_widgets.h"
#include "qpdf_json.h"
#include "split_test_util.h"
#include "common/case_name.h"

namespace {

namespace fs = std::filesystem;
using mt::LinkSpec;
using mt::OutlineNode;
using mt::TempDir;

// One line per annotation, in page order: "page S target D" where the
// target is F or URI and D the destination with page references written as
// "page:N" of this file; a link without action: "page Dest D".
const char* kAnnotsPy = R"PY(
import json, sys
d = json.load(sys.stdin); objs = d['qpdf'][1]
def get(v):
    for _ in range(50):
        if isinstance(v, str) and v.endswith(' R'): v = objs.get('obj:' + v, {}).get('value')
        else: break
    return v
root = get(objs['trailer']['value']['/Root'])
order = []
def walk(n):
    for k in get(get(n).get('/Kids', [])):
        if get(k).get('/Type') == '/Pages': walk(k)
        else: order.append(k)
walk(root['/Pages'])
def dest(v):
    v = get(v)
    if not isinstance(v, list): return str(v)
    return ' '.join('page:%d' % (order.index(x) + 1) if x in order else str(get(x)) for x in v)
out = []
for i, p in enumerate(order):
    for a in get(get(p).get('/Annots', [])) or []:
        a = get(a)
        if a.get('/Subtype') != '/Link': continue
        act = get(a.get('/A'))
        if act:
            t = act.get('/F', act.get('/URI', ''))
            out.append('%d %s %s %s' % (i + 1, act.get('/S'), t, dest(act.get('/D')) if '/D' in act else ''))
        else:
            out.append('%d Dest %s' % (i + 1, dest(a.get('/Dest'))))
print('\n'.join(out))
)PY";

// Writes the Python script to a temporary file, pipes qpdf's JSON v2 object dump of `file` through
// it and returns the script's output split into lines, with empty lines dropped. The script
// follows indirect references up to 50 deep, orders pages by walking /Kids, and prints page
// references inside a destination as "page:N" of this file. Strings keep qpdf's "u:" prefix. A URI
// or GoToR action without /D ends in a space, and a /GoTo without /F or /URI shows two spaces, as
// in "3 /GoTo  page:1 /Fit".
std::vector<std::string> linkLines(const std::string& file) {
  TempDir tmp;
  const std::string script = tmp / "a.py";
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    std::fputs(kAnnotsPy, f);
    std::fclose(f);
  }
  std::string out;
  // With --json-key=qpdf the dump holds only the object map, which the script reads as
  // d['qpdf'][1]; a null in a destination comes out as Python's "None".
  mt::run("qpdf --json=2 --json-key=qpdf " + mt::shellQuote(file) + " | python3 " + mt::shellQuote(script), &out);
  std::vector<std::string> lines;
  // Splits on '\n'. When the output lacks a final newline, `end` becomes out.size() and the last
  // piece is still kept.
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (end > start) lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Returns qpdf's JSON for the single top-level key `key` of `file`, such as "pagelabels" or
// "acroform", so that callers can look for fragments of it with find().
std::string jsonOf(const std::string& file, const std::string& key) {
  std::string out;
  mt::run("qpdf --json --json-key=" + key + " " + mt::shellQuote(file), &out);
  return out;
}

// Builds a link annotation on page `from` to page `to` in the given destination form, with /Fit as
// the view unless another is given.
LinkSpec link(int from, int to, const std::string& form, const std::string& view = "/Fit") {
  LinkSpec l;
  l.from = from;
  l.to = to;
  l.form = form;
  l.view = view;
  return l;
}

// Six pages, two parts of three: every link form on page 2.
mt::PdfSpec linkedDocument() {
  mt::PdfSpec spec = mt::pdf(6, 1);
  spec.namedDests = true;
  spec.oldStyleDests = true;
  // Every link but the last starts on page 2. With parts 1-3 and 4-6, targets 4 to 6 lie in the
  // other part, page 3 stays inside part 1, and the link from page 5 back to page 1 tests the
  // reverse direction.
  spec.links = {link(2, 5, "dest"),           link(2, 3, "dest"),         link(2, 6, "goto", "/FitH 700"),
                link(2, 4, "named"),          link(2, 5, "namedgoto"),    link(2, 6, "dest", "/XYZ 10 20 0"),
                link(2, 4, "number"),         link(2, 6, "name"),         link(2, 4, "namegoto"),
                link(5, 1, "goto", "/XYZ null 300 null")};
  // A URI link has no target page and must come through every split unchanged.
  LinkSpec uri;
  uri.from = 2;
  uri.form = "uri";
  uri.uri = "http://example.com/";
  spec.links.push_back(uri);
  return spec;
}

// Each link on page 2 into part 2 becomes a GoToR to in-2.pdf with a zero-based page. For example,
// page 5 is the second page of part 2 (pages 4-6), so it is written as "u:in-2.pdf 1". The link to
// page 3 stays a plain Dest, and each view is kept.
TEST(SplitLinks, LinksToOtherPartsOpenThoseParts) {
  TempDir dir;
  mt::makePdf(dir / "in.pdf", linkedDocument());
  TSPLITparams p = st::defaults();
  p.pages = "3";
  p.FixLinks = true;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  ASSERT_EQ(mt::qpdfCheck(dir / "in-1.pdf"), 0);
  EXPECT_EQ(linkLines(dir / "in-1.pdf"), (std::vector<std::string>{
                                             "2 /GoToR u:in-2.pdf 1 /Fit",
                                             "2 Dest page:3 /Fit",
                                             "2 /GoToR u:in-2.pdf 2 /FitH 700",
                                             "2 /GoToR u:in-2.pdf 0 /XYZ 0 400 0",
                                             "2 /GoToR u:in-2.pdf 1 /XYZ 0 400 0",
                                             "2 /GoToR u:in-2.pdf 2 /XYZ 10 20 0",
                                             "2 /GoToR u:in-2.pdf 0 /Fit",
                                             "2 /GoToR u:in-2.pdf 2 /XYZ 0 400 0",
                                             "2 /GoToR u:in-2.pdf 0 /XYZ 0 400 0",
                                             "2 /URI u:http://example.com/ ",
                                         }));
  // The link from page 5 (the second page of in-2.pdf) to page 1 opens in-1.pdf at page 0. Its
  // /XYZ nulls are kept, and the script prints them as None.
  EXPECT_EQ(linkLines(dir / "in-2.pdf"),
            (std::vector<std::string>{"2 /GoToR u:in-1.pdf 0 /XYZ None 300 None"}));
  // The input itself is unchanged.
  EXPECT_EQ(linkLines(dir / "in.pdf").front(), "2 Dest page:5 /Fit");
}

// One row of the linkFormat table: the format given to the split and the line expected for the
// only link of part 1.
struct FormatCase {
  const char* format;
  const char* expected;  // the first link of part 1 (to page 5)
};

class LinkFormats : public ::testing::TestWithParam<FormatCase> {};

// A single link from page 2 to page 5 with parts of three pages, so the link's target is always
// the second page of in-2.pdf.
TEST_P(LinkFormats, TargetText) {
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(6, 1);
  spec.links = {link(2, 5, "dest")};
  mt::makePdf(dir / "in.pdf", spec);
  TSPLITparams p = st::defaults();
  p.pages = "3";
  p.FixLinks = true;
  p.LinksFormat = GetParam().format;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  const auto lines = linkLines(dir / "in-1.pdf");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkFormats,
    ::testing::Values(FormatCase{"http://h/%fn#page=%d", "2 /URI u:http://h/in-2.pdf#page=2 "},
                      FormatCase{"HTTPS://h/doc?p=%d", "2 /URI u:HTTPS://h/doc?p=5 "},
                      FormatCase{"parts/%fn", "2 /GoToR u:parts/in-2.pdf 1 /Fit"},
                      FormatCase{"fixed.pdf", "2 /GoToR u:fixed.pdf 1 /Fit"}),
    [](const auto& info) { return mt::caseName(info.param.format); });

TEST(SplitLinks, WithoutFixLinksLinksToOtherPartsAreNotRedirected) {
  TempDir dir;
  mt::makePdf(dir / "in.pdf", linkedDocument());
  TSPLITparams p = st::defaults();
  p.pages = "3";
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  // Without FixLinks, no link in part 1 may point into another file.
  for (const std::string& line : linkLines(dir / "in-1.pdf")) EXPECT_EQ(line.find("GoToR"), std::string::npos) << line;
}

// A page list that leaves pages 5 and 6 to no part: links to them lead
// nowhere and go, whatever their form, with -fixlinks as without it; with
// -fixlinks those into the other part open it.
TEST(SplitLinks, LinksToPagesNoPartHoldsGo) {
  // "in.pdf(1-4)" splits pages 1 to 4 only, so in pairs of two the parts are 1-2 and 3-4. The
  // links to pages 5 and 6, and the link from page 5, belong to no part.
  TempDir dir;
  mt::makePdf(dir / "in.pdf", linkedDocument());
  for (bool fix : {false, true}) {
    SCOPED_TRACE(fix ? "-fixlinks" : "plain");
    TSPLITparams p = st::defaults();
    p.pages = "2";
    p.FixLinks = fix;
    ASSERT_EQ(st::split("in.pdf(1-4)", "", dir.path().string(), p), 0);
    ASSERT_EQ(mt::qpdfCheck(dir / "in-1.pdf"), 0);
    // Of the ten page links on page 2, these four lead to page 3 or 4. Page 3 is page 0 of
    // in-2.pdf and page 4 is page 1. They appear only with FixLinks, and the URI link is always
    // last.
    const std::vector<std::string> intoPart2 = {
        "2 /GoToR u:in-2.pdf 0 /Fit",         "2 /GoToR u:in-2.pdf 1 /XYZ 0 400 0",
        "2 /GoToR u:in-2.pdf 1 /Fit",         "2 /GoToR u:in-2.pdf 1 /XYZ 0 400 0"};
    std::vector<std::string> want = fix ? intoPart2 : std::vector<std::string>{};
    want.push_back("2 /URI u:http://example.com/ ");
    EXPECT_EQ(linkLines(dir / "in-1.pdf"), want);
    EXPECT_EQ(linkLines(dir / "in-2.pdf"), std::vector<std::string>{});
  }
}

// in-1 holds pages 2-4 and in-3 holds pages 3-8, so pages 3 and 4 are in both. Each copy has its
// links resolved against its own part.
TEST(SplitLinks, APageInTwoPartsHasItsLinksFixedForEach) {
  // Level 2: 1.1 (2), 1.2 (5) under Chapter 1, 2.1 (3) under Chapter 2 (4):
  // parts 2-4, 5 and 3-8 share pages 3 and 4.
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(8, 1);
  OutlineNode ch1{"Chapter 1", 1, {OutlineNode{"1.1", 2, {}, "dest"}, OutlineNode{"1.2", 5, {}, "dest"}}, "dest"};
  OutlineNode ch2{"Chapter 2", 4, {OutlineNode{"2.1", 3, {}, "dest"}}, "dest"};
  spec.outlineTree = {ch1, ch2};
  spec.links = {link(3, 5, "dest"), link(4, 2, "goto")};
  mt::makePdf(dir / "in.pdf", spec);
  TSPLITparams p = st::defaults();
  p.BkSplit = true;
  p.BkLevel = 2;
  p.FixLinks = true;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  EXPECT_EQ(mt::pageCount(dir / "in-1.pdf"), 3);
  EXPECT_EQ(mt::pageCount(dir / "in-3.pdf"), 6);
  // In in-1, page 3 is the part's second page, and its link to page 5 points into in-2.pdf, the
  // part for 1.2. Page 4 is the third page, and its link to page 2 stays local as page:1.
  EXPECT_EQ(linkLines(dir / "in-1.pdf"),
            (std::vector<std::string>{"2 /GoToR u:in-2.pdf 0 /Fit", "3 /GoTo  page:1 /Fit"}));
  // In in-3 the same page 3 comes first, and its link to page 5 stays inside as page:3. Page 4
  // comes second, and its link to page 2 now opens in-1.pdf at page 0.
  EXPECT_EQ(linkLines(dir / "in-3.pdf"),
            (std::vector<std::string>{"1 Dest page:3 /Fit", "2 /GoToR u:in-1.pdf 0 /Fit"}));
}

// Splits in pairs, so with "Page N" titles, in-1 keeps the items for pages 1-2 and in-3 keeps
// those for pages 5-6.
TEST(SplitContent, OutlineItemsGoWithTheirPages) {
  TempDir dir;
  mt::makePdf(dir / "in.pdf", mt::pdf(6, 1, true));
  TSPLITparams p = st::defaults();
  p.pages = "2";
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  EXPECT_EQ(mt::outlineTitles(dir / "in-1.pdf"), (std::vector<std::string>{"Page 1", "Page 2"}));
  EXPECT_EQ(mt::outlineTitles(dir / "in-3.pdf"), (std::vector<std::string>{"Page 5", "Page 6"}));
  // Without the outline, on both roads and with the outline still steering
  // the grouping: no part names an outline.
  p.removeOutlines = true;
  // Covers each combination of linearized output and bookmark splitting. Each combination writes
  // into its own folder, for example "none10" for linearized without bookmarks, so the parts of
  // one run are never counted in another.
  for (bool lin : {false, true}) {
    for (bool byBookmarks : {false, true}) {
      SCOPED_TRACE(std::string(lin ? "linearized" : "plain") + (byBookmarks ? ", by bookmarks" : ""));
      p.Lin = lin;
      p.BkSplit = byBookmarks;
      const fs::path none = dir.path() / ("none" + std::to_string(lin) + std::to_string(byBookmarks));
      fs::create_directory(none);
      ASSERT_EQ(st::split("in.pdf", none.string() + "/", dir.path().string(), p), 0);
      int parts = 0;
      for (const auto& e : fs::directory_iterator(none)) {
        ++parts;
        EXPECT_TRUE(mt::outlineTitles(e.path().string()).empty()) << e.path();
        EXPECT_EQ(mt::qdfText(e.path().string()).find("/Outlines"), std::string::npos) << e.path();
      }
      // Splitting by bookmarks gives one part per page of this document (six), while pairs of
      // pages give three parts.
      EXPECT_EQ(parts, byBookmarks ? 6 : 3);
    }
  }
}

// Items given by named destinations, strings and name objects alike, go
// with the page they name.
TEST(SplitContent, OutlineItemsByNamedDestinationsGoWithTheirPages) {
  // The four items use different destination forms. Each one has to be resolved to its page before
  // it can be assigned to a part.
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(4, 1);
  spec.namedDests = true;
  spec.oldStyleDests = true;
  spec.outlineTree = {OutlineNode{"A", 1, {}, "name"}, OutlineNode{"B", 2, {}, "named"},
                      OutlineNode{"C", 3, {}, "namegoto"}, OutlineNode{"D", 4, {}, "name"}};
  mt::makePdf(dir / "in.pdf", spec);
  TSPLITparams p = st::defaults();
  p.pages = "2";
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  EXPECT_EQ(mt::outlineTitles(dir / "in-1.pdf"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(mt::outlineTitles(dir / "in-2.pdf"), (std::vector<std::string>{"C", "D"}));
  EXPECT_EQ(mt::qpdfCheck(dir / "in-2.pdf"), 0);
}

// Every form of destination: each part keeps exactly the items of its own
// pages, and each leads to a page of the part.
TEST(SplitContent, OutlineItemsOfEveryFormGoWithTheirPagesOnly) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(6, 1);
  spec.namedDests = true;
  spec.oldStyleDests = true;
  // G shares page 2 with B, and H (page 5) has children on pages 1 and 6, so a child can land in a
  // different part from its parent.
  spec.outlineTree = {OutlineNode{"A", 1, {}, "dest"},      OutlineNode{"B", 2, {}, "named"},
                      OutlineNode{"C", 3, {}, "name"},      OutlineNode{"D", 4, {}, "goto"},
                      OutlineNode{"E", 5, {}, "namedgoto"}, OutlineNode{"F", 6, {}, "namegoto"},
                      OutlineNode{"G", 2, {}, "number"},
                      OutlineNode{"H", 5, {OutlineNode{"H1", 1, {}, "named"}, OutlineNode{"H2", 6, {}, "number"}}}};
  mt::makePdf(dir / "in.pdf", spec);
  TSPLITparams p = st::defaults();
  p.pages = "2";
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  // Lists each outline item of a file as "depth title page", where the page is numbered within
  // that file.
  auto outline = [](const std::string& file) {
    std::vector<std::string> r;
    const qjson::Doc doc(file);
    for (const auto& it : doc.outline())
      r.push_back(std::to_string(it.depth) + " " + it.title + " " + std::to_string(it.page));
    return r;
  };
  // H1 (page 1) comes through at depth 0 in part 1 because its parent H is in part 3. In part 3, H
  // keeps H2, which is now page 2 of that part.
  EXPECT_EQ(outline(dir / "in-1.pdf"), (std::vector<std::string>{"0 A 1", "0 B 2", "0 G 2", "0 H1 1"}));
  EXPECT_EQ(outline(dir / "in-2.pdf"), (std::vector<std::string>{"0 C 1", "0 D 2"}));
  EXPECT_EQ(outline(dir / "in-3.pdf"), (std::vector<std::string>{"0 E 1", "0 F 2", "0 H 1", "1 H2 2"}));
}

// Section (page 3) is in the second part, while its parent Chapter (page 1) is in the first.
TEST(SplitContent, NestedOutlineItemWhoseParentStaysBehindBecomesTopLevel) {
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(4, 1);
  spec.outlineTree = {OutlineNode{"Chapter", 1, {OutlineNode{"Section", 3, {}, "goto"}}, "dest"}};
  mt::makePdf(dir / "in.pdf", spec);
  TSPLITparams p = st::defaults();
  p.pages = "2";
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  EXPECT_EQ(mt::outlineTitles(dir / "in-1.pdf"), (std::vector<std::string>{"Chapter"}));
  EXPECT_EQ(mt::outlineTitles(dir / "in-2.pdf"), (std::vector<std::string>{"Section"}));
}

TEST(SplitContent, NamedDestinationsOfThePartsPagesOnly) {
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(6, 1);
  spec.namedDests = true;
  mt::makePdf(dir / "in.pdf", spec);
  TSPLITparams p = st::defaults();
  p.pages = "3";
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  const std::string first = mt::qdfText(dir / "in-1.pdf");
  const std::string second = mt::qdfText(dir / "in-2.pdf");
  // Named destinations p1 to p6 name pages 1 to 6. A part of pages 1-3 must hold exactly
  // (p1)-(p3), and the part of pages 4-6 must hold exactly (p4)-(p6).
  for (const char* name : {"(p1)", "(p2)", "(p3)"}) {
    EXPECT_NE(first.find(name), std::string::npos) << name;
    EXPECT_EQ(second.find(name), std::string::npos) << name;
  }
  for (const char* name : {"(p4)", "(p5)", "(p6)"}) {
    EXPECT_EQ(first.find(name), std::string::npos) << name;
    EXPECT_NE(second.find(name), std::string::npos) << name;
  }
}

// One case: the pages option, the part to read, and fragments that its pagelabels JSON must and
// must not hold.
struct LabelCase {
  const char* pages;
  const char* part;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

class PageLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(PageLabels, LabelsOfThePartsPages) {
  // i, ii, then 1, 2, 3, 4.
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(6, 1);
  // Lower-case roman numerals from page index 0 and decimals from index 2 give labels i, ii, 1, 2,
  // 3, 4.
  spec.pageLabels = "0 << /S /r >> 2 << /S /D >>";
  mt::makePdf(dir / "in.pdf", spec);
  TSPLITparams p = st::defaults();
  p.pages = GetParam().pages;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  const std::string json = jsonOf(dir / GetParam().part, "pagelabels");
  for (const std::string& s : GetParam().present) EXPECT_NE(json.find(s), std::string::npos) << s << "\n" << json;
  for (const std::string& s : GetParam().absent) EXPECT_EQ(json.find(s), std::string::npos) << s << "\n" << json;
}

// The second case: pages 3-4 are labels 1 and 2, so in-2 starts decimals at 1. The third case:
// pages 4-6 are labels 2-4, so in-2 starts at 2 and has no roman range.
INSTANTIATE_TEST_SUITE_P(
    Table, PageLabels,
    ::testing::Values(LabelCase{"2", "in-1.pdf", {"\"/S\": \"/r\""}, {"\"/S\": \"/D\""}},
                      // A later part counts only its own pages.
                      LabelCase{"2", "in-2.pdf", {"\"/S\": \"/D\"", "\"/St\": 1"}, {"\"/S\": \"/r\""}},
                      // A cut range continues where it stood.
                      LabelCase{"3", "in-2.pdf", {"\"/S\": \"/D\"", "\"/St\": 2"}, {"\"/S\": \"/r\""}}),
    [](const auto& info) { return mt::caseName(std::string(info.param.pages) + "_" + info.param.part); });

// A part's label start past the largest integer a file holds keeps the
// label's digits, and no start ever wraps to a negative number.
TEST(SplitContent, LabelStartsNearTheLargestIntegerNeverWrap) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(6, 1);
  // The decimal range covers pages 1-3, starting one below the largest 64-bit integer. The roman
  // range starts on page 4 at the largest.
  spec.pageLabels = "0 << /S /D /St 9223372036854775806 >> 3 << /S /r /St 9223372036854775807 >>";
  mt::makePdf(dir / "in.pdf", spec);
  TSPLITparams p = st::defaults();
  p.pages = "2";
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  // Part 2 starts on page 3, which is two past the first range's start: 9223372036854775808, one
  // beyond the largest integer. That part is expected to use prefix "9" and start
  // 223372036854775808, so the label still reads the same. It also has the roman range unchanged.
  const std::vector<std::vector<std::string>> want = {
      {"\"/St\": 9223372036854775806"},
      {"\"/P\": \"u:9\"", "\"/St\": 223372036854775808", "\"/St\": 9223372036854775807"},
      {"\"/St\": 9223372036854775807"}};
  for (int part = 1; part <= 3; ++part) {
    const std::string json = jsonOf(dir / ("in-" + std::to_string(part) + ".pdf"), "pagelabels");
    for (const std::string& s : want[size_t(part - 1)]) EXPECT_NE(json.find(s), std::string::npos) << s << "\n" << json;
    // A start that wrapped would appear in the JSON as a negative number.
    EXPECT_EQ(json.find("\"/St\": -"), std::string::npos) << json;
  }
}

TEST(SplitContent, FormFieldsGoWithTheirPages) {
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(4, 1);
  LinkSpec a, b;
  // The `field` form turns each spec into a form field named by its uri: alpha on page 1 and beta
  // on page 3, which go to different parts of two pages.
  a.form = b.form = "field";
  a.from = 1;
  a.uri = "alpha";
  b.from = 3;
  b.uri = "beta";
  spec.links = {a, b};
  mt::makePdf(dir / "in.pdf", spec);
  TSPLITparams p = st::defaults();
  p.pages = "2";
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  const std::string first = jsonOf(dir / "in-1.pdf", "acroform");
  const std::string second = jsonOf(dir / "in-2.pdf", "acroform");
  EXPECT_NE(first.find("\"alpha\""), std::string::npos) << first;
  EXPECT_EQ(first.find("\"beta\""), std::string::npos) << first;
  EXPECT_NE(second.find("\"beta\""), std::string::npos) << second;
  EXPECT_EQ(second.find("\"alpha\""), std::string::npos) << second;
}

// A form that lists a radio group's widgets themselves, and leaves them out
// of the group's Kids or gives them a Parent that is no field: each part,
// plain or linearized, keeps the widgets of its pages reachable from its
// form under the names they had, and renders its pages as the input does.
TEST(SplitContent, WidgetsTheFormListsStayReachableInEveryPart) {
  // Each shape is one document with two pages. With the default options every part here holds one
  // page, so in-1 and in-2 follow the input's pages.
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  for (const lw::Shape& shape : lw::shapes()) {
    SCOPED_TRACE(shape.name);
    TempDir dir;
    const std::string in = dir / "in.pdf";
    std::ofstream(in, std::ios::binary) << lw::pdf(shape);
    const lw::Reading source = lw::read(in);
    // The check on the source is meaningful only if the input form itself reaches every widget.
    ASSERT_EQ(source.unreachable, 0);
    const std::vector<std::string> pages = mt::renderPages(in);
    ASSERT_EQ(pages.size(), 2u);
    for (bool lin : {false, true}) {
      const fs::path out = dir.path() / (lin ? "lin" : "plain");
      fs::create_directory(out);
      TSPLITparams p = st::defaults();
      p.Lin = lin;
      ASSERT_EQ(st::split("in.pdf", out.string() + "/", dir.path().string(), p), 0);
      for (int part = 1; part <= 2; ++part) {
        SCOPED_TRACE((lin ? "linearized part " : "part ") + std::to_string(part));
        // Entries of `fields` end in "@page", with the name before the last '@'. A multiset keeps
        // repeated names, and the part's fields are renamed to "@1" because each part has only its
        // own page.
        std::multiset<std::string> want;
        for (const std::string& f : source.fields) {
          const size_t at = f.rfind('@');
          if (std::stoi(f.substr(at + 1)) == part) want.insert(f.substr(0, at) + "@1");
        }
        const std::string file = (out / ("in-" + std::to_string(part) + ".pdf")).string();
        EXPECT_EQ(mt::qpdfCheck(file), 0);
        const lw::Reading got = lw::read(file);
        EXPECT_EQ(got.unreachable, 0);
        EXPECT_EQ(got.fields, want);
        // Each part has to render exactly as its page did in the input.
        EXPECT_TRUE(mt::renderPages(file) == std::vector<std::string>{pages[part - 1]});
      }
    }
  }
}

// Objects are numbered by their position in objs, starting at 1. Pages are objects 3-5 and their
// content streams are 6-8. Structure elements 12-14 hold the paragraphs para1-para3, one per page
// through /Pg and ParentTree entries 0-2.
TEST(SplitContent, TaggedContentOfThePartsPages) {
  // Three pages, each with one marked paragraph under a Document element.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 9 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
  for (int i = 0; i < 3; ++i)
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /StructParents " + std::to_string(i) +
                   " /Contents " + std::to_string(6 + i) + " 0 R >>");
  for (int i = 0; i < 3; ++i) {
    // Each page marks one square, with MCID 0, at x = 10, 30 or 50.
    const std::string data = "/P << /MCID 0 >> BDC 0 g " + std::to_string(10 + 20 * i) + " 10 10 10 re f EMC";
    objs.push_back("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  objs.push_back("<< /Type /StructTreeRoot /K [10 0 R] /ParentTree 11 0 R /ParentTreeNextKey 3 >>");  // 9
  objs.push_back("<< /Type /StructElem /S /Document /P 9 0 R /K [12 0 R 13 0 R 14 0 R] >>");         // 10
  objs.push_back("<< /Nums [0 [12 0 R] 1 [13 0 R] 2 [14 0 R]] >>");                                  // 11
  for (int i = 0; i < 3; ++i)
    objs.push_back("<< /Type /StructElem /S /P /P 10 0 R /Pg " + std::to_string(3 + i) + " 0 R /K 0 /T (para" +
                   std::to_string(i + 1) + ") >>");
  TempDir dir;
  st::writeRawPdf(dir / "in.pdf", objs);
  TSPLITparams p = st::defaults();
  // Tagged content is kept only when removeTaggedInfo is turned off.
  p.removeTaggedInfo = false;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  // Each part keeps a structure tree, but the only paragraph it names is the one on its own page.
  for (int part = 1; part <= 3; ++part) {
    const std::string file = dir / ("in-" + std::to_string(part) + ".pdf");
    EXPECT_EQ(mt::qpdfCheck(file), 0);
    const std::string text = mt::qdfText(file);
    EXPECT_NE(text.find("/StructTreeRoot"), std::string::npos) << part;
    for (int other = 1; other <= 3; ++other)
      EXPECT_EQ(text.find("(para" + std::to_string(other) + ")") != std::string::npos, other == part)
          << "part " << part << ", paragraph " << other;
  }
  // The default leaves tagged content out.
  fs::create_directory(dir / "plain");
  // The default options drop the structure tree.
  ASSERT_EQ(st::split("in.pdf", dir / "plain/", dir.path().string(), st::defaults()), 0);
  EXPECT_EQ(mt::qdfText(dir / "plain/in-1.pdf").find("/StructTreeRoot"), std::string::npos);
}

// A signed signature field given with its widget (page 1) and one whose
// widget is its kid (page 2): neither field, widget or appearance is in a part,
// with or without link fixing (which reads annotations another way).
TEST(SplitContent, SignedSignatureFieldsStayBehindWithTheirWidgets) {
  // The appearance stream is the only place "1 0 0 rg" occurs, so its absence from a part shows
  // that no appearance was carried over.
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const std::string ap =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 50 20] /Length 23 >>\nstream\n1 0 0 rg 0 0 50 20 re f\nendstream";
  const std::string sig =
      "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 10] /Contents <00> >>";
  TempDir dir;
  // Object 7 is sig1, which is both field and widget on page 1. Object 10 is sig2, whose kid 11 is
  // the widget on page 2. Objects 8 and 12 are the signature values, and 9 and 13 are the
  // appearances.
  st::writeRawPdf(dir / "in.pdf",
                  {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R 10 0 R] /SigFlags 3 >> >>",
                   "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R /Annots [7 0 R] >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R /Annots [11 0 R] >>",
                   "<< /Length 20 >>\nstream\n0 g 10 60 10 10 re f\nendstream",
                   "<< /Length 20 >>\nstream\n0 g 30 60 10 10 re f\nendstream",
                   "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig1) /V 8 0 R /Rect [10 10 60 30]"
                   " /AP << /N 9 0 R >> /P 3 0 R /F 4 >>",
                   sig, ap, "<< /FT /Sig /T (sig2) /V 12 0 R /Kids [11 0 R] >>",
                   "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [10 10 60 30] /AP << /N 13 0 R >>"
                   " /P 4 0 R /F 4 >>",
                   sig, ap});
  // FixLinks reads annotations by another path, so both settings must drop the signed widgets.
  for (bool fixLinks : {false, true}) {
    const fs::path out = dir.path() / (fixLinks ? "fixed" : "plain");
    fs::create_directory(out);
    TSPLITparams p = st::defaults();
    p.FixLinks = fixLinks;
    ASSERT_EQ(st::split("in.pdf", out.string() + "/", dir.path().string(), p), 0);
    for (int part = 1; part <= 2; ++part) {
      const std::string file = (out / ("in-" + std::to_string(part) + ".pdf")).string();
      EXPECT_EQ(mt::qpdfCheck(file), 0) << file;
      const std::string text = mt::qdfText(file);
      EXPECT_EQ(text.find("/Widget"), std::string::npos) << file;
      EXPECT_EQ(text.find("/Type /Sig"), std::string::npos) << file;
      EXPECT_EQ(text.find("1 0 0 rg"), std::string::npos) << file;
    }
  }
}

// Uses the same shared-page document as the link test, but without FixLinks.
TEST(SplitContent, APageInTwoPartsKeepsItsAnnotationsInBoth) {
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(8, 1);
  OutlineNode ch1{"Chapter 1", 1, {OutlineNode{"1.1", 2, {}, "dest"}, OutlineNode{"1.2", 5, {}, "dest"}}, "dest"};
  OutlineNode ch2{"Chapter 2", 4, {OutlineNode{"2.1", 3, {}, "dest"}}, "dest"};
  spec.outlineTree = {ch1, ch2};
  spec.links = {link(3, 5, "dest"), link(4, 2, "goto")};
  mt::makePdf(dir / "in.pdf", spec);
  TSPLITparams p = st::defaults();
  p.BkSplit = true;
  p.BkLevel = 2;
  // A link whose target page lies outside the part is removed. In in-1 only page 4's link to page
  // 2 stays, and in in-3 only page 3's link to page 5 stays.
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  // Without link fixing a link whose page is not in the part goes; the other
  // shared page's link stays in each part.
  EXPECT_EQ(linkLines(dir / "in-1.pdf"), (std::vector<std::string>{"3 /GoTo  page:1 /Fit"}));
  EXPECT_EQ(linkLines(dir / "in-3.pdf"), (std::vector<std::string>{"1 Dest page:3 /Fit"}));
}

}  // namespace
