// An input that becomes shorter while the split reads it fails the job with
// the file's name; the parts already finished stay, the part being written
// and every later one are never written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "split_test_util.h"
#include "temp_files.h"

namespace fs = std::filesystem;

namespace {

// Cuts the input within the fourth page while the third is imported.
class TruncatingObserver : public TSplitObserver {
 public:
  explicit TruncatingObserver(std::string file) : file_(std::move(file)) {}
  void pageImported(int32_t page) override {
    if (page == 3 && !done_) {
      done_ = true;
      ASSERT_EQ(::truncate(file_.c_str(), 350000), 0);
    }
  }
  void jobFailed(const UnicodeString& message) override { failure += message; }
  std::string failure;

 private:
  std::string file_;
  bool done_ = false;
};

TEST(SplitInputChanges, JobFailsNamingTheFileAndWritesNoDamagedPart) {
  for (const bool lin : {false, true}) {
    SCOPED_TRACE(lin ? "linearized" : "plain");
    mt::TempDir dir;
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "tmp");
    setConfiguredTempDir(dir / "tmp");
    mt::makeLargePdf(dir / "in.pdf", 40, 100000);
    TSPLITparams p = st::defaults();
    p.pages = "2";
    p.Lin = lin;
    TruncatingObserver obs(dir / "in.pdf");
    const int32_t rc = st::split("in.pdf", dir / "out/", dir.path().string(), p, &obs);
    setConfiguredTempDir("");
    EXPECT_NE(rc, 0);
    EXPECT_NE(obs.failure.find(dir / "in.pdf"), std::string::npos) << obs.failure;
    EXPECT_NE(obs.failure.find("changed while it was read"), std::string::npos) << obs.failure;
    // Pages 1-2 were read whole before the cut; the part of pages 3-4 never appears.
    std::vector<std::string> parts;
    for (const auto& e : fs::directory_iterator(dir / "out")) parts.push_back(e.path().filename().string());
    EXPECT_EQ(parts, std::vector<std::string>{"in-1.pdf"});
    EXPECT_TRUE(mt::holdsNoTemporaryFile(dir / "tmp"));
  }
}

}  // namespace
