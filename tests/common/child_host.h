// A job host of the kinds services run, in a child process of the test so
// that the test process keeps its own signals and children: one that ignores
// SIGCHLD (as daemons do, and an exec passes on), one whose thread reaps
// every child itself, and one under nohup (SIGHUP ignored, a process group
// of its own, so that a hang-up to the group reaches no test).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>

namespace mt {

enum class ChildHost { IgnoresSigchld, ReapsChildren, UnderNohup };

inline const char* childHostName(ChildHost host) {
  switch (host) {
    case ChildHost::IgnoresSigchld: return "a host ignoring SIGCHLD";
    case ChildHost::ReapsChildren: return "a host reaping its children";
    case ChildHost::UnderNohup: return "a host under nohup";
  }
  return "";
}

// Runs body in a child set up as `host` and returns what body returned; a
// child that ended otherwise gives a text saying how.
inline std::string runInChildHost(ChildHost host, const std::function<std::string()>& body) {
  int reply[2];
  if (::pipe(reply) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(reply[0]);
    switch (host) {
      case ChildHost::IgnoresSigchld:
        ::signal(SIGCHLD, SIG_IGN);
        break;
      case ChildHost::ReapsChildren:
        // Every child is taken as soon as it ends, whoever started it.
        std::thread([] {
          for (;;) {
            if (::waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) ::usleep(1000);
          }
        }).detach();
        break;
      case ChildHost::UnderNohup:
        ::setpgid(0, 0);
        ::signal(SIGHUP, SIG_IGN);
        break;
    }
    std::string message;
    try {
      message = body();
    } catch (const std::exception& e) {
      message = std::string("threw: ") + e.what();
    }
    (void)!::write(reply[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(reply[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(reply[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
  ::close(reply[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return message + " (the host ended by signal " + std::to_string(WTERMSIG(status)) + ")";
  return message;
}

}  // namespace mt
