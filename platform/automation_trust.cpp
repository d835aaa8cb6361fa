#include "automation_trust.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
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

// Who other than the effective user and root may write a file or folder:
// nobody (mayWrite false), or what says so (the tail of the refusal after
// its name) and the command that mends it.
struct OthersWrite {
  bool mayWrite = false;
  std::string why, fix;
};

// The entries of an access ACL, as the kernel hands the attribute out: a
// little-endian header (version 2), then per entry a 16-bit tag, 16-bit
// permissions and a 32-bit id.
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10;
constexpr uint16_t kAclWrite = 0x02;

struct AclEntry {
  uint16_t tag, perm;
  uint32_t id;
};

uint32_t littleEndian(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// The raw access ACL of the object open on fd; 0 with text filled, else the
// errno (ENODATA: no ACL, the mode says it all). A descriptor opened only as
// a path (a folder of the walk) has no attributes to ask: the same folder
// is reached through it, as "." read only, or through /proc by its
// descriptor's name, never by its path again.
int readAclAttribute(int fd, std::string& text) {
  static const char* const kName = "system.posix_acl_access";
  auto fetch = [&text](auto&& get) {
    for (int tries = 0; tries < 4; ++tries) {
      const ssize_t size = get(nullptr, 0);
      if (size < 0) return errno;
      text.assign(static_cast<size_t>(size), '\0');
      const ssize_t n = get(text.data(), text.size());
      if (n >= 0) {
        text.resize(static_cast<size_t>(n));
        return 0;
      }
      if (errno != ERANGE) return errno;
    }
    return ERANGE;
  };
  int error = fetch([fd](char* b, size_t n) { return ::fgetxattr(fd, kName, b, n); });
  if (error != EBADF) return error;
  const int folder = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    error = fetch([folder](char* b, size_t n) { return ::fgetxattr(folder, kName, b, n); });
    ::close(folder);
    return error;
  }
  const int openError = errno;
  const std::string byDescriptor = descriptorPath(fd);
  if (byDescriptor.empty()) return openError;
  return fetch([&byDescriptor](char* b, size_t n) { return ::getxattr(byDescriptor.c_str(), kName, b, n); });
}

// Whether a group's write counts as another user's (see TrustedFile).
bool groupHoldsOthers(gid_t gid) { return !groupHoldsOnlyTrustedUsers(gid); }

// Judged by the mode, and where the group bits allow writing, by the access
// ACL if there is one: those bits are then its mask, and the named users and
// groups under it, and the owning group's own entry, are who may write.
OthersWrite othersMayWrite(int fd, const struct stat& st, const std::string& name) {
  OthersWrite out;
  const std::string byMode = " may be written by other users (mode " + octal(st.st_mode) + ")";
  if ((st.st_mode & S_IWOTH) != 0) return OthersWrite{true, byMode, "chmod go-w " + name};
  // Without group write the mask lets no entry write: nothing to read.
  if ((st.st_mode & S_IWGRP) == 0) return out;
  std::string raw;
  const int error = readAclAttribute(fd, raw);
  if (error == ENODATA || error == ENOTSUP) {
    if (groupHoldsOthers(st.st_gid)) out = OthersWrite{true, byMode, "chmod go-w " + name};
    return out;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  if (error != 0 || raw.size() < 4 || (raw.size() - 4) % 8 != 0 || littleEndian(bytes, 4) != kAclVersion) {
    out.mayWrite = true;
    out.why = "'s access list cannot be read (" +
              std::string(error != 0 ? std::strerror(error) : "not a version 2 list") + ")";
    // Without group write in the mode (the mask) no entry can write.
    out.fix = "chmod g-w " + name;
    return out;
  }
  std::vector<AclEntry> entries;
  uint16_t mask = 07;  // a list without a mask (it names no one) holds nothing back
  for (size_t at = 4; at < raw.size(); at += 8) {
    const AclEntry e{static_cast<uint16_t>(littleEndian(bytes + at, 2)),
                     static_cast<uint16_t>(littleEndian(bytes + at + 2, 2)), littleEndian(bytes + at + 4, 4)};
    if (e.tag == kAclMask) mask = e.perm;
    entries.push_back(e);
  }
  std::string who, spec;
  bool ownerGroup = false;
  for (const AclEntry& e : entries) {
    if ((e.perm & mask & kAclWrite) == 0) continue;
    if (e.tag == kAclGroupObj) {
      ownerGroup = ownerGroup || groupHoldsOthers(st.st_gid);
      continue;
    }
    const bool user = e.tag == kAclUser;
    if (!user && e.tag != kAclGroup) continue;
    if (user ? trustedUser(e.id) : !groupHoldsOthers(e.id)) continue;
    who += std::string(who.empty() ? "" : ", ") + (user ? "user " : "group ") + std::to_string(e.id);
    spec += std::string(spec.empty() ? "" : ",") + (user ? "u:" : "g:") + std::to_string(e.id);
  }
  if (!who.empty())
    return OthersWrite{true, " may be written by other users (its access list lets " + who + " write)",
                       "setfacl -x " + spec + " " + name};
  if (ownerGroup) out = OthersWrite{true, byMode, "chmod go-w " + name};
  return out;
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
    // What no caller took (memory ran out before it could).
    for (const int fd : {fd_, readable_})
      if (fd >= 0) ::close(fd);
  }

  void run(const std::string& path);

 private:
  struct Held {
    int fd;
    std::string path;  // "" for the root
    struct stat st;
    OthersWrite others;
  };
  Held hold(int fd, const std::string& path, const struct stat& st) {
    return Held{fd, path, st, othersMayWrite(fd, st, folderName(path))};
  }

  // fixOwner owns what the fix changes (the user or root: the walk refuses
  // what others own with a chown, kChownFix): only it and root may run the
  // fix, and only root a chown.
  static constexpr uid_t kChownFix = static_cast<uid_t>(-1);
  void refuse(const std::string& why, const std::string& fix, uid_t fixOwner) {
    why_ = why;
    fix_ = fix;
    const uid_t self = ::geteuid();
    mender_ = self == 0 || fixOwner == self ? "" : "root";
  }
  bool fail(const std::string& what, int error) {
    error_ = error;
    missing_ = error == ENOENT || error == ENOTDIR;
    why_ = what + (missing_ ? ": " : " cannot be looked at: ") + std::strerror(error);
    return false;
  }
  bool openRoot();
  // An entry found in the folder held last: refused when its folder lets
  // others replace it, or when it belongs to another user (a link excepted:
  // no one changes a link, they replace it, which its folder decides).
  bool entryTrusted(const Held& folder, const std::string& path, const struct stat& st);
  // The regular file name in the folder open on folderFd, read only and
  // blocking again, or -1 with why_ saying why (a link, no regular file,
  // the system's reason).
  int openEntry(int folderFd, const std::string& name, const std::string& path);
  // The file's own owner and mode, as the rule judges the last step of a walk.
  bool fileTrusted(int file, const std::string& path, const std::string& at, const struct stat& fst);

  std::vector<Held> folders_;
  bool endsInFolder_ = false;

 public:
  // The entry name of the folder dir, opened in the folder the walk holds
  // without following a link: fd_ when trusted, else readable_ when it is
  // a regular file that could be opened.
  void openInFolder(const std::string& dir, const std::string& name);

  bool missing_ = false;
  int error_ = 0;
  std::string why_, fix_, mender_, resolved_;
  int fd_ = -1;
  int readable_ = -1;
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
  folders_.push_back(hold(fd, "", st));
  if (!trustedUser(st.st_uid)) {
    refuse("the folder / belongs to another user (uid " + std::to_string(st.st_uid) + ")", "chown 0 /", kChownFix);
    return false;
  }
  return true;
}

bool Walk::entryTrusted(const Held& folder, const std::string& path, const struct stat& st) {
  const struct stat& fst = folder.st;
  const std::string where = folderName(folder.path);
  if (!trustedUser(fst.st_uid)) {
    refuse("the folder " + where + " belongs to another user (uid " + std::to_string(fst.st_uid) + ")",
           "chown " + std::to_string(::geteuid()) + " " + where, kChownFix);
    return false;
  }
  if (folder.others.mayWrite) {
    const bool sticky = (fst.st_mode & S_ISVTX) != 0;
    if (!sticky) {
      refuse("the folder " + where + folder.others.why, folder.others.fix, fst.st_uid);
      return false;
    }
    if (!trustedUser(st.st_uid)) {
      refuse(path + " belongs to another user (uid " + std::to_string(st.st_uid) + ") in the shared folder " +
                 where,
             "chown " + std::to_string(::geteuid()) + " " + path, kChownFix);
      return false;
    }
  }
  if (S_ISLNK(st.st_mode)) return true;
  if (!trustedUser(st.st_uid)) {
    refuse(path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")",
           "chown " + std::to_string(::geteuid()) + " " + path, kChownFix);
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
      folders_.push_back(hold(fd, at, st));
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
    // is what is judged. Never blocking: a FIFO put there in between is
    // told, not waited on.
    const int file = openEntry(folder.fd, name, path);
    if (file < 0) return;
    struct stat fst {};
    (void)::fstat(file, &fst);
    if (!fileTrusted(file, path, at, fst)) {
      ::close(file);
      return;
    }
    fd_ = file;
    resolved_ = at;
    return;
  }
  why_ = path + " is a folder";
  endsInFolder_ = true;
}

int Walk::openEntry(int folderFd, const std::string& name, const std::string& path) {
  const int file = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (file < 0 || ::fstat(file, &st) != 0) {
    const int error = errno;
    if (file >= 0) ::close(file);
    if (error == ELOOP) why_ = path + " is a link, not a regular file";
    else if (error == ENOENT || error == ENOTDIR) fail(path, error);
    else {
      error_ = error;
      why_ = path + " cannot be read: " + std::strerror(error);
    }
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(file);
    why_ = path + " is no regular file (" +
           (S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a FIFO" : "a device or socket") + ")";
    return -1;
  }
  // Read as any file: a read waits for the data.
  const int flags = ::fcntl(file, F_GETFL);
  if (flags < 0 || ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(file);
    fail(path, error);
    return -1;
  }
  return file;
}

bool Walk::fileTrusted(int file, const std::string& path, const std::string& at, const struct stat& fst) {
  if (!trustedUser(fst.st_uid)) {
    refuse(path + " belongs to another user (uid " + std::to_string(fst.st_uid) + ")",
           "chown " + std::to_string(::geteuid()) + " " + at, kChownFix);
    return false;
  }
  if (const OthersWrite others = othersMayWrite(file, fst, at); others.mayWrite) {
    refuse(path + others.why, others.fix, fst.st_uid);
    return false;
  }
  return true;
}

void Walk::openInFolder(const std::string& dir, const std::string& name) {
  const std::string path = (dir.ends_with('/') ? dir : dir + "/") + name;
  run(dir);
  if (!endsInFolder_) {
    // The folder is missing or refused: the entry is opened where the
    // folder's own path leads only to tell what it holds.
    const std::string folderWhy = why_;
    const bool folderMissing = missing_;
    why_.clear();
    const int folderFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
      fail(path, errno);
      return;
    }
    readable_ = openEntry(folderFd, name, path);
    ::close(folderFd);
    if (readable_ >= 0) {
      why_ = folderWhy;
      missing_ = folderMissing;
    }
    return;
  }
  why_.clear();
  const Held& folder = folders_.back();
  const int file = openEntry(folder.fd, name, path);
  if (file < 0) return;
  struct stat st {};
  (void)::fstat(file, &st);
  const std::string at = folder.path + "/" + name;
  if (entryTrusted(folder, at, st) && fileTrusted(file, path, at, st)) {
    fd_ = file;
    resolved_ = at;
  } else {
    readable_ = file;
  }
}

}  // namespace

TrustedFile::TrustedFile(TrustedFile&& other) noexcept
    : fd_(other.fd_), missing_(other.missing_), error_(other.error_), why_(std::move(other.why_)), fix_(std::move(other.fix_)),
      mender_(std::move(other.mender_)), resolved_(std::move(other.resolved_)) {
  other.fd_ = -1;
}

TrustedFile& TrustedFile::operator=(TrustedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
    missing_ = other.missing_;
    error_ = other.error_;
    why_ = std::move(other.why_);
    fix_ = std::move(other.fix_);
    mender_ = std::move(other.mender_);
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
  out.fd_ = std::exchange(walk.fd_, -1);
  out.missing_ = walk.missing_;
  out.error_ = walk.error_;
  out.why_ = walk.why_;
  out.fix_ = walk.fix_;
  out.mender_ = walk.mender_;
  out.resolved_ = walk.resolved_;
  // A refusal met on the way to a name that is not there tells of nothing:
  // the file is missing (only the user's own look, after the walk, can say
  // so; a look the system refuses keeps the refusal).
  struct stat st {};
  if (out.refused() && ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    const int error = errno;
    out.fix_.clear();
    out.mender_.clear();
    out.missing_ = true;
    out.why_ = path + ": " + std::strerror(error);
  }
  return out;
}

std::string TrustedFile::advice() const {
  if (fix_.empty()) return {};
  if (mender_.empty()) return "Mend it with: " + fix_;
  return "Only " + mender_ + " can mend it: " + fix_;
}

TrustedFile openTrustedEntry(const std::string& dir, const std::string& name, int& readable) {
  TrustedFile out;
  Walk walk;
  walk.openInFolder(dir, name);
  out.fd_ = std::exchange(walk.fd_, -1);
  out.missing_ = walk.missing_;
  out.error_ = walk.error_;
  out.why_ = std::move(walk.why_);
  out.fix_ = std::move(walk.fix_);
  out.mender_ = std::move(walk.mender_);
  out.resolved_ = std::move(walk.resolved_);
  readable = std::exchange(walk.readable_, -1);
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
