// The system's errors in the words of messages.
#pragma once

#include <exception>
#include <string>

// The system's text for err.
std::string systemErrorText(int err);

// What ran out and which limit to raise when err is a want of descriptors:
// the process's (EMFILE, ulimit -n) or the system's (ENFILE, fs.file-max).
// Empty for any other error.
std::string outOfFilesCause(int err);

// Why a file or folder could not be opened or made: outOfFilesCause where it
// applies, so that a limit reached is never taken for a fault of the file;
// else the system's text.
std::string openFailureText(int err);

// What an exception says in the words of messages: "out of memory" for a
// failed allocation, whose own text ("std::bad_alloc") tells a user nothing;
// else its text.
std::string exceptionReason(const std::exception& e);
