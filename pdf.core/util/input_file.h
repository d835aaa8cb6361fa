// An input file as a job opened it: its descriptor and its identity (device,
// inode, size at opening). The reader parses through it, and every stream
// whose data stay in the file holds it too, so that data copied long after
// the reader closed still come from the very file that was parsed, never
// from whatever its name leads to by then (a file renamed over it, a link
// pointed elsewhere).
//
// Ownership: shared (std::shared_ptr); the descriptor closes with the last
// holder. Descriptors of files that no reader has open are parked: when more
// are open than a share of the process's descriptor limit allows, the least
// recently used parked one is closed, and it is opened again on its next read
// only after the name is proven to lead to the same file (same device and
// inode, not shorter than it was). So a job over any number of inputs never
// runs out of descriptors, and a file that moved away meanwhile fails the
// job as changed. Thread-safe: one lock guards the descriptors.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "data_types.h"

// Up to n bytes of fd at pos, fewer only where the file ends; a read error
// raises EPDFError naming the file.
size_t readFileRange(int fd, int64_t pos, void* dst, size_t n, const UnicodeString& fileName);

// Raises the failure of a read of fileName that failed with err: EPDFError
// naming the file and the system's reason.
[[noreturn]] void throwReadFailure(const UnicodeString& fileName, int err);

// Raises the failure of an open of fileName that failed with err: for want
// of descriptors (EMFILE, ENFILE) EPDFOutOfFiles, saying which limit to
// raise; otherwise EPDFError with the system's reason.
[[noreturn]] void throwOpenFailure(const UnicodeString& fileName, int err);

class TInputFile {
 public:
  // Opens the file read-only; a FIFO, device or folder is refused. Raises
  // EPDFError naming the file (EPDFOutOfFiles when no descriptor is left).
  static std::shared_ptr<TInputFile> open(const UnicodeString& fileName);
  ~TInputFile();
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  const UnicodeString& name() const { return name_; }
  int64_t size() const { return size_; }  // when it was opened
  dev_t device() const { return dev_; }
  ino_t inode() const { return ino_; }

  // Up to n bytes at pos; fewer only where the file now ends. Raises
  // EPDFError on a read error, EPDFInputChanged when a parked descriptor
  // cannot be had again for the same file, and EPDFOutOfFiles when no
  // descriptor is left to open it again.
  size_t readAt(int64_t pos, void* dst, size_t n);
  // Exactly n bytes at pos, which the file had when it was opened; a file
  // that no longer has them changed while it was read (EPDFInputChanged).
  void readExactly(int64_t pos, void* dst, size_t n);

  // While a reader reads the file its descriptor is never parked.
  void pin();
  void unpin();
  // A file that goes away while its streams may still be read (one the job
  // itself deletes) keeps its descriptor for its life: parked, it could never
  // be had again.
  void keepOpen();

  // The message for a file that no longer holds what was parsed.
  static std::string changedText(const UnicodeString& fileName);
  // Descriptors open for input files now (for tests).
  static size_t openDescriptors();
  // The most input descriptors kept open at once (0: a share of the limit).
  static void setDescriptorBudget(size_t budget);
  // For tests: called with the name before each open; an errno it gives
  // fails that open as the system would (EMFILE and ENFILE once nothing is
  // left to park). Empty: nothing is called.
  static void setOpenFailure(std::function<int(const UnicodeString& fileName)> fail);
  // For tests: called with the name, position and length before each read
  // (a signal raised there lands while the input is read). Empty: nothing is
  // called.
  static void setReadProbe(std::function<void(const UnicodeString& fileName, int64_t pos, size_t n)> probe);
  // For tests: called with the name, position and length before each read,
  // after the probe; an errno it gives fails that read as the system would.
  // Empty: nothing is called.
  static void setReadFailure(std::function<int(const UnicodeString& fileName, int64_t pos, size_t n)> fail);
  // The errno that hook gives a read of a file read otherwise (the file to
  // attach), 0 when none is set.
  static int readFailureForTest(const UnicodeString& fileName, int64_t pos, size_t n);

 private:
  TInputFile(int fd, const UnicodeString& name, dev_t dev, ino_t ino, int64_t size);
  int acquire();   // an open descriptor, marked busy
  void release();  // the read is done

  int fd_;
  UnicodeString name_;
  dev_t dev_;
  ino_t ino_;
  int64_t size_;
  int pins_ = 0;
  bool kept_ = false;
  int busy_ = 0;
  uint64_t lastUse_ = 0;
  friend struct TInputFileTable;
};
