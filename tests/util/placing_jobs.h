// What the placing tests share: a held file of either kind, what a check
// sees at a name, the turn file of a folder, the names a folder holds, a job
// run in a process of its own (so that what it leaves is an ended
// process's) with what it says read back, and a process that holds a lock
// until it is ended.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "temp_files.h"

namespace placing {

// The entries of folder, sorted.
inline std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(folder)) found.push_back(e.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

// A held file of the kind asked for, holding `content`, in folder out; empty
// where the file system makes no nameless files.
inline std::string heldFile(bool nameless, const std::string& out, const std::string& content) {
  const std::string path =
      nameless ? createNamelessFile(out, "out.pdf") : createHiddenFile(out, "out.pdf", "out.pdf");
  if (!path.empty()) std::ofstream(path) << content;
  return path;
}

// What a placing may replace: the file at file, when there is one.
inline TPlaceExpectation expectationOf(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino};
}

// The turn of the user's jobs replacing files in folder: a file of the
// private folder named by the folder's device and inode.
inline std::string turnFile(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};
  return privateTempDir() + "jt-turn-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
}

struct TChildJob {
  pid_t pid = -1;
  std::string said;  // what the job returned, or its exception's message
};

// Runs job in a process of its own, which has ended on return.
inline TChildJob inOwnProcess(const std::function<std::string()>& job) {
  TChildJob child;
  int reply[2];
  if (::pipe(reply) != 0) {
    child.said = "no pipe";
    return child;
  }
  child.pid = fork();
  if (child.pid == 0) {
    ::close(reply[0]);
    std::string message;
    try {
      message = job();
    } catch (const std::exception& e) {
      message = e.what();
    }
    (void)!::write(reply[1], message.data(), message.size());
    _exit(0);
  }
  ::close(reply[1]);
  char buffer[512];
  for (ssize_t n; child.pid > 0 && (n = ::read(reply[0], buffer, sizeof buffer)) > 0;)
    child.said.append(buffer, static_cast<size_t>(n));
  ::close(reply[0]);
  if (child.pid > 0) ::waitpid(child.pid, nullptr, 0);
  return child;
}

// A process that runs take (taking a lock) and then waits until it is
// ended: its id once take succeeded, -1 otherwise.
inline pid_t holdingProcess(const std::function<bool()>& take) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const char ok = take() ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 'n';
  if (child > 0) (void)!::read(ready[0], &ok, 1);
  ::close(ready[0]);
  if (ok == 'y') return child;
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return -1;
}

inline void endProcess(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace placing
