// A full disk under the output or the temporary folder fails the job as an
// output fault (the -1xx stages, never an invalid input) and names the file
// and the system's reason. The disk is a small tmpfs; without the right to
// mount one the tests skip.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/mount_points.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "portfolio_fixtures.h"
#include "temp_files.h"

namespace fs = std::filesystem;

namespace {

class FailureReason : public TMergeObserver {
 public:
  void jobFailed(const UnicodeString& message) override { text += message; }
  std::string text;
};

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "no small tmpfs can be mounted here";
    mounted = true;
    mt::makeLargePdf(dir / "big.pdf", 20, 100000, true);
    mt::makePdf(dir / "small.pdf", mt::pdf(2, 2));
  }
  // Nothing stays mounted: the jobs hold nothing on the disk once they end,
  // so it comes off at once; should it be kept busy all the same, it is
  // detached (and the test fails).
  void TearDown() override {
    setConfiguredTempDir("");
    if (!mounted) return;
    const int unmounted = ::umount(disk.c_str());
    const int err = errno;
    if (unmounted != 0) ::umount2(disk.c_str(), MNT_DETACH);
    EXPECT_EQ(unmounted, 0) << "the disk was kept busy: " << std::strerror(err);
    EXPECT_FALSE(mt::isMountPoint(disk));
  }

  void expectOutputFault(int32_t rc, const FailureReason& why, const std::string& what) {
    EXPECT_LE(rc, -100) << what;
    EXPECT_GE(rc, -199) << what;
    EXPECT_NE(why.text.find(disk), std::string::npos) << what << " (" << rc << "): " << why.text;
    EXPECT_NE(why.text.find("No space left on device"), std::string::npos) << what << ": " << why.text;
    EXPECT_TRUE(mt::holdsNoTemporaryFile(disk)) << what;
  }

  mt::TempDir dir;
  std::string disk = dir / "disk";
  bool mounted = false;
};

TEST_F(FullDisk, OutputFolderOfAPortfolio) {
  TMERGEparams p;
  initMergeParams(p);
  p.createCollection = 1;
  TNotifyRecord notify;
  FailureReason why;
  const int32_t rc = mergeFiles("big.pdf+small.pdf", disk + "/out.pdf", dir.path().string(), p, notify, &why);
  expectOutputFault(rc, why, "-createportfolio");
}

TEST_F(FullDisk, TemporaryFolderOfAnUnpackedPortfolioAndOfALinearizedOutput) {
  pt::Portfolio portfolio;
  portfolio.members.push_back(pt::memberOf("big.pdf", dir / "big.pdf"));
  pt::writePortfolio(dir / "portfolio.pdf", portfolio);
  struct Case {
    const char* what;
    std::string list;
    int16_t createCollection;
    bool lin;
  };
  const Case cases[] = {
      {"-noportfolio", "portfolio.pdf", 0, false},
      {"-lin", "big.pdf+small.pdf", 0, true},
  };
  for (const Case& c : cases) {
    setConfiguredTempDir(disk);
    TMERGEparams p;
    initMergeParams(p);
    p.createCollection = c.createCollection;
    p.Lin = c.lin;
    TNotifyRecord notify;
    FailureReason why;
    const int32_t rc = mergeFiles(c.list, dir / "out.pdf", dir.path().string(), p, notify, &why);
    setConfiguredTempDir("");
    expectOutputFault(rc, why, c.what);
    EXPECT_FALSE(fs::exists(dir / "out.pdf")) << c.what;
  }
}

}  // namespace
