// An output takes the place of what the placing check saw at its name and
// of nothing else: a file another user put there after the check is neither
// replaced nor taken as the output's model for owner, group and mode.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "merge_fixtures.h"
#include "output_target.h"
#include "temp_files.h"
#include "common/placing_faults.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;

// Makes file as kOther (a process of that user, as in a shared folder),
// mode 0666 whatever the umask; replaces what has the name.
void createAsOther(const std::string& file) {
  const std::string tmp = file + ".other";
  const pid_t pid = fork();
  if (pid == 0) {
    umask(0);
    if (setgid(kOther) != 0 || setuid(kOther) != 0) _exit(2);
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || write(fd, "planted", 7) != 7 || close(fd) != 0) _exit(3);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not write in the folder";
  // As root: in the non-sticky folder the other user could do it too.
  ASSERT_EQ(::rename(tmp.c_str(), file.c_str()), 0);
}

TEST(OutputPlaceCheck, AFileAppearingAfterTheCheckIsLeftAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
  mt::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the other user reaches the folders
  const std::string shared = dir / "shared", open = dir / "open";
  fs::create_directory(shared);
  fs::create_directory(open);
  // Sticky and writable by all, like /tmp; and a folder writable by all,
  // where another user may also replace the check's file.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);

  struct Case {
    const char* name;
    std::string output;
    std::function<void(const std::string&)> before;  // at the output's name, before the check
  };
  const Case cases[] = {
      {"no file at the check, another user's after it", shared + "/new.pdf", [](const std::string&) {}},
      {"the user's own file at the check, another user's after it", open + "/old.pdf",
       [](const std::string& o) {
         std::ofstream(o) << "old";
         ASSERT_EQ(::chmod(o.c_str(), 0640), 0);
         ASSERT_EQ(::chown(o.c_str(), 0, 4322), 0);
       }},
  };
  for (const bool nameless : {true, false}) {
    allowNamelessFiles(nameless);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (nameless ? ", nameless temporary file" : ", hidden temporary file"));
      fs::remove(c.output);
      c.before(c.output);
      const std::string tmp = createTempBeside(c.output);
      std::ofstream(tmp, std::ios::binary) << "the output";
      const TOutputPlace seen = checkOutputPlace(c.output);
      createAsOther(c.output);
      EXPECT_THROW(placeCheckedOutput(tmp, c.output, 0, seen), EOutputTaken);
      struct stat st {};
      ASSERT_EQ(::stat(c.output.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, kOther);
      EXPECT_EQ(st.st_gid, kOther);
      EXPECT_EQ(st.st_mode & 07777, 0666u);
      EXPECT_EQ(mt::readFile(c.output), "planted");
      // Nothing else is left beside it.
      const fs::path folder = fs::path(c.output).parent_path();
      EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
  }
  allowNamelessFiles(true);
}

// Placed by a link (the file system lacks the rename flags), a temporary
// file of another making whose first name could not be removed at once
// (EIO, ESTALE on network file systems) is removed once more: no second
// name of the output stays.
TEST(OutputPlaceCheck, AFirstNameLeftByALinkIsRemovedOnceMore) {
  mt::TempDir dir;
  const std::string tmp = dir / "work.tmp", output = dir / "out.pdf";
  std::ofstream(tmp, std::ios::binary) << "the output";
  registerTempFile(tmp);
  const mt::PlacingFaults injected(
      {{.call = TPlacingCall::RenameFlags, .err = EINVAL, .every = true},
       {.call = TPlacingCall::RemoveFirstName, .err = EIO}});
  placeCheckedOutput(tmp, output, 0, checkOutputPlace(output));
  EXPECT_EQ(mt::readFile(output), "the output");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.pdf"});
  struct stat st {};
  ASSERT_EQ(::stat(output.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

}  // namespace
