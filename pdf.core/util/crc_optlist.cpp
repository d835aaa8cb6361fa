/*
 * Computes CRC-32 checksums over bytes, strings and files, and splits option texts into words,
 * options and separated tokens. Strings and files go through zlib's crc32 piece by piece, each
 * piece continuing the last result. crc32Update instead steps a register the caller holds, using a
 * table built at compile time. nextCommandLineWord is the tokenizer under optionCount and
 * getOption, and splitAnsiString loops nextSeparatedToken over a 1-based cursor.
 */
#include "crc_optlist.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "temp_files.h"

namespace {

constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrc32Table = makeCrcTable();

// zlib's crc32 is the same checksum, computed several bytes at a time.
uint32_t crcContinue(uint32_t crc, const RawByteString& bytes) {
  const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    // zlib takes the length as uInt, so long strings are fed in pieces of at most 2^30 bytes.
    uInt n = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    crc = static_cast<uint32_t>(::crc32(crc, p, n));
    p += n;
    left -= n;
  }
  return crc;
}

// NUL is not a separator because it ends the text.
bool isSeparator(unsigned char c) { return c != 0 && c < 33; }

}  // namespace

// Works on the register exactly as given: no inversion is applied before or after the step.
uint32_t crc32Update(uint8_t b, uint32_t crc) { return (crc >> 8) ^ kCrc32Table[(crc ^ b) & 255]; }

uint32_t crc32OfString(const RawByteString& s) { return crcContinue(0, s); }

uint32_t crc32OfFile(const UnicodeString& fileName, const RawByteString& prefix) {
  uint32_t crc = crcContinue(0, prefix);
  int64_t size = fileSizeByName(fileName);
  // One chunk of the file in memory at a time, each through a fresh open.
  const int64_t chunk = std::min<int64_t>(size, 65535);
  int64_t offset = 0;
  // Example: a 150000-byte file is read as 65535, 65535 and 18930 bytes; the last request asks for
  // 65535 and gets only what is left.
  do {
    if (chunk == 0) break;  // a missing or empty file adds nothing
    crc = crcContinue(crc, readFileAnsi(fileName, offset, static_cast<int32_t>(chunk)));
    offset += chunk;
  } while (offset < size);
  return crc;
}

const char* nextCommandLineWord(const char* p, RawByteString& word) {
  word.clear();
  if (p == nullptr) return p;
  for (;;) {
    while (isSeparator(static_cast<unsigned char>(*p))) ++p;
    if (p[0] == '"' && p[1] == '"') {  // an empty quoted word before a word
      p += 2;
      continue;
    }
    break;
  }
  // Measure the word, then copy it.
  const char* start = p;
  size_t length = 0;
  // Inside quotes every byte but NUL stays in the word, blanks included. Example: b"c d"e yields
  // the word bc de.
  while (static_cast<unsigned char>(*p) >= 33) {
    if (*p == '"') {
      ++p;
      while (*p != 0 && *p != '"') ++p, ++length;
      if (*p == '"') ++p;
    } else {
      ++p, ++length;
    }
  }
  word.reserve(length);
  for (const char* q = start; q < p; ++q) {
    if (*q != '"') word += *q;
  }
  return p;
}

// The first word is read but not counted, so "a b c" gives 2.
int32_t optionCount(const RawByteString& optlist) {
  RawByteString word;
  const char* p = nextCommandLineWord(optlist.c_str(), word);
  if (word.empty()) return 0;
  int32_t count = 0;
  for (;;) {
    p = nextCommandLineWord(p, word);
    if (word.empty()) return count;
    ++count;
  }
}

// Example: "title=My Book open=1" gives "title=My Book" for n 0, "open=1" for n 1, and an empty
// result for n 2.
RawByteString getOption(const RawByteString& optlist, int32_t n) {
  RawByteString result, word;
  const char* p = optlist.c_str();
  do {
    p = nextCommandLineWord(p, result);
    while (*p != 0) {
      // Only the blanks right at the start of the gap survive the joining.
      const char* blanks = p;
      while (*blanks == ' ') ++blanks;
      size_t blankCount = static_cast<size_t>(blanks - p);
      const char* next = nextCommandLineWord(p, word);
      if (word.empty()) {
        p = next;
        break;
      }
      // p stays before this word so that the next outer round reads it as the next option's first
      // word.
      if (word.find('=') != RawByteString::npos) break;
      result.append(blankCount, ' ').append(word);
      p = next;
    }
    if (n == 0) break;
    --n;
  } while (!result.empty());
  return result;
}

// With '=', "key=a=b" gives key and a=b. With any other separator, runs of it count as one, and a
// trailing run adds one empty last part.
void splitAnsiString(const RawByteString& s, char sep, AnsiStringList& parts) {
  parts.clear();
  int32_t index = 1;
  size_t i = 0;
  while (index <= static_cast<int32_t>(s.size())) {
    parts.resize(i + 1);
    if (i == 1 && sep == '=') {
      parts[1] = s.substr(static_cast<size_t>(index - 1));
      break;
    }
    nextSeparatedToken(parts[i], s, sep, index);
    ++i;
  }
}

// On return, index is just past the separator that ended the token, or length + 1 at the end. An
// empty token means only separators were left.
void nextSeparatedToken(RawByteString& token, const RawByteString& s, char sep, int32_t& index) {
  const int32_t length = static_cast<int32_t>(s.size());
  if (index < 1) index = 1;
  while (index <= length && s[static_cast<size_t>(index - 1)] == sep) ++index;
  if (index > length) {
    token.clear();
    return;
  }
  size_t from = static_cast<size_t>(index - 1);
  size_t at = s.find(sep, from);
  if (at == RawByteString::npos) {
    token = s.substr(from);
    index = length + 1;
  } else {
    token = s.substr(from, at - from);
    index = static_cast<int32_t>(at) + 2;
  }
}
