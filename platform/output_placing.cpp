#include "output_placing.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "automation_trust.h"
#include "interrupts.h"
#include "interrupted_calls.h"
#include "placing_records.h"
#include "system_errors.h"
#include "temp_files.h"

namespace {

// name in the folder of dirFd is the file of fd (not a file put in its place).
bool namesFile(int dirFd, const char* name, int fd) {
  struct stat byName, byFd;
  return fstatat(dirFd, name, &byName, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &byFd) == 0 &&
         byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

std::atomic<bool> g_placingFaultsSet{false};
std::mutex g_placingFaultsMutex;
std::vector<TPlacingFault> g_placingFaults;

bool takePlacingFault(TPlacingCall call, TPlacingFault& out) {
  std::lock_guard<std::mutex> lock(g_placingFaultsMutex);
  for (auto it = g_placingFaults.begin(); it != g_placingFaults.end(); ++it) {
    if (it->call != call) continue;
    out = *it;
    if (!it->every) g_placingFaults.erase(it);
    g_placingFaultsSet = !g_placingFaults.empty();
    return true;
  }
  return false;
}

// Makes a placing's system call, answering as a test's fault for calls of
// its kind says; a single load where there is none.
// A call cut short by a signal is made again (a fault of EINTR too).
template <typename Run>
int placingCall(TPlacingCall call, const std::string& to, Run run) {
  return retryInterrupted([&] {
    if (!g_placingFaultsSet.load(std::memory_order_relaxed)) return run();
    TPlacingFault fault{.call = call};
    if (!takePlacingFault(call, fault)) return run();
    if (fault.before) fault.before(to);
    if (fault.err == 0) return run();
    if (fault.made) (void)run();
    errno = fault.err;
    return -1;
  });
}

// Removes a hidden name, tried twice (a network file system's EIO or ESTALE
// may pass). True when it is gone.
bool removeHiddenName(int dirFd, const std::string& name) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (placingCall(TPlacingCall::RemoveFirstName, name, [&] { return unlinkat(dirFd, name.c_str(), 0); }) == 0 ||
        errno == ENOENT)
      return true;
  }
  return false;
}

// A file a job holds by descriptor: a nameless file (hidden empty), or a file
// with a hidden name beside an output, with the record that lets a later run
// remove that name should this one be killed. It ends with its owner, however
// the owner leaves (an exception, memory that ran out midway): the hidden
// name goes while it still names this file (else the record stays for a
// later run), and so does the record.
class THeldFile {
 public:
  int fd = -1;
  int dirFd = -1;      // the folder it is made in
  std::string hidden;  // its name there; empty while nameless
  std::string record;  // full name of its record in the private folder
  int recordFd = -1;   // open while the record is the job's to write
  bool keepRecord = false;
  std::string shown;   // how messages name it

  THeldFile() = default;
  THeldFile(THeldFile&& other) noexcept { swap(other); }
  THeldFile& operator=(THeldFile&& other) noexcept {
    if (this != &other) {
      drop();
      swap(other);
    }
    return *this;
  }
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;
  ~THeldFile() { drop(); }

  // Ends the file; allocates nothing.
  void drop() noexcept {
    if (!hidden.empty() && fd >= 0 && namesFile(dirFd, hidden.c_str(), fd) && !removeHiddenName(dirFd, hidden))
      keepRecord = true;
    if (recordFd >= 0) {
      if (!keepRecord) (void)unlink(record.c_str());
      close(recordFd);
    }
    if (fd >= 0) close(fd);
    if (dirFd >= 0) close(dirFd);
    fd = dirFd = recordFd = -1;
    hidden.clear();
    keepRecord = false;
  }

  // Removes the record of a name that was never made.
  void discardRecord() noexcept {
    if (recordFd < 0) return;
    (void)unlink(record.c_str());
    close(recordFd);
    recordFd = -1;
  }

 private:
  void swap(THeldFile& other) noexcept {
    std::swap(fd, other.fd);
    std::swap(dirFd, other.dirFd);
    hidden.swap(other.hidden);
    record.swap(other.record);
    std::swap(recordFd, other.recordFd);
    std::swap(keepRecord, other.keepRecord);
    shown.swap(other.shown);
  }
};

// The files held, by the path they are written by. Made at the first and
// freed when the last goes, so a library unloaded after its last job keeps
// nothing allocated.
std::mutex g_heldMutex;
std::map<std::string, THeldFile>* g_held = nullptr;

// Takes a held file off the list; it is the caller's then.
bool takeHeld(const std::string& path, THeldFile& out) {
  std::lock_guard<std::mutex> lock(g_heldMutex);
  if (!g_held) return false;
  auto it = g_held->find(path);
  if (it == g_held->end()) return false;
  out = std::move(it->second);
  g_held->erase(it);
  if (g_held->empty()) {
    delete g_held;
    g_held = nullptr;
  }
  return true;
}

// Lists a held file; should the list fail to take it, the file ends here.
void keepHeld(const std::string& path, THeldFile&& file) {
  std::lock_guard<std::mutex> lock(g_heldMutex);
  if (!g_held) g_held = new std::map<std::string, THeldFile>();
  (*g_held)[path] = std::move(file);
}

bool writeAllTo(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The record of the hidden name `name` in folder, written before that name
// is made: the folder's real path and the name, then (appendRecordFile) the
// files the name may hold, so that a later run removes nothing but those.
// Raises EPDFWriteError, naming shown, when it cannot be written: no hidden
// name is made without one.
void openRecord(THeldFile& file, const std::string& folder, const std::string& name, const std::string& guid,
                const std::string& shown) {
  const auto refuse = [&](const std::string& reason) {
    throw EPDFWriteError("Cannot write the output file " + shown +
                         ": the record of its temporary name cannot be written (" + reason + ")");
  };
  const std::string dir = privateTempDir();
  char* real = realpath(folder.c_str(), nullptr);
  if (!real) refuse(systemErrorText(errno));
  std::string realFolder;
  try {
    realFolder = real;
  } catch (...) {
    free(real);
    throw;
  }
  free(real);
  const std::string text = placingRecordHead(realFolder, name);
  file.record = dir + "jt-" + std::to_string(getpid()) + "-" + guid + ".out";
  file.recordFd = open(file.record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file.recordFd < 0) refuse(openFailureText(errno));
  if (!writeAllTo(file.recordFd, text)) {
    const int err = errno;
    file.discardRecord();
    refuse(systemErrorText(err));
  }
}

void appendRecordFile(THeldFile& file, dev_t dev, ino_t ino, const std::string& shown) {
  if (!writeAllTo(file.recordFd, placingRecordFile(dev, ino)))
    throw EPDFWriteError("Cannot write the output file " + shown +
                         ": the record of its temporary name cannot be written (" + systemErrorText(errno) + ")");
}

// The flag is unknown to the file system (EINVAL) or the kernel (ENOSYS).
bool renameFlagsUnsupported(int err) { return err == EINVAL || err == ENOSYS; }
// The file system makes no hard links (vfat: EPERM).
bool hardLinksUnsupported(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }
// The file system holds no modes (vfat and exFAT through FUSE): a file the
// job made is its own, so a refusal says the mode cannot be kept, not that
// it may not be set.
bool modesUnsupported(int err) { return err == ENOSYS || err == EPERM || err == EOPNOTSUPP; }

// The expected file: a regular file of that device and inode (a folder made
// at once where the file was removed may get its inode number).
bool isExpected(const struct stat& st, const TPlaceExpectation& expect) {
  return S_ISREG(st.st_mode) && st.st_dev == expect.dev && st.st_ino == expect.ino;
}

constexpr const char* kAppeared = "a file was put at its name while the job ran, and is left as it is";
constexpr const char* kChanged =
    "its name leads to another file than the one the job was to replace (it changed while the job ran); that "
    "file is left as it is";

// How long a placing waits for its turn: a turn lasts a few system calls.
constexpr auto kTurnWait = std::chrono::seconds(5);
constexpr auto kTurnPoll = std::chrono::milliseconds(20);

// The placings of the user's jobs that replace a file in one folder take
// turns (from the exchange to the exchange back): two exchanges at one name
// at once could each give back the other's file, and so leave outputs under
// hidden names and a failed job's output at the name. The turn is a lock on
// a file of the user's private folder named by the folder's device and inode
// ("jt-turn-<dev>-<ino>"), so that no other user, and no script locking the
// folder itself, can hold it. The holder removes the file as it ends its turn;
// one left by a killed job goes with the next sweep. The wait is bounded and
// a stop ends it. Where no such file can be made or locked, the placing goes
// on without.
class TFolderTurn {
 public:
  TFolderTurn(int dir, const std::string& name, const std::string& shown) {
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    struct stat st;
    if (fstatat(dir, folder.c_str(), &st, 0) != 0) return;
    try {
      path_ = privateTempDir() + "jt-turn-" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
              std::to_string(static_cast<unsigned long long>(st.st_ino));
    } catch (const EPDFError&) {
      return;  // no private folder: no records either, and no turn
    } catch (const EPDFSystemError&) {
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kTurnWait;
    for (;;) {
      fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0) return;
      for (;;) {
        if (placingCall(TPlacingCall::Turn, name, [&] { return flock(fd_, LOCK_EX | LOCK_NB); }) == 0) break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
          release(false);
          return;
        }
        try {
          stopIfInterrupted();
        } catch (...) {
          release(false);
          throw;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
          release(false);
          throw EPDFWriteError("Cannot write the output file " + shown +
                               ": another job of the user has been replacing a file in its folder for " +
                               std::to_string(kTurnWait.count()) + " seconds; nothing was placed");
        }
        std::this_thread::sleep_for(kTurnPoll);
      }
      // The file the holder before removed is no turn: the name's is.
      struct stat byName, byFd;
      if (lstat(path_.c_str(), &byName) == 0 && fstat(fd_, &byFd) == 0 && byName.st_dev == byFd.st_dev &&
          byName.st_ino == byFd.st_ino)
        return;
      release(false);
    }
  }
  ~TFolderTurn() { release(true); }
  TFolderTurn(const TFolderTurn&) = delete;
  TFolderTurn& operator=(const TFolderTurn&) = delete;

 private:
  void release(bool held) noexcept {
    if (fd_ < 0) return;
    if (held) (void)unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
  }
  std::string path_;
  int fd_ = -1;
};

[[noreturn]] void refusePlacing(int dir, const std::string& name, const std::string& shown, const char* why) {
  struct stat st;
  const bool found = fstatat(dir, name.c_str(), &st, 0) == 0;
  throw EOutputTaken("Cannot write the output file " + shown + ": " + why, found, found ? st.st_dev : 0,
                     found ? st.st_ino : 0);
}

}  // namespace

std::atomic<bool> g_namelessAllowed{true};

void allowNamelessFiles(bool allowed) { g_namelessAllowed = allowed; }

std::string createNamelessFile(const std::string& folder, const std::string& shown) {
  if (!g_namelessAllowed) return {};
  const std::string dir = folder.empty() ? std::string(".") : folder;
  THeldFile file;
  file.shown = shown;
  file.dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file.dirFd < 0) return {};
  file.fd = openat(file.dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Without /proc the file could not be opened again by its path.
  const std::string path = file.fd >= 0 ? qauto::descriptorPath(file.fd) : std::string();
  if (path.empty()) return {};
  keepHeld(path, std::move(file));
  return path;
}

std::string createHiddenFile(const std::string& folder, const std::string& baseName, const std::string& shown) {
  const std::string dir = folder.empty() ? std::string(".") : folder;
  THeldFile file;
  file.shown = shown;
  file.dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int err = errno;
  // A clash of random names is next to impossible; a few tries bound the loop.
  for (int attempt = 0; file.dirFd >= 0 && attempt < 16; ++attempt) {
    const std::string guid = newGUIDString();
    if (guid.empty()) break;
    // The record comes first: a job killed once the name exists leaves it to
    // the next job's sweep. The name is set before the file is made, so that
    // the file ends with `file` from the instant it exists.
    openRecord(file, dir, hiddenTempName(baseName, guid), guid, shown);
    file.hidden = hiddenTempName(baseName, guid);
    file.fd = openat(file.dirFd, file.hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd >= 0) break;
    err = errno;
    file.hidden.clear();
    file.discardRecord();
    if (err != EEXIST && err != EINTR) break;
  }
  if (file.fd < 0) throw EPDFWriteError("Cannot create the output file in " + dir + ": " + openFailureText(err));
  struct stat st;
  if (fstat(file.fd, &st) != 0)
    throw EPDFWriteError("Cannot create the output file in " + dir + ": " + systemErrorText(errno));
  appendRecordFile(file, st.st_dev, st.st_ino, shown);
  // Written by /proc, so that whatever is put under its name meanwhile, the
  // job writes only its own file; by its name only where /proc is missing.
  std::string path = qauto::descriptorPath(file.fd);
  if (path.empty()) path = withTrailingSlash(dir) + file.hidden;
  keepHeld(path, std::move(file));
  return path;
}

bool isNamelessFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_heldMutex);
  if (!g_held) return false;
  auto it = g_held->find(path);
  return it != g_held->end() && it->second.hidden.empty();
}

bool syncHeldFile(const std::string& path) {
  int fd = -1;
  {
    // A copy of the descriptor: the sync may take long, and other jobs of
    // the process use the list meanwhile.
    std::lock_guard<std::mutex> lock(g_heldMutex);
    const auto it = g_held != nullptr ? g_held->find(path) : std::map<std::string, THeldFile>::iterator();
    if (g_held == nullptr || it == g_held->end()) {
      errno = ENOENT;
      return false;
    }
    fd = fcntl(it->second.fd, F_DUPFD_CLOEXEC, 0);
  }
  if (fd < 0) return false;
  const bool synced = retryInterrupted([&] { return fdatasync(fd); }) == 0;
  const int err = errno;
  close(fd);
  errno = err;
  return synced;
}

bool isHeldFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_heldMutex);
  return g_held && g_held->count(path) > 0;
}

std::string shownFileName(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_heldMutex);
  if (g_held) {
    auto it = g_held->find(path);
    if (it != g_held->end()) return it->second.shown;
  }
  return path;
}

bool deleteHeldFile(const std::string& path) {
  THeldFile held;
  return takeHeld(path, held);
}

int deleteHeldFiles() {
  std::map<std::string, THeldFile>* held = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    std::swap(held, g_held);
  }
  if (!held) return 0;
  const int count = static_cast<int>(held->size());
  delete held;  // each ends with its entry
  return count;
}

void setPlacingFaults(std::vector<TPlacingFault> faults) {
  std::lock_guard<std::mutex> lock(g_placingFaultsMutex);
  g_placingFaults = std::move(faults);
  g_placingFaultsSet = !g_placingFaults.empty();
}

bool renameExpecting(int fromDir, const std::string& from, int toDir, const std::string& to,
                     const TPlaceExpectation& expect, const std::string& shown) {
  const auto failed = [&](int err) {
    throw EPDFWriteError("Cannot write the output file " + shown + ": " + systemErrorText(err));
  };
  const auto renameFrom = [&] {
    return retryInterrupted([&] { return renameat(fromDir, from.c_str(), toDir, to.c_str()); });
  };
  const auto renameWith = [&](unsigned flags) {
    return placingCall(TPlacingCall::RenameFlags, to,
                       [&] { return renameat2(fromDir, from.c_str(), toDir, to.c_str(), flags); });
  };
  bool flags = true;
  if (expect.replaces) {
    const TFolderTurn turn(toDir, to, shown);
    // The exchange leaves whatever had the name under `from`, where it can
    // be looked at and, when it is not the expected file, given back.
    if (renameWith(RENAME_EXCHANGE) == 0) {
      struct stat out;
      if (fstatat(fromDir, from.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0) {
        // Removed by another process meanwhile: nothing is there to give back.
        if (errno == ENOENT) return true;
      } else if (isExpected(out, expect)) {
        return removeHiddenName(fromDir, from);  // the replaced file
      }
      // Where the exchange back fails, a plain rename gives the file back
      // all the same: the job's own file then loses the name it took.
      if (renameWith(RENAME_EXCHANGE) != 0) {
        const int err = errno;
        if (renameFrom() != 0) failed(err);
      }
      refusePlacing(toDir, to, shown, kChanged);
    }
    const int err = errno;
    if (err != ENOENT && !renameFlagsUnsupported(err)) failed(err);
    flags = err == ENOENT;
    struct stat st;
    if (err != ENOENT && fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!isExpected(st, expect)) refusePlacing(toDir, to, shown, kChanged);
      // Without the exchange nothing replaces a file atomically: what is put
      // at the name between this look and the rename is replaced.
      if (renameFrom() != 0) failed(errno);
      return true;
    }
    // The name was freed meanwhile: it is placed as a free one.
  }
  if (flags) {
    if (renameWith(RENAME_NOREPLACE) == 0) return true;
    const int err = errno;
    if (err == EEXIST) refusePlacing(toDir, to, shown, kAppeared);
    if (!renameFlagsUnsupported(err)) failed(err);
  }
  struct stat st, own;
  if (fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) refusePlacing(toDir, to, shown, kAppeared);
  if (fstatat(fromDir, from.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) failed(errno);
  // A link takes only a free name (EEXIST where anything appeared since the
  // look), as RENAME_NOREPLACE would; the file's first name then goes.
  int err = 0;
  if (placingCall(TPlacingCall::Link, to, [&] { return linkat(fromDir, from.c_str(), toDir, to.c_str(), 0); }) != 0) {
    err = errno;
    // A network file system may make the link and lose the reply: the call
    // it retries then finds the name taken, by this very file.
    if (err == EEXIST && fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == own.st_dev &&
        st.st_ino == own.st_ino)
      err = 0;
  }
  if (err == 0) return removeHiddenName(fromDir, from);
  if (err == EEXIST) refusePlacing(toDir, to, shown, kAppeared);
  if (!hardLinksUnsupported(err)) failed(err);
  // No hard links either: the look above is all there is.
  if (renameFrom() != 0) failed(errno);
  return true;
}

void placeHeldFile(const std::string& path, const std::string& folder, const std::string& name, unsigned mode,
                   uid_t uid, gid_t gid, const std::string& shown, const TPlaceExpectation& expect) {
  // Whatever way this ends, the file ends with `file` unless it was placed.
  THeldFile file;
  if (!takeHeld(path, file)) throw EPDFWriteError("Cannot write the output file " + shown + ": the file is gone");
  const auto fail = [&](const std::string& reason) {
    throw EPDFWriteError("Cannot write the output file " + shown + ": " + reason);
  };
  // The name goes into the folder the file was made in (a rename cannot
  // cross file systems), found again by its identity, not its name.
  {
    const int target = open((folder.empty() ? std::string(".") : folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (target < 0) fail(openFailureText(errno));
    struct stat a, b;
    const bool same = fstat(target, &a) == 0 && fstat(file.dirFd, &b) == 0 && a.st_dev == b.st_dev &&
                      a.st_ino == b.st_ino;
    close(target);
    if (!same) fail("its folder changed while the job ran");
  }
  // Owner and group first: a change of them clears the set-id bits, which
  // the mode then sets again where the process may.
  if ((uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1)) && fchown(file.fd, uid, gid) != 0 &&
      uid != static_cast<uid_t>(-1))
    (void)fchown(file.fd, static_cast<uid_t>(-1), gid);
  if (placingCall(TPlacingCall::Mode, name, [&] { return fchmod(file.fd, static_cast<mode_t>(mode)); }) != 0 &&
      !modesUnsupported(errno))
    fail(systemErrorText(errno));
  // On disk before it takes the output's name, so that a crash right after
  // cannot leave an empty output in place of the old one. The content alone
  // (a job synced it before its look at the name, so this is quick): what
  // the output is read by, not its times or mode.
  if (retryInterrupted([&] { return fdatasync(file.fd); }) != 0 && errno != EINVAL) fail(systemErrorText(errno));
  const std::string recordFolder = folder.empty() ? "." : folder;
  const bool nameless = file.hidden.empty();
  if (nameless && !expect.replaces) {
    // A free name is taken by the nameless file itself, by a link that
    // fails where anything has the name: no other name of it ever exists.
    int err = 0;
    if (placingCall(TPlacingCall::Link, name, [&] {
          return linkat(AT_FDCWD, path.c_str(), file.dirFd, name.c_str(), AT_SYMLINK_FOLLOW);
        }) != 0) {
      err = errno;
      // Made, and the reply lost (a network file system): the name leads to
      // this very file.
      if (err == EEXIST && namesFile(file.dirFd, name.c_str(), file.fd)) err = 0;
    }
    if (err == 0) return;
    // What took the name is looked at through the folder's descriptor
    // before the file (and that descriptor) goes.
    if (err == EEXIST) refusePlacing(file.dirFd, name, shown, kAppeared);
    if (!hardLinksUnsupported(err)) fail(systemErrorText(err));
  }
  struct stat own;
  if (fstat(file.fd, &own) != 0) fail(systemErrorText(errno));
  for (int attempt = 0; nameless && file.hidden.empty() && attempt < 16; ++attempt) {
    const std::string guid = newGUIDString();
    if (guid.empty()) break;
    // The record comes first, naming the file and the one it replaces: a
    // job killed once the name exists leaves it to the next job's sweep,
    // whichever of the two the exchange left under it.
    openRecord(file, recordFolder, hiddenTempName(name, guid), guid, shown);
    appendRecordFile(file, own.st_dev, own.st_ino, shown);
    if (expect.replaces) appendRecordFile(file, expect.dev, expect.ino, shown);
    file.hidden = hiddenTempName(name, guid);
    if (retryInterrupted([&] {
          return linkat(AT_FDCWD, path.c_str(), file.dirFd, file.hidden.c_str(), AT_SYMLINK_FOLLOW);
        }) == 0)
      break;
    const int err = errno;
    file.hidden.clear();
    file.discardRecord();
    if (err != EEXIST) fail(systemErrorText(err));
  }
  if (file.hidden.empty()) fail("no temporary name could be made");
  // A file made with its hidden name has its record already; the file it
  // replaces is added before the exchange can put it under that name.
  if (!nameless && expect.replaces) appendRecordFile(file, expect.dev, expect.ino, shown);
  if (!namesFile(file.dirFd, file.hidden.c_str(), file.fd)) fail("its temporary file was replaced");
  // Thrown: the hidden name holds this file again (or, were even the
  // exchange back refused, another's, which the file's end leaves alone).
  const bool hiddenGone = renameExpecting(file.dirFd, file.hidden, file.dirFd, name, expect, shown);
  // The hidden name that could not be removed (a second name of the output,
  // or the replaced file) stays with its record for a later run.
  file.keepRecord = !hiddenGone;
  file.hidden.clear();  // it has the output's name now
}

std::string hiddenTempName(const std::string& baseName, const std::string& guid) {
  std::string base = baseName;
  if (base.size() > 100) base.resize(100);
  return "." + base + "." + std::to_string(getpid()) + "-" + guid + ".tmp";
}
