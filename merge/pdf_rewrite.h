// The rewrite step: turns a finished PDF file into linearized output with the
// output settings of a merge option record.
#pragma once

#include <cstdint>

#include "data_types.h"
#include "merge_params.h"

// Stage codes of the rewrite step (its own range).
namespace rewrite_rc {
constexpr int32_t InputMissing = -150;
constexpr int32_t Open = -151;
constexpr int32_t Password = -152;
constexpr int32_t WriterSetup = -159;
}  // namespace rewrite_rc

// Returns 0 when outFile was written, otherwise the negative code of the
// stage that failed; never throws.
int32_t rewritePDF(const UnicodeString& inFile, const UnicodeString& outFile, TMERGEparams& params,
                   TNotifyRecord& notify);
