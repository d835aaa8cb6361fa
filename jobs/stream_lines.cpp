#include "stream_lines.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "streams.h"

namespace {

// Enough to take most list and bookmarks files in one read.
constexpr size_t kLineChunkBytes = 64 * 1024;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

TStreamLineReader::TStreamLineReader(std::unique_ptr<TStream> stream, UnicodeString fileName)
    : stream_(std::move(stream)), fileName_(std::move(fileName)), buffer_(new char[kLineChunkBytes]) {}

TStreamLineReader::~TStreamLineReader() = default;

// Reads more behind the bytes not yet taken; false at the end of the stream.
bool TStreamLineReader::fill() {
  if (at_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
  }
  const int64_t got = stream_->read(buffer_.get() + end_, static_cast<int64_t>(kLineChunkBytes - end_));
  if (got <= 0) return false;
  end_ += static_cast<size_t>(got);
  return true;
}

RawByteString TStreamLineReader::readStreamLine() {
  ++lineNumber_;
  if (!started_) {
    // A pipe may give the mark's bytes in more than one read.
    bool more = true;
    while (more && end_ < kByteOrderMark.size() && kByteOrderMark.starts_with(std::string_view(buffer_.get(), end_)))
      more = fill();
    if (std::string_view(buffer_.get(), end_).starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
    started_ = true;
  }
  RawByteString line;
  int64_t length = 0;  // bytes of the line so far, CRs included
  for (;;) {
    if (at_ == end_ && !fill()) return line;
    textSeen_ = true;
    const char* const data = buffer_.get();
    size_t stop = at_;
    while (stop < end_ && data[stop] != '\n' && data[stop] != '\0') ++stop;
    length += static_cast<int64_t>(stop - at_);
    if (length > kMaxStreamLineBytes)
      throw std::runtime_error("line " + std::to_string(lineNumber_) + (fileName_.empty() ? "" : " of " + fileName_) +
                               " is longer than " + std::to_string(kMaxStreamLineBytes >> 20) + " MiB");
    for (size_t i = at_; i < stop; ++i)
      if (data[i] != '\r') line += data[i];
    if (stop < end_) {
      at_ = stop + 1;
      return line;
    }
    at_ = stop;
  }
}
