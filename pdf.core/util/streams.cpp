#include "streams.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "interrupts.h"
#include "pdf_exception.h"
#include "temp_files.h"

namespace {

std::string errorText(int err) {
  char buffer[256];
  return std::string(strerror_r(err, buffer, sizeof buffer));
}

// The system refused a read: a failure of the machine, never of the data.
[[noreturn]] void throwReadError(const std::string& name, int err) {
  if (name.empty()) throw EPDFReadError(name, err, "Stream read error: " + errorText(err));
  throw EPDFReadError(name, err, "Cannot read " + shownFileName(name) + ": " + errorText(err));
}

}  // namespace

int64_t TMemoryStream::read(void* buffer, int64_t count) {
  int64_t size = static_cast<int64_t>(data_.size());
  if (count <= 0 || pos_ >= size) return 0;
  int64_t n = count < size - pos_ ? count : size - pos_;
  std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

void TMemoryStream::write(const void* buffer, int64_t count) {
  if (count <= 0) return;
  size_t end = static_cast<size_t>(pos_ + count);
  if (end > data_.size()) data_.resize(end);  // a gap after the end reads as zeros
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ += count;
}

TFileStream::TFileStream(const UnicodeString& fileName, Mode mode) : name_(fileName) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::OpenOrCreate: flags |= O_RDWR | O_CREAT; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  // A FIFO to read would hold a plain open until a writer comes, and the
  // restarted call would not see a signal asking the program to stop: it is
  // opened without waiting and then waited for in poll, which a signal ends.
  if (mode == Mode::Read) flags |= O_NONBLOCK;
  do {
    fd_ = open(fileName.c_str(), flags, 0600);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    int err = errno;
    throw EPDFError("Cannot open file \"" + fileName + "\". " + errorText(err));
  }
  if (mode != Mode::Read) return;
  struct stat st;
  if (fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode)) {
    // The wait wakes now and then, so a signal that came just before it
    // began is seen as well as one that interrupts it.
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
      if (interruptSignal() != 0) {
        close(fd_);
        fd_ = -1;
        throw EPDFError("Stopped while waiting for a writer of \"" + fileName + "\"");
      }
      const int ready = poll(&p, 1, 200);
      if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    }
  }
  const int fl = fcntl(fd_, F_GETFL);
  if (fl >= 0) (void)fcntl(fd_, F_SETFL, fl & ~O_NONBLOCK);
  sequential_ = lseek(fd_, 0, SEEK_CUR) < 0 && errno == ESPIPE;
}

TFileStream::TFileStream(int fd, UnicodeString name) : fd_(fd), name_(std::move(name)) {}

TFileStream::~TFileStream() {
  if (fd_ >= 0) close(fd_);
}

int64_t TFileStream::read(void* buffer, int64_t count) {
  if (sequential_) return readSequential(buffer, count);
  int64_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t r = pread(fd_, out + done, static_cast<size_t>(count - done), pos_);
    if (r < 0) {
      if (errno == EINTR) continue;
      throwReadError(name_, errno);
    }
    if (r == 0) break;
    done += r;
    pos_ += r;
  }
  return done;
}

int64_t TFileStream::readSequential(void* buffer, int64_t count) {
  if (pos_ != taken_) throwReadError(name_, ESPIPE);
  if (count <= 0) return 0;
  // The handlers restart a blocked read, which would then outwait a signal
  // for as long as the writer is silent: the data is waited for in poll.
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    stopIfInterrupted();
    const int ready = poll(&p, 1, 200);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
  }
  ssize_t r;
  do {
    r = ::read(fd_, buffer, static_cast<size_t>(count));
  } while (r < 0 && errno == EINTR);
  if (r < 0) throwReadError(name_, errno);
  pos_ += r;
  taken_ = pos_;
  return r;
}

void TFileStream::write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t w = pwrite(fd_, in + done, static_cast<size_t>(count - done), pos_);
    if (w < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      if (name_.empty()) throw EPDFWriteError("Stream write error: " + errorText(err));
      throw EPDFWriteError("Cannot write " + shownFileName(name_) + ": " + errorText(err));
    }
    done += w;
    pos_ += w;
  }
}

int64_t TFileStream::size() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) throwReadError(name_, errno);
  return static_cast<int64_t>(st.st_size);
}
