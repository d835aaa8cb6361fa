// Result codes of a job and the exit statuses of the console programs.
#pragma once

namespace cli {

// Folds the negative codes of the job stages into -1..-5 (used when the run is
// not verbose): -100s give -1, ..., -500s give -5; everything else is kept.
constexpr int foldExitCode(int code) {
  if (code >= -599 && code <= -500) return -5;
  if (code >= -499 && code <= -400) return -4;
  if (code >= -399 && code <= -300) return -3;
  if (code >= -299 && code <= -200) return -2;
  if (code >= -199 && code <= -100) return -1;
  return code;
}

// A Linux exit status holds 8 bits: the program exits with the low byte.
constexpr int toExitStatus(int code) { return code & 0xFF; }

}  // namespace cli
