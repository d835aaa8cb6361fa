// A console program killed outright (SIGKILL: nothing of it runs) leaves no
// copy of the document behind, in the output's folder or the temporary one;
// what cannot be nameless (a folder of unpacked members, kept in the user's
// private folder) the next run clears. A program asked to stop (SIGTERM)
// while it decodes stops there, with the same result.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/process_files.h"
#include "common/program_paths.h"
#include "exit_codes.h"
#include "merge_fixtures.h"
#include "portfolio_fixtures.h"

namespace {


// Runs program with TMPDIR set to tempDir and kills it with SIGKILL as soon as
// ready(pid) holds. False when the program ended first.
bool killWhen(const std::string& program, std::vector<std::string> args, const std::string& tempDir,
              const std::function<bool(pid_t)>& ready) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tempDir.c_str(), 1);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (!ready(pid)) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    sched_yield();
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Resident memory of pid in megabytes, from /proc; 0 once it is gone.
long residentMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return 0;
}

// The user's private folder in the temporary folder dir.
std::string privateFolderIn(const std::string& dir) { return dir + "/jt-private-" + std::to_string(geteuid()); }

// A job's folder of unpacked members in the private folder.
bool hasMembersFolder(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(privateFolderIn(dir), ec))
    if (e.path().filename().string().rfind("jt-", 0) == 0) return true;
  return false;
}

// Files without a name can be made in dir and reached through /proc.
bool namelessFilesIn(const std::string& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return access("/proc/self/fd", R_OK) == 0;
}

class KilledJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Elsewhere jobs use named files, which a killed job leaves for the
    // next run to remove.
    if (!namelessFilesIn(out.path().string()) || !namelessFilesIn(tmp.path().string()))
      GTEST_SKIP() << "this file system makes no nameless files";
    mt::makePdf(big, mt::pdf(400, 4));
    inputs = big;
    for (int i = 0; i < 40; ++i) inputs += "+" + big;
  }
  mt::TempDir in, out, tmp;
  std::string big = in / "big.pdf";
  std::string inputs;
};

TEST_F(KilledJobs, AnEncryptedLinearizedMergeLeavesNothing) {
  // Killed in the rewrite: the merged copy (unencrypted) and the rewrite's
  // own files all exist then.
  ASSERT_TRUE(killWhen(kJunctorline, {inputs, out / "out.pdf", "-lin", "-aes256", "-user", "u", "-owner", "o"},
                       tmp.path().string(),
                       [&](pid_t pid) { return mt::holdsNamelessFileIn(pid, tmp.path().string()); }))
      << "the job ended before it was killed";
  EXPECT_EQ(out.names(), std::vector<std::string>{});
  EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
}

TEST_F(KilledJobs, AnEncryptedLinearizedSplitLeavesOnlyFinishedParts) {
  ASSERT_TRUE(killWhen(kPartivaline, {big, out.path().string() + "/", "-lin", "-aes", "-user", "u"},
                       tmp.path().string(),
                       [&](pid_t pid) { return mt::holdsNamelessFileIn(pid, tmp.path().string()); }))
      << "the job ended before it was killed";
  EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
  // Finished parts are "big-<n>.pdf"; nothing else may be there.
  for (const std::string& n : out.names()) {
    const bool part = n.size() > 8 && n.rfind("big-", 0) == 0 && n.compare(n.size() - 4, 4, ".pdf") == 0 &&
                      n.find_first_not_of("0123456789", 4) == n.size() - 4;
    EXPECT_TRUE(part) << n;
  }
}

// Two object streams of 400 MB (decoded) each, whose objects the page tree
// takes in turn. The signal comes once the program holds more memory than
// anything but an inflating stream gives it; the job ends with the stop's
// result and reason, and leaves no output and no temporary file (the spill
// of the streams included).
TEST_F(KilledJobs, ASignalWhileObjectStreamsInflateStopsTheJob) {
  const std::string file = in / "streams.pdf";
  mt::makeObjStmPdf(file, 2, 100, size_t(400) << 20);
  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  std::vector<std::string> args{kJunctorline, file, out / "out.pdf"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tmp.path().c_str(), 1);
    freopen("/dev/null", "w", stdout);
    dup2(errPipe[1], 2);
    execv(kJunctorline.c_str(), argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  int status = 0;
  bool ended = false;
  while (residentMegabytes(pid) < 200) {
    if ((ended = waitpid(pid, &status, WNOHANG) == pid)) break;
    usleep(1000);
  }
  ASSERT_FALSE(ended) << "the job ended before it inflated a stream";
  kill(pid, SIGTERM);
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = read(errPipe[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
  close(errPipe[0]);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(cli::resultFromRunStatus(WEXITSTATUS(status)), -777);
  EXPECT_EQ(err, "stopped by SIGTERM\n");
  EXPECT_EQ(out.names(), std::vector<std::string>{});
  EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
}

TEST_F(KilledJobs, UnpackedMembersLeftByAKilledJobGoWithTheNextRun) {
  pt::Portfolio portfolio;
  for (int i = 0; i < 3; ++i) {
    pt::Member m;
    m.key = m.uf = "member" + std::to_string(i) + ".pdf";
    m.data = mt::readFile(big);
    portfolio.members.push_back(m);
  }
  const std::string port = in / "portfolio.pdf";
  pt::writePortfolio(port, portfolio);
  std::string members = port;
  for (int i = 0; i < 10; ++i) members += "+" + port;
  ASSERT_TRUE(killWhen(kJunctorline, {members, out / "out.pdf", "-noportfolio"}, tmp.path().string(),
                       [&](pid_t) { return hasMembersFolder(tmp.path().string()); }))
      << "the job ended before it was killed";
  EXPECT_EQ(out.names(), std::vector<std::string>{});
  ASSERT_TRUE(hasMembersFolder(tmp.path().string()));

  const std::string small = in / "small.pdf";
  mt::makePdf(small, mt::pdf(1, 1));
  const std::string command = "TMPDIR=" + mt::shellQuote(tmp.path().string()) + " " + mt::shellQuote(kJunctorline) +
                              " " + mt::shellQuote(small) + " " + mt::shellQuote(out / "next.pdf");
  ASSERT_EQ(mt::run(command + " >/dev/null 2>&1"), 0);
  EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
  EXPECT_EQ(out.names(), std::vector<std::string>{"next.pdf"});
}

}  // namespace
