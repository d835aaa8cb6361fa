// Temporary bodies so that code written against the reader links while the
// reader is being completed.
#include "pdf_reader.h"

// Empty class bodies make these two types complete in this unit, so the defaulted destructor below
// can be generated.
class TReaderInput {};
class TOffsetIndex {};

// Only the reader pointer and the memory-usage figure are kept; the other two integer arguments
// are ignored, so no page references are collected.
TPageRefs::TPageRefs(TPDFReader* PDFReader, int32_t, int32_t mu) : reader(PDFReader), memUsage(mu) {}
// refsn owns its entries: each one is released with freePDFObject when the page list is destroyed.
TPageRefs::~TPageRefs() { for (auto* r : refsn) freePDFObject(r); }
// No pages are read, so page lookups below find nothing.
void TPageRefs::readPages(int32_t) {}
TPDFIndirectObject* TPageRefs::getPageOrigRef(int32_t) const { return nullptr; }
int32_t TPageRefs::getOrigRefPage(const TPDFObject*) const { return 0; }
int32_t TPageRefs::getOrigRefPageByNumber(int32_t) const { return 0; }

// Opening from a file always throws EPDFError, so no reader object is ever built this way.
TPDFReader::TPDFReader(const UnicodeString&, const UnicodeString&, bool, int32_t, bool, int32_t) {
  throw EPDFError("readPDF reader not available yet");
}
// Opening from memory throws the same error as opening from a file.
TPDFReader::TPDFReader(FromMemory, const RawByteString&, const UnicodeString&, bool, int32_t) {
  throw EPDFError("readPDF reader not available yet");
}
// Forwards to the FromMemory tag constructor, so the exception escapes before make_unique returns
// and no pointer is handed back.
std::unique_ptr<TPDFReader> TPDFReader::CreateFromMemory(const RawByteString& d, const UnicodeString& p, bool c, int32_t m) {
  return std::make_unique<TPDFReader>(FromMemory{}, d, p, c, m);
}
TPDFReader::~TPDFReader() = default;
// Delegates with false to the two-argument overload, which returns its argument unchanged, so
// references are never resolved.
TPDFObject* TPDFReader::getPDFObject(TPDFObject* obj) { return getPDFObject(obj, false); }
TPDFObject* TPDFReader::getDirectPDFObject(TPDFObject* obj, bool) { return obj; }
// A reader without PageRefs reports 0 pages; otherwise the count is PageRefs->sizep.
int32_t TPDFReader::getNumberOfPages() { return PageRefs ? PageRefs->sizep : 0; }
// The count of xrefObj entries, narrowed to int32_t, serves as the last object number; all three
// arguments are ignored.
int32_t TPDFReader::getLastObjectNumber(bool, bool, TPDFObject*) { return static_cast<int32_t>(xrefObj.size()); }
TPDFRect TPDFReader::getPageSize(int32_t) { return {}; }
TPDFRect TPDFReader::getPageSize(TPDFObject*) { return {}; }
void TPDFReader::addPDFObject(TPDFObject*, bool) {}
// Lookup by number never finds an object, so callers get nullptr for every number.
TPDFObject* TPDFReader::getPDFObject(int32_t, bool) { return nullptr; }
TPDFObject* TPDFReader::getPDFObject(TPDFObject* obj, bool) { return obj; }
TPDFObject* TPDFReader::readSinglePDFObject(int32_t) { return nullptr; }
TPDFObject* TPDFReader::readSinglePDFObjectFromOffset(int64_t) { return nullptr; }
void TPDFReader::readAllPDFObj() {}
void TPDFReader::readPDF() {}
void TPDFReader::cleanXrefObjs() {}
// Every stream length is accepted as correct.
bool TPDFReader::checkPRStreamLength(TPDFStream*) { return true; }
TPDFObject* TPDFReader::readObjStm(TPDFStream*, int32_t) { return nullptr; }
RawByteString TPDFReader::getStreamBytesRaw(TPDFStream*) { return {}; }
RawByteString TPDFReader::getStreamBytes(TPDFStream*) { return {}; }
void TPDFReader::readPDFStreamObject(TPDFObject*) {}
TPDFDictionary* TPDFReader::getPageObject(int32_t, bool) { return nullptr; }
// -1 is returned for every object, meaning no page number was found.
int32_t TPDFReader::getPageNumFromObj(TPDFObject*) { return -1; }
TPDFRect TPDFReader::getPageCropBox(int32_t) { return {}; }
TPDFRect TPDFReader::getPageCropBox(TPDFObject*) { return {}; }
// Every page reports a rotation of 0, and every page box is an empty rectangle.
int32_t TPDFReader::getPageRotation(int32_t) { return 0; }
int32_t TPDFReader::getPageRotation(TPDFObject*) { return 0; }
TPDFRect TPDFReader::getPageSizeWithRotation(int32_t) { return {}; }
TPDFRect TPDFReader::getPageSizeWithRotation(TPDFObject*) { return {}; }
// Page content is always an empty byte string.
RawByteString TPDFReader::getPageContent(int32_t) { return {}; }
RawByteString TPDFReader::getPageContent(TPDFObject*) { return {}; }
TPDFDictionary* TPDFReader::getPageResourceObjects(TPDFObject*) { return nullptr; }
TPDFDictionary* TPDFReader::getPageFontsObjects(int32_t) { return nullptr; }
TPDFDictionary* TPDFReader::getPageFontsObjects(TPDFObject*, TPDFObject*) { return nullptr; }
TPDFDictionary* TPDFReader::getPageXObjectObjects(TPDFObject*) { return nullptr; }
TPDFDictionary* TPDFReader::getPagePropertiesObjects(TPDFObject*) { return nullptr; }
TPDFDictionary* TPDFReader::getPageExtGStateObjects(TPDFObject*) { return nullptr; }
TPDFDictionary* TPDFReader::getPageShadingObjects(TPDFObject*) { return nullptr; }
TPDFDictionary* TPDFReader::getPageColorSpaceObjects(TPDFObject*) { return nullptr; }
TPDFDictionary* TPDFReader::getPagePatternObjects(TPDFObject*) { return nullptr; }
TPDFArray* TPDFReader::getPageProcSetArray(TPDFObject*) { return nullptr; }
TPDFObject* TPDFReader::getPageAnnotsObject(TPDFObject*) { return nullptr; }
TPDFObject* TPDFReader::getPageContentObjects(TPDFObject*) { return nullptr; }
bool TPDFReader::isPageTransparent(int32_t) { return false; }
bool TPDFReader::isPageTransparent(TPDFObject*) { return false; }
void TPDFReader::fixPageBoundariesAndResources(TPDFObject*) {}
void TPDFReader::deletePageMarkedContent(TPDFObject*, const RawByteString&) {}
// Both overloads return an empty object list, so callers receive nothing to release.
TPDFObjectsArray TPDFReader::readPageObjectsIntoArray(int32_t) { return {}; }
TPDFObjectsArray TPDFReader::readPageObjectsIntoArray(TPDFObject*, uint32_t, const TIntegerArray&) { return {}; }
TIntegerArray TPDFReader::readPageObjNumbersIntoArray(TPDFObject*, bool, bool) { return {}; }
void TPDFReader::readOutlines(bool) {}
void TPDFReader::readEncryptDictionary() {}
// Every password is rejected.
bool TPDFReader::checkUserPassword(const UnicodeString&) { return false; }
// The thread counter calls change nothing, so they may be called in any order.
void TPDFReader::IncCThreads() {}
void TPDFReader::DecCThreads() {}
void TPDFReader::openFileStream(const UnicodeString&) {}
void TPDFReader::openMemoryStream(const RawByteString&) {}
void TPDFReader::closeFileStream() {}
void TPDFReader::readCatalog(int32_t) {}
int64_t TPDFReader::fileSize() const { return 0; }
RawByteString TPDFReader::readBytes(int64_t, int64_t) { return {}; }

// Only empties the array; the reader argument is not used.
void releaseObjectsArray(TPDFObjectsArray& objs, TPDFReader*) { objs.clear(); }
// The open action reports zoom 0 and page 1 regardless of the document.
int32_t getOpenActionZoom(TPDFReader*) { return 0; }
int32_t getOpenActionPage(TPDFReader*) { return 1; }
RawByteString getXmpAttributeValue(const RawByteString&, int32_t) { return {}; }
bool hasSignatureFields(TPDFReader*, TPDFObject*) { return false; }
bool isSignatureField(TPDFReader*, TPDFDictionary*) { return false; }
// Both prefix comparisons report no match for any input, including empty strings.
bool equalFirstBytes(const RawByteString&, const RawByteString&, int32_t) { return false; }
bool bytesStartWith(const RawByteString&, const RawByteString&) { return false; }
// Every resource, ExtGState, pattern and XObject dictionary is reported as not using blending.
bool pdf_resources_use_blending(TPDFReader*, TPDFDictionary*) { return false; }
bool pdf_extgstate_uses_blending(TPDFReader*, TPDFDictionary*) { return false; }
bool pdf_pattern_uses_blending(TPDFReader*, TPDFDictionary*) { return false; }
bool pdf_xobject_uses_blending(TPDFReader*, TPDFDictionary*) { return false; }
