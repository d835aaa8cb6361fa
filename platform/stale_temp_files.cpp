// What a killed process of this program left behind: nothing can run at
// SIGKILL, so the next run removes the files whose names carry the process
// id of a process that no longer runs.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "temp_files.h"

namespace {

constexpr size_t kGuidLength = 36;

bool allDigits(const std::string& s) {
  if (s.empty() || s.size() > 10) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

bool looksLikeGuid(const std::string& s) {
  if (s.size() != kGuidLength) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// The process id in a name of this program's making, or 0: "jt-<pid>-..."
// in the temporary folder, ".<name>.<pid>-<GUID>.tmp" beside an output.
pid_t pidInName(const std::string& name) {
  if (name.rfind("jt-", 0) == 0) {
    const size_t dash = name.find('-', 3);
    if (dash == std::string::npos || dash + 1 >= name.size()) return 0;
    const std::string digits = name.substr(3, dash - 3);
    return allDigits(digits) ? static_cast<pid_t>(std::stol(digits)) : 0;
  }
  const std::string tail = ".tmp";
  if (name.size() < 1 + kGuidLength + tail.size() + 3 || name[0] != '.' ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return 0;
  const size_t guidAt = name.size() - tail.size() - kGuidLength;
  if (!looksLikeGuid(name.substr(guidAt, kGuidLength)) || name[guidAt - 1] != '-') return 0;
  const size_t dot = name.rfind('.', guidAt - 1);
  if (dot == std::string::npos || dot == 0) return 0;
  const std::string digits = name.substr(dot + 1, guidAt - 1 - dot - 1);
  return allDigits(digits) ? static_cast<pid_t>(std::stol(digits)) : 0;
}

// A process id that no process holds now. Another user's process (EPERM)
// still runs; an id taken again by another process keeps its files too.
bool processGone(pid_t pid) { return pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

std::mutex g_sweptMutex;

}  // namespace

std::string hiddenTempName(const std::string& baseName, const std::string& guid) {
  std::string base = baseName;
  if (base.size() > 100) base.resize(100);
  return "." + base + "." + std::to_string(getpid()) + "-" + guid + ".tmp";
}

void removeStaleTempFiles(const std::string& folder) {
  const std::string dir = withTrailingSlash(folder.empty() ? std::string(".") : folder);
  {
    static std::set<std::string> swept;
    std::lock_guard<std::mutex> lock(g_sweptMutex);
    if (!swept.insert(dir).second) return;
  }
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return;
  }
  std::vector<std::string> folders;
  const uid_t me = geteuid();
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] != 'j' && name[0] != '.') continue;
    if (!processGone(pidInName(name))) continue;
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me) continue;
    if (S_ISREG(st.st_mode)) {
      (void)unlinkat(fd, name.c_str(), 0);
    } else if (S_ISDIR(st.st_mode) && name[0] == 'j') {
      folders.push_back(dir + name);
    }
  }
  closedir(d);
  // A private folder holds the files its job unpacked, never a folder.
  for (const std::string& f : folders) deleteFolder(f, false);
}
