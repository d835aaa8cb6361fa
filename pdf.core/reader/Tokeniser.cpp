#include "Tokeniser.h"

#include "pdf_exception.h"

TPDFTokeniser::TPDFTokeniser(TPDFByteSource* s) : FObjStream(s) {}
TPDFTokeniser::TPDFTokeniser(const RawByteString& d)
    : ownedStream_(TPDFByteSource::CreateFromMemory(d)), FStringParsingMode(true) {
  FObjStream = ownedStream_.get();
}
TPDFTokeniser::~TPDFTokeniser() = default;
bool TPDFTokeniser::nextToken() { return false; }
bool TPDFTokeniser::nextValidToken() { return false; }
int32_t TPDFTokeniser::intValue() const { return 0; }
int64_t TPDFTokeniser::int64Value() const { return 0; }
double TPDFTokeniser::doubleValue() const { return 0; }
int TPDFTokeniser::getHex(int) { return -1; }
RawByteString TPDFTokeniser::readString(int32_t) { return {}; }
int32_t TPDFTokeniser::lastIndexOf(const RawByteString&, const RawByteString&) { return -1; }
RawByteString TPDFTokeniser::checkPDFHeader() { return {}; }
RawByteString TPDFTokeniser::checkFDFHeader() { return {}; }
int64_t TPDFTokeniser::getStartXref() { return 0; }
XrefLine TPDFTokeniser::readXrefLine() { return {}; }
bool TPDFTokeniser::readLineSegment(char*, int32_t, bool) { return false; }
TIntegerArray TPDFTokeniser::checkObjectStart(const RawByteString&) { return {}; }
int64_t TPDFTokeniser::findInStream(const RawByteString&) { return 0; }
void TPDFTokeniser::throwError(const std::string& e, const std::string&) const { throw EPDFError(e); }
RawByteString TPDFTokeniser::checkHeader(const char*, const char*) { return {}; }
