// Texts the jobs share: PDF text strings, the producer text and why an input
// was refused.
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

// The cause of a refused input in words that say what is wrong with the
// file: the reader's bare "invalid PDF document!" becomes whether the file
// is empty or lacks the PDF header; any other reason is kept.
std::string openFailureCause(const std::string& file, const std::string& readerReason);

// The system's reason when the reader refused the input because the file
// could not be opened (its words "Cannot open file <file>: <reason>"), else
// empty: a file that cannot be opened, never an invalid document.
std::string openRefusal(const std::string& file, const std::string& readerReason);

// Why an input was refused when no password it was given, nor the empty
// user password, opens it: the same words from every job.
inline constexpr const char* kPasswordRefused = "invalid password supplied";

// True when the reader's reason for failing an open is a refused password.
bool readerRefusedPassword(const std::string& readerReason);

// The system reads a file name up to its first NUL byte, so a name holding
// one would lead the job to another file: such a name is refused, on every
// route alike, with an EPDFError naming what the name is for ("input file",
// "output file", ...) and showing the NUL as "\0".
void refuseNulInFileName(const UnicodeString& name, const char* role);
