// Temporary bodies, replaced file by file as the writer is filled in.
#include "pdf_writer.h"

TWriterStream::~TWriterStream() {}
// Gives no stream for any path, so callers that open a file get null.
std::unique_ptr<TWriterStream> TWriterStream::openFile(const UnicodeString&, bool) { return nullptr; }
// The memory stream it returns accepts writes and close but keeps nothing.
std::unique_ptr<TWriterStream> TWriterStream::openMemory() { return std::make_unique<TWriterStream>(); }
std::unique_ptr<TWriterStream> TWriterStream::adoptFd(int, const UnicodeString&) { return nullptr; }
void TWriterStream::write(const char*, size_t) {}
void TWriterStream::close() {}

TPDFWriter::TPDFWriter(const UnicodeString&, bool, bool, int32_t) {}
// The virtual writer is built with an empty name and the same fixed flags each time.
std::unique_ptr<TPDFWriter> TPDFWriter::createVirtual() { return std::make_unique<TPDFWriter>("", false, true, 1); }
TPDFWriter::~TPDFWriter() {}
void TPDFWriter::openFileStream(const UnicodeString&, bool) {}
void TPDFWriter::closeFileStream() {}
void TPDFWriter::setPDFVersion(const RawByteString&) {}
RawByteString TPDFWriter::makeUUID() { return {}; }
TPDFObject* TPDFWriter::getPDFObject(TPDFObject* obj) { return obj; }
TPDFObject* TPDFWriter::getDirectPDFObject(TPDFObject* obj, bool) { return obj; }
// With no pages reported, addToPagesArray turns any positive fromPage into an append.
int32_t TPDFWriter::getNumberOfPages() { return 0; }
// Each call ignores its arguments and returns the next counter value: with FMaxObject at 5, two
// calls give 6 and then 7.
int32_t TPDFWriter::getLastObjectNumber(bool, bool, TPDFObject*) { return ++FMaxObject; }
// Every page reports the same 612 by 792 box, whatever index is asked.
TPDFRect TPDFWriter::getPageSize(int32_t) { return {0, 0, 612, 792}; }
void TPDFWriter::addPDFObject(TPDFObject*, bool) {}
void TPDFWriter::writePDFObject(TPDFObject*, bool, bool) {}
void TPDFWriter::Abort() { TPDFDocument::Abort(); }
void TPDFWriter::addToObjectsArray(TPDFObject*, int32_t) {}
bool TPDFWriter::isObjectInXrefTable(int32_t) const { return false; }
bool TPDFWriter::isObjectInObjectsArray(int32_t) const { return false; }
void TPDFWriter::growObjectsArray(int32_t) {}
void TPDFWriter::growXrefTable(int32_t) {}
void TPDFWriter::initReaderImport(TPDFReader*) {}
// -1 here and in the two lookups below means no object number is mapped.
int32_t TPDFWriter::getNewObjectNumber(int32_t, bool, bool, TPDFObject*) { return -1; }
int32_t TPDFWriter::lookupNewObjectNumber(int32_t) const { return -1; }
int32_t TPDFWriter::lookupOldObjectNumber(int32_t) { return -1; }
void TPDFWriter::fixObjectNumber(TPDFObject*, bool, bool, TPDFReader*) {}
void TPDFWriter::getObjectContent(TPDFObject*, bool, bool, bool, std::string&) {}
int64_t TPDFWriter::getObjectSize(TPDFObject*, bool) { return 0; }
void TPDFWriter::writeString(const RawByteString&) {}
void TPDFWriter::writeString(const char*, size_t) {}
void TPDFWriter::flushBuffer() {}
void TPDFWriter::writePDFObjectsList(TPDFObjectsList*, bool) {}
void TPDFWriter::writePDFObjectToStream(TPDFObject*, TWriterStream*, const RawByteString&) {}
void TPDFWriter::writeHeader() {}
void TPDFWriter::writeObjects() {}
void TPDFWriter::writeXrefTable(bool) {}
void TPDFWriter::writeTrailer() {}
void TPDFWriter::incrementalUpdate(TPDFObjectsList*) {}
void TPDFWriter::addToPagesTree(TPDFObject*) {}
void TPDFWriter::addToPagesArray(TPDFObject*, int32_t) {}
void TPDFWriter::importPageObjects(TPDFReader*, int32_t, TPDFObject*, const TIntegerArray*, bool) {}
void TPDFWriter::importPageObjects(TPDFObjectsArray&, int32_t, bool, bool, bool, TPDFReader*) {}
bool TPDFWriter::isOFFLayer(TPDFReader*, TPDFObject*) { return false; }
void TPDFWriter::createInfo(bool) {}
void TPDFWriter::createCatalog() {}
// This setter and the next only store the value, with no check.
void TPDFWriter::setLinObjectsStart(int32_t Value) { FLinObjStart = Value; }
void TPDFWriter::setSharedObjStart(int32_t Value) { FSharedObjStart = Value; }
// Both bit lengths report 0 for every input.
int32_t bitLength32(uint32_t) { return 0; }
int32_t bitLength64(uint64_t) { return 0; }
// Both big-endian encoders give an empty string, whatever the width.
RawByteString encodeBigEndian32(uint32_t, int32_t) { return {}; }
RawByteString encodeBigEndian64(uint64_t, int32_t) { return {}; }
// The three escapers return their input unchanged.
RawByteString escapeLiteralString(const RawByteString& s) { return s; }
RawByteString escapeNameFromText(const RawByteString& s) { return s; }
RawByteString escapeNameChars(const RawByteString& s) { return s; }
