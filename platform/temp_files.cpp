#include "temp_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "codepage.h"
#include "pdf_exception.h"
#include "system_errors.h"

namespace {

std::mutex g_tempDirMutex;
std::string g_configuredTempDir;

// Made at the first registration and freed when removal empties it, so a
// library unloaded after its last job keeps nothing allocated.
std::mutex g_tempListMutex;
std::set<std::string>* g_tempList = nullptr;

// The files a job holds by descriptor, by the path it writes them by: a
// nameless file (hidden empty), or a hidden file beside an output made where
// the file system makes no nameless files, with the record that lets a later
// run remove it should this one be killed. Made and freed as the list above.
struct THeld {
  int fd = -1;
  int dirFd = -1;      // the folder it is made in
  std::string hidden;  // its name there; empty while nameless
  std::string record;  // full name of its record in the private folder
  std::string shown;   // how messages name it
};
std::map<std::string, THeld>* g_held = nullptr;

// Takes a held file off the list; its descriptors are the caller's then.
bool takeHeld(const std::string& path, THeld& out) {
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  if (!g_held) return false;
  auto it = g_held->find(path);
  if (it == g_held->end()) return false;
  out = it->second;
  g_held->erase(it);
  if (g_held->empty()) {
    delete g_held;
    g_held = nullptr;
  }
  return true;
}

void keepHeld(const std::string& path, const THeld& file) {
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  if (!g_held) g_held = new std::map<std::string, THeld>();
  (*g_held)[path] = file;
}

// name in the folder of dirFd is the file of fd (not a file put in its place).
bool namesFile(int dirFd, const std::string& name, int fd) {
  struct stat byName, byFd;
  return fstatat(dirFd, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &byFd) == 0 &&
         byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

// Ends a held file: its hidden name (only while it still names this file)
// and its record go, and its descriptors are closed. A nameless file is gone
// with its last descriptor.
void dropHeld(THeld& file) {
  if (!file.hidden.empty() && namesFile(file.dirFd, file.hidden, file.fd))
    (void)unlinkat(file.dirFd, file.hidden.c_str(), 0);
  if (!file.record.empty()) (void)unlink(file.record.c_str());
  if (file.fd >= 0) close(file.fd);
  if (file.dirFd >= 0) close(file.dirFd);
  file.fd = file.dirFd = -1;
}

// The path that reaches the file of fd whatever its name: /proc/self/fd/N,
// empty when /proc does not show it.
std::string procPath(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  struct stat viaProc, direct;
  if (stat(path.c_str(), &viaProc) != 0 || fstat(fd, &direct) != 0 || viaProc.st_ino != direct.st_ino ||
      viaProc.st_dev != direct.st_dev)
    return {};
  return path;
}

// The private folder chosen for each temporary folder, decided once: the
// fixed name, or one of this process's own where that name was taken. Made
// at the first choice and freed with the registered files, like the lists.
struct TPrivateFolder {
  std::string path;  // no trailing "/"
  bool ownMade = false;
};
std::mutex g_privateMutex;
std::map<std::string, TPrivateFolder>* g_privateFolders = nullptr;

// Removes the folders this process made for itself, where they are empty:
// what a stopped job left in one stays for the sweep of a later run.
void removeOwnPrivateFolders() {
  std::map<std::string, TPrivateFolder>* folders = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_privateMutex);
    std::swap(folders, g_privateFolders);
  }
  if (!folders) return;
  for (const auto& [temp, folder] : *folders) {
    if (!folder.ownMade) continue;
    const int tempFd = open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tempFd < 0) continue;
    const std::string name = folder.path.substr(folder.path.rfind('/') + 1);
    struct stat st;
    if (fstatat(tempFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == geteuid())
      (void)unlinkat(tempFd, name.c_str(), AT_REMOVEDIR);
    close(tempFd);
  }
  delete folders;
}

// Exists as a folder, or could be created (one level).
bool ensureDirectory(const std::string& dir, int& err) {
  if (directoryExists(dir)) return true;
  if (mkdir(dir.c_str(), 0700) == 0 || directoryExists(dir)) return true;
  err = errno;
  return false;
}

}  // namespace

bool directoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool regularFileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && path.find('\0') == std::string::npos && stat(path.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

std::string withTrailingSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}

void registerTempFile(const std::string& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  if (!g_tempList) g_tempList = new std::set<std::string>();
  g_tempList->insert(path);
}

void forgetTempFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  if (g_tempList) g_tempList->erase(path);
}

int removeRegisteredTempFiles() {
  std::set<std::string>* files = nullptr;
  std::map<std::string, THeld>* held = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_tempListMutex);
    std::swap(files, g_tempList);
    std::swap(held, g_held);
  }
  int removed = 0;
  if (files) {
    for (const auto& f : *files)
      if (unlink(f.c_str()) == 0) ++removed;
    delete files;
  }
  if (held) {
    for (auto& [path, file] : *held) {
      dropHeld(file);
      ++removed;
    }
    delete held;
  }
  removeOwnPrivateFolders();
  return removed;
}

std::atomic<bool> g_namelessAllowed{true};

void allowNamelessFiles(bool allowed) { g_namelessAllowed = allowed; }

std::string createNamelessFile(const std::string& folder, const std::string& shown) {
  if (!g_namelessAllowed) return {};
  const std::string dir = folder.empty() ? std::string(".") : folder;
  THeld file;
  file.shown = shown;
  file.dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file.dirFd < 0) return {};
  file.fd = openat(file.dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Without /proc the file could not be opened again by its path.
  const std::string path = file.fd >= 0 ? procPath(file.fd) : std::string();
  if (path.empty()) {
    dropHeld(file);
    return {};
  }
  keepHeld(path, file);
  return path;
}

namespace {

// The record by which a later run removes the hidden file name in folder
// should this process be killed: the folder's real path, the name, and the
// file's device and inode, so that nothing but this very file is ever taken.
// Empty when no record could be written (the file then stays until its job
// removes it).
// A placing that replaces a file also records that file: once the exchange
// has put it under the hidden name, that name holds it until it is removed.
std::string writeHiddenFileRecord(const std::string& folder, const std::string& name, int fd,
                                  const std::string& guid, const TPlaceExpectation* replaced = nullptr) {
  if (guid.empty()) return {};
  std::string dir;
  try {
    dir = privateTempDir();
  } catch (const EPDFError&) {
    return {};  // no private folder: no record (memory that runs out goes on)
  } catch (const EPDFSystemError&) {
    return {};
  }
  char* real = realpath(folder.c_str(), nullptr);
  if (!real) return {};
  struct stat st;
  std::string text = std::string(real) + "\n" + name + "\n";
  free(real);
  if (fstat(fd, &st) != 0) return {};
  const auto identity = [](dev_t dev, ino_t ino) {
    return std::to_string(static_cast<unsigned long long>(dev)) + " " +
           std::to_string(static_cast<unsigned long long>(ino)) + "\n";
  };
  text += identity(st.st_dev, st.st_ino);
  if (replaced && replaced->replaces) text += identity(replaced->dev, replaced->ino);
  const std::string record = dir + "jt-" + std::to_string(getpid()) + "-" + guid + ".out";
  const int out = open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return {};
  const bool ok = write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (close(out) != 0 || !ok) {
    (void)unlink(record.c_str());
    return {};
  }
  return record;
}

}  // namespace

std::string createHiddenFile(const std::string& folder, const std::string& baseName, const std::string& shown) {
  const std::string dir = folder.empty() ? std::string(".") : folder;
  THeld file;
  file.shown = shown;
  file.dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int err = errno;
  std::string guid;
  // A clash of random names is next to impossible; a few tries bound the loop.
  for (int attempt = 0; file.dirFd >= 0 && attempt < 16; ++attempt) {
    guid = newGUIDString();
    if (guid.empty()) break;
    const std::string name = hiddenTempName(baseName, guid);
    file.fd = openat(file.dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd >= 0) {
      file.hidden = name;
      break;
    }
    err = errno;
    if (err != EEXIST && err != EINTR) break;
  }
  if (file.fd < 0) {
    dropHeld(file);
    throw EPDFWriteError("Cannot create the output file in " + dir + ": " + openFailureText(err));
  }
  file.record = writeHiddenFileRecord(dir, file.hidden, file.fd, guid);
  // Written by /proc, so that whatever is put under its name meanwhile, the
  // job writes only its own file; by its name only where /proc is missing.
  std::string path = procPath(file.fd);
  if (path.empty()) path = withTrailingSlash(dir) + file.hidden;
  keepHeld(path, file);
  return path;
}

TTempFile createPrivateFile() {
  const std::string dir = getTempDir();
  const std::string path = createNamelessFile(dir, "a temporary file in " + dir);
  if (path.empty()) return createTempFile();
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    deleteFileQuiet(path);
    throw EPDFWriteError("Cannot create a temporary file in " + dir + ": " + openFailureText(err));
  }
  return TTempFile{path, fd};
}

bool isNamelessFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  if (!g_held) return false;
  auto it = g_held->find(path);
  return it != g_held->end() && it->second.hidden.empty();
}

bool isHeldFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  return g_held && g_held->count(path) > 0;
}

namespace {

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
template <typename Run>
int placingCall(TPlacingCall call, const std::string& to, Run run) {
  TPlacingFault fault{.call = call};
  if (!g_placingFaultsSet.load(std::memory_order_relaxed) || !takePlacingFault(call, fault)) return run();
  if (fault.before) fault.before(to);
  if (fault.err == 0) return run();
  if (fault.made) (void)run();
  errno = fault.err;
  return -1;
}

// The flag is unknown to the file system (EINVAL) or the kernel (ENOSYS).
bool renameFlagsUnsupported(int err) { return err == EINVAL || err == ENOSYS; }
// The file system makes no hard links (vfat: EPERM).
bool hardLinksUnsupported(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

// The expected file: a regular file of that device and inode (a folder made
// at once where the file was removed may get its inode number).
bool isExpected(const struct stat& st, const TPlaceExpectation& expect) {
  return S_ISREG(st.st_mode) && st.st_dev == expect.dev && st.st_ino == expect.ino;
}

constexpr const char* kAppeared = "a file was put at its name while the job ran, and is left as it is";
constexpr const char* kChanged =
    "its name leads to another file than the one the job was to replace (it changed while the job ran); that "
    "file is left as it is";

// The placings of this program that replace a file in one folder take turns
// (a lock on the folder, held from the exchange to the exchange back): two
// exchanges at one name at once could each give back the other's file, and
// so leave outputs under hidden names and a failed job's output at the name.
// Where the file system has no such locks the placing goes on without.
class TFolderTurn {
 public:
  TFolderTurn(int dir, const std::string& name) {
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    fd_ = openat(dir, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Held by another job for a few calls only: waited for, a stop included.
    while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TFolderTurn() {
    if (fd_ >= 0) close(fd_);
  }
  TFolderTurn(const TFolderTurn&) = delete;
  TFolderTurn& operator=(const TFolderTurn&) = delete;

 private:
  int fd_ = -1;
};

[[noreturn]] void refusePlacing(int dir, const std::string& name, const std::string& shown, const char* why) {
  struct stat st;
  const bool found = fstatat(dir, name.c_str(), &st, 0) == 0;
  throw EOutputTaken("Cannot write the output file " + shown + ": " + why, found, found ? st.st_dev : 0,
                     found ? st.st_ino : 0);
}

}  // namespace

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
  const auto renameWith = [&](unsigned flags) {
    return placingCall(TPlacingCall::RenameFlags, to,
                       [&] { return renameat2(fromDir, from.c_str(), toDir, to.c_str(), flags); });
  };
  bool flags = true;
  if (expect.replaces) {
    const TFolderTurn turn(toDir, to);
    // The exchange leaves whatever had the name under `from`, where it can
    // be looked at and, when it is not the expected file, given back.
    if (renameWith(RENAME_EXCHANGE) == 0) {
      struct stat out;
      if (fstatat(fromDir, from.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0) {
        // Removed by another process meanwhile: nothing is there to give back.
        if (errno == ENOENT) return true;
      } else if (isExpected(out, expect)) {
        (void)unlinkat(fromDir, from.c_str(), 0);  // the replaced file
        return true;
      }
      // Where the exchange back fails, a plain rename gives the file back
      // all the same: the job's own file then loses the name it took.
      if (renameWith(RENAME_EXCHANGE) != 0) {
        const int err = errno;
        if (renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) failed(err);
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
      if (renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) failed(errno);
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
  if (err == 0) {
    return placingCall(TPlacingCall::RemoveFirstName, to, [&] { return unlinkat(fromDir, from.c_str(), 0); }) == 0 ||
           errno == ENOENT;
  }
  if (err == EEXIST) refusePlacing(toDir, to, shown, kAppeared);
  if (!hardLinksUnsupported(err)) failed(err);
  // No hard links either: the look above is all there is.
  if (renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) failed(errno);
  return true;
}

void placeHeldFile(const std::string& path, const std::string& folder, const std::string& name, unsigned mode,
                   uid_t uid, gid_t gid, const std::string& shown, const TPlaceExpectation& expect) {
  THeld file;
  if (!takeHeld(path, file)) throw EPDFWriteError("Cannot write the output file " + shown + ": the file is gone");
  const auto fail = [&](const std::string& reason) {
    dropHeld(file);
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
  if (fchmod(file.fd, static_cast<mode_t>(mode)) != 0) fail(systemErrorText(errno));
  // On disk before it takes the output's name, so that a crash right after
  // cannot leave an empty output in place of the old one.
  if (fsync(file.fd) != 0 && errno != EINVAL) fail(systemErrorText(errno));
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
      if (err == EEXIST && namesFile(file.dirFd, name, file.fd)) err = 0;
    }
    if (err == 0) {
      dropHeld(file);
      return;
    }
    if (err == EEXIST) {
      // What took the name is looked at through the folder's descriptor
      // before the file (and that descriptor) goes.
      try {
        refusePlacing(file.dirFd, name, shown, kAppeared);
      } catch (...) {
        dropHeld(file);
        throw;
      }
    }
    if (!hardLinksUnsupported(err)) fail(systemErrorText(err));
  }
  for (int attempt = 0; nameless && file.hidden.empty() && attempt < 16; ++attempt) {
    const std::string guid = newGUIDString();
    if (guid.empty()) break;
    const std::string candidate = hiddenTempName(name, guid);
    // The record comes first: a job killed once the name exists leaves the
    // file to the next job's sweep.
    const std::string record = writeHiddenFileRecord(recordFolder, candidate, file.fd, guid, &expect);
    if (linkat(AT_FDCWD, path.c_str(), file.dirFd, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      file.hidden = candidate;
      file.record = record;
      break;
    }
    const int err = errno;
    if (!record.empty()) (void)unlink(record.c_str());
    if (err != EEXIST) fail(systemErrorText(err));
  }
  if (file.hidden.empty()) fail("no temporary name could be made");
  if (!nameless && expect.replaces && !file.record.empty()) {
    // The record of a file made with its hidden name names the replaced file
    // too, written anew before the old one goes.
    const std::string guid = newGUIDString();
    const std::string record = writeHiddenFileRecord(recordFolder, file.hidden, file.fd, guid, &expect);
    if (!record.empty()) {
      (void)unlink(file.record.c_str());
      file.record = record;
    }
  }
  if (!namesFile(file.dirFd, file.hidden, file.fd)) fail("its temporary file was replaced");
  bool hiddenGone = false;
  try {
    hiddenGone = renameExpecting(file.dirFd, file.hidden, file.dirFd, name, expect, shown);
  } catch (...) {
    // The hidden name holds this file again (or, were even the exchange
    // back refused, another's, which dropHeld leaves alone).
    dropHeld(file);
    throw;
  }
  // The output took its name by a link and the hidden one could not be
  // removed (EIO, ESTALE on network file systems): once more, then its
  // record stays (made now for a file that had none) for a later run.
  const auto removeHidden = [&] {
    return placingCall(TPlacingCall::RemoveFirstName, name,
                       [&] { return unlinkat(file.dirFd, file.hidden.c_str(), 0); }) == 0 ||
           errno == ENOENT;
  };
  if (!hiddenGone && namesFile(file.dirFd, file.hidden, file.fd) && !removeHidden()) {
    if (file.record.empty())
      file.record = writeHiddenFileRecord(recordFolder, file.hidden, file.fd, newGUIDString());
    file.record.clear();
  }
  file.hidden.clear();  // it has the output's name now
  dropHeld(file);
}

std::string shownFileName(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  if (g_held) {
    auto it = g_held->find(path);
    if (it != g_held->end()) return it->second.shown;
  }
  return path;
}

void setConfiguredTempDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_tempDirMutex);
  g_configuredTempDir = dir;
}

std::string configuredTempDir() {
  std::lock_guard<std::mutex> lock(g_tempDirMutex);
  return g_configuredTempDir;
}

namespace {

// A folder the process may make files in; made when missing.
bool ensureWritableDirectory(const std::string& dir, int& err) {
  if (!ensureDirectory(dir, err)) return false;
  if (access(dir.c_str(), W_OK | X_OK) == 0) return true;
  err = errno;
  return false;
}

}  // namespace

std::string systemTempDir() {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = withTrailingSlash((env != nullptr && *env != 0) ? env : "/tmp");
  int err = 0;
  if (ensureWritableDirectory(dir, err)) return dir;
  for (const char* fallback : {"/tmp/", "/var/tmp/"}) {
    if (ensureWritableDirectory(fallback, err)) return fallback;
  }
  throw EPDFWriteError(systemErrorText(err));
}

std::string getTempDir() {
  // A folder that cannot be written gives way as a missing one does.
  const std::string dir = configuredTempDir();
  if (!dir.empty() && directoryExists(dir) && access(dir.c_str(), W_OK | X_OK) == 0) return withTrailingSlash(dir);
  return systemTempDir();
}

std::string getTempSubDir(const std::string& sub) {
  std::string dir = withTrailingSlash(getTempDir() + sub);
  int err = 0;
  if (!ensureDirectory(dir, err)) throw EPDFWriteError(systemErrorText(err));
  return dir;
}

std::string newGUIDString() {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t r = getrandom(b + got, sizeof b - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<size_t>(r);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

std::string getTempFileName() {
  std::string dir = getTempDir();
  std::string guid = newGUIDString();
  if (guid.empty()) throw EPDFWriteError("No temporary file name could be made: " + systemErrorText(errno));
  return dir + guid;
}

std::string privateFolderName() { return "jt-private-" + std::to_string(geteuid()); }

namespace {

// A folder (not a link) of the user's own that no one else may enter.
// Looked at without a descriptor: a job out of descriptors must not take
// its own folder for someone else's and make another one each time.
bool ownPrivateFolder(const std::string& dir) {
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string privateTempDir() {
  const std::string temp = getTempDir();
  const std::string fixed = temp + privateFolderName();
  TPrivateFolder chosen{fixed, false};
  {
    std::lock_guard<std::mutex> lock(g_privateMutex);
    if (g_privateFolders) {
      auto it = g_privateFolders->find(temp);
      if (it != g_privateFolders->end() && ownPrivateFolder(it->second.path)) return it->second.path + "/";
    }
    if (mkdir(fixed.c_str(), 0700) != 0 && errno != EEXIST)
      throw EPDFWriteError("Cannot create the private folder " + fixed + ": " + systemErrorText(errno));
    // The fixed name is taken only when it is the user's own folder, closed
    // to others. Anything else there (another user's folder, a link, a folder
    // the user opened to a team) is left as it is, and the process makes a
    // folder of its own under a name no one can guess; the process id in
    // that name lets a later run clear it once this process is gone.
    if (!ownPrivateFolder(fixed)) {
      std::string templ = fixed + "-" + std::to_string(getpid()) + "-XXXXXX";
      if (!mkdtemp(templ.data()))
        throw EPDFWriteError("Cannot create a private folder in " + temp + ": " + systemErrorText(errno));
      chosen = TPrivateFolder{templ, true};
    }
    if (!g_privateFolders) g_privateFolders = new std::map<std::string, TPrivateFolder>();
    (*g_privateFolders)[temp] = chosen;
  }
  if (!chosen.ownMade) removeStaleTempFiles(fixed);
  removeStalePrivateFolders(temp);
  return chosen.path + "/";
}

void sweepPrivateTempDir() {
  const std::string temp = getTempDir();
  const std::string fixed = temp + privateFolderName();
  if (ownPrivateFolder(fixed)) removeStaleTempFiles(fixed);
  removeStalePrivateFolders(temp);
}

TTempFile createTempFile() {
  const std::string dir = privateTempDir();
  int err = EEXIST;
  // A clash of random names is next to impossible; a few tries bound the loop.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string guid = newGUIDString();
    if (guid.empty()) throw EPDFWriteError("No temporary file name could be made: " + systemErrorText(errno));
    std::string name = dir + "jt-" + std::to_string(getpid()) + "-" + guid + ".tmp";
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      registerTempFile(name);
      return TTempFile{name, fd};
    }
    err = errno;
    if (err != EEXIST && err != EINTR) break;
  }
  throw EPDFWriteError("Cannot create a temporary file in " + dir + ": " + openFailureText(err));
}

std::string getWorkingDir() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(strlen(buffer.c_str()));
      return withTrailingSlash(buffer);
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string longPathName(const std::string& path) { return path; }

std::string longPathNameWin(const std::string& path) {
  // Lengths count UTF-16 units, as the original platform does.
  std::u16string p = utf8ToUtf16(path);
  if (p.size() < 248) return path;
  if (p[0] == u'\\' && p[1] == u'\\' && p[2] != u'?') return "\\\\?\\UNC\\" + path.substr(2);
  if (p[0] != u'\\' && p[1] != u'\\' && p[2] != u'?' && p[3] != u'\\') return "\\\\?\\" + path;
  return path;
}

void deleteFileQuiet(const std::string& fileName) {
  if (fileName.empty()) return;
  THeld held;
  if (takeHeld(fileName, held)) {
    dropHeld(held);
    return;
  }
  forgetTempFile(fileName);
  // unlink never removes a directory.
  (void)unlink(fileName.c_str());
}

std::string createPrivateTempDir() {
  const std::string dir = privateTempDir();
  std::string templ = dir + "jt-" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(templ.data()))
    throw EPDFWriteError("Cannot create a folder in the temporary folder " + dir + ": " + systemErrorText(errno));
  return templ + "/";
}

void deleteFolder(const std::string& folder, bool recursive) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return;
  // Every step goes from a descriptor: the folder is opened in its parent
  // without following a link, each subfolder in its folder the same way, and
  // the walk goes back up only into the very folder it came from. A folder
  // swapped for a link meanwhile is never entered.
  const size_t slash = path.rfind('/');
  const std::string parentPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const int top = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return;
  struct Frame {
    std::string name;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<std::string> subfolders;
    bool listed = false;
  };
  const auto enter = [](int from, const std::string& name, Frame& frame) {
    const int fd = openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
      frame.name = name;
      frame.dev = st.st_dev;
      frame.ino = st.st_ino;
      return fd;
    }
    if (fd >= 0) close(fd);
    return -1;
  };
  std::vector<Frame> stack(1);
  int cur = enter(top, base, stack.back());
  if (cur < 0) stack.clear();
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (!f.listed) {
      f.listed = true;
      const int listFd = dup(cur);
      DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
      if (!dir && listFd >= 0) close(listFd);
      while (dir) {
        const dirent* e = readdir(dir);
        if (!e) break;
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (fstatat(cur, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
          (void)unlinkat(cur, name.c_str(), 0);
        } else if (recursive) {
          f.subfolders.push_back(name);
        }
      }
      if (dir) closedir(dir);
    }
    if (!f.subfolders.empty()) {
      const std::string name = std::move(f.subfolders.back());
      f.subfolders.pop_back();
      Frame child;
      const int fd = enter(cur, name, child);
      if (fd >= 0) {
        close(cur);
        cur = fd;
        stack.push_back(std::move(child));
      }
      continue;
    }
    // Emptied (or what stays, stays): back up and remove it there.
    const std::string name = f.name;
    const dev_t dev = f.dev;
    const ino_t ino = f.ino;
    stack.pop_back();
    int up = top;
    if (!stack.empty()) {
      up = openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat st;
      if (up < 0 || fstat(up, &st) != 0 || st.st_dev != stack.back().dev || st.st_ino != stack.back().ino) {
        // Moved away while it was walked: stop rather than go astray.
        if (up >= 0) close(up);
        break;
      }
    }
    close(cur);
    cur = -1;
    struct stat st;
    if (fstatat(up, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev && st.st_ino == ino)
      (void)unlinkat(up, name.c_str(), AT_REMOVEDIR);
    if (!stack.empty()) cur = up;
  }
  if (cur >= 0) close(cur);
  close(top);
}

int64_t fileSizeByName(const std::string& fileName) {
  struct stat st;
  if (fileName.empty() || stat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}
