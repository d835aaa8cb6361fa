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

// The private folder chosen for each temporary folder, decided once: the
// fixed name, or one of this process's own where that name was taken. Made
// at the first choice and freed with the registered files, like the lists.
// The folder is known by its identity, and the process holds it (see
// holdPrivateFolder) through liveFd.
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
};
std::mutex g_privateMutex;
std::map<std::string, TPrivateFolder>* g_privateFolders = nullptr;
// A host that gives each job a temporary folder of its own keeps no more
// than these choices (folders of the process's own stay listed: they go
// when the process ends).
constexpr size_t kMaxPrivateFolders = 16;

void letGo(TPrivateFolder& folder) {
  if (folder.liveFd >= 0) close(folder.liveFd);
  folder.liveFd = -1;
}

// Removes the folders this process made for itself, where they are empty:
// what a stopped job left in one stays for the sweep of a later run.
void removeOwnPrivateFolders() {
  std::map<std::string, TPrivateFolder>* folders = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_privateMutex);
    std::swap(folders, g_privateFolders);
  }
  if (!folders) return;
  for (auto& [temp, folder] : *folders) {
    letGo(folder);
    if (!folder.ownMade) continue;
    const int tempFd = open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tempFd < 0) continue;
    const std::string name = folder.path.substr(folder.path.rfind('/') + 1);
    struct stat st;
    if (fstatat(tempFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        st.st_dev == folder.dev && st.st_ino == folder.ino)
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
  if (mkdir(fixed.c_str(), 0700) != 0 && errno != EEXIST)
    throw EPDFWriteError("Cannot create the private folder " + fixed + ": " + systemErrorText(errno));
  struct stat st;
  const bool folder = lstat(fixed.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (folder && st.st_uid == geteuid() && (st.st_mode & 077) == 0)
    return TPrivateFolder{.path = fixed, .dev = st.st_dev, .ino = st.st_ino};
  std::string templ = fixed + "-" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(templ.data()))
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
        // A process forked since holds the folder under its own id.
        if (it->second.livePid != getpid()) {
          letGo(it->second);
          it->second.liveFd = holdPrivateFolder(it->second.path);
          it->second.livePid = getpid();
        }
        return it->second.path + "/";
      }
      if (it != g_privateFolders->end()) {
        letGo(it->second);
        g_privateFolders->erase(it);
      }
    }
    chosen = choosePrivateFolder(temp, fixed);
    chosen.liveFd = holdPrivateFolder(chosen.path);
    chosen.livePid = getpid();
    try {
      if (!g_privateFolders) g_privateFolders = new std::map<std::string, TPrivateFolder>();
      if (g_privateFolders->size() >= kMaxPrivateFolders) {
        for (auto it = g_privateFolders->begin(); it != g_privateFolders->end();) {
          if (it->second.ownMade) {
            ++it;
            continue;
          }
          letGo(it->second);
          it = g_privateFolders->erase(it);
        }
      }
      (*g_privateFolders)[temp] = chosen;
    } catch (...) {
      letGo(chosen);
      throw;
    }
  }
  if (!chosen.ownMade) removeStaleTempFiles(fixed);
  removeStalePrivateFolders(temp, chosen.modesHeld);
  return chosen.path + "/";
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
