// What a killed process of this program left behind: nothing can run at
// SIGKILL, so a later run removes the entries of the user's private folder
// whose names carry the process id of a process that no longer runs, and the
// folders such a process made for itself where the private folder's name was
// taken. Only those folders are swept, and only names of this program's
// making in them: a user's own files, wherever they lie and whatever their
// names, are never taken for leftovers.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "temp_files.h"

namespace {

constexpr size_t kGuidLength = 36;

bool allDigits(const std::string& s) {
  if (s.empty() || s.size() > 10) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

bool looksLikeGuid(const std::string& s) {
  if (s.size() != kGuidLength) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

bool alnum(const std::string& s) {
  for (unsigned char c : s)
    if (!std::isalnum(c)) return false;
  return true;
}

enum class TLeftover { None, File, Record, Folder };

// What a name of the private folder is, and the process id it carries:
// "jt-<pid>-<GUID>.tmp" a swap file, "jt-<pid>-<GUID>.out" the record of a
// hidden file beside an output, "jt-<pid>-XXXXXX" a folder of unpacked
// members. Any other name is none of ours.
TLeftover leftoverKind(const std::string& name, pid_t& pid) {
  pid = 0;
  if (name.rfind("jt-", 0) != 0) return TLeftover::None;
  const size_t dash = name.find('-', 3);
  if (dash == std::string::npos) return TLeftover::None;
  const std::string digits = name.substr(3, dash - 3);
  if (!allDigits(digits)) return TLeftover::None;
  const std::string rest = name.substr(dash + 1);
  TLeftover kind = TLeftover::None;
  if (rest.size() == kGuidLength + 4 && looksLikeGuid(rest.substr(0, kGuidLength))) {
    const std::string tail = rest.substr(kGuidLength);
    if (tail == ".tmp") kind = TLeftover::File;
    if (tail == ".out") kind = TLeftover::Record;
  } else if (rest.size() == 6 && alnum(rest)) {
    kind = TLeftover::Folder;
  }
  if (kind != TLeftover::None) pid = static_cast<pid_t>(std::stol(digits));
  return kind;
}

// The hidden name beside an output: ".<name>.<pid>-<GUID>.tmp".
bool looksLikeHiddenName(const std::string& name) {
  const std::string tail = ".tmp";
  if (name.size() < 1 + kGuidLength + tail.size() + 3 || name[0] != '.' ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const size_t guidAt = name.size() - tail.size() - kGuidLength;
  if (!looksLikeGuid(name.substr(guidAt, kGuidLength)) || name[guidAt - 1] != '-') return false;
  const size_t dot = name.rfind('.', guidAt - 1);
  return dot != std::string::npos && dot != 0 && allDigits(name.substr(dot + 1, guidAt - 1 - dot - 1));
}

// A process id that no process holds now. Another user's process (EPERM)
// still runs; an id taken again by another process keeps its files too.
bool processGone(pid_t pid) { return pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the hidden file a record names, but only the very file the killed
// job made: a regular file of this user, of a name of our making, on the
// device and inode the record holds; or, where the record names a second
// one, the file the job's output replaced (an exchange put it under the
// hidden name).
void removeRecordedFile(int dirFd, const std::string& record) {
  const int fd = openat(dirFd, record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[8192];
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return;
  std::istringstream text(std::string(buffer, static_cast<size_t>(n)));
  std::string folder, name;
  unsigned long long dev = 0, ino = 0, replacedDev = 0, replacedIno = 0;
  if (!std::getline(text, folder) || !std::getline(text, name) || !(text >> dev >> ino)) return;
  const bool replaced = static_cast<bool>(text >> replacedDev >> replacedIno);
  if (!looksLikeHiddenName(name) || folder.empty()) return;
  const int out = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out < 0) return;
  struct stat st;
  const auto is = [&](unsigned long long d, unsigned long long i) {
    return static_cast<unsigned long long>(st.st_dev) == d && static_cast<unsigned long long>(st.st_ino) == i;
  };
  if (fstatat(out, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
      (is(dev, ino) || (replaced && is(replacedDev, replacedIno))))
    (void)unlinkat(out, name.c_str(), 0);
  close(out);
}

// "<privateFolderName()>-<pid>-XXXXXX": a private folder a process made for
// itself where the fixed name was taken. The process id it carries, 0 for
// any other name.
pid_t ownPrivateFolderPid(const std::string& name) {
  const std::string prefix = privateFolderName() + "-";
  if (name.rfind(prefix, 0) != 0) return 0;
  const size_t dash = name.find('-', prefix.size());
  if (dash == std::string::npos) return 0;
  const std::string digits = name.substr(prefix.size(), dash - prefix.size());
  const std::string tail = name.substr(dash + 1);
  if (!allDigits(digits) || tail.size() != 6 || !alnum(tail)) return 0;
  return static_cast<pid_t>(std::stol(digits));
}

// The names in the folder of fd, listed through a descriptor of their own.
std::vector<std::string> entryNames(int fd) {
  std::vector<std::string> names;
  const int listFd = dup(fd);
  DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!d) {
    if (listFd >= 0) close(listFd);
    return names;
  }
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  return names;
}

std::mutex g_sweptMutex;

// True the first time folder is asked for in swept: a sweep runs once per
// folder and process.
bool firstSweep(std::set<std::string>& swept, const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_sweptMutex);
  return swept.insert(folder).second;
}

}  // namespace

std::string hiddenTempName(const std::string& baseName, const std::string& guid) {
  std::string base = baseName;
  if (base.size() > 100) base.resize(100);
  return "." + base + "." + std::to_string(getpid()) + "-" + guid + ".tmp";
}

void removeStaleTempFiles(const std::string& folder) {
  if (folder.empty()) return;
  const std::string dir = withTrailingSlash(folder);
  static std::set<std::string> swept;
  if (!firstSweep(swept, dir)) return;
  // The folder itself is never taken through a link.
  const int fd = open(dir.substr(0, dir.size() - 1).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> folders;
  const uid_t me = geteuid();
  for (const std::string& name : entryNames(fd)) {
    pid_t pid = 0;
    const TLeftover kind = leftoverKind(name, pid);
    if (kind == TLeftover::None || !processGone(pid)) continue;
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me) continue;
    if (kind == TLeftover::Folder) {
      if (S_ISDIR(st.st_mode)) folders.push_back(dir + name);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (kind == TLeftover::Record) removeRecordedFile(fd, name);
    (void)unlinkat(fd, name.c_str(), 0);
  }
  close(fd);
  // A folder of unpacked members holds files, never a folder.
  for (const std::string& f : folders) deleteFolder(f, false);
}

void removeStalePrivateFolders(const std::string& tempFolder) {
  if (tempFolder.empty()) return;
  const std::string dir = withTrailingSlash(tempFolder);
  static std::set<std::string> swept;
  if (!firstSweep(swept, dir)) return;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Only a folder (not a link) of the user's own, closed to others, of that
  // name shape, whose process no longer runs.
  const uid_t me = geteuid();
  const auto ours = [&](const std::string& name, struct stat& st) {
    return fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me &&
           (st.st_mode & 077) == 0;
  };
  // Its entries go as those of the fixed folder do; the folder itself only
  // when that left it empty, and only while the name still holds it.
  for (const std::string& name : entryNames(fd)) {
    struct stat before, after;
    if (!processGone(ownPrivateFolderPid(name)) || !ours(name, before)) continue;
    removeStaleTempFiles(dir + name);
    if (ours(name, after) && after.st_dev == before.st_dev && after.st_ino == before.st_ino)
      (void)unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  close(fd);
}
