// A stream written as it was read goes from the input to the output in
// pieces: a merge or split of a page with a very large stream holds far less
// memory than the stream, writes its bytes unchanged, and a stop asked for
// while the bytes are copied ends the job there, with no output and no
// temporary file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/program_paths.h"
#include "common/stopped_run.h"
#include "exit_codes.h"
#include "merge_fixtures.h"

namespace {

constexpr int64_t kMB = int64_t(1) << 20;

// The output holds the stream's `size` bytes unchanged: after its
// dictionary's "stream" line come exactly that many zeros, then the
// stream's end. Encrypted (AES), the data take their IV and padding, and
// the stream's end follows them.
void expectStreamCopied(const std::string& file, int64_t size, bool encrypted) {
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::string head(static_cast<size_t>(4 * kMB), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  const int64_t written = encrypted ? 16 + (size / 16 + 1) * 16 : size;
  const size_t len = head.find("/Length " + std::to_string(written));
  ASSERT_NE(len, std::string::npos) << file;
  const size_t data = head.find("stream\r\n", len);
  ASSERT_NE(data, std::string::npos);
  in.clear();
  in.seekg(static_cast<std::streamoff>(data + 8));
  if (encrypted) in.seekg(static_cast<std::streamoff>(written), std::ios::cur);
  std::vector<char> buf(static_cast<size_t>(kMB));
  for (int64_t left = encrypted ? 0 : size; left > 0;) {
    const auto want = static_cast<std::streamsize>(std::min<int64_t>(left, kMB));
    in.read(buf.data(), want);
    ASSERT_EQ(in.gcount(), want) << file << ": the data end early";
    for (std::streamsize i = 0; i < want; ++i) ASSERT_EQ(buf[size_t(i)], 0) << file << " at " << size - left + i;
    left -= want;
  }
  char end[11] = {};
  in.read(end, 11);
  EXPECT_EQ(std::string(end, 11), "\r\nendstream");
}

// Runs the program with TMPDIR set to tempDir; returns its exit status and
// the largest resident size it reached, in bytes.
int runMeasured(const std::vector<std::string>& args, const std::string& tempDir, int64_t& maxRss) {
  const pid_t pid = mt::startProgram(args, tempDir);
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  maxRss = static_cast<int64_t>(use.ru_maxrss) * 1024;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TCase {
  const char* what;
  bool split;
  std::vector<std::string> options;
  bool encrypted = false;
};

const std::vector<TCase>& cases() {
  static const std::vector<TCase> all = {
      {"merge", false, {}},
      {"merge -cos", false, {"-cos"}},
      {"merge -lin", false, {"-lin"}},
      {"merge -aes", false, {"-aes", "-user", "u"}, true},
      {"merge -lin -aes256", false, {"-lin", "-aes256", "-user", "u"}, true},
      {"split", true, {}},
      {"split -lin", true, {"-lin"}},
  };
  return all;
}

std::vector<std::string> commandFor(const TCase& c, const std::string& input, const mt::TempDir& out) {
  std::vector<std::string> args{c.split ? kPartivaline : kJunctorline, input,
                                c.split ? out.path().string() + "/" : out / "out.pdf"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  return args;
}

// The memory a job holds beyond what the same job holds for a 1 MB stream
// (which also takes out the sanitizer's own share) stays far below the
// stream's size; holding the stream whole even once would pass the bound.
TEST(LargeStreams, ACopiedStreamPassesThroughInBoundedMemory) {
  constexpr int64_t kSize = 64 * kMB;
  mt::TempDir in;
  for (const bool image : {false, true}) {
    const std::string small = in / "small.pdf";
    const std::string input = in / "large.pdf";
    mt::makeLargeStreamPdf(small, kMB, image);
    mt::makeLargeStreamPdf(input, kSize, image);
    for (const TCase& c : cases()) {
      // The image's data take the content's way; two cases show it.
      if (image && c.what != std::string("merge") && c.what != std::string("split")) continue;
      SCOPED_TRACE(std::string(c.what) + (image ? ", image" : ", content"));
      int64_t base = 0, rss = 0;
      {
        mt::TempDir out, tmp;
        ASSERT_EQ(runMeasured(commandFor(c, small, out), tmp.path().string(), base), 0);
      }
      mt::TempDir out, tmp;
      ASSERT_EQ(runMeasured(commandFor(c, input, out), tmp.path().string(), rss), 0);
      EXPECT_LT(rss - base, kSize / 2);
      const std::vector<std::string> names = out.names();
      ASSERT_EQ(names.size(), 1u);
      expectStreamCopied(out / names[0], kSize, c.encrypted);
      EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
    }
    std::remove(input.c_str());
  }
}

// The signal comes once the program has written part of the stream; the
// job ends with the stop's result and reason, and leaves no output and no
// temporary file.
TEST(LargeStreams, AStopWhileAStreamIsCopiedEndsTheJob) {
  constexpr int64_t kSize = 512 * kMB;
  mt::TempDir in;
  const std::string input = in / "content.pdf";
  mt::makeLargeStreamPdf(input, kSize, false);
  for (const TCase& c : cases()) {
    SCOPED_TRACE(c.what);
    mt::TempDir out, tmp;
    mt::TStopped stopped;
    ASSERT_TRUE(mt::stopWhen(commandFor(c, input, out), tmp.path().string(),
                             [](pid_t pid) { return mt::bytesWritten(pid) >= 16 * kMB; }, stopped))
        << "the job ended before it copied the stream";
    ASSERT_TRUE(WIFEXITED(stopped.status));
    EXPECT_EQ(cli::resultFromRunStatus(WEXITSTATUS(stopped.status)), -777);
    EXPECT_EQ(stopped.err, "stopped by SIGTERM\n");
    EXPECT_EQ(out.names(), std::vector<std::string>{});
    EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
  }
}

// A stream stays in its input until it is written, but a job never holds a
// descriptor per input: a merge of more inputs with large streams than the
// process may open files works, each stream intact.
TEST(LargeStreams, ManyInputsMergeUnderASmallDescriptorLimit) {
  constexpr int kInputs = 100;
  constexpr int64_t kSize = 4 * kMB;
  mt::TempDir in, out, tmp;
  std::string list;
  for (int i = 0; i < kInputs; ++i) {
    const std::string name = in / ("in" + std::to_string(i) + ".pdf");
    mt::makeLargeStreamPdf(name, kSize, false);
    list += (i ? "+" : "") + name;
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
  const pid_t pid = mt::startProgram({kJunctorline, list, out / "out.pdf"}, tmp.path().string());
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Every page's stream, each of kSize bytes, one after another.
  std::ifstream f(out / "out.pdf", std::ios::binary);
  std::string text;
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("<<", 0) == 0 || line.find("/Length") != std::string::npos) text += line + "\n";
  }
  size_t streams = 0;
  for (size_t at = 0; (at = text.find("/Length " + std::to_string(kSize), at)) != std::string::npos; ++at) ++streams;
  EXPECT_EQ(streams, static_cast<size_t>(kInputs));
  EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
}

}  // namespace
