// Reader life cycle: the open sequence, the catalog, passwords and release.
#include <algorithm>
#include <atomic>
#include <new>

#include "pdf_reader.h"
#include "interrupts.h"
#include "pdf_reader_internal.h"
#include "utils.h"

namespace {

// The extension with its dot, compared case-sensitively by the caller.
UnicodeString fileExtension(const UnicodeString& fileName) {
  size_t slash = fileName.find_last_of('/');
  size_t dot = fileName.rfind('.');
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return {};
  return fileName.substr(dot);
}

}  // namespace

// ---------------------------------------------------------------------------
uint64_t TPDFReader::nextInputSerial() noexcept {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TPDFReader::initFields(bool partial, int32_t memUsage) {
  FPartial = partial;
  FMemUsage = memUsage;
  useFCS = false;
  FIsLinearized = FIsCollection = FIsSigned = FIsCOS = isPDFA = false;
  FObjStmCache = std::make_unique<TObjStmCache>();
  CachedObjStmSize = 0;
  SigningObjNum = -1;
  cThreads = 0;
  NamesObjects = new TPDFObjectList;
  for (TPDFObjectList** l : {&Names_Dests, &Names_AP, &Names_JavaScript, &Names_Pages,
                             &Names_Templates, &Names_IDS, &Names_URLS, &Names_EmbeddedFiles,
                             &Names_AlternatePresentations, &Names_Renditions})
    *l = new TPDFObjectList;
  OutlinesObjects = new TPDFObjectsList;
  OutlinesObjects->pdfdoc = this;
}

void TPDFReader::createTokeniser() {
  FTokeniserOwned = std::make_unique<TPDFTokeniser>(FS.get());
  PDFTokeniser = FTokeniserOwned.get();
  FParser = std::make_unique<TPDFParser>(PDFTokeniser);
  FParser->FFileName = FFileName;
  FParser->FInput = FS->inputFile();
}

void TPDFReader::openFileStream(const UnicodeString& fileName) {
  if (Aborted() || FS || fileName.empty()) return;
  FS = TPDFByteSource::CreateFromFile(fileName);
  createTokeniser();
}

void TPDFReader::openMemoryStream(const RawByteString& inData) {
  if (Aborted() || FS || inData.empty()) return;
  FS = TPDFByteSource::CreateFromMemory(inData);
  createTokeniser();
}

void TPDFReader::closeFileStream() {
  FParser.reset();
  PDFTokeniser = nullptr;
  FTokeniserOwned.reset();
  FS.reset();
}

int64_t TPDFReader::fileSize() const { return FS ? FS->size() : 0; }

bool TPDFReader::inputChanged() const { return FS && FS->changed(); }

void TPDFReader::checkInputUnchanged() const {
  if (inputChanged()) throw EPDFInputChanged(TInputFile::changedText(FFileName));
}

RawByteString TPDFReader::readBytes(int64_t pos, int64_t count) {
  if (!FS || pos < 0 || count <= 0 || pos >= FS->size()) return {};
  count = std::min<int64_t>(count, FS->size() - pos);
  // In pieces, each of which hears a stop: one read of a stream of hundreds
  // of megabytes would not.
  constexpr size_t kPiece = size_t(8) << 20;
  RawByteString out;
  out.reserve(static_cast<size_t>(count));
  while (out.size() < static_cast<size_t>(count)) {
    const size_t at = out.size();
    if (at > 0) stopIfInterrupted();
    const size_t want = std::min(kPiece, static_cast<size_t>(count) - at);
    out.resize(at + want);
    const size_t got = FS->readAt(pos + static_cast<int64_t>(at), out.data() + at, want);
    out.resize(at + got);
    if (got < want) break;
  }
  return out;
}

TXrefReader TPDFReader::makeXrefReader() {
  TXrefReader xr(FXref, *PDFTokeniser, *FParser, FPartial);
  xr.onStatus = [this](const RawByteString& text) { setStatus(text); };
  return xr;
}

// Reads the cross-reference data, rebuilding it by a scan when that fails.
// True when the table came from the rebuild.
bool TPDFReader::readXrefOrRebuild(const char* rebuildFailedText, const char* noTrailerText) {
  TXrefReader xr = makeXrefReader();
  bool rebuilt = false;
  try {
    xr.readXref(FHeaderWindow);
  } catch (const EPDFError& first) {
    FXref.freeTrailer();
    try {
      xr.rebuildXref();
      rebuilt = true;
    } catch (const EPDFError&) {
      reportError(UnicodeString(rebuildFailedText) + first.what(), "readPDF", true);
    }
  }
  FIsLinearized = FXref.FIsLinearized;
  startXref = FXref.startXref;
  if (!FXref.Trailer) reportError(noTrailerText, "readPDF", true);
  Trailer = FXref.releaseTrailer();
  xrefObj.assign(static_cast<size_t>(FXref.objectCount()), nullptr);
  return rebuilt;
}

// The trailer's Root loads as a dictionary whose Pages load as one too.
bool TPDFReader::catalogReachable() {
  try {
    auto* root = asDictionary(getDirectPDFObject(Trailer ? Trailer->ValueByName("Root") : nullptr, false));
    return root && asDictionary(getDirectPDFObject(root->ValueByName("Pages"), false));
  } catch (const EPDFError&) {
    return false;
  }
}

// A table read without error that reaches no catalog or no page root (a Prev
// chain cut short, entries dropped past the object-number cap) is rebuilt by
// the scan, once. When the rebuilt table reaches no catalog either, the table
// read stays.
void TPDFReader::rebuildWhenCatalogUnreachable() {
  if (catalogReachable()) return;
  // Objects loaded through one table mean nothing under the other; callers
  // got none of them yet, but they stay alive with the reader all the same.
  auto dropLoaded = [this] {
    xrefObj.forEachHeld([this](size_t, TPDFObject*& o) {
      retireObject(o);
      o = nullptr;
    });
    FObjStmCache = std::make_unique<TObjStmCache>();
    CachedObjStmSize = 0;
  };
  TSparseSlots<int64_t> oldXref = FXref.xref;
  auto oldMarks = FXref.objStmMark;
  const bool oldHasMarks = FXref.hasObjStmMark;
  try {
    makeXrefReader().rebuildXref();
  } catch (const EPDFError&) {
    FXref.xref = std::move(oldXref);
    FXref.objStmMark = std::move(oldMarks);
    FXref.hasObjStmMark = oldHasMarks;
    return;
  }
  dropLoaded();
  TPDFDictionary* oldTrailer = Trailer;
  Trailer = FXref.releaseTrailer();
  xrefObj.assign(static_cast<size_t>(FXref.objectCount()), nullptr);
  makeXrefReader().markObjectStreams();
  if (catalogReachable()) {
    retireObject(oldTrailer);
    FIsCOS = FXref.FIsCOS;
    return;
  }
  dropLoaded();
  retireObject(Trailer);
  Trailer = oldTrailer;
  FXref.xref = std::move(oldXref);
  FXref.objStmMark = std::move(oldMarks);
  FXref.hasObjStmMark = oldHasMarks;
  xrefObj.assign(static_cast<size_t>(FXref.objectCount()), nullptr);
}

// ---------------------------------------------------------------------------
TPDFReader::TPDFReader(const UnicodeString& fileName, const UnicodeString& passwd, bool partial,
                       int32_t maxPage, bool checkIfSigned, int32_t memUsage) {
  try {
    initFields(partial, memUsage);
    FFileName = fileName;
    FPassword = passwordToBytes(passwd, true);
    FPasswordAnsi = passwordToBytes(passwd, false);
    openFileStream(FFileName);
    if (!FS) reportError("Cannot open the file", "openFileStream", true);
    PDFDecryption = new TPDFEncryption;
    convertNamesToDestinations = true;

    FBaseVersion = fileExtension(fileName) == ".fdf" ? PDFTokeniser->checkFDFHeader()
                                                     : PDFTokeniser->checkPDFHeader();
    FHeaderWindow = PDFTokeniser->getStringValue();
    FExtensionLevel = 0;
    FontsCollection = new TFontsCollection;
    ImagesCollection = new TImagesCollection;
    xrefObjectsOrig = 0;

    const bool rebuilt = readXrefOrRebuild("Xref rebuild failed: ", "Error reading trailer");
    readEncryptDictionary();
    makeXrefReader().markObjectStreams();
    FIsCOS = FXref.FIsCOS;

    if (!FIsEncrypted || !FHasUserPassword || FEncryptOnlyAttachments || checkUserPassword(passwd)) {
      if (!rebuilt) rebuildWhenCatalogUnreachable();
      readCatalog(maxPage);
    }
    if (FIsEncrypted) FLoadAllPDFStreamsToMemory = true;
    if (Catalog) readDocumentFacts();
    if (Catalog) {
      FIsSigned = Catalog->indexOfKey("Perms") >= 0;
      if (!FIsSigned && AcroForm && checkIfSigned) FIsSigned = hasSignatureFields(this, nullptr);
    }
    FPasswordAnsi.clear();
    checkInputUnchanged();
  } catch (...) {
    // A file that shrank while it was opened fails as such, whatever error
    // (or rebuild) its missing bytes led to.
    const bool changed = FS && FS->changed();
    releaseAll();
    // A stop cuts the reading short, and what it left looks like a damaged
    // file (a failed rebuild, no trailer, no catalog): the stop is the
    // failure, never the input.
    stopIfInterrupted();
    if (changed) throw EPDFInputChanged(TInputFile::changedText(FFileName));
    throw;
  }
}

TPDFReader::TPDFReader(FromMemory, const RawByteString& inData, const UnicodeString& passwd,
                       bool checkIfSigned, int32_t memUsage) {
  try {
    initFields(false, memUsage);
    FLoadAllPDFStreamsToMemory = true;
    FOpenedFromMemory = true;
    FFileName = "MEMORY";
    FPassword = passwordToBytes(passwd, true);
    FPasswordAnsi = passwordToBytes(passwd, false);
    openMemoryStream(inData);
    if (!FS) reportError("invalid PDF document!", true);
    PDFDecryption = new TPDFEncryption;
    convertNamesToDestinations = true;
    FBaseVersion = PDFTokeniser->checkPDFHeader();
    FHeaderWindow = PDFTokeniser->getStringValue();
    FExtensionLevel = 0;

    const bool rebuilt = readXrefOrRebuild("Rebuild failed: ", "Error reading trailer.");
    readEncryptDictionary();
    makeXrefReader().markObjectStreams();
    FIsCOS = FXref.FIsCOS;
    if (!rebuilt) rebuildWhenCatalogUnreachable();
    readCatalog(-1);
    readPDF();
    if (Catalog) {
      FIsSigned = Catalog->indexOfKey("Perms") >= 0;
      if (!FIsSigned && AcroForm && checkIfSigned) FIsSigned = hasSignatureFields(this, nullptr);
    }
    FPasswordAnsi.clear();
  } catch (...) {
    releaseAll();
    stopIfInterrupted();  // as for a file
    throw;
  }
}

std::unique_ptr<TPDFReader> TPDFReader::CreateFromMemory(const RawByteString& inData,
                                                         const UnicodeString& passwd,
                                                         bool checkIfSigned, int32_t memUsage) {
  return std::make_unique<TPDFReader>(FromMemory{}, inData, passwd, checkIfSigned, memUsage);
}

void TPDFReader::readPDF() {
  if (FPartial || Aborted()) return;
  readAllPDFObj();
}

TPDFReader::~TPDFReader() { releaseAll(); }

// ---------------------------------------------------------------------------
// Catalog and the document facts.

void TPDFReader::readCatalog(int32_t maxPage) {
  setStatus("Reading trailer");
  TPDFObject* root = Trailer ? getDirectPDFObject(Trailer->ValueByName("Root"), false) : nullptr;
  if (!root || root->getType() != PDF_DICTIONARY)
    reportError("The trailer's Root entry is not a dictionary", "readCatalog", true);
  Catalog = static_cast<TPDFDictionary*>(root);
  RootPages = findOrBuildPagesRoot();
  Outlines = asDictionary(getDirectPDFObject(Catalog->ValueByName("Outlines"), false));
  Names = asDictionary(getDirectPDFObject(Catalog->ValueByName("Names"), false));
  Threads = asDictionary(getDirectPDFObject(Catalog->ValueByName("Threads"), false));
  AcroForm = asDictionary(getDirectPDFObject(Catalog->ValueByName("AcroForm"), false));
  StructTreeRoot = asDictionary(getDirectPDFObject(Catalog->ValueByName("StructTreeRoot"), false));
  ParentTreeNextKey = 0;
  if (StructTreeRoot) {
    auto* k = asNumber(getDirectPDFObject(StructTreeRoot->ValueByName("ParentTreeNextKey"), false));
    if (k) ParentTreeNextKey = static_cast<int32_t>(numberAsInt(k));
  }
  delete PageRefs;
  PageRefs = nullptr;
  PageRefs = new TPageRefs(this, maxPage, FMemUsage);
}

// The page-tree root: the catalog's Pages, else the first Pages dictionary of
// the file, else one rebuilt from the Page dictionaries that name it.
TPDFDictionary* TPDFReader::findOrBuildPagesRoot() {
  TPDFObject* pv = Catalog->ValueByName("Pages");
  if (auto* d = asDictionary(getDirectPDFObject(pv, false))) return d;

  const int32_t slots = static_cast<int32_t>(xrefObj.size());
  for (int32_t n = nextListedObject(1); n < slots && !Aborted(); n = nextListedObject(n + 1)) {
    auto* d = asDictionary(getPDFObject(n, false));
    if (d && getTypeName(d) == "Pages") return d;
  }
  if (!pv || pv->getType() != PDF_REFERENCE) return nullptr;
  if (getDirectPDFObject(pv, false)) return nullptr;  // Pages names something, just not a dictionary

  const int32_t rootNum = pv->objectNumber();
  TPDFDictionary* root = TPDFDictionary::createDictionary();
  root->setObjectNumber(rootNum);
  root->addNameItem("Type", "Pages");
  TPDFArray* kids = TPDFArray::createArray();
  kids->setObjectNumber(rootNum);
  int64_t count = 0;
  for (int32_t n = nextListedObject(1); n < slots && !Aborted(); n = nextListedObject(n + 1)) {
    auto* d = asDictionary(getPDFObject(n, false));
    if (!d || getTypeName(d) != "Page") continue;
    TPDFObject* parent = d->ValueByName("Parent");
    if (parent && !(parent->getType() == PDF_REFERENCE && parent->objectNumber() == rootNum)) continue;
    kids->addItem(TPDFIndirectObject::createIndirect(n));
    ++count;
  }
  root->addItem("Kids", kids);
  root->addNumberItem("Count", count);
  if (rootNum > 0 && rootNum < slots) {
    retireObject(xrefObj[rootNum]);
    xrefObj[rootNum] = root;
  } else {
    FOwnedRootPages = root;
  }
  return root;
}

void TPDFReader::readDocumentFacts() {
  if (auto* oc = asDictionary(getDirectPDFObject(Catalog->ValueByName("OCProperties"), false))) {
    OCGs = asArray(getDirectPDFObject(oc->ValueByName("OCGs"), false));
    if (auto* d = asDictionary(getDirectPDFObject(oc->ValueByName("D"), false)))
      OFFLayers = asArray(getDirectPDFObject(d->ValueByName("OFF"), false));
  }
  if (auto* c = asDictionary(getDirectPDFObject(Catalog->ValueByName("Collection"), false)))
    FIsCollection = c->ItemCount() > 0;
  if (auto* ext = asDictionary(getDirectPDFObject(Catalog->ValueByName("Extensions"), false))) {
    if (auto* adbe = asDictionary(getDirectPDFObject(ext->ValueByName("ADBE"), false))) {
      if (auto* v = asName(getDirectPDFObject(adbe->ValueByName("BaseVersion"), false)))
        FBaseVersion = v->Value();
      if (auto* l = asNumber(getDirectPDFObject(adbe->ValueByName("ExtensionLevel"), false)))
        FExtensionLevel = static_cast<int32_t>(numberAsInt(l));
    }
  }
  TPDFObject* oi = getDirectPDFObject(Catalog->ValueByName("OutputIntents"), false);
  if (auto* a = asArray(oi)) oi = getDirectPDFObject(a->getItems(0), false);
  auto* intent = asDictionary(oi);
  if (!intent) return;
  auto* s = asName(getDirectPDFObject(intent->ValueByName("S"), false));
  if (!s || s->Value().find("GTS_PDF") == RawByteString::npos) return;
  auto* meta = getDirectPDFObject(Catalog->ValueByName("Metadata"), false);
  if (!meta || meta->getType() != PDF_STREAM) return;
  RawByteString xmp;
  try {
    xmp = getStreamBytes(static_cast<TPDFStream*>(meta));
  } catch (const EPDFError&) {
    return;
  }
  const TPdfaClaim claim = readPdfaClaim(xmp);
  isPDFA = claim.claimed();
  PDFA_part = claim.part;
  PDFA_conformance = claim.conformance;
}

// ---------------------------------------------------------------------------
// Encryption dictionary and passwords.

namespace {
RawByteString firstDocumentId(TPDFReader* r) {
  if (!r->Trailer) return {};
  auto* id = asArray(r->getDirectPDFObject(r->Trailer->ValueByName("ID"), false));
  if (!id || id->itemCount() == 0) return {};
  auto* s = asString(r->getDirectPDFObject(id->getItems(0), false));
  return s ? s->Value() : RawByteString();
}
// Values an Encrypt dictionary's walk may visit and copy. A real one holds a
// few dozen; objects named many times from many levels would otherwise be
// copied once per path, a count that grows as a power of the depth.
constexpr int64_t kMaxEncryptValues = 4096;

// Values of a direct tree, counted until the count passes limit.
int64_t countDirectValues(TPDFObject* o, int64_t limit, int depth) {
  if (depth > PDF_MAX_NESTING) return limit + 1;
  int64_t n = 1;
  auto add = [&](TPDFObject* v) {
    if (v && n <= limit) n += countDirectValues(v, limit - n, depth + 1);
  };
  if (auto* d = asDictionary(o)) {
    for (TPDFObject* v : d->FArrayValue) add(v);
  } else if (auto* a = asArray(o)) {
    for (TPDFObject* v : a->FArray) add(v);
  }
  return n;
}

// Values of the Encrypt dictionary given by reference (crypt filters, keys,
// numbers) are made direct in place, so that reading its facts sees them.
// Its objects are read before any key exists, hence in the clear. Past the
// budget the rest stays as given, by reference.
void makeEntriesDirect(TPDFReader* r, TPDFObject* o, int depth, int64_t& budget) {
  if (depth > 4) return;
  auto fix = [&](TPDFObject*& v) {
    if (--budget < 0) return;
    if (v && v->getType() == PDF_REFERENCE) {
      TPDFObject* t = r->getDirectPDFObject(v, false);
      if (!t || t->getType() == PDF_REFERENCE || t->getType() == PDF_STREAM) return;
      budget -= countDirectValues(t, budget, 0);
      if (budget < 0) return;
      TPDFObject* copy = copyPDFObject(t);
      if (!copy) return;
      destroyPDFObject(v);
      v = copy;
    }
    if (v) makeEntriesDirect(r, v, depth + 1, budget);
  };
  if (auto* d = asDictionary(o)) {
    for (TPDFObject*& v : d->FArrayValue) fix(v);
  } else if (auto* a = asArray(o)) {
    for (TPDFObject*& v : a->FArray) fix(v);
  }
}
}  // namespace

void TPDFReader::readEncryptDictionary() {
  setStatus("Reading encryption dictionary");
  FEncryptionType.clear();
  FEncryptMetadata = true;
  FEncryptOnlyAttachments = false;
  if (!Trailer || Trailer->indexOfKey("Encrypt") < 0) return;
  TPDFObject* v = Trailer->ValueByName("Encrypt");
  TPDFObject* d = getDirectPDFObject(v, false);
  if (!d || d->getType() != PDF_DICTIONARY) {
    Trailer->removeItem("Encrypt", true);
    return;
  }
  EncDic = static_cast<TPDFDictionary*>(d);
  int64_t budget = kMaxEncryptValues;
  makeEntriesDirect(this, EncDic, 0, budget);
  // The Encrypt dictionary's own strings are stored in the clear.
  FEncryptObjNum = v && v->getType() == PDF_REFERENCE ? v->objectNumber() : -1;
  FEncryptionType = "40";
  FDocumentID = firstDocumentId(this);

  TEncryptDictFacts facts;
  TEncryptDictStatus status = readEncryptDictFacts(EncDic, facts);
  if (status == TEncryptDictStatus::UnknownRevision)
    reportError("Unknown encryption type (" + std::to_string(facts.revision) + ")", "readTrailer",
                true);
  // Streams or strings that cannot be decrypted must not pass as clear data.
  if (status == TEncryptDictStatus::UnknownCryptFilter)
    reportError("Unknown crypt filter", "readEncryptDictionary", true);
  FEncryptFacts = facts;
  FEncryptMetadata = facts.encryptMetadata;
  FPermissions = facts.permissions;
  FIsEncrypted = true;
  StrCipher = facts.strCipher;
  StmCipher = facts.stmCipher;
  FEncryptionType = facts.encryptionType;
  FEncryptOnlyAttachments = facts.encryptOnlyAttachments;
  if (status == TEncryptDictStatus::IllegalLength)
    PDFTokeniser->throwError("Illegal Length value.", "readEncryptDictionary");

  const TPasswordMatch m =
      PDFDecryption->openWithPassword(facts, FDocumentID, FPassword, FPasswordAnsi);
  if (facts.revision >= 5) {
    // The owner password leaves the flag set: the open sequence's check
    // then lets it read the catalog. The empty user password opens as it
    // does in the older revisions.
    FHasUserPassword = m != TPasswordMatch::User && m != TPasswordMatch::EmptyUser;
    if (m == TPasswordMatch::EmptyUser) FPassword.clear();
    return;
  }
  switch (m) {
    case TPasswordMatch::EmptyUser:
      FPassword.clear();
      break;
    case TPasswordMatch::None:
      FHasUserPassword = true;
      reportError("Bad user password", "readEncryptDictionary", true);
      break;
    default:
      break;
  }
}

bool TPDFReader::checkUserPassword(const UnicodeString& passwd) {
  if (!EncDic) return false;
  const RawByteString pw = passwordToBytes(passwd, true);
  FDocumentID = firstDocumentId(this);
  TEncryptDictFacts facts;
  TEncryptDictStatus status = readEncryptDictFacts(EncDic, facts);
  if (status == TEncryptDictStatus::UnknownRevision)
    reportError("Unknown encryption type (" + std::to_string(facts.revision) + ")",
                "checkUserPassword", true);
  if (status == TEncryptDictStatus::UnknownCryptFilter)
    reportError("Unknown crypt filter", "checkUserPassword", true);
  if (status == TEncryptDictStatus::IllegalLength)
    PDFTokeniser->throwError("Illegal key length value.", "checkUserPassword");
  const bool ok =
      PDFDecryption->checkPassword(facts, FDocumentID, pw, passwordToBytes(passwd, false));
  if (ok) FPassword = pw;
  return ok;
}

// ---------------------------------------------------------------------------
// Release. Runs from the destructor and when the constructor fails, so every
// step copes with a half-built reader.

bool TPDFReader::retireObject(TPDFObject* obj) noexcept {
  if (!obj || obj->isDestroyed()) return true;
  try {
    FRetiredObjects.push_back(obj);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void TPDFReader::releaseAll() noexcept {
  useFCS = false;
  closeFileStream();
  cleanXrefObjs();

  delete PDFDecryption;
  PDFDecryption = nullptr;
  delete PageRefs;
  PageRefs = nullptr;

  freeCachedObject(Trailer, this);
  Trailer = nullptr;
  if (StructTreeRoot) freeCachedObject(StructTreeRoot, this);
  StructTreeRoot = nullptr;

  freeObjectList(OutlinesObjects, this);
  OutlinesObjects = nullptr;
  freeObjectList(OutlinesObjectsDests, nullptr);
  OutlinesObjectsDests = nullptr;
  for (TPDFObjectList** l : {&NamesObjects, &Names_Dests, &Names_AP, &Names_JavaScript,
                             &Names_Pages, &Names_Templates, &Names_IDS, &Names_URLS,
                             &Names_EmbeddedFiles, &Names_AlternatePresentations,
                             &Names_Renditions}) {
    freeObjectList(*l, this);
    *l = nullptr;
  }
  for (TPDFObjectsList*& l : ClassMap_cache) {
    freeObjectList(l, this);
    l = nullptr;
  }
  ClassMap_cache.clear();

  // Cached objects still shared with other owners stay with them. A stream
  // whose data lie in our input forgets that location first, so releasing
  // it can never touch the input file.
  auto release = [this](TPDFObject* o) {
    if (!o || o->isDestroyed() || o->RefCount != 0) return;
    if (o->getType() == PDF_STREAM) {
      auto* s = static_cast<TPDFStream*>(o);
      if (s->FLocation == FFileName) s->FLocation.clear();
      s->FSource.reset();
      s->FReaderDocument = false;
    }
    destroyPDFObject(o);
  };
  // Made by the reader and unreadable from the file: they go with it
  // whatever counts the imports left on them.
  for (TPDFObject* o : FNumberedDirectPages)
    if (!o->isDestroyed()) o->RefCount = 0;
  FNumberedDirectPages.clear();
  xrefObj.forEachHeld([&release](size_t, TPDFObject*& o) {
    release(o);
    o = nullptr;
  });
  xrefObj.clear();
  for (TPDFObject* o : FRetiredObjects) release(o);
  FRetiredObjects.clear();
  if (FOwnedRootPages) release(FOwnedRootPages);
  FOwnedRootPages = nullptr;

  FObjStmCache.reset();
  CachedObjStmSize = 0;
  FOffsetIndex.reset();
  delete FontsCollection;
  FontsCollection = nullptr;
  delete ImagesCollection;
  ImagesCollection = nullptr;
  for (TPDFObjectList** l : {&PageExGsCollection, &LayersCollection, &AlphasCollection}) {
    freeObjectList(*l, this);
    *l = nullptr;
  }
  xref.clear();
  Catalog = nullptr;
  AcroForm = nullptr;
  Threads = nullptr;
  RootPages = nullptr;
  Outlines = nullptr;
  Names = nullptr;
  EncDic = nullptr;
  OCGs = nullptr;
  OFFLayers = nullptr;
  EnumDestinationRootObject = nullptr;
  FPassword.clear();
  FPasswordAnsi.clear();
}

void TPDFReader::IncCThreads() {
  std::lock_guard<std::recursive_mutex> lock(FCS);
  ++cThreads;
}

void TPDFReader::DecCThreads() {
  std::lock_guard<std::recursive_mutex> lock(FCS);
  --cThreads;
}
