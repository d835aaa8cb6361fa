// Helpers shared by the codec files; not part of the public interface.
#pragma once

#include <cstdint>

// maxOutput as given, or the process-wide setting for -1.
int64_t effectiveDecodeLimit(int64_t maxOutput);
[[noreturn]] void raiseDecodeLimit(const char* filter, int64_t limit);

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
