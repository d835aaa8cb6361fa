// What a running process holds open, read from /proc: a test can tell that a
// job has reached the step that writes a file, also a file without a name.
#pragma once

#include <dirent.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace mt {

// A process id that no process holds: a child that has ended and been reaped.
inline pid_t endedPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

// The targets of pid's descriptors that lie in folder (given without a
// trailing "/"). A nameless or deleted file shows as "<folder>/#<inode>
// (deleted)" or "<folder>/<name> (deleted)".
inline std::vector<std::string> filesOpenIn(pid_t pid, const std::string& folder) {
  std::vector<std::string> found;
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fdDir.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[4096];
    const ssize_t n = readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string t(target, static_cast<size_t>(n));
    if (t.rfind(folder + "/", 0) == 0) found.push_back(t);
  }
  closedir(d);
  return found;
}

// True when one of pid's open files in folder has no name left.
inline bool holdsNamelessFileIn(pid_t pid, const std::string& folder) {
  for (const std::string& t : filesOpenIn(pid, folder))
    if (t.size() > 10 && t.compare(t.size() - 10, 10, " (deleted)") == 0) return true;
  return false;
}

}  // namespace mt
