// Split parts on the road of file systems without nameless files: the parts
// are placed (a replaced one keeping its mode), nothing of the job's stays,
// and no file of the user's is taken for a leftover of an earlier run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "split_test_util.h"
#include "temp_files.h"
#include "common/process_files.h"

namespace {

namespace fs = std::filesystem;

using mt::endedPid;

// Each decoy name below is built from the pid held in gone, so it looks like a leftover of an
// earlier run, and every one of them must keep its text.
TEST(SplitNamedTempFiles, PartsArePlacedAndTheUsersFilesSurvive) {
  mt::TempDir dir, tmp;
  mt::makePdf(dir / "in.pdf", mt::pdf(4, 1));
  fs::create_directory(dir / "out");
  const std::string gone = std::to_string(endedPid());
  const std::string guid = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
  const std::vector<std::string> files{"jt-2024-notes.txt", "jt-" + gone + "-notes.txt",
                                       "jt-" + gone + "-" + guid + ".tmp", ".in-1.pdf." + gone + "-" + guid + ".tmp",
                                       "jt-" + gone + "-Ab12Cd/member.pdf"};
  // The decoys go both into the output folder and into the configured temp folder, including a
  // folder holding a member file.
  for (const std::string& d : {dir / "out", tmp.path().string()}) {
    fs::create_directory(d + "/jt-" + gone + "-Ab12Cd");
    for (const std::string& f : files) std::ofstream(d + "/" + f) << "the user's";
  }
  // Named temp files are forced for this test only; the two calls at its end restore the defaults
  // so later tests do not inherit them.
  allowNamelessFiles(false);
  setConfiguredTempDir(tmp.path().string());
  // Each pass rewrites in-1.pdf with mode 0600, so the mode check below sees a replaced file keep
  // that mode under both plain and -lin writing.
  for (const bool lin : {false, true}) {
    SCOPED_TRACE(lin ? "-lin" : "plain");
    std::ofstream(dir / "out/in-1.pdf") << "an old version";
    ASSERT_EQ(::chmod((dir / "out/in-1.pdf").c_str(), 0600), 0);
    TSPLITparams p = st::defaults();
    p.pages = "2";
    p.Lin = lin;
    struct Failure : TSplitObserver {
      std::string message;
      void jobFailed(const UnicodeString& m) override { message = m; }
    } failure;
    // The observer keeps the failure text so a nonzero result prints why.
    EXPECT_EQ(st::split("in.pdf", dir / "out/", dir.path().string(), p, &failure), 0) << failure.message;
    EXPECT_TRUE(st::rendersLike(dir / "out/in-1.pdf", dir / "in.pdf", {1, 2}));
    EXPECT_TRUE(st::rendersLike(dir / "out/in-2.pdf", dir / "in.pdf", {3, 4}));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out/in-1.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const std::string& d : {dir / "out", tmp.path().string()})
      for (const std::string& f : files) EXPECT_EQ(mt::readFile(d + "/" + f), "the user's") << d << "/" << f;
    // The folder must hold the two parts, the decoy folder and the top-level decoys; member.pdf is
    // skipped by the slash test because it lies inside that folder.
    std::vector<std::string> expected{"in-1.pdf", "in-2.pdf", "jt-" + gone + "-Ab12Cd"};
    for (const std::string& f : files)
      if (f.find('/') == std::string::npos) expected.push_back(f);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got;
    for (const auto& e : fs::directory_iterator(dir / "out")) got.push_back(e.path().filename().string());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    // After each pass the per-user private folder under the temp folder must be empty.
    const std::string priv = tmp / ("jt-private-" + std::to_string(geteuid()));
    EXPECT_TRUE(fs::is_empty(priv));
  }
  allowNamelessFiles(true);
  setConfiguredTempDir("");
}

}  // namespace
