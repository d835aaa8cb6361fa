// The console program under a system that answers as a real one may: a
// call a signal cut short (EINTR) is made again and the job ends as it would
// have, and a clean-up that fails is told, never passed over. The faults are
// strace's injections into the program's own calls (the leak check of a
// sanitizer build cannot run under them); without strace the tests skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "merge_fixtures.h"
#include "portfolio_fixtures.h"
#include "temp_files.h"
#include "common/program_paths.h"

namespace {

namespace fs = std::filesystem;

class InjectedFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mt::haveTool("strace")) GTEST_SKIP() << "strace is needed";
    mt::makePdf(in / "a.pdf", mt::pdf(3, 1));
    mt::makePdf(in / "b.pdf", mt::pdf(2, 2));
  }

  // junctorline with args under TMPDIR=tmp, the calls strace's `inject`
  // rules name failing as they say; its exit status, its output streams in
  // text, and in injected the lines of the calls that were made to fail.
  int junctorline(const std::vector<std::string>& injections, const std::vector<std::string>& args,
                  std::string& text, std::string& injected) {
    const std::string log = tmp / "strace.log";
    std::string line = "TMPDIR=" + mt::shellQuote(tmp.path().string()) +
                       " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -o " +
                       mt::shellQuote(log);
    for (const std::string& rule : injections) line += " -e inject=" + rule;
    line += " " + mt::shellQuote(kJunctorline);
    for (const std::string& a : args) line += " " + mt::shellQuote(a);
    const int status = mt::run(line + " 2>&1", &text);
    injected.clear();
    for (const std::string& l : lines(mt::readFile(log)))
      if (l.find("(INJECTED)") != std::string::npos) injected += l + "\n";
    fs::remove(log);
    return status;
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
    return out;
  }

  std::vector<std::string> pagesOf(const std::vector<std::string>& files) {
    std::vector<std::string> pages;
    for (const std::string& f : files)
      for (const std::string& p : mt::pageContents(f)) pages.push_back(p);
    return pages;
  }

  mt::TempDir in, out, tmp;
};

// Each call that puts an output in place or makes a private folder, cut
// short once: the job still succeeds with the whole merge, and leaves no
// temporary file.
TEST_F(InjectedFaults, ACallCutShortBySignalIsMadeAgain) {
  pt::Portfolio portfolio;
  for (const char* name : {"a.pdf", "b.pdf"}) portfolio.members.push_back(pt::memberOf(name, in / name));
  pt::writePortfolio(in / "port.pdf", portfolio);
  struct Case {
    const char* what;
    std::vector<std::string> injections;
    bool replaces;  // an output is there before the job
    bool unpacks;   // -noportfolio of the portfolio, else a+b
  };
  const std::vector<Case> cases = {
      {"fchmod of a new output", {"fchmod:error=EINTR:when=1"}, false, false},
      {"fdatasync of a new output", {"fdatasync:error=EINTR:when=1"}, false, false},
      {"fdatasync of a replacing output", {"fdatasync:error=EINTR:when=1"}, true, false},
      {"linkat of a new output", {"linkat:error=EINTR:when=1"}, false, false},
      {"linkat of a replacing output's hidden name", {"linkat:error=EINTR:when=1"}, true, false},
      {"renameat2 of a replacing output", {"renameat2:error=EINTR:when=1"}, true, false},
      {"renameat where the rename flags are missing",
       {"renameat2:error=EINVAL", "renameat:error=EINTR:when=1"}, true, false},
      {"mkdir of the private folder", {"mkdir:error=EINTR:when=1"}, false, true},
      {"mkdir of the folder of unpacked members", {"mkdir:error=EINTR:when=2"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string output = out / "o.pdf";
    fs::remove(output);
    if (c.replaces) fs::copy_file(in / "b.pdf", output);
    std::string text, injected;
    std::vector<std::string> args{in / "a.pdf" + "+" + in / "b.pdf", output};
    if (c.unpacks) args = {in / "port.pdf", output, "-noportfolio"};
    const int status = junctorline(c.injections, args, text, injected);
    EXPECT_NE(injected.find("EINTR"), std::string::npos) << "the call was never made:\n" << text;
    EXPECT_EQ(status, 0) << text << injected;
    EXPECT_EQ(mt::pageContents(output), pagesOf({in / "a.pdf", in / "b.pdf"})) << text;
    EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string())) << text;
    EXPECT_EQ(out.names(), std::vector<std::string>{"o.pdf"});
    fs::remove_all(tmp / privateFolderName());
  }
}

// A portfolio's members unpacked into the private folder, whose removal the
// file system refuses: the merge stands, and the warning names the folder
// the copies are left in and the reason.
TEST_F(InjectedFaults, UnpackedMembersThatCannotBeRemovedAreTold) {
  pt::Portfolio portfolio;
  portfolio.members.push_back(pt::memberOf("a.pdf", in / "a.pdf"));
  pt::writePortfolio(in / "port.pdf", portfolio);
  std::string text, injected;
  const int status =
      junctorline({"unlinkat:error=EBUSY"}, {in / "port.pdf", out / "o.pdf", "-noportfolio"}, text, injected);
  EXPECT_EQ(status, 0) << text;
  EXPECT_EQ(mt::pageContents(out / "o.pdf"), pagesOf({in / "a.pdf"}));
  const std::string priv = tmp / privateFolderName();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(priv)) left.push_back(e.path().string() + "/");
  ASSERT_EQ(left.size(), 1u) << text;
  EXPECT_TRUE(fs::exists(left[0] + "a.pdf"));
  EXPECT_NE(text.find("warning: " + left[0] + ": "), std::string::npos) << text;
  EXPECT_NE(text.find("(Device or resource busy)"), std::string::npos) << text;
  fs::remove_all(priv);
}

}  // namespace
