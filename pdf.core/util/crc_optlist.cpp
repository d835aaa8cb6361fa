#include "crc_optlist.h"
uint32_t crc32Update(uint8_t, uint32_t crc) { return crc; }
uint32_t crc32OfString(const RawByteString&) { return 0; }
uint32_t crc32OfFile(const UnicodeString&, const RawByteString&) { return 0; }
const char* nextCommandLineWord(const char* p, RawByteString& word) { word.clear(); return p; }
int32_t optionCount(const RawByteString&) { return 0; }
RawByteString getOption(const RawByteString&, int32_t) { return {}; }
void splitAnsiString(const RawByteString&, char, AnsiStringList& parts) { parts.clear(); }
void nextSeparatedToken(RawByteString& token, const RawByteString&, char, int32_t&) { token.clear(); }
