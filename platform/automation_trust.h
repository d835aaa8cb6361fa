// What the toolkit lets decide which code it loads or runs: only files that
// no one but the user running it (or root) may change, and its own
// environment variables only where the process runs with its user's own
// rights. In the automation layer, so that a library linking the layer alone
// (the legacy objects) checks its registration files by the same rule.
//
// A file is looked at once: it is opened by a walk from the root down, every
// folder and the file checked as the walk holds them, and what is then read,
// loaded or run is that open file, never the path looked up again (which
// someone could have changed in between).
#pragma once

#include <string>

namespace qauto {

// A file opened for reading after the walk found that no one but the
// effective user and root may change it or any folder on its way, links
// followed: each owned by one of them, and none writable by others or by a
// group that holds another user (a group whose every member, listed or by
// primary group, is the user or root, and root's group, are no other users).
// Where an access ACL gives write (its mask, the mode's group bits, allows
// it), its named users and groups and the owning group's entry are judged
// so too. A folder others may write counts when it is sticky and the entry
// in it belongs to the user or root: no one else can remove or replace that
// entry.
class TrustedFile {
 public:
  TrustedFile() = default;
  TrustedFile(TrustedFile&& other) noexcept;
  TrustedFile& operator=(TrustedFile&& other) noexcept;
  TrustedFile(const TrustedFile&) = delete;
  TrustedFile& operator=(const TrustedFile&) = delete;
  ~TrustedFile();

  // The open descriptor (read only, closed on exec), or -1 when refused.
  int fd() const { return fd_; }
  bool trusted() const { return fd_ >= 0; }
  // There is no file at the path (a name or a folder on its way is missing),
  // also where the walk met a folder it refuses before the missing name:
  // what is not there is not told as refused.
  bool missing() const { return missing_; }
  // Refused by the rule (rather than not found or not readable): a file
  // that is there.
  bool refused() const { return fd_ < 0 && !fix_.empty(); }
  // Why it is refused or could not be opened, naming the path or the folder
  // at fault; empty when trusted.
  const std::string& why() const { return why_; }
  // The system's error number when a look or open failed, else 0.
  int error() const { return error_; }
  // The command that mends a refusal ("chmod go-w /opt/lib"), or empty.
  const std::string& fix() const { return fix_; }
  // The fix as advice to the user, saying who may run it where the user
  // may not ("Mend it with: chmod go-w /opt/lib"; "Only root can mend it:
  // chown 1001 /opt/x", as a chown, or a chmod of root's folder, is for a
  // user who is not root), or empty.
  std::string advice() const;
  // The path as the walk resolved it (links followed, absolute).
  const std::string& resolved() const { return resolved_; }
  // Gives the descriptor up (to stay open for the life of the process).
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  friend TrustedFile openTrusted(const std::string& path);

// The file name of the folder dir, opened in the folder the walk holds
// without following a link and without blocking: what a name planted there
// is (a link, a FIFO, a folder) is told by why() and stops nothing. When it
// is a regular file the rule refuses, readable gets a descriptor of it (the
// caller closes it), only to tell what it holds; else -1.
TrustedFile openTrustedEntry(const std::string& dir, const std::string& name, int& readable);
  friend TrustedFile openTrustedEntry(const std::string& dir, const std::string& name, int& readable);

 private:
  int fd_ = -1;
  bool missing_ = false;
  int error_ = 0;
  std::string why_, fix_, mender_, resolved_;
};

TrustedFile openTrusted(const std::string& path);

// The file name of the folder dir, opened in the folder the walk holds
// without following a link and without blocking: what a name planted there
// is (a link, a FIFO, a folder) is told by why() and stops nothing. When it
// is a regular file the rule refuses, readable gets a descriptor of it (the
// caller closes it), only to tell what it holds; else -1.
TrustedFile openTrustedEntry(const std::string& dir, const std::string& name, int& readable);

// Why the file at path may be changed by someone else (openTrusted's why),
// or empty.
std::string writableByOthers(const std::string& path);

// The whole file open on fd, read from its start; false when it is larger
// than limit or the system fails a read (error then holds its errno, else 0).
bool readWhole(int fd, std::string& text, size_t limit, int& error);

// The whole file, read from its descriptor; false when it is larger than
// limit or cannot be read.
bool readTrusted(const TrustedFile& file, std::string& text, size_t limit);

// Loads the library the open file is, through its descriptor, so that what
// was checked is what is loaded; the descriptor must stay open while the
// library stays loaded (the loader knows it by the descriptor's name). Where
// /proc cannot be read, by the resolved path: the walk found no folder on it
// that another user may change. nullptr when it cannot be loaded, with the
// loader's reason, naming the path, in why.
void* loadTrustedLibrary(const TrustedFile& file, std::string& why);

// The name that reaches the file open on fd whatever its own name
// ("/proc/self/fd/N"), or empty when /proc does not show that very file.
std::string descriptorPath(int fd);

// The toolkit's environment variable `name`, or empty. A process that runs
// with rights its user does not have (set-user-ID, set-group-ID, file
// capabilities) ignores it, as the C library's secure_getenv does, so no
// user steers what such a process loads.
std::string toolkitVariable(const char* name);

// For tests: act as a process with such rights (true) or as what the process
// is (false).
void setPrivilegedForTest(bool privileged);

}  // namespace qauto
