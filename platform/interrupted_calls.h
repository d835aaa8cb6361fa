// System calls that a signal may cut short before they did anything (EINTR,
// also under SA_RESTART for some of them and on network file systems): made
// again, as the writes are, instead of failing the job.
#pragma once

#include <cerrno>

// Makes call() again while it answers -1 with EINTR; its last answer.
template <typename Call>
auto retryInterrupted(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}
