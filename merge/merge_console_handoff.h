// Handing a merge to the console program: the option record turned into the
// program's words, passed on its standard input.
//
// The words travel NUL-separated on a pipe, never as arguments and never as one
// quoted text: a value can never end its word early and add a switch, and no
// password is visible among the process's arguments.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "merge_params.h"

// The one argument of a console run whose words come on standard input.
inline constexpr const char* kWordsOnStdin = "--junctor-words-on-stdin";
inline constexpr const char* kMergeConsoleProgram = "junctorline";

struct TMergeHandoffPasswords {
  // The client's own texts, so the program derives the same key bytes; when
  // empty, the bytes in the record are turned back into text.
  UnicodeString owner;
  UnicodeString user;
};

// The program's words (without the program itself) for a merge of inFiles
// into outFile with params. Relative names in the first input and the output
// are made absolute against the current directory.
std::vector<std::string> buildMergeWords(const UnicodeString& inFiles, const UnicodeString& outFile,
                                         const TMERGEparams& params, const TMergeHandoffPasswords& pwds = {});

// Runs the console program and returns the job's result code read back from
// its exit status. Returns kHandoffNotStarted when the program cannot be
// started, so the caller can merge in process instead.
inline constexpr int32_t kHandoffNotStarted = 1;
// The result code behind a console run's 8-bit exit status: the byte is
// signed, and -777 ("nothing to do") comes back from its low byte.
int32_t resultFromExitStatus(int status);
int32_t runMergeConsole(const std::string& programPath, const std::vector<std::string>& words);
