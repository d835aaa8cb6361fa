#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "input_file.h"
#include "interrupted_calls.h"
#include "interrupts.h"
#include "pdf_exception.h"
#include "temp_files.h"

TFileIdentity fileIdentity(const UnicodeString& name) {
  TFileIdentity id;
  struct stat st {};
  if (!name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.mode = st.st_mode & 07777;
  }
  return id;
}

TFileIdentity fileIdentity(const std::shared_ptr<TInputFile>& opened, const UnicodeString& name) {
  if (opened) return {true, opened->device(), opened->inode(), 0};
  return fileIdentity(name);
}

bool sameFile(const TFileIdentity& a, const TFileIdentity& b) {
  return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino;
}

namespace {
std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
std::string baseNameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a file of that mode is, in words; a FIFO without a name is a pipe.
const char* fileKind(mode_t mode, bool nameless) {
  return S_ISDIR(mode)    ? "a folder"
         : S_ISFIFO(mode) ? (nameless ? "a pipe" : "a FIFO")
         : S_ISCHR(mode)  ? "a character device"
         : S_ISBLK(mode)  ? "a block device"
         : S_ISSOCK(mode) ? "a socket"
                          : "not a file";
}

// What an open for writing by the kernel itself would refuse for the entry
// at path (lstat'ed into st): empty when it may be written through.
// In a folder that is sticky and writable by all (like /tmp) a link is
// followed, and an existing file opened, only when it is the user's own or
// the folder owner's: anyone can plant an entry there in advance. An existing
// file is written only when the user may write it, as any copy would.
// Checked here because the links are followed here, not by the kernel.
std::string plantedEntryRefusal(const std::string& path, const struct stat& st) {
  struct stat dir {};
  const std::string folder = folderOf(path);
  if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) &&
      st.st_uid != ::geteuid() && st.st_uid != dir.st_uid) {
    const std::string where = " in the shared folder " + folder + " (sticky and writable by all)";
    return "belongs to another user" + where +
           (S_ISLNK(st.st_mode) ? ", and is not followed; its target is left as it is" : ", and is left as it is");
  }
  if (S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return "may not be written (" + std::string(std::strerror(errno)) + "), and is left as it is";
  return {};
}

// Refuses outFile, whose links lead by their text elsewhere than to
// `reached`, the file the system reaches through them: a pipe or socket, or
// a file with no name that leads to it (removed, or made without one: a
// memfd, an O_TMPFILE file). Neither is a name the output could take.
[[noreturn]] void refuseUnnamedEnd(const std::string& outFile, const struct stat& reached) {
  const std::string head = "Cannot write the output file " + outFile + ": it ";
  if (!S_ISREG(reached.st_mode))
    throw EPDFWriteError(head + "is " + fileKind(reached.st_mode, true) + ", not a regular file, and is left as it is");
  if (reached.st_nlink == 0)
    throw EPDFWriteError(head + "leads to a file that has no name (removed, or made without one), and is left as "
                                "it is");
  throw EPDFWriteError(head + "leads to a file that its link's text does not name (that name was removed or "
                              "changed), and is left as it is");
}
}  // namespace

std::string outputFileTarget(const std::string& outFile) { return checkOutputPlace(outFile).target; }

TOutputPlace checkOutputPlace(const std::string& outFile) {
  TOutputPlace seen;
  std::string path = outFile;
  // As many links as the system itself follows in one path.
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        // A link the system resolves itself (/dev/stdout through /proc) may
        // lead to a file that has no name to look at: its text is no name.
        struct stat reached {};
        if (path != outFile && ::stat(outFile.c_str(), &reached) == 0) refuseUnnamedEnd(outFile, reached);
        seen.target = path;  // a new file
        return seen;
      }
      throw EPDFWriteError("Cannot write the output file " + outFile + ": " + std::strerror(errno));
    }
    // Through a link, the file its text leads to must be the one the system
    // reaches: /proc's text for a removed file, "F (deleted)", may be the
    // name of another file.
    struct stat reached {};
    if (S_ISREG(st.st_mode) && path != outFile && ::stat(outFile.c_str(), &reached) == 0 &&
        (reached.st_dev != st.st_dev || reached.st_ino != st.st_ino))
      refuseUnnamedEnd(outFile, reached);
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      const std::string refusal = plantedEntryRefusal(path, st);
      if (!refusal.empty()) {
        const bool link = S_ISLNK(st.st_mode);
        const std::string entry = path == outFile ? (link ? "it is a link that" : "it")
                                  : link          ? "the link " + path + " it leads through"
                                                  : "the file " + path + " it leads to";
        throw EPDFWriteError("Cannot write the output file " + outFile + ": " + entry + " " + refusal);
      }
    }
    if (S_ISREG(st.st_mode)) {
      seen.target = path;
      seen.replaces = true;
      seen.dev = st.st_dev;
      seen.ino = st.st_ino;
      seen.uid = st.st_uid;
      seen.gid = st.st_gid;
      seen.mode = st.st_mode & 07777;
      return seen;
    }
    if (!S_ISLNK(st.st_mode))
      throw EPDFWriteError("Cannot write the output file " + outFile + ": it is " + fileKind(st.st_mode, false) +
                           ", not a regular file, and is left as it is");
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size())
      throw EPDFWriteError("Cannot write the output file " + outFile + ": its link cannot be read");
    target.resize(static_cast<size_t>(n));
    path = target.front() == '/' ? target : folderOf(path) + "/" + target;
  }
  throw EPDFWriteError("Cannot write the output file " + outFile + ": " + std::strerror(ELOOP));
}

UnicodeString createTempBeside(const UnicodeString& outFile) {
  // Written beside the file that is replaced in the end: the target of a
  // link, so that the link stays.
  const std::string target = outputFileTarget(outFile);
  const std::string dir = folderOf(target);
  // A job starts by clearing away what killed runs left in the private
  // folder (never in a folder of the user's).
  try {
    sweepPrivateTempDir();
  } catch (const EPDFError&) {
    // No temporary folder: nothing to clear; the job says so if it needs one.
  } catch (const EPDFSystemError&) {
  }
  // Nameless where the file system allows: a job killed outright leaves
  // nothing; otherwise a hidden name that only this job or the sweep of its
  // record removes.
  const std::string nameless = createNamelessFile(dir, outFile);
  if (!nameless.empty()) return nameless;
  return createHiddenFile(dir, baseNameOf(target), outFile);
}

mode_t currentUmask() {
  // /proc keeps the mask readable without the umask() set-and-restore race
  // that would disturb other threads creating files meanwhile.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

void placeOutput(const UnicodeString& tmpFile, const UnicodeString& outFile, mode_t mode) {
  placeOutput(tmpFile, outFile, mode, {});
}

void placeOutput(const UnicodeString& tmpFile, const UnicodeString& outFile, mode_t mode,
                 const std::function<void(const TOutputPlace& seen)>& accept) {
  // A stop heard where damage is tolerated (a stream's decoding) may have left
  // the copy short of data: a stopped job places nothing.
  if (interruptSignal() != 0) {
    deleteFileQuiet(tmpFile);
    stopIfInterrupted();
  }
  // The slow part of placing, the content's way to disk, comes before the
  // last look at the name: from that look to the rename only a few system
  // calls pass, so jobs placing at one name meet only when they place within
  // that moment of each other.
  if (isHeldFile(tmpFile) && !syncHeldFile(tmpFile) && errno != EINVAL) {
    const std::string reason = std::strerror(errno);
    deleteFileQuiet(tmpFile);
    throw EPDFWriteError("Cannot write the output file " + outFile + ": " + reason);
  }
  TOutputPlace seen;
  try {
    seen = checkOutputPlace(outFile);
    if (accept) accept(seen);
  } catch (...) {
    deleteFileQuiet(tmpFile);
    throw;
  }
  placeCheckedOutput(tmpFile, outFile, mode, seen);
}

namespace {
std::function<void(const std::string&)> g_beforePlacing;
}

void setBeforePlacingHook(std::function<void(const std::string& outFile)> hook) { g_beforePlacing = std::move(hook); }

void placeCheckedOutput(const UnicodeString& tmpFile, const UnicodeString& outFile, mode_t mode,
                        const TOutputPlace& seen) {
  // A replaced file hands on its mode, owner and group, as the check saw
  // them; a new one gets what any new file gets, and stays the process's
  // even when a file appeared at the name since.
  const std::string& target = seen.target;
  if (mode == 0) mode = seen.replaces ? seen.mode : (0666 & ~currentUmask());
  const uid_t uid = seen.replaces ? seen.uid : static_cast<uid_t>(-1);
  const gid_t gid = seen.replaces ? seen.gid : static_cast<gid_t>(-1);
  const TPlaceExpectation expect{seen.replaces, seen.dev, seen.ino};
  if (g_beforePlacing) {
    try {
      g_beforePlacing(outFile);
    } catch (...) {
      deleteFileQuiet(tmpFile);
      throw;
    }
  }
  if (isHeldFile(tmpFile)) {
    placeHeldFile(tmpFile, folderOf(target), baseNameOf(target), mode, uid, gid, outFile, expect);
    return;
  }
  // A file of another making (not from createTempBeside): its mode through a
  // descriptor that no link can lead elsewhere.
  const int fd = ::open(tmpFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || retryInterrupted([&] { return ::fchmod(fd, mode); }) != 0 ||
      retryInterrupted([&] { return ::fsync(fd); }) != 0) {
    const std::string reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    deleteFileQuiet(tmpFile);
    throw EPDFWriteError("Cannot write the output file " + outFile + ": " + reason);
  }
  // The temporary name is removed only while it still holds this file.
  const auto namesThisFile = [&] {
    struct stat byName {}, byFd {};
    return ::lstat(tmpFile.c_str(), &byName) == 0 && ::fstat(fd, &byFd) == 0 && byName.st_dev == byFd.st_dev &&
           byName.st_ino == byFd.st_ino;
  };
  bool firstNameGone = false;
  try {
    firstNameGone = renameExpecting(AT_FDCWD, tmpFile, AT_FDCWD, target, expect, outFile);
  } catch (...) {
    if (namesThisFile())
      deleteFileQuiet(tmpFile);
    else
      forgetTempFile(tmpFile);
    ::close(fd);
    throw;
  }
  // Placed, and the first name stayed (EIO, ESTALE, EBUSY): a second name of
  // the output, or the replaced file after an exchange. Removed once more,
  // else left listed for the removal at the job's end.
  const bool stays = !firstNameGone && ::unlink(tmpFile.c_str()) != 0 && errno != ENOENT;
  ::close(fd);
  if (!stays) forgetTempFile(tmpFile);
}
