// The merge console program's command line: option words onto TMERGEparams.
#pragma once

#include <string>
#include <vector>

#include "console_words.h"
#include "merge_params.h"
#include "option_walk.h"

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
  // Why the last parse stopped early (empty when it did not).
  std::string parseFailure;
  // What the last parse warned about, and the stray word that stopped it.
  TWalkNotes notes;
  // The last word that chooses how to encrypt ("-aes256", "-nometa", ...);
  // such a word alone does not switch encryption on.
  std::string encryptionChoiceWord;
};

// Parses `words` on top of `cmd`. Returns false when a value fails to parse
// or a stray word stands among the options (the options before it stay
// applied; cmd.parseFailure says why); the caller's exit code becomes -1.
// After a stray word (cmd.notes.strayWord) no merge may run.
bool parseMergeCommandLine(const TParamWords& words, TMergeCommand& cmd, TParseMode mode = TParseMode::User);

// Lines for standard error about options that take no effect or weaken what
// the user asked for: an encryption choice without encryption, permissions
// without an owner password, a user password with attachments-only
// encryption, a bookmarks or attachment file that does not exist or is a
// folder, a temporary folder that does not exist or is a file. The job
// runs as the options say. (A value an option cannot take is warned about by
// the parse.)
std::vector<std::string> mergeOptionWarnings(const TMergeCommand& cmd);

}  // namespace cli
