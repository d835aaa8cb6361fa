// PDF text strings: UTF-16 or UTF-8 with a byte order mark, or single-byte
// text, which a file holds in PDFDocEncoding and the engine's own conversions
// write in the configured ANSI code page. Unicode text is UTF-8 in std::string.
#pragma once

#include <cstdint>
#include <string>

#include "data_types.h"

class TStream;

// FE FF: UTF-16BE; FF FE: UTF-16LE (an odd last byte is ignored); EF BB BF:
// UTF-8 (the mark dropped); otherwise UTF-8 when the bytes look like it, else
// the ANSI code page.
UnicodeString decodeTextString(const RawByteString& bytes);
// Bytes without a byte order mark (a file name, say) as text: UTF-8 when
// they look like it, else the ANSI code page.
UnicodeString bytesAsText(const RawByteString& bytes);
// FE FF + UTF-16BE when forced, when a character lies above U+00FF, when a
// character has no byte in the ANSI code page, or when the ANSI bytes read as
// PDFDocEncoding give other text; otherwise ANSI bytes.
RawByteString encodeTextString(const UnicodeString& text, bool forceUnicode = false);
// A text string as a file holds it, read as viewers read it: FE FF or FF FE:
// UTF-16; EF BB BF: UTF-8 (the mark dropped); otherwise PDFDocEncoding, where
// bytes without a character there (7F, 9F, AD) become U+FFFD.
UnicodeString decodePDFTextString(const RawByteString& bytes);
// Decimal text padded with "0" to width; a negative value counts as 0.
UnicodeString zeroPadIntUnicode(int32_t value, int32_t width);
// Writes the low byte of every UTF-16 code unit of text. (Text and bytes
// share std::string, so the text overload takes UTF-16.)
void writeToStream(const std::u16string& text, TStream& out);
// Writes the bytes; gives how many were written.
int64_t writeToStream(const RawByteString& bytes, TStream& out);
