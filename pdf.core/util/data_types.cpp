/*
 * Reads and writes whole files or byte ranges through POSIX descriptors. Fd opens a file for the
 * span of one call, retrying on EINTR, and turns failures into EPDFError. readRange serves both
 * the byte-array and the string readers. writeAll writes at an offset and never truncates.
 * TStreamContent keeps decoded bytes either in dataBA or in the file named by dataFile, and
 * copyFileToStream streams a file range out in fixed pieces.
 */
#include "data_types.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "pdf_exception.h"
#include "streams.h"
#include "temp_files.h"

namespace {

constexpr int64_t kCopyChunk = 61440;

std::string errorText(int err) {
  char buffer[256];
  // The GNU strerror_r returns the text itself, which may or may not be placed in buffer, so its
  // return value is used.
  return std::string(strerror_r(err, buffer, sizeof buffer));
}

// Owns a descriptor for the span of one function: released on every path.
class Fd {
 public:
  Fd(const UnicodeString& name, int flags, mode_t mode = 0666) : name_(name) {
    do {
      // An open interrupted by a signal is retried. O_CLOEXEC keeps the descriptor out of child
      // processes.
      fd_ = open(longPathName(name).c_str(), flags | O_CLOEXEC, mode);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
      // errno is saved first because building the message may change it.
      int err = errno;
      throw EPDFError("Cannot open file \"" + name + "\". " + errorText(err));
    }
  }
  ~Fd() { close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int64_t size() const {
    struct stat st;
    if (fstat(fd_, &st) != 0) throw EPDFReadError(name_, errno, "Stream read error: " + errorText(errno));
    return static_cast<int64_t>(st.st_size);
  }
  // Reads up to count bytes at offset; fewer only at the end of the file.
  int64_t readAt(void* buffer, int64_t count, int64_t offset) const {
    int64_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
      // pread may return fewer bytes than asked, so the loop goes on from where it stopped; 0
      // means end of file.
      ssize_t r = pread(fd_, out + done, static_cast<size_t>(count - done), offset + done);
      if (r < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        throw EPDFReadError(name_, err, "Cannot read " + name_ + ": " + errorText(err));
      }
      if (r == 0) break;
      done += r;
    }
    return done;
  }

 private:
  int fd_ = -1;
  UnicodeString name_;
};

void writeAll(const UnicodeString& fileName, const char* data, size_t size, int64_t offset) {
  // Never truncated, so that content held in a file can be rewritten in place.
  Fd fd(fileName, offset != 0 ? O_WRONLY : (O_WRONLY | O_CREAT));
  if (offset < 0) throw EPDFError("Stream write error: " + errorText(EINVAL));
  size_t done = 0;
  while (done < size) {
    // A partial write moves the offset on by what was written and writes the rest.
    ssize_t w = pwrite(fd.get(), data + done, size - done, offset + static_cast<int64_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      throw EPDFWriteError("Stream write error: " + errorText(errno));
    }
    done += static_cast<size_t>(w);
  }
}

template <class Out>
Out readRange(const UnicodeString& fileName, int64_t offset, int32_t count) {
  Out out;
  if (!fileExists(longPathName(fileName))) return out;
  // (0, 0) reads the whole file. The result is cut to what was actually read.
  if (offset == 0 && count == 0) {
    Fd fd(fileName, O_RDONLY);
    int64_t size = fd.size();
    out.resize(static_cast<size_t>(size));
    out.resize(static_cast<size_t>(fd.readAt(out.data(), size, 0)));
    return out;
  }
  if (count <= 0 || offset < 0) return out;
  Fd fd(fileName, O_RDONLY);
  int64_t size = fd.size();
  if (offset >= size) return out;
  // Allocate what the file can give, not what a (possibly bogus) count asks.
  int64_t want = std::min<int64_t>(count, size - offset);
  out.resize(static_cast<size_t>(want));
  out.resize(static_cast<size_t>(fd.readAt(out.data(), want, offset)));
  return out;
}

}  // namespace

void TStreamContent::Init() {
  dataBA.clear();
  dataFile.clear();
}

// A dataFile naming no existing file counts as memory, so its Size is dataBA's size.
bool TStreamContent::isMemory() const { return !dataBA.empty() || !fileExists(longPathName(dataFile)); }

int64_t TStreamContent::Size() const {
  return isMemory() ? static_cast<int64_t>(dataBA.size()) : fileSizeByName(longPathName(dataFile));
}

void TStreamContent::loadInMem() {
  if (isMemory()) return;
  // dataFile is cleared after the delete, so the content now lives only in dataBA.
  dataBA = readFileBytes(dataFile, 0, 0);
  deleteFileQuiet(longPathName(dataFile));
  dataFile.clear();
}

TByteArray ansiStringToBytes(const RawByteString& s) { return TByteArray(s.begin(), s.end()); }

RawByteString bytesToAnsiString(const TByteArray& b) { return RawByteString(b.begin(), b.end()); }

int64_t copyFileToStream(const UnicodeString& fileName, int64_t offset, int64_t length, TStream& target) {
  Fd fd(fileName, O_RDONLY);
  int64_t size = fd.size();
  if (size == 0) return 0;
  if (offset < 0) offset = 0;
  // A length of 0 or less means up to the end. Example: size 100 and offset 40 copy 60 bytes;
  // offset 150 gives -50, which falls to the whole-file case below.
  if (length <= 0) length = size - offset;
  if (length <= 0) {
    // An offset at or past the end copies the whole file.
    offset = 0;
    length = size;
  }
  std::string buffer(static_cast<size_t>(std::min(length, kCopyChunk)), '\0');
  int64_t copied = 0;
  while (copied < length) {
    int64_t chunk = std::min(length - copied, kCopyChunk);
    // A range running past the end reads short here and ends in EPDFError.
    if (fd.readAt(buffer.data(), chunk, offset + copied) != chunk) throw EPDFError("Stream read error");
    target.write(buffer.data(), chunk);
    copied += chunk;
  }
  return copied;
}

void writeBytesToFile(const TByteArray& data, const UnicodeString& fileName, int64_t offset) {
  writeAll(fileName, reinterpret_cast<const char*>(data.data()), data.size(), offset);
}

void writeBytesToFile(const RawByteString& data, const UnicodeString& fileName, int64_t offset) {
  writeAll(fileName, data.data(), data.size(), offset);
}

TByteArray readFileBytes(const UnicodeString& fileName, int64_t offset, int32_t count) {
  return readRange<TByteArray>(fileName, offset, count);
}

RawByteString readFileAnsi(const UnicodeString& fileName, int64_t offset, int32_t count) {
  return readRange<RawByteString>(fileName, offset, count);
}
