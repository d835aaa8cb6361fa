#include "utils.h"
#include "streams.h"
[[noreturn]] void raiseError(const UnicodeString& message) { throw EPDFError(message); }
void raiseErrorAnsi(const RawByteString& text) { throw EPDFError(text); }
UnicodeString lastErrorText() { return {}; }
RawByteString intToAnsi(int32_t value) { return std::to_string(value); }
RawByteString int64ToAnsi(int64_t value) { return std::to_string(value); }
RawByteString zeroPadInt(int32_t value, int32_t) { return std::to_string(value); }
RawByteString zeroPadInt64(int64_t value, int32_t) { return std::to_string(value); }
RawByteString intToHexAnsi(uint32_t, int32_t) { return {}; }
RawByteString bytesToHex(const RawByteString&, int32_t) { return {}; }
RawByteString formatDateTimeAnsi(const RawByteString&, TDateTime) { return {}; }
int32_t ansiStrToIntFast(const RawByteString&) { return 0; }
int32_t ansiStrToIntDef(const RawByteString&, int32_t def) { return def; }
int64_t ansiStrToInt64Def(const RawByteString&, int64_t def) { return def; }
int64_t pcharToIntDef(const char*, int32_t def) { return def; }
double ansiStrToFloatDef(const RawByteString&, double def) { return def; }
bool ansiStrToBoolDef(const RawByteString&, bool def) { return def; }
int32_t ansiStrPos(const RawByteString&, const RawByteString&) { return 0; }
int32_t ansiStrPosFrom(const RawByteString&, const RawByteString&, int32_t) { return 0; }
int32_t ansiPosIgnoreCase(const RawByteString&, const RawByteString&, int32_t) { return 0; }
bool ansiStrEqual(const RawByteString& a, const RawByteString& b) { return a == b; }
int32_t searchBuffer(const char*, const uint8_t*, int64_t) { return -1; }
int64_t findInStream(const RawByteString&, TStream&) { return 0; }
RawByteString fastStringReplace(const RawByteString& s, const RawByteString&, const RawByteString&, int32_t) { return s; }
RawByteString escapeNameChars(const RawByteString& s) { return s; }
RawByteString escapeLiteralString(const RawByteString& s) { return s; }
bool hasWideChars(const UnicodeString&) { return false; }
bool isUTF8(const RawByteString&) { return false; }
std::shared_ptr<const TUpperCaseTable> upperCaseTable() { return std::make_shared<TUpperCaseTable>(); }
void buildUpperCaseTable() {}
void growIntArray(TIntegerArray&, int32_t, int32_t) {}
int32_t intArrayItem(const TIntegerArray&, int32_t, int32_t def) { return def; }
void fillIntegers(int32_t*, int32_t, int32_t) {}
void sortAnsiStrings(TAnsiStringArray&) {}
