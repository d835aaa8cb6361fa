#include "pdf_byte_source.h"

#include "pdf_exception.h"

int TPDFByteSource::readByteSlow() { return -1; }
size_t TPDFByteSource::read(void*, size_t) { return 0; }
size_t TPDFByteSource::readAt(int64_t, void*, size_t) { return 0; }
std::unique_ptr<TPDFByteSource> TPDFByteSource::CreateFromFile(const UnicodeString&) {
  throw EPDFError("not implemented");
}
std::unique_ptr<TPDFByteSource> TPDFByteSource::CreateFromMemory(RawByteString) {
  throw EPDFError("not implemented");
}
std::unique_ptr<TPDFByteSource> TPDFByteSource::CreateFromView(const char*, size_t) {
  throw EPDFError("not implemented");
}
