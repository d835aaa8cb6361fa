// A split copies a large stream from the very file it parsed: an input
// deleted, renamed over or re-linked once the parts are named does not change
// them, and one cut shorter fails the job as changed, with no part written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "split_test_util.h"
#include "temp_files.h"

namespace fs = std::filesystem;

namespace {

// 5 << 20 is 5,242,880 bytes.
constexpr int64_t kSize = int64_t(5) << 20;  // above what the reader keeps in memory

// Runs the given change each time the job reports its part names, that is, after the input is
// parsed and before the parts are written. Failure messages are appended to failure.
class ChangingObserver : public TSplitObserver {
 public:
  explicit ChangingObserver(std::function<void()> change) : change_(std::move(change)) {}
  void partsNamed(const UnicodeString&, const TWideStringArray&) override { change_(); }
  void jobFailed(const UnicodeString& message) override { failure += message; }
  std::string failure;

 private:
  std::function<void()> change_;
};

struct TPartCase {
  const char* what;
  bool lin;
  // Any nonzero value makes paramsFor turn on AES encryption with user password "u" and owner
  // password "o".
  int32_t keyLength;  // 0: not encrypted
};

const TPartCase kParts[] = {
    {"plain", false, 0},
    {"linearized", true, 0},
    {"AES-256", false, 257},
};

TSPLITparams paramsFor(const TPartCase& c) {
  TSPLITparams p = st::defaults();
  p.Lin = c.lin;
  if (c.keyLength) {
    p.encrypt = true;
    p.aes = true;
    p.encryptKeyLength = c.keyLength;
    p.userPwd = "u";
    p.ownerPwd = "o";
  }
  return p;
}

struct TChange {
  const char* what;
  std::function<void(const fs::path&)> apply;  // given the folder
};

TEST(SplitLargeStreamSource, PartsHoldTheStreamAsParsedWhateverBecomesOfTheInput) {
  // in.pdf is a link to real.pdf (stream of 'A'), and other.pdf holds 'B'. "deleted" leaves the
  // link dangling, while "renamed over" and "re-linked" make the name lead to the 'B' file.
  const TChange changes[] = {
      {"deleted", [](const fs::path& d) { fs::remove(d / "real.pdf"); }},
      {"renamed over", [](const fs::path& d) { fs::rename(d / "other.pdf", d / "real.pdf"); }},
      {"re-linked",
       [](const fs::path& d) {
         fs::remove(d / "in.pdf");
         fs::create_symlink(d / "other.pdf", d / "in.pdf");
       }},
  };
  const std::string original = mt::largeStreamData(kSize, 'A');
  for (const TChange& change : changes) {
    for (const TPartCase& c : kParts) {
      SCOPED_TRACE(std::string(change.what) + ", " + c.what);
      mt::TempDir dir;
      fs::create_directory(dir / "out");
      fs::create_directory(dir / "tmp");
      setConfiguredTempDir(dir / "tmp");
      mt::makeLargeStreamPdf(dir / "real.pdf", kSize, false, 'A');
      mt::makeLargeStreamPdf(dir / "other.pdf", kSize, false, 'B');
      fs::create_symlink(dir / "real.pdf", dir / "in.pdf");
      // Captures dir by reference, so the change acts on this loop's folder.
      ChangingObserver obs([&] { change.apply(dir.path()); });
      const int32_t rc = st::split("in.pdf", dir / "out/", dir.path().string(), paramsFor(c), &obs);
      setConfiguredTempDir("");
      ASSERT_EQ(rc, 0) << obs.failure;
      // The encrypted part is opened with its user password "u".
      const auto pages = mt::pageContents(dir / "out/in-1.pdf", c.keyLength ? "u" : "");
      ASSERT_EQ(pages.size(), 1u);
      // The part must hold the 'A' stream that was parsed, not whatever the name now leads to.
      EXPECT_TRUE(pages[0] == original) << "the part holds other bytes";
      EXPECT_TRUE(mt::holdsNoTemporaryFile(dir / "tmp"));
    }
  }
}

TEST(SplitLargeStreamSource, AnInputCutShorterFailsAndWritesNoPart) {
  for (const TPartCase& c : kParts) {
    SCOPED_TRACE(c.what);
    mt::TempDir dir;
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "tmp");
    setConfiguredTempDir(dir / "tmp");
    mt::makeLargeStreamPdf(dir / "in.pdf", kSize, false, 'A');
    // Cuts the input to 2,621,440 bytes, inside the large stream.
    ChangingObserver obs([&] { ASSERT_EQ(::truncate((dir / "in.pdf").c_str(), kSize / 2), 0); });
    const int32_t rc = st::split("in.pdf", dir / "out/", dir.path().string(), paramsFor(c), &obs);
    setConfiguredTempDir("");
    EXPECT_NE(rc, 0);
    EXPECT_NE(obs.failure.find("changed while it was read"), std::string::npos) << obs.failure;
    // No part, not even the first, may be written.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_TRUE(mt::holdsNoTemporaryFile(dir / "tmp"));
  }
}

}  // namespace
