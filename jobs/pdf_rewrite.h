// The rewrite step: turns a finished PDF file into linearized output with the
// output settings of a merge option record.
#pragma once

#include <cstdint>
#include <functional>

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
constexpr int32_t OutputIntent = -162;
constexpr int32_t DocInfo = -163;
constexpr int32_t Producer = -164;     // producer, creation date, page mode and layout
constexpr int32_t ViewerPrefs = -165;  // the input's viewer preferences and open zoom
constexpr int32_t Names = -166;
constexpr int32_t Annots = -167;
constexpr int32_t Tagged = -168;
constexpr int32_t Labels = -169;
constexpr int32_t Layers = -170;
constexpr int32_t Threads = -171;
constexpr int32_t Outlines = -173;
constexpr int32_t Form = -174;          // the form and the input's open page
constexpr int32_t CatalogEntries = -175;
constexpr int32_t FreeReader = -176;
constexpr int32_t OptionSettings = -177;  // the options' document information and viewer settings
constexpr int32_t OpenAction = -178;
constexpr int32_t Attachment = -179;
constexpr int32_t InfoDict = -180;        // then -181 catalog, -182 objects ... -185 close
constexpr int32_t Objects = -182;
constexpr int32_t Xref = -183;      // hint tables, cross-reference sections, final file, signature
constexpr int32_t Trailer = -184;
constexpr int32_t Close = -185;
constexpr int32_t Place = -199;     // putting the result in place
constexpr int32_t Aborted = -777;
}  // namespace rewrite_rc

// What inFile is to the rewrite step.
enum class TRewriteSource {
  // Any file: the document settings of params are applied to it first.
  Original,
  // A file a merge or split has just written with those settings: only
  // version, object streams, encryption and PDF/A remain to apply, so
  // nothing (an attachment, say) is applied twice.
  Prepared,
};

// Writes inFile's document to outFile as a linearized file with the output
// settings of params: version, object streams, encryption and PDF/A, and for
// an Original source the removal switches, document information and
// producer, page mode and layout, viewer preferences, open action and
// attachment, through an ordinary single-input import into a private
// temporary file. params takes back the digits of pageMode and pageLayout,
// the input's open page and zoom where it left them open; on success the
// signature fields (signObjNum, signObjPos, signObjLen, signCatalogNum,
// signCatalogStr) describe the output when importSignature is set, and COS
// is cleared when PDF/A-1 output cannot hold object streams. Returns 0 when
// outFile was written, otherwise the negative code of the stage that
// failed; never throws. The result is written beside outFile and renamed
// over it only on success, so a failure leaves no file and an existing
// outFile (inFile included) as it was. producer is the Producer an Original
// source's output gets (the calling library's); empty keeps the input's.
// place, when given, puts the finished temporary file in place instead of
// placeOutput(tmpFile, outFile, 0), placing it or removing it (a job's own
// placing rule); what it raises fails the rewrite at rewrite_rc::Place.
using TRewritePlace = std::function<void(const UnicodeString& tmpFile)>;
int32_t rewritePDF(const UnicodeString& inFile, const UnicodeString& outFile, TMERGEparams& params,
                   TNotifyRecord& notify, TRewriteSource source = TRewriteSource::Original,
                   const RawByteString& producer = {}, const TRewritePlace& place = {});
