/*
 * Turns errno values and exceptions into message text; openFailureText prefers the limit advice of
 * outOfFilesCause over the bare system text.
 */
#include "system_errors.h"

#include <cerrno>
#include <cstring>
#include <new>

std::string systemErrorText(int err) {
  char buffer[256];
  // GNU strerror_r returns the text, possibly not in buffer.
  return std::string(strerror_r(err, buffer, sizeof buffer));
}

std::string outOfFilesCause(int err) {
  if (err == EMFILE)
    return "the job ran out of open files (" + systemErrorText(err) + "); raise the limit of open files (ulimit -n)";
  if (err == ENFILE)
    return "the system ran out of open files (" + systemErrorText(err) + "); raise the system's limit (fs.file-max)";
  return {};
}

std::string openFailureText(int err) {
  // For example, EMFILE gives the ulimit advice, while ENOENT gives only the system's text.
  std::string cause = outOfFilesCause(err);
  return cause.empty() ? systemErrorText(err) : cause;
}

std::string exceptionReason(const std::exception& e) {
  // dynamic_cast matches derived classes too, so std::bad_array_new_length also reads as "out of
  // memory".
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  return e.what();
}
