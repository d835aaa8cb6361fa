// LZWDecode with early change, in both directions.
#include <algorithm>
#include <array>
#include <cstring>

#include "filters_internal.h"
#include "interrupts.h"
#include "pdf_filters.h"
#include "pump.h"

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096;

// Table entries are (prefix code, last byte) pairs; a string is written by
// walking its prefixes backwards, so no entry holds a copy of its string.
struct LzwTable {
  std::array<int16_t, kTableSize> prefix;
  std::array<uint8_t, kTableSize> last;
  std::array<uint8_t, kTableSize> first;
  std::array<uint16_t, kTableSize> length;

  LzwTable() {
    for (int i = 0; i < 256; ++i) {
      prefix[i] = -1;
      last[i] = first[i] = uint8_t(i);
      length[i] = 1;
    }
    length[kClear] = length[kEnd] = 0;
  }
};

class BitReader {
 public:
  explicit BitReader(const RawByteString& d) : data_(d) {}
  // -1 when the data end inside the code.
  int read(int width) {
    while (bits_ < width) {
      if (pos_ >= data_.size()) return -1;
      buf_ = (buf_ << 8) | uint8_t(data_[pos_++]);
      bits_ += 8;
    }
    bits_ -= width;
    return int((buf_ >> bits_) & ((1u << width) - 1));
  }

 private:
  const RawByteString& data_;
  size_t pos_ = 0;
  uint32_t buf_ = 0;
  int bits_ = 0;
};

}  // namespace

RawByteString lzwDecode(const RawByteString& data, int64_t maxOutput) {
  const int64_t limit = effectiveDecodeLimit(maxOutput);
  RawByteString out;
  if (data.empty()) return out;
  if (data.size() >= 2 && data[0] == 0 && data[1] == 1) return out;

  LzwTable t;
  int nextFree = kFirstFree;
  int width = 9;
  int prev = -1;  // -1: the next code starts a table (first code, or after a clear)
  BitReader reader(data);

  auto append = [&](int code) {
    const size_t len = t.length[code];
    if (int64_t(out.size() + len) > limit) raiseDecodeLimit("lzwDecode", limit);
    const size_t at = out.size();
    out.resize(at + len);
    for (size_t k = len; k-- > 0;) {
      out[at + k] = static_cast<char>(t.last[code]);
      code = t.prefix[code];
    }
  };
  auto addEntry = [&](int pfx, uint8_t c) {
    if (nextFree >= kTableSize) return;  // full: no entries until a clear
    t.prefix[nextFree] = int16_t(pfx);
    t.last[nextFree] = c;
    t.first[nextFree] = t.first[pfx];
    t.length[nextFree] = uint16_t(t.length[pfx] + 1);
    ++nextFree;
    if (nextFree == 511) width = 10;
    else if (nextFree == 1023) width = 11;
    else if (nextFree == 2047) width = 12;
  };

  uint32_t sincePump = 0;
  for (;;) {
    if (++sincePump == 4096) {
      sincePump = 0;
      processMessages();
      stopIfInterrupted();
    }
    const int code = reader.read(width);
    if (code < 0 || code == kEnd) break;  // data cut inside a code, or the end mark
    if (code == kClear) {
      nextFree = kFirstFree;
      width = 9;
      prev = -1;
      continue;
    }
    if (prev < 0) {
      // The first code of a table adds no entry; it must name a single byte.
      // Anything else is damage: what was decoded before it stands.
      if (code >= kFirstFree) break;
      append(code);
      prev = code;
      continue;
    }
    if (code < nextFree) {
      append(code);
      addEntry(prev, t.first[code]);
    } else {
      // The string the encoder has just defined: the previous one plus its
      // own first byte.
      const int added = nextFree;
      if (added >= kTableSize) break;  // a full table defines nothing: damage
      addEntry(prev, t.first[prev]);
      append(added);
    }
    prev = code < nextFree ? code : nextFree - 1;
  }
  return out;
}

namespace {

constexpr int kHashSize = 9001;
constexpr int kMaxFreeBeforeReset = 4094;

class LzwEncoder {
 public:
  explicit LzwEncoder(RawByteString& out) : out_(out) { clearHash(); }

  void writeCode(int code) {
    buf_ = (buf_ << width_) | uint32_t(code);
    bits_ += width_;
    while (bits_ >= 8) {
      bits_ -= 8;
      out_.push_back(static_cast<char>((buf_ >> bits_) & 0xFF));
    }
    buf_ &= (1u << bits_) - 1;
    outBits_ += width_;
  }
  void flush() {
    if (bits_ > 0) out_.push_back(static_cast<char>((buf_ << (8 - bits_)) & 0xFF));
    bits_ = 0;
    buf_ = 0;
  }

  void encode(const RawByteString& data) {
    writeCode(kClear);
    int prefix = uint8_t(data[0]);
    inCount_ = 1;
    for (size_t i = 1; i < data.size(); ++i) {
      const int c = uint8_t(data[i]);
      ++inCount_;
      const int32_t key = c * 4096 + prefix;
      int slot = (prefix ^ (c * 32)) % kHashSize;
      const int disp = slot == 0 ? 1 : kHashSize - slot;
      bool found = false;
      while (keys_[slot] != -1) {
        if (keys_[slot] == key) {
          found = true;
          break;
        }
        slot -= disp;
        if (slot < 0) slot += kHashSize;
      }
      if (found) {
        prefix = codes_[slot];
        continue;
      }
      writeCode(prefix);
      prefix = c;
      keys_[slot] = key;
      codes_[slot] = uint16_t(nextFree_++);
      if (nextFree_ >= kMaxFreeBeforeReset) {
        reset();
      } else if (nextFree_ > maxCode_) {
        ++width_;
        maxCode_ = (1 << width_) - 1;
      } else if (inCount_ >= checkpoint_) {
        checkpoint_ = inCount_ + 1000;
        int64_t ratio;
        if (inCount_ <= 8388607) {
          ratio = outBits_ ? (inCount_ * 256) / outBits_ : 2147483647;
        } else {
          const int64_t div = outBits_ / 256;
          ratio = div ? inCount_ / div : 2147483647;
        }
        if (ratio > lastRatio_) lastRatio_ = ratio;
        else reset();
      }
    }
    writeCode(prefix);
    // The decoder adds one more entry on reading that last code; when that
    // entry crosses a width boundary it reads the end mark one bit wider.
    if (nextFree_ + 1 > maxCode_ && width_ < 12) {
      ++width_;
      maxCode_ = (1 << width_) - 1;
    }
    writeCode(kEnd);
    flush();
  }

 private:
  void clearHash() { std::fill(std::begin(keys_), std::end(keys_), -1); }
  void reset() {
    clearHash();
    inCount_ = 0;
    outBits_ = 0;
    nextFree_ = kFirstFree;
    writeCode(kClear);
    width_ = 9;
    maxCode_ = 511;
    lastRatio_ = 0;
  }

  RawByteString& out_;
  int32_t keys_[kHashSize];
  uint16_t codes_[kHashSize] = {};
  int nextFree_ = kFirstFree;
  int width_ = 9;
  int maxCode_ = 511;
  uint32_t buf_ = 0;
  int bits_ = 0;
  int64_t inCount_ = 0;
  int64_t outBits_ = 0;
  int64_t lastRatio_ = 0;
  int64_t checkpoint_ = 1000;
};

}  // namespace

RawByteString lzwEncode(const RawByteString& data) {
  RawByteString out;
  if (data.empty()) return out;
  out.reserve(data.size() / 2 + 16);
  LzwEncoder enc(out);
  enc.encode(data);
  return out;
}
