// Handing a merge to the console program: the option record turned into the
// program's words, passed on its standard input.
//
// The words travel NUL-separated on a pipe, never as arguments and never as one
// quoted text: a value can never end its word early and add a switch, and no
// password is visible among the process's arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "merge_params.h"

// The one argument of a console run whose words come on standard input.
inline constexpr const char* kWordsOnStdin = "--junctor-words-on-stdin";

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

// The encryption words both hand-offs send when encryption is on: the
// switch itself, the key length before the passwords, the client's own
// password texts, the metadata choice either way, attachments only and the
// permissions.
void appendHandoffEncryption(std::vector<std::string>& words, bool aes, int32_t keyLength, bool encryptMeta,
                             bool onlyAttachments, const RawByteString& ownerPwd, const RawByteString& userPwd,
                             const RawByteString& perms, const TMergeHandoffPasswords& pwds);

// Runs the console program with `words` and returns the job's result code
// read back from its exit status; nullopt when the program cannot be started,
// so the caller can merge in process instead.
// The result code behind a console run's 8-bit exit status: the byte is
// signed, and -777 ("nothing to do") comes back from its low byte.
int32_t resultFromExitStatus(int status);
std::optional<int32_t> runMergeConsole(const std::string& programPath, const std::vector<std::string>& words);

// The merge object's console route: buildMergeWords, then runMergeConsole.
std::optional<int32_t> buildMergeCommandLine(const UnicodeString& inFiles, const UnicodeString& outFile,
                                             const TMERGEparams& params, const UnicodeString& programPath,
                                             const TMergeHandoffPasswords& pwds = {});
