// Lines of a list file or a bookmarks file, read front to back, so that a
// FIFO or a pipe is read as a file is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data_types.h"

class TStream;

// Longest line of a list or bookmarks file: far beyond any real line (a
// list line joins many names), and what reading one line may hold.
inline constexpr int64_t kMaxStreamLineBytes = int64_t(16) << 20;

class TStreamLineReader {
 public:
  // fileName: named in errors (may be empty).
  explicit TStreamLineReader(std::unique_ptr<TStream> stream, UnicodeString fileName = {});
  ~TStreamLineReader();
  TStreamLineReader(const TStreamLineReader&) = delete;
  TStreamLineReader& operator=(const TStreamLineReader&) = delete;

  // The next line: bytes up to LF or NUL (neither kept); CR is dropped
  // wherever it stands. Empty at the end of the stream. A UTF-8 byte order
  // mark at the start of the stream is no part of the first line (editors
  // save one unseen). A line of more than kMaxStreamLineBytes is refused:
  // the error names the line and the file. Errors of the stream pass on.
  RawByteString readStreamLine();

  // Number of the line last read (counting the empty one at the end).
  int64_t lineNumber() const { return lineNumber_; }
  // True while the stream has given no byte but a byte order mark.
  bool nothingRead() const { return !textSeen_; }

 private:
  bool fill();

  std::unique_ptr<TStream> stream_;
  UnicodeString fileName_;
  std::unique_ptr<char[]> buffer_;
  size_t at_ = 0;   // next byte of buffer_ to take
  size_t end_ = 0;  // end of the bytes read into buffer_
  int64_t lineNumber_ = 0;
  bool started_ = false;  // the byte order mark was looked for
  bool textSeen_ = false;
};
