#include "pdf_byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "interrupts.h"
#include "pdf_exception.h"

namespace {

// A file behind a read window. Reads go by position (pread), so several
// sources over one file (or threads) never share a file offset.
class WindowedFileSource : public TPDFByteSource {
 public:
  explicit WindowedFileSource(int64_t size, UnicodeString fileName)
      : fileName_(std::move(fileName)), buffer_(kBufferSize) {
    size_ = size;
    buf_ = cur_ = end_ = buffer_.data();
  }

 protected:
  // Up to n bytes at pos; fewer only at the file's end.
  virtual size_t fetch(int64_t pos, uint8_t* dst, size_t n) = 0;

  void moveWindow(int64_t pos) override {
    // Stepping back a little (a lexer giving back a byte at the window start)
    // keeps some bytes before the position in the new window.
    int64_t start = pos;
    if (pos < bufPos_) {
      const int64_t slack = static_cast<int64_t>(kBufferSize / 16);
      start = pos > slack ? pos - slack : 0;
    }
    size_t got = 0;
    if (start < size_) {
      try {
        got = readAtImpl(start, buffer_.data(), kBufferSize);
      } catch (...) {
        // A read that failed may have overwritten part of the window: it
        // holds nothing now, so the next read asks the file again.
        bufPos_ = pos;
        buf_ = cur_ = end_ = buffer_.data();
        throw;
      }
    }
    bufPos_ = start;
    buf_ = buffer_.data();
    end_ = buf_ + got;
    if (pos - start <= static_cast<int64_t>(got)) {
      cur_ = buf_ + (pos - start);
    } else {  // past the end of the file: an empty window at pos
      bufPos_ = pos;
      cur_ = end_ = buf_;
    }
  }

  size_t readAtImpl(int64_t pos, void* dst, size_t n) override {
    // Scans of the file (a rebuild, a search for a stream's end) refill the
    // window every 64 KB: a stop is heard there.
    stopIfInterrupted();
    const size_t total = fetch(pos, static_cast<uint8_t*>(dst), n);
    // The end came before the size the file had when it was opened.
    if (total < n && pos + static_cast<int64_t>(total) < size_) fileChanged();
    return total;
  }

  UnicodeString fileName_;

 private:
  [[noreturn]] void fileChanged() {
    changed_ = true;
    size_ = 0;
    bufPos_ = 0;
    buf_ = cur_ = end_ = buffer_.data();
    throw EPDFInputChanged(TInputFile::changedText(fileName_));
  }

  std::vector<uint8_t> buffer_;
};

// A descriptor of the source's own (a spill file), from an offset on.
class DescriptorByteSource final : public WindowedFileSource {
 public:
  DescriptorByteSource(int fd, int64_t size, UnicodeString fileName, int64_t offset)
      : WindowedFileSource(size, std::move(fileName)), fd_(fd), offset_(offset) {}
  ~DescriptorByteSource() override { ::close(fd_); }

 protected:
  size_t fetch(int64_t pos, uint8_t* out, size_t n) override {
    return readFileRange(fd_, offset_ + pos, out, n, fileName_);
  }

 private:
  int fd_;
  int64_t offset_;  // of the source's first byte in the file
};

// An input file, kept from parking while the source reads it.
class InputByteSource final : public WindowedFileSource {
 public:
  explicit InputByteSource(std::shared_ptr<TInputFile> file)
      : WindowedFileSource(file->size(), file->name()), file_(std::move(file)) {
    file_->pin();
  }
  ~InputByteSource() override { file_->unpin(); }
  std::shared_ptr<TInputFile> inputFile() const override { return file_; }

 protected:
  size_t fetch(int64_t pos, uint8_t* out, size_t n) override { return file_->readAt(pos, out, n); }

 private:
  std::shared_ptr<TInputFile> file_;
};

// One window over all bytes; owned copy or caller's view.
class MemoryByteSource final : public TPDFByteSource {
 public:
  explicit MemoryByteSource(RawByteString data) : owned_(std::move(data)) {
    init(reinterpret_cast<const uint8_t*>(owned_.data()), owned_.size());
  }
  MemoryByteSource(const char* data, size_t len) {
    init(reinterpret_cast<const uint8_t*>(data), len);
  }

 protected:
  void moveWindow(int64_t pos) override {
    if (pos <= size_) {
      bufPos_ = 0;
      buf_ = data_;
      end_ = data_ + size_;
      cur_ = data_ + pos;
    } else {  // past the end: an empty window at pos
      bufPos_ = pos;
      buf_ = cur_ = end_ = data_ + size_;
    }
  }
  size_t readAtImpl(int64_t pos, void* dst, size_t n) override {
    if (pos < 0 || pos >= size_) return 0;
    size_t avail = static_cast<size_t>(size_ - pos);
    if (n > avail) n = avail;
    std::memcpy(dst, data_ + pos, n);
    return n;
  }

 private:
  void init(const uint8_t* p, size_t len) {
    data_ = p;
    size_ = static_cast<int64_t>(len);
    buf_ = cur_ = p;
    end_ = p + len;
    bufPos_ = 0;
  }
  RawByteString owned_;
  const uint8_t* data_ = nullptr;
};

}  // namespace


int TPDFByteSource::readByteSlow() {
  int64_t pos = position();
  if (pos >= size_) return -1;
  moveWindow(pos);
  if (cur_ < end_) return *cur_++;
  return -1;
}

size_t TPDFByteSource::read(void* dst, size_t n) {
  int64_t pos = position();
  size_t inWindow = static_cast<size_t>(end_ - cur_);
  if (n <= inWindow) {
    if (n) std::memcpy(dst, cur_, n);
    cur_ += n;
    return n;
  }
  size_t got = readAt(pos, dst, n);
  seek(pos + static_cast<int64_t>(got));
  return got;
}

size_t TPDFByteSource::readAt(int64_t pos, void* dst, size_t n) {
  if (pos < 0 || pos >= size_ || n == 0) return 0;
  // Served from the window when it holds the whole range.
  if (pos >= bufPos_ && pos + static_cast<int64_t>(n) <= bufPos_ + (end_ - buf_)) {
    std::memcpy(dst, buf_ + (pos - bufPos_), n);
    return n;
  }
  return readAtImpl(pos, dst, n);
}

std::unique_ptr<TPDFByteSource> TPDFByteSource::CreateFromFile(const UnicodeString& fileName) {
  return std::unique_ptr<TPDFByteSource>(new InputByteSource(TInputFile::open(fileName)));
}

std::unique_ptr<TPDFByteSource> TPDFByteSource::CreateFromDescriptor(int fd, int64_t size,
                                                                     const UnicodeString& fileName, int64_t offset) {
  return std::unique_ptr<TPDFByteSource>(new DescriptorByteSource(fd, size, fileName, offset));
}

std::unique_ptr<TPDFByteSource> TPDFByteSource::CreateFromMemory(RawByteString data) {
  return std::unique_ptr<TPDFByteSource>(new MemoryByteSource(std::move(data)));
}

std::unique_ptr<TPDFByteSource> TPDFByteSource::CreateFromView(const char* data, size_t len) {
  return std::unique_ptr<TPDFByteSource>(new MemoryByteSource(data, len));
}
