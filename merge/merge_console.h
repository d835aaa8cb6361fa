// Handing a merge to the console program: the option record turned into
// junctorline's words (console_handoff.h carries them to the program).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console_handoff.h"
#include "merge_params.h"

// Words of the merge hand-off alone: set one field each, where the user
// words would set more than the field or clamp its value.
inline constexpr const char* kHandoffPageBookmarks = "--pagebookmarks";  // createPageBookmarks only
inline constexpr const char* kHandoffBookmarksFile = "--bookmarksfile";  // bookmarksFile only
inline constexpr const char* kHandoffOpenPage = "--openpage";        // openAtPage, unclamped
inline constexpr const char* kHandoffOpenMagn = "--openmagn";        // openMagn, unclamped

// The program's words (without the program itself) for a merge of inFiles
// into outFile with params. The names go unchanged: the program runs in the
// caller's current directory, the folder the in-process route resolves
// relative names against.
std::vector<std::string> buildMergeWords(const UnicodeString& inFiles, const UnicodeString& outFile,
                                         const TMERGEparams& params, const THandoffPasswords& pwds = {});

// The merge object's console route: buildMergeWords, then runConsoleHandoff.
std::optional<int32_t> buildMergeCommandLine(const UnicodeString& inFiles, const UnicodeString& outFile,
                                             const TMERGEparams& params, const UnicodeString& programPath,
                                             const THandoffPasswords& pwds = {});
