// A console program asked to stop while it works: started with TMPDIR set,
// its standard error (and on request its standard output) kept, a stopping
// signal sent once a condition on the running process holds (memory it
// holds, bytes it wrote), and how it ended.
#pragma once

#include <fcntl.h>
#include <poll.h>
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

// Starts args (args[0] is the program) with TMPDIR set to tempDir; standard
// error goes to errFd and standard output to outFd, each to /dev/null when
// it is -1.
inline pid_t startProgram(std::vector<std::string> args, const std::string& tempDir, int errFd = -1,
                          int outFd = -1) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tempDir.c_str(), 1);
    if (outFd >= 0) {
      dup2(outFd, 1);
    } else if (!freopen("/dev/null", "w", stdout)) {
      _exit(127);
    }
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
  std::string out;  // what it wrote to standard output, when kept
  std::string err;  // what it wrote to standard error
  double secondsAfterSignal = 0;
  long peakMegabytes = 0;  // the most memory it held
};

// Runs args (args[0] is the program) with TMPDIR set to tempDir and sends
// `signal` once busy(pid) holds; keepOutput keeps its standard output too.
// False when the job ended first.
inline bool stopWhen(std::vector<std::string> args, const std::string& tempDir,
                     const std::function<bool(pid_t)>& busy, TStopped& out, int signal = SIGTERM,
                     bool keepOutput = false) {
  int errPipe[2], outPipe[2] = {-1, -1}, execPipe[2];
  if (pipe(errPipe) != 0) return false;
  if (keepOutput && pipe(outPipe) != 0) return false;
  if (pipe2(execPipe, O_CLOEXEC) != 0) return false;
  const pid_t pid = startProgram(std::move(args), tempDir, errPipe[1], outPipe[1]);
  close(errPipe[1]);
  if (keepOutput) close(outPipe[1]);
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
  if (!ended) kill(pid, signal);
  // Both streams are read as they come: a full pipe would hold the program.
  struct pollfd fds[2] = {{errPipe[0], POLLIN, 0}, {outPipe[0], POLLIN, 0}};
  std::string* texts[2] = {&out.err, &out.out};
  for (int open = keepOutput ? 2 : 1; open > 0;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        texts[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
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
