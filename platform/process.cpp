#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "pump.h"

extern char** environ;

namespace {

constexpr int kPollMilliseconds = 200;

int64_t nowMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Feeds the payload to the child's stdin for one polling interval; once it is
// all sent (or the child stops reading) the socket is closed so the child sees
// the end of its input. Sleeps the interval when there is nothing to send.
void waitInterval(int& fd, const std::string* payload, size_t& sent) {
  int64_t deadline = nowMilliseconds() + kPollMilliseconds;
  for (;;) {
    int64_t left = deadline - nowMilliseconds();
    if (left <= 0) return;
    if (fd < 0) {
      timespec ts{static_cast<time_t>(left / 1000), static_cast<long>((left % 1000) * 1000000)};
      nanosleep(&ts, nullptr);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) {
      closeFd(fd);
      continue;
    }
    if (r <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      closeFd(fd);
      continue;
    }
    ssize_t w = send(fd, payload->data() + sent, payload->size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) sent += static_cast<size_t>(w);
    else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) closeFd(fd);
    if (sent >= payload->size()) closeFd(fd);
  }
}

int mapStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return RUN_SIGNAL_BASE + WTERMSIG(status);
  return RUN_START_FAILED;
}

}  // namespace

int runAndWait(const std::string& program, const std::vector<std::string>& args,
               std::atomic<bool>* abortFlag, const std::optional<std::string>& stdinPayload) {
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) return RUN_START_FAILED;
  int sockets[2] = {-1, -1};
  if (stdinPayload && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    closeFd(devNull);
    return RUN_START_FAILED;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, stdinPayload ? sockets[1] : devNull, 0);
  posix_spawn_file_actions_adddup2(&actions, devNull, 1);
  posix_spawn_file_actions_adddup2(&actions, devNull, 2);
  // Nothing of ours leaks into the child, whatever flags its descriptors had.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  closeFd(devNull);
  closeFd(sockets[1]);
  if (rc != 0) {
    closeFd(sockets[0]);
    return RUN_START_FAILED;
  }

  int feed = sockets[0];
  size_t sent = 0;
  if (stdinPayload && stdinPayload->empty()) closeFd(feed);
  bool killed = false;
  int result = RUN_START_FAILED;
  try {
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        result = (killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ? RUN_ABORTED
                                                                                : mapStatus(status);
        break;
      }
      if (r < 0 && errno != EINTR) break;  // not our child any more
      processMessages();
      waitInterval(feed, stdinPayload ? &*stdinPayload : nullptr, sent);
      if (abortFlag != nullptr && abortFlag->load()) {
        kill(pid, SIGKILL);
        killed = true;
      }
    }
  } catch (...) {
    // A pump hook threw: do not leave the child running or unreaped.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    closeFd(feed);
    throw;
  }
  closeFd(feed);
  return result;
}

std::string joinNulWords(const std::vector<std::string>& words) {
  std::string payload;
  for (const auto& w : words) {
    payload += w;
    payload += '\0';
  }
  return payload;
}

std::vector<std::string> splitNulWords(const std::string& payload) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < payload.size()) {
    size_t end = payload.find('\0', start);
    if (end == std::string::npos) end = payload.size();
    words.push_back(payload.substr(start, end - start));
    start = end + 1;
  }
  return words;
}
