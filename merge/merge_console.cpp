#include "merge_console.h"

// The hand-off to the console program is not part of this build yet: the
// program counts as one that cannot be started, and the job runs in process.
std::optional<int32_t> buildMergeCommandLine(const UnicodeString&, const UnicodeString&, const TMERGEparams&,
                                             const UnicodeString&) {
  return std::nullopt;
}
