// The "ANSI code page": a process-wide setting (default Windows-1252) that
// turns 8-bit byte strings into UTF-8 text and back, through iconv.
#pragma once

#include <cstdint>
#include <string>

// iconv name of the code page, e.g. "WINDOWS-1252" (the default), "ISO-8859-2".
std::string ansiCodePage();
// Changes the setting; throws EPDFError when iconv does not know the name.
// Also a single-byte code page is required (the engine steps one byte per
// character).
void setAnsiCodePage(const std::string& iconvName);
// Increases with every change of the setting (lets caches notice a change).
uint32_t ansiCodePageGeneration();

// Bytes in the code page -> UTF-8. Bytes without a mapping become U+FFFD.
std::string ansiToUnicode(const std::string& bytes);
// UTF-8 -> bytes in the code page; characters without a mapping (and invalid
// UTF-8) become "?".
std::string unicodeToAnsi(const std::string& utf8);
// Whether every character of the UTF-8 text has a byte in the code page.
bool isAnsiRepresentable(const std::string& utf8);

// UTF-8 <-> UTF-16 (host order). Invalid input becomes U+FFFD.
std::u16string utf8ToUtf16(const std::string& utf8);
std::string utf16ToUtf8(const std::u16string& utf16);
// Appends the UTF-8 form of one code point.
void appendUtf8(char32_t c, std::string& out);
