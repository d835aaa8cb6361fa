// The placing of outputs: the file a job writes beside an output's name
// (nameless, or hidden where the file system makes no nameless files), the
// records by which a later run removes a hidden name should the job be
// killed, and the rename that gives the output its name, taking the place of
// what the placing check saw and of nothing else.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "pdf_exception.h"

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
// where /proc shows it), like a nameless file. Its record in privateTempDir()
// is written before the name is made, so that a later run removes it should
// this process be killed; nothing else ever removes it. Throws
// EPDFWriteError when folder refuses it or no record can be written.
std::string createHiddenFile(const std::string& folder, const std::string& baseName, const std::string& shown);
bool isNamelessFile(const std::string& path);
// Made by createNamelessFile or createHiddenFile and not yet placed or deleted.
bool isHeldFile(const std::string& path);
// Puts a held file's content on disk, so that a job can do this slow part
// before its last look at the output's name rather than between that look
// and the rename. False (errno set) when path is no held file or the file
// system fails the sync; EINVAL: a file system that has none.
bool syncHeldFile(const std::string& path);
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
// such placing of the user's jobs in that folder runs (their turn, a lock in
// the user's private folder that no one else can hold, waited for a few
// seconds at most: a stop during the wait ends the job as a stop, a turn held
// longer refuses the output). A name freed meanwhile is taken as free. Where
// the file system lacks these flags (EINVAL, ENOSYS) a free name is taken by
// a hard link (which fails where anything appeared; EEXIST from a link that
// was made but whose reply was lost, the name leading to from's file, is
// taken as done) and from then removed; a file is replaced by a plain rename
// after a look at the name, and so is a free name where the file system has
// no hard links either (EPERM, EOPNOTSUPP, ENOSYS). Raises EOutputTaken
// (from holds its file again then) and EPDFWriteError, naming shown. Returns
// false when the output is placed but from could not be removed, tried
// twice (EIO, ESTALE, EBUSY): from is then a second name of the output (after
// the link) or holds the replaced file (after the exchange).
[[nodiscard]] bool renameExpecting(int fromDir, const std::string& from, int toDir, const std::string& to,
                                   const TPlaceExpectation& expect, const std::string& shown);
// For tests of the placing roads: the system calls of renameExpecting and of
// the held files that a test can make answer as a file system would.
enum class TPlacingCall {
  RenameFlags,      // renameat2 with RENAME_NOREPLACE or RENAME_EXCHANGE
  Link,             // the linkat that takes a free name (a nameless file's own, too)
  RemoveFirstName,  // the unlinkat of a hidden name: from's after the link, the
                    // replaced file's after the exchange, a dropped file's
  Mode,             // the fchmod that gives a placed file its mode
  Turn              // one try (flock) at the turn of the user's jobs in a folder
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
// them ((uid_t)-1 / (gid_t)-1: left as made), then mode (where the file
// system holds modes), then its content to disk, then the rename. Everything
// works on the file's and the folder's descriptors. A nameless file takes a
// free name by a link of its own (no other name of it ever exists); to
// replace a file it gets a hidden name, after a record of that name naming
// the file and the replaced one, which lets a later run remove whichever the
// name holds should this process be killed. Throws EOutputTaken or
// EPDFWriteError naming shown; the file is deleted then. A hidden name that
// cannot be removed once the output took its place (tried twice) is left with
// its record, so that a later run removes it.
void placeHeldFile(const std::string& path, const std::string& folder, const std::string& name, unsigned mode,
                   uid_t uid, gid_t gid, const std::string& shown, const TPlaceExpectation& expect);
// How messages name a file: a nameless file by what it stands for.
std::string shownFileName(const std::string& path);
// The hidden name of an output's temporary file in its folder:
// ".<name>.<pid>-<GUID>.tmp", the name cut to 100 bytes.
std::string hiddenTempName(const std::string& baseName, const std::string& guid);

// For deleteFileQuiet and removeRegisteredTempFiles: ends a held file (its
// hidden name, tried twice, else kept with its record for a later run);
// false when path is no held file.
bool deleteHeldFile(const std::string& path);
// Ends every held file; returns how many there were.
int deleteHeldFiles();
