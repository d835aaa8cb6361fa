#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "automation_trust.h"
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

// The child's standard input: the payload goes out on it, and the status a
// program may send back (reportExitStatus) comes in on it.
struct TFeed {
  int fd = -1;
  bool sending = false;
  size_t sent = 0;
  // All sent (or the child stops reading): the child sees the end of its
  // input, and the socket stays open for what it sends back.
  void done() {
    if (sending && fd >= 0) (void)shutdown(fd, SHUT_WR);
    sending = false;
  }
};

// The last bytes the child wrote on its standard error, kept in place: the
// runner allocates nothing while it waits, so a host short of memory still
// gets its job's result.
struct TErrorTail {
  int fd = -1;  // the pipe's reading end; -1 when not kept, or drained to its end
  char bytes[kRunErrorTailBytes];
  size_t size = 0;
  // Reads what is there without waiting; closes the pipe at its end.
  void drain() {
    char chunk[kRunErrorTailBytes];
    while (fd >= 0) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        closeFd(fd);
        return;
      }
      keep(chunk, static_cast<size_t>(n));
    }
  }
  void keep(const char* data, size_t n) {
    if (n >= sizeof bytes) {
      std::memcpy(bytes, data + n - sizeof bytes, sizeof bytes);
      size = sizeof bytes;
      return;
    }
    const size_t stay = std::min(size, sizeof bytes - n);
    std::memmove(bytes, bytes + size - stay, stay);
    std::memcpy(bytes + stay, data, n);
    size = stay + n;
  }
};

// Feeds the payload to the child's stdin for one polling interval, and
// returns early once the child has ended (endFd, a pidfd, turns readable) or
// a signal arrives, so a job's result is seen when the program ends, and a
// stop the moment it is asked for.
void waitInterval(TFeed& feed, const std::string* payload, int endFd, TErrorTail& tail) {
  int64_t deadline = nowMilliseconds() + kPollMilliseconds;
  for (;;) {
    int64_t left = deadline - nowMilliseconds();
    if (left <= 0) return;
    pollfd p[3] = {{endFd, POLLIN, 0}, {feed.sending ? feed.fd : -1, POLLOUT, 0}, {tail.fd, POLLIN, 0}};
    int r = poll(p, 3, static_cast<int>(left));
    if (r < 0) {
      if (errno == EINTR) return;
      // poll itself failed: wait out the interval as the plain poll did.
      timespec ts{static_cast<time_t>(left / 1000), static_cast<long>((left % 1000) * 1000000)};
      nanosleep(&ts, nullptr);
      return;
    }
    if (r == 0) continue;
    if (p[0].revents != 0) return;
    if (p[2].revents != 0) tail.drain();
    if (p[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      feed.done();
      continue;
    }
    if (!(p[1].revents & POLLOUT)) continue;
    ssize_t w =
        send(feed.fd, payload->data() + feed.sent, payload->size() - feed.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) feed.sent += static_cast<size_t>(w);
    else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) feed.done();
    if (feed.sent >= payload->size()) feed.done();
  }
}

// A descriptor that turns readable when the child ends, or -1 where the
// system has none (before Linux 5.3): the wait then polls at its interval.
int processEndFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    (void)fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// Moves fd above the standard descriptors. A host that runs with 0, 1 or 2
// closed (a daemon) would otherwise be handed them for /dev/null and the
// socket, and the child's dup2 steps would copy one over the other: the
// program's messages would go into the status channel.
bool aboveStandardFds(int& fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd >= 0;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  fd = moved;
  return fd >= 0;
}

int mapStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return RUN_SIGNAL_BASE + WTERMSIG(status);
  return RUN_STATUS_LOST;
}

// The status an ended child sent back on fd (its last words, "<0..255>\n"),
// else RUN_STATUS_LOST. What it sent is all there: the child is gone.
int reportedStatus(int fd) {
  if (fd < 0) return RUN_STATUS_LOST;
  std::string text;
  char buffer[64];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > 64) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  if (text.size() < 2 || text.size() > 4 || text.back() != '\n') return RUN_STATUS_LOST;
  int status = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return RUN_STATUS_LOST;
    status = status * 10 + (text[i] - '0');
  }
  return status <= 0xFF ? status : RUN_STATUS_LOST;
}

// Every signal the process does not ignore: the child starts with their
// default actions, and keeps ignoring what its starter ignores.
sigset_t signalsToReset() {
  sigset_t reset;
  sigemptyset(&reset);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0) continue;
    const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
    if (!ignored) (void)sigaddset(&reset, sig);
  }
  return reset;
}

// Whether the name leads to the file open on fd.
bool leadsTo(const std::string& name, int fd) {
  struct stat byName {}, held {};
  return stat(name.c_str(), &byName) == 0 && fstat(fd, &held) == 0 && byName.st_dev == held.st_dev &&
         byName.st_ino == held.st_ino;
}

}  // namespace

int runAndWait(const std::string& program, const std::vector<std::string>& args,
               std::atomic<bool>* abortFlag, const std::optional<std::string>& stdinPayload, int programFd,
               std::string* errorTail) {
  // A binary runs from its open file, at the lowest number the child can
  // keep up to its exec, which closes it. A script ("#!") runs by its name:
  // its interpreter opens the script by the name it is given, which is also
  // the script's $0 (a wrapper finds its files by it); that name must still
  // lead to the file the caller checked.
  char head[2] = {};
  const bool script = programFd >= 0 && pread(programFd, head, 2, 0) == 2 && head[0] == '#' && head[1] == '!';
  if (script && !leadsTo(program, programFd)) return RUN_START_FAILED;
  int image = programFd >= 0 && !script ? fcntl(programFd, F_DUPFD_CLOEXEC, 3) : -1;
  if (programFd >= 0 && !script && image < 0) return RUN_START_FAILED;
  std::string imagePath = program;
  if (image >= 0) {
    const std::string byDescriptor = qauto::descriptorPath(image);
    if (!byDescriptor.empty()) imagePath = byDescriptor;
  }
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (!aboveStandardFds(devNull)) {
    closeFd(image);
    return RUN_START_FAILED;
  }
  int sockets[2] = {-1, -1};
  if (stdinPayload && (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0 ||
                       !aboveStandardFds(sockets[0]) || !aboveStandardFds(sockets[1]))) {
    closeFd(image);
    closeFd(devNull);
    closeFd(sockets[0]);
    closeFd(sockets[1]);
    return RUN_START_FAILED;
  }
  TErrorTail tail;
  int errorPipe[2] = {-1, -1};
  if (errorTail && (pipe2(errorPipe, O_CLOEXEC) != 0 || !aboveStandardFds(errorPipe[0]) ||
                    !aboveStandardFds(errorPipe[1]) || fcntl(errorPipe[0], F_SETFL, O_NONBLOCK) != 0)) {
    closeFd(image);
    closeFd(devNull);
    closeFd(sockets[0]);
    closeFd(sockets[1]);
    closeFd(errorPipe[0]);
    closeFd(errorPipe[1]);
    return RUN_START_FAILED;
  }
  tail.fd = errorPipe[0];

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, stdinPayload ? sockets[1] : devNull, 0);
  posix_spawn_file_actions_adddup2(&actions, devNull, 1);
  posix_spawn_file_actions_adddup2(&actions, errorTail ? errorPipe[1] : devNull, 2);
  // Nothing of ours leaks into the child, whatever flags its descriptors had.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The program's file stays for the exec, which closes it.
  for (int fd = 3; fd < image; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addclosefrom_np(&actions, image >= 0 ? image + 1 : 3);
#endif
  sigset_t none;
  sigemptyset(&none);
  const sigset_t reset = signalsToReset();
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &reset);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The system's answer to the start says whether the program runs (an exec
  // that fails is reported here), so a lost status is never taken for a
  // program that could not start.
  pid_t pid = -1;
  int rc = posix_spawn(&pid, imagePath.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  closeFd(image);
  closeFd(devNull);
  closeFd(sockets[1]);
  closeFd(errorPipe[1]);
  if (rc != 0) {
    closeFd(sockets[0]);
    closeFd(tail.fd);
    return RUN_START_FAILED;
  }

  TFeed feed{sockets[0], stdinPayload.has_value(), 0};
  if (stdinPayload && stdinPayload->empty()) feed.done();
  int endFd = processEndFd(pid);
  bool killed = false;
  int result = RUN_STATUS_LOST;
  try {
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        result = (killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ? RUN_ABORTED
                                                                                : mapStatus(status);
        break;
      }
      if (r < 0 && errno != EINTR) {
        // Reaped by someone else (or by the system, SIGCHLD being ignored):
        // it has ended, and only what it sent back tells how.
        result = killed ? RUN_ABORTED : reportedStatus(feed.fd);
        break;
      }
      processMessages();
      waitInterval(feed, stdinPayload ? &*stdinPayload : nullptr, endFd, tail);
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
    closeFd(feed.fd);
    closeFd(endFd);
    closeFd(tail.fd);
    throw;
  }
  closeFd(feed.fd);
  closeFd(endFd);
  // What the program wrote last is there: it has ended. A process it left
  // behind holding the pipe is not waited for.
  tail.drain();
  closeFd(tail.fd);
  if (errorTail) {
    try {
      errorTail->assign(tail.bytes, tail.size);
    } catch (const std::bad_alloc&) {
      errorTail->clear();  // the result counts; what it said is a spare
    }
  }
  return result;
}

void reportExitStatus(int status) {
  const std::string text = std::to_string(status & 0xFF) + "\n";
  // No SIGPIPE where the runner has gone: the status is only a spare copy.
  while (send(STDIN_FILENO, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
  }
}

std::string joinHandoffWords(const std::vector<std::string>& words) {
  std::string payload;
  for (const auto& w : words) {
    payload += std::to_string(w.size());
    payload += ':';
    payload += w;
  }
  return payload;
}

bool splitHandoffWords(const std::string& payload, std::vector<std::string>& words) {
  words.clear();
  size_t pos = 0;
  while (pos < payload.size()) {
    size_t length = 0;
    size_t digits = 0;
    while (pos < payload.size() && payload[pos] >= '0' && payload[pos] <= '9' && digits < 19) {
      length = length * 10 + static_cast<size_t>(payload[pos++] - '0');
      ++digits;
    }
    if (digits == 0 || pos >= payload.size() || payload[pos] != ':') return false;
    ++pos;
    if (length > payload.size() - pos) return false;
    words.push_back(payload.substr(pos, length));
    pos += length;
  }
  return true;
}

bool readHandoffWords(std::vector<std::string>& words) {
  std::string payload;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    payload.append(buffer, static_cast<size_t>(n));
  }
  if (splitHandoffWords(payload, words)) return true;
  std::fputs("The words on standard input are not a library's hand-off: each word must be its length, \":\" "
             "and its bytes\n",
             stderr);
  return false;
}
