#include "console_handoff.h"

#include "codepage.h"
#include "exit_codes.h"
#include "process.h"

namespace {

UnicodeString passwordText(const UnicodeString& original, const RawByteString& bytes, int32_t keyLength) {
  if (!original.empty()) return original;
  return keyLength >= 256 ? bytes : ansiToUnicode(bytes);
}

}  // namespace

void appendHandoffEncryption(std::vector<std::string>& w, bool aes, int32_t keyLength, bool encryptMeta,
                             bool onlyAttachments, const RawByteString& ownerPwd, const RawByteString& userPwd,
                             const RawByteString& perms, const THandoffPasswords& pwds) {
  const THandoffWords h{w};
  // Encryption itself must reach the program even without passwords or
  // permissions, or the console route would write a clear file.
  w.emplace_back(kHandoffEncrypt);
  // The key-length switch goes first, so the program converts the password
  // texts for the same key length as the record.
  if (aes) {
    h.sw(keyLength == 256, "-aes256");
    h.sw(keyLength == 257, "-aes256v2");
    h.sw(keyLength != 256 && keyLength != 257, "-aes");
  } else {
    h.sw(keyLength == 40, kHandoffKeyLength40);
    h.sw(keyLength != 40, "-rc4");
  }
  h.val(!ownerPwd.empty(), "-owner", passwordText(pwds.owner, ownerPwd, keyLength));
  h.val(!userPwd.empty(), "-user", passwordText(pwds.user, userPwd, keyLength));
  h.sw(!encryptMeta, "-nometa");
  h.sw(encryptMeta, kHandoffEncryptMeta);
  h.sw(onlyAttachments, "-onlyattach");
  h.val(!perms.empty(), "-perms", ansiToUnicode(perms));
}

std::optional<int32_t> runConsoleHandoff(const std::string& programPath, const std::vector<std::string>& words) {
  const int status = runAndWait(programPath, {kWordsOnStdin}, nullptr, joinNulWords(words));
  if (status == RUN_START_FAILED) return std::nullopt;
  return cli::resultFromRunStatus(status);
}
