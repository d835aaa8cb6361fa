// Splitting by bookmarks: groups from the outline, names from the titles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "split_test_util.h"
#include "common/case_name.h"

namespace {

namespace fs = std::filesystem;
using mt::OutlineNode;
using mt::TempDir;
using st::range;

// Builds one outline entry for mt::PdfSpec. The form picks how the bookmark's target is written;
// the table uses "dest" (the default), "goto", "named", "namedgoto", "name", "namegoto", "number"
// and "uri". Page 0 is given where the bookmark is meant to lead to no page.
OutlineNode item(const std::string& title, int page, std::vector<OutlineNode> kids = {},
                 const std::string& form = "dest") {
  OutlineNode n;
  n.title = title;
  n.page = page;
  n.kids = std::move(kids);
  n.form = form;
  return n;
}

// One table row. Its label names the gtest case through mt::caseName. The level, names, extract,
// extractName and replChar fields go straight into BkLevel, BkNames, BkToExtract, BkOutputFileName
// and replChar.
struct BkCase {
  const char* label;
  int pages;
  std::vector<OutlineNode> tree;
  int level = 1;
  bool names = false;
  std::string extract;
  std::string extractName;
  std::string replChar;
  std::string outName;  // file-name part of the output path
  // Every file out/ must hold, each with the 1-based input pages it must render like. Both lists
  // are sorted before they are compared, so the order here does not matter.
  std::vector<std::pair<std::string, std::vector<int>>> parts;
};

// Two chapters start at pages 1 and 10, with sections at page 2 (and page 5 when twoSections) and
// page 11. The level-2 rows split at the sections, so the chapter pages 1 and 10 need not fall in
// any part.
std::vector<OutlineNode> chapters(bool twoSections) {
  std::vector<OutlineNode> ch1 = {item("1.1", 2)};
  if (twoSections) ch1.push_back(item("1.2", 5));
  return {item("Chapter 1", 1, ch1), item("Chapter 2", 10, {item("2.1", 11)})};
}

class ByBookmarks : public ::testing::TestWithParam<BkCase> {};

// Writes the input with the row's outline, splits it into out/, then checks three things: the set
// of names in out/ is exactly the expected one, each part passes qpdf's check, and each part
// renders like its listed input pages.
TEST_P(ByBookmarks, PartsHoldTheirPages) {
  const BkCase& c = GetParam();
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(c.pages, 1);
  spec.outlineTree = c.tree;
  // Every row's input also carries named and old-style destinations, so bookmark targets of each
  // form have something to resolve against.
  spec.namedDests = true;
  spec.oldStyleDests = true;
  mt::makePdf(dir / "in.pdf", spec);
  fs::create_directory(dir / "out");
  TSPLITparams p = st::defaults();
  p.BkSplit = true;
  p.BkLevel = c.level;
  p.BkNames = c.names;
  p.BkToExtract = c.extract;
  p.BkOutputFileName = c.extractName;
  p.replChar = c.replChar;
  // The output path is out/ plus outName. An empty outName leaves "out/", and the rows then expect
  // the default names in-1.pdf, in-2.pdf and so on.
  ASSERT_EQ(st::split("in.pdf", dir / ("out/" + c.outName), dir.path().string(), p), 0) << c.label;
  std::vector<std::string> want, got;
  for (const auto& part : c.parts) want.push_back(part.first);
  // Every entry in out/ is gathered, so a stray extra file fails the comparison just as a missing
  // one does.
  for (const auto& e : fs::directory_iterator(dir / "out")) got.push_back(e.path().filename().string());
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want) << c.label;
  for (const auto& [name, pages] : c.parts) {
    const std::string file = dir / ("out/" + name);
    EXPECT_EQ(mt::qpdfCheck(file), 0) << name;
    EXPECT_TRUE(st::rendersLike(file, dir / "in.pdf", pages)) << c.label << " " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ByBookmarks,
    ::testing::Values(
        BkCase{"top level", 12, {item("A", 1), item("B", 4), item("C", 9)}, 1, false, "", "", "", "",
               {{"in-1.pdf", range(1, 3)}, {"in-2.pdf", range(4, 8)}, {"in-3.pdf", range(9, 12)}}},
        BkCase{"named", 12, {item("A", 1), item("B", 4), item("C", 9)}, 1, true, "", "", "", "",
               {{"A.pdf", range(1, 3)}, {"B.pdf", range(4, 8)}, {"C.pdf", range(9, 12)}}},
        BkCase{"bn template", 6, {item("A", 1), item("B", 4)}, 1, true, "", "", "", "doc_%bn.pdf",
               {{"doc_A.pdf", range(1, 3)}, {"doc_B.pdf", range(4, 6)}}},
        BkCase{"level 2", 14, chapters(true), 2, false, "", "", "", "",
               {{"in-1.pdf", range(2, 4)}, {"in-2.pdf", range(5, 9)}, {"in-3.pdf", range(11, 14)}}},
        BkCase{"level 2, one section", 14, chapters(false), 2, false, "", "", "", "",
               {{"in-1.pdf", range(2, 10)}, {"in-2.pdf", range(11, 14)}}},
        BkCase{"item not after the group is dropped", 12, {item("A", 1), item("B", 4), item("C", 3)}, 1, true, "",
               "", "", "", {{"A.pdf", range(1, 3)}, {"B.pdf", range(4, 12)}}},
        BkCase{"action and named forms", 9,
               {item("A", 1, {}, "goto"), item("B", 4, {}, "named"), item("C", 7, {}, "namedgoto")}, 1, true, "", "",
               "", "", {{"A.pdf", range(1, 3)}, {"B.pdf", range(4, 6)}, {"C.pdf", range(7, 9)}}},
        BkCase{"name object forms", 9,
               {item("A", 1, {}, "name"), item("B", 4, {}, "namegoto"), item("C", 7, {}, "name")}, 1, true, "", "",
               "", "", {{"A.pdf", range(1, 3)}, {"B.pdf", range(4, 6)}, {"C.pdf", range(7, 9)}}},
        BkCase{"page index form", 6, {item("A", 1, {}, "number"), item("B", 3, {}, "number")}, 1, false, "", "", "",
               "", {{"in-1.pdf", range(1, 2)}, {"in-2.pdf", range(3, 6)}}},
        BkCase{"extract, numbered", 12, {item("A", 1), item("B", 4), item("C", 9)}, 1, false, "B", "report", "",
               "", {{"in-1.pdf", range(4, 8)}}},
        BkCase{"extract, named", 12, {item("A", 1), item("B", 4), item("B", 6), item("C", 9)}, 1, true, "B", "",
               "", "", {{"B.pdf", range(4, 5)}, {"B1.pdf", range(6, 8)}}},
        BkCase{"extract with file name", 12, {item("A", 1), item("B", 4), item("B", 6), item("C", 9)}, 1, true, "B",
               "report.PDF", "", "", {{"report.pdf", range(4, 5)}}},
        // The chapter the walk ends in runs to the last page, taken alone too.
        BkCase{"extract last, numbered", 12, {item("A", 1), item("B", 4), item("C", 9)}, 1, false, "C", "", "", "",
               {{"in-1.pdf", range(9, 12)}}},
        BkCase{"extract last, named", 12, {item("A", 1), item("B", 4), item("C", 9)}, 1, true, "C", "", "", "",
               {{"C.pdf", range(9, 12)}}},
        BkCase{"extract last with file name", 12, {item("A", 1), item("B", 4), item("C", 9)}, 1, true, "C",
               "report", "", "", {{"report.pdf", range(9, 12)}}},
        BkCase{"extract last with unused file name", 12, {item("A", 1), item("B", 4), item("C", 9)}, 1, false, "C",
               "report", "", "", {{"in-1.pdf", range(9, 12)}}},
        BkCase{"extract twice, the last at the end", 12, {item("A", 1), item("C", 4), item("B", 6), item("C", 9)}, 1,
               true, "C", "", "", "", {{"C.pdf", range(4, 5)}, {"C1.pdf", range(9, 12)}}},
        BkCase{"extract last section", 14, chapters(true), 2, false, "2.1", "", "", "", {{"in-1.pdf", range(11, 14)}}},
        // A section a later chapter closed keeps its end.
        BkCase{"extract section closed by a chapter", 14, chapters(true), 2, false, "1.2", "", "", "",
               {{"in-1.pdf", range(5, 9)}}},
        BkCase{"extract last section closed by a chapter", 14,
               {item("Chapter 1", 1, {item("1.1", 2), item("1.2", 5)}), item("Chapter 2", 10)}, 2, false, "1.2", "",
               "", "", {{"in-1.pdf", range(5, 9)}}},
        BkCase{"folded names", 3, {item("Intro", 1), item("intro", 2), item("Intro", 3)}, 1, true, "", "", "", "",
               {{"Intro.pdf", {1}}, {"intro1.pdf", {2}}, {"Intro2.pdf", {3}}}},
        BkCase{"invalid characters replaced", 2, {item("A/B: C?", 1), item("x", 2)}, 1, true, "", "", "_", "",
               {{"A_B_ C_.pdf", {1}}, {"x.pdf", {2}}}},
        BkCase{"invalid characters removed", 2, {item("A/B: C?", 1), item("x", 2)}, 1, true, "", "", "", "",
               {{"AB C.pdf", {1}}, {"x.pdf", {2}}}},
        // Titles that make no file name inside the folder are numbered.
        BkCase{"dots and slashes", 3, {item("..", 1), item("/", 2), item(".", 3)}, 1, true, "", "", "/", "",
               {{"in-1.pdf", {1}}, {"in-2.pdf", {2}}, {"in-3.pdf", {3}}}},
        BkCase{"no item at the level", 4, {item("A", 1)}, 2, false, "", "", "", "", {{"in-1.pdf", range(1, 4)}}},
        // A first item that leads to no page starts no part of its own.
        BkCase{"first item a web link", 6, {item("Web", 0, {}, "uri"), item("A", 1), item("B", 4)}, 1, false, "",
               "", "", "", {{"in-1.pdf", range(1, 3)}, {"in-2.pdf", range(4, 6)}}}),
    [](const auto& info) { return mt::caseName(info.param.label); });

// A PDF text string in UTF-16 with its byte order mark, written as the octal
// escapes of a literal string (titles beyond PDFDocEncoding).
std::string utf16Title(const std::u16string& text) {
  // The escaped byte order mark comes first. Each UTF-16 code unit then follows, high byte first,
  // matching that mark.
  std::string out = "\\376\\377";
  auto octal = [&](unsigned b) {
    char buf[8];
    // %03o always writes three digits, so a digit that follows cannot be read as part of this
    // escape. Masking with 0xFF keeps the value under octal 400, so three digits are always
    // enough. For example, U+6F22 becomes \157 then \042.
    std::snprintf(buf, sizeof buf, "\\%03o", b & 0xFFu);
    out += buf;
  };
  for (char16_t c : text) {
    // A char16_t loop copies surrogate pairs unit by unit, so characters beyond the basic plane
    // stay encoded as pairs.
    octal(static_cast<unsigned>(c) >> 8);
    octal(static_cast<unsigned>(c));
  }
  return out;
}

// Concatenates n copies of s; zero or a negative n gives an empty string.
std::string repeated(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Keeps the last jobFailed message, so a failed assertion can print why the split failed.
struct FailureMessage : TSplitObserver {
  std::string message;
  void jobFailed(const UnicodeString& m) override { message = m; }
};

// Chapter titles of 100 CJK characters (300 bytes in UTF-8) make names longer
// than the folder holds: each is cut at a character to what fits with its
// ".pdf" (or its template) before names are made unique, so titles alike up
// to the cut still get names of their own, and every chapter is written.
TEST(ByBookmarksLongTitles, NamesAreCutToWhatTheFolderHolds) {
  // Each character is three bytes in UTF-8. For example, 83 characters are 249 bytes; with ".pdf"
  // that makes 253, and with the "1" suffix 254, both within 255. With 84 characters, 252 + 4 =
  // 256 would not fit.
  const std::string han = "\xE6\xBC\xA2";  // U+6F22
  // The second title is this one plus "x". Both are cut to the same 83-character prefix, so the
  // "x" is lost and the second name gets the suffix "1".
  const std::u16string longTitle(100, u'\u6F22');
  struct Case {
    const char* outName;
    std::vector<std::string> names;
  };
  // For the template, "doc_" (4 bytes) plus 82 characters (246 bytes) plus ".pdf" (4 bytes) is 254
  // bytes, and the "1" suffix brings it to exactly 255. With 83 characters it would already be
  // 257.
  const std::vector<Case> cases = {
      {"", {repeated(han, 83) + ".pdf", repeated(han, 83) + "1.pdf", "Short.pdf"}},
      {"doc_%bn.pdf", {"doc_" + repeated(han, 82) + ".pdf", "doc_" + repeated(han, 82) + "1.pdf", "doc_Short.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outName);
    TempDir dir;
    fs::create_directory(dir / "out");
    // The expected names are worked out for a 255-byte limit, so a folder with any other limit
    // skips the case.
    if (::pathconf((dir / "out").c_str(), _PC_NAME_MAX) != 255) GTEST_SKIP() << "names there are not 255 bytes";
    mt::PdfSpec spec = mt::pdf(4, 1);
    // "Short" is the last item, so its part runs from page 3 to the last page; this gives the {3,
    // 4} below.
    spec.outlineTree = {item(utf16Title(longTitle), 1), item(utf16Title(longTitle + u"x"), 2), item("Short", 3)};
    mt::makePdf(dir / "in.pdf", spec);
    TSPLITparams p = st::defaults();
    p.BkSplit = true;
    p.BkNames = true;
    FailureMessage failure;
    ASSERT_EQ(st::split("in.pdf", dir / ("out/" + std::string(c.outName)), dir.path().string(), p, &failure), 0)
        << failure.message;
    std::vector<std::string> got;
    for (const auto& e : fs::directory_iterator(dir / "out")) got.push_back(e.path().filename().string());
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.names;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    const std::vector<std::vector<int>> pages = {{1}, {2}, {3, 4}};
    // The expected names are in page order, so index i pairs each name with pages[i].
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_LE(c.names[i].size(), 255u);
      const std::string part = dir / ("out/" + c.names[i]);
      EXPECT_TRUE(st::rendersLike(part, dir / "in.pdf", pages[i])) << c.names[i];
    }
  }
}

// A name the user gave is not cut: too long for the folder, the part fails
// when it is created (-101), says why, and nothing is written.
TEST(ByBookmarksLongTitles, NamesTheUserGaveAreNotCut) {
  struct Case {
    const char* label;
    std::string outName;
    std::string extractAs;  // -b:Short=file
  };
  // Both cases go past 255 bytes. The first name is 304 bytes. The template alone is 267 bytes
  // before the title "Long" or "Short" is put in place of %bn.
  const std::vector<Case> cases = {
      {"chapter file name", "", std::string(300, 'n') + ".pdf"},
      {"template around the title", std::string(260, 't') + "%bn.pdf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    fs::create_directory(dir / "out");
    mt::PdfSpec spec = mt::pdf(3, 1);
    spec.outlineTree = {item("Long", 1), item("Short", 2)};
    mt::makePdf(dir / "in.pdf", spec);
    TSPLITparams p = st::defaults();
    p.BkSplit = true;
    p.BkNames = true;
    // Only the first case extracts "Short" under a name the user gave. The second case splits
    // every chapter through the long template.
    if (!c.extractAs.empty()) {
      p.BkToExtract = "Short";
      p.BkOutputFileName = c.extractAs;
    }
    FailureMessage failure;
    // The failure must stop the whole job with -101 and leave out/ empty. In the template case,
    // that means the part for "Long" is not left behind either.
    EXPECT_EQ(st::split("in.pdf", dir / ("out/" + c.outName), dir.path().string(), p, &failure), -101);
    EXPECT_NE(failure.message.find("File name too long"), std::string::npos) << failure.message;
    EXPECT_TRUE(fs::is_empty(dir / "out"));
  }
}

// A split by bookmarks that comes to one whole-document part says why, and a
// chapter that exists but starts no part is told as such, not as missing.
TEST(ByBookmarksTold, OnePartAndChaptersThatStartNoPartAreExplained) {
  // Records each partWarning as a "file: reason" line and keeps the last failure message, so the
  // exact text told can be compared.
  struct Watch : TSplitObserver {
    std::string warnings, failure;
    void partWarning(const UnicodeString& file, const UnicodeString& reason) override {
      warnings += file + ": " + reason + "\n";
    }
    void jobFailed(const UnicodeString& m) override { failure = m; }
  };
  struct Case {
    const char* label;
    std::vector<OutlineNode> tree;
    int level;
    std::string extract;
    int32_t result;
    std::string warning, failure;  // what is told, after the input's name
  };
  // The sub-item 1.2 of "One" reaches page 6, which is past page 4 of "Two". The expected message
  // shows that a part already reaches as far as its sub-items do.
  const std::vector<OutlineNode> sub = {item("One", 1, {item("1.1", 2), item("1.2", 6)}), item("Two", 4),
                                        item("Three", 8)};
  // Rows whose result is 0 must warn or stay silent and fail nothing. Rows returning NoPages must
  // fail with the message and write no file.
  const Case cases[] = {
      {"past the deepest level", {item("A", 1, {item("A.1", 2)}), item("B", 3)}, 3, "", 0,
       ": the outline has no bookmark of level 3 (its deepest level is 2): the whole document is one part\n", ""},
      {"no page at the level", {item("A", 0), item("B", 0, {item("B.1", 3)})}, 1, "", 0,
       ": no bookmark of level 1 points to a page: the whole document is one part\n", ""},
      {"level with pages", {item("A", 0), item("B", 3)}, 1, "", 0, "", ""},
      {"chapter on an earlier page", {item("A", 1), item("B", 4), item("C", 3)}, 1, "C", split_rc::NoPages, "",
       " starts no part: its page 3 is not after page 4, which the part of \"B\" already holds, so its pages stay "
       "in that part"},
      {"chapter a sub-item passed", sub, 1, "Two", split_rc::NoPages, "",
       " starts no part: its page 4 is not after page 6, which the part of \"One\" already holds, so its pages stay "
       "in that part"},
      {"chapter without a page", {item("A", 1), item("B", 0)}, 1, "B", split_rc::NoPages, "",
       " starts no part: it points to no page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    mt::PdfSpec spec = mt::pdf(9, 1);
    spec.outlineTree = c.tree;
    mt::makePdf(dir / "in.pdf", spec);
    fs::create_directory(dir / "out");
    TSPLITparams p = st::defaults();
    p.BkSplit = true;
    p.BkLevel = c.level;
    p.BkToExtract = c.extract;
    Watch watch;
    // The trailing slash gives an empty file-name part, so the default part names apply.
    EXPECT_EQ(st::split("in.pdf", dir / "out/", dir.path().string(), p, &watch), c.result);
    const std::string in = dir / "in.pdf";
    // Each warning starts with the input's path; the row holds only the text after it.
    EXPECT_EQ(watch.warnings, c.warning.empty() ? "" : in + c.warning);
    if (c.failure.empty()) {
      EXPECT_EQ(watch.failure, "");
      continue;
    }
    // The failure text is built from a fixed opening, the extracted title and "of level 1". Every
    // NoPages row uses level 1, so this literal fits each of them.
    EXPECT_EQ(watch.failure, "No pages to split! The bookmark \"" + c.extract + "\" of level 1 in " + in + c.failure);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
  }
}

// An input without any outline must fail with -4, name the input in the message, and leave out/
// empty.
TEST(ByBookmarksFailure, NoOutlineGivesMinus4AndNoFile) {
  TempDir dir;
  mt::makePdf(dir / "in.pdf", mt::pdf(3, 1));
  fs::create_directory(dir / "out");
  TSPLITparams p = st::defaults();
  p.BkSplit = true;
  struct Watch : TSplitObserver {
    std::string message;
    void jobFailed(const UnicodeString& m) override { message = m; }
  } watch;
  EXPECT_EQ(st::split("in.pdf", dir / "out/", dir.path().string(), p, &watch), -4);
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  EXPECT_EQ(watch.message, "Input file " + (dir / "in.pdf") + " contains no bookmarks!");
}

}  // namespace
