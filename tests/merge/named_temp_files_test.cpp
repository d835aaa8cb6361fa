// Where the file system makes no nameless files, the output and the private
// copies are named files: a job still places its output, replaces an existing
// one, and leaves none of them behind; and no file of the user's, whatever its
// name, is taken for one of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "temp_files.h"
#include "common/process_files.h"

namespace {

using mt::endedPid;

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
  // The temporary folder holds the private folder only, and that is empty.
  void expectNothingLeftInTmp() {
    const std::string priv = "jt-private-" + std::to_string(geteuid());
    EXPECT_EQ(tmp.names(), std::vector<std::string>{priv});
    EXPECT_TRUE(std::filesystem::is_empty(tmp / priv));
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
    // Twice: the second job replaces the first one's output, keeping its mode.
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(mergeFiles("a.pdf+b.pdf", dir / "out.pdf", dir.path().string(), p, notify), 0);
      EXPECT_EQ(mt::pageCount(dir / "out.pdf"), 5);
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.pdf", "b.pdf", "out.pdf"}));
      expectNothingLeftInTmp();
      ASSERT_EQ(::chmod((dir / "out.pdf").c_str(), 0600), 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::filesystem::remove(dir / "out.pdf");
  }
}

// Names like those of a killed run's leftovers, in the output folder and in
// the temporary folder, are the user's: they survive plain and linearized
// merges on the named road.
TEST_F(NamedTempFiles, TheUsersFilesSurviveWhateverTheirNames) {
  const std::string gone = std::to_string(endedPid());
  const std::string guid = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
  const std::vector<std::string> files{"jt-2024-notes.txt", "jt-" + gone + "-notes.txt",
                                       "jt-" + gone + "-" + guid + ".tmp", ".out.pdf." + gone + "-" + guid + ".tmp",
                                       "jt-" + gone + "-Ab12Cd/member.pdf"};
  for (const mt::TempDir* d : {&dir, &tmp}) {
    std::filesystem::create_directory(*d / ("jt-" + gone + "-Ab12Cd"));
    for (const std::string& f : files) std::ofstream(*d / f) << "the user's";
  }
  for (const bool lin : {false, true}) {
    SCOPED_TRACE(lin ? "-lin" : "plain");
    TMERGEparams p;
    initMergeParams(p);
    p.Lin = lin;
    TNotifyRecord notify;
    ASSERT_EQ(mergeFiles("a.pdf+b.pdf", dir / "out.pdf", dir.path().string(), p, notify), 0);
    EXPECT_EQ(mt::pageCount(dir / "out.pdf"), 5);
    for (const mt::TempDir* d : {&dir, &tmp})
      for (const std::string& f : files) EXPECT_EQ(mt::readFile(*d / f), "the user's") << f;
  }
}

}  // namespace
