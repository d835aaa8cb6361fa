// Result codes of a job and the exit statuses of the console programs, shared
// by both console programs and by the libraries that hand jobs to them.
#pragma once

#include <cstdint>

#include "process.h"

namespace cli {

// The result of a job that was aborted (by its host, or by a signal that asked
// the console program to stop).
inline constexpr int32_t kAbortedResult = -777;

// Folds the negative codes of the job stages into -1..-5 (used when the run is
// not verbose): -100s give -1, ..., -500s give -5; everything else is kept.
constexpr int32_t foldExitCode(int32_t code) {
  if (code >= -599 && code <= -500) return -5;
  if (code >= -499 && code <= -400) return -4;
  if (code >= -399 && code <= -300) return -3;
  if (code >= -299 && code <= -200) return -2;
  if (code >= -199 && code <= -100) return -1;
  return code;
}

// A Linux exit status holds 8 bits: the program exits with the low byte.
constexpr int toExitStatus(int32_t code) { return code & 0xFF; }

// The job result behind what runAndWait reports for a console program. The
// program's exit status byte is read as signed, so the folded codes -1..-5
// come back; the low byte of the abort result comes back as that result. A
// program that was killed (by a signal, or by the runner's abort flag) ended
// without a result of its own: a signal gives -1, never a byte that would
// read as a stage code, and the runner's abort gives the abort result.
constexpr int32_t resultFromRunStatus(int status) {
  if (status == RUN_ABORTED) return kAbortedResult;
  if (status < 0 || status > 0xFF) return -1;
  const int32_t b = status >= 0x80 ? status - 0x100 : status;
  return b == static_cast<int8_t>(kAbortedResult & 0xFF) ? kAbortedResult : b;
}

}  // namespace cli
