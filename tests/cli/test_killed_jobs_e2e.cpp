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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/process_files.h"
#include "common/program_paths.h"
#include "common/stopped_run.h"
#include "common/taken_private_folder.h"
#include "exit_codes.h"
#include "merge_fixtures.h"
#include "portfolio_fixtures.h"

namespace {


// Runs program with TMPDIR set to tempDir and kills it with SIGKILL as soon as
// ready(pid) holds. False when the program ended first.
bool killWhen(const std::string& program, std::vector<std::string> args, const std::string& tempDir,
              const std::function<bool(pid_t)>& ready) {
  args.insert(args.begin(), program);
  const pid_t pid = mt::startProgram(std::move(args), tempDir);
  int status = 0;
  while (!ready(pid)) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    sched_yield();
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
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
  mt::TStopped stopped;
  ASSERT_TRUE(mt::stopWhenBusy({kJunctorline, file, out / "out.pdf"}, tmp.path().string(), 200, stopped))
      << "the job ended before it inflated a stream";
  ASSERT_TRUE(WIFEXITED(stopped.status));
  EXPECT_EQ(cli::resultFromRunStatus(WEXITSTATUS(stopped.status)), -777);
  EXPECT_EQ(stopped.err, "stopped by SIGTERM\n");
  EXPECT_EQ(out.names(), std::vector<std::string>{});
  EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
}

// Writes `count` copies of `unit` to out, a megabyte at a time.
void writeRepeated(std::ofstream& out, const std::string& unit, size_t count) {
  const size_t perPiece = std::max<size_t>(1, (size_t(1) << 20) / unit.size());
  std::string piece;
  for (size_t i = 0; i < perPiece; ++i) piece += unit;
  for (size_t left = count; left > 0;) {
    const size_t n = std::min(left, perPiece);
    out.write(piece.data(), static_cast<std::streamsize>(n * unit.size()));
    left -= n;
  }
}

// A file whose one page lies in an object stream under /ASCII85Decode, its
// data followed by `zeros` "z" groups (four zero bytes each).
void makeAscii85ObjStmPdf(const std::string& file, size_t zeros) {
  const std::string header = "3 0 ";
  std::string plain = header + "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>\n";
  plain.append((4 - plain.size() % 4) % 4, ' ');
  std::string groups;
  for (size_t i = 0; i < plain.size(); i += 4) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | uint8_t(plain[i + k]);
    char group[5];
    for (int k = 4; k >= 0; --k, v /= 85) group[k] = static_cast<char>('!' + v % 85);
    groups.append(group, 5);
  }
  const size_t length = groups.size() + zeros + 2;
  std::string head = "%PDF-1.7\n";
  size_t at[6] = {};
  auto add = [&](int num, const std::string& body) {
    at[num] = head.size();
    head += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  at[4] = head.size();
  head += "4 0 obj\n<< /Type /ObjStm /N 1 /First " + std::to_string(header.size()) +
          " /Filter /ASCII85Decode /Length " + std::to_string(length) + " >>\nstream\n" + groups;
  std::string tail = "~>\nendstream\nendobj\n";
  at[5] = head.size() + zeros + tail.size();
  // Entries of 1 + 4 + 2 bytes: free, at an offset, in object stream 4.
  auto entry = [](int type, uint64_t field, int index) {
    std::string e(1, char(type));
    for (int k = 3; k >= 0; --k) e += char((field >> (8 * k)) & 0xFF);
    return e + char(index >> 8) + char(index & 0xFF);
  };
  const std::string entries = entry(0, 0, 0xFFFF) + entry(1, at[1], 0) + entry(1, at[2], 0) + entry(2, 4, 0) +
                              entry(1, at[4], 0) + entry(1, at[5], 0);
  tail += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(entries.size()) +
          " >>\nstream\n" + entries + "\nendstream\nendobj\nstartxref\n" + std::to_string(at[5]) + "\n%%EOF\n";
  std::ofstream out(file, std::ios::binary);
  out << head;
  writeRepeated(out, "z", zeros);
  out << tail;
}

// A file whose one page names an array of `count` numbers.
void makeLongArrayPdf(const std::string& file, size_t count) {
  std::string head = "%PDF-1.4\n";
  size_t at[5] = {};
  auto add = [&](int num, const std::string& body) {
    at[num] = head.size();
    head += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Long 4 0 R >>");
  at[4] = head.size();
  head += "4 0 obj\n[";
  std::string tail = "]\nendobj\n";
  const size_t xref = head.size() + 2 * count + tail.size();
  tail += "xref\n0 5\n0000000000 65535 f \n";
  for (int n = 1; n <= 4; ++n) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[n]);
    tail += line;
  }
  tail += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::ofstream out(file, std::ios::binary);
  out << head;
  writeRepeated(out, "1 ", count);
  out << tail;
}

// Long work on a small file hears a stop the same way. The signal comes once
// the program holds more memory than anything but that work gives it; the
// job ends soon after (the bound is wide: a loaded machine, sanitizer
// builds) with the stop's result and reason, and leaves no output and no
// temporary file.
TEST_F(KilledJobs, ASignalDuringLongWorkStopsTheJob) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    long busyMegabytes;
    long peakMegabytes;  // a job that stopped held no more than this; 0: not checked
  } cases[] = {
      // 100 MB of "z" groups decoding to 400 MB: a stop heard while they
      // decode ends the job long before they are whole.
      {"ASCII85 z groups decoding", [](const std::string& f) { makeAscii85ObjStmPdf(f, size_t(100) << 20); }, 250,
       450},
      // Parsed one number after another: the part parsed when the stop comes
      // is not freed item by item (which takes seconds) before the job ends.
      {"a long array parsed", [](const std::string& f) { makeLongArrayPdf(f, size_t(10) << 20); }, 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = in / "busy.pdf";
    c.make(file);
    mt::TStopped stopped;
    ASSERT_TRUE(mt::stopWhenBusy({kJunctorline, file, out / "out.pdf"}, tmp.path().string(), c.busyMegabytes, stopped))
        << "the job ended before it was busy";
    std::filesystem::remove(file);
    ASSERT_TRUE(WIFEXITED(stopped.status)) << "ended by signal " << WTERMSIG(stopped.status);
    EXPECT_EQ(cli::resultFromRunStatus(WEXITSTATUS(stopped.status)), -777);
    EXPECT_EQ(stopped.err, "stopped by SIGTERM\n");
    EXPECT_LT(stopped.secondsAfterSignal, 10.0);
    if (c.peakMegabytes > 0) {
      EXPECT_LT(stopped.peakMegabytes, c.peakMegabytes);
    }
    EXPECT_EQ(out.names(), std::vector<std::string>{});
    EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
  }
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
