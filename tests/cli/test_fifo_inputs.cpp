// A FIFO named as an input is refused at once by both programs, with the
// reason, instead of waiting for a writer that never comes; a FIFO that may
// be read (a list or bookmarks file) is waited for until a signal stops it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "merge_fixtures.h"

namespace {

struct Case {
  const char* what;
  std::string command;
};

// A PDF and two FIFOs, one named as a PDF and one as a list file.
class FifoInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mt::haveTool("timeout")) GTEST_SKIP() << "timeout is needed";
    for (const std::string& f : {fifo, list}) ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    mt::makePdf(dir / "a.pdf", mt::pdf(2, 1));
  }
  mt::TempDir dir;
  const std::string fifo = dir / "pipe.pdf";
  const std::string list = dir / "list.txt";
  const std::string bin = std::string(JT_BINARY_DIR) + "/cli/";
};

TEST_F(FifoInputs, BothProgramsRefuseAFifoAtOnce) {
  const Case cases[] = {
      {"merge", bin + "junctorline " + mt::shellQuote(dir / "a.pdf+" + fifo) + " " + mt::shellQuote(dir / "out.pdf")},
      {"merge, skipping bad inputs", bin + "junctorline " + mt::shellQuote(fifo + "+" + dir / "a.pdf") + " " +
                                         mt::shellQuote(dir / "out.pdf") + " -skip"},
      {"split", bin + "partivaline " + mt::shellQuote(fifo) + " " + mt::shellQuote(dir.path().string() + "/")},
  };
  const std::string errFile = dir / "stderr.txt";
  for (const Case& c : cases) {
    std::string out;
    // A generous limit: the refusal is immediate, a wait would be for ever.
    const int status = mt::run("timeout -s KILL 120 " + c.command + " 2>" + mt::shellQuote(errFile), &out);
    const std::string err = mt::readFile(errFile);
    EXPECT_NE(status, 137) << c.what << ": still waiting on the FIFO";
    EXPECT_NE(err.find(fifo), std::string::npos) << c.what << "\n" << out << err;
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << c.what << "\n" << out << err;
  }
  // Skipped, the FIFO leaves the other input merged; otherwise no output.
  EXPECT_EQ(mt::pageCount(dir / "out.pdf"), 2);
}

// The first SIGTERM stops a program that waits for a FIFO's writer: it is
// not swallowed by a restarted open.
TEST_F(FifoInputs, ASignalStopsTheWaitForAListOrBookmarksFile) {
  const Case cases[] = {
      {"merge list", bin + "junctorline " + mt::shellQuote(list)},
      {"split list", bin + "partivaline " + mt::shellQuote(list)},
      {"bookmarks", bin + "junctorline " + mt::shellQuote(dir / "a.pdf") + " " + mt::shellQuote(dir / "out.pdf") +
                        " -bookmarks " + mt::shellQuote(list)},
  };
  const std::string errFile = dir / "stderr.txt";
  for (const Case& c : cases) {
    std::string out;
    // SIGTERM after a second; a second signal, much later, only if the first
    // was swallowed.
    const int status =
        mt::run("timeout --preserve-status -k 120 1 " + c.command + " 2>" + mt::shellQuote(errFile), &out);
    const std::string err = mt::readFile(errFile);
    EXPECT_EQ(status, 247) << c.what << " (the abort result)\n" << out << err;
    EXPECT_NE(err.find("stopped by SIGTERM"), std::string::npos) << c.what << "\n" << out << err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

}  // namespace
