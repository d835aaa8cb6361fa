// Text conversions the jobs share: PDF text strings and the producer text.
#pragma once

#include <cstdint>
#include <string>

#include "data_types.h"

// A PDF text string: FE FF and UTF-16BE when a character lies above U+00FF
// (or when forced), otherwise the text in the ANSI code page.
RawByteString pdfTextString(const UnicodeString& text, bool forceUnicode = false);

// product + " v" + major.minor + " build " + build; a build holding "." is
// the whole version; an empty or "0" build is left out.
RawByteString producerText(const std::string& product, int32_t major, int32_t minor, const std::string& build);
