#include "automation_trust.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace qauto {

namespace {

std::atomic<bool> g_privilegedForTest{false};

// Links followed in one walk, as the kernel allows.
constexpr int kMaxLinks = 40;

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool trustedUser(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// The user a name stands for; false when there is none.
bool uidOfName(const char* name, uid_t& uid) {
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  while (::getpwnam_r(name, &pw, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return false;
  uid = found->pw_uid;
  return true;
}

// Whether a group holds no one but the effective user and root: its member
// list, and every user whose primary group it is (a user-private group, as
// systems whose users work with umask 002 give each user). Root's group
// counts as root. A group that cannot be read holds someone unknown.
bool groupHoldsOnlyTrustedUsers(gid_t gid) {
  if (gid == 0) return true;
  std::vector<char> buffer(16384);
  group gr{};
  group* found = nullptr;
  while (::getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 22))
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return false;
  for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
    uid_t uid = 0;
    if (!uidOfName(*member, uid) || !trustedUser(uid)) return false;
  }
  // The user list is walked with the C library's one cursor: one walk at a
  // time in this module.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::vector<char> entry(16384);
  passwd pw{};
  passwd* user = nullptr;
  bool alone = true;
  ::setpwent();
  for (;;) {
    const int rc = ::getpwent_r(&pw, entry.data(), entry.size(), &user);
    if (rc == ENOENT || user == nullptr) {
      alone = alone && (rc == ENOENT || rc == 0);
      break;
    }
    if (rc != 0) {
      alone = false;
      break;
    }
    if (user->pw_gid == gid && !trustedUser(user->pw_uid)) {
      alone = false;
      break;
    }
  }
  ::endpwent();
  return alone;
}

// Whether users other than the effective one and root may write what st is.
bool othersMayWrite(const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && !groupHoldsOnlyTrustedUsers(st.st_gid);
}

std::string folderName(const std::string& path) { return path.empty() ? std::string("/") : path; }

// One walk from the root down to a file.
class Walk {
 public:
  Walk() = default;
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() {
    for (const Held& d : folders_) ::close(d.fd);
  }

  void run(const std::string& path);

 private:
  struct Held {
    int fd;
    std::string path;  // "" for the root
    struct stat st;
  };

  void refuse(const std::string& why, const std::string& fix) {
    why_ = why;
    fix_ = fix;
  }
  bool fail(const std::string& what, int error) {
    missing_ = error == ENOENT || error == ENOTDIR;
    why_ = what + (missing_ ? ": " : " cannot be looked at: ") + std::strerror(error);
    return false;
  }
  bool openRoot();
  // An entry found in the folder held last: refused when its folder lets
  // others replace it, or when it belongs to another user (a link excepted:
  // no one changes a link, they replace it, which its folder decides).
  bool entryTrusted(const Held& folder, const std::string& path, const struct stat& st);

  std::vector<Held> folders_;

 public:
  bool missing_ = false;
  std::string why_, fix_, resolved_;
  int fd_ = -1;
};

bool Walk::openRoot() {
  for (const Held& d : folders_) ::close(d.fd);
  folders_.clear();
  const int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return fail("the folder /", error);
  }
  folders_.push_back(Held{fd, "", st});
  if (!trustedUser(st.st_uid)) {
    refuse("the folder / belongs to another user (uid " + std::to_string(st.st_uid) + ")", "chown 0 /");
    return false;
  }
  return true;
}

bool Walk::entryTrusted(const Held& folder, const std::string& path, const struct stat& st) {
  const struct stat& fst = folder.st;
  const std::string where = folderName(folder.path);
  if (!trustedUser(fst.st_uid)) {
    refuse("the folder " + where + " belongs to another user (uid " + std::to_string(fst.st_uid) + ")",
           "chown " + std::to_string(::geteuid()) + " " + where);
    return false;
  }
  if (othersMayWrite(fst)) {
    const bool sticky = (fst.st_mode & S_ISVTX) != 0;
    if (!sticky) {
      refuse("the folder " + where + " may be written by other users (mode " + octal(fst.st_mode) + ")",
             "chmod go-w " + where);
      return false;
    }
    if (!trustedUser(st.st_uid)) {
      refuse(path + " belongs to another user (uid " + std::to_string(st.st_uid) + ") in the shared folder " +
                 where,
             "chown " + std::to_string(::geteuid()) + " " + path);
      return false;
    }
  }
  if (S_ISLNK(st.st_mode)) return true;
  if (!trustedUser(st.st_uid)) {
    refuse(path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")",
           "chown " + std::to_string(::geteuid()) + " " + path);
    return false;
  }
  return true;
}

void Walk::run(const std::string& path) {
  std::deque<std::string> parts;
  auto pushFront = [&parts](const std::string& text) {
    std::vector<std::string> split;
    size_t at = 0;
    while (at <= text.size()) {
      size_t slash = text.find('/', at);
      if (slash == std::string::npos) slash = text.size();
      if (slash > at) split.push_back(text.substr(at, slash - at));
      at = slash + 1;
    }
    parts.insert(parts.begin(), split.begin(), split.end());
  };
  std::string start = path;
  if (start.empty()) {
    fail("an empty path", ENOENT);
    return;
  }
  if (start.front() != '/') {
    // Relative to the current folder, which is walked from the root too.
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE || cwd.size() > (1u << 20)) {
        fail(path, errno);
        return;
      }
      cwd.resize(cwd.size() * 2);
    }
    start = std::string(cwd.data()) + "/" + start;
  }
  pushFront(start);
  if (!openRoot()) return;
  int links = 0;
  while (!parts.empty()) {
    const std::string name = parts.front();
    parts.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (folders_.size() > 1) {
        ::close(folders_.back().fd);
        folders_.pop_back();
      }
      continue;
    }
    const Held& folder = folders_.back();
    const std::string at = folder.path + "/" + name;
    const int fd = ::openat(folder.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      const int error = errno;
      if (fd >= 0) ::close(fd);
      fail(path, error);
      return;
    }
    if (!entryTrusted(folder, at, st)) {
      ::close(fd);
      return;
    }
    if (S_ISLNK(st.st_mode)) {
      std::vector<char> target(4096);
      const ssize_t n = ::readlinkat(fd, "", target.data(), target.size());
      ::close(fd);
      if (n <= 0 || static_cast<size_t>(n) >= target.size() || ++links > kMaxLinks) {
        fail(path, n < 0 ? errno : ELOOP);
        return;
      }
      const std::string text(target.data(), static_cast<size_t>(n));
      pushFront(text);
      if (text.front() == '/' && !openRoot()) return;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      folders_.push_back(Held{fd, at, st});
      continue;
    }
    ::close(fd);
    if (!parts.empty()) {
      fail(path, ENOTDIR);
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      why_ = path + " is no regular file";
      return;
    }
    // The file itself, opened in the folder the walk holds: no one else can
    // have replaced it there since it was looked at, and its own descriptor
    // is what is judged.
    const int file = ::openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat fst {};
    if (file < 0 || ::fstat(file, &fst) != 0) {
      const int error = errno;
      if (file >= 0) ::close(file);
      fail(path, error);
      return;
    }
    if (!S_ISREG(fst.st_mode) || !trustedUser(fst.st_uid)) {
      ::close(file);
      refuse(path + " belongs to another user (uid " + std::to_string(fst.st_uid) + ")",
             "chown " + std::to_string(::geteuid()) + " " + at);
      return;
    }
    if (othersMayWrite(fst)) {
      ::close(file);
      refuse(path + " may be written by other users (mode " + octal(fst.st_mode) + ")", "chmod go-w " + at);
      return;
    }
    fd_ = file;
    resolved_ = at;
    return;
  }
  why_ = path + " is a folder";
}

}  // namespace

TrustedFile::TrustedFile(TrustedFile&& other) noexcept
    : fd_(other.fd_), missing_(other.missing_), why_(std::move(other.why_)), fix_(std::move(other.fix_)),
      resolved_(std::move(other.resolved_)) {
  other.fd_ = -1;
}

TrustedFile& TrustedFile::operator=(TrustedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
    missing_ = other.missing_;
    why_ = std::move(other.why_);
    fix_ = std::move(other.fix_);
    resolved_ = std::move(other.resolved_);
  }
  return *this;
}

TrustedFile::~TrustedFile() {
  if (fd_ >= 0) ::close(fd_);
}

TrustedFile openTrusted(const std::string& path) {
  TrustedFile out;
  Walk walk;
  walk.run(path);
  out.fd_ = walk.fd_;
  out.missing_ = walk.missing_;
  out.why_ = walk.why_;
  out.fix_ = walk.fix_;
  out.resolved_ = walk.resolved_;
  return out;
}

std::string writableByOthers(const std::string& path) { return openTrusted(path).why(); }

bool readWhole(int fd, std::string& text, size_t limit, int& error) {
  text.clear();
  error = 0;
  char buffer[16384];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return false;
    }
    if (n == 0) return true;
    if (text.size() + static_cast<size_t>(n) > limit) return false;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

bool readTrusted(const TrustedFile& file, std::string& text, size_t limit) {
  text.clear();
  int error = 0;
  return file.trusted() && readWhole(file.fd(), text, limit, error);
}

std::string descriptorPath(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  struct stat viaProc {}, direct {};
  if (::stat(path.c_str(), &viaProc) != 0 || ::fstat(fd, &direct) != 0 || viaProc.st_ino != direct.st_ino ||
      viaProc.st_dev != direct.st_dev)
    return {};
  return path;
}

namespace {
// The system refuses a mapping of the file for want of memory.
bool mappingLacksMemory(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return false;
  void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return errno == ENOMEM;
  ::munmap(map, static_cast<size_t>(st.st_size));
  return false;
}
}  // namespace

void* loadTrustedLibrary(const TrustedFile& file, std::string& why) {
  why.clear();
  if (!file.trusted()) {
    why = file.why();
    return nullptr;
  }
  const std::string byDescriptor = descriptorPath(file.fd());
  const std::string name = byDescriptor.empty() ? file.resolved() : byDescriptor;
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    why = error != nullptr ? error : name;
    // The loader's text for a mapping the system refused does not say why
    // (nor does errno, which the loader keeps): the file mapped again tells
    // whether that was memory.
    if (why.find("failed to map segment") != std::string::npos && mappingLacksMemory(file.fd()))
      why += std::string(": ") + std::strerror(ENOMEM);
    // The loader names what it was given: the descriptor means nothing to a reader.
    for (size_t p = 0; !byDescriptor.empty() && (p = why.find(byDescriptor, p)) != std::string::npos;
         p += file.resolved().size())
      why.replace(p, byDescriptor.size(), file.resolved());
  }
  return handle;
}

std::string toolkitVariable(const char* name) {
  if (g_privilegedForTest.load()) return {};
  const char* value = ::secure_getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

void setPrivilegedForTest(bool privileged) { g_privilegedForTest.store(privileged); }

}  // namespace qauto
