// The rewrite step: turns a finished PDF file into linearized output with the
// output settings of a merge option record.
#pragma once

#include <cstdint>

#include "data_types.h"
#include "merge_params.h"

// Stage codes of the rewrite step (its own range).
namespace rewrite_rc {
constexpr int32_t OK = 0;
constexpr int32_t InputMissing = -150;
constexpr int32_t Open = -151;
constexpr int32_t Password = -152;
constexpr int32_t PageCount = -153;
constexpr int32_t PageObject = -154;
constexpr int32_t Plan = -158;
constexpr int32_t WriterSetup = -159;
constexpr int32_t Header = -160;
constexpr int32_t Pages = -161;
constexpr int32_t FreeReader = -176;
constexpr int32_t Objects = -182;
constexpr int32_t Xref = -183;      // hint tables, cross-reference sections, final file, signature
constexpr int32_t Trailer = -184;
constexpr int32_t Close = -185;
constexpr int32_t Place = -199;     // putting the result in place
constexpr int32_t Aborted = -777;
}  // namespace rewrite_rc

// Writes inFile's document to outFile as a linearized file: encryption,
// object streams and version from params (Ver, COS, encrypt and its fields,
// preservePDFA). On success the signature fields of params (signObjNum,
// signObjPos, signObjLen, signCatalogNum, signCatalogStr) describe the
// output when importSignature is set, and COS is cleared when PDF/A-1
// output cannot hold object streams. Returns 0 when outFile was written,
// otherwise the negative code of the stage that failed; never throws. The
// result is written beside outFile and renamed over it only on success, so
// a failure leaves no file and an existing outFile (inFile included) as it
// was.
int32_t rewritePDF(const UnicodeString& inFile, const UnicodeString& outFile, TMERGEparams& params,
                   TNotifyRecord& notify);
