// Handing a split to the console program: the option record turned into the
// program's words, passed on its standard input as the merge object does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console_handoff.h"
#include "split_params.h"

// Words of the split hand-off alone, which partivaline accepts only from the
// hand-off: a chapter title that holds "=" (which the "-b:" word would cut at
// its first "="), and its file name.
inline constexpr const char* kHandoffChapterTitle = "-bktitle";
inline constexpr const char* kHandoffChapterFile = "-bkfile";

// The program's words (without the program itself) for a split of inFile
// into outPath with params. Names travel as the client gave them: the
// program runs in the caller's current directory.
std::vector<std::string> buildSplitWords(const UnicodeString& inFile, const UnicodeString& outPath,
                                         const TSPLITparams& params, const THandoffPasswords& pwds = {});

// The split object's console route: buildSplitWords, then the program run.
// nullopt when the program cannot be started (the object then splits in
// process); otherwise the job's result read back from the exit status.
std::optional<int32_t> buildSplitCommandLine(const UnicodeString& inFile, const UnicodeString& outPath,
                                             const TSPLITparams& params, const UnicodeString& programPath,
                                             const THandoffPasswords& pwds = {});
