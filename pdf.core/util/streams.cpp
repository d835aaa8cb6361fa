#include "streams.h"
int64_t TMemoryStream::read(void*, int64_t) { return 0; }
void TMemoryStream::write(const void*, int64_t) {}
TFileStream::TFileStream(const UnicodeString& fileName, Mode) : name_(fileName) {}
TFileStream::TFileStream(int fd) : fd_(fd) {}
TFileStream::~TFileStream() {}
int64_t TFileStream::read(void*, int64_t) { return 0; }
void TFileStream::write(const void*, int64_t) {}
int64_t TFileStream::size() const { return 0; }
