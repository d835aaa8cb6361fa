// The placing of outputs where other processes, failing calls and file
// systems without modes get in the way: the turn of the user's jobs in a
// folder, hidden names that cannot be removed, the liveness of jobs in
// another pid namespace, and file systems that hold no modes.
#include <gtest/gtest.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "interrupts.h"
#include "pdf_exception.h"
#include "scratch_dir.h"
#include "temp_files.h"
#include "common/placing_faults.h"
#include "common/process_files.h"
#include "placing_jobs.h"
#include "tmpdir_scratch_test.h"

namespace {

using std::string;

// TMPDIR a scratch folder; nameless files allowed again afterwards.
class OutputPlacing : public TmpDirScratchTest {
 protected:
  void TearDown() override {
    TmpDirScratchTest::TearDown();
    allowNamelessFiles(true);
  }
};

using placing::endProcess;
using placing::expectationOf;
using placing::heldFile;
using placing::names;

void place(const string& path, const string& out, const TPlaceExpectation& expect) {
  placeHeldFile(path, out, "out.pdf", 0644, static_cast<uid_t>(-1), static_cast<gid_t>(-1), "out.pdf", expect);
}

// A process that holds an exclusive flock on path until it is ended.
pid_t holdLock(const string& path, bool folder) {
  return placing::holdingProcess([&] {
    const int fd = ::open(path.c_str(), folder ? O_RDONLY | O_DIRECTORY : O_RDWR | O_CREAT, 0600);
    return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
  });
}

// What job says, run in a process of its own; "" when it could not run (no
// nameless files here).
string inOwnProcess(const std::function<string()>& job) { return placing::inOwnProcess(job).said; }

}  // namespace

// Another process holding a lock on the output's folder (another user in a
// shared folder, a script run by `flock DIR cmd`) keeps no job waiting: the
// turn of the user's jobs is a file of the user's private folder. A turn
// held by another job for longer than a turn lasts ends the wait within
// seconds with the output refused and nothing left; a stop during the wait
// ends the job as a stop, also with nothing left.
TEST_F(OutputPlacing, AReplacingJobWaitsForItsTurnBoundedAndStoppable) {
  const string out = dir.mkdir("out");
  const string name = out + "out.pdf";
  for (const bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "a nameless file" : "a hidden file");
    allowNamelessFiles(nameless);
    std::ofstream(name) << "old";
    // The folder locked by someone else: placed at once.
    const pid_t folderHolder = holdLock(out, true);
    ASSERT_GT(folderHolder, 0);
    string path = heldFile(nameless, out, "new");
    if (path.empty()) {
      endProcess(folderHolder);
      continue;  // no nameless files here
    }
    place(path, out, expectationOf(name));
    endProcess(folderHolder);
    EXPECT_EQ(ScratchDir::read(name), "new");
    EXPECT_EQ(names(out), std::vector<string>{"out.pdf"});

    // The turn held by another job of the user's: refused, within seconds.
    const pid_t turnHolder = holdLock(placing::turnFile(out), false);
    ASSERT_GT(turnHolder, 0);
    path = heldFile(nameless, out, "newer");
    try {
      place(path, out, expectationOf(name));
      ADD_FAILURE() << "placed while another job held the turn";
    } catch (const EPDFWriteError& e) {
      EXPECT_NE(string(e.what()).find("Cannot write the output file out.pdf: another job of the user has been "
                                      "replacing a file in its folder for 5 seconds; nothing was placed"),
                string::npos)
          << e.what();
    }
    endProcess(turnHolder);
    EXPECT_EQ(ScratchDir::read(name), "new");
    EXPECT_EQ(names(out), std::vector<string>{"out.pdf"});

    // A stop while it waits (in a process with the programs' handlers).
    const string said = inOwnProcess([&]() -> string {
      installInterruptHandlers();
      const string held = heldFile(nameless, out, "stopped");
      const mt::PlacingFaults busy({{.call = TPlacingCall::Turn,
                                     .err = EWOULDBLOCK,
                                     .every = true,
                                     .before = [](const string&) { ::raise(SIGINT); }}});
      place(held, out, expectationOf(name));
      return "placed";
    });
    EXPECT_EQ(said, "stopped by SIGINT");
    EXPECT_EQ(ScratchDir::read(name), "new");
    EXPECT_EQ(names(out), std::vector<string>{"out.pdf"});
    // The turn that was left free goes with the next placing's turn.
    path = heldFile(nameless, out, "last");
    place(path, out, expectationOf(name));
    EXPECT_EQ(ScratchDir::read(name), "last");
    EXPECT_EQ(names(privateTempDir()), std::vector<string>{}) << "no turn or record left";
  }
}

// A hidden name that cannot be removed once the output is placed (the
// replaced file the exchange put under it), or once a job drops its file,
// is tried twice and then kept with its record, so that the next job
// removes it and leaves the output whole. Nameless and hidden files alike.
TEST_F(OutputPlacing, AHiddenNameThatCannotBeRemovedGoesWithTheNextJob) {
  const TPlacingFault removalFails{.call = TPlacingCall::RemoveFirstName, .err = EIO};
  struct Case {
    const char* what;
    bool replaces;
    bool dropped;  // the job fails and drops its file
    std::vector<TPlacingFault> faults;
    const char* left;  // out.pdf's content; none for nothing there
  };
  const Case cases[] = {
      {"the replaced file's removal failing once", true, false, {removalFails}, "new"},
      {"the replaced file's removal failing twice", true, false, {removalFails, removalFails}, "new"},
      {"the link's hidden name failing twice", false, false,
       {{.call = TPlacingCall::RenameFlags, .err = EINVAL, .every = true}, removalFails, removalFails}, "new"},
      {"a dropped file's removal failing twice", false, true, {removalFails, removalFails}, nullptr},
  };
  int job = 0;
  for (const bool nameless : {false, true}) {
    for (const Case& c : cases) {
      if (nameless && c.dropped) continue;  // a nameless file has no name to remove
      SCOPED_TRACE(string(c.what) + (nameless ? ", a nameless file" : ", a hidden file"));
      const string temp = dir.mkdir("tmp" + std::to_string(++job));
      setConfiguredTempDir(temp);
      const string out = dir.path() + "out" + std::to_string(job) + "/";
      std::filesystem::create_directory(out);
      if (c.replaces) std::ofstream(out + "out.pdf") << "old";
      const string said = inOwnProcess([&]() -> string {
        allowNamelessFiles(nameless);
        const TPlaceExpectation expect = c.replaces ? expectationOf(out + "out.pdf") : TPlaceExpectation{};
        const string path = heldFile(nameless, out, "new");
        if (path.empty()) return "";
        const mt::PlacingFaults injected(c.faults);
        if (c.dropped) {
          deleteFileQuiet(path);
          return "dropped";
        }
        place(path, out, expect);
        return "placed";
      });
      if (said.empty()) continue;  // no nameless files here
      EXPECT_EQ(said, c.dropped ? "dropped" : "placed");
      // The next job takes what was kept, and nothing else.
      sweepPrivateTempDir();
      if (c.left) {
        EXPECT_EQ(names(out), std::vector<string>{"out.pdf"});
        EXPECT_EQ(ScratchDir::read(out + "out.pdf"), c.left);
        struct stat st;
        ASSERT_EQ(::stat((out + "out.pdf").c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
      } else {
        EXPECT_EQ(names(out), std::vector<string>{});
      }
      const string priv = temp + privateFolderName();
      EXPECT_TRUE(!std::filesystem::exists(priv) || names(priv).empty()) << "the records go";
    }
  }
}

// A job that runs in another pid namespace, sharing the temporary folder,
// has an id that means nothing here (kill answers ESRCH): it holds its
// private folder by a lock on its id's byte of that folder, which every
// process sees, and its entries stay while it runs; once it has ended they
// go.
TEST_F(OutputPlacing, AJobInAnotherPidNamespaceKeepsItsEntries) {
  // A private folder that this process (and so no process forked from it)
  // has swept yet.
  const string priv = dir.mkdir("private");
  ASSERT_EQ(::chmod(priv.c_str(), 0700), 0);
  const pid_t foreign = mt::endedPid();  // what its id is here: no process
  const string id = std::to_string(foreign);
  const string guid = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
  const std::vector<string> left = {"jt-" + id + "-" + guid + ".out", "jt-" + id + "-" + guid + ".tmp",
                                    "jt-" + id + "-Ab12Cd"};
  std::ofstream(priv + left[1]) << "swap";
  ASSERT_EQ(::mkdir((priv + left[2]).c_str(), 0700), 0);
  std::ofstream(priv + left[2] + "/member.pdf") << "member";
  std::ofstream(priv + left[0]) << "unreadable record";
  // The job elsewhere: a lock like the one holdPrivateFolder takes, on its id.
  const pid_t job = placing::holdingProcess([&] {
    const int fd = ::open(priv.c_str(), O_RDONLY | O_DIRECTORY);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = foreign;
    lock.l_len = 1;
    return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
  });
  ASSERT_GT(job, 0);
  // A sweep while it runs (each in a process that has not swept the folder).
  EXPECT_EQ(inOwnProcess([&] {
              removeStaleTempFiles(priv);
              return string("swept");
            }),
            "swept");
  EXPECT_EQ(names(priv), left);
  endProcess(job);
  EXPECT_EQ(inOwnProcess([&] {
              removeStaleTempFiles(priv);
              return string("swept");
            }),
            "swept");
  EXPECT_EQ(names(priv), std::vector<string>{});
}

// Where the file system holds no modes (vfat through FUSE answers fchmod
// with ENOSYS, others with EPERM or EOPNOTSUPP) the output is placed with
// what the file system gives; any other failure of the mode fails the
// placing and leaves nothing.
TEST_F(OutputPlacing, AModeTheFileSystemCannotHoldIsNoFailure) {
  const string out = dir.mkdir("out");
  for (const bool nameless : {true, false}) {
    allowNamelessFiles(nameless);
    for (const int err : {ENOSYS, EPERM, EOPNOTSUPP, EIO}) {
      SCOPED_TRACE(string(nameless ? "a nameless file, " : "a hidden file, ") + strerror(err));
      std::filesystem::remove(out + "out.pdf");
      const string path = heldFile(nameless, out, "new");
      if (path.empty()) break;  // no nameless files here
      const mt::PlacingFaults noModes({{.call = TPlacingCall::Mode, .err = err}});
      if (err == EIO) {
        EXPECT_THROW(place(path, out, {}), EPDFWriteError);
        EXPECT_EQ(names(out), std::vector<string>{});
      } else {
        place(path, out, {});
        EXPECT_EQ(names(out), std::vector<string>{"out.pdf"});
        EXPECT_EQ(ScratchDir::read(out + "out.pdf"), "new");
      }
    }
  }
  EXPECT_EQ(names(privateTempDir()), std::vector<string>{});
}

// A host that gives each job a temporary folder of its own keeps no more of
// them than of a few: the choices of private folders it holds (each with
// the descriptor that tells other processes it runs) stay bounded.
TEST_F(OutputPlacing, ManyTemporaryFoldersHoldNoMoreThanAFew) {
  const auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  };
  (void)privateTempDir();
  const auto before = openDescriptors();
  for (int i = 0; i < 200; ++i) {
    setConfiguredTempDir(dir.mkdir("job" + std::to_string(i)));
    (void)privateTempDir();
    sweepPrivateTempDir();
  }
  setConfiguredTempDir("");
  EXPECT_LE(openDescriptors() - before, 20);
  removeRegisteredTempFiles();
}

// No hidden name is made without its record: where the record cannot be
// written, the job fails before the name exists, and the old file stays.
// (The private folder is made immutable, which stops root too; skipped
// where the file system or the process cannot do that.)
TEST_F(OutputPlacing, NoHiddenNameWithoutItsRecord) {
  const string out = dir.mkdir("out");
  const string priv = privateTempDir();
  const auto setImmutable = [&](bool on) {
    const int fd = ::open(priv.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      ::ioctl(fd, FS_IOC_SETFLAGS, &(flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL)) == 0;
    if (fd >= 0) ::close(fd);
    return done;
  };
  std::ofstream(out + "out.pdf") << "old";
  const string nameless = createNamelessFile(out, "out.pdf");
  if (!nameless.empty()) std::ofstream(nameless) << "new";
  if (!setImmutable(true)) {
    deleteFileQuiet(nameless);
    GTEST_SKIP() << "the private folder cannot be made immutable here";
  }
  allowNamelessFiles(false);
  EXPECT_THROW(
      {
        try {
          createHiddenFile(out, "out.pdf", "out.pdf");
        } catch (const EPDFWriteError& e) {
          EXPECT_NE(string(e.what()).find("the record of its temporary name cannot be written"), string::npos)
              << e.what();
          throw;
        }
      },
      EPDFWriteError);
  if (!nameless.empty()) {
    EXPECT_THROW(place(nameless, out, expectationOf(out + "out.pdf")), EPDFWriteError);
  }
  setImmutable(false);
  EXPECT_EQ(names(out), std::vector<string>{"out.pdf"});
  EXPECT_EQ(ScratchDir::read(out + "out.pdf"), "old");
  EXPECT_EQ(names(priv), std::vector<string>{});
}
