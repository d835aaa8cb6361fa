#include "console_handoff.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "automation_trust.h"
#include "automation_types.h"
#include "codepage.h"
#include "exit_codes.h"
#include "process.h"
#include "system_errors.h"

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
  (void)o.scan(o.before_, o.beforeWhy_);
  return o;
}

THandoffOutputs THandoffOutputs::folder(const std::string& folder) {
  THandoffOutputs o;
  o.path_ = folder.empty() ? "." : folder;
  o.isFolder_ = true;
  o.shown_ = "a file in " + (folder.empty() ? std::string("the current directory") : folder);
  (void)o.scan(o.before_, o.beforeWhy_);
  return o;
}

namespace {

std::atomic<bool> g_lookFailureSet{false};
std::function<int(const std::string&)> g_lookFailure;

// The test's answer for a look at path, else 0.
int lookFailure(const std::string& path) {
  if (!g_lookFailureSet.load(std::memory_order_relaxed)) return 0;
  return g_lookFailure(path);
}

std::string lookFailureText(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + openFailureText(err);
}

std::string signalText(int sig) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  const char* text = sigdescr_np(sig);
#else
  const char* text = strsignal(sig);
#endif
  return text != nullptr ? text : "unknown signal";
}

}  // namespace

void setHandoffLookFailure(std::function<int(const std::string& path)> fail) {
  g_lookFailureSet = false;
  g_lookFailure = std::move(fail);
  g_lookFailureSet = static_cast<bool>(g_lookFailure);
}

bool THandoffOutputs::stampOf(const std::string& path, TStamp& st, bool& found, std::string& why) {
  found = false;
  if (path.empty()) return true;
  struct stat s {};
  const int failed = lookFailure(path);
  if (failed != 0 || ::stat(path.c_str(), &s) != 0) {
    const int err = failed != 0 ? failed : errno;
    // No file there is an answer, not a failed look.
    if (err == ENOENT || err == ENOTDIR) return true;
    why = lookFailureText("cannot look at", path, err);
    return false;
  }
  if (!S_ISREG(s.st_mode)) return true;
  found = true;
  st.dev = s.st_dev;
  st.ino = s.st_ino;
  st.size = s.st_size;
  st.mtimeNs = int64_t(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
  st.ctimeNs = int64_t(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
  return true;
}

// The regular files watched, by name. In a folder, the hidden temporary
// files of a job (".<name>.<pid>-<GUID>.tmp") are no outputs.
bool THandoffOutputs::scan(TFound& found, std::string& why) const {
  found.clear();
  TStamp st;
  bool there = false;
  if (!isFolder_) {
    if (!stampOf(path_, st, there, why)) return false;
    if (there) found.emplace_back(path_, st);
    return true;
  }
  const int failed = lookFailure(path_);
  DIR* d = failed != 0 ? nullptr : ::opendir(path_.c_str());
  if (!d) {
    const int err = failed != 0 ? failed : errno;
    if (err == ENOENT || err == ENOTDIR) return true;
    why = lookFailureText("cannot read the folder", path_, err);
    return false;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) {
        why = lookFailureText("cannot read the folder", path_, errno);
        ok = false;
      }
      break;
    }
    const std::string name = e->d_name;
    if (name.front() == '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) continue;
    if (!stampOf(path_ + (path_.back() == '/' ? "" : "/") + name, st, there, why)) {
      ok = false;
      break;
    }
    if (there) found.emplace_back(name, st);
  }
  ::closedir(d);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return ok;
}

std::optional<bool> THandoffOutputs::written(std::string& why) const {
  if (!beforeWhy_.empty()) {
    why = beforeWhy_ + " (before the run)";
    return std::nullopt;
  }
  TFound now;
  if (!scan(now, why)) return std::nullopt;
  for (const auto& [name, st] : now) {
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
  // The program's own output goes to /dev/null; what it says last on its
  // standard error tells a failure that its status cannot (memory).
  std::string said;
  const int status =
      runAndWait(programPath, {kWordsOnStdin}, nullptr, joinHandoffWords(words), program.fd(), &said);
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
  // The lines below are the only word the host gets of why the job failed.
  const bool memory = qauto::tellsOutOfMemory(said);
  if (runEndedBySignal(status)) {
    const int sig = status - RUN_SIGNAL_BASE;
    std::fprintf(stderr, "The console program %s ended by signal %d (%s)%s\n", programPath.c_str(), sig,
                 signalText(sig).c_str(), memory ? ": out of memory" : "");
    return result;
  }
  if (result != 0) {
    if (memory && result != cli::kAbortedResult)
      std::fprintf(stderr, "The console program %s failed: out of memory\n", programPath.c_str());
    return result;
  }
  std::string why;
  const std::optional<bool> wrote = outputs.written(why);
  if (!wrote) {
    // A look that failed is no sign of a missing output: the program's
    // success stands, and what could not be checked is told.
    std::fprintf(stderr, "The console program %s reported success; its output could not be checked: %s\n",
                 programPath.c_str(), why.c_str());
    return result;
  }
  if (*wrote) return result;
  std::fprintf(stderr, "The console program %s reported success but did not write %s\n", programPath.c_str(),
               outputs.shown().c_str());
  return kHandoffNoOutputResult;
}
