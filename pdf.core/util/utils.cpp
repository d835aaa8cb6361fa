/*
 * Byte-string helpers used across the engine: error raising with a remembered last message, number
 * and date formatting, parsing with defaults, substring search, replacement and PDF escaping.
 * Case-insensitive work goes through a 256-entry upper-case byte table derived from the current
 * ANSI code page. That table is cached together with the code page generation it was built for,
 * and it is rebuilt when that generation changes. Search positions in the ansiStrPos family are
 * 1-based, and 0 means not found.
 */
#include "utils.h"

#include <locale.h>
#include <strings.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "codepage.h"
#include "streams.h"
#include "thread_slot.h"

namespace {

// raiseError writes this slot and lastErrorText reads it back. When peek gives null, nothing has
// been stored yet and lastErrorText returns an empty string.
ThreadSlot<UnicodeString>& lastErrorSlot() {
  static ThreadSlot<UnicodeString> slot;
  return slot;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Two upper-case hexadecimal digits per byte value.
struct HexPairs {
  char pair[256][2];
  // Built at compile time, so bytesToHex does one table lookup per byte: for 171, i >> 4 is 10 and
  // i & 15 is 11, giving "AB".
  constexpr HexPairs() : pair() {
    for (int i = 0; i < 256; ++i) {
      pair[i][0] = kHexDigits[i >> 4];
      pair[i][1] = kHexDigits[i & 15];
    }
  }
};
constexpr HexPairs kHexPairs;

// Caps the zeros zeroPad adds, so a width of 1000 still yields at most 10 leading zeros.
constexpr size_t kMaxZeros = 10;

template <class T>
RawByteString decimal(T value) {
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return RawByteString(buffer, r.ptr);
}

template <class T>
RawByteString zeroPad(T value, int32_t width) {
  char buffer[24];
  // A negative value is written as a single "0" rather than its digits: zeroPadInt(-5, 3) gives
  // one digit, two zeros, "000".
  char* end = value < 0 ? (buffer[0] = '0', buffer + 1) : std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  size_t digits = static_cast<size_t>(end - buffer);
  // No zeros when width is not positive or not above the digit count; zeroPad(42, 5) has two
  // digits and three zeros, giving "00042".
  size_t zeros = width > 0 && static_cast<size_t>(width) > digits ? static_cast<size_t>(width) - digits : 0;
  zeros = std::min(zeros, kMaxZeros);
  RawByteString out(zeros + digits, '0');
  std::memcpy(out.data() + zeros, buffer, digits);
  return out;
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Hexadecimal digits from index `from` in 32-bit wrap-around arithmetic;
// false on a byte that is not a digit.
bool hex32(const RawByteString& s, size_t from, uint32_t& value) {
  // An empty tail (from == size) succeeds with 0, so "$" alone parses as 0. Past eight digits the
  // left shift drops the high nibbles, keeping only the last eight.
  value = 0;
  for (size_t i = from; i < s.size(); ++i) {
    int d = hexValue(static_cast<unsigned char>(s[i]));
    if (d < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return true;
}

// Every byte from 0 to 32 counts as blank; an all-blank string becomes empty.
RawByteString trimBlanks(const RawByteString& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// ---- upper-case table ------------------------------------------------------

struct CaseTableCache {
  std::mutex mutex;
  uint32_t generation = 0;
  // Shared so a caller keeps using the table it was handed even after the cache swaps in a rebuilt
  // one.
  std::shared_ptr<const TUpperCaseTable> table;
};

CaseTableCache& caseCache() {
  static CaseTableCache c;
  return c;
}

char32_t upperCodePoint(char32_t c) {
  // The locale is looked up once. Without it, only 0xE0–0xFE except 0xF7 shift down by 0x20, and
  // 0xFF maps to U+0178.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 != static_cast<locale_t>(0)) return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
  // Without a Unicode locale: Latin-1 letters at least.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  return c;
}

std::shared_ptr<const TUpperCaseTable> makeUpperCaseTable() {
  // Starts as identity with ASCII a–z raised. Each high byte is decoded through the ANSI code
  // page, upper-cased and re-encoded, and it is remapped only when the result is again a single
  // byte of that code page. Bytes that do not decode to one UTF-16 unit, or that decode to U+FFFD,
  // keep their own value.
  auto table = std::make_shared<TUpperCaseTable>();
  for (int b = 0; b < 256; ++b) (*table)[b] = static_cast<uint8_t>(b);
  for (int b = 'a'; b <= 'z'; ++b) (*table)[b] = static_cast<uint8_t>(b - 32);
  for (int b = 128; b < 256; ++b) {
    std::u16string u = utf8ToUtf16(ansiToUnicode(std::string(1, static_cast<char>(b))));
    if (u.size() != 1 || u[0] == 0xFFFD) continue;
    char32_t up = upperCodePoint(u[0]);
    if (up == u[0]) continue;
    std::string upUtf8 = utf16ToUtf8(std::u16string(1, static_cast<char16_t>(up)));
    if (up > 0xFFFF || !isAnsiRepresentable(upUtf8)) continue;  // keep the byte
    std::string back = unicodeToAnsi(upUtf8);
    if (back.size() == 1) (*table)[b] = static_cast<uint8_t>(back[0]);
  }
  return table;
}

// ---- search helpers --------------------------------------------------------

// 0-based index of sub in s from index `from`, through the case table when
// given; npos when absent.
size_t findFrom(const RawByteString& s, const RawByteString& sub, size_t from, const TUpperCaseTable* up) {
  // An empty needle, a start past the end or too little room left all give npos before any
  // comparison.
  if (sub.empty() || from > s.size() || s.size() - from < sub.size()) return RawByteString::npos;
  if (up == nullptr) return s.find(sub, from);
  const auto* hs = reinterpret_cast<const uint8_t*>(s.data());
  const auto* nd = reinterpret_cast<const uint8_t*>(sub.data());
  const TUpperCaseTable& t = *up;
  size_t last = s.size() - sub.size();
  // Both haystack and needle bytes go through the table, so the match is case-blind in both
  // directions; the scan is a plain check at each start position.
  uint8_t first = t[nd[0]];
  for (size_t i = from; i <= last; ++i) {
    if (t[hs[i]] != first) continue;
    size_t k = 1;
    while (k < sub.size() && t[hs[i + k]] == t[nd[k]]) ++k;
    if (k == sub.size()) return i;
  }
  return RawByteString::npos;
}

}  // namespace

// ---------------------------------------------------------------------------
// Error reporting

void raiseError(const UnicodeString& message) {
  // Stored before the throw, so lastErrorText still reports the message after the EPDFError has
  // been caught.
  lastErrorSlot().obtain() = message;
  throw EPDFError(message);
}

void raiseErrorAnsi(const RawByteString& text) { raiseError(ansiToUnicode(text)); }

UnicodeString lastErrorText() {
  const UnicodeString* last = lastErrorSlot().peek();
  return last ? *last : UnicodeString();
}

// ---------------------------------------------------------------------------
// Numbers to byte strings

RawByteString intToAnsi(int32_t value) { return decimal(value); }
RawByteString int64ToAnsi(int64_t value) { return decimal(value); }
RawByteString zeroPadInt(int32_t value, int32_t width) { return zeroPad(value, width); }
RawByteString zeroPadInt64(int64_t value, int32_t width) { return zeroPad(value, width); }

RawByteString intToHexAnsi(uint32_t value, int32_t width) {
  // Digits fill the 8-byte buffer from its back; a 32-bit value needs at most 8. Unlike zeroPad
  // there is no cap on width: (255, 4) gives "FF" plus two zeros, "00FF".
  char buffer[8];
  int n = 0;
  do {
    buffer[7 - n++] = kHexDigits[value & 15];
    value >>= 4;
  } while (value != 0);
  size_t zeros = width > n ? static_cast<size_t>(width - n) : 0;
  RawByteString out(zeros + static_cast<size_t>(n), '0');
  std::memcpy(out.data() + zeros, buffer + 8 - n, static_cast<size_t>(n));
  return out;
}

RawByteString bytesToHex(const RawByteString& data, int32_t n) {
  // A CRLF follows every n + 1 input bytes, including the last byte when the size is a multiple.
  // With n = 3 and 8 bytes, breaks = 8 / 4 = 2 and the output is 16 + 4 = 20 bytes.
  size_t line = n > 0 ? static_cast<size_t>(n) + 1 : 0;
  size_t breaks = line != 0 ? data.size() / line : 0;
  RawByteString out(data.size() * 2 + breaks * 2, '\0');
  char* o = out.data();
  for (size_t i = 0; i < data.size(); ++i) {
    const char* p = kHexPairs.pair[static_cast<unsigned char>(data[i])];
    *o++ = p[0];
    *o++ = p[1];
    if (line != 0 && (i + 1) % line == 0) {
      *o++ = '\r';
      *o++ = '\n';
    }
  }
  return out;
}

RawByteString formatDateTimeAnsi(const RawByteString& format, TDateTime value) {
  // A non-finite value or one beyond ±3e6 days becomes 0, which is midnight of the base day.
  if (!std::isfinite(value) || std::fabs(value) > 3e6) value = 0;
  // Days since 1899-12-30; the fraction is the time of day, also for dates
  // before that day.
  double days = std::trunc(value);
  // The fraction is taken as its absolute value: -1.25 gives days -1 and ms 21600000, that is
  // 06:00. Rounding up to a full day is clamped so the hour never reaches 24.
  int64_t ms = static_cast<int64_t>(std::llround(std::fabs(value - days) * 86400000.0));
  if (ms >= 86400000) ms = 86399999;
  // Civil date from a day count (days since 1970-01-01).
  int64_t z = static_cast<int64_t>(days) - 25569 + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  int64_t hour = ms / 3600000, minute = ms / 60000 % 60, second = ms / 1000 % 60;

  RawByteString out;
  size_t i = 0;
  auto run = [&](char c) {
    size_t k = i;
    while (k < format.size() && (format[k] | 0x20) == c) ++k;
    return k - i;
  };
  while (i < format.size()) {
    char c = format[i];
    char lower = static_cast<char>(c | 0x20);
    // Text inside single or double quotes is copied verbatim; an unclosed quote runs to the end of
    // the format.
    if (c == '"' || c == '\'') {
      size_t close = format.find(c, i + 1);
      if (close == RawByteString::npos) close = format.size();
      out.append(format, i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    int64_t field = -1;
    size_t len = 0;
    if (lower == 'y') {
      len = run('y');
      // "y" or "yy" gives two digits of the year; three or more letters give at least four digits,
      // and a longer year is not cut.
      out += len <= 2 ? zeroPadInt64(year % 100, 2) : zeroPadInt64(year, 4);
    } else if (lower == 'm') {
      // 'm' is always the month; minutes use 'n', as in "yyyy-mm-dd hh:nn:ss".
      field = month, len = run('m');
    } else if (lower == 'd') {
      field = day, len = run('d');
    } else if (lower == 'h') {
      field = hour, len = run('h');
    } else if (lower == 'n') {
      field = minute, len = run('n');
    } else if (lower == 's') {
      field = second, len = run('s');
    } else {
      // Every other byte, letters included, is copied as is.
      out += c;  // "/" and ":" are the separators themselves here
      ++i;
      continue;
    }
    // One letter writes the number unpadded and two or more pad it to two digits: month 3 gives
    // "3" for "m" and "03" for "mm" or "mmm".
    if (field >= 0) out += zeroPadInt64(field, len >= 2 ? 2 : 1);
    i += len;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Byte strings to numbers

int32_t ansiStrToIntFast(const RawByteString& s) {
  size_t i = 0;
  bool negative = !s.empty() && s[0] == '-';
  if (negative) i = 1;
  uint32_t v = 0;  // unsigned: the wrap-around is intended
  // Nothing is validated: every byte adds its code minus 48, so only pure digit strings give
  // meaningful values, and "-" alone gives 0.
  for (; i < s.size(); ++i) v = v * 10u + (static_cast<uint32_t>(static_cast<unsigned char>(s[i])) - 48u);
  return static_cast<int32_t>(negative ? 0u - v : v);
}

int32_t ansiStrToIntDef(const RawByteString& s, int32_t def) {
  if (s.empty()) return def;
  uint32_t v = 0;
  // "$" and "-$" read hexadecimal, so "$FFFFFFFF" gives -1. def is returned only for an empty
  // string or a bad hex digit; decimal input goes to the unchecked path.
  if (s[0] == '$') return hex32(s, 1, v) ? static_cast<int32_t>(v) : def;
  if (s[0] == '-' && s.size() > 1 && s[1] == '$') return hex32(s, 2, v) ? static_cast<int32_t>(0u - v) : def;
  return ansiStrToIntFast(s);
}

int64_t ansiStrToInt64Def(const RawByteString& s, int64_t def) {
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  // Leading spaces and one sign are accepted. A string that ends there, or just after "$" or "0x",
  // returns def, and so does any trailing space.
  if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i >= n) return def;
  bool hex = false;
  if (s[i] == '$') {
    hex = true;
    ++i;
  } else if (s[i] == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return def;
  uint64_t v = 0;
  if (hex) {
    // Up to 16 digits, taken as the 64-bit pattern.
    for (; i < n; ++i) {
      int d = hexValue(static_cast<unsigned char>(s[i]));
      // The check comes before the shift, so a 17th significant digit returns def instead of
      // losing bits.
      if (d < 0 || (v >> 60) != 0) return def;
      v = (v << 4) | static_cast<uint64_t>(d);
    }
    return static_cast<int64_t>(negative ? 0 - v : v);
  }
  // The negative limit is one larger so that -9223372036854775808 fits.
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < '0' || c > '9') return def;
    uint64_t d = c - '0';
    // Overflow is caught before it happens. With the positive limit, "9223372036854775808" reaches
    // v = 922337203685477580 with d = 8, and (limit - 8) / 10 = 922337203685477579 is smaller, so
    // def is returned.
    if (v > (limit - d) / 10) return def;
    v = v * 10 + d;
  }
  return static_cast<int64_t>(negative ? 0 - v : v);
}

int64_t pcharToIntDef(const char* p, int32_t def) {
  // No sign is accepted. A string of only spaces yields 0, not def.
  if (p == nullptr) return def;
  while (*p == ' ') ++p;
  uint64_t v = 0;  // 64-bit wrap-around, as unchecked as the original
  for (; *p != 0; ++p) {
    if (*p < '0' || *p > '9') return def;
    v = v * 10 + static_cast<uint64_t>(*p - '0');
  }
  return static_cast<int64_t>(v);
}

double ansiStrToFloatDef(const RawByteString& s, double def) {
  RawByteString t = trimBlanks(s);
  size_t start = 0;
  // from_chars rejects a leading '+', so one is stripped here and "++" or "+-" is refused. The
  // whole trimmed text must parse, and out-of-range, infinite or NaN results return def.
  if (!t.empty() && t[0] == '+') {
    start = 1;
    if (t.size() > 1 && (t[1] == '+' || t[1] == '-')) return def;
  }
  if (start >= t.size()) return def;
  double v = 0;
  const char* first = t.data() + start;
  const char* last = t.data() + t.size();
  auto r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) return def;
  return v;
}

bool ansiStrToBoolDef(const RawByteString& s, bool def) {
  RawByteString t = trimBlanks(s);
  if (t.size() == 4 && strncasecmp(t.c_str(), "true", 4) == 0) return true;
  if (t.size() == 5 && strncasecmp(t.c_str(), "false", 5) == 0) return false;
  // ansiStrToFloatDef never returns a non-finite parse, so NaN can only be the default and marks
  // text that is not a number; any nonzero number means true.
  double v = ansiStrToFloatDef(t, std::nan(""));
  if (std::isnan(v)) return def;
  return v != 0;
}

// ---------------------------------------------------------------------------
// Search and comparison

int32_t ansiStrPos(const RawByteString& sub, const RawByteString& s) { return ansiStrPosFrom(sub, s, 1); }

int32_t ansiStrPosFrom(const RawByteString& sub, const RawByteString& s, int32_t offset) {
  // Both the offset and the result are 1-based: ansiStrPosFrom("b", "abcb", 3) searches from index
  // 2, finds index 3 and returns 4.
  if (offset < 1) return 0;
  size_t at = findFrom(s, sub, static_cast<size_t>(offset - 1), nullptr);
  return at == RawByteString::npos ? 0 : static_cast<int32_t>(at + 1);
}

int32_t ansiPosIgnoreCase(const RawByteString& sub, const RawByteString& s, int32_t offset) {
  if (offset < 1) return 0;
  // The case table is fetched on every call, so a code page change is seen by the next search.
  auto table = upperCaseTable();
  size_t at = findFrom(s, sub, static_cast<size_t>(offset - 1), table.get());
  return at == RawByteString::npos ? 0 : static_cast<int32_t>(at + 1);
}

bool ansiStrEqual(const RawByteString& a, const RawByteString& b) { return a == b; }

int64_t searchBuffer(const char* pattern, const uint8_t* buffer, int64_t length) {
  if (pattern == nullptr) return 0;
  const auto* pat = reinterpret_cast<const uint8_t*>(pattern);
  int64_t m = static_cast<int64_t>(std::strlen(pattern));
  if (m == 0) return 0;
  if (buffer == nullptr || length < m) return -1;
  // Horspool shift table: a byte that occurs in the pattern before its last position shifts the
  // window to line up with its rightmost such occurrence, and any other byte shifts by the full
  // length. For "abc": 'a' → 2, 'b' → 1, everything else → 3.
  int64_t skip[256];
  for (auto& k : skip) k = m;
  for (int64_t i = 0; i < m - 1; ++i) skip[pat[i]] = m - 1 - i;
  int64_t pos = m - 1;
  while (pos < length) {
    int64_t k = 0;
    while (k < m && buffer[pos - k] == pat[m - 1 - k]) ++k;
    if (k == m) return pos - m + 1;
    // The shift is keyed on the byte under the window's last position, whether or not that byte
    // matched.
    pos += skip[buffer[pos]];
  }
  return -1;
}

int64_t findInStream(const RawByteString& pattern, TStream& stream) {
  constexpr int64_t kBlock = 8192;
  char work[256] = {};
  // Only up to 255 bytes of the pattern are used, and the pattern stops at its first NUL byte.
  // work is zero-filled, so the copy is always terminated.
  size_t m = std::min<size_t>(std::strlen(pattern.c_str()), 255);
  std::memcpy(work, pattern.data(), m);
  std::vector<uint8_t> block(kBlock);
  for (;;) {
    int64_t p = stream.position();
    int64_t n = stream.read(block.data(), kBlock);
    int64_t hit = searchBuffer(work, block.data(), n);
    if (hit >= 0) return p + hit;
    // A short read is taken as the end of the stream. The stream is then left wherever the last
    // read stopped.
    if (n < kBlock) return 0;
    // Step back so that an occurrence across the block boundary is found.
    stream.seekBy(-static_cast<int64_t>(m > 0 ? m - 1 : 0));
  }
}

// ---------------------------------------------------------------------------
// Replacement and escaping

RawByteString fastStringReplace(const RawByteString& s, const RawByteString& oldPattern,
                                const RawByteString& newPattern, int32_t flags) {
  // An empty pattern, or one longer than s, returns s unchanged.
  if (oldPattern.empty() || oldPattern.size() > s.size()) return s;
  std::shared_ptr<const TUpperCaseTable> table;
  if (flags & rfIgnoreCase) table = upperCaseTable();
  const TUpperCaseTable* up = table.get();

  if (!(flags & rfReplaceAll)) {
    size_t at = findFrom(s, oldPattern, 0, up);
    if (at == RawByteString::npos) return s;
    RawByteString out;
    out.reserve(s.size() + newPattern.size() - oldPattern.size());
    out.append(s, 0, at).append(newPattern).append(s, at + oldPattern.size());
    return out;
  }

  // Byte-for-byte path: with the case table, each byte is compared in upper-case form, and the
  // replacement byte is written as given.
  if (oldPattern.size() == 1 && newPattern.size() == 1) {
    RawByteString out = s;
    uint8_t from = static_cast<uint8_t>(oldPattern[0]);
    if (up != nullptr) from = (*up)[from];
    for (char& c : out) {
      uint8_t b = static_cast<uint8_t>(c);
      if ((up != nullptr ? (*up)[b] : b) == from) c = newPattern[0];
    }
    return out;
  }

  std::vector<size_t> hits;
  // Matches never overlap because each search resumes after the previous match: "aaa" with "aa"
  // gives one hit at 0.
  for (size_t at = findFrom(s, oldPattern, 0, up); at != RawByteString::npos;
       at = findFrom(s, oldPattern, at + oldPattern.size(), up)) {
    hits.push_back(at);
  }
  if (hits.empty()) return s;
  RawByteString out;
  out.reserve(s.size() + hits.size() * newPattern.size() - hits.size() * oldPattern.size());
  size_t from = 0;
  for (size_t at : hits) {
    out.append(s, from, at - from).append(newPattern);
    from = at + oldPattern.size();
  }
  out.append(s, from);
  return out;
}

RawByteString escapeNameChars(const RawByteString& s) {
  size_t extra = 0;
  // Only space, slash and percent are escaped, each into '#' and two hex digits; a string without
  // them is returned unchanged.
  for (char c : s) extra += (c == ' ' || c == '/' || c == '%') ? 2 : 0;
  if (extra == 0) return s;
  RawByteString out;
  out.reserve(s.size() + extra);
  for (char c : s) {
    if (c == ' ') out += "#20";
    else if (c == '/') out += "#2F";
    else if (c == '%') out += "#25";
    else out += c;
  }
  return out;
}

RawByteString unescapeNameChars(const RawByteString& s) {
  if (s.find('#') == RawByteString::npos) return s;
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  RawByteString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // '#' is decoded only when two hex digits follow it, in either case, and the result may be any
    // byte, even NUL for "#00". Any other '#' is kept as it stands.
    const int hi = s[i] == '#' && i + 2 < s.size() ? hex(s[i + 1]) : -1;
    const int lo = hi >= 0 ? hex(s[i + 2]) : -1;
    if (lo < 0) {
      out += s[i];
      continue;
    }
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

void appendEscapedLiteralString(RawByteString& out, const RawByteString& s) {
  for (char c : s) {
    // Parentheses, backslash and five control characters get backslash escapes; every other byte,
    // high bytes included, is written raw.
    switch (c) {
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: out += c;
    }
  }
}

RawByteString escapeLiteralString(const RawByteString& s) {
  RawByteString out;
  out.reserve(s.size() + s.size() / 8 + 4);
  appendEscapedLiteralString(out, s);
  return out;
}

// ---------------------------------------------------------------------------
// Tests

bool hasWideChars(const UnicodeString& t) {
  // In UTF-8 every character above U+00FF starts with a byte of 0xC4 or more.
  for (unsigned char c : t) {
    if (c >= 0xC4) return true;
  }
  return false;
}

bool isUTF8(const RawByteString& s) {
  if (s.size() < 2) return false;
  int64_t good = 0, bad = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Only continuation bytes (10xxxxxx) are scored. One after a lead-pattern byte (11xxxxxx)
    // counts as good, one after an ASCII byte as bad, and one after another continuation byte
    // counts for neither.
    if ((c & 0xC0) != 0x80) continue;
    unsigned char before = static_cast<unsigned char>(s[i - 1]);
    if ((before & 0xC0) == 0xC0) ++good;
    else if (before < 0x80) ++bad;
  }
  // Pure ASCII, and any string shorter than two bytes, gives false. UTF-8 "é" (C3 A9) scores one
  // good and gives true, while Latin-1 "aé" (61 E9) has no continuation byte and gives false.
  return good > 0 && good >= bad;
}

// ---------------------------------------------------------------------------
// Case table

std::shared_ptr<const TUpperCaseTable> upperCaseTable() {
  // The generation is read before locking, and a stale or missing table is rebuilt while the lock
  // is held.
  const uint32_t generation = ansiCodePageGeneration();
  CaseTableCache& c = caseCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.table || c.generation != generation) {
    c.table = makeUpperCaseTable();
    c.generation = generation;
  }
  return c.table;
}

void buildUpperCaseTable() {
  CaseTableCache& c = caseCache();
  uint32_t generation = ansiCodePageGeneration();
  // Built before taking the lock, so other callers wait only for the swap.
  auto table = makeUpperCaseTable();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.table = std::move(table);
  c.generation = generation;
}

// ---------------------------------------------------------------------------
// Integer arrays

void growIntArray(TIntegerArray& a, int32_t n, int32_t fill) {
  if (n <= 0 || static_cast<size_t>(n) <= a.size()) return;
  // Never shrinks. A fill of -1 is kept, and any other fill becomes 0: a fill of 7 gives zeros.
  a.resize(static_cast<size_t>(n), fill == -1 ? -1 : 0);
}

int32_t intArrayItem(const TIntegerArray& a, int32_t index, int32_t def) {
  // Index 0 and negative indexes return def, as do indexes past the end.
  return index > 0 && static_cast<size_t>(index) < a.size() ? a[static_cast<size_t>(index)] : def;
}

void fillIntegers(int32_t* p, int32_t count, int32_t value) {
  if (p == nullptr || count <= 0) return;
  std::fill(p, p + count, value);
}

void sortAnsiStrings(TAnsiStringArray& a) {
  // std::string compares as unsigned bytes, a prefix first.
  std::sort(a.begin(), a.end());
}
