// Passwords as bytes: UTF-8, or the configured 8-bit code page.
#include <iconv.h>

#include <cerrno>
#include <mutex>

#include "pdf_crypt.h"

namespace {

std::mutex g_codePageMutex;
std::string g_codePage = "WINDOWS-1252";

constexpr size_t kMaxPasswordBytes = 127;

// Decodes one UTF-8 sequence; returns the code point or -1 for a bad byte.
int32_t nextCodePoint(const std::string& s, size_t& i) {
  const auto b = static_cast<uint8_t>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return -1;
  }
  int32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

bool hasWideChars(const UnicodeString& text) {
  for (size_t i = 0; i < text.size();)
    if (nextCodePoint(text, i) > 0xFF) return true;
  return false;
}

// One character at a time so that a character without a byte in the code
// page becomes "?", as the platform's own conversion would do it.
RawByteString toCodePage(const UnicodeString& text) {
  const std::string cp = passwordCodePage();
  iconv_t cd = iconv_open(cp.c_str(), "UTF-8");
  RawByteString out;
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Unknown code page: keep Latin-1 bytes, everything else "?".
    for (size_t i = 0; i < text.size();) {
      const int32_t c = nextCodePoint(text, i);
      out += (c >= 0 && c <= 0xFF) ? static_cast<char>(c) : '?';
    }
    return out;
  }
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const int32_t c = nextCodePoint(text, i);
    if (c < 0) {
      out += '?';
      continue;
    }
    std::string ch = text.substr(start, i - start);
    char buf[8];
    char* inp = ch.data();
    size_t inLeft = ch.size();
    char* outp = buf;
    size_t outLeft = sizeof(buf);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
      out += '?';
    else
      out.append(buf, outp);
  }
  iconv_close(cd);
  return out;
}

}  // namespace

void setPasswordCodePage(const std::string& iconvName) {
  std::lock_guard<std::mutex> lock(g_codePageMutex);
  g_codePage = iconvName.empty() ? std::string("WINDOWS-1252") : iconvName;
}

std::string passwordCodePage() {
  std::lock_guard<std::mutex> lock(g_codePageMutex);
  return g_codePage;
}

RawByteString passwordToBytes(const UnicodeString& password, bool utf8) {
  RawByteString out = (utf8 || hasWideChars(password)) ? password : toCodePage(password);
  // Cutting may split a UTF-8 sequence; both sides cut the same way.
  if (out.size() > kMaxPasswordBytes) out.resize(kMaxPasswordBytes);
  return out;
}

RawByteString encodePassword(const UnicodeString& password, int32_t keyLength) {
  if (password.empty()) return RawByteString();
  return passwordToBytes(password, keyLength >= 256);
}
