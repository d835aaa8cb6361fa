// The one exception type of the engine. Its message is the error text, with
// the failing operation's name in front when a context is given (see utils.h
// reportError). Every job catches it (and std::exception) at its boundary.
#pragma once

#include <stdexcept>
#include <string>

class EPDFError : public std::runtime_error {
 public:
  explicit EPDFError(const std::string& msg) : std::runtime_error(msg) {}
};
