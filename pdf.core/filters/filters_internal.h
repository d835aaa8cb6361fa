// Helpers shared by the codec files; not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data_types.h"

// maxOutput as given, or the process-wide setting for -1.
int64_t effectiveDecodeLimit(int64_t maxOutput);
[[noreturn]] void raiseDecodeLimit(const char* filter, int64_t limit);

struct TZlibCalls;
// Flate's tolerant inflate and its deflate through the entry points z (the
// external library's or the linked zlib's). A sizeEstimate above 0 sizes the
// first output buffer instead of the input length.
RawByteString inflateWith(const TZlibCalls& z, const char* data, size_t length, int64_t sizeEstimate,
                          int64_t maxOutput);
RawByteString deflateWith(const TZlibCalls& z, const char* data, size_t length, int levelIndex);

class TPDFObject;
class TPDFDictionary;
class TPDFDocument;

// A number as a 64-bit integer (reals truncated and clamped); false for
// anything that is not a number.
bool numberValue(TPDFObject* obj, int64_t& value);
// obj, or for a reference the object doc resolves it to (cached); nil without doc.
TPDFObject* resolveWith(TPDFDocument* doc, TPDFObject* obj);
// An integer entry of dict (a reference resolved through doc); def otherwise.
int64_t intEntry(TPDFDictionary* dict, const char* key, TPDFDocument* doc, int64_t def);
