// A console program killed outright (SIGKILL: nothing of it runs) leaves no
// copy of the document behind, in the output's folder or the temporary one;
// what cannot be nameless (a folder of unpacked members, kept in the user's
// private folder, or in a folder of the job's own where that name was taken)
// the next run clears. A program asked to stop (SIGTERM) while it decodes
// stops there, with the same result.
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
#include "common/taken_private_folder.h"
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

// A job's folder of unpacked members in one of the user's private folders
// in the temporary folder dir: the fixed one, or one a process made for
// itself where that name was taken.
bool hasMembersFolder(const std::string& dir) {
  const std::string fixed = "jt-private-" + std::to_string(geteuid());
  std::error_code ec;
  for (const auto& priv : std::filesystem::directory_iterator(dir, ec)) {
    if (priv.path().filename().string().rfind(fixed, 0) != 0 || priv.is_symlink(ec)) continue;
    for (const auto& e : std::filesystem::directory_iterator(priv.path(), ec))
      if (e.path().filename().string().rfind("jt-", 0) == 0 && e.is_directory(ec)) return true;
  }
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

// Also where the private folder's name was taken before the jobs (by another
// user, a link, a folder the user opened to a team, a file): the jobs go on in
// folders of their own, the killed one's goes with the next run, and the
// entry under the name is left exactly as it was.
TEST_F(KilledJobs, UnpackedMembersLeftByAKilledJobGoWithTheNextRun) {
  const auto portfolioOf = [&](const std::string& file, const std::string& member, int count) {
    pt::Portfolio portfolio;
    for (int i = 0; i < count; ++i) {
      pt::Member m;
      m.key = m.uf = "member" + std::to_string(i) + ".pdf";
      m.data = mt::readFile(member);
      portfolio.members.push_back(m);
    }
    pt::writePortfolio(file, portfolio);
  };
  const std::string port = in / "portfolio.pdf";
  portfolioOf(port, big, 3);
  std::string members = port;
  for (int i = 0; i < 10; ++i) members += "+" + port;
  const std::string small = in / "small.pdf";
  mt::makePdf(small, mt::pdf(1, 1));
  const std::string smallPort = in / "small-portfolio.pdf";
  portfolioOf(smallPort, small, 2);

  const std::string fixed = "jt-private-" + std::to_string(geteuid());
  bool skipped = false;
  // Case 0: the name is free.
  for (size_t i = 0; i <= mt::takenNames().size(); ++i) {
    const mt::TTakenName* taken = i > 0 ? &mt::takenNames()[i - 1] : nullptr;
    SCOPED_TRACE(taken ? taken->what : "the name free");
    mt::TempDir temp, outDir;
    const std::string tmpDir = temp.path().string();
    if (taken && !mt::takeName(taken->by, temp / fixed, in / ("aside-" + std::to_string(i)))) {
      skipped = true;
      continue;
    }
    const std::string before = mt::entryState(temp / fixed);
    ASSERT_TRUE(killWhen(kJunctorline, {members, outDir / "out.pdf", "-noportfolio"}, tmpDir,
                         [&](pid_t) { return hasMembersFolder(tmpDir); }))
        << "the job ended before it was killed";
    EXPECT_EQ(outDir.names(), std::vector<std::string>{});
    ASSERT_TRUE(hasMembersFolder(tmpDir));

    // The next run unpacks a portfolio too.
    const std::string command = "TMPDIR=" + mt::shellQuote(tmpDir) + " " + mt::shellQuote(kJunctorline) + " " +
                                mt::shellQuote(smallPort) + " " + mt::shellQuote(outDir / "next.pdf") +
                                " -noportfolio";
    ASSERT_EQ(mt::run(command + " >/dev/null 2>&1"), 0);
    EXPECT_EQ(mt::pageCount(outDir / "next.pdf"), 2);
    EXPECT_EQ(outDir.names(), std::vector<std::string>{"next.pdf"});
    if (!taken) {
      EXPECT_TRUE(mt::holdsNoTemporaryFile(tmpDir));
      continue;
    }
    EXPECT_EQ(temp.names(), std::vector<std::string>{fixed});
    EXPECT_EQ(mt::entryState(temp / fixed), before);
  }
  if (skipped) GTEST_SKIP() << "a folder of another user needs root to make; the other cases ran";
}

}  // namespace
