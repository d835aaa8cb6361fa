// Locale-free reading and writing of PDF numbers. The host may change
// LC_NUMERIC at any time, so nothing here goes through printf, strtod or
// iostreams.
#pragma once

#include <cstdint>
#include <string>

#include "data_types.h"

// Decimal integer: optional blanks, one sign, digits, optional trailing
// blanks; anything else, or a value outside 64 bits, gives `def`.
int64_t parsePDFInteger(const RawByteString& s, int64_t def, bool* ok = nullptr);
// Decimal real with "." as the only separator (".5", "5.", "-.5" accepted; no
// exponent, no inf/nan); anything else gives `def`.
double parsePDFReal(const RawByteString& s, double def, bool* ok = nullptr);
void appendInt64(RawByteString& out, int64_t v);
// formatReal appended to out (no temporary string). A whole value past the
// 32-bit integer range keeps a decimal point ("3000000000.0"), so that no
// reader takes it for an integer that overflows.
void appendReal(RawByteString& out, double v);
// The shortest decimal text (no exponent) that reads back as exactly v: a
// real read from a file is written back as it was read. Whole values past
// the 32-bit range keep a point, as with appendReal.
void appendExactReal(RawByteString& out, double v);
