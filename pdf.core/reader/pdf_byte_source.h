// Seekable byte input for the reader: a file behind a read buffer, or bytes in
// memory. The lexer pulls one byte at a time, so the per-byte path is an
// inline pointer test; only running off the buffer window costs a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "data_types.h"
#include "input_file.h"

class TPDFByteSource {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;

  virtual ~TPDFByteSource() = default;
  TPDFByteSource(const TPDFByteSource&) = delete;
  TPDFByteSource& operator=(const TPDFByteSource&) = delete;

  // Opens the file read-only (other processes may read and write it too)
  // as a TInputFile. Raises EPDFError when it cannot be opened.
  static std::unique_ptr<TPDFByteSource> CreateFromFile(const UnicodeString& fileName);
  // Reads `size` bytes of an open file from `offset` on (position 0 of the
  // source); the source owns the descriptor (and closes it); fileName only
  // names it in messages.
  static std::unique_ptr<TPDFByteSource> CreateFromDescriptor(int fd, int64_t size, const UnicodeString& fileName,
                                                              int64_t offset = 0);
  // A private copy of the bytes.
  static std::unique_ptr<TPDFByteSource> CreateFromMemory(RawByteString data);
  // Reads caller-owned bytes that must outlive the source (no copy).
  static std::unique_ptr<TPDFByteSource> CreateFromView(const char* data, size_t len);

  // Next byte, or -1 at the end of the data.
  int readByte() {
    if (cur_ < end_) return *cur_++;
    return readByteSlow();
  }
  // The byte at the current position without consuming it, or -1.
  int peekByte() {
    if (cur_ < end_) return *cur_;
    int c = readByteSlow();
    if (c >= 0) --cur_;
    return c;
  }
  // Moves back one byte (never before 0).
  void backOne() {
    if (cur_ > buf_) --cur_;
    else if (bufPos_ > 0) seek(bufPos_ - 1);
  }

  int64_t position() const { return bufPos_ + (cur_ - buf_); }
  // Positions past the end are allowed (reads then give nothing); negative
  // positions are clamped to 0. Inside the buffer window only the pointer moves.
  void seek(int64_t pos) {
    if (pos < 0) pos = 0;
    if (pos >= bufPos_ && pos <= bufPos_ + (end_ - buf_)) {
      cur_ = buf_ + (pos - bufPos_);
      return;
    }
    moveWindow(pos);
  }
  int64_t size() const { return size_; }
  // The input file read, for a source opened by CreateFromFile; else none.
  virtual std::shared_ptr<TInputFile> inputFile() const { return nullptr; }

  // The file became shorter than it was when it was opened (another process
  // truncated or rewrote it). The read that found out raised; from then on
  // the source reads as empty, so no parse goes on over a file that moves.
  bool changed() const { return changed_; }

  // Reads up to n bytes from the current position; returns the count read.
  size_t read(void* dst, size_t n);
  // Reads up to n bytes at an absolute position without moving the position.
  size_t readAt(int64_t pos, void* dst, size_t n);

 protected:
  TPDFByteSource() = default;
  // Refills the window so that it starts at `pos` (file sources); memory
  // sources keep their one window and only set the pointer.
  virtual void moveWindow(int64_t pos) = 0;
  virtual size_t readAtImpl(int64_t pos, void* dst, size_t n) = 0;
  int readByteSlow();

  const uint8_t* buf_ = nullptr;  // window start
  const uint8_t* cur_ = nullptr;  // current byte
  const uint8_t* end_ = nullptr;  // window end
  int64_t bufPos_ = 0;            // file position of buf_
  int64_t size_ = 0;
  bool changed_ = false;
};
