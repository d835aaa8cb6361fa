// Child processes: start a program with an argument vector (never through a
// shell), wait for it while pumping messages, and return its exit code.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

// A program's own exit status is 0..255; the runner's own outcomes lie outside
// that range, so a caller can never take one for the other.
// Returned when the abort flag ended the child.
inline constexpr int RUN_ABORTED = 1223;
// Returned at once when the program cannot be started.
inline constexpr int RUN_START_FAILED = 0x100;
// A child killed by a signal gives RUN_SIGNAL_BASE + the signal number.
inline constexpr int RUN_SIGNAL_BASE = 0x200;

inline constexpr bool runEndedBySignal(int status) {
  return status > RUN_SIGNAL_BASE && status < RUN_SIGNAL_BASE + 0x100;
}

// Starts program with argv = {program, args...}, the caller's environment and
// current folder, no inherited descriptors, and stdin/stdout/stderr on
// /dev/null; stdinPayload, when given, is fed to the child's stdin instead.
// Polls every 200 ms (pumping messages); a set abortFlag kills the child and
// gives RUN_ABORTED.
int runAndWait(const std::string& program, const std::vector<std::string>& args,
               std::atomic<bool>* abortFlag = nullptr,
               const std::optional<std::string>& stdinPayload = std::nullopt);

// The words a library hands to its console program on the program's standard
// input: each word ends with a NUL byte, so a word may hold any other byte and
// may be empty (an empty output name keeps its place). Bytes after the last
// NUL form one more word when there are any.
std::string joinNulWords(const std::vector<std::string>& words);
std::vector<std::string> splitNulWords(const std::string& payload);
