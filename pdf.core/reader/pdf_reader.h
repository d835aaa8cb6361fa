// The document object of one input PDF file.
//
// A reader opens its file in the constructor (header, cross-reference data,
// Encrypt dictionary, catalog, page list) and parses every other object on
// demand into the object cache `xrefObj`. Objects in the cache belong to the
// reader; objects asked for as TEMPORARY belong to the caller. Anything that
// fails while opening raises EPDFError and the half-built reader is released.
//
// Hostile files are ordinary input here: object numbers are capped, nested
// loads and page-tree walks are bounded, and no length or count read from the
// file sizes an allocation beyond what the file itself can hold.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Tokeniser.h"
#include "data_types.h"
#include "pdf_byte_source.h"
#include "pdf_crypt.h"
#include "pdf_exception.h"
#include "pdf_filters.h"
#include "pdf_parser.h"
#include "pdf_types.h"
#include "pdf_xref.h"

class TPDFReader;
class TOffsetIndex;  // lazily built index of "n 0 obj" header positions
class TObjStmCache;  // decoded object streams, oldest first

// The object-number cap (kMaxObjectNumber) comes with the cross-reference reader.
// Decoded object streams kept in CachedObjStm, in bytes.
constexpr int64_t kObjStmCacheLimit = 64000000;
// Objects that a page import reads again (see TPageReadScope) and keeps in
// the cache, in bytes as estimated by keptSizeOf.
constexpr int64_t kPageSharedObjectsLimit = 64000000;
// Stream data of at least this many bytes that need no decryption stay in
// the input file even when streams are loaded to memory: they are copied to
// an output in pieces instead of held whole (and copied again) in memory.
constexpr int64_t kStreamInPlaceFrom = int64_t(4) << 20;
// References followed by getDirectPDFObject before it gives up.
constexpr int32_t kMaxReferenceHops = 99;
// Depth of objects loaded while another object is being loaded (stream
// Length references, object streams).
constexpr int32_t kMaxNestedLoads = 32;
// Depth of the page tree and of Parent chains: far past any real file, and
// bounded so that every page's climb for inherited values stays cheap. A
// deeper page tree fails the reading of the page list, naming the bound.
constexpr int32_t kMaxPageTreeDepth = 4096;

// ---------------------------------------------------------------------------
// The page list: one reference per page, in page order.
class TPageRefs {
 public:
  TPageRefs(TPDFReader* PDFReader, int32_t maxPage, int32_t memUsage);
  ~TPageRefs();
  TPageRefs(const TPageRefs&) = delete;
  TPageRefs& operator=(const TPageRefs&) = delete;

  // Reads the page tree; maxPage > 0 stops after that many pages.
  void readPages(int32_t maxPage);
  // The reference of 1-based page pageNum, nil when absent.
  TPDFIndirectObject* getPageOrigRef(int32_t pageNum) const;
  // 1-based position of the first page with pageRef's object number; 0 when none.
  int32_t getOrigRefPage(const TPDFObject* pageRef) const;
  int32_t getOrigRefPageByNumber(int32_t objNum) const;

  TPDFReader* reader = nullptr;  // not owned
  int32_t sizep = 0;
  int32_t memUsage = 1;
  std::vector<TPDFIndirectObject*> refsn;  // owned; entries may be nil
  bool pagesRead = false;  // readPages ran (a list cut at a limit is not re-read)
  bool walking = false;    // readPages is filling the list: it is not whole yet

 private:
  // object number -> first page (1-based), built on first lookup
  mutable std::unordered_map<int32_t, int32_t> FPageIndex;
  mutable bool FPageIndexValid = false;
};

// ---------------------------------------------------------------------------
class TPDFReader : public TPDFDocument {
 public:
  // Opens fileName. partial: the page list is read on first use; maxPage:
  // page limit (-1 = all); checkIfSigned: search signature fields when the
  // catalog has no Perms; memUsage: 0 releases page-tree nodes after the walk.
  TPDFReader(const UnicodeString& fileName, const UnicodeString& passwd, bool partial,
             int32_t maxPage, bool checkIfSigned, int32_t memUsage);

  // Partial reading with memory mode 1 and no signature search. The page
  // limit takes the memUsage value, as it always has; partial reading never
  // applies it (the page list is read whole on first use).
  TPDFReader(const UnicodeString& fileName, const UnicodeString& passwd, int32_t memUsage)
      : TPDFReader(fileName, passwd, true, memUsage, false, 1) {}
  TPDFReader(const UnicodeString& fileName, int32_t memUsage)
      : TPDFReader(fileName, UnicodeString(), memUsage) {}

  // A reader over bytes in memory (streams loaded with their objects, all
  // objects read at once, no password check, no page limit).
  struct FromMemory {};
  TPDFReader(FromMemory, const RawByteString& inData, const UnicodeString& passwd,
             bool checkIfSigned, int32_t memUsage);
  static std::unique_ptr<TPDFReader> CreateFromMemory(const RawByteString& inData,
                                                      const UnicodeString& passwd = "",
                                                      bool checkIfSigned = false,
                                                      int32_t memUsage = 1);

  ~TPDFReader() override;

  // This input's identity, never given to another reader of the process:
  // what a table keeps about one input is keyed by it, as the next input's
  // reader (and its objects) may take the addresses of one already freed.
  uint64_t inputSerial() const { return FInputSerial; }

  // ---- TPDFDocument virtuals ------------------------------------------------
  TPDFObject* getPDFObject(TPDFObject* obj) override;
  TPDFObject* getDirectPDFObject(TPDFObject* obj, bool Temporary = false) override;
  int32_t getNumberOfPages() override;
  // The pages the page tree holds, read to its end now when the list is
  // partial (a list cut at a page limit gives the pages read): a Count that
  // the tree does not bear out is not believed.
  int32_t getNumberOfPagesFound();
  int32_t getLastObjectNumber(bool lin = false, bool shared = false,
                              TPDFObject* sharedObj = nullptr) override;
  TPDFRect getPageSize(int32_t page) override;
  TPDFRect getPageSize(TPDFObject* pageObj) override;
  void addPDFObject(TPDFObject* obj, bool checkIfInList) override;

  // ---- object access ----------------------------------------------------------
  // Object idx from the cache or the file; TEMPORARY: the caller owns it.
  TPDFObject* getPDFObject(int32_t idx, bool TEMPORARY);
  // obj itself unless a reference; errors re-raised as "getPDFObject ...".
  TPDFObject* getPDFObject(TPDFObject* obj, bool TEMPORARY);
  TPDFObject* readSinglePDFObject(int32_t n);
  TPDFObject* readSinglePDFObjectFromOffset(int64_t offset);
  // What object n is when read on its own, for questions that need only its
  // kind: each number is parsed once, the parse is freed at once, and the
  // answer (a failed read too) is kept for the reader's life.
  enum class TObjectKind : uint8_t { Unreadable, Page, Other };
  TObjectKind objectKind(int32_t n);
  // Object n could not be read as it nests arrays or dictionaries deeper
  // than the parser goes (kMaxNesting).
  bool nestedTooDeeply(int32_t n) const override { return FNestedTooDeeply.count(n) > 0; }
  void readAllPDFObj();
  // obj is the object the cache holds for its number.
  bool isCachedObject(const TPDFObject* obj) const;
  // The first object number at or after n that the cross-reference data may
  // list (getLastObjectNumber() when none): walks over every object skip the
  // empty stretches a hostile table can claim by the million.
  int32_t nextListedObject(int32_t n) const;
  // While one lives, the objects a page import reads for itself are watched:
  // one read a second time (by a later part of a split: fonts and the like
  // that every page shares) goes into the cache and stays there, within
  // kPageSharedObjectsLimit, instead of being parsed and dropped per part.
  class TPageReadScope {
   public:
    explicit TPageReadScope(TPDFReader& r) : r_(r) { ++r_.FPageReadDepth; }
    ~TPageReadScope() { --r_.FPageReadDepth; }
    TPageReadScope(const TPageReadScope&) = delete;
    TPageReadScope& operator=(const TPageReadScope&) = delete;

   private:
    TPDFReader& r_;
  };
  // obj is cached and kept for later page imports: release steps leave it.
  bool keptForPageImports(const TPDFObject* obj) const;
  void readPDF();
  void cleanXrefObjs();

  // ---- stream data ------------------------------------------------------------
  // Verifies Length against the file and makes it a direct number; false when
  // a declared Length was wrong.
  bool checkPRStreamLength(TPDFStream* stm);
  // The object at `index` in object stream `stream` (caller owns it).
  TPDFObject* readObjStm(TPDFStream* stream, int32_t index);
  RawByteString getStreamBytesRaw(TPDFStream* stm);
  RawByteString getStreamBytes(TPDFStream* stm);
  // Loads a stream's raw (decrypted) data into memory when the rules ask for it.
  void readPDFStreamObject(TPDFObject* obj);

  // ---- pages ----------------------------------------------------------------------
  TPDFDictionary* getPageObject(int32_t page) { return getPageObject(page, false); }
  TPDFDictionary* getPageObject(int32_t page, bool temp);
  // Gives back a page from getPageObject(page, true): a page the cache holds
  // (read before, or also the catalog or another cached object) stays.
  void releasePageObject(TPDFDictionary*& page) noexcept;
  int32_t getPageNumFromObj(TPDFObject* obj);
  TPDFRect getPageCropBox(int32_t page);
  TPDFRect getPageCropBox(TPDFObject* pageObj);
  int32_t getPageRotation(int32_t page);
  int32_t getPageRotation(TPDFObject* pageObj);
  TPDFRect getPageSizeWithRotation(int32_t page);
  TPDFRect getPageSizeWithRotation(TPDFObject* pageObj);
  RawByteString getPageContent(int32_t page);
  RawByteString getPageContent(TPDFObject* pageObj);
  TPDFDictionary* getPageResourceObjects(TPDFObject* pageObj);
  TPDFDictionary* getPageFontsObjects(int32_t page);
  TPDFDictionary* getPageFontsObjects(TPDFObject* pageObj, TPDFObject* obj);
  TPDFDictionary* getPageXObjectObjects(TPDFObject* pageObj);
  TPDFDictionary* getPagePropertiesObjects(TPDFObject* pageObj);
  TPDFDictionary* getPageExtGStateObjects(TPDFObject* pageObj);
  TPDFDictionary* getPageShadingObjects(TPDFObject* pageObj);
  TPDFDictionary* getPageColorSpaceObjects(TPDFObject* pageObj);
  TPDFDictionary* getPagePatternObjects(TPDFObject* pageObj);
  TPDFArray* getPageProcSetArray(TPDFObject* pageObj);
  TPDFObject* getPageAnnotsObject(TPDFObject* pageObj);
  TPDFObject* getPageContentObjects(TPDFObject* pageObj);
  bool isPageTransparent(int32_t page);
  bool isPageTransparent(TPDFObject* pageObj);

  // ---- page copy ----------------------------------------------------------------
  void fixPageBoundariesAndResources(TPDFObject* pageObj);
  void deletePageMarkedContent(TPDFObject* pageObj, const RawByteString& mark);
  // Every section marked "/OC /name" with a name of marks, in all of the
  // page's content streams (or in the one stream given).
  void deletePageMarkedContent(TPDFObject* pageObj, const std::set<RawByteString>& marks);
  // Page dictionary (temporary, without B and Annots) followed by every object
  // it reaches; empty when the page does not exist.
  TPDFObjectsArray readPageObjectsIntoArray(int32_t page);
  // The same for a loaded page; enums are extra walk flags, subsetFonts the
  // font object numbers to skip.
  TPDFObjectsArray readPageObjectsIntoArray(TPDFObject* pageObj, TEnumModeSet enums,
                                            const TSubsetFontInfoA& subsetFonts);
  TIntegerArray readPageObjNumbersIntoArray(TPDFObject* pageObj, bool readArticleBeads,
                                            bool useObjNumsCache);
  void readOutlines(bool splitMode);

  // ---- passwords ------------------------------------------------------------------
  void readEncryptDictionary();
  bool checkUserPassword(const UnicodeString& passwd);

  // ---- lock (never switched on by the engines) -----------------------------------
  void EnableCriticalSection() { useFCS = true; }
  void DisableCriticalSection() { useFCS = false; }
  void IncCThreads();
  void DecCThreads();

  // ---- input ------------------------------------------------------------------------
  void openFileStream(const UnicodeString& fileName);
  void openMemoryStream(const RawByteString& inData);
  void closeFileStream();
  void readCatalog(int32_t maxPage);
  int64_t fileSize() const;
  // The input became shorter than it was when it was opened. Its reads then
  // fail and the errors turn into missing objects where the reader tolerates
  // damage, so a job asks before it keeps anything made from the input.
  bool inputChanged() const;
  // Raises EPDFInputChanged naming the file when inputChanged().
  void checkInputUnchanged() const;
  // Bytes [pos, pos + count) of the input, cut at its end.
  RawByteString readBytes(int64_t pos, int64_t count);

  // ---- properties ----------------------------------------------------------------
  TPDFByteSource* FileStream() const { return FS.get(); }
  // The file parsed, with its identity as opened; none for a document read
  // from memory.
  std::shared_ptr<TInputFile> inputFile() const { return FS ? FS->inputFile() : nullptr; }
  int32_t MemUsage() const { return FMemUsage; }
  TSparseSlots<TPDFObject*>& xrefObjects() { return xrefObj; }
  bool isLinearized() const { return FIsLinearized; }
  bool isSigned() const { return FIsSigned; }
  bool isCollection() const { return FIsCollection; }
  bool isCOS() const { return FIsCOS; }
  bool isEncrypted() const { return FIsEncrypted; }
  bool hasUserPassword() const { return FHasUserPassword; }
  const RawByteString& EncryptionType() const { return FEncryptionType; }
  bool EncryptMetadata() const { return FEncryptMetadata; }
  bool EncryptOnlyAttachments() const { return FEncryptOnlyAttachments; }
  int32_t Permissions() const { return FPermissions; }
  const RawByteString& Password() const { return FPassword; }
  const RawByteString& PDFVersion() const { return FBaseVersion; }
  int32_t PDFExtensionLevel() const { return FExtensionLevel; }
  bool partialRead() const { return FPartial; }
  bool loadAllPDFStreamsToMemory() const { return FLoadAllPDFStreamsToMemory; }
  void setLoadAllPDFStreamsToMemory(bool v) { FLoadAllPDFStreamsToMemory = v; }

  // ---- fields -----------------------------------------------------------------------
  std::unique_ptr<TPDFByteSource> FS;
  int32_t FMemUsage = 1;
  bool FPartial = false;
  std::recursive_mutex FCS;
  bool useFCS = false;
  RawByteString FBaseVersion;
  int32_t FExtensionLevel = 0;
  bool FIsLinearized = false;
  bool FIsCollection = false;
  bool FIsSigned = false;
  bool FIsCOS = false;
  bool FIsEncrypted = false;
  bool FHasUserPassword = false;
  RawByteString FPassword;
  RawByteString FEncryptionType;
  int32_t FPermissions = 0;
  bool FEncryptMetadata = true;
  bool FEncryptOnlyAttachments = false;
  RawByteString FDocumentID;
  // Location table, trailer while reading, object-stream marks; `xref` below
  // is its slot array.
  TXrefTable FXref;
  TSparseSlots<int64_t>& xref = FXref.xref;  // two slots per object number
  int64_t CachedObjStmSize = 0;  // decoded bytes held by the object-stream cache
  bool FLoadAllPDFStreamsToMemory = false;
  bool FOpenedFromMemory = false;  // FFileName names no file
  TCipher StrCipher = NoneCipher;
  TCipher StmCipher = NoneCipher;
  TEncryptDictFacts FEncryptFacts;
  TPDFEncryption* PDFDecryption = nullptr;  // owned
  int64_t startXref = 0;
  RawByteString FHeaderWindow;              // first 1024 bytes (for "/Linearized ")
  TPDFTokeniser* PDFTokeniser = nullptr;    // swapped during object-stream parsing
  std::unique_ptr<TPDFTokeniser> FTokeniserOwned;
  std::unique_ptr<TPDFParser> FParser;      // object grammar over PDFTokeniser
  TPageRefs* PageRefs = nullptr;            // owned
  TPDFDictionary* Trailer = nullptr;        // owned
  TPDFDictionary* Catalog = nullptr;        // cache
  TPDFArray* OCGs = nullptr;                // cache
  TPDFArray* OFFLayers = nullptr;           // cache
  TPDFDictionary* AcroForm = nullptr;
  TPDFDictionary* Names = nullptr;
  TPDFDictionary* Outlines = nullptr;
  TPDFDictionary* Threads = nullptr;
  TPDFDictionary* StructTreeRoot = nullptr;
  TPDFObjectList* NamesObjects = nullptr;
  TPDFObjectList* Names_Dests = nullptr;
  TPDFObjectList* Names_AP = nullptr;
  TPDFObjectList* Names_JavaScript = nullptr;
  TPDFObjectList* Names_Pages = nullptr;
  TPDFObjectList* Names_Templates = nullptr;
  TPDFObjectList* Names_IDS = nullptr;
  TPDFObjectList* Names_URLS = nullptr;
  TPDFObjectList* Names_EmbeddedFiles = nullptr;
  TPDFObjectList* Names_AlternatePresentations = nullptr;
  TPDFObjectList* Names_Renditions = nullptr;
  TPDFObjectsList* OutlinesObjects = nullptr;
  TPDFObjectsList* OutlinesObjectsDests = nullptr;  // made by readOutlines(true)
  // Where each outline item stands in the outline a viewer shows: the input
  // number of the chain's parent and the item's place in the tree read depth
  // first. Worked out by the writer's outline import for the root named in
  // outlinePlacesRoot, and kept: every part of a split asks the same.
  struct TOutlinePlace {
    int32_t parent;
    size_t order;
  };
  std::unordered_map<int32_t, TOutlinePlace> outlinePlaces;
  const TPDFDictionary* outlinePlacesRoot = nullptr;
  TPDFDictionary* EncDic = nullptr;                 // cache
  int32_t ParentTreeNextKey = 0;
  std::vector<TPDFObjectsList*> ClassMap_cache;
  bool isPDFA = false;
  RawByteString PDFA_part;
  RawByteString PDFA_conformance;
  bool convertNamesToDestinations = true;
  int32_t xrefObjectsOrig = 0;
  std::vector<bool> importedPages;
  TPDFObject* EnumDestinationRootObject = nullptr;
  int32_t SigningObjNum = -1;
  int32_t cThreads = 0;
  // The thread of every bead and its place along the thread, by input
  // number, read once from the catalog's threads when first needed: a bead
  // other than the first need not name its thread.
  struct TBeadPlace {
    int32_t thread;
    int32_t index;
  };
  std::unordered_map<int32_t, TBeadPlace> beadPlaces;
  bool beadPlacesRead = false;
  // The form's field tree as its Fields array gives it, read once by the
  // writer's form import when first needed: the top field each listed field
  // stands for, where it has one above it, and the (parent, kid) links that
  // Kids arrays on the way up leave out, by that top. A form may list a
  // radio group's widgets and name the group only by their Parent.
  std::unordered_map<int32_t, int32_t> fieldTops;
  std::unordered_map<int32_t, std::vector<std::pair<int32_t, int32_t>>> missingFieldKids;
  bool fieldListingRead = false;

  // A page-tree root the reader had to build itself when its number has no
  // cache slot; owned here.
  TPDFDictionary* FOwnedRootPages = nullptr;
  // Pages written directly into Kids, given numbers of their own by the page
  // walk; the reader holds one count on each (they cannot be read again).
  TPDFObjectsArray FNumberedDirectPages;
  // Objects taken out of the cache while callers may still hold them; freed
  // with the reader.
  TPDFObjectsArray FRetiredObjects;
  // What the reader's structures point at, and the shape of those structures
  // when it was gathered (see readerHoldsObject).
  std::unordered_set<const TPDFObject*> FHeldObjects;
  std::vector<uintptr_t> FHeldShape;

 private:
  const uint64_t FInputSerial = nextInputSerial();
  static uint64_t nextInputSerial() noexcept;
  void initFields(bool partial, int32_t memUsage);
  void createTokeniser();
  TXrefReader makeXrefReader();
  bool readXrefOrRebuild(const char* rebuildFailedText, const char* noTrailerText);
  bool catalogReachable();
  void rebuildWhenCatalogUnreachable();
  void readDocumentFacts();
  void releaseAll() noexcept;
  // False when there was no room to keep it (memory ran out): the caller
  // then keeps it where it was, or it is lost rather than freed while held.
  bool retireObject(TPDFObject* obj) noexcept;
  TPDFObject* loadObject(int32_t n);
  TPDFObject* parseTopLevel(int32_t num, int32_t gen);
  void decryptParsedStrings(int32_t objNum, int32_t gen);
  int64_t searchObjectHeader(int32_t n, int64_t from);
  int64_t findStreamEnd(int64_t start);
  TPDFObject* extractFromObjStm(int32_t streamNum, TPDFStream* stream, int64_t index, int32_t wanted = -1);
  TPDFDictionary* findOrBuildPagesRoot();
  RawByteString streamCryptFilter(TPDFDictionary* attrs);
  TPDFObject* inheritedValue(TPDFDictionary* page, const char* key);

  std::unique_ptr<TOffsetIndex> FOffsetIndex;
  std::unique_ptr<TObjStmCache> FObjStmCache;
  std::unordered_set<int32_t> FLoading;  // objects whose load is in progress
  std::unordered_map<int32_t, TObjectKind> FObjectKinds;  // see objectKind
  std::unordered_set<int32_t> FNestedTooDeeply;  // see nestedTooDeeply
  // Streams whose generation is above what parsed objects store, by number.
  std::unordered_map<int32_t, int32_t> FExactGenerations;
  int32_t FLoadDepth = 0;
  // Page reads (TPageReadScope): per object number 0 not read by a page
  // import, 1 read once, 2 kept in the cache; FPageKeptSize the bytes kept.
  bool keepPageRead(int32_t n);
  void notePageKept(int32_t n, const TPDFObject* obj);
  int32_t FPageReadDepth = 0;
  std::vector<uint8_t> FPageReads;
  int64_t FPageKeptSize = 0;
  int32_t FEncryptObjNum = -1;           // never decrypted
  RawByteString FPasswordAnsi;           // code-page form of the password while opening
};

// ---------------------------------------------------------------------------
// Module functions.

// Frees the elements of objs whose RefCount is 0 (emptying their cache slot in
// reader), decrements the others, and empties the array.
void releaseObjectsArray(TPDFObjectsArray& objs, TPDFReader* reader);
// Objects parsed from the file by number so far, by all readers: a measure
// of reading work for tests, which compare it across input sizes.
int64_t objectLoadCount();
// The catalog's OpenAction magnification code; 0 on any failure.
int32_t getOpenActionZoom(TPDFReader* reader);
// The catalog's OpenAction page; 1 on any failure.
int32_t getOpenActionPage(TPDFReader* reader);
// The explicit destination (an array) a destination value stands for: an
// array as it is; a string or a name looked up among the named destinations
// (NamesObjects, which holds the Dests tree and the catalog's Dests
// dictionary alike), whose value may be a dictionary with D. nil when none.
TPDFArray* explicitDestination(TPDFReader* reader, TPDFObject* dest);
// Where an outline item goes: its Dest, else its own D, else the D of the
// GoTo action in its A entry (stored there or by reference); resolved. An
// explicit destination (an array), a named one (a name or a string), or nil.
TPDFObject* getOutlineItemDestination(TPDFReader* reader, TPDFDictionary* item);
// The XMP value following a property name ending before 1-based position pos.
RawByteString getXmpAttributeValue(const RawByteString& text, int32_t pos);
// What an XMP packet claims through its PDF/A identification properties,
// part and conformance of the namespace http://www.aiim.org/pdfa/ns/id/
// under whatever prefix the packet binds to it (an unbound "pdfaid" counts
// as bound to it), written as attributes (pdfaid:part="1") or as elements
// (<pdfaid:part>1</pdfaid:part>); the first of each counts. The words in
// element text, attribute values or comments claim nothing.
struct TPdfaClaim {
  RawByteString part;         // "" when the packet claims no part
  RawByteString conformance;  // "" when it names none
  bool claimed() const { return !part.empty(); }
};
TPdfaClaim readPdfaClaim(const RawByteString& xmp);
// A signed signature field in the field tree below `fields` (nil: the form's
// Fields): FT Sig, held or inherited, with V (held or inherited) a signature
// dictionary, at any depth of Kids, a widget with or without /Type /Annot.
bool hasSignatureFields(TPDFReader* reader, TPDFObject* fields);
// The field dictionary itself is a signed signature field (its own FT and V).
bool isSignatureField(TPDFReader* reader, TPDFDictionary* d);
// True when the first n bytes of a and b exist and are equal.
bool equalFirstBytes(const RawByteString& a, const RawByteString& b, int32_t n);
bool bytesStartWith(const RawByteString& data, const RawByteString& prefix);

bool pdf_resources_use_blending(TPDFReader* reader, TPDFDictionary* rdb);
bool pdf_extgstate_uses_blending(TPDFReader* reader, TPDFDictionary* dict);
bool pdf_pattern_uses_blending(TPDFReader* reader, TPDFDictionary* dict);
bool pdf_xobject_uses_blending(TPDFReader* reader, TPDFDictionary* dict);
