// Temporary folder and files, and the small file-system helpers of the engine.
// Folders handed out end with "/"; an empty name means not found.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pdf_exception.h"

// The temporary folder: the configured one when it exists and may be
// written, else $TMPDIR, else /tmp, then /var/tmp; created one level deep
// when missing. Throws EPDFError with the system's error text when none can
// be used.
std::string getTempDir();
// The temporary folder when no configured one can be used: $TMPDIR when set
// and it is or can be made a folder that may be written, else /tmp, then
// /var/tmp; created one
// level deep when missing. getTempDir() falls back to it, so it names the
// folder a job will really use. Throws EPDFError as getTempDir() does.
std::string systemTempDir();
// getTempDir() + sub, created when missing; throws EPDFError on failure.
std::string getTempSubDir(const std::string& sub);
// getTempDir() + a new GUID: a name only, the file is not created. Throws
// EPDFError when no name can be made (never returns the folder itself).
std::string getTempFileName();

// The user's private folder inside the temporary folder,
// getTempDir() + privateFolderName() + "/": every named temporary entry lives
// here, so that clearing away what killed runs left touches nothing else.
// Made 0700 when missing, and taken only when it is a folder (not a link) of
// the current user that no one else may enter. Anything else under that name
// (another user's folder, a link, a folder the user opened to others) is left
// as it is: the process then makes a folder of its own with mkdtemp,
// privateFolderName() + "-<pid>-XXXXXX", and keeps to it; removeRegistered-
// TempFiles removes it when empty. The choice is made once per temporary
// folder and process (again only when the folder chosen is gone). What ended
// processes left is removed, once per process. Throws EPDFWriteError naming
// the folder when none can be made.
std::string privateTempDir();
// "jt-private-<uid>" (the effective user id).
std::string privateFolderName();
// privateTempDir()'s clearing alone: the fixed folder where it is the user's
// own, and the folders ended processes made for themselves; a job starts
// with it, without making a folder before it needs one.
void sweepPrivateTempDir();

// A temporary file created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600,
// close-on-exec) in privateTempDir(), named "jt-<pid>-<GUID>.tmp" so that a
// later run can remove it once this process is gone. The caller owns fd and
// the file. Every temporary file that may hold document content is made here
// or by createNamelessFile.
struct TTempFile {
  std::string path;
  int fd = -1;
};
TTempFile createTempFile();

// A file without a name in any folder (O_TMPFILE): a process that is killed
// outright leaves nothing of it. Its path is /proc/self/fd/N of a descriptor
// kept here, so writers and readers open it like any file; deleteFileQuiet
// closes that descriptor (and so deletes the file), placeHeldFile gives it
// its final name. shown: how messages name it. Empty when the file system
// cannot make nameless files.
std::string createNamelessFile(const std::string& folder, const std::string& shown);
// Where the file system makes no nameless files: a new hidden file in folder
// named hiddenTempName(baseName, ...), made with O_CREAT|O_EXCL|O_NOFOLLOW and
// then reached only through its descriptor (its path is /proc/self/fd/N
// where /proc shows it), like a nameless file. A record in privateTempDir()
// lets a later run remove it should this process be killed; nothing else
// ever removes it. Throws EPDFWriteError when folder refuses it.
std::string createHiddenFile(const std::string& folder, const std::string& baseName, const std::string& shown);
// createNamelessFile under getTempDir(), else createTempFile(): for a job's
// private copies. The returned fd is the caller's (a descriptor of its own).
TTempFile createPrivateFile();
bool isNamelessFile(const std::string& path);
// Made by createNamelessFile or createHiddenFile and not yet placed or deleted.
bool isHeldFile(const std::string& path);
// On by default; off, every file is made as on a file system without
// nameless files (for tests of that road).
void allowNamelessFiles(bool allowed);
// What a placing may take the place of at a name: nothing (the name must
// still be free), or the one regular file (device and inode) the caller's
// check saw there. Whatever else has the name by the time of the rename stays.
struct TPlaceExpectation {
  bool replaces = false;
  dev_t dev = 0;
  ino_t ino = 0;
};
// A placing found another entry at the name than it may take the place of:
// nothing was placed, and that entry is left as it is. found, dev, ino: the
// file the entry leads to (links followed), when there is one.
class EOutputTaken : public EPDFWriteError {
 public:
  EOutputTaken(const std::string& msg, bool found, dev_t dev, ino_t ino)
      : EPDFWriteError(msg), found(found), dev(dev), ino(ino) {}
  bool found;
  dev_t dev;
  ino_t ino;
};
// Renames from (in the folder of fromDir) to `to` (in that of toDir) taking
// the place of what `expect` allows, and of nothing else: a free name with
// RENAME_NOREPLACE; a file by exchanging the two, then looking at what came
// out, which is removed when it is the expected file and otherwise put back
// by a second exchange (by a plain rename where that fails), while no other
// such placing of the process or of another in that folder runs (a lock on
// the folder). A name freed meanwhile is taken as free. Where the
// file system lacks these flags (EINVAL, ENOSYS) a free name is taken by a
// hard link (which fails where anything appeared; EEXIST from a link that
// was made but whose reply was lost, the name leading to from's file, is
// taken as done) and from then removed; a file is replaced by a plain rename
// after a look at the name, and so is a free name where the file system has
// no hard links either (EPERM, EOPNOTSUPP, ENOSYS). Raises EOutputTaken
// (from holds its file again then) and EPDFWriteError, naming shown. Returns
// false when the file is placed but from could not be removed after the
// link (EIO, ESTALE on network file systems): it is a second name of the
// output then.
[[nodiscard]] bool renameExpecting(int fromDir, const std::string& from, int toDir, const std::string& to,
                                   const TPlaceExpectation& expect, const std::string& shown);
// For tests of the placing roads: the system calls of renameExpecting (and
// of placeHeldFile's removal of the file's hidden name after a link) that a
// test can make answer as a file system would.
enum class TPlacingCall {
  RenameFlags,     // renameat2 with RENAME_NOREPLACE or RENAME_EXCHANGE
  Link,            // the linkat that takes a free name (a nameless file's own, too)
  RemoveFirstName  // the unlinkat of from's name after that link
};
struct TPlacingFault {
  TPlacingCall call;
  int err = 0;         // what the call answers (errno); 0: its own answer
  bool made = false;   // made first, then answering err: a reply lost on the way
  bool every = false;  // every call of its kind (a file system without it), not only the next
  // Runs right before the call with `to` (what another process does meanwhile).
  std::function<void(const std::string& to)> before = nullptr;
};
// Each fault is taken by the first call of its kind; an empty list ends them.
// Without faults every call goes straight to the system.
void setPlacingFaults(std::vector<TPlacingFault> faults);
// Gives a held file the name `name` in folder, which must be the folder it
// was made in, taking the place of what `expect` allows (see
// renameExpecting): first the owner and group where the process may set
// them ((uid_t)-1 / (gid_t)-1: left as made), then mode, then its content to
// disk, then the rename. Everything works on the file's and the folder's
// descriptors. A nameless file takes a free name by a link of its own (no
// other name of it ever exists); to replace a file it gets a hidden name,
// after a record of that name (naming the replaced file too) that lets a
// later run remove it should this process be killed. Throws EOutputTaken or
// EPDFWriteError naming shown; the file is deleted then. A hidden name that
// cannot be removed after the output took its name by a link is tried once
// more, then left with a record (one is written where the file had none) so
// that a later run removes it.
void placeHeldFile(const std::string& path, const std::string& folder, const std::string& name, unsigned mode,
                   uid_t uid, gid_t gid, const std::string& shown, const TPlaceExpectation& expect);
// How messages name a file: a nameless file by what it stands for.
std::string shownFileName(const std::string& path);

// Removes, once per folder and process, what a process of this program left
// in folder, a private folder of privateTempDir()'s making, when it was
// killed: the entries of the current user named "jt-<pid>-<GUID>.tmp",
// "jt-<pid>-XXXXXX" (a folder of files) and "jt-<pid>-<GUID>.out" (with the
// hidden file beside an output it records) whose process no longer runs.
// Never to be given any other folder. Failures are ignored.
void removeStaleTempFiles(const std::string& folder);
// Removes, once per temporary folder and process, the folders
// privateTempDir() made for processes that no longer run: only folders (not
// links) of the current user, closed to others, named exactly
// privateFolderName() + "-<pid>-XXXXXX". Their entries go as
// removeStaleTempFiles takes them, then the folder where that emptied it.
void removeStalePrivateFolders(const std::string& tempFolder);
// The hidden name of an output's temporary file in its folder:
// ".<name>.<pid>-<GUID>.tmp", the name cut to 100 bytes.
std::string hiddenTempName(const std::string& baseName, const std::string& guid);

// Every temporary file the process makes is listed until it is placed or
// deleted, so that a job that ends abnormally (a signal to a console program,
// the library unloaded mid-job) leaves nothing behind. createTempFile lists
// its files itself; deleteFileQuiet takes a file off the list.
void registerTempFile(const std::string& path);
void forgetTempFile(const std::string& path);
// Deletes every listed file and empties the list, then removes the private
// folders the process made for itself where they are empty; returns how many
// files were deleted.
int removeRegisteredTempFiles();

// The console programs' temp-folder option; empty = none.
void setConfiguredTempDir(const std::string& dir);
std::string configuredTempDir();

// A v4 UUID from the system's secure random source, 36 upper-case characters
// (8-4-4-4-12), no braces; empty when no random bytes could be had.
std::string newGUIDString();

// The current directory with a trailing "/".
std::string getWorkingDir();
// Identity on Linux; the long-path rule of the original platform is kept as
// longPathNameWin for the table tests and any path that must be mapped.
std::string longPathName(const std::string& path);
std::string longPathNameWin(const std::string& path);

// Deletes a file (never a directory); every failure is swallowed.
void deleteFileQuiet(const std::string& fileName);
// A new folder of this process only (mode 0700, a name that did not exist
// before) in privateTempDir(), with a trailing "/". Throws EPDFError.
std::string createPrivateTempDir();
// Removes every entry of folder and then the folder. Subfolders are removed
// only when recursive is set (else they and so the folder stay). Symbolic
// links are removed as entries, never followed, and folder itself is not
// taken through a link. Walks from descriptors (openat with O_NOFOLLOW,
// unlinkat), never by path, and without recursion; every failure is ignored.
void deleteFolder(const std::string& folder, bool recursive);
// Size of the named file (any kind), 0 when it does not exist.
int64_t fileSizeByName(const std::string& fileName);

// Helpers for the other platform files.
bool directoryExists(const std::string& path);
bool fileExists(const std::string& path);  // any non-directory entry
// A regular file (links followed): not a folder, FIFO, device or socket, and
// a name without a NUL byte (the system call would stop at it).
bool regularFileExists(const std::string& path);
std::string withTrailingSlash(const std::string& path);
