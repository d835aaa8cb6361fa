// The one exception type of the engine. Its message is the error text, with
// the failing operation's name in front when a context is given (see utils.h
// reportError). Every job catches it (and std::exception) at its boundary.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

class EPDFError : public std::runtime_error {
 public:
  explicit EPDFError(const std::string& msg) : std::runtime_error(msg) {}
};

// A file the job writes (its output, a temporary or unpacked file) could not
// be written: a full disk or a folder that refuses. A fault of the output
// side, never a bad input; the message names the file and the system's reason.
class EPDFWriteError : public EPDFError {
 public:
  using EPDFError::EPDFError;
};

// An input file changed while a job read it. The job must fail: it is never
// an input to skip or a damage to tolerate, as part of it may be imported.
class EPDFInputChanged : public EPDFError {
 public:
  using EPDFError::EPDFError;
};

// An input could not be opened because the process or the system had no
// file descriptor left: a limit to raise, never a bad input to refuse or
// skip. cause says what ran out and which limit to raise, without the file.
class EPDFOutOfFiles : public EPDFError {
 public:
  EPDFOutOfFiles(const std::string& msg, std::string cause) : EPDFError(msg), cause(std::move(cause)) {}
  std::string cause;
};
