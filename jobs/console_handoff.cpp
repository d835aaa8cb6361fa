#include "console_handoff.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "automation_trust.h"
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

THandoffOutputs THandoffOutputs::file(const std::string& name) {
  THandoffOutputs o;
  o.path_ = name;
  o.shown_ = name;
  o.before_ = o.scan();
  return o;
}

THandoffOutputs THandoffOutputs::folder(const std::string& folder) {
  THandoffOutputs o;
  o.path_ = folder.empty() ? "." : folder;
  o.isFolder_ = true;
  o.shown_ = "a file in " + (folder.empty() ? std::string("the current directory") : folder);
  o.before_ = o.scan();
  return o;
}

bool THandoffOutputs::stampOf(const std::string& path, TStamp& st) {
  struct stat s {};
  if (path.empty() || ::stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
  st.dev = s.st_dev;
  st.ino = s.st_ino;
  st.size = s.st_size;
  st.mtimeNs = int64_t(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
  st.ctimeNs = int64_t(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
  return true;
}

// The regular files watched, by name. In a folder, the hidden temporary
// files of a job (".<name>.<pid>-<GUID>.tmp") are no outputs.
std::vector<std::pair<std::string, THandoffOutputs::TStamp>> THandoffOutputs::scan() const {
  std::vector<std::pair<std::string, TStamp>> found;
  TStamp st;
  if (!isFolder_) {
    if (stampOf(path_, st)) found.emplace_back(path_, st);
    return found;
  }
  DIR* d = ::opendir(path_.c_str());
  if (!d) return found;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.front() == '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) continue;
    if (stampOf(path_ + "/" + name, st)) found.emplace_back(name, st);
  }
  ::closedir(d);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return found;
}

bool THandoffOutputs::written() const {
  for (const auto& [name, st] : scan()) {
    auto it = std::lower_bound(before_.begin(), before_.end(), name,
                               [](const auto& entry, const std::string& n) { return entry.first < n; });
    if (it == before_.end() || it->first != name || !(it->second == st)) return true;
  }
  return false;
}

std::optional<int32_t> runConsoleHandoff(const std::string& programPath, const std::vector<std::string>& words,
                                         const THandoffOutputs& outputs) {
  // The program run is the file judged: opened once, checked by its
  // descriptor and started from it, whatever its name leads to by then.
  const qauto::TrustedFile program = qauto::openTrusted(programPath);
  if (!program.trusted()) {
    if (program.refused())
      std::fprintf(stderr, "The console program %s is not run: %s\n", programPath.c_str(), program.why().c_str());
    return std::nullopt;
  }
  const int status = runAndWait(programPath, {kWordsOnStdin}, nullptr, joinHandoffWords(words), program.fd());
  if (status == RUN_START_FAILED) return std::nullopt;
  if (status == RUN_STATUS_LOST) {
    // The program ran: the job is not run again, and its result is unknown.
    std::fprintf(stderr,
                 "The console program %s ran, but its result could not be read (the host ignores SIGCHLD or "
                 "reaps its children itself)\n",
                 programPath.c_str());
    return cli::resultFromRunStatus(status);
  }
  const int32_t result = cli::resultFromRunStatus(status);
  if (result != 0 || outputs.written()) return result;
  // The console program's own output goes to /dev/null: this line is the
  // only word the host gets of why the job failed.
  std::fprintf(stderr, "The console program %s reported success but did not write %s\n", programPath.c_str(),
               outputs.shown().c_str());
  return kHandoffNoOutputResult;
}
