// Outline items of a merge lead to pages of the output: an item whose
// destination, in any of its forms, names a page that was left out goes,
// and the items around and below it are linked past it; nothing of the page
// left out comes along.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "graph_oracle.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_types.h"
#include "qpdf_json.h"

namespace fs = std::filesystem;
using mt::OutlineNode;

namespace {

// "depth title page" per item, in walk order, as qpdf resolves the targets.
std::vector<std::string> outlineLines(const std::string& file) {
  std::vector<std::string> r;
  const qjson::Doc doc(file);
  for (const auto& it : doc.outline())
    r.push_back(std::to_string(it.depth) + " " + it.title + " " + std::to_string(it.page));
  return r;
}

// Six pages; every form of destination, most to page 5.
mt::PdfSpec everyForm() {
  mt::PdfSpec s = mt::pdf(6, 1);
  s.namedDests = true;
  s.oldStyleDests = true;
  s.outlineTree = {
      OutlineNode{"A", 2, {}, "dest"},
      OutlineNode{"B", 5, {}, "dest"},
      OutlineNode{"C", 5, {}, "named"},
      OutlineNode{"D", 5, {}, "name"},
      OutlineNode{"E", 5, {}, "goto"},
      OutlineNode{"F", 5, {}, "namedgoto"},
      OutlineNode{"G", 5, {}, "namegoto"},
      OutlineNode{"H", 5, {}, "number"},
      OutlineNode{"I", 6,
                  {OutlineNode{"I1", 3, {}, "namedgoto"}, OutlineNode{"I2", 6, {}, "named"},
                   OutlineNode{"I3", 1, {}, "named"}},
                  "named"},
      OutlineNode{"J", 1, {}, "namegoto"},
      OutlineNode{"K", 3, {}, "number"},
      OutlineNode{"L", 5, {}, "destref"},
      OutlineNode{"M", 5, {}, "gotoref"},
      OutlineNode{"N", 2, {}, "destref"},
      OutlineNode{"O", 3, {}, "gotoref"},
  };
  return s;
}

struct TargetCase {
  const char* name;
  std::string list;
  bool lin = false;
  bool skip = false;
  std::vector<std::string> want;
};

const std::vector<std::string> kFirstThree = {"0 A 2", "0 I1 3", "0 I3 1", "0 J 1", "0 K 3", "0 N 2", "0 O 3"};
const std::vector<std::string> kFifthAt4 = {"0 B 4", "0 C 4", "0 D 4", "0 E 4", "0 F 4",
                                            "0 G 4", "0 H 4", "0 L 4", "0 M 4"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class MergeOutlineTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(MergeOutlineTargets, ItemsOfPagesLeftOutGo) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const TargetCase& c = GetParam();
  mt::TempDir dir;
  mt::makePdf(dir / "in.pdf", everyForm());
  TMERGEparams p;
  initMergeParams(p);
  p.Lin = c.lin;
  p.SkipErrors = c.skip;
  TNotifyRecord notify;
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(mergeFiles(c.list, out, dir.path().string(), p, notify), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  EXPECT_EQ(outlineLines(out), c.want);
  // Nothing named that is not written, nothing written that nothing names
  // (a left-out page's content among them).
  TObjectHeap heap;
  TObjectScope scope(heap);
  graph::Doc doc(out);
  for (const std::string& f : graph::danglingAndOrphans(doc)) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, MergeOutlineTargets,
    ::testing::Values(
        TargetCase{"first_pages", "in.pdf(1-3)", false, false, kFirstThree},
        // The parent stays, one child of three with it.
        TargetCase{"last_pages", "in.pdf(4-6)", false, false,
             {"0 B 2", "0 C 2", "0 D 2", "0 E 2", "0 F 2", "0 G 2", "0 H 2", "0 I 3", "1 I2 3", "0 L 2", "0 M 2"}},
        TargetCase{"whole_file", "in.pdf", false, false,
             {"0 A 2", "0 B 5", "0 C 5", "0 D 5", "0 E 5", "0 F 5", "0 G 5", "0 H 5", "0 I 6", "1 I1 3", "1 I2 6",
              "1 I3 1", "0 J 1", "0 K 3", "0 L 5", "0 M 5", "0 N 2", "0 O 3"}},
        TargetCase{"two_inputs", "in.pdf(1-3)+in.pdf(5)", false, false, kFirstThree + kFifthAt4},
        TargetCase{"skipped_input", "in.pdf(1-3)+missing.pdf+in.pdf(5)", false, true, kFirstThree + kFifthAt4},
        TargetCase{"linearized", "in.pdf(1-3)+in.pdf(5)", true, false, kFirstThree + kFifthAt4}),
    [](const ::testing::TestParamInfo<TargetCase>& i) { return std::string(i.param.name); });

// The bench documents give every item a GoTo action to a named destination.
// After a page range, each item left leads to a page of the output, and no
// item of a page in the range is lost.
TEST(MergeOutlineTargetsBench, PageRangeKeepsExactlyTheItemsOfItsPages) {
  const fs::path bench = fs::path(JT_SHARED_DIR) / "bench";
  if (!fs::exists(bench / "gnuplot.pdf")) GTEST_SKIP() << "no bench documents";
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  for (const char* name : {"gnuplot.pdf", "octave.pdf"}) {
    SCOPED_TRACE(name);
    mt::TempDir dir;
    const std::string src = (bench / name).string();
    // qpdf leaves the page of a name whose value is a dictionary unresolved:
    // the source's targets are followed here.
    const qjson::Doc source(src);
    size_t inRange = 0;
    for (const auto& it : source.outline()) {
      const int page = source.destinationPage(it.dest);
      if (page >= 1 && page <= 30) ++inRange;
    }
    ASSERT_GT(inRange, 0u);
    TMERGEparams p;
    initMergeParams(p);
    TNotifyRecord notify;
    const std::string out = dir / "out.pdf";
    ASSERT_EQ(mergeFiles(src + "(1-30)", out, bench.string(), p, notify), 0);
    size_t kept = 0, dead = 0;
    const qjson::Doc output(out);
    for (const auto& it : output.outline()) {
      ++kept;
      if (it.page < 1) ++dead;
    }
    EXPECT_EQ(dead, 0u);
    EXPECT_EQ(kept, inRange);
  }
}

}  // namespace
