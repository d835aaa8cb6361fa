// Text strings and the small text helpers of the same family.
#include "pdf_text_strings.h"

#include "codepage.h"
#include "streams.h"
#include "utils.h"

namespace {

UnicodeString decodeUtf16(const RawByteString& b, bool bigEndian) {
  std::u16string u;
  u.reserve((b.size() - 2) / 2);
  for (size_t i = 2; i + 1 < b.size(); i += 2) {
    auto hi = static_cast<unsigned char>(b[bigEndian ? i : i + 1]);
    auto lo = static_cast<unsigned char>(b[bigEndian ? i + 1 : i]);
    u.push_back(static_cast<char16_t>((hi << 8) | lo));
  }
  return utf16ToUtf8(u);
}

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool validUtf8(const RawByteString& s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; continue; }
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || c > 0xF4 || c == 0xC0 || c == 0xC1 || i + static_cast<size_t>(len) > n) return false;
    uint32_t cp = c & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

// PDFDocEncoding where it differs from Latin-1: 18-1F, 7F, 80-A0 and AD.
char16_t pdfDocCharacter(unsigned char b) {
  static constexpr char16_t k18[] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  static constexpr char16_t k80[] = {
      0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
      0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
      0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
  if (b >= 0x18 && b <= 0x1F) return k18[b - 0x18];
  if (b >= 0x80 && b <= 0xA0) return k80[b - 0x80];
  if (b == 0x7F || b == 0xAD) return 0xFFFD;
  return b;
}

}  // namespace

UnicodeString decodePDFTextString(const RawByteString& bytes) {
  if (bytes.size() >= 2) {
    auto b0 = static_cast<unsigned char>(bytes[0]);
    auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFE && b1 == 0xFF) return decodeUtf16(bytes, true);
    if (b0 == 0xFF && b1 == 0xFE) return decodeUtf16(bytes, false);
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return utf16ToUtf8(utf8ToUtf16(bytes.substr(3)));  // invalid sequences become U+FFFD
  UnicodeString text;
  text.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x18) text += c;
    else appendUtf8(pdfDocCharacter(static_cast<unsigned char>(c)), text);
  }
  return text;
}

UnicodeString decodeTextString(const RawByteString& bytes) {
  if (bytes.size() >= 2) {
    auto b0 = static_cast<unsigned char>(bytes[0]);
    auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFE && b1 == 0xFF) return decodeUtf16(bytes, true);
    if (b0 == 0xFF && b1 == 0xFE) return decodeUtf16(bytes, false);
  }
  // Text strings may be UTF-8 behind its mark; left in, the mark would
  // stand before the text (a date would no longer begin with "D:").
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return utf16ToUtf8(utf8ToUtf16(bytes.substr(3)));  // invalid sequences become U+FFFD
  return bytesAsText(bytes);
}

UnicodeString bytesAsText(const RawByteString& bytes) {
  if (isUTF8(bytes) && validUtf8(bytes)) return bytes;
  return ansiToUnicode(bytes);
}

RawByteString encodeTextString(const UnicodeString& text, bool forceUnicode) {
  std::u16string u = utf8ToUtf16(text);
  bool wide = forceUnicode;
  for (char16_t c : u)
    if (c > 0xFF) wide = true;
  // Writing "?" for a character the code page lacks would lose it for good.
  if (!wide && !isAnsiRepresentable(text)) wide = true;
  if (!wide) {
    // Single bytes are read back as PDFDocEncoding, which differs from any
    // code page somewhere (A0 is the euro sign there): text those bytes do
    // not give back goes as UTF-16.
    RawByteString bytes = unicodeToAnsi(text);
    if (decodePDFTextString(bytes) == text) return bytes;
  }
  RawByteString out;
  out.reserve(2 + u.size() * 2);
  out += '\xFE';
  out += '\xFF';
  for (char16_t c : u) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

UnicodeString zeroPadIntUnicode(int32_t value, int32_t width) {
  UnicodeString s = std::to_string(value < 0 ? 0 : value);
  if (static_cast<int32_t>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

void writeToStream(const std::u16string& u, TStream& out) {
  RawByteString bytes;
  bytes.reserve(u.size());
  for (char16_t c : u) bytes += static_cast<char>(c & 0xFF);
  if (!bytes.empty()) out.write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

int64_t writeToStream(const RawByteString& bytes, TStream& out) {
  if (!bytes.empty()) out.write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return static_cast<int64_t>(bytes.size());
}
