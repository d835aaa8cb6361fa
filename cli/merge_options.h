// The merge console program's command line: option words onto TMERGEparams.
#pragma once

#include <string>

#include "console_words.h"
#include "merge_params.h"

namespace cli {

// What a parse writes. Options accumulate across parses (a list file's lines
// add to what the command line and the earlier lines set).
struct TMergeCommand {
  UnicodeString inFiles;           // word 1: the input list
  UnicodeString outFile;           // word 2, empty when it is an option
  UnicodeString baseDir;           // folder for names without one (the current directory)
  TMERGEparams params;
  UnicodeString tempFolderSetting; // "-tmp"
  bool tempFolderSet = false;
};

// Parses `words` on top of `cmd`. Returns false when a value fails to parse
// (the options before it stay applied); the caller's exit code becomes -1.
bool parseMergeCommandLine(const TParamWords& words, TMergeCommand& cmd);

}  // namespace cli
