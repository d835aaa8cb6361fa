// The engine's error reporting and its conversions and searches over byte
// strings. The tokenizer, reader, serializer and writer call most of these on
// every object, so they avoid general formatting and allocate only the result.
//
// Positions returned by the text searches are 1-based (0 = not found); buffer
// and stream searches use 0-based byte offsets.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>

#include "crc_optlist.h"
#include "data_types.h"
#include "pdf_exception.h"

class TStream;

// ---------------------------------------------------------------------------
// Error reporting. Text and byte-string data share std::string, so the
// byte-string overloads carry the suffix "Ansi". `raise` must be a real bool,
// so that a context literal can never silently bind to it.

// Throws EPDFError(message) and records it as the thread's lastErrorText.
[[noreturn]] void raiseError(const UnicodeString& message);

// raise true: message = text.
inline void reportError(const UnicodeString& text, std::same_as<bool> auto raise) {
  if (raise) raiseError(text);
}
// raise true: message = context + " " + text.
inline void reportError(const UnicodeString& text, const UnicodeString& context,
                        std::same_as<bool> auto raise) {
  if (raise) raiseError(context + " " + text);
}
// Byte strings, converted through the ANSI code page: message = text.
void raiseErrorAnsi(const RawByteString& text);
inline void reportErrorAnsi(const RawByteString& text, std::same_as<bool> auto raise) {
  if (raise) raiseErrorAnsi(text);
}
// Byte strings: message = context + ": " + text, through the ANSI code page.
inline void reportErrorAnsi(const RawByteString& text, const RawByteString& context,
                            std::same_as<bool> auto raise) {
  if (raise) raiseErrorAnsi(context + ": " + text);
}
// The message of the last error raised through reportError on this thread.
UnicodeString lastErrorText();

// ---------------------------------------------------------------------------
// Numbers to byte strings.
RawByteString intToAnsi(int32_t value);
RawByteString int64ToAnsi(int64_t value);
// Zero-filled to width; a negative value gives "0"; at most ten zeros added.
RawByteString zeroPadInt(int32_t value, int32_t width);
RawByteString zeroPadInt64(int64_t value, int32_t width);
// The value taken as unsigned 32-bit, upper-case, zero-filled, never cut.
RawByteString intToHexAnsi(uint32_t value, int32_t width);
inline RawByteString intToHexAnsi(int32_t value, int32_t width) {
  return intToHexAnsi(static_cast<uint32_t>(value), width);
}
// Two upper-case digits per byte; with n > 0 a CR LF after every n + 1 bytes.
RawByteString bytesToHex(const RawByteString& data, int32_t n);
// "yyyy" "mm" "dd" "hh" "nn" "ss", "..." literal; "/" and ":" stay as they are.
RawByteString formatDateTimeAnsi(const RawByteString& format, TDateTime value);

// ---------------------------------------------------------------------------
// Byte strings to numbers (never throw).
// Optional "-", then every byte taken as a digit, 32-bit wrap-around.
int32_t ansiStrToIntFast(const RawByteString& s);
// "$hex", "-$hex", else the unchecked decimal of ansiStrToIntFast; "" -> def.
int32_t ansiStrToIntDef(const RawByteString& s, int32_t def);
// Strict: blanks, sign, decimal or "$"/"0x" hex; anything else or overflow -> def.
int64_t ansiStrToInt64Def(const RawByteString& s, int64_t def);
// Blanks (32), then digits to the NUL; any other byte -> def; null -> def.
int64_t pcharToIntDef(const char* p, int32_t def);
// Locale-independent ("." separator); the whole text must be a finite number.
double ansiStrToFloatDef(const RawByteString& s, double def);
// "true"/"false" in any case, or a number (0 false); else def.
bool ansiStrToBoolDef(const RawByteString& s, bool def);

// ---------------------------------------------------------------------------
// Search and comparison.
int32_t ansiStrPos(const RawByteString& sub, const RawByteString& s);
int32_t ansiStrPosFrom(const RawByteString& sub, const RawByteString& s, int32_t offset);
int32_t ansiPosIgnoreCase(const RawByteString& sub, const RawByteString& s, int32_t offset);
bool ansiStrEqual(const RawByteString& a, const RawByteString& b);
// Boyer-Moore-Horspool; pattern ends at its NUL. 0-based index, -1 when absent,
// 0 for an empty pattern.
int64_t searchBuffer(const char* pattern, const uint8_t* buffer, int64_t length);
// Absolute position of pattern at or after the stream's position; 0 = miss.
// The stream is left after the last block read.
int64_t findInStream(const RawByteString& pattern, TStream& stream);

// ---------------------------------------------------------------------------
// Replacement and escaping.
enum : int32_t { rfReplaceAll = 1, rfIgnoreCase = 2 };
RawByteString fastStringReplace(const RawByteString& s, const RawByteString& oldPattern,
                                const RawByteString& newPattern, int32_t flags);
// " " -> "#20", "/" -> "#2F", "%" -> "#25".
RawByteString escapeNameChars(const RawByteString& s);
// The bytes a name object stands for: every "#" with two hex digits becomes
// that byte ("Times#20Roman" -> "Times Roman"); any other "#" stays.
RawByteString unescapeNameChars(const RawByteString& s);
// Body of a PDF literal string (the caller adds the parentheses).
RawByteString escapeLiteralString(const RawByteString& s);
// The same, appended to out (no temporary string on the serialisation paths).
void appendEscapedLiteralString(RawByteString& out, const RawByteString& s);

// ---------------------------------------------------------------------------
// Tests.
// True for 0, 9, 10, 12, 13 and 32; works for bytes and wider codes alike.
constexpr bool isPDFWhitespace(uint32_t c) {
  return c < 64 && ((0x100003601ULL >> c) & 1) != 0;
}
// True when the UTF-8 text holds a character above U+00FF.
bool hasWideChars(const UnicodeString& t);
bool isUTF8(const RawByteString& s);

// ---------------------------------------------------------------------------
// Case table of the ANSI code page: ASCII plain, the rest from the code page.
// Rebuilt when the code-page setting changes; safe to use from any thread.
using TUpperCaseTable = std::array<uint8_t, 256>;
std::shared_ptr<const TUpperCaseTable> upperCaseTable();
void buildUpperCaseTable();

// ---------------------------------------------------------------------------
// Integer arrays.
void growIntArray(TIntegerArray& a, int32_t n, int32_t fill);
// a[index] only for 0 < index < length; index 0 gives def.
int32_t intArrayItem(const TIntegerArray& a, int32_t index, int32_t def);
void fillIntegers(int32_t* p, int32_t count, int32_t value);
void sortAnsiStrings(TAnsiStringArray& a);
