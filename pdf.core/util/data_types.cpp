#include "data_types.h"
void TStreamContent::Init() {}
bool TStreamContent::isMemory() const { return true; }
int64_t TStreamContent::Size() const { return 0; }
void TStreamContent::loadInMem() {}
TByteArray ansiStringToBytes(const RawByteString& s) { return TByteArray(s.begin(), s.end()); }
RawByteString bytesToAnsiString(const TByteArray& b) { return RawByteString(b.begin(), b.end()); }
int64_t copyFileToStream(const UnicodeString&, int64_t, int64_t, TStream&) { return 0; }
void writeBytesToFile(const TByteArray&, const UnicodeString&, int64_t) {}
void writeBytesToFile(const RawByteString&, const UnicodeString&, int64_t) {}
TByteArray readFileBytes(const UnicodeString&, int64_t, int32_t) { return {}; }
RawByteString readFileAnsi(const UnicodeString&, int64_t, int32_t) { return {}; }
