// Handing a merge job to the merge console program.
#pragma once

#include <cstdint>
#include <optional>

#include "data_types.h"
#include "merge_params.h"

// Runs the console program at programPath with a command line built from the
// option record and returns its (folded) exit code; nullopt when the program
// could not be started, in which case the caller merges in process.
std::optional<int32_t> buildMergeCommandLine(const UnicodeString& inFiles, const UnicodeString& outFile,
                                             const TMERGEparams& params, const UnicodeString& programPath);
