// The split console program's command line: option words onto TSPLITparams.
#pragma once

#include <string>
#include <vector>

#include "console_words.h"
#include "option_walk.h"
#include "split_params.h"

namespace cli {

// What a parse writes. Options accumulate across parses (a list file's lines
// add to what the command line and the earlier lines set).
struct TSplitCommand {
  UnicodeString inFile;   // word 1, with its page specification
  UnicodeString outPath;  // word 2: folder or name template, empty when it is an option
  UnicodeString baseDir;  // folder for names without one (the current directory)
  TSPLITparams params;
  // Why the last parse stopped early (empty when it did not).
  std::string parseFailure;
  // What the last parse warned about, and the stray word that stopped it.
  TWalkNotes notes;
};

// Parses `words` on top of `cmd`. Returns false when the walk fails: a
// numeric option's value that is no number, or a stray word among the
// options (the options before it stay applied; cmd.parseFailure says why);
// the caller's exit code becomes -1. After a stray word (cmd.notes.strayWord)
// no split may run.
bool parseSplitCommandLine(const TParamWords& words, TSplitCommand& cmd, TParseMode mode = TParseMode::User);

// What standard error says about options that take no effect in a run of
// `cmd` (without "warning: "): the file name of "-b:title=file" without -bn,
// the input's page list with -b. The split runs as the options say.
std::vector<std::string> splitOptionWarnings(const TSplitCommand& cmd);

// The chapter word "-b:title[=file]".
constexpr const char* kChapterPrefix = "-b:";

}  // namespace cli
