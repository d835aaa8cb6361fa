// The system's errors in the words of messages.
#pragma once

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
