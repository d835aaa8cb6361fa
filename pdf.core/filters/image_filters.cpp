// Image filters are recognised so their streams are not "unsupported", but no
// decoder is supplied: callers take empty data as "no content available".
#include "pdf_filters.h"

RawByteString jbig2Decode(const RawByteString&, const RawByteString&) { return {}; }
RawByteString jpxDecode(const RawByteString&, bool, void*) { return {}; }
RawByteString ccittFaxDecode(const RawByteString&, const TCCITTParams&) { return {}; }
RawByteString dctDecode(const RawByteString&) { return {}; }
