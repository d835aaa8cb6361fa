#include "input_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "pdf_exception.h"
#include "system_errors.h"

// Every input file with an open descriptor, for parking.
struct TInputFileTable {
  std::mutex lock;
  std::unordered_set<TInputFile*> open;
  uint64_t clock = 0;
  size_t budget = 0;  // 0: a share of the descriptor limit
  std::function<int(const UnicodeString&)> failOpen;  // for tests
  std::function<void(const UnicodeString&, int64_t, size_t)> readProbe;  // for tests
  std::function<int(const UnicodeString&, int64_t, size_t)> failRead;     // for tests
  std::atomic<bool> probing{false};  // readProbe or failRead is set: a read looks at them only then

  size_t limit() const {
    if (budget) return budget;
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1024;
    // A quarter of the limit: the rest stays for outputs, temporary files,
    // the host's own files.
    return std::clamp<size_t>(static_cast<size_t>(rl.rlim_cur) / 4, 4, 1024);
  }

  // Closes the least recently used parked descriptor; false when none is.
  bool parkOne() {
    TInputFile* oldest = nullptr;
    for (TInputFile* f : open) {
      if (f->pins_ > 0 || f->busy_ > 0 || f->kept_) continue;
      if (!oldest || f->lastUse_ < oldest->lastUse_) oldest = f;
    }
    if (!oldest) return false;
    ::close(oldest->fd_);
    oldest->fd_ = -1;
    open.erase(oldest);
    return true;
  }

  // Makes room for one more descriptor.
  void makeRoom() {
    const size_t most = limit();
    while (open.size() >= most && parkOne()) {
    }
  }
};

namespace {

TInputFileTable& table() {
  static TInputFileTable* t = new TInputFileTable;  // outlives every static holder
  return *t;
}

// Opens read-only; a descriptor limit reached is met by parking another.
// O_NONBLOCK: a FIFO is refused rather than waited on.
int openReadOnly(const UnicodeString& name, TInputFileTable& t) {
  for (;;) {
    if (const int err = t.failOpen ? t.failOpen(name) : 0) {
      errno = err;
      if ((err != EMFILE && err != ENFILE) || !t.parkOne()) return -1;
      continue;
    }
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !t.parkOne()) return fd;
  }
}

}  // namespace

void throwOpenFailure(const UnicodeString& fileName, int err) {
  const std::string head = "Cannot open file " + fileName + ": ";
  const std::string cause = outOfFilesCause(err);
  if (!cause.empty()) throw EPDFOutOfFiles(head + cause, cause);
  throw EPDFError(head + std::strerror(err));
}

void throwReadFailure(const UnicodeString& fileName, int err) {
  throw EPDFReadError(fileName, err, "Error reading file " + fileName + ": " + std::string(std::strerror(err)));
}

size_t readFileRange(int fd, int64_t pos, void* dst, size_t n, const UnicodeString& fileName) {
  size_t total = 0;
  auto* out = static_cast<char*>(dst);
  while (total < n) {
    ssize_t r = ::pread(fd, out + total, n - total, static_cast<off_t>(pos + static_cast<int64_t>(total)));
    if (r < 0) {
      if (errno == EINTR) continue;
      throwReadFailure(fileName, errno);
    }
    if (r == 0) break;
    total += static_cast<size_t>(r);
  }
  return total;
}

TInputFile::TInputFile(int fd, const UnicodeString& name, dev_t dev, ino_t ino, int64_t size)
    : fd_(fd), name_(name), dev_(dev), ino_(ino), size_(size) {}

TInputFile::~TInputFile() {
  TInputFileTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  if (fd_ >= 0) {
    ::close(fd_);
    t.open.erase(this);
  }
}

std::shared_ptr<TInputFile> TInputFile::open(const UnicodeString& fileName) {
  // Nothing that may fail is left to the table's lock but the open itself: a
  // failure while the lock is held unwinds through ~TInputFile, which takes
  // the lock, so the file is made before and shared after it.
  std::unique_ptr<TInputFile> f(new TInputFile(-1, fileName, 0, 0, 0));
  {
    TInputFileTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.makeRoom();
    const int fd = openReadOnly(fileName, t);
    if (fd < 0) throwOpenFailure(fileName, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      throw EPDFError("Cannot open file " + fileName + ": not a regular file");
    }
    // Held by f from here: should the table refuse it, f closes it once the
    // lock is given back.
    f->fd_ = fd;
    f->dev_ = st.st_dev;
    f->ino_ = st.st_ino;
    f->size_ = static_cast<int64_t>(st.st_size);
    f->lastUse_ = ++t.clock;
    t.open.insert(f.get());
  }
  // Should sharing fail, the file is closed and leaves the table.
  return std::shared_ptr<TInputFile>(f.release());
}

int TInputFile::acquire() {
  TInputFileTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  if (fd_ < 0) {
    // Parked: the name is opened again, and taken only if it still leads to
    // the file that was parsed, no shorter than it was.
    t.makeRoom();
    const int fd = openReadOnly(name_, t);
    // No descriptor left is a limit reached, not a file that changed.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) throwOpenFailure(name_, errno);
    struct stat st {};
    const bool same = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev_ &&
                      st.st_ino == ino_ && static_cast<int64_t>(st.st_size) >= size_;
    if (!same) {
      if (fd >= 0) ::close(fd);
      throw EPDFInputChanged("The file " + name_ +
                             " changed while it was read: its name no longer leads to the file that was opened");
    }
    fd_ = fd;
    t.open.insert(this);
  }
  ++busy_;
  lastUse_ = ++t.clock;
  return fd_;
}

void TInputFile::release() {
  TInputFileTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  --busy_;
}

void TInputFile::pin() {
  TInputFileTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  ++pins_;
}

void TInputFile::unpin() {
  TInputFileTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  --pins_;
}

void TInputFile::keepOpen() {
  TInputFileTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  kept_ = true;
}

size_t TInputFile::readAt(int64_t pos, void* dst, size_t n) {
  if (pos < 0) return 0;
  if (TInputFileTable& t = table(); t.probing.load(std::memory_order_relaxed)) {
    std::function<void(const UnicodeString&, int64_t, size_t)> probe;
    std::function<int(const UnicodeString&, int64_t, size_t)> fail;
    {
      std::lock_guard<std::mutex> g(t.lock);
      probe = t.readProbe;
      fail = t.failRead;
    }
    if (probe) probe(name_, pos, n);
    if (const int err = fail ? fail(name_, pos, n) : 0) throwReadFailure(name_, err);
  }
  const int fd = acquire();
  struct Done {
    TInputFile* f;
    ~Done() { f->release(); }
  } done{this};
  return readFileRange(fd, pos, dst, n, name_);
}

void TInputFile::readExactly(int64_t pos, void* dst, size_t n) {
  if (readAt(pos, dst, n) < n) throw EPDFInputChanged(changedText(name_));
}

std::string TInputFile::changedText(const UnicodeString& fileName) {
  return "The file " + fileName + " changed while it was read: it is shorter than when it was opened";
}

size_t TInputFile::openDescriptors() {
  TInputFileTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.open.size();
}

void TInputFile::setDescriptorBudget(size_t budget) {
  TInputFileTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.budget = budget;
}

void TInputFile::setOpenFailure(std::function<int(const UnicodeString& fileName)> fail) {
  TInputFileTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.failOpen = std::move(fail);
}

void TInputFile::setReadProbe(std::function<void(const UnicodeString& fileName, int64_t pos, size_t n)> probe) {
  TInputFileTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.readProbe = std::move(probe);
  t.probing = t.readProbe || t.failRead;
}

int TInputFile::readFailureForTest(const UnicodeString& fileName, int64_t pos, size_t n) {
  TInputFileTable& t = table();
  if (!t.probing.load(std::memory_order_relaxed)) return 0;
  std::function<int(const UnicodeString&, int64_t, size_t)> fail;
  {
    std::lock_guard<std::mutex> g(t.lock);
    fail = t.failRead;
  }
  return fail ? fail(fileName, pos, n) : 0;
}

void TInputFile::setReadFailure(std::function<int(const UnicodeString& fileName, int64_t pos, size_t n)> fail) {
  TInputFileTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.failRead = std::move(fail);
  t.probing = t.readProbe || t.failRead;
}
