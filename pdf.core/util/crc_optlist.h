// CRC-32 (the zlib/PNG checksum) for recognising font files already imported,
// and the reader of key=value option lists given to bookmarks and actions.
#pragma once

#include <cstdint>

#include "data_types.h"

uint32_t crc32Update(uint8_t b, uint32_t crc);
uint32_t crc32OfString(const RawByteString& s);
// CRC-32 of prefix followed by the file's bytes; a missing file counts as empty.
uint32_t crc32OfFile(const UnicodeString& fileName, const RawByteString& prefix);

// Reads the next blank-separated word (quotes group, and are dropped) into
// word; returns the position after it. An empty word means the text ended.
const char* nextCommandLineWord(const char* p, RawByteString& word);
// Number of words minus one (0 for an empty text).
int32_t optionCount(const RawByteString& optlist);
// Option n (from 0): a word plus the following words without "=".
RawByteString getOption(const RawByteString& optlist, int32_t n);
// With "=" as separator at most two parts: the key and everything after it.
void splitAnsiString(const RawByteString& s, char sep, AnsiStringList& parts);
// index is 1-based and advanced past the token's separator.
void nextSeparatedToken(RawByteString& token, const RawByteString& s, char sep, int32_t& index);
