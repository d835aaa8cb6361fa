// The console programs' outermost guard. A job's own guard tells its
// failures; this one takes what escapes the rest of the program: the work
// before the job (arguments, the optional zlib library, the option tables),
// the clearing after it, and memory that ran out again while a failure was
// being told. Its lines are written without allocating, so a program whose
// memory stays short still ends with its error line and the reason.
#pragma once

#include <cstdio>
#include <exception>
#include <new>

namespace cli {

inline constexpr const char* kMergeErrorLine = "There was an error during merging!";
inline constexpr const char* kSplitErrorLine = "There was an error splitting the document!";

// Writes errorLine to out and reason to err, each on a line of its own, with
// nothing allocated. Returns the result of a failed run (-1).
int tellFailureUnguarded(const char* errorLine, const char* reason, std::FILE* out, std::FILE* err) noexcept;

// run's result, or -1 once its failure is told.
template <class Run>
int guardProgram(Run&& run, const char* errorLine, std::FILE* out, std::FILE* err) noexcept {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return tellFailureUnguarded(errorLine, "out of memory", out, err);
  } catch (const std::exception& e) {
    return tellFailureUnguarded(errorLine, e.what(), out, err);
  }
}

}  // namespace cli
