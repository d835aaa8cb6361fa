// What a killed process of this program left behind: nothing can run at
// SIGKILL, so a later run removes the entries of the user's private folder
// whose names carry the process id of a process that no longer runs (and
// that no process, in any pid namespace, holds the folder under), and the
// folders such a process made for itself where the private folder's name was
// taken. Only those folders are swept, and only names of this program's
// making in them: a user's own files, wherever they lie and whatever their
// names, are never taken for leftovers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "placing_records.h"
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

enum class TLeftover { None, File, Record, Folder, Turn };

// What a name of the private folder is, and the process id it carries:
// "jt-<pid>-<GUID>.tmp" a swap file, "jt-<pid>-<GUID>.out" the record of a
// hidden file beside an output, "jt-<pid>-XXXXXX" a folder of unpacked
// members, "jt-turn-<dev>-<ino>" the turn of the jobs replacing files in a
// folder (no process's: it goes when no job holds it). Any other name is
// none of ours.
TLeftover leftoverKind(const std::string& name, pid_t& pid) {
  pid = 0;
  if (name.rfind("jt-turn-", 0) == 0) {
    const std::string rest = name.substr(8);
    const size_t dash = rest.find('-');
    return dash != std::string::npos && allDigits(rest.substr(0, dash)) && allDigits(rest.substr(dash + 1))
               ? TLeftover::Turn
               : TLeftover::None;
  }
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

// A process id that no process holds now, and under which no process, in
// this pid namespace or another, holds the private folder of folderFd.
// Another user's process (EPERM) still runs; an id taken again by another
// process keeps its files too.
bool processGone(int folderFd, pid_t pid) {
  return pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH && !privateFolderHeld(folderFd, pid);
}

// The whole of a record (a few hundred bytes; a name has at most a few KB).
bool readRecord(int fd, std::string& text) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (text.size() > (1u << 20)) return false;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// Removes the hidden name a record names, but only while it holds a file
// the record names by device and inode: the file the killed job made, or
// the file its output replaced (an exchange put it under the hidden name),
// whoever owns it (a job run as root replaces other users' files). A record
// of a name whose file was not yet made, or not yet written down, names a
// file of this user's only, under a name with the record's own process id
// and GUID. True when the record may go: the name is gone, or holds none of
// these files; false when its removal failed (kept for a later run).
bool removeRecordedFile(int dirFd, const std::string& record) {
  const int fd = openat(dirFd, record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  std::string text;
  const bool read = readRecord(fd, text);
  close(fd);
  TPlacingRecord r;
  if (!read || !readPlacingRecord(text, r) || !looksLikeHiddenName(r.name) || r.folder.empty() ||
      r.name.find('/') != std::string::npos)
    return true;
  // "jt-<pid>-<GUID>.out" gives "<pid>-<GUID>.tmp", which its name ends with.
  const std::string tag = record.substr(3, record.size() - 3 - 4) + ".tmp";
  const int out = open(r.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out < 0) return true;
  struct stat st;
  bool named = false;
  if (fstatat(out, r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    for (const auto& [dev, ino] : r.files) named = named || (st.st_dev == dev && st.st_ino == ino);
    if (r.files.empty())
      named = st.st_uid == geteuid() && r.name.size() > tag.size() &&
              r.name.compare(r.name.size() - tag.size(), tag.size(), tag) == 0;
  }
  const bool gone = !named || unlinkat(out, r.name.c_str(), 0) == 0 || errno == ENOENT;
  close(out);
  return gone;
}

// A turn file that no job holds goes; one held is a job's turn.
void removeFreeTurn(int dirFd, const std::string& name) {
  const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat byFd, byName;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &byFd) == 0 && S_ISREG(byFd.st_mode) &&
      fstatat(dirFd, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && byName.st_dev == byFd.st_dev &&
      byName.st_ino == byFd.st_ino)
    (void)unlinkat(dirFd, name.c_str(), 0);
  close(fd);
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
// folder and process. A host that gives each job a folder of its own keeps
// no more than a few names: a folder forgotten is swept again, which costs
// a look and removes nothing of a running job.
constexpr size_t kMaxSweptFolders = 64;
bool firstSweep(std::set<std::string>& swept, const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_sweptMutex);
  if (swept.size() >= kMaxSweptFolders && swept.count(folder) == 0) swept.clear();
  return swept.insert(folder).second;
}

}  // namespace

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
    if (kind == TLeftover::Turn) {
      removeFreeTurn(fd, name);
      continue;
    }
    if (kind == TLeftover::None || !processGone(fd, pid)) continue;
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me) continue;
    if (kind == TLeftover::Folder) {
      if (S_ISDIR(st.st_mode)) folders.push_back(dir + name);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (kind == TLeftover::Record && !removeRecordedFile(fd, name)) continue;
    (void)unlinkat(fd, name.c_str(), 0);
  }
  close(fd);
  // A folder of unpacked members holds files, never a folder.
  for (const std::string& f : folders) deleteFolder(f, false);
}

void removeStalePrivateFolders(const std::string& tempFolder, bool modesHeld) {
  if (tempFolder.empty()) return;
  const std::string dir = withTrailingSlash(tempFolder);
  // A job sweeps before it knows whether the file system holds modes; once
  // its choice tells that it holds none, the folders go by the rest.
  static std::set<std::string> swept, sweptWithoutModes;
  if (!firstSweep(modesHeld ? swept : sweptWithoutModes, dir)) return;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Only a folder (not a link) of the user's own, closed to others, of that
  // name shape, whose process no longer runs. Where the file system holds no
  // modes, every folder shows one open to all: the rest decides.
  const uid_t me = geteuid();
  const auto ours = [&](const std::string& name, struct stat& st) {
    return fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me &&
           (!modesHeld || (st.st_mode & 077) == 0);
  };
  // Its entries go as those of the fixed folder do; the folder itself only
  // when that left it empty, and only while the name still holds it.
  for (const std::string& name : entryNames(fd)) {
    struct stat before, after;
    const pid_t pid = ownPrivateFolderPid(name);
    if (pid == 0 || !ours(name, before)) continue;
    // Its process holds it by a lock on the folder itself.
    const int own = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (own < 0) continue;
    const bool gone = processGone(own, pid);
    close(own);
    if (!gone) continue;
    removeStaleTempFiles(dir + name);
    if (ours(name, after) && after.st_dev == before.st_dev && after.st_ino == before.st_ino)
      (void)unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  close(fd);
}

int holdPrivateFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // A lock of the open folder (not of the process): it stays with the
  // descriptor, and every process that looks sees it, whatever its pid
  // namespace. Read locks of two processes with one id (in two namespaces)
  // share the byte, and keep the entries of both.
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(getpid());
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool privateFolderHeld(int folderFd, pid_t pid) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(pid);
  lock.l_len = 1;
  return fcntl(folderFd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}
