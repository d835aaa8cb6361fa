// Where a job writes: a temporary file beside the output, renamed over
// it only when the job has succeeded, so a failed job never leaves a
// half-written output and never damages an existing file.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "data_types.h"
#include "temp_files.h"

// Device and inode of an existing file; exists false otherwise.
struct TFileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
};
TFileIdentity fileIdentity(const UnicodeString& name);
// Same file: same device and inode (both exist), or the same real path.
bool sameFile(const TFileIdentity& a, const TFileIdentity& b);
// The file a reader opened and parsed; for none (a document read from
// memory), the one name leads to now.
TFileIdentity fileIdentity(const std::shared_ptr<class TInputFile>& opened, const UnicodeString& name);

// The file an output name stands for: the name itself, or for a symbolic
// link its final target (which is replaced; the link stays). Raises
// EPDFWriteError naming outFile when that exists and is not a regular file
// (a folder, FIFO, device or socket is never replaced), and where an open
// for writing would not be let through: a link on the way, or the file, in
// a folder sticky and writable by all that is neither the user's nor the
// folder owner's, or a file the user may not write; and where the links'
// text leads to another file, or none, than the one the system reaches by
// outFile (a /proc link to a removed file or a memfd: a file with no name).
std::string outputFileTarget(const std::string& outFile);

// What that check saw: the file it stands for and, when a regular file was
// there, that file's identity, owner, group and mode. An output takes these
// from the check itself, never from a later look at the name: in a shared
// folder another user can put a file there in between.
struct TOutputPlace {
  std::string target;
  bool replaces = false;
  dev_t dev = 0;
  ino_t ino = 0;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  mode_t mode = 0;
  // The file it replaces (exists false for a new file).
  TFileIdentity file() const { return {replaces, dev, ino, mode}; }
};
// outputFileTarget's check, with what it saw; raises as that does.
TOutputPlace checkOutputPlace(const std::string& outFile);

// Creates an empty temporary file in the folder of outFile's target and
// returns the path to write it by: a nameless file (see createNamelessFile)
// where the file system makes them, else a hidden one (createHiddenFile).
// First clears away what killed runs left in the private temporary folder.
// Raises EPDFWriteError when the output cannot be replaced or its folder is
// not writable.
UnicodeString createTempBeside(const UnicodeString& outFile);

// Gives tmpFile its final mode (mode when not 0, else the mode of the file it
// replaces, else what a new file gets: 0666 less the umask), the owner and
// group of the replaced file where the process may set them, and renames it
// to outFile's target. Raises EPDFWriteError on failure, and EPDFError once
// a signal asked the program to stop; tmpFile is then removed.
void placeOutput(const UnicodeString& tmpFile, const UnicodeString& outFile, mode_t mode);
// placeOutput with a job's own rule: accept is called with what the placing
// check saw and raises to refuse it (tmpFile is removed then).
void placeOutput(const UnicodeString& tmpFile, const UnicodeString& outFile, mode_t mode,
                 const std::function<void(const TOutputPlace& seen)>& accept);
// placeOutput once checkOutputPlace(outFile) gave `seen`: the owner, group
// and mode are those of the file the check saw, whatever has the name now,
// and the rename takes the place of what the check saw and of nothing else
// (see renameExpecting): a name that was free is not taken from a file put
// there since, and a file is replaced only while the name still leads to
// it. Otherwise raises EOutputTaken, naming what it found; that stays as it is.
void placeCheckedOutput(const UnicodeString& tmpFile, const UnicodeString& outFile, mode_t mode,
                        const TOutputPlace& seen);
// The file a placing found at the name instead of what it may replace.
inline TFileIdentity foundFile(const EOutputTaken& e) { return {e.found, e.dev, e.ino, 0}; }

// For tests: called by placeCheckedOutput with outFile after the placing
// check and right before the rename, so that a test can change the name in
// between. Empty: nothing is called.
void setBeforePlacingHook(std::function<void(const std::string& outFile)> hook);

// The process's file-creation mask, read without changing it.
mode_t currentUmask();
