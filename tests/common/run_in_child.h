// A piece of a test run in a child process: as another user (what a user
// without root's rights is told), or under a guard that ends a hang so that
// a test of a bound fails rather than stalls the run.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace mt {

// Runs body in a child, as user (with no supplementary groups) when given,
// and returns what body returned, after what the child wrote on its standard
// error when withErrors. A child still running after guardSeconds is killed
// (SIGALRM) and, like one that ended otherwise, gives a text saying how it
// ended.
inline std::string runInChild(const std::function<std::string()>& body, std::optional<uid_t> user = std::nullopt,
                              unsigned guardSeconds = 60, bool withErrors = false) {
  int reply[2];
  if (::pipe(reply) != 0) return "no pipe";
  // Nothing of this process's buffered output may be written twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    if (withErrors) ::dup2(reply[1], STDERR_FILENO);
    ::close(reply[0]);
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(guardSeconds);
    std::string message;
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) {
      message = "cannot take uid " + std::to_string(*user) + ": " + std::strerror(errno);
    } else {
      try {
        message = body();
      } catch (const std::exception& e) {
        message = std::string("threw: ") + e.what();
      }
    }
    std::fflush(stderr);
    (void)!::write(reply[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(reply[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(reply[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) message.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(reply[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status))
    return message + "(the child ended by signal " + std::to_string(WTERMSIG(status)) +
           (WTERMSIG(status) == SIGALRM ? ": it hung" : "") + ")";
  return message;
}

}  // namespace mt
