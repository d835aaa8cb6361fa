// The engine's exception for an input it cannot use (damaged or invalid data,
// an unsupported feature) and for a refused request. Its message is the error
// text, with the failing operation's name in front when a context is given
// (see utils.h reportError). Code that repairs or skips damaged data catches
// this type only; every job catches it (and std::exception) at its boundary.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

class EPDFError : public std::runtime_error {
 public:
  explicit EPDFError(const std::string& msg) : std::runtime_error(msg) {}
};

// A failure of the machine, not of the input: the system refused a read or a
// write, a limit was reached, an input changed under the job. It is never
// damaged data, so it is not an EPDFError: a catch that repairs or skips a
// damaged part never meets it, and only a job's boundary turns it (like
// std::bad_alloc) into the job's failure. The message names the file and the
// system's reason.
class EPDFSystemError : public std::runtime_error {
 public:
  explicit EPDFSystemError(const std::string& msg) : std::runtime_error(msg) {}
};

// A file the job writes (its output, a temporary or unpacked file) could not
// be written: a full disk or a folder that refuses. A fault of the output
// side, never a bad input; the message names the file and the system's reason.
class EPDFWriteError : public EPDFSystemError {
 public:
  using EPDFSystemError::EPDFSystemError;
};

// A file the job reads (an input, a swap or temporary file) could not be read:
// the system answered a read with an error (EIO and the like). Never taken
// for a damaged or invalid input, and never skipped.
class EPDFReadError : public EPDFSystemError {
 public:
  EPDFReadError(const std::string& fileName, int err, const std::string& msg)
      : EPDFSystemError(msg), fileName(fileName), err(err) {}
  std::string fileName;
  int err;
};

// An input file changed while a job read it. The job must fail: it is never
// an input to skip or a damage to tolerate, as part of it may be imported.
class EPDFInputChanged : public EPDFSystemError {
 public:
  using EPDFSystemError::EPDFSystemError;
};

// An input could not be opened because the process or the system had no
// file descriptor left: a limit to raise, never a bad input to refuse or
// skip. cause says what ran out and which limit to raise, without the file.
class EPDFOutOfFiles : public EPDFSystemError {
 public:
  EPDFOutOfFiles(const std::string& msg, std::string cause) : EPDFSystemError(msg), cause(std::move(cause)) {}
  std::string cause;
};
