// The output document: pages and document-level parts imported from readers,
// renumbered and written into one new PDF file.
//
// Life cycle as the jobs drive it (each output step runs at most once):
//   TPDFWriter w(name, false, true, 1);
//   w.setPDFVersion(...); w.initReaderImport(reader); options...;
//   w.writeHeader();
//   per input: w.initReaderImport(r) (before every input but the first one
//     already initialised); w.importPageObjects(r, page, ...) per page; then
//     the document-level imports (importNames ... importCatalogEntries last);
//   document information and viewer fields; w.createInfo(true);
//   w.createCatalog(); w.writeObjects(); w.writeXrefTable(false);
//   w.writeTrailer(); w.closeFileStream();
// Output is streamed: with DirectWrite every object is serialised into the
// 64 KB output buffer as soon as it is complete and then released.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data_types.h"
#include "pdf_types.h"

#include "pdf_crypt.h"
#include "scratch_arena.h"
#include "streams.h"

class TLayerRemoval;
class TPDFReader;
struct TFormKidsIndexes;  // the form import's own

enum TPDFPageMode : int32_t {
  pmNone,
  pmUseNone,
  pmUseOutlines,
  pmUseThumbs,
  pmUseOC,
  pmUseAttachments,
  pmFullScreen
};

enum TPDFPageLayout : int32_t {
  plSinglePage,
  plOneColumn,
  plTwoColumnLeft,
  plTwoColumnRight,
  plTwoPageLeft,
  plTwoPageRight,
  plNone
};

enum TPDFViewerPreference : int32_t {
  vpHideToolbar,
  vpHideMenubar,
  vpHideWindowUI,
  vpFitWindow,
  vpCenterWindow,
  vpDisplayDocTitle
};
// Set of TPDFViewerPreference: bit (1 << value).
using TPDFViewerPreferences = uint32_t;
inline constexpr TPDFViewerPreferences vpBit(TPDFViewerPreference v) { return 1u << v; }

enum TPDFActionType : int32_t { actLink, actLaunchFile, actPage, actSubmit, actPDFFile };

// A page's Annots or B array set aside by the page import until the
// annotation / thread import builds the new array under the reserved number.
struct TOldObjsRecord {
  int32_t objNumber = -1;      // reserved output number of the new array
  TPDFObject* objs = nullptr;  // deep copy of the input array (owned)
  int32_t page = 0;            // output page count when recorded
  int32_t origNumber = -1;     // input number of the array, -1 for direct
};

struct TImportWalkMemo;

class TPDFWriter : public TPDFDocument {
 public:
  // fName empty: the output is kept in memory and saved to FileName at
  // closeFileStream. lin: linearized output (main part in a temporary file).
  TPDFWriter(const UnicodeString& fName, bool lin, bool directWrite, int32_t memUsage);
  // A memory-backed writer: no file name, not linearized, direct write,
  // memory mode 1.
  static std::unique_ptr<TPDFWriter> createVirtual();
  // Closes the output when still open (errors are swallowed: a destructor
  // never throws; the job has already decided success or failure) and frees
  // everything the writer owns.
  ~TPDFWriter() override;

  // ---- output stream -------------------------------------------------------
  void openFileStream(const UnicodeString& fName, bool create);
  void closeFileStream();
  void setPDFVersion(const RawByteString& PDFver);
  RawByteString makeUUID();

  // ---- document base overrides ---------------------------------------------
  TPDFObject* getPDFObject(TPDFObject* obj) override;
  TPDFObject* getDirectPDFObject(TPDFObject* obj, bool Temporary = false) override;
  int32_t getNumberOfPages() override;
  // The next number of the main range, or with lin of the first-page range.
  // Every number comes from these ranges: shared and sharedObj choose none.
  int32_t getLastObjectNumber(bool lin = false, bool shared = false,
                              TPDFObject* sharedObj = nullptr) override;
  TPDFRect getPageSize(int32_t page) override;
  using TPDFDocument::getPageSize;
  void addPDFObject(TPDFObject* obj, bool checkIfInList) override;
  // freeObj: obj is the writer's from the call on, also when the write fails.
  void writePDFObject(TPDFObject* obj, bool writeToDisk, bool freeObj) override;
  // writePDFObject (obj, False, True) for a fresh object that nothing else
  // points into (a copy made for this write, an array built for it): once
  // written or packed its shells are deleted at once, so the next copy
  // reuses them while they are still in the cache.
  void writeUnshared(TPDFObject* obj);
  void Abort() override;

  // ---- registry and numbering ------------------------------------------------
  void addToObjectsArray(TPDFObject* obj, int32_t objectNumber);
  bool isObjectInXrefTable(int32_t objNum) const;
  bool isObjectInObjectsArray(int32_t objNum) const;
  void growObjectsArray(int32_t limit);
  void growXrefTable(int32_t objNum);
  void initReaderImport(TPDFReader* reader);
  // The pages (1-based) of the current input that its page import will
  // take, told before the first: a reference a page brings (an open or close
  // action) to any other page of the input names null from the start, as the
  // output will not write that page. Without a plan such references keep
  // their numbers while pages are imported. initReaderImport forgets it.
  void planPageImport(TPDFReader* reader, const std::vector<int32_t>& pages);
  int32_t getNewObjectNumber(int32_t oldObjNum, bool lin = false, bool shared = false,
                             TPDFObject* sharedObj = nullptr);
  int32_t lookupNewObjectNumber(int32_t oldObjNum) const;
  int32_t lookupOldObjectNumber(int32_t newObjNum);
  void fixObjectNumber(TPDFObject* obj, bool main, bool lin, TPDFReader* reader);
  // Points input number oldObjNum at the output object newObjNum (both maps).
  void mapObjectNumber(int32_t oldObjNum, int32_t newObjNum);
  // The reader whose import initReaderImport began; its owner calls this
  // before freeing it.
  void endReaderImport() noexcept;
  // n names nothing of the input (beyond its numbers, or free): a reference
  // to it is null. Judged by reader, else by the reader of the import.
  bool isForeignReference(int32_t n, TPDFReader* reader) const;
  // n names an input object the output will not hold: a page of the page
  // tree it does not take (judged once the import's pages are in), a page
  // outside the page tree, or an object that cannot be read. Judged like
  // isForeignReference; a reference to it is null as well.
  bool namesUnwrittenInputObject(int32_t n, TPDFReader* reader);
  // Whether the output already holds a copy of an object of the current
  // input: queued or written under its mapped number, or taken into one of
  // the document-level lists (marked by the import that took it). The walks
  // of a document-level import stop there, so every input object is walked
  // and copied at most once per input. initReaderImport forgets the marks.
  bool inputObjectInOutput(int32_t inputNum) const;
  void markInputObjectImported(int32_t inputNum);

  // ---- serialisation and framing ----------------------------------------------
  // Serialises obj: appends to `out` (onlyObject) or assigns the framed object
  // "n 0 obj" CRLF ... CRLF "endobj" CRLF. With dumpDiskStream an unencrypted
  // stream whose data lies in a file is written to the output directly and
  // `out` receives the decimal length of the whole object (the caller then
  // writes "endobj" CRLF).
  void getObjectContent(TPDFObject* obj, bool encryptOutput, bool onlyObject,
                        bool dumpDiskStream, std::string& out);
  // Length of obj's text (framed unless onlyObject), as getObjectContent
  // gives it, without writing anything.
  int64_t getObjectSize(TPDFObject* obj, bool encryptOutput, bool onlyObject);
  // obj is a stream whose data lie in a range of a file: they can go to an
  // output in pieces (encrypted on the way), never held whole in memory.
  bool copiesFromFile(TPDFObject* obj) const;
  // obj's data go to the output from its file rather than from memory: any
  // disk stream written in the clear, and one copiesFromFile when encrypted.
  bool writesFromFile(TPDFObject* obj, bool encrypt) const;
  // How such a stream's data go to the output: the bytes taken from the
  // file, whether they are encrypted on the way, and the bytes written.
  struct TFileStreamCopy {
    int64_t length = 0;
    int64_t written = 0;
    bool encryptData = false;
  };
  // The text of such a stream up to its data (framed unless onlyObject);
  // sets the dictionary's Length (and, encrypting, its crypt filter as the
  // serialiser does). The object's text is head, the data as written, then
  // CRLF "endstream" (and CRLF "endobj" CRLF when framed).
  void fileStreamHead(TPDFStream* stm, int32_t objNum, bool onlyObject, bool encrypt, std::string& head,
                      TFileStreamCopy& copy);
  // Copies the stream's data from its file to `to`, encrypted as copy says.
  void copyStreamData(TPDFStream* stm, const TFileStreamCopy& copy, int32_t objNum, TStream& to);
  void writeString(const RawByteString& s);
  void writeString(const char* data, size_t len);
  void flushBuffer();
  void writePDFObjectsList(TPDFObjectsList* objList, bool freeList);
  // writePDFObject (o, false, false) for each element in order. With freeObjs
  // every slot is emptied: an element the writer kept (queued, or held for
  // the first-page section) is the writer's now, every other one is freed.
  void writePDFObjectsArray(TPDFObjectsArray& objArray, bool freeObjs);
  void writePDFObjectToStream(TPDFObject* obj, TStream* fileSTRM, const RawByteString& objStr);
  void writeHeader();
  void writeObjects();
  // The cross-reference section: a stream with object streams, else a
  // classic table; optimize lists only the written objects, in subsections
  // (the engines pass false: one section from number 0).
  void writeXrefTable(bool optimize = false);
  // The classic table in subsections. A run of free numbers shorter than the
  // threshold (1 with splitAtEveryFreeRun, else 5) stays inside a subsection
  // as free lines; a longer one ends it. With threshold 1 only written
  // objects are listed, so number 0 is not.
  void writeXrefSubsections(const TInt64Array& xref, bool splitAtEveryFreeRun);
  void writeTrailer();
  // Appends objects as an update section: the objects, their cross-reference
  // section, a trailer with Prev, "startxref" and "%%EOF".
  void incrementalUpdate(TPDFObjectsList* list);

  // Object streams (compressed output).
  bool addToObjectStream(TPDFObject* obj);
  void flushObjectStream(bool lin);

  // ---- page tree ------------------------------------------------------------
  void addToPagesTree(TPDFObject* obj);
  void addToPagesArray(TPDFObject* PageObject, int32_t fromPage);

  // ---- page import ----------------------------------------------------------
  // Copies page `page` (1-based) of the reader and everything it reaches.
  void importPageObjects(TPDFReader* reader, int32_t page, TPDFObject* pgObj, bool dupObjects);
  // Inner step: renumbers, places and writes a list of objects (one of them
  // may be the page dictionary).
  void importPageObjects(TPDFObjectsArray& PObjectArray, int32_t fromPage, bool dupObjects,
                         bool createEmptyAnnotsArray, bool createEmptyThreadsArray,
                         TPDFReader* reader);
  // Queues page `page` of the reader and everything it reaches for
  // writeObjects instead of writing it: always from copies, so the input's
  // objects keep their numbers. A page imported before is queued again as a
  // second page object that shares the first one's resources.
  void addPageObjects(TPDFReader* reader, int32_t page, bool dupObjects);
  // Renumbers and queues each object of the list not yet imported; a page
  // dictionary among them becomes an output page at fromPage (-1 appends).
  void addPageObjects(TPDFObjectsArray& PObjectArray, int32_t fromPage, bool dupObjects);
  // Duplicate font and colour-space removal over one page's object list.
  void removeDuplicateResources(TPDFObjectsArray& PObjectArray, TPDFReader* reader);

  // ---- information and catalog -------------------------------------------------
  void createInfo(bool writeObj);
  void createCatalog();

  // ---- document-level imports and forms (see their own source files) -----------
  void importNames(TPDFReader* reader, bool splitMode);
  void importCatalogEntries(TPDFReader* reader, bool importSign);
  // importCatalogEntries leaves the input's OutputIntents out: the output
  // intent of a PDF/A claim is the job's to give, once the claim is settled.
  bool skipInputOutputIntents = false;
  void importAnnotations(TPDFReader* reader, bool ignoreDest, bool fixBadSignAnnot,
                         bool renameDuplicate);
  void importOutlines(TPDFReader* reader, bool addTopLevel, const UnicodeString& BKM,
                      bool fixZoom, bool splitMode, int32_t bookmarksDepth);
  int32_t addBookmark(const RawByteString& title, int32_t parentIndx, const RawByteString& optlist);
  int32_t addAction(TPDFActionType aType, int32_t parentIndx, const RawByteString& optlist,
                    bool openAct);
  void embedFile(const UnicodeString& fileToEmbed);
  // Embeds bytes already read (a pipe's, which cannot be read twice) as the
  // document-level attachment name; data is taken.
  void embedFileData(const RawByteString& name, std::string& data);
  // Makes s (its data in memory, the file's bytes) an embedded-file stream:
  // Type, Params (Size, dates), DL, Flate compression, and the attachment
  // flag of attachments-only encryption.
  void finishEmbeddedFileStream(TPDFStream* s);
  void importAcroForm(TPDFReader* reader, bool renameDuplicate);
  void importTaggedInfo(TPDFReader* reader, bool fullFile, bool cacheObjs, bool splitMode);
  void importPageLabels(TPDFReader* reader);
  void importLayers(TPDFReader* reader);
  void importArticleThreads(TPDFReader* reader);
  void setupEncryption();
  // Raises the version to what the file about to be written needs: the
  // cipher's (setupEncryption) and 1.5 for object streams and a
  // cross-reference stream. Both the plain and the linearized header take
  // their version from here; it only ever raises.
  void settleVersion(bool objectStreams);

  // ---- option properties (each maps onto its field; fields are public too) -----
  TStream* FileStream() const { return FS.get(); }
  int64_t FileStreamPos() const { return FS_Position; }
  int32_t MaxObject() const { return FMaxObject; }
  void setMaxObject(int32_t v) { FMaxObject = v; }
  bool DirectWrite() const { return FSDirectWrite; }
  void setDirectWrite(bool v) { FSDirectWrite = v; }
  bool removeDuplicates() const { return FRemoveDuplicates; }
  void setRemoveDuplicates(bool v) { FRemoveDuplicates = v; }
  // Whether the writer was created for linearized output.
  bool Linearize() const { return FLinearize; }
  const RawByteString& PDFVersion() const { return FBaseVersion; }
  int32_t PDFExtensionLevel() const { return FExtensionLevel; }
  bool PDFA() const { return FPDFA; }
  void setPDFA(bool v) { FPDFA = v; }
  const RawByteString& PDFA_part() const { return FPDFA_part; }
  void setPDFA_part(const RawByteString& v) { FPDFA_part = v; }
  const RawByteString& PDFA_conformance() const { return FPDFA_conformance; }
  void setPDFA_conformance(const RawByteString& v) { FPDFA_conformance = v; }
  const UnicodeString& OutputIntent() const { return FOutputIntent; }
  void setOutputIntent(const UnicodeString& v) { FOutputIntent = v; }
  bool EncryptOutput() const { return FEncryptOutput; }
  void setEncryptOutput(bool v) { FEncryptOutput = v; }
  bool EncryptMetadata() const { return FEncryptMetadata; }
  void setEncryptMetadata(bool v) { FEncryptMetadata = v; }
  bool EncryptOnlyAttachments() const { return FEncryptOnlyAttachments; }
  void setEncryptOnlyAttachments(bool v) { FEncryptOnlyAttachments = v; }
  TPDFDictionary* EncryptionObj() const { return FEncryptionObj; }
  void setEncryptionObj(TPDFDictionary* v) { FEncryptionObj = v; }
  const RawByteString& UserPassword() const { return FUserPassword; }
  void setUserPassword(const RawByteString& v) { FUserPassword = v; }
  const RawByteString& OwnerPassword() const { return FOwnerPassword; }
  void setOwnerPassword(const RawByteString& v) { FOwnerPassword = v; }
  const RawByteString& Permissions() const { return FPermissions; }
  void setPermissions(const RawByteString& v) { FPermissions = v; }
  int32_t EncryptionKeyLength() const { return FEncryptionKeyLength; }
  void setEncryptionKeyLength(int32_t v) { FEncryptionKeyLength = v; }
  bool removeAnnotations() const { return FRemoveAnnot; }
  void setRemoveAnnotations(bool v) { FRemoveAnnot = v; }
  bool removeAcroForms() const { return FRemoveForms; }
  void setRemoveAcroForms(bool v) {
    FRemoveForms = v;
    syncImportOmissions(FImportReader);
  }
  bool removeOutlines() const { return FRemoveOutlines; }
  void setRemoveOutlines(bool v) { FRemoveOutlines = v; }
  bool removeArticleThreads() const { return FRemoveArticleThreads; }
  void setRemoveArticleThreads(bool v) { FRemoveArticleThreads = v; }
  bool removePageLabels() const { return FRemovePageLabels; }
  void setRemovePageLabels(bool v) { FRemovePageLabels = v; }
  bool removeNamedDests() const { return FRemoveNamedDests; }
  void setRemoveNamedDests(bool v) { FRemoveNamedDests = v; }
  bool removeTaggedInfo() const { return FRemoveTaggedInfo; }
  void setRemoveTaggedInfo(bool v) { FRemoveTaggedInfo = v; }
  bool removeLayers() const { return FRemoveLayers; }
  void setRemoveLayers(bool v) { FRemoveLayers = v; }
  bool removeEmbeddedFiles() const { return FRemoveEmbeddedFiles; }
  void setRemoveEmbeddedFiles(bool v) {
    FRemoveEmbeddedFiles = v;
    syncImportOmissions(FImportReader);
  }
  bool removePieceInfo() const { return FRemovePieceInfo; }
  void setRemovePieceInfo(bool v) { FRemovePieceInfo = v; }
  TInt64Array& XrefTable() { return FXrefArray; }
  TIntegerArray& XrefTableLen() { return FXrefArrayLen; }
  bool CompressObjects() const { return FCompressObjects; }
  void setCompressObjects(bool v) { FCompressObjects = v; }
  TPDFObjectsArray& ObjectsArray() { return FObjectsArray; }
  TStream* LinFS() const { return FLinFS.get(); }
  int64_t LinOffset() const { return FLinOffset; }
  int32_t LinObjectsStart() const { return FLinObjStart; }
  bool FirstPage() const { return FFirstPage; }
  void setFirstPage(bool v) { FFirstPage = v; }
  int32_t FirstPageAnnots() const { return FFirstPageAnnots; }
  void setFirstPageAnnots(int32_t v) { FFirstPageAnnots = v; }
  int32_t FirstPageThreads() const { return FFirstPageThreads; }
  void setFirstPageThreads(int32_t v) { FFirstPageThreads = v; }
  TPDFObjectsList* Pages() const { return FPages; }
  TImagesCollection* IMGCOL() const { return ImagesCollection; }

  // Injectable source of the 16-byte identifiers (XMP ids) for reproducible
  // output in tests; empty means the security handler's random source. The
  // clock is the object model's date clock.
  std::function<RawByteString()> documentIdSource;

  // Progress hook of long loops; may call Abort().
  std::function<void()> processMessages;

  // ---- fields ---------------------------------------------------------------
  // The output: a file (buffered by the writer) or a TMemoryStream.
  std::unique_ptr<TStream> FS;
  int32_t FMemUsage = 1;
  bool FSDirectWrite = true;
  int64_t FS_Position = 0;
  int32_t FMaxObject = 0;
  RawByteString FBaseVersion = "1.5";
  int32_t FExtensionLevel = 0;
  bool FPDFA = false;
  RawByteString FPDFA_part;
  RawByteString FPDFA_conformance;
  UnicodeString FOutputIntent;
  // Set at creation: nothing is imported into a linearizing writer. The
  // linearizing step plans the finished file (pdf_linearize.h) and sets
  // FLinObjStart, FMaxObjectLin and FLinOffset from its plan.
  bool FLinearize = false;
  int32_t FLinObjStart = 5000;
  bool FRemoveDuplicates = false;
  int32_t FMaxObjectLin = 5000;
  // Object streams numbered below it are written into the linearized file
  // itself by flushObjectStream(true).
  int32_t FSharedObjCOSIdx = 0;
  UnicodeString FLinFileName;
  std::unique_ptr<TStream> FLinFS;
  int64_t FLinOffset = 0;
  int64_t FStartXrefLin = 0;
  int64_t FStartXrefFirst = 0;
  bool FFirstPage = true;
  int32_t FFirstPageObjNum = 0;
  int32_t FFirstPageAnnots = -1;
  int32_t FFirstPageThreads = -1;
  TPDFObjectsList* FSharedObjects = nullptr;
  TPDFObjectsList* FPages = nullptr;
  TPDFObjectsArray FPageSizes;
  TPDFObjectsArray FPagesTree;
  TInt64Array FXrefArray;
  TIntegerArray FXrefArrayLen;
  TPDFObjectsArray FObjectsArray;
  TPDFObjectsList* FCompessedStreamList = nullptr;
  bool FRemoveAnnot = false;
  bool FRemoveForms = false;
  bool FRemoveOutlines = false;
  bool FRemoveArticleThreads = false;
  bool FRemovePageLabels = false;
  bool FRemoveNamedDests = false;
  bool FRemoveTaggedInfo = false;
  bool FRemoveLayers = false;
  bool FRemoveEmbeddedFiles = false;
  bool FRemovePieceInfo = false;
  bool FEncryptOutput = false;
  bool FEncryptMetadata = true;
  bool FEncryptOnlyAttachments = false;
  int32_t FEncryptionKeyLength = 128;
  RawByteString FUserPassword;
  RawByteString FOwnerPassword;
  RawByteString FPermissions;
  TPDFDictionary* FEncryptionObj = nullptr;
  bool FCompressObjects = false;
  TPDFDictionary* NamesDict = nullptr;
  TPDFDictionary* NamesKids = nullptr;
  StringList FormFieldsNames;
  StringList AnnotsNames;
  bool step_createCatalog = false;
  bool step_writeHeader = false;
  bool step_writeObjects = false;
  bool step_writeXref = false;
  bool step_writeTrailer = false;
  int32_t index_ObjStm = 0;
  int64_t offset_ObjStm = 0;
  RawByteString header_ObjStm;
  RawByteString content_ObjStm;
  TPDFStream* obj_ObjStm = nullptr;
  int32_t lastobj_ObjStm = 0;
  TPDFObjectList* FontDescriptorsCache = nullptr;
  TPDFObjectList* ColorSpacesCache = nullptr;
  RawByteString STRING_BUFFER;
  RawByteString tempBuf;
  int64_t startXref = 0;
  int64_t prevStartXref = 0;
  int32_t XrefSizeCount = 0;
  TPDFDictionary* Catalog = nullptr;
  TPDFDictionary* Root = nullptr;
  TPDFDictionary* Info = nullptr;
  RawByteString Author, Producer, Keywords, Subject, Title, Creator;
  adocinfo CustomDocInfo;
  TDateTime _CreationDate = 0;  // local date-times
  TDateTime _ModDate = 0;
  long _DateOffset = 0;  // of the moment the dates were taken, seconds east of UTC
  RawByteString CreationDateStr;
  RawByteString ModDateStr;
  TPDFPageLayout PageLayout = plNone;
  TPDFPageMode PageMode = pmNone;
  int32_t OpenMagn = 0;
  TPDFViewerPreferences ViewerPreferences = 0;
  int32_t PrevPages = 0;
  TPDFDictionary* AcroForm = nullptr;
  TPDFDictionary* OutlinesRoot = nullptr;
  TPDFDictionary* OCProperties = nullptr;
  TPDFArray* Threads = nullptr;
  TPDFArray* PageLabels = nullptr;
  TPDFDictionary* Collection = nullptr;
  TPDFDictionary* StructTreeRoot = nullptr;
  int32_t ParentTreeNextKey = 0;
  TPDFObjectsList* AnnotsObjectsList = nullptr;
  std::vector<TOldObjsRecord> OldAnnotsObjects;
  TPDFObjectsList* ThreadsObjectsList = nullptr;
  std::vector<TOldObjsRecord> OldThreadsObjects;
  TPDFObjectsList* FirstPageObjects = nullptr;
  TPDFArray* AcroFormFieldsArray = nullptr;
  TPDFObjectsList* OutlinesObjectsList = nullptr;
  TPDFObjectsList* LayersObjectsList = nullptr;
  TPDFObjectsList* PageLabelsObjectsList = nullptr;
  // The label range the output's label array ends with (it runs on over
  // every later page until a new range starts). Empty style: no number part.
  struct TLabelRun {
    int32_t key = 0;
    RawByteString style;
    RawByteString prefix;
    uint64_t start = 1;  // a start and an offset within it never wrap
  } labelRun_;
  // Input page index (0-based) of each page of the current input, in output
  // order (a page given twice is listed twice).
  std::vector<int32_t> importedPageSources_;
  TPDFObjectsList* StructObjectsList = nullptr;
  TPDFObjectsList* CollectionObjectsList = nullptr;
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
  TCipher Cipher = RC4Cipher;
  TPDFEncryption* PDFEncryption = nullptr;
  RawByteString fileID;
  TPDFStream* MetaData = nullptr;
  int32_t tmpVI1 = -1;
  int32_t tmpVI2 = -1;
  TPDFObjectsList* FIgnoreObjectsList = nullptr;

  // Working memory of the import steps' own lookup tables (see TScratchArena).
  TScratchArena& scratch() { return FScratch; }

 private:
  TScratchArena FScratch;
  friend class TWriterTestAccess;
  void releaseAll() noexcept;
  RawByteString newDocumentId();
  // Copies exactly len bytes of a stream's data from its backing file to the
  // output (or to `to`, leaving the output alone), block by block.
  // With encryptAs >= 0 the bytes are encrypted as that object's data, in
  // pieces.
  void copyFileRange(const TPDFStream* stm, int64_t len, TStream* to = nullptr, int32_t encryptAs = -1);
  // Whether the stream's data are encrypted (enc: its strings are), after
  // the crypt filter the output asks for is put in front of its filters.
  bool streamEncryption(TPDFStream* stm, TPDFDictionary* dict, int32_t objNum, bool& enc);
  void writeXrefSingleSection(const TInt64Array& xref);
  void writeXrefStream(const TInt64Array& xref, int64_t prev, int32_t extraSize);
  void setStatusText(const RawByteString& text);
  // Serialiser internals (the container's number is passed down so direct
  // strings use the key of the indirect object that holds them).
  void serializeValue(TPDFObject* obj, int32_t containerNum, bool encrypt, std::string& out,
                      int depth);
  void serializeStream(TPDFStream* stm, int32_t objNum, bool encrypt, bool dumpDiskStream,
                       bool onlyObject, std::string& out);
  // Writes an empty array under every reserved Annots / B number that no
  // import filled, so no page refers to a missing object; frees the records.
  void closeOldObjsRecords(std::vector<TOldObjsRecord>& records);
  void applyPageRemovals(TPDFDictionary* page, bool shiftStructParents);
  // Page-import marks: the input's and the writer's marks cover the input's
  // whole number range; a number is imported once.
  void coverPageImportMarks(TPDFReader* reader);
  bool pageNotYetImported(int32_t objNum) const;
  bool markImported(int32_t objNum);
  // A number of the input's object space for an object that has none of its
  // own (a page taken again, a direct annotation): above every number the
  // input, the number map and the import marks use, and reserved, so no
  // later object is given it again.
  int32_t freshInputSlot(TPDFReader* reader);
  // The layer removal of the input being imported (made on first use);
  // nullptr without -layers or when the input has no layers.
  TLayerRemoval* layerRemovalFor(TPDFReader* reader);
  void writePageTree();
  void writeOutputIntent();
  void writeMetadata();
  // Reverse of FOLD_NEW_NUMBERS for lookupOldObjectNumber: built on first
  // need, then kept up to date by noteNewNumber.
  std::vector<int32_t> newToOld_;
  void noteNewNumber(int32_t oldObjNum, int32_t newObjNum);
  // Input numbers whose copy a document-level import took (current input).
  std::vector<bool> importedInputObjects_;
  bool newToOldValid_ = false;
  // The walk stack of fixObjectNumber, kept between its many calls.
  std::vector<std::pair<TPDFObject*, int>> fixStack_;
  TPDFReader* FImportReader = nullptr;  // not owned; see endReaderImport
  // A page import is running: pages of the tree not in yet may still come.
  bool importingPages_ = false;
  // The current input's pages the page import takes, by input object number;
  // empty when not told.
  std::vector<bool> plannedPages_;
  // What the input's default layer configuration hides and what each use
  // of its objects needs, for the input being imported with layers removed.
  std::shared_ptr<TLayerRemoval> layerRemoval_;
  uint64_t layerRemovalInput_ = 0;  // inputSerial of the reader it was made for
  // Output numbers of streams reached through an EF entry: embedded files
  // whatever their Type says, encrypted when only attachments are.
  std::unordered_set<int32_t> FAttachmentStreams;
  void noteEmbeddedFileStreams(TPDFObject* obj);

  // ---- document-level imports, part 2 (forms) ----
  // Top-level field names (lower-cased text) -> output number of the field
  // that holds the name.
  std::unordered_map<std::string, int32_t> formFieldOwner_;
  void addFormField(TPDFDictionary* field);
  // The input field num with its kids on imported pages, copied into
  // AnnotsObjectsList; nil when it may not come (or is there already).
  TPDFDictionary* importFieldTree(TPDFReader* reader, int32_t num, TImportWalkMemo& memo);
  // Widgets kept by the annotation import of the current input whose Parent
  // is a field (input numbers of widget and parent): their field trees come
  // along, listed or not in Fields, so the widgets keep their names.
  std::vector<std::pair<int32_t, int32_t>> fieldWidgets_;
  void keepFieldParents(TPDFReader* reader);
  bool FRenameDuplicate_ = false;  // of the importAcroForm call in progress

  // ---- what the removal options leave out of every import ----
  // The form removal drops every widget and field, the embedded-file removal
  // every embedded file, associated file and file attachment: the reader is
  // told, so that its walks do not reach them, and each copy loses its
  // references to them (in a pair array of a name or number tree they
  // become null).
  void syncImportOmissions(TPDFReader* reader);
  bool omittedInputObject(int32_t n, TPDFReader* in);
  void dropOmittedReferences(TPDFObject* obj, TPDFReader* in);
  // By input number: 0 not judged, 1 kept, 2 left out; for the input
  // (inputSerial) and the omissions in omittedFor_.
  std::vector<uint8_t> omittedInput_;
  std::pair<uint64_t, uint8_t> omittedFor_{0, 0};
  // Indexes of the output's field tree (Kids arrays by name, kept across
  // inputs; the Fields array by number), so merges need no rescans.
  std::shared_ptr<TFormKidsIndexes> formKidsIndexes_;

  // ---- document-level imports, part 1 (annotations, dedupe, names, catalog) ----
  // Annotation "T" names seen (lower-cased) -> input number of their holder,
  // and the next suffix to try per lower-cased base name.
  std::unordered_map<std::string, int32_t> annotNameOwner_;
  std::unordered_map<std::string, int32_t> annotNameNextSuffix_;
  void importAnnotationItem(TPDFReader* reader, TPDFArray* annots, int32_t index, TPDFArray* newArray,
                            bool ignoreDest, bool fixBadSignAnnot, bool renameDuplicate,
                            TImportWalkMemo& memo);
  void renameDuplicateAnnot(TPDFDictionary* annot);
  // Before the held annotations are written: a field whose kids went to a
  // same-named field is not written, and what named it names that field; a
  // popup whose markup annotation never came into the output loses its Parent.
  void settleHeldAnnotations();
  void retireAbsorbedFields();
  void dropUnwrittenPopupParents();
  void fixBadSignatureWidget(TPDFReader* reader, TPDFDictionary* widget, TPDFObjectsList* list);
  // Places an object made by addAction (first-page part for the open action
  // of linearized output, else the object output).
  void placeActionObject(TPDFObject* obj, bool openAct);
};

// One in-use line of a classic cross-reference table, and the free line.
RawByteString xrefEntryLine(int64_t offset);
extern const char* const kXrefFreeLine;

// A version text as the writer's version setting reads it ("6", "1.6",
// "1.7x3", "1.8"): the base version and extension level it names. False for a
// text naming no version; the base version is then left as it was.
bool readPDFVersionText(const RawByteString& text, RawByteString& baseVersion, int32_t& extensionLevel);

// Integer helpers of the cross-reference stream.
int32_t bitLength32(uint32_t v);
int32_t bitLength64(uint64_t v);
RawByteString encodeBigEndian32(uint32_t v, int32_t n);
RawByteString encodeBigEndian64(uint64_t v, int32_t n);

// Name text built from outside text (custom information keys, option
// values): every byte outside 0x21-0x7E, every delimiter and "#" itself
// become #xx, so the name reads back as the same bytes. Names read from files
// keep their bytes as read.
RawByteString escapeNameFromText(const RawByteString& s);

// ---- document-level imports: reference-graph collection ----------------------
// Walks the input graph below obj and collects into `list` the input objects
// the output still needs for it (pages excepted), rewriting destinations on
// the way so they survive the move. `list` nil: the walk creates it and sets
// `keep` true; a list passed in is added to and `keep` keeps its value.
// `keep` false afterwards: the root must not be imported (its page or a
// destination page is not in the output, or it is a signature other than the
// chosen one; a root that is not an input object is then released).
// mode: 0 annotations, form fields, structure elements; 1 outline items;
// 3 article beads; 4 what a page's own structure entry names: kept whatever
// it reaches, pages left out and their annotations are not walked, and the
// numbers of those annotations are marked 3 in the memo (to be named by null). The caller owns the list (release it with freeObjectList(list, reader) or
// its own clear) and renumbers and writes what it holds.
//
// memo (optional) carries what the walks of one import learnt about input
// objects from root to root: an object walked in a walk that kept its root
// is accepted (the caller takes everything such a walk collects, so later
// walks stop there), and an object from which a walk reached a reason to
// drop its root is refused (later walks that reach it drop theirs at once).
// With it, and with the stop at objects already in the output, one import's
// walks together visit each input object a bounded number of times.
struct TImportWalkMemo {
  std::vector<uint8_t> state;  // by input number: 0 unknown, 1 accepted, 2 refused, 3 left out
  uint8_t at(int32_t n) const { return n > 0 && size_t(n) < state.size() ? state[size_t(n)] : 0; }
  void set(int32_t n, uint8_t v) {
    if (n <= 0) return;
    if (size_t(n) >= state.size()) state.resize(size_t(n) + 1, 0);
    state[size_t(n)] = v;
  }
};
void collectImportObjects(TPDFObject* obj, TPDFObjectsList*& list, TPDFReader* reader,
                          TPDFWriter* writer, bool& keep, uint8_t mode, TImportWalkMemo* memo = nullptr);

// Objects visited by the document-level import walks on this thread so far
// (the reference-graph collection and the name-tree walks): a measure of
// their work for tests and benchmarks, which compare it across input sizes.
int64_t importWalkSteps();
void countImportWalkSteps(int64_t n);

// Name trees of an input into the writer's name lists. Whole-input mode walks
// each input once (writer required). Split mode: the first call (writer may
// be nil) indexes the input; later calls copy the names of the writer's pages
// and all other trees into that writer.
void importNameTrees(TPDFReader* reader, TPDFWriter* writer, bool splitMode);

// Copies what value reaches in the input (pages excepted; enumObjects flags
// as bits), except value itself and objects already written, renumbered and
// written. fixReader nil keeps references beyond the input's range as they
// are; given, they become null. Streams whose input numbers are in
// attachmentStreams are encrypted as attachments whatever their Type.
void copyReachableObjects(TPDFWriter* w, TPDFReader* r, TPDFObject* value, uint32_t enumFlags, TPDFReader* fixReader,
                          const std::unordered_set<int32_t>* attachmentStreams);
// The same, then value itself (a value held directly in a name tree becomes
// an object of its own); enters name -> reference into list when given.
// Gives the output number of value's copy, -1 for none.
int32_t carryNameTreeValue(TPDFWriter* w, TPDFReader* r, TPDFObjectList* list, const RawByteString& name,
                           TPDFObject* value, uint32_t enumFlags, TPDFReader* fixReader,
                           const std::unordered_set<int32_t>* attachmentStreams);

// Font name without a six-letter subset tag ("ABCDEF+Name" -> "Name").
RawByteString stripSubsetTag(const RawByteString& name);
// Identity of a stream's decoded content: ok false for a non-stream or when
// the data is empty or cannot be decoded (the CRC is then meaningless).
struct TStreamCRC {
  bool ok = false;
  uint32_t crc = 0;
};
TStreamCRC streamCRC(TPDFObject* obj, bool includeDict, TPDFReader* reader);

// The first parent-tree key after an input's own: its ParentTreeNextKey, or
// its highest parent-tree key + 1 when that is larger (a missing or stale
// ParentTreeNextKey must not let the next input's keys collide).
int32_t inputParentTreeNextKey(TPDFReader* reader);
