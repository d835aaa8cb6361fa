// Temporary folder and files, and the small file-system helpers of the engine.
// Folders handed out end with "/"; an empty name means not found.
#pragma once

#include <cstdint>
#include <string>

// The temporary folder: the configured one when it exists, else $TMPDIR, else
// /tmp, then /var/tmp; created one level deep when missing. Throws EPDFError
// with the system's error text when none can be used.
std::string getTempDir();
// getTempDir() + sub, created when missing; throws EPDFError on failure.
std::string getTempSubDir(const std::string& sub);
// getTempDir() + a new GUID: a name only, the file is not created. Throws
// EPDFError when no name can be made (never returns the folder itself).
std::string getTempFileName();

// A temporary file created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600,
// close-on-exec) under getTempDir(). The caller owns fd and the file. Every
// temporary file that may hold document content is made here.
struct TTempFile {
  std::string path;
  int fd = -1;
};
TTempFile createTempFile();

// Every temporary file the process makes is listed until it is placed or
// deleted, so that a job that ends abnormally (a signal to a console program,
// the library unloaded mid-job) leaves nothing behind. createTempFile lists
// its files itself; deleteFileQuiet takes a file off the list.
void registerTempFile(const std::string& path);
void forgetTempFile(const std::string& path);
// Deletes every listed file and empties the list; returns how many were deleted.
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
// before) under getTempDir(), with a trailing "/". Throws EPDFError.
std::string createPrivateTempDir();
// Removes every entry of folder and then the folder. Subfolders are removed
// only when recursive is set (else they and so the folder stay). Symbolic
// links are removed as entries, never followed. Walks without recursion;
// every failure is ignored.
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
