// Split jobs on small fixtures: groups, names, paths and failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "input_spec.h"
#include "split_test_util.h"
#include "common/case_name.h"

namespace {

namespace fs = std::filesystem;
using mt::TempDir;
using st::range;

// One row of the grouping table: the page count of the generated input, the input specification,
// the pages option, and the parts expected from them.
struct GroupCase {
  const char* label;
  int pages;
  const char* spec;     // input specification on "in.pdf"
  const char* option;   // the pages option
  // Each expected part's file name paired with the input pages it must render like, in order; the
  // names are compared as a sorted set, so the table's order of parts does not matter.
  std::vector<std::pair<std::string, std::vector<int>>> parts;  // name, source pages
};

class Grouping : public ::testing::TestWithParam<GroupCase> {};

// Builds the input, splits it into out/, checks that the folder holds exactly the expected names,
// then checks each part with qpdf and renders it against its listed input pages.
TEST_P(Grouping, PartsHoldTheirPages) {
  const GroupCase& c = GetParam();
  TempDir dir;
  mt::makePdf(dir / "in.pdf", mt::pdf(c.pages, 1));
  fs::create_directory(dir / "out");
  TSPLITparams p = st::defaults();
  p.pages = c.option;
  // The specification names the file relative to dir, which is passed as the third argument.
  ASSERT_EQ(st::split(c.spec, dir / "out/", dir.path().string(), p), 0) << c.label;
  std::vector<std::string> names;
  for (const auto& part : c.parts) names.push_back(part.first);
  std::sort(names.begin(), names.end());
  TempDir listing;
  std::vector<std::string> got;
  // Only the top level of out/ is listed, so the parts must be written directly into it.
  for (const auto& e : fs::directory_iterator(dir / "out")) got.push_back(e.path().filename().string());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, names) << c.label;
  for (const auto& [name, pages] : c.parts) {
    const std::string file = dir / ("out/" + name);
    EXPECT_EQ(mt::qpdfCheck(file), 0) << name;
    EXPECT_TRUE(st::rendersLike(file, dir / "in.pdf", pages)) << c.label << " " << name;
  }
}

// The name generator turns each label into a test name, and gtest rejects duplicate names, so
// labels must stay distinct after that conversion.
INSTANTIATE_TEST_SUITE_P(
    Table, Grouping,
    ::testing::Values(
        GroupCase{"every page", 3, "in.pdf", "", {{"in-1.pdf", {1}}, {"in-2.pdf", {2}}, {"in-3.pdf", {3}}}},
        GroupCase{"pages 3", 10, "in.pdf", "3",
                  {{"in-1.pdf", range(1, 3)}, {"in-2.pdf", range(4, 6)}, {"in-3.pdf", range(7, 9)}, {"in-4.pdf", {10}}}},
        GroupCase{"pages 3,1", 10, "in.pdf", "3,1",
                  {{"in-1.pdf", range(1, 3)},
                   {"in-2.pdf", {4}},
                   {"in-3.pdf", range(5, 7)},
                   {"in-4.pdf", {8}},
                   {"in-5.pdf", range(9, 10)}}},
        GroupCase{"brace sizes", 10, "in.pdf(2-9{3})", "",
                  {{"in-1.pdf", range(2, 4)}, {"in-2.pdf", range(5, 7)}, {"in-3.pdf", range(8, 9)}}},
        GroupCase{"brace sizes, pages 0", 10, "in.pdf(2-9{3})", "0", {{"in.pdf", range(2, 9)}}},
        GroupCase{"page order", 6, "in.pdf(5,2)", "", {{"in-1.pdf", {2}}, {"in-2.pdf", {5}}}},
        GroupCase{"sizes in turn", 12, "in.pdf(1-12{2,3})", "",
                  {{"in-1.pdf", range(1, 2)},
                   {"in-2.pdf", range(3, 5)},
                   {"in-3.pdf", range(6, 7)},
                   {"in-4.pdf", range(8, 10)},
                   {"in-5.pdf", range(11, 12)}}},
        GroupCase{"whole ranges", 10, "in.pdf(1-3,5,7-9{range})", "",
                  {{"in-1.pdf", range(1, 3)}, {"in-2.pdf", {5}}, {"in-3.pdf", range(7, 9)}}},
        GroupCase{"every 10 pages", 23, "in.pdf", "10",
                  {{"in-1.pdf", range(1, 10)}, {"in-2.pdf", range(11, 20)}, {"in-3.pdf", range(21, 23)}}},
        GroupCase{"size 0 takes the rest", 5, "in.pdf(2-0{0})", "", {{"in-1.pdf", range(2, 5)}}},
        // A range past the last page runs to it, and what follows still counts.
        GroupCase{"range past the end, then a page", 12, "in.pdf(3-9999999,1)", "0",
                  {{"in.pdf", [] {
                      // The range 3-9999999 is cut to 3..12, and page 1 follows it, so the one
                      // part (pages option 0) is expected to hold page 1 first and then pages
                      // 3..12. This matches the "page order" row, where (5,2) yields page 2's part
                      // before page 5's.
                      std::vector<int> r = range(3, 12);
                      r.insert(r.begin(), 1);
                      return r;
                    }()}}},
        // Numbers past 2^31 are past the last page, as in the merge.
        GroupCase{"range end past 2^31, then a page", 10, "in.pdf(3-2147483648,1)", "",
                  {{"in-1.pdf", {1}}, {"in-2.pdf", {3}}, {"in-3.pdf", {4}}, {"in-4.pdf", {5}}, {"in-5.pdf", {6}},
                   {"in-6.pdf", {7}}, {"in-7.pdf", {8}}, {"in-8.pdf", {9}}, {"in-9.pdf", {10}}}},
        GroupCase{"part size past 2^31", 4, "in.pdf(1-4{4294967296})", "", {{"in-1.pdf", range(1, 4)}}},
        GroupCase{"whole range past the end", 10, "in.pdf(5-20,1-2{range})", "",
                  {{"in-1.pdf", {1, 2, 5, 6, 7, 8, 9, 10}}}},
        GroupCase{"sizes past the end", 10, "in.pdf", "2-9999999,1",
                  {{"in-1.pdf", range(1, 2)}, {"in-2.pdf", range(3, 5)}, {"in-3.pdf", range(6, 9)},
                   {"in-4.pdf", {10}}}}),
    [](const auto& info) { return mt::caseName(info.param.label); });

// Pages whose dictionaries lack /Type are pages all the same: every part
// holds the pages it was given, on every output route.
TEST(SplitUntypedPages, PartsHoldTheirPages) {
  // qpdfCheck and rendersLike need both tools, so the test is skipped without them.
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  TempDir dir;
  std::ofstream(dir / "u.pdf", std::ios::binary) << mt::untypedPagesPdf();
  struct Case {
    const char* pages;
    std::vector<std::pair<const char*, std::vector<int>>> parts;
  };
  // The pages options 1, 2 and 0 on the three-page input; option 0 gives a single part named after
  // the input, u.pdf.
  const std::vector<Case> cases = {{"1", {{"u-1.pdf", {1}}, {"u-2.pdf", {2}}, {"u-3.pdf", {3}}}},
                                   {"2", {{"u-1.pdf", {1, 2}}, {"u-2.pdf", {3}}}},
                                   {"0", {{"u.pdf", {1, 2, 3}}}}};
  for (const Case& c : cases) {
    // Bit 0 of route turns on linearization and bit 1 turns on object streams, so routes 0..3
    // cover every combination; for example, route 3 uses both.
    for (int route = 0; route < 4; ++route) {
      TSPLITparams p = st::defaults();
      p.pages = c.pages;
      p.Lin = route & 1;
      p.COS = route & 2;
      SCOPED_TRACE(std::string("pages ") + c.pages + (p.Lin ? " -lin" : "") + (p.COS ? " -cos" : ""));
      // out/ is emptied on each round, so parts written by an earlier route cannot pass for this
      // route's.
      fs::remove_all(dir / "out");
      fs::create_directory(dir / "out");
      ASSERT_EQ(st::split("u.pdf", dir / "out/", dir.path().string(), p), 0);
      for (const auto& [name, pages] : c.parts) {
        const std::string part = dir / (std::string("out/") + name);
        EXPECT_EQ(mt::qpdfCheck(part), 0) << name;
        EXPECT_TRUE(st::rendersLike(part, dir / "u.pdf", pages)) << name;
      }
    }
  }
}

// A page past 2^31 is past the last page: nothing is left to split, as for
// the largest Integer.
TEST(SplitPageLists, APagePast32BitsSelectsNothing) {
  // These are the largest 32-bit value, one past it, and a number beyond 64 bits; each must give
  // NoPages and leave out/ empty.
  for (const char* spec : {"in.pdf(2147483647)", "in.pdf(2147483648)", "in.pdf(99999999999999999999)"}) {
    TempDir dir;
    mt::makePdf(dir / "in.pdf", mt::pdf(10, 1));
    fs::create_directory(dir / "out");
    EXPECT_EQ(st::split(spec, dir / "out/", dir.path().string(), st::defaults()), split_rc::NoPages) << spec;
    EXPECT_TRUE(fs::is_empty(dir / "out")) << spec;
  }
}

// A list that names too many pages of the document itself fails and says
// why, rather than split part of it.
TEST(SplitPageLists, TooLongForTheDocumentFailsSayingSo) {
  // Gathers every jobFailed message so that the expected reason can be searched for in it.
  struct Failure : TSplitObserver {
    void jobFailed(const UnicodeString& message) override { text += message; }
    std::string text;
  };
  std::string list;
  // The loop adds one item for each n with n*12 <= kMaxPageListItems, and each item, cut to the
  // 12-page document, names 12 pages. With the 1000000 the message states, n runs from 0 to 83333:
  // 83334 items times 12 is 1000008 pages, just over the limit.
  for (size_t n = 0; n * 12 <= kMaxPageListItems; ++n) list += "1-2000000000,";
  struct Case {
    std::string spec;
    std::string pages;
    std::string reason;
  };
  // The same list is given once in the input specification and once as the pages option; the two
  // failures carry different message prefixes.
  const Case cases[] = {
      {"in.pdf(" + list + ")", "", "cannot be split: the page list names more than 1000000 pages, even with its "
                                   "ranges cut to the document's 12 pages"},
      {"in.pdf", list, "The list of pages per part cannot be used: the page list names more than 1000000 pages, "
                       "even with its ranges cut to the document's 12 pages"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    mt::makePdf(dir / "in.pdf", mt::pdf(12, 1));
    fs::create_directory(dir / "out");
    TSPLITparams p = st::defaults();
    p.pages = c.pages;
    Failure observer;
    // The job must fail with a negative code before writing any part.
    EXPECT_LT(st::split(c.spec, dir / "out/", dir.path().string(), p, &observer), 0);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_NE(observer.text.find(c.reason), std::string::npos) << observer.text;
  }
}

}  // namespace
