// -attach embeds what the file holds, read once to its end: a pipe, a FIFO
// and /dev/stdin as a file is, under the name the user gave; a file the user
// may not read is warned about with the cause and nothing is attached.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "merge_fixtures.h"
#include "common/program_as_user.h"
#include "common/program_paths.h"

namespace {

namespace fs = std::filesystem;

class AttachFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mt::haveTool("qpdf") || !mt::haveTool("bash") || !mt::haveTool("timeout"))
      GTEST_SKIP() << "qpdf, bash and timeout are needed";
    mt::makePdf(dir / "a.pdf", mt::pdf(2, 1));
    std::ofstream(dir / "notes.txt") << "notes of a file";
  }
  // The attachments of out.pdf, one "name=contents" line each.
  std::string attachments() const {
    std::string names;
    mt::run("qpdf --list-attachments " + mt::shellQuote(dir / "out.pdf"), &names);
    if (names.find("has no embedded files") != std::string::npos) return "";
    std::string listed;
    for (size_t at = 0; at < names.size();) {
      const size_t end = names.find('\n', at);
      const std::string line = names.substr(at, end - at);
      at = end == std::string::npos ? names.size() : end + 1;
      const size_t arrow = line.find(" -> ");
      if (arrow == std::string::npos) continue;
      const std::string name = line.substr(0, arrow);
      std::string data;
      mt::run("qpdf --show-attachment=" + mt::shellQuote(name) + " " + mt::shellQuote(dir / "out.pdf"), &data);
      listed += name + "=" + data + "\n";
    }
    return listed;
  }
  mt::TempDir dir;
};

}  // namespace

TEST_F(AttachFile, APipeIsReadToItsEndUnderTheNameGiven) {
  const std::string program = mt::shellQuote(kJunctorline);
  const std::string merge = program + " a.pdf out.pdf";
  struct Case {
    const char* what;
    std::string command;  // run by bash in the test folder
    std::string attached;
  };
  const Case cases[] = {
      {"a file", merge + " -attach notes.txt", "notes.txt=notes of a file\n"},
      {"process substitution", merge + " -attach <(printf 'from a pipe')", "attachment=from a pipe\n"},
      {"process substitution, linearized", merge + " -lin -attach <(printf 'from a pipe')",
       "attachment=from a pipe\n"},
      {"standard input", "printf 'from stdin' | " + merge + " -attach /dev/stdin", "stdin=from stdin\n"},
      {"a descriptor on a file", merge + " -attach /dev/fd/3 3<notes.txt", "notes.txt=notes of a file\n"},
      {"a FIFO", "mkfifo data.txt && { printf 'from a FIFO' >data.txt & } && " + merge + " -attach data.txt",
       "data.txt=from a FIFO\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "out.pdf");
    fs::remove(dir / "data.txt");
    std::string text;
    const std::string command = "cd " + mt::shellQuote(dir.path().string()) + " && " + c.command;
    // A generous limit: the pipe's writer ends at once, a wait would be for ever.
    EXPECT_EQ(mt::run("timeout -s KILL 120 bash -c " + mt::shellQuote(command) + " 2>&1", &text), 0) << text;
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    EXPECT_EQ(mt::qpdfCheck(dir / "out.pdf"), 0);
    EXPECT_EQ(attachments(), c.attached);
  }
}

// The user's own file mode (or, for root, another user's file) keeps the
// file from being read: the job says so and attaches nothing.
TEST_F(AttachFile, AFileTheUserMayNotReadIsWarnedAboutAndNotAttached) {
  const uid_t user = mt::unprivilegedUser();
  const std::string secret = dir / "secret.txt";
  std::ofstream(secret) << "not for the user";
  ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the user writes the output there
  ASSERT_EQ(::chmod((dir / "a.pdf").c_str(), 0644), 0);
  std::string text;
  EXPECT_EQ(mt::runProgramAs(user, kJunctorline, {dir / "a.pdf", dir / "out.pdf", "-attach", secret},
                             dir.path().string(), text),
            0)
      << text;
  EXPECT_NE(text.find("warning: " + secret + ": the file to attach cannot be read (" + std::strerror(EACCES) +
                      "): nothing is attached\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(mt::pageCount(dir / "out.pdf"), 2);
  EXPECT_EQ(attachments(), "");
}
