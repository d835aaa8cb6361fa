// Handing a merge to the console program: the option record turned into the
// program's words, passed on its standard input.
//
// The words travel NUL-separated on a pipe, never as arguments and never as one
// quoted text: a value can never end its word early and add a switch, and no
// password is visible among the process's arguments. The program reads them
// as a hand-off: the first two words are the input list and the output name
// whatever they hold (an input list named "jobs.txt" is no list file), and a
// few words that only the hand-off uses carry fields whose user words would
// set more than the field (see kHandoff...). The program therefore gets
// exactly the object's options, and both routes give the same output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "merge_params.h"

// The one argument of a console run whose words come on standard input.
inline constexpr const char* kWordsOnStdin = "--junctor-words-on-stdin";

// Words of the hand-off alone: junctorline accepts them only from the
// hand-off. The encryption words are those the split hand-off sends as well.
inline constexpr const char* kHandoffEncrypt = "-encrypt";          // encrypt := True
inline constexpr const char* kHandoffKeyLength40 = "-rc4-40";       // 40-bit RC4
inline constexpr const char* kHandoffEncryptMeta = "-encryptmeta";  // encryptMeta := True
inline constexpr const char* kHandoffPageBookmarks = "--pagebookmarks";  // createPageBookmarks only
inline constexpr const char* kHandoffBookmarksFile = "--bookmarksfile";  // bookmarksFile only
inline constexpr const char* kHandoffOpenPage = "--openpage";        // openAtPage, unclamped
inline constexpr const char* kHandoffOpenMagn = "--openmagn";        // openMagn, unclamped

struct TMergeHandoffPasswords {
  // The client's own texts, so the program derives the same key bytes; when
  // empty, the bytes in the record are turned back into text.
  UnicodeString owner;
  UnicodeString user;
};

// The program's words (without the program itself) for a merge of inFiles
// into outFile with params. The names go unchanged: the program runs in the
// caller's current directory, the folder the in-process route resolves
// relative names against.
std::vector<std::string> buildMergeWords(const UnicodeString& inFiles, const UnicodeString& outFile,
                                         const TMERGEparams& params, const TMergeHandoffPasswords& pwds = {});

// Appends to a hand-off's words: a switch when its condition holds, or a
// switch followed by its value.
struct THandoffWords {
  std::vector<std::string>& w;
  void sw(bool cond, const char* word) const {
    if (cond) w.emplace_back(word);
  }
  void val(bool cond, const char* word, const std::string& value) const {
    if (cond) {
      w.emplace_back(word);
      w.push_back(value);
    }
  }
};

// The encryption words both hand-offs send when encryption is on: the
// switch itself, the key length before the passwords, the client's own
// password texts, the metadata choice either way, attachments only and the
// permissions.
void appendHandoffEncryption(std::vector<std::string>& words, bool aes, int32_t keyLength, bool encryptMeta,
                             bool onlyAttachments, const RawByteString& ownerPwd, const RawByteString& userPwd,
                             const RawByteString& perms, const TMergeHandoffPasswords& pwds);

// Runs the console program with `words` and returns the job's result code
// read back from its run status (cli::resultFromRunStatus); nullopt when the
// program cannot be started, so the caller can merge in process instead.
std::optional<int32_t> runMergeConsole(const std::string& programPath, const std::vector<std::string>& words);

// The merge object's console route: buildMergeWords, then runMergeConsole.
std::optional<int32_t> buildMergeCommandLine(const UnicodeString& inFiles, const UnicodeString& outFile,
                                             const TMERGEparams& params, const UnicodeString& programPath,
                                             const TMergeHandoffPasswords& pwds = {});
