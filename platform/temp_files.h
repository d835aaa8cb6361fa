// Temporary folder and files, and the small file-system helpers of the engine.
// Folders handed out end with "/"; an empty name means not found.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output_placing.h"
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
// privateFolderName() + "-<pid>-XXXXXX", and keeps to it; it is removed
// when empty once the choice is let go. The choice is made once per
// temporary folder while jobs run (again when the folder chosen is gone),
// and held by a descriptor (holdPrivateFolder) until the last running job
// ends (see TPrivateFolderUse); outside jobs a few choices are kept, the
// least recently used let go first. What ended processes left is removed,
// once per folder and process. Throws EPDFWriteError naming the folder when
// none can be made.
std::string privateTempDir();
// A job's use of the private folders, for its span: when the last job of
// the process ends, every private folder chosen is let go (its descriptor
// closed, a folder of the process's own removed where empty), so that a
// long-lived host holds nothing between jobs whatever their temporary
// folders, and no file system under one is kept busy.
class TPrivateFolderUse {
 public:
  TPrivateFolderUse();
  ~TPrivateFolderUse();
  TPrivateFolderUse(const TPrivateFolderUse&) = delete;
  TPrivateFolderUse& operator=(const TPrivateFolderUse&) = delete;
};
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
// createNamelessFile under getTempDir(), else createTempFile(): for a job's
// private copies. The returned fd is the caller's (a descriptor of its own).
TTempFile createPrivateFile();

// Removes, once per folder and process, what a process of this program left
// in folder, a private folder of privateTempDir()'s making, when it was
// killed: the entries of the current user named "jt-<pid>-<GUID>.tmp",
// "jt-<pid>-XXXXXX" (a folder of files) and "jt-<pid>-<GUID>.out" (with the
// hidden name beside an output it records) whose process no longer runs, and
// the turn files ("jt-turn-<dev>-<ino>") no job holds. Never to be given any
// other folder. Failures are ignored.
void removeStaleTempFiles(const std::string& folder);
// Removes, once per temporary folder and process, the folders
// privateTempDir() made for processes that no longer run: only folders (not
// links) of the current user, closed to others (where the file system holds
// modes: modesHeld), named exactly privateFolderName() + "-<pid>-XXXXXX".
// Their entries go as removeStaleTempFiles takes them, then the folder where
// that emptied it.
void removeStalePrivateFolders(const std::string& tempFolder, bool modesHeld = true);
// A process is alive, to every process that shares the temporary folder
// (another pid namespace, where its id means nothing, too), while it holds a
// lock on its process id's byte of each private folder it uses; the lock goes
// with the process, however it ends. Returns the descriptor that holds it
// (-1 where the file system has no such locks: the process id alone tells).
int holdPrivateFolder(const std::string& folder);
// A process that uses the folder of folderFd under that id still runs.
bool privateFolderHeld(int folderFd, pid_t pid);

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
// unlinkat), never by path, and without recursion; a failure stops nothing.
// Allocates nothing, so a clean-up may run it when memory has run out; a
// tree more than 1024 folders deep keeps what lies below. Returns 0 when the
// folder is gone (or was never there), else why it stays: the errno of the
// first removal that failed (ENOTEMPTY for the subfolders kept when not
// recursive).
int deleteFolder(const std::string& folder, bool recursive) noexcept;
// Size of the named file (any kind), 0 when it does not exist.
int64_t fileSizeByName(const std::string& fileName);

// Helpers for the other platform files.
bool directoryExists(const std::string& path);
bool fileExists(const std::string& path);  // any non-directory entry
// A regular file (links followed): not a folder, FIFO, device or socket, and
// a name without a NUL byte (the system call would stop at it).
bool regularFileExists(const std::string& path);
std::string withTrailingSlash(const std::string& path);
