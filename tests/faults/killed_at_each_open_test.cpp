// Jobs replacing their outputs where the file system makes no nameless files
// (the test programs' JT_NO_NAMELESS_FILES switch makes every file so): the
// new output is written under a hidden name beside the old one, its record
// in the user's private folder first. A job killed at any file it opens
// leaves each output whole (old or new), and the next job leaves only its
// outputs: no hidden name, no record, no turn file.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/open_kill_sweep.h"
#include "merge/merge_fixtures.h"

namespace {

const std::string kJunctorlineFaults = std::string(JT_BINARY_DIR) + "/tests/junctorline_faults";
const std::string kPartivalineFaults = std::string(JT_BINARY_DIR) + "/tests/partivaline_faults";

struct Route {
  const char* name;
  bool merge;                       // else a split of b into the output folder
  std::vector<std::string> options;
};

void PrintTo(const Route& r, std::ostream* os) { *os << r.name; }

class KilledAtEachOpen : public ::testing::TestWithParam<Route> {};

TEST_P(KilledAtEachOpen, AReplacingJobLeavesNothingAfterTheNextJob) {
  if (!mt::haveTool("strace")) GTEST_SKIP() << "strace is not installed";
  const Route& r = GetParam();
  mt::TempDir in, out, tmp;
  const std::string a = in / "a.pdf", b = in / "b.pdf";
  mt::makePdf(a, mt::pdf(1, 1));
  mt::makePdf(b, mt::pdf(2, 2));
  const std::vector<std::string> outputs = r.merge ? std::vector<std::string>{"o.pdf"}
                                                   : std::vector<std::string>{"b-1.pdf", "b-2.pdf"};
  for (const std::string& o : outputs) mt::makePdf(out / o, mt::pdf(4, 3));
  std::vector<std::string> command = r.merge ? std::vector<std::string>{kJunctorlineFaults, a + "+" + b, out / "o.pdf"}
                                             : std::vector<std::string>{kPartivalineFaults, b, out.path().string() + "/"};
  command.insert(command.end(), r.options.begin(), r.options.end());
  const int killed = mt::killAtEachOpen(
      {"JT_NO_NAMELESS_FILES=1", command, out.path().string(), tmp.path().string(), outputs, r.merge ? 3 : 1});
  // The program's own opens, not only the loader's, were reached.
  if (!HasFailure()) {
    EXPECT_GT(killed, 20);
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, KilledAtEachOpen,
                         ::testing::Values(Route{"Merge", true, {}}, Route{"LinearizedMerge", true, {"-lin"}},
                                           Route{"Split", false, {}}),
                         [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

}  // namespace
