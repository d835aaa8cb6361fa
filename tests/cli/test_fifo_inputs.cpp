// A FIFO named as an input is refused at once by both programs, with the
// reason, instead of waiting for a writer that never comes; a FIFO or a pipe
// that may be read (a list or bookmarks file) is waited for until a signal
// stops it, and read as it comes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/process_files.h"
#include "exit_codes.h"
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
// not swallowed by a restarted open, and a second one while the program
// stops (as `timeout` sends one to the program and one to its group) is the
// same stop, not a kill. The signals go once the program holds the FIFO
// open, so its handlers are in place whatever the machine's load.
TEST_F(FifoInputs, ASignalStopsTheWaitForAListOrBookmarksFile) {
  struct Waiting {
    const char* what;
    std::vector<std::string> args;
    int runs;
  };
  const Waiting cases[] = {
      {"merge list", {bin + "junctorline", list}, 20},
      {"split list", {bin + "partivaline", list}, 3},
      {"bookmarks", {bin + "junctorline", dir / "a.pdf", dir / "out.pdf", "-bookmarks", list}, 3},
  };
  const std::string errFile = dir / "stderr.txt";
  const std::string folder = std::filesystem::canonical(dir.path()).string();  // as /proc shows it
  for (const Waiting& c : cases) {
    for (int run = 0; run < c.runs; ++run) {
      std::vector<std::string> args = c.args;
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_WRONLY);
        if (err < 0 || null < 0) _exit(126);
        dup2(null, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
      }
      ASSERT_GT(pid, 0);
      // The sign: the FIFO is among the program's open files (or the program
      // has ended, which the status below reports).
      bool waiting = false;
      int status = 0;
      while (!waiting && ::waitpid(pid, &status, WNOHANG) == 0) {
        for (const std::string& f : mt::filesOpenIn(pid, folder)) waiting = waiting || f == folder + "/list.txt";
        if (!waiting) ::usleep(10000);
      }
      ASSERT_TRUE(waiting) << c.what << ": ended before it waited for the FIFO, status " << status;
      ::kill(pid, SIGTERM);
      ::kill(pid, SIGTERM);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      const std::string err = mt::readFile(errFile);
      ASSERT_TRUE(WIFEXITED(status)) << c.what << ", run " << run << ": killed by signal " << WTERMSIG(status);
      EXPECT_EQ(cli::resultFromRunStatus(WEXITSTATUS(status)), cli::kAbortedResult) << c.what << ", run " << run
                                                                                      << "\n" << err;
      EXPECT_NE(err.find("stopped by SIGTERM"), std::string::npos) << c.what << "\n" << err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

// What a writer sends through a FIFO, a pipe behind /dev/stdin or a process
// substitution is read and run as a file's lines are, also when the lines
// come a while apart; a writer that never ends a line meets the line cap.
TEST_F(FifoInputs, AWritersLinesAreReadAndRun) {
  if (!mt::haveTool("bash") || !mt::haveTool("qpdf")) GTEST_SKIP() << "bash and qpdf are needed";
  mt::makePdf(dir / "b.pdf", mt::pdf(3, 2));
  const std::string titles = dir / "titles.txt";
  ASSERT_EQ(::mkfifo(titles.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/stdin", (dir / "stdin.txt").c_str()), 0);
  const std::string a = mt::shellQuote(dir / "a.pdf"), b = mt::shellQuote(dir / "b.pdf");
  // printf's words, each a line, with a pause before the last.
  auto writer = [](const std::vector<std::string>& lines) {
    std::string w = "{ ";
    for (size_t i = 0; i < lines.size(); ++i)
      w += std::string(i + 1 == lines.size() && i > 0 ? "sleep 0.3; " : "") + "printf '%s\\n' " +
           mt::shellQuote(lines[i]) + "; ";
    return w + "}";
  };
  auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
  const std::string bom = "\xEF\xBB\xBF";
  struct Fed {
    const char* what;
    std::string script;  // bash
    std::vector<std::pair<std::string, int>> pages;  // output and its page count
    std::vector<std::string> outline;                // of the first output
  };
  const Fed cases[] = {
      {"merge list from a FIFO",
       writer({bom + quoted(dir / "a.pdf") + " " + quoted(dir / "o1.pdf"),
               quoted(dir / "b.pdf(2-3)") + " " + quoted(dir / "o2.pdf")}) +
           " > " + mt::shellQuote(list) + " & " + bin + "junctorline " + mt::shellQuote(list),
       {{"o1.pdf", 2}, {"o2.pdf", 2}}, {}},
      {"merge list from a pipe behind /dev/stdin",
       writer({quoted(dir / "b.pdf") + " " + quoted(dir / "o1.pdf"),
               quoted(dir / "a.pdf(1)") + " " + quoted(dir / "o2.pdf")}) +
           " | " + bin + "junctorline " + mt::shellQuote(dir / "stdin.txt"),
       {{"o1.pdf", 3}, {"o2.pdf", 1}}, {}},
      {"split list from a FIFO",
       writer({quoted(dir / "b.pdf") + " " + quoted(dir / "o1.pdf"), quoted(dir / "a.pdf") + " " +
                                                                        quoted(dir / "o2.pdf") + " -p 2"}) +
           " > " + mt::shellQuote(list) + " & " + bin + "partivaline " + mt::shellQuote(list),
       {{"o1-1.pdf", 1}, {"o1-3.pdf", 1}, {"o2-1.pdf", 2}}, {}},
      {"split list from a pipe behind /dev/stdin",
       writer({bom + quoted(dir / "a.pdf") + " " + quoted(dir / "o1.pdf")}) + " | " + bin + "partivaline " +
           mt::shellQuote(dir / "stdin.txt"),
       {{"o1-1.pdf", 1}, {"o1-2.pdf", 1}}, {}},
      {"bookmarks from a FIFO",
       writer({"First", "Second"}) + " > " + mt::shellQuote(titles) + " & " + bin + "junctorline " + a + "+" + b +
           " " + mt::shellQuote(dir / "o1.pdf") + " -bookmarks " + mt::shellQuote(titles),
       {{"o1.pdf", 5}}, {"First", "Second"}},
      {"bookmarks from a process substitution",
       bin + "junctorline " + a + "+" + b + " " + mt::shellQuote(dir / "o1.pdf") + " -bookmarks <(" +
           writer({bom + "One", "Two"}) + ")",
       {{"o1.pdf", 5}}, {"One", "Two"}},
  };
  const std::string errFile = dir / "stderr.txt";
  for (const Fed& c : cases) {
    for (const std::string& f : dir.names())
      if (f.rfind("o1", 0) == 0 || f.rfind("o2", 0) == 0) std::filesystem::remove(dir / f);
    std::string out;
    const int status = mt::run("timeout -s KILL 120 bash -c " + mt::shellQuote(c.script) + " 2>" +
                               mt::shellQuote(errFile), &out);
    const std::string err = mt::readFile(errFile);
    EXPECT_EQ(status, 0) << c.what << "\n" << out << err;
    EXPECT_EQ(err, "") << c.what;
    for (const auto& [name, pages] : c.pages) EXPECT_EQ(mt::pageCount(dir / name), pages) << c.what << ": " << name;
    if (!c.outline.empty()) {
      EXPECT_EQ(mt::outlineTitles(dir / c.pages[0].first), c.outline) << c.what;
    }
  }

  // A writer that never ends its line: the line is refused at the cap, and
  // the writer ends once the program has let go of the FIFO.
  std::string out;
  const int status = mt::run("timeout -s KILL 120 bash -c " +
                             mt::shellQuote("{ yes x | tr -d '\\n'; } > " + mt::shellQuote(list) + " 2>/dev/null & " +
                                            bin + "junctorline " + mt::shellQuote(list) + "; s=$?; wait; exit $s") +
                             " 2>" + mt::shellQuote(errFile), &out);
  EXPECT_EQ(cli::resultFromRunStatus(status), -1) << out;
  EXPECT_EQ(mt::readFile(errFile), "line 1 of " + list + " is longer than 16 MiB\n");
}

}  // namespace
