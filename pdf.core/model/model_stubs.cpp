// Temporary link stubs; replaced piece by piece by the real implementation.
#include "pdf_types.h"

// Each pointer held in shells_ is deleted when the heap goes.
TObjectHeap::~TObjectHeap() { for (auto* s : shells_) delete s; }
// A function-local static: every thread and every caller gets the same single heap, built on the
// first call.
TObjectHeap& TObjectHeap::current() { static TObjectHeap h; return h; }
// No heap is made active and previous_ is only cleared, so a scope changes nothing that current()
// returns.
TObjectScope::TObjectScope(TObjectHeap&) : previous_(nullptr) {}
TObjectScope::~TObjectScope() {}
TPDFObject::TPDFObject() {}
// Nothing is destroyed or freed here, so an object passed in stays allocated.
void destroyPDFObject(TPDFObject*) noexcept {}
// Each factory below ignores its arguments and allocates a default-constructed object with new;
// createNumber(42) and createNumber(0), for example, give equal objects.
TPDFIndirectObject* TPDFIndirectObject::createIndirect(int32_t) { return new TPDFIndirectObject; }
TPDFNull* TPDFNull::createNull() { return new TPDFNull; }
TPDFBoolean* TPDFBoolean::createBoolean(bool) { return new TPDFBoolean; }
TPDFNumber* TPDFNumber::createNumber(int64_t) { return new TPDFNumber; }
TPDFNumber* TPDFNumber::createNumber(const RawByteString&) { return new TPDFNumber; }
TPDFNumber* TPDFNumber::createRealNumber(double) { return new TPDFNumber; }
TPDFString* TPDFString::createString(const RawByteString&, bool) { return new TPDFString; }
TPDFName* TPDFName::createName(const RawByteString&) { return new TPDFName; }
TPDFLiteral* TPDFLiteral::createString(const RawByteString&) { return new TPDFLiteral; }
TPDFLiteral* TPDFLiteral::createString(int32_t, const RawByteString&) { return new TPDFLiteral; }
TPDFArray* TPDFArray::createArray() { return new TPDFArray; }
// Array access reads as an empty array: getItems gives null for any index, and neither setItems
// nor addItem stores anything, so a later read still finds nothing.
TPDFObject* TPDFArray::getItems(int32_t) const { return nullptr; }
void TPDFArray::setItems(int32_t, TPDFObject*) {}
void TPDFArray::addItem(TPDFObject*, int32_t) {}
bool TPDFArray::removeItem(int32_t, bool) { return false; }
bool TPDFArray::removeItem(TPDFObject*) { return false; }
void TPDFArray::releaseContents() noexcept {}
// Defined empty so that the nested type is complete in this unit.
struct TPDFDictionary::HashIndex {};
TPDFDictionary* TPDFDictionary::createDictionary() { return new TPDFDictionary; }
TPDFDictionary::~TPDFDictionary() {}
// Every lookup by name gives null and indexOfKey gives -1, so callers see each key as absent even
// after addItem or addNewItem.
TPDFObject* TPDFDictionary::ValueByName(const RawByteString&) const { return nullptr; }
TPDFBoolean* TPDFDictionary::PDFBooleanByName(const RawByteString&) const { return nullptr; }
TPDFNumber* TPDFDictionary::PDFNumberByName(const RawByteString&) const { return nullptr; }
TPDFString* TPDFDictionary::PDFStringByName(const RawByteString&) const { return nullptr; }
TPDFName* TPDFDictionary::PDFNameByName(const RawByteString&) const { return nullptr; }
TPDFDictionary* TPDFDictionary::PDFDictionaryByName(const RawByteString&) const { return nullptr; }
TPDFArray* TPDFDictionary::PDFArrayByName(const RawByteString&) const { return nullptr; }
int32_t TPDFDictionary::indexOfKey(const RawByteString&) const { return -1; }
void TPDFDictionary::addNewItem(const RawByteString&, TPDFObject*) {}
void TPDFDictionary::addItem(const RawByteString&, TPDFObject*) {}
void TPDFDictionary::addNumberItem(const RawByteString&, int64_t) {}
void TPDFDictionary::addNameItem(const RawByteString&, const RawByteString&) {}
void TPDFDictionary::removeItem(const RawByteString&, bool) {}
void TPDFDictionary::removeItem(int32_t, bool) {}
void TPDFDictionary::changeItem(int32_t, const RawByteString&, TPDFObject*, bool) {}
TPDFDictionaryElement TPDFDictionary::getItems(int32_t) const { return {}; }
void TPDFDictionary::setItem(int32_t, const TPDFDictionaryElement&) {}
void TPDFDictionary::releaseContents() noexcept {}
TPDFStream* TPDFStream::createStream() { return new TPDFStream; }
// These two setters are the only stream members that store anything: the numbers land in the base
// fields.
void TPDFStream::setObjectNumber(int32_t n) { FObjectNumber = n; }
void TPDFStream::setGenerationNumber(int32_t g) { FGenerationNumber = g; }
void TPDFStream::setStreamContent(const std::string*) {}
void TPDFStream::loadFromFile(const UnicodeString&) {}
void TPDFStream::copyFromStream(const std::string&, int64_t) {}
void TPDFStream::saveStream() {}
void TPDFStream::loadStream() {}
void TPDFStream::releaseContents() noexcept {}
RawByteString getTypeName(const TPDFDictionary*) { return {}; }
RawByteString getSubtypeName(const TPDFDictionary*) { return {}; }
// Both free routines only clear the caller's pointer; no destruction runs, so callers such as
// TCustomObjectList's destructor and removeItem leave their values allocated.
void freeAndNilSafe(TPDFObject*& obj) noexcept { obj = nullptr; }
void freePDFObject(TPDFObject*& obj) noexcept { obj = nullptr; }
void freeCachedObject(TPDFDictionary*, TPDFDocument*) noexcept {}
void sortObjectsArray(TPDFObjectsArray&) {}
void prependObject(TPDFObject*, TPDFObjectsArray&) {}
// The object lists report no entries: ItemCount gives 0, containsKey gives false and getAllKeys an
// empty array, whatever was added.
TPDFObjectList::~TPDFObjectList() {}
void TPDFObjectList::addItem(const RawByteString&, TPDFObject*) {}
void TPDFObjectList::addNewItem(const RawByteString&, TPDFObject*) {}
void TPDFObjectList::removeItem(const RawByteString&) {}
void TPDFObjectList::deleteKey(const RawByteString&) {}
void TPDFObjectList::clearObjRefs() {}
TPDFObject* TPDFObjectList::ValueByName(const RawByteString&) const { return nullptr; }
bool TPDFObjectList::containsKey(const RawByteString&) const { return false; }
int32_t TPDFObjectList::ItemCount() const { return 0; }
TAnsiStringArray TPDFObjectList::getAllKeys(bool) const { return {}; }
TPDFObjectsList::~TPDFObjectsList() {}
TPDFObject* TPDFObjectsList::getObject(int32_t) const { return nullptr; }
TPDFObject* TPDFObjectsList::objByNum(int32_t) const { return nullptr; }
int32_t TPDFObjectsList::indexOf(int32_t) const { return -1; }
void TPDFObjectsList::addNewObject(TPDFObject*) {}
void TPDFObjectsList::addObject(TPDFObject*) {}
void TPDFObjectsList::insertObject(TPDFObject*, int32_t) {}
void TPDFObjectsList::replaceObject(TPDFObject*, bool) {}
void TPDFObjectsList::removeObject(int32_t) {}
void TPDFObjectsList::removeObject(TPDFObject*) {}
void TPDFObjectsList::removeAllObjs() {}
void TPDFObjectsList::clearObjRefs() {}
void TPDFObjectsList::sortObjects() {}
void freeObjectList(TPDFObjectList*, TPDFDocument*) noexcept {}
void freeObjectList(TPDFObjectsList*, TPDFDocument*) noexcept {}
TFontsCollection::TFontsCollection() {}
TFontsCollection::~TFontsCollection() {}
// Document queries give neutral values: null objects, 0 pages, 0 as the last object number and a
// default rectangle for any page.
TPDFObject* TPDFDocument::getPDFObject(TPDFObject*) { return nullptr; }
TPDFObject* TPDFDocument::getDirectPDFObject(TPDFObject*, bool) { return nullptr; }
int32_t TPDFDocument::getNumberOfPages() { return 0; }
int32_t TPDFDocument::getLastObjectNumber(bool, bool, TPDFObject*) { return 0; }
TPDFRect TPDFDocument::getPageSize(int32_t) { return {}; }
TPDFRect TPDFDocument::getPageSize(TPDFObject*) { return {}; }
void TPDFDocument::enumObjects(TPDFObject*, TPDFDictionary*&, bool) {}
void TPDFDocument::addPDFObject(TPDFObject*, bool) {}
void TPDFDocument::writePDFObject(TPDFObject*, bool, bool) {}
// The one document method with an effect: the text is stored before FOnEvent runs, so a handler
// that reads FStatusMessage sees the new message; with no handler set it is only stored.
void TPDFDocument::setStatus(const RawByteString& t) { FStatusMessage = t; if (FOnEvent) FOnEvent(this); }
void cleanObjectCache(TPDFDocument*, TPDFObject*) noexcept {}
// Text conversion and formatting give empty strings, and copying gives null, so a caller of
// copyPDFObject must expect a null copy even for a non-null source.
RawByteString pdfObjectToString(TPDFObject*, bool) { return {}; }
TPDFObject* copyPDFObject(const TPDFObject*) { return nullptr; }
RawByteString formatReal(double) { return {}; }
