// ASCIIHex and ASCII85: the two text encodings of binary stream data.
#include <algorithm>

#include "filters_internal.h"
#include "interrupts.h"
#include "pdf_filters.h"
#include "utils.h"

namespace {
// A stop is heard about once per megabyte of work: bytes read plus bytes
// produced, since blanks produce nothing and one "z" produces four bytes.
constexpr size_t kStopCheckBytes = size_t(1) << 20;

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

RawByteString asciiHexDecode(const RawByteString& data) {
  RawByteString out;
  out.reserve(data.size() / 2 + 1);
  int pending = -2;  // -2: no digit held; otherwise the first character of a pair
  const size_t n = data.size();
  for (size_t i = 0; i < n; ++i) {
    if (((i + 1) & (kStopCheckBytes - 1)) == 0) stopIfInterrupted();
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '>') break;
    if (isPDFWhitespace(c)) continue;
    if (pending == -2) {
      pending = c;
      continue;
    }
    // A pair that is not two digits is dropped, and decoding goes on.
    const int hi = hexValue(static_cast<unsigned char>(pending));
    const int lo = hexValue(c);
    if (hi >= 0 && lo >= 0) out.push_back(static_cast<char>(hi * 16 + lo));
    pending = -2;
  }
  if (pending != -2) {
    const int hi = hexValue(static_cast<unsigned char>(pending));
    if (hi >= 0) out.push_back(static_cast<char>(hi * 16));
  }
  return out;
}

RawByteString asciiHexEncode(const RawByteString& data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  RawByteString out;
  out.resize(data.size() * 2 + 1);
  size_t j = 0;
  for (unsigned char c : data) {
    out[j++] = kDigits[c >> 4];
    out[j++] = kDigits[c & 15];
  }
  out[j] = '>';
  return out;
}

RawByteString ascii85Decode(const RawByteString& data, int64_t maxOutput) {
  const int64_t limit = effectiveDecodeLimit(maxOutput);
  RawByteString out;
  // Room for the most the data can give (four bytes a "z", four per five
  // digits otherwise), up to the limit: the output is never moved while it
  // grows, and the pages are only taken as they are written.
  const size_t zs = size_t(std::count(data.begin(), data.end(), 'z'));
  out.reserve(size_t(std::min<int64_t>(int64_t(zs) * 4 + int64_t(data.size() - zs) * 4 / 5 + 4, limit)));
  uint64_t acc = 0;
  int count = 0;
  size_t nextCheck = kStopCheckBytes;
  auto emit = [&](uint32_t v, int bytes) {
    if (int64_t(out.size()) + bytes > limit) raiseDecodeLimit("ascii85Decode", limit);
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (24 - 8 * i)) & 0xFF));
  };
  const size_t n = data.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + out.size() >= nextCheck) {
      stopIfInterrupted();
      nextCheck = i + out.size() + kStopCheckBytes;
    }
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '~') {
      // Completing the group this way equals padding it with "u" digits for
      // any group a conforming encoder writes.
      switch (count) {
        case 2: emit(uint32_t(acc * 614125 + 16777215), 1); break;
        case 3: emit(uint32_t(acc * 7225 + 65535), 2); break;
        case 4: emit(uint32_t(acc * 85 + 255), 3); break;
        default: break;
      }
      return out;
    }
    if (c >= '!' && c <= 'u') {
      acc = acc * 85 + (c - '!');
      if (++count == 5) {
        emit(uint32_t(acc), 4);
        acc = 0;
        count = 0;
      }
    } else if (c == 'z' && count == 0) {
      emit(0, 4);
    }
  }
  return out;  // no end mark: a partial group is lost
}

RawByteString ascii85Encode(const RawByteString& data) {
  RawByteString out;
  out.reserve(data.size() / 4 * 5 + 8);
  const size_t n = data.size();
  size_t i = 0;
  char digits[5];
  auto toDigits = [&](uint32_t v) {
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<char>(v % 85 + '!');
      v /= 85;
    }
  };
  for (; i + 4 <= n; i += 4) {
    const uint32_t v = (uint32_t(uint8_t(data[i])) << 24) | (uint32_t(uint8_t(data[i + 1])) << 16) |
                       (uint32_t(uint8_t(data[i + 2])) << 8) | uint32_t(uint8_t(data[i + 3]));
    if (v == 0) {
      out.push_back('z');
      continue;
    }
    toDigits(v);
    out.append(digits, 5);
  }
  if (i < n) {
    const size_t k = n - i;
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) v = (v << 8) | (j < k ? uint8_t(data[i + j]) : 0);
    toDigits(v);
    out.append(digits, k + 1);
  }
  out += "~>";
  return out;
}
