// A process out of file descriptors, as a job meets it at the limit of
// `ulimit -n`: every free descriptor is taken for the span of a scope.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <vector>

namespace mt {

// Lowers the soft limit (to 64 at most, so that filling it is quick) and
// takes every descriptor left; both are given back at the end of the scope.
class TNoDescriptorLeft {
 public:
  TNoDescriptorLeft() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = std::min<rlim_t>(64, saved_.rlim_cur);
    ::setrlimit(RLIMIT_NOFILE, &small);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  ~TNoDescriptorLeft() {
    for (int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  TNoDescriptorLeft(const TNoDescriptorLeft&) = delete;
  TNoDescriptorLeft& operator=(const TNoDescriptorLeft&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

// What `step` raised with no descriptor left (null when it raised nothing),
// to be looked at once the descriptors are back: the sanitizers' checks of
// an object's type need one.
inline std::exception_ptr failureWithNoDescriptorLeft(const std::function<void()>& step) {
  TNoDescriptorLeft full;
  try {
    step();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace mt
