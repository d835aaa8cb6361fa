// The file to attach read once, whole: its name, and the bound on a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "attachment_file.h"
#include "merge_fixtures.h"

namespace {

std::string fdPath(int fd) { return "/dev/fd/" + std::to_string(fd); }

// A pipe holding text, its writing end closed: what a process substitution
// hands a program once the writer is done.
struct FilledPipe {
  explicit FilledPipe(const std::string& text) {
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
  }
  ~FilledPipe() { ::close(fds[0]); }
  int fds[2] = {-1, -1};
};

}  // namespace

TEST(AttachmentFile, NamesNeverADescriptorNumber) {
  mt::TempDir dir;
  std::ofstream(dir / "notes.txt") << "x";
  const int file = ::open((dir / "notes.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  FilledPipe pipe("x");
  struct Case {
    std::string path, name;
  };
  const Case cases[] = {
      {dir / "notes.txt", "notes.txt"},
      {"notes.txt", "notes.txt"},
      {"/dev/stdin", "stdin"},
      {fdPath(file), "notes.txt"},
      {"/proc/self/fd/" + std::to_string(file), "notes.txt"},
      {fdPath(pipe.fds[0]), "attachment"},
      {"/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(pipe.fds[0]), "attachment"},
      {dir / "63", "63"},  // a file called so is named so
  };
  for (const Case& c : cases) EXPECT_EQ(attachmentName(c.path), c.name) << c.path;
  ::close(file);
}

TEST(AttachmentFile, APipeIsReadToItsEndWithinTheBound) {
  {
    FilledPipe pipe("0123456789");
    const TAttachmentRead r = readFileToAttach(fdPath(pipe.fds[0]), 10);
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.data, "0123456789");
    EXPECT_EQ(r.name, "attachment");
  }
  {
    FilledPipe pipe("0123456789A");
    const TAttachmentRead r = readFileToAttach(fdPath(pipe.fds[0]), 10);
    EXPECT_EQ(r.failure, "gives more than 10 bytes, the most read from a pipe or a growing file");
    EXPECT_EQ(r.data, "");
  }
  // A regular file is read as long as it is, past the bound for pipes.
  mt::TempDir dir;
  std::ofstream(dir / "big.txt") << std::string(100, 'b');
  const TAttachmentRead r = readFileToAttach(dir / "big.txt", 10);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.data, std::string(100, 'b'));
  // A folder cannot be read as a file.
  EXPECT_NE(readFileToAttach(dir.path().string(), 10).failure.find("cannot be read ("), std::string::npos);
}
