// An input saved over while a merge runs (a new version renamed onto its
// name, as editors save): the new version, never merged, is neither deleted
// after the merge nor replaced by the merge of the old one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/placing_hook.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_rewrite.h"
#include "temp_files.h"

namespace fs = std::filesystem;

namespace {

class ReplacedInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "tmp");
    setConfiguredTempDir(dir / "tmp");
  }
  void TearDown() override { setConfiguredTempDir(""); }

  // a.pdf of 3 pages, b.pdf of 2, and the new version of a.pdf (5 pages)
  // beside them, ready to be renamed over it; returns that version's bytes.
  std::string makeInputs() {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename() != "tmp") fs::remove(e.path());
    mt::makePdf(dir / "a.pdf", mt::pdf(3, 1));
    mt::makePdf(dir / "b.pdf", mt::pdf(2, 2));
    mt::makePdf(dir / "new-a.pdf", mt::pdf(5, 3));
    return mt::readFile(dir / "new-a.pdf");
  }
  void saveNewVersion() { ASSERT_EQ(std::rename((dir / "new-a.pdf").c_str(), (dir / "a.pdf").c_str()), 0); }

  mt::TempDir dir;
};

// Saves the new version once the first input is merged, and records what
// the job tells.
struct SaveAfterFirstInput : TMergeObserver {
  std::function<void()> save;
  std::vector<std::pair<std::string, std::string>> kept;
  std::string failure;
  void inputDone() override {
    if (save) std::exchange(save, nullptr)();
  }
  void inputKept(const UnicodeString& fileName, const UnicodeString& reason) override {
    kept.emplace_back(fileName, reason);
  }
  void jobFailed(const UnicodeString& message) override { failure += message; }
};

TEST_F(ReplacedInputs, DeletingAfterMergingKeepsANewVersion) {
  for (const bool lin : {false, true}) {
    SCOPED_TRACE(lin ? "linearized" : "plain");
    const std::string newVersion = makeInputs();
    SaveAfterFirstInput obs;
    obs.save = [this] { saveNewVersion(); };
    TMERGEparams p;
    initMergeParams(p);
    p.deleteFilesAfterMerging = true;
    p.Lin = lin;
    TNotifyRecord notify;
    ASSERT_EQ(mergeFiles("a.pdf+b.pdf", dir / "out.pdf", dir.path().string(), p, notify, &obs), merge_rc::OK)
        << obs.failure;
    EXPECT_EQ(mt::pageCount(dir / "out.pdf"), 3 + 2) << "the old a.pdf was merged";
    EXPECT_EQ(mt::readFile(dir / "a.pdf"), newVersion);
    EXPECT_EQ(obs.kept, (std::vector<std::pair<std::string, std::string>>{
                            {dir / "a.pdf",
                             "kept, not deleted: its name leads to another file than the one merged (it changed "
                             "while the job ran)"}}));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.pdf", "out.pdf", "tmp"})) << "b.pdf is deleted";
    EXPECT_TRUE(mt::holdsNoTemporaryFile(dir / "tmp"));
  }
}

// The merge whose output is its first input fails, naming it, when the new
// version came after that input was read, or even between the placing check
// and the rename; nothing is placed and the new version stays as it is.
TEST_F(ReplacedInputs, AnInPlaceMergeLeavesANewVersionAlone) {
  enum class When { AfterItWasMerged, AtThePlacing };
  struct Case {
    const char* what;
    bool lin;
    When when;
    int32_t code;
  };
  const Case cases[] = {
      {"saved after it was merged", false, When::AfterItWasMerged, merge_rc::Close},
      {"saved as the output is placed", false, When::AtThePlacing, merge_rc::Close},
      {"saved after it was merged, linearized", true, When::AfterItWasMerged, rewrite_rc::Place},
      {"saved as the output is placed, linearized", true, When::AtThePlacing, rewrite_rc::Place},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string newVersion = makeInputs();
    const std::string b = mt::readFile(dir / "b.pdf");
    SaveAfterFirstInput obs;
    if (c.when == When::AfterItWasMerged) obs.save = [this] { saveNewVersion(); };
    mt::PlacingHook hook([&](const std::string&) {
      if (c.when == When::AtThePlacing) saveNewVersion();
    });
    TMERGEparams p;
    initMergeParams(p);
    p.Lin = c.lin;
    p.deleteFilesAfterMerging = true;
    TNotifyRecord notify;
    EXPECT_EQ(mergeFiles("a.pdf+b.pdf", dir / "a.pdf", dir.path().string(), p, notify, &obs), c.code);
    EXPECT_EQ(obs.failure, "Cannot replace the input file " + dir / "a.pdf" +
                               " with the merge: its name leads to another file than the one merged (it changed "
                               "while the job ran); nothing was placed, and that file is left as it is");
    EXPECT_EQ(mt::readFile(dir / "a.pdf"), newVersion);
    EXPECT_EQ(mt::readFile(dir / "b.pdf"), b) << "a failed job deletes nothing";
    EXPECT_TRUE(obs.kept.empty());
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.pdf", "b.pdf", "tmp"}));
    EXPECT_TRUE(mt::holdsNoTemporaryFile(dir / "tmp"));
  }
}

}  // namespace
