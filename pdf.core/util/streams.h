// Seekable byte streams: the target of copyFileToStream and the source of
// findInStream. Small on purpose; higher layers (the reader's buffered source,
// the writer's output) may implement or adapt it.
#pragma once

#include <cstdint>
#include <string>

#include "data_types.h"

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes at the position; returns how many were read
  // (0 at the end). Failures throw EPDFError.
  virtual int64_t read(void* buffer, int64_t count) = 0;
  // Writes all count bytes at the position or throws EPDFError.
  virtual void write(const void* buffer, int64_t count) = 0;
  virtual int64_t position() const = 0;
  // Positions beyond the end are allowed (a later write extends the stream).
  virtual void setPosition(int64_t pos) = 0;
  virtual int64_t size() const = 0;

  void seekBy(int64_t delta) { setPosition(position() + delta); }
};

// A stream over a byte string it owns.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(RawByteString data) : data_(std::move(data)) {}

  int64_t read(void* buffer, int64_t count) override;
  void write(const void* buffer, int64_t count) override;
  int64_t position() const override { return pos_; }
  void setPosition(int64_t pos) override { pos_ = pos < 0 ? 0 : pos; }
  int64_t size() const override { return static_cast<int64_t>(data_.size()); }

  const RawByteString& data() const { return data_; }
  RawByteString& data() { return data_; }

 private:
  RawByteString data_;
  int64_t pos_ = 0;
};

// An unbuffered stream over a file descriptor it owns (opened close-on-exec).
// A file opened to read that cannot seek (a FIFO, a pipe such as /dev/stdin or
// a process substitution) is read front to back: a read returns what has come
// so far (at least one byte, 0 at the end), and a read after a move of the
// position fails.
class TFileStream : public TStream {
 public:
  enum class Mode {
    Read,       // existing file, read only
    ReadWrite,  // existing file, read and write, never truncated
    OpenOrCreate,  // read and write; created (0600) when missing, never truncated
    Create,     // created or truncated (0600)
  };
  TFileStream(const UnicodeString& fileName, Mode mode);
  // Takes ownership of an open descriptor (e.g. from createTempFile).
  // name: told in a write error (may be empty).
  explicit TFileStream(int fd, UnicodeString name = {});
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t read(void* buffer, int64_t count) override;
  void write(const void* buffer, int64_t count) override;
  int64_t position() const override { return pos_; }
  void setPosition(int64_t pos) override { pos_ = pos < 0 ? 0 : pos; }
  int64_t size() const override;

  int handle() const { return fd_; }

 private:
  int64_t readSequential(void* buffer, int64_t count);

  int fd_ = -1;
  int64_t pos_ = 0;
  UnicodeString name_;
  bool sequential_ = false;  // read with read(2), never pread(2)
  int64_t taken_ = 0;        // bytes read so far when sequential_
};
