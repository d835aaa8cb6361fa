/*
 * Writes a blank line and the error line to out, then the reason to err, flushing each, and
 * returns -1.
 */
#include "program_guard.h"

namespace cli {

int tellFailureUnguarded(const char* errorLine, const char* reason, std::FILE* out, std::FILE* err) noexcept {
  std::fputs("\n", out);
  std::fputs(errorLine, out);
  std::fputs("\n", out);
  std::fflush(out);
  std::fputs(reason, err);
  std::fputs("\n", err);
  std::fflush(err);
  return -1;
}

}  // namespace cli
