#include "temp_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "codepage.h"
#include "pdf_exception.h"

namespace {

std::mutex g_tempDirMutex;
std::string g_configuredTempDir;

// Made at the first registration and freed when removal empties it, so a
// library unloaded after its last job keeps nothing allocated.
std::mutex g_tempListMutex;
std::set<std::string>* g_tempList = nullptr;

// Nameless files by their /proc path: the descriptor that keeps each alive,
// and how messages name it. Made and freed as the list above.
struct TNameless {
  int fd = -1;
  std::string folder;
  std::string shown;
};
std::map<std::string, TNameless>* g_nameless = nullptr;

// Takes a nameless file off the list; its descriptor is the caller's then.
bool takeNameless(const std::string& path, TNameless& out) {
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  if (!g_nameless) return false;
  auto it = g_nameless->find(path);
  if (it == g_nameless->end()) return false;
  out = it->second;
  g_nameless->erase(it);
  if (g_nameless->empty()) {
    delete g_nameless;
    g_nameless = nullptr;
  }
  return true;
}

std::string systemErrorText(int err) {
  char buffer[256];
  // GNU strerror_r returns the text, possibly not in buffer.
  return std::string(strerror_r(err, buffer, sizeof buffer));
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
  std::map<std::string, TNameless>* nameless = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_tempListMutex);
    std::swap(files, g_tempList);
    std::swap(nameless, g_nameless);
  }
  int removed = 0;
  if (files) {
    for (const auto& f : *files)
      if (unlink(f.c_str()) == 0) ++removed;
    delete files;
  }
  if (nameless) {
    for (const auto& [path, file] : *nameless)
      if (close(file.fd) == 0) ++removed;
    delete nameless;
  }
  return removed;
}

std::atomic<bool> g_namelessAllowed{true};

void allowNamelessFiles(bool allowed) { g_namelessAllowed = allowed; }

std::string createNamelessFile(const std::string& folder, const std::string& shown) {
  if (!g_namelessAllowed) return {};
  const std::string dir = folder.empty() ? std::string(".") : folder;
  const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Without /proc the file could not be opened again by its path.
  struct stat viaProc, direct;
  if (stat(path.c_str(), &viaProc) != 0 || fstat(fd, &direct) != 0 || viaProc.st_ino != direct.st_ino) {
    close(fd);
    return {};
  }
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  if (!g_nameless) g_nameless = new std::map<std::string, TNameless>();
  (*g_nameless)[path] = TNameless{fd, withTrailingSlash(dir), shown};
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
    throw EPDFWriteError("Cannot create a temporary file in " + dir + ": " + systemErrorText(err));
  }
  return TTempFile{path, fd};
}

bool isNamelessFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  return g_nameless && g_nameless->count(path) > 0;
}

void nameNamelessFile(const std::string& path, const std::string& linkName, unsigned mode) {
  TNameless file;
  if (!takeNameless(path, file)) throw EPDFWriteError("Cannot write " + linkName + ": the file is gone");
  const bool ok = fchmod(file.fd, static_cast<mode_t>(mode)) == 0 &&
                  linkat(AT_FDCWD, path.c_str(), AT_FDCWD, linkName.c_str(), AT_SYMLINK_FOLLOW) == 0;
  const int err = errno;
  close(file.fd);
  if (!ok) throw EPDFWriteError("Cannot write " + linkName + ": " + systemErrorText(err));
}

std::string shownFileName(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  if (g_nameless) {
    auto it = g_nameless->find(path);
    if (it != g_nameless->end()) return it->second.shown;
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

std::string getTempDir() {
  std::string dir = configuredTempDir();
  if (dir.empty() || !directoryExists(dir)) {
    const char* env = std::getenv("TMPDIR");
    dir = (env != nullptr && *env != 0) ? env : "/tmp";
  }
  dir = withTrailingSlash(dir);
  int err = 0;
  if (ensureDirectory(dir, err)) return dir;
  for (const char* fallback : {"/tmp/", "/var/tmp/"}) {
    if (ensureDirectory(fallback, err)) return fallback;
  }
  throw EPDFError(systemErrorText(err));
}

std::string getTempSubDir(const std::string& sub) {
  std::string dir = withTrailingSlash(getTempDir() + sub);
  int err = 0;
  if (!ensureDirectory(dir, err)) throw EPDFError(systemErrorText(err));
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
  if (guid.empty()) throw EPDFError("No temporary file name could be made: " + systemErrorText(errno));
  return dir + guid;
}

TTempFile createTempFile() {
  const std::string dir = getTempDir();
  removeStaleTempFiles(dir);
  int err = EEXIST;
  // A clash of random names is next to impossible; a few tries bound the loop.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string guid = newGUIDString();
    if (guid.empty()) throw EPDFError("No temporary file name could be made: " + systemErrorText(errno));
    std::string name = dir + "jt-" + std::to_string(getpid()) + "-" + guid + ".tmp";
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      registerTempFile(name);
      return TTempFile{name, fd};
    }
    err = errno;
    if (err != EEXIST && err != EINTR) break;
  }
  throw EPDFWriteError("Cannot create a temporary file in " + dir + ": " + systemErrorText(err));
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
  TNameless nameless;
  if (takeNameless(fileName, nameless)) {
    close(nameless.fd);  // its last name was never made: the file goes
    return;
  }
  forgetTempFile(fileName);
  // unlink never removes a directory.
  (void)unlink(fileName.c_str());
}

std::string createPrivateTempDir() {
  const std::string dir = withTrailingSlash(getTempDir());
  removeStaleTempFiles(dir);
  std::string templ = dir + "jt-" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(templ.data()))
    throw EPDFWriteError("Cannot create a folder in the temporary folder " + dir + ": " + systemErrorText(errno));
  return templ + "/";
}

void deleteFolder(const std::string& folder, bool recursive) {
  if (folder.empty()) return;
  struct Frame {
    std::string path;
    bool opened = false;
  };
  std::vector<Frame> stack{{withTrailingSlash(folder)}};
  while (!stack.empty()) {
    if (stack.back().opened) {
      // Its entries are gone (or were left): the folder itself goes now.
      const std::string path = stack.back().path;
      stack.pop_back();
      (void)rmdir(path.c_str());
      continue;
    }
    stack.back().opened = true;
    const std::string path = stack.back().path;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* dir = fdopendir(fd);
    if (!dir) {
      close(fd);
      continue;
    }
    std::vector<std::string> subfolders;
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (recursive) subfolders.push_back(path + name + "/");
      } else {
        (void)unlinkat(fd, name.c_str(), 0);
      }
    }
    closedir(dir);
    for (auto& s : subfolders) stack.push_back({std::move(s)});
  }
}

int64_t fileSizeByName(const std::string& fileName) {
  struct stat st;
  if (fileName.empty() || stat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}
