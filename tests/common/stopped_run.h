// A console program asked to stop while it works: started with TMPDIR set,
// its standard error kept, SIGTERM sent once a condition on the running
// process holds (memory it holds, bytes it wrote), and how it ended.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace mt {

// Resident memory of pid in megabytes, from /proc; 0 once it is gone.
inline long residentMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return 0;
}

// Bytes pid has written so far, from /proc; -1 once it is gone.
inline long long bytesWritten(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(io, line);)
    if (line.rfind("wchar:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

// Starts args (args[0] is the program) with TMPDIR set to tempDir and its
// standard output on /dev/null; standard error goes to errFd, or to
// /dev/null when errFd is -1.
inline pid_t startProgram(std::vector<std::string> args, const std::string& tempDir, int errFd = -1) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tempDir.c_str(), 1);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    if (errFd >= 0) {
      dup2(errFd, 2);
    } else if (!freopen("/dev/null", "w", stderr)) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// How a job asked to stop ended.
struct TStopped {
  int status = 0;
  std::string err;  // what it wrote to standard error
  double secondsAfterSignal = 0;
  long peakMegabytes = 0;  // the most memory it held
};

// Runs args (args[0] is the program) with TMPDIR set to tempDir and sends
// SIGTERM once busy(pid) holds. False when the job ended first.
inline bool stopWhen(std::vector<std::string> args, const std::string& tempDir,
                     const std::function<bool(pid_t)>& busy, TStopped& out) {
  int errPipe[2], execPipe[2];
  if (pipe(errPipe) != 0) return false;
  if (pipe2(execPipe, O_CLOEXEC) != 0) return false;
  const pid_t pid = startProgram(std::move(args), tempDir, errPipe[1]);
  close(errPipe[1]);
  // Until the exec the child is a copy of this process, with its memory:
  // the pipe closes with the exec.
  close(execPipe[1]);
  char byte;
  while (read(execPipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  close(execPipe[0]);
  bool ended = false;
  while (!busy(pid)) {
    if ((ended = waitpid(pid, &out.status, WNOHANG) == pid)) break;
    usleep(500);
  }
  const auto signalled = std::chrono::steady_clock::now();
  if (!ended) kill(pid, SIGTERM);
  char buf[4096];
  for (ssize_t n; (n = read(errPipe[0], buf, sizeof buf)) > 0;) out.err.append(buf, static_cast<size_t>(n));
  close(errPipe[0]);
  struct rusage usage {};
  if (!ended) wait4(pid, &out.status, 0, &usage);
  out.secondsAfterSignal = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  out.peakMegabytes = usage.ru_maxrss / 1024;
  return !ended;
}

// The same, signalled once the program holds busyMegabytes of memory.
inline bool stopWhenBusy(std::vector<std::string> args, const std::string& tempDir, long busyMegabytes,
                         TStopped& out) {
  return stopWhen(std::move(args), tempDir, [&](pid_t pid) { return residentMegabytes(pid) >= busyMegabytes; },
                  out);
}

}  // namespace mt
