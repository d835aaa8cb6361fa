// Temporary placeholders until each codec lands in its own file.
#include "pdf_filters.h"

// Gives the default limit whatever setDecodeOutputLimit was handed, since that setter stores
// nothing.
int64_t getDecodeOutputLimit() { return kDefaultDecodeLimit; }
void setDecodeOutputLimit(int64_t) {}
// -1 is zlib's Z_DEFAULT_COMPRESSION, returned for every index.
int flateLevelFromIndex(int) { return -1; }
// Each decoder and encoder from here on returns empty data for any input; limits and parameters
// are never read.
RawByteString flateDecode(const RawByteString&, int64_t) { return {}; }
RawByteString flateEncode(const RawByteString&, int) { return {}; }
RawByteString asciiHexDecode(const RawByteString&) { return {}; }
RawByteString asciiHexEncode(const RawByteString&) { return {}; }
RawByteString ascii85Decode(const RawByteString&) { return {}; }
RawByteString ascii85Encode(const RawByteString&) { return {}; }
RawByteString runLengthDecode(const RawByteString&, int64_t) { return {}; }
RawByteString runLengthEncode(const RawByteString&) { return {}; }
RawByteString lzwDecode(const RawByteString&, int64_t) { return {}; }
RawByteString lzwEncode(const RawByteString&) { return {}; }
RawByteString jbig2Decode(const RawByteString&, const RawByteString&) { return {}; }
RawByteString jpxDecode(const RawByteString&, bool, void*) { return {}; }
RawByteString ccittFaxDecode(const RawByteString&, const TCCITTParams&) { return {}; }
RawByteString dctDecode(const RawByteString&) { return {}; }
// Name lookups find nothing: every name maps to unknown, and every kind has an empty full name.
TFilterKind filterKindByName(const RawByteString&) { return TFilterKind::unknown; }
TFilterKind encoderKindByName(const RawByteString&) { return TFilterKind::unknown; }
RawByteString filterFullName(TFilterKind) { return {}; }
// Returns empty data for every kind and raises nothing.
RawByteString encodeWithFilter(TFilterKind, const RawByteString&, int) { return {}; }
// DecodePredictor and decodeFilterChain both hand their data back untouched, so a whole chain
// yields its input.
RawByteString DecodePredictor(const RawByteString& c, TPDFObject*, TPDFDocument*) { return c; }
TPDFObject* getDictValue(TPDFObject*, const RawByteString&) { return nullptr; }
RawByteString decodeFilterChain(const RawByteString& d, TPDFDictionary*, const TFilterChainOptions&) { return d; }
// No Decode array counts as inverting.
bool decodeArrayInverts(TPDFDictionary*) { return false; }
// Reads of stream content give empty results, and the stream methods below leave the stream as it
// was.
TByteArray GetStreamContent(TPDFStream*, bool, TPDFDocument*, void*) { return {}; }
RawByteString GetStreamContentAsString(TPDFStream*, bool, TPDFDocument*) { return {}; }
void TPDFStream::compressStream(const RawByteString&) {}
void TPDFStream::compressStream2(const RawByteString&, int) {}
void TPDFStream::decompressStream() {}
// Every enumObjects overload leaves the list or array it was passed as it was.
void enumObjects(TPDFDocument*, TPDFObject*, TPDFObjectList*&, TEnumModeSet) {}
void enumObjects(TPDFDocument*, TPDFObject*, TPDFObjectsList*&, TEnumModeSet) {}
void enumObjects(TPDFDocument*, TPDFObject*, TIntegerArray&, TEnumModeSet, bool, int32_t) {}
void enumObjects(TPDFDocument*, TPDFObject*, TPDFObjectsArray&, TEnumModeSet, const RawByteString&,
                 int32_t, int32_t, const TSubsetFontInfoA&) {}
void enumObjects(TPDFDocument*, TPDFObject*, TPDFObjectsList*&, TEnumModeSet, TOutlineWalk) {}
// arrayToRect gives a value-initialised rectangle; swapRectAxes returns r with its axes unchanged.
TPDFRect arrayToRect(TPDFObject*, float) { return {}; }
TPDFRect swapRectAxes(const TPDFRect& r) { return r; }
