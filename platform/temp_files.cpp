#include "temp_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "codepage.h"
#include "interrupted_calls.h"
#include "pdf_exception.h"
#include "system_errors.h"

namespace {

std::mutex g_tempDirMutex;
std::string g_configuredTempDir;

// Made at the first registration and freed when removal empties it, so a
// library unloaded after its last job keeps nothing allocated.
std::mutex g_tempListMutex;
std::set<std::string>* g_tempList = nullptr;

// The private folder chosen for each temporary folder, decided once per
// job: the fixed name, or one of the process's own where that name was
// taken. Made at the first choice and freed when the last job ends, like
// the lists. The folder is known by its identity, and the process holds it
// (see holdPrivateFolder) through liveFd.
struct TPrivateFolder {
  std::string path;  // no trailing "/"
  bool ownMade = false;
  dev_t dev = 0;
  ino_t ino = 0;
  // False where the file system holds no modes (vfat, exFAT): every folder
  // shows what the mount gives, so what a folder shows tells nothing.
  bool modesHeld = true;
  int liveFd = -1;
  pid_t livePid = 0;
  uint64_t lastUse = 0;
};
std::mutex g_privateMutex;
std::map<std::string, TPrivateFolder>* g_privateFolders = nullptr;
uint64_t g_privateUses = 0;
int g_jobsRunning = 0;
// Work outside any job (a reader's swap files in a host) keeps no more than
// these choices, each with its descriptor: the least recently used goes.
// Running jobs keep theirs, one for each temporary folder they use.
constexpr size_t kMaxPrivateFolders = 8;

// Ends the hold of folder, the choice made for the temporary folder temp,
// and removes it where it is a folder of the process's own and empty: what
// a stopped job left in one stays for the sweep of a later run.
void letGoOfChoice(const std::string& temp, TPrivateFolder& folder) {
  if (folder.liveFd >= 0) close(folder.liveFd);
  folder.liveFd = -1;
  if (!folder.ownMade) return;
  const int tempFd = open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tempFd < 0) return;
  const std::string name = folder.path.substr(folder.path.rfind('/') + 1);
  struct stat st;
  if (fstatat(tempFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      st.st_dev == folder.dev && st.st_ino == folder.ino)
    (void)unlinkat(tempFd, name.c_str(), AT_REMOVEDIR);
  close(tempFd);
}

void letGoOfChoices(std::map<std::string, TPrivateFolder>* folders) {
  if (!folders) return;
  for (auto& [temp, folder] : *folders) letGoOfChoice(temp, folder);
  delete folders;
}

// Lets go of every choice; the next use chooses again.
void removeOwnPrivateFolders() {
  std::map<std::string, TPrivateFolder>* folders = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_privateMutex);
    std::swap(folders, g_privateFolders);
  }
  letGoOfChoices(folders);
}

// mkdtemp on templ (ending in "XXXXXX"), made again when a signal cut it
// short: its failure leaves the tail written over, so it is put back first.
bool makeUniqueFolder(std::string& templ) {
  const size_t tail = templ.size() - 6;
  return retryInterrupted([&] {
           templ.replace(tail, 6, "XXXXXX");
           return mkdtemp(templ.data()) ? 0 : -1;
         }) == 0;
}

// Exists as a folder, or could be created (one level).
bool ensureDirectory(const std::string& dir, int& err) {
  if (directoryExists(dir)) return true;
  if (retryInterrupted([&] { return mkdir(dir.c_str(), 0700); }) == 0 || directoryExists(dir)) return true;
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
  {
    std::lock_guard<std::mutex> lock(g_tempListMutex);
    std::swap(files, g_tempList);
  }
  int removed = 0;
  if (files) {
    for (const auto& f : *files)
      if (unlink(f.c_str()) == 0) ++removed;
    delete files;
  }
  removed += deleteHeldFiles();
  removeOwnPrivateFolders();
  return removed;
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

// The chosen folder is still there, the very folder chosen (and, where the
// file system holds modes, still closed to others).
bool stillChosen(const TPrivateFolder& folder) {
  struct stat st;
  return lstat(folder.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == folder.dev &&
         st.st_ino == folder.ino && (!folder.modesHeld || (st.st_uid == geteuid() && (st.st_mode & 077) == 0));
}

// The fixed name is taken only when it is the user's own folder, closed to
// others. Anything else there (another user's folder, a link, a folder the
// user opened to a team) is left as it is, and the process makes a folder of
// its own under a name no one can guess; the process id in that name lets a
// later run clear it once this process is gone. A folder of its own that
// shows another owner or mode than it was made with tells that the file
// system holds none (vfat, exFAT): the fixed name's folder, showing the
// same, is then the user's as far as the file system can tell, and taken.
TPrivateFolder choosePrivateFolder(const std::string& temp, const std::string& fixed) {
  if (retryInterrupted([&] { return mkdir(fixed.c_str(), 0700); }) != 0 && errno != EEXIST)
    throw EPDFWriteError("Cannot create the private folder " + fixed + ": " + systemErrorText(errno));
  struct stat st;
  const bool folder = lstat(fixed.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (folder && st.st_uid == geteuid() && (st.st_mode & 077) == 0)
    return TPrivateFolder{.path = fixed, .dev = st.st_dev, .ino = st.st_ino};
  std::string templ = fixed + "-" + std::to_string(getpid()) + "-XXXXXX";
  if (!makeUniqueFolder(templ))
    throw EPDFWriteError("Cannot create a private folder in " + temp + ": " + systemErrorText(errno));
  struct stat made;
  if (lstat(templ.c_str(), &made) != 0) {
    const int err = errno;
    (void)rmdir(templ.c_str());
    throw EPDFWriteError("Cannot create a private folder in " + temp + ": " + systemErrorText(err));
  }
  const bool modesHeld = made.st_uid == geteuid() && (made.st_mode & 0777) == 0700;
  if (!modesHeld && folder && st.st_uid == made.st_uid && (st.st_mode & 07777) == (made.st_mode & 07777)) {
    (void)rmdir(templ.c_str());
    return TPrivateFolder{.path = fixed, .dev = st.st_dev, .ino = st.st_ino, .modesHeld = false};
  }
  return TPrivateFolder{
      .path = templ, .ownMade = true, .dev = made.st_dev, .ino = made.st_ino, .modesHeld = modesHeld};
}

}  // namespace

std::string privateTempDir() {
  const std::string temp = getTempDir();
  const std::string fixed = temp + privateFolderName();
  TPrivateFolder chosen;
  {
    std::lock_guard<std::mutex> lock(g_privateMutex);
    if (g_privateFolders) {
      auto it = g_privateFolders->find(temp);
      if (it != g_privateFolders->end() && stillChosen(it->second)) {
        it->second.lastUse = ++g_privateUses;
        // A process forked since holds the folder under its own id.
        if (it->second.livePid != getpid()) {
          if (it->second.liveFd >= 0) close(it->second.liveFd);
          it->second.liveFd = holdPrivateFolder(it->second.path);
          it->second.livePid = getpid();
        }
        return it->second.path + "/";
      }
      if (it != g_privateFolders->end()) {
        letGoOfChoice(temp, it->second);
        g_privateFolders->erase(it);
      }
      // Room for the new choice: the least recently used is let go. Not
      // while jobs run: one may be using it (they are let go at their end).
      while (g_jobsRunning == 0 && g_privateFolders->size() >= kMaxPrivateFolders) {
        auto oldest = g_privateFolders->begin();
        for (auto i = oldest; i != g_privateFolders->end(); ++i)
          if (i->second.lastUse < oldest->second.lastUse) oldest = i;
        letGoOfChoice(oldest->first, oldest->second);
        g_privateFolders->erase(oldest);
      }
    }
    chosen = choosePrivateFolder(temp, fixed);
    chosen.liveFd = holdPrivateFolder(chosen.path);
    chosen.livePid = getpid();
    chosen.lastUse = ++g_privateUses;
    try {
      if (!g_privateFolders) g_privateFolders = new std::map<std::string, TPrivateFolder>();
      (*g_privateFolders)[temp] = chosen;
    } catch (...) {
      letGoOfChoice(temp, chosen);
      throw;
    }
  }
  if (!chosen.ownMade) removeStaleTempFiles(fixed);
  removeStalePrivateFolders(temp, chosen.modesHeld);
  return chosen.path + "/";
}

TPrivateFolderUse::TPrivateFolderUse() {
  std::lock_guard<std::mutex> lock(g_privateMutex);
  ++g_jobsRunning;
}

TPrivateFolderUse::~TPrivateFolderUse() {
  std::map<std::string, TPrivateFolder>* folders = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_privateMutex);
    if (--g_jobsRunning == 0) std::swap(folders, g_privateFolders);
  }
  letGoOfChoices(folders);
}

void sweepPrivateTempDir() {
  const std::string temp = getTempDir();
  const std::string fixed = temp + privateFolderName();
  bool chosenFixed = false, modesHeld = true;
  {
    std::lock_guard<std::mutex> lock(g_privateMutex);
    if (g_privateFolders) {
      auto it = g_privateFolders->find(temp);
      chosenFixed = it != g_privateFolders->end() && !it->second.ownMade;
      if (it != g_privateFolders->end()) modesHeld = it->second.modesHeld;
    }
  }
  if (chosenFixed || ownPrivateFolder(fixed)) removeStaleTempFiles(fixed);
  removeStalePrivateFolders(temp, modesHeld);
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
  if (deleteHeldFile(fileName)) return;
  forgetTempFile(fileName);
  // unlink never removes a directory.
  (void)unlink(fileName.c_str());
}

std::string createPrivateTempDir() {
  const std::string dir = privateTempDir();
  std::string templ = dir + "jt-" + std::to_string(getpid()) + "-XXXXXX";
  // Room for the slash before the folder exists: nothing allocates once it
  // does, so a folder made is always handed back to be removed.
  templ.reserve(templ.size() + 1);
  if (!makeUniqueFolder(templ))
    throw EPDFWriteError("Cannot create a folder in the temporary folder " + dir + ": " + systemErrorText(errno));
  templ.push_back('/');
  return templ;
}

int deleteFolder(const std::string& folder, bool recursive) noexcept {
  // It runs where memory may have run out (a job's clean-up while a failure
  // unwinds), so it allocates nothing: the name is copied to a fixed buffer,
  // the folders are listed with getdents64 into one on the stack (no DIR,
  // which mallocs), and the way down is kept in a fixed table. Every step
  // goes from a descriptor: the folder is opened in its parent without
  // following a link, each subfolder in its folder the same way, and the walk
  // goes back up only into the very folder it came from, so a folder swapped
  // for a link meanwhile is never entered.
  char path[PATH_MAX];
  size_t len = std::strlen(folder.c_str());
  if (len == 0 || len >= sizeof path) return ENAMETOOLONG;
  std::memcpy(path, folder.c_str(), len + 1);
  while (len > 1 && path[len - 1] == '/') path[--len] = '\0';
  if (std::strcmp(path, "/") == 0) return EBUSY;
  char* slash = std::strrchr(path, '/');
  const char* parent = ".";
  const char* base = path;
  if (slash == path) {
    parent = "/";
    base = path + 1;
  } else if (slash) {
    *slash = '\0';
    parent = path;
    base = slash + 1;
  }
  const int top = open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return errno == ENOENT ? 0 : errno;
  // The first removal that failed tells why the folder stays.
  int failure = 0;
  const auto failed = [&failure] {
    if (failure == 0) failure = errno;
  };

  // A folder on the way down: which it is, and where its listing goes on
  // when the walk comes back from the subfolder it entered (at that
  // subfolder's own entry, which is then removed if it was emptied, and not
  // entered again in this pass). A pass that removed something is followed
  // by another from the start, since removals may move the offsets.
  struct Frame {
    dev_t dev;
    ino_t ino;
    off_t childAt;
    ino_t skipIno;
    bool removed;
  };
  // A tree deeper than this keeps what lies below (nothing the toolkit makes
  // comes close; paths stop at PATH_MAX well before).
  constexpr int kMaxDepth = 1024;
  Frame stack[kMaxDepth];
  int depth = 0;
  int cur = openat(top, base, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (cur < 0 || fstat(cur, &st) != 0) {
    const int err = errno == ENOENT ? 0 : errno;
    if (cur >= 0) close(cur);
    close(top);
    return err;
  }
  const dev_t topDev = st.st_dev;
  const ino_t topIno = st.st_ino;
  stack[depth++] = Frame{st.st_dev, st.st_ino, 0, 0, false};
  off_t at = 0;  // the offset of the next entry of cur's listing
  alignas(8) char buffer[4096];
  while (cur >= 0) {
    Frame& f = stack[depth - 1];
    bool entered = false;
    for (;;) {
      const ssize_t n = getdents64(cur, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n && !entered;) {
        const auto* e = reinterpret_cast<const dirent64*>(buffer + i);
        i += e->d_reclen;
        const off_t entryAt = at;
        at = e->d_off;
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (fstatat(cur, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
          if (unlinkat(cur, name, 0) == 0)
            f.removed = true;
          else if (errno != ENOENT)
            failed();
          continue;
        }
        if (!recursive) continue;
        if (unlinkat(cur, name, AT_REMOVEDIR) == 0) {
          f.removed = true;
          continue;
        }
        if (st.st_ino == f.skipIno || depth == kMaxDepth) continue;
        const int fd = openat(cur, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened;
        if (fd < 0 || fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
          if (fd >= 0) close(fd);
          continue;
        }
        f.childAt = entryAt;
        f.skipIno = st.st_ino;
        stack[depth++] = Frame{opened.st_dev, opened.st_ino, 0, 0, false};
        close(cur);
        cur = fd;
        at = 0;
        entered = true;
      }
      if (entered) break;
    }
    if (entered) continue;
    if (f.removed && lseek(cur, 0, SEEK_SET) == 0) {
      // Again from the start: an entry an earlier removal moved may have
      // been passed over.
      f.removed = false;
      f.skipIno = 0;
      at = 0;
      continue;
    }
    --depth;
    int up = -1;
    if (depth > 0) {
      // Back up, only into the folder the walk came from.
      up = openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      const Frame& p = stack[depth - 1];
      if (up >= 0 && (fstat(up, &st) != 0 || st.st_dev != p.dev || st.st_ino != p.ino)) {
        close(up);
        up = -1;
      }
      // At the child's entry: removed there when emptied.
      if (up >= 0) at = lseek(up, p.childAt, SEEK_SET) == p.childAt ? p.childAt : -1;
      if (up >= 0 && at < 0) {
        at = 0;
        if (lseek(up, 0, SEEK_SET) != 0) {
          close(up);
          up = -1;
        }
      }
    }
    close(cur);
    cur = up;  // -1 ends the walk: done, or moved away while it was walked
  }
  if (fstatat(top, base, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == topDev && st.st_ino == topIno &&
      unlinkat(top, base, AT_REMOVEDIR) != 0)
    failed();
  close(top);
  return failure;
}

int64_t fileSizeByName(const std::string& fileName) {
  struct stat st;
  if (fileName.empty() || stat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}
