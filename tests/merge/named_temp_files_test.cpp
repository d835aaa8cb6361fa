// Where the file system makes no nameless files, the output and the private
// copies are named files that carry the process id: a job still places its
// output, replaces an existing one, and leaves none of them behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "temp_files.h"

namespace {

class NamedTempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    allowNamelessFiles(false);
    setConfiguredTempDir(tmp.path().string());
    mt::makePdf(dir / "a.pdf", mt::pdf(3, 1));
    mt::makePdf(dir / "b.pdf", mt::pdf(2, 2));
  }
  void TearDown() override {
    allowNamelessFiles(true);
    setConfiguredTempDir("");
  }
  mt::TempDir dir, tmp;
};

TEST_F(NamedTempFiles, JobsPlaceTheirOutputsAndLeaveNoTemporaryFile) {
  for (const bool lin : {false, true}) {
    SCOPED_TRACE(lin ? "-lin" : "plain");
    TMERGEparams p;
    initMergeParams(p);
    p.Lin = lin;
    TNotifyRecord notify;
    // Twice: the second job replaces the first one's output.
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(mergeFiles("a.pdf+b.pdf", dir / "out.pdf", dir.path().string(), p, notify), 0);
      EXPECT_EQ(mt::pageCount(dir / "out.pdf"), 5);
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.pdf", "b.pdf", "out.pdf"}));
      EXPECT_EQ(tmp.names(), std::vector<std::string>{});
    }
  }
}

}  // namespace
