// Passwords as bytes: UTF-8, or the 8-bit ANSI code page.
#include "codepage.h"
#include "pdf_crypt.h"
#include "utils.h"

namespace {

constexpr size_t kMaxPasswordBytes = 127;

}  // namespace

RawByteString passwordToBytes(const UnicodeString& password, bool utf8) {
  RawByteString out = (utf8 || hasWideChars(password)) ? password : unicodeToAnsi(password);
  // Cutting may split a UTF-8 sequence; both sides cut the same way.
  if (out.size() > kMaxPasswordBytes) out.resize(kMaxPasswordBytes);
  return out;
}

RawByteString encodePassword(const UnicodeString& password, int32_t keyLength) {
  if (password.empty()) return RawByteString();
  return passwordToBytes(password, keyLength >= 256);
}
