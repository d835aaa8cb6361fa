// A job that reaches one of the process's limits says which, and leaves
// nothing behind: out of descriptors it names the limit to raise instead of
// blaming a good input, and past the file size limit its write fails (the
// program is not killed) and the job reports it as it does a full disk.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/program_paths.h"
#include "exit_codes.h"
#include "merge_fixtures.h"
#include "pdf_filters.h"
#include "pdf_merge.h"
#include "portfolio_fixtures.h"

namespace {

using TResource = decltype(RLIMIT_NOFILE);

struct TRun {
  int status = -1;
  std::string err;  // what it wrote to standard error
};

// Runs args (args[0] is the program) with TMPDIR set to tempDir and the soft
// limit of resource lowered to limit, its standard output on /dev/null.
// SIGXFSZ has its default action, as a shell leaves it.
TRun runLimited(std::vector<std::string> args, const std::string& tempDir, TResource resource, rlim_t limit) {
  TRun run;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) return run;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    setenv("TMPDIR", tempDir.c_str(), 1);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    dup2(errPipe[1], 2);
    // Lowered last, so that a limit that leaves the program only its three
    // standard descriptors still lets the child get that far.
    rlimit r{};
    getrlimit(resource, &r);
    r.rlim_cur = limit;
    if (setrlimit(resource, &r) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  char buf[4096];
  for (ssize_t n; (n = read(errPipe[0], buf, sizeof buf)) != 0;) {
    if (n > 0) run.err.append(buf, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  close(errPipe[0]);
  while (waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

// The soft limit of open files under which a program started by runLimited
// has `spare` descriptors of its own beside those it inherits: the ones this
// process holds without close-on-exec (the three standard ones, and what
// the shell or tool that started the tests passed on). A new descriptor
// takes the lowest free number, and the limit bounds the numbers.
rlim_t limitLeaving(int spare) {
  std::set<int> held;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      const int flags = fd == own ? -1 : fcntl(fd, F_GETFD);
      if (flags >= 0 && !(flags & FD_CLOEXEC)) held.insert(fd);
    }
    closedir(dir);
  } else {
    held = {0, 1, 2};
  }
  rlim_t limit = 0;
  for (int left = spare; left > 0; ++limit)
    if (!held.count(static_cast<int>(limit))) --left;
  return limit;
}

// A PDF of objects numbered from 1, the first its catalog.
std::string pdfOf(const std::vector<std::string>& objects) {
  std::string text = "%PDF-1.7\n";
  std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t i = 0; i < objects.size(); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", text.size());
    xref += line;
    text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t at = text.size();
  return text + xref + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(at) + "\n%%EOF\n";
}

// A portfolio whose members each hold a stream as large as the reader leaves
// in the file: every member's file stays open until the output is written,
// so that the members together pass a small descriptor limit. The job fails
// saying so, not that a good member is an invalid PDF.
TEST(ProcessLimits, MembersPastTheDescriptorLimitNameTheLimitNotAMember) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' check of an object's type reads memory through a pipe,
  // which a program out of descriptors cannot make: it would report every
  // such check then. The merge tests fail the opens through a seam instead.
  GTEST_SKIP() << "a sanitizer build cannot run out of descriptors";
#endif
  constexpr int kMembers = 20;
  mt::TempDir in, out, tmp;
  // The annotation is written at the end of the job, its appearance read
  // from the member's file then.
  const std::string appearance = mt::largeStreamData(int64_t(4) << 20, 'M');
  const std::string packed = flateEncode(pdfOf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /AP << /N 5 0 R >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Length " + std::to_string(appearance.size()) +
          " >>\nstream\n" + appearance + "\nendstream",
  }));
  pt::Portfolio portfolio;
  for (int i = 0; i < kMembers; ++i) {
    pt::Member m;
    m.key = m.uf = "m" + std::to_string(10 + i) + ".pdf";
    m.data = packed;
    m.streamDict = "/Filter /FlateDecode";
    portfolio.members.push_back(m);
  }
  const std::string file = in / "portfolio.pdf";
  pt::writePortfolio(file, portfolio);

  const TRun run = runLimited({kJunctorline, file, out / "out.pdf", "-noportfolio"}, tmp.path().string(),
                              RLIMIT_NOFILE, limitLeaving(13));
  ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
  EXPECT_EQ(cli::resultFromRunStatus(WEXITSTATUS(run.status)), cli::foldExitCode(merge_rc::PortfolioUnpack))
      << run.err;
  const std::string cause =
      "\": cannot be opened: the job ran out of open files (Too many open files); raise the limit of open files "
      "(ulimit -n)\n";
  EXPECT_EQ(run.err.rfind(file + ": member \"m", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(cause), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("invalid PDF"), std::string::npos) << run.err;
  EXPECT_EQ(out.names(), std::vector<std::string>{});
  EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
}

// Out of descriptors while it makes its own files (the output, its private
// copies, the folder of unpacked members), a job names the limit to raise
// as it does for an input, and leaves nothing behind. Every limit from
// where the program can start up to where the job succeeds is tried, so
// that each step that opens a file meets the limit once; at least one of
// them is on the output side.
TEST(ProcessLimits, OutputsPastTheDescriptorLimitNameTheLimit) {
#if defined(__SANITIZE_ADDRESS__)
  // See above: the merge tests meet the output side's opens in process.
  GTEST_SKIP() << "a sanitizer build cannot run out of descriptors";
#endif
  mt::TempDir in;
  const std::string input = in / "a.pdf";
  mt::makePdf(input, mt::pdf(2, 1));
  pt::Portfolio portfolio;
  pt::Member m;
  m.key = m.uf = "m.pdf";
  m.data = pt::readBytes(input);
  portfolio.members.push_back(m);
  pt::writePortfolio(in / "portfolio.pdf", portfolio);
  struct TCase {
    const char* what;
    std::string program;
    std::string input;
    std::vector<std::string> options;
  };
  const std::vector<TCase> cases = {
      {"merge", kJunctorline, input + "+" + input, {}},
      {"merge -lin", kJunctorline, input + "+" + input, {"-lin"}},
      {"merge -noportfolio", kJunctorline, in / "portfolio.pdf", {"-noportfolio"}},
      {"split", kPartivaline, input, {}},
      {"split -lin", kPartivaline, input, {"-lin"}},
  };
  const std::string advice = "raise the limit of open files (ulimit -n)";
  for (const TCase& c : cases) {
    mt::TempDir out, tmp;
    std::vector<std::string> args{c.program, c.input,
                                  c.program == kJunctorline ? out / "out.pdf" : out.path().string() + "/"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    bool done = false, outputSide = false;
    for (int spare = 1; spare <= 61 && !done; ++spare) {
      const rlim_t limit = limitLeaving(spare);
      SCOPED_TRACE(std::string(c.what) + ", ulimit -n " + std::to_string(limit));
      const TRun run = runLimited(args, tmp.path().string(), RLIMIT_NOFILE, limit);
      ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
      ASSERT_NE(WEXITSTATUS(run.status), 127) << "the program did not start";
      done = WEXITSTATUS(run.status) == 0;
      if (done) break;
      EXPECT_NE(run.err.find(advice), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find(": Too many open files"), std::string::npos) << run.err;
      if (run.err.rfind("Cannot open file ", 0) != 0) outputSide = true;
      EXPECT_EQ(out.names(), std::vector<std::string>{});
      EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
    }
    EXPECT_TRUE(done) << c.what;
    EXPECT_TRUE(outputSide) << c.what << ": no limit failed a step of the output side";
  }
}

// Past the file size limit the write fails with EFBIG: the job ends as an
// output fault naming the file it wrote, removes what it wrote, and leaves
// no temporary file; on the merge's routes (the output written in place,
// and through a temporary file for -lin) and the split's.
TEST(ProcessLimits, AWritePastTheFileSizeLimitFailsTheJobAsAFullDiskDoes) {
  mt::TempDir in;
  const std::string input = in / "big.pdf";
  mt::makeLargePdf(input, 4, 100000, true);
  struct TCase {
    const char* what;
    std::string program;
    std::vector<std::string> options;
    std::string output;  // the file the failure names, in the output folder
  };
  const std::vector<TCase> cases = {
      {"merge", kJunctorline, {}, "out.pdf"},
      {"merge -lin", kJunctorline, {"-lin"}, "out.pdf"},
      {"split", kPartivaline, {}, "big-1.pdf"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    mt::TempDir out, tmp;
    std::vector<std::string> args{c.program, input + "+" + input,
                                  c.program == kJunctorline ? out / "out.pdf" : out.path().string() + "/"};
    if (c.program == kPartivaline) args[1] = input;
    args.insert(args.end(), c.options.begin(), c.options.end());
    const TRun run = runLimited(args, tmp.path().string(), RLIMIT_FSIZE, 64 * 1024);
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0);
    // An output fault: a -1xx stage, which the programs fold into -1.
    EXPECT_EQ(cli::resultFromRunStatus(WEXITSTATUS(run.status)), -1) << run.err;
    EXPECT_NE(run.err.find(out / c.output + ": File too large"), std::string::npos) << run.err;
    EXPECT_EQ(out.names(), std::vector<std::string>{});
    EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
  }
}

}  // namespace
