// Jobs on file systems mounted through FUSE, the output and the temporary
// folder both on them: vfat, which holds no modes (setting one fails) and
// makes neither nameless files nor hard links, and exFAT, where every folder
// shows mode 0777 whoever made it. Jobs replacing their outputs succeed,
// leave the outputs right and no private folder behind them; one killed at
// any file it opens leaves nothing after the next job. Skipped where the
// machine cannot mount an image (no /dev/fuse, no FUSE tools, no loop
// device for exFAT, not root).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/mount_points.h"
#include "common/open_kill_sweep.h"
#include "common/program_paths.h"
#include "merge_fixtures.h"

namespace {

// The mkfs and mount tools live in the system's folders, which a user's
// PATH may lack.
const std::string kSystemPath = "export PATH=\"$PATH:/usr/sbin:/sbin\"; ";

enum class FuseFs { Vfat, Exfat };

void PrintTo(FuseFs fs, std::ostream* os) { *os << (fs == FuseFs::Vfat ? "vfat" : "exFAT"); }

// An image of a few megabytes made in a temporary folder and mounted through
// FUSE at mountPoint() for the object's life; why() says what failed when
// mounted() is false.
class TFuseImage {
 public:
  explicit TFuseImage(FuseFs fs) {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "mounting an image needs root and /dev/fuse";
      return;
    }
    const char* tools = fs == FuseFs::Vfat ? "mkfs.fat fusefat fusermount" : "mkfs.exfat mount.exfat-fuse losetup fusermount";
    if (mt::run(kSystemPath + "for t in " + tools + "; do command -v $t || exit 1; done >/dev/null 2>&1") != 0) {
      why_ = std::string("needs ") + tools;
      return;
    }
    const std::string image = mt::shellQuote(dir_ / "image");
    mount_ = dir_ / "mount";
    mkdir(mount_.c_str(), 0700);
    std::string line = kSystemPath + "truncate -s 32M " + image + " && ";
    if (fs == FuseFs::Vfat) {
      line += "mkfs.fat " + image + " && fusefat -o rw+ " + image + " " + mt::shellQuote(mount_);
    } else {
      // exFAT's FUSE driver mounts block devices only when run by root.
      std::string device;
      if (mt::run(kSystemPath + "truncate -s 32M " + image + " && mkfs.exfat " + image +
                      " >/dev/null 2>&1 && losetup --show -f " + image + " 2>/dev/null",
                  &device) != 0 ||
          device.empty()) {
        why_ = "no loop device for the exFAT image";
        return;
      }
      loop_ = device.substr(0, device.find('\n'));
      line = kSystemPath + "mount.exfat-fuse " + mt::shellQuote(loop_) + " " + mt::shellQuote(mount_);
    }
    if (mt::run(line + " >/dev/null 2>&1") != 0 || mt::run("mountpoint -q " + mt::shellQuote(mount_)) != 0) {
      why_ = "the image could not be mounted";
      return;
    }
    mounted_ = true;
  }
  // The image comes off (detached as a last resort, and the test fails).
  ~TFuseImage() {
    if (mounted_) {
      const int unmounted = mt::run(kSystemPath + "fusermount -u " + mt::shellQuote(mount_) + " >/dev/null 2>&1");
      if (unmounted != 0) mt::run(kSystemPath + "fusermount -uz " + mt::shellQuote(mount_) + " >/dev/null 2>&1");
      EXPECT_EQ(unmounted, 0) << "the image was kept busy";
      EXPECT_FALSE(mt::isMountPoint(mount_));
    }
    if (!loop_.empty()) {
      EXPECT_EQ(mt::run(kSystemPath + "losetup -d " + mt::shellQuote(loop_) + " >/dev/null 2>&1"), 0);
    }
  }
  TFuseImage(const TFuseImage&) = delete;
  TFuseImage& operator=(const TFuseImage&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // A new folder on the mount.
  std::string folder(const std::string& name) const {
    const std::string f = mount_ + "/" + name;
    mkdir(f.c_str(), 0700);
    return f;
  }

 private:
  mt::TempDir dir_;
  std::string mount_, loop_, why_;
  bool mounted_ = false;
};

class FuseMounts : public ::testing::TestWithParam<FuseFs> {
 protected:
  void SetUp() override {
    if (!image.mounted()) GTEST_SKIP() << image.why();
    a = in / "a.pdf";
    b = in / "b.pdf";
    mt::makePdf(a, mt::pdf(1, 1));
    mt::makePdf(b, mt::pdf(2, 2));
    out = image.folder("out");
    tmp = image.folder("tmp");
  }
  TFuseImage image{GetParam()};
  mt::TempDir in;
  std::string a, b, out, tmp;
};

TEST_P(FuseMounts, ReplacingJobsSucceedAndLeaveNoPrivateFolder) {
  for (const char* o : {"o.pdf", "b-1.pdf", "b-2.pdf"}) mt::makePdf(out + "/" + o, mt::pdf(4, 3));
  const std::string env = "TMPDIR=" + mt::shellQuote(tmp) + " ";
  const std::string merge = env + mt::shellQuote(kJunctorline) + " " + mt::shellQuote(a + "+" + b) + " " +
                            mt::shellQuote(out + "/o.pdf");
  const std::string split = env + mt::shellQuote(kPartivaline) + " " + mt::shellQuote(b) + " " + mt::shellQuote(out + "/");
  const std::vector<std::string> outputs{"b-1.pdf", "b-2.pdf", "o.pdf"};
  std::vector<std::string> merged = mt::renderPages(a);
  for (const std::string& page : mt::renderPages(b)) merged.push_back(page);
  if (GetParam() == FuseFs::Exfat) {
    // What the jobs meet there: a folder of their own that is open to all.
    struct stat st {};
    ASSERT_EQ(stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
  }
  for (int round = 0; round < 2; ++round) {
    for (const std::string& job : {merge, merge + " -lin", split, split + " -lin"}) {
      SCOPED_TRACE(job + " (round " + std::to_string(round) + ")");
      std::string said;
      ASSERT_EQ(mt::run(job + " 2>&1", &said), 0) << said;
      EXPECT_EQ(mt::entriesOf(out), outputs);
      EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp)) << testing::PrintToString(mt::entriesOf(tmp));
    }
    EXPECT_EQ(mt::pageCount(out + "/o.pdf"), 3);
    EXPECT_EQ(mt::pageCount(out + "/b-1.pdf"), 1);
    EXPECT_EQ(mt::pageCount(out + "/b-2.pdf"), 1);
    EXPECT_EQ(mt::renderPages(out + "/o.pdf"), merged);
  }
}

// The road there: no nameless files, no hard links, no exchange of names,
// and the records in a private folder judged by what the file system can
// tell, where the next job looks for them. Where a file takes the fixed
// folder's name, each job makes a folder of its own, which shows mode 0777
// too: a killed job's goes with the next job all the same. (vfat takes the
// same road, with the modes of an ordinary private folder.)
class FuseMountKills : public FuseMounts {};

TEST_P(FuseMountKills, AMergeKilledAtAnyOpenLeavesNothingAfterTheNextJob) {
  if (!mt::haveTool("strace")) GTEST_SKIP() << "strace is not installed";
  const std::string fixed = tmp + "/jt-private-" + std::to_string(geteuid());
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "a file takes the private folder's name" : "the private folder's name free");
    if (taken) {
      std::filesystem::remove_all(fixed);
      std::ofstream{fixed};
    }
    mt::makePdf(out + "/o.pdf", mt::pdf(4, 3));
    const int killed = mt::killAtEachOpen({"", {kJunctorline, a + "+" + b, out + "/o.pdf"}, out, tmp, {"o.pdf"}, 3});
    if (HasFailure()) return;
    EXPECT_GT(killed, 20);
  }
}

std::string fuseFsName(const ::testing::TestParamInfo<FuseFs>& info) {
  return info.param == FuseFs::Vfat ? "Vfat" : "Exfat";
}
INSTANTIATE_TEST_SUITE_P(Mounts, FuseMounts, ::testing::Values(FuseFs::Vfat, FuseFs::Exfat), fuseFsName);
INSTANTIATE_TEST_SUITE_P(Mounts, FuseMountKills, ::testing::Values(FuseFs::Exfat), fuseFsName);

}  // namespace
