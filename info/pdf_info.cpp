#include "pdf_info.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codepage.h"
#include "pdf_filters.h"
#include "pdf_text_strings.h"
#include "utils.h"

// ---------------------------------------------------------------------------
// Outline copies

TOutlineCopies& TOutlineCopies::operator=(TOutlineCopies&& other) noexcept {
  if (this != &other) {
    reset(other.list_);
    other.list_ = nullptr;
  }
  return *this;
}

void TOutlineCopies::reset(TPDFObjectsList* list) noexcept {
  TPDFObjectsList* old = list_;
  list_ = list;
  if (!old || old == list) return;
  // Every entry is a copy made for this list alone, whatever its numbers.
  for (TPDFObject* o : old->FList) destroyPDFObject(o);
  old->removeAllObjs();
  delete old;
}

TPDFObjectsList* cloneObjectsList(const TPDFObjectsList* list) {
  if (!list) return nullptr;
  TOutlineCopies result(new TPDFObjectsList());  // frees what was copied if this throws
  for (int32_t i = 0; i < list->ItemCount(); ++i) {
    std::unique_ptr<TPDFObject, void (*)(TPDFObject*)> copy(copyPDFObject(list->getObject(i)),
                                                             [](TPDFObject* o) { destroyPDFObject(o); });
    if (!copy) continue;
    result.get()->addNewObject(copy.get());
    copy.release();
  }
  return result.release();
}

// ---------------------------------------------------------------------------
// Record

void TScrutarParams::Init() {
  ver.clear();
  isEncrypted = false;
  encryptionType.clear();
  encryptMeta = true;
  permissions = 0xFFFF;
  encryptRevision = 0;
  hasOpenPassword = false;
  onlyAttachmentsEncrypted = false;
  isLinearized = false;
  isSigned = false;
  isPDFA = false;
  numPages = 0;
  docTitle.clear();
  docAuthor.clear();
  docSubject.clear();
  docKeywords.clear();
  originTool.clear();
  docProducer.clear();
  hasAcroForms = false;
  hasMetadata = false;
  isTagged = false;
  hasOutlines = false;
  hasOutlineItems = false;
  ModDate.clear();
  CreateDate.clear();
  MetadataStr.clear();
  OutlineObjs.reset();
  Fonts.clear();
  Pages.clear();
  hideMenuBar = false;
  hideToolbar = false;
  hideWindowUI = false;
  fitWindow = false;
  centerWindow = false;
  displayDocTitle = false;
  pageLayout = 0;
  pageMode = 0;
  openMagn = 100;
  openAtPage = 1;
}

namespace {

bool equalsNoCaseAscii(const RawByteString& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

int32_t codeOf(const RawByteString& name, const char* const* names, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (equalsNoCaseAscii(name, names[i])) return i + 1;
  return 0;
}

// A direct Boolean entry that is true.
bool directTrue(TPDFDictionary* dict, const char* key) {
  TPDFObject* v = dict->ValueByName(key);
  return v && v->getType() == PDF_BOOLEAN && static_cast<TPDFBoolean*>(v)->Value();
}

UnicodeString infoString(TPDFReader* reader, TPDFDictionary* info, const char* key) {
  TPDFString* s = asString(reader->getPDFObject(info->ValueByName(key)));
  return s ? decodePDFTextString(s->Value()) : UnicodeString();
}

UnicodeString infoDate(TPDFReader* reader, TPDFDictionary* info, const char* key) {
  try {
    TPDFString* s = asString(reader->getPDFObject(info->ValueByName(key)));
    return s ? pdfDateText(s->Value()) : UnicodeString();
  } catch (const EPDFError&) {
    return {};
  }
}

// The stream's data decoded through its filters, at most kMaxMetadataBytes
// per step; empty when decoding fails or passes the ceiling. As on the
// reader's own stream path, a Crypt filter passes the data: loading the
// stream has decrypted what its file encrypted, and the Identity filter of
// clear metadata in an encrypted file asks for nothing more.
RawByteString metadataBytes(TPDFReader* reader, TPDFStream* stream) {
  reader->readPDFStreamObject(stream);
  const RawByteString raw =
      stream->streamType() == DISK_STM ? reader->getStreamBytesRaw(stream) : stream->MemoryStream();
  try {
    TFilterChainOptions opts;
    opts.applyParms = true;
    opts.doc = reader;
    opts.maxOutput = kMaxMetadataBytes;
    opts.cryptFilterPasses = true;
    RawByteString xmp = decodeFilterChain(raw, stream->Attributes(), opts);
    if (static_cast<int64_t>(xmp.size()) > kMaxMetadataBytes) return {};
    return xmp;
  } catch (const EPDFError&) {
    return {};
  }
}

void gatherOutlineObjects(TPDFReader* reader, TScrutarParams& params) {
  if (!reader->Outlines) return;
  struct WalkList {
    TPDFObjectsList* list = nullptr;
    ~WalkList() {
      // The walk's objects belong to the reader's object cache.
      if (list) list->removeAllObjs();
      delete list;
    }
  } walk;
  enumObjects(reader, reader->Outlines, walk.list, TEnumModeSet::fromBits(4098));
  if (walk.list) params.OutlineObjs.reset(cloneObjectsList(walk.list));
}

// The outline item that the link `key` of `from` names: a reference followed
// to a dictionary that is neither the outline root nor a page (the gathering
// walk takes neither). The one rule for every link the Bookmark collection
// follows, and so for whether the outline has an item at all.
TPDFDictionary* outlineLink(TPDFReader* reader, TPDFDictionary* from, const char* key) {
  TPDFDictionary* root = reader->Outlines;
  const int32_t rootNumber = root ? root->objectNumber() : 0;
  TPDFObject* v = from->ValueByName(key);
  if (!v || v->getType() != PDF_REFERENCE || v->objectNumber() == rootNumber) return nullptr;
  TPDFDictionary* item = asDictionary(reader->getDirectPDFObject(v, false));
  if (!item || item == root || item->objectNumber() == rootNumber || getTypeName(item) == "Page") return nullptr;
  return item;
}

// What the gathering walk enters of the root: nothing of a root typed Page.
TPDFDictionary* firstOutlineItem(TPDFReader* reader) {
  TPDFDictionary* root = reader->Outlines;
  if (!root || getTypeName(root) == "Page") return nullptr;
  return outlineLink(reader, root, "First");
}

}  // namespace

bool isLinearizedAsItStands(TPDFReader* reader) {
  if (!reader || !reader->isLinearized()) return false;
  // The format keeps the whole dictionary in the first 1024 bytes; a little
  // more is read so that a long header line does not cut it.
  RawByteString head = reader->readBytes(0, 4096);
  const size_t marker = head.find("%PDF-");
  if (marker == RawByteString::npos) return false;
  head.erase(0, marker);
  std::unique_ptr<TPDFObject, void (*)(TPDFObject*)> first(nullptr, [](TPDFObject* o) {
    if (isParserMarker(o)) dropParserMarker(o);
    else destroyPDFObject(o);
  });
  try {
    TPDFTokeniser tok(head);
    tok.nextValidToken();
    if (tok.getTokenType() != TOKEN_NUMBER) return false;
    tok.nextValidToken();
    if (tok.getTokenType() != TOKEN_NUMBER) return false;
    tok.nextValidToken();
    if (tok.getTokenType() != TOKEN_KEYWORD || tok.getStringValue() != "obj") return false;
    TPDFParser parser(&tok);
    parser.noStreamDetection = true;
    first.reset(parser.readObject());
  } catch (const EPDFError&) {
    return false;
  }
  TPDFDictionary* lin = asDictionary(first.get());
  if (!lin || !asNumber(lin->ValueByName("Linearized"))) return false;
  TPDFNumber* length = asNumber(lin->ValueByName("L"));
  // Bytes before the header are no part of the document: its length counts
  // from "%PDF-", as its offsets do for the readers that tolerate them.
  return length && !length->isRealNumber() && length->Value() == reader->fileSize() - static_cast<int64_t>(marker);
}

int32_t pageLayoutCode(const RawByteString& name) {
  static const char* const names[] = {"singlepage",   "onecolumn",   "twocolumnleft",
                                      "twocolumnright", "twopageleft", "twopageright"};
  return codeOf(name, names, 6);
}

int32_t pageModeCode(const RawByteString& name) {
  static const char* const names[] = {"usenone", "useoutlines",    "usethumbs",
                                      "useoc",   "useattachments", "fullscreen"};
  return codeOf(name, names, 6);
}

int32_t collectDocumentInfo(TPDFReader* reader, TScrutarParams& params) {
  params.Init();
  if (!reader) return -1;

  params.ver = ansiToUnicode(reader->PDFVersion());
  params.extLevel = std::to_string(reader->PDFExtensionLevel());
  params.numPages = reader->getNumberOfPagesFound();
  params.isLinearized = isLinearizedAsItStands(reader);
  params.isSigned = reader->isSigned();

  if (reader->isEncrypted()) {
    params.isEncrypted = true;
    params.permissions = reader->Permissions();
    params.encryptRevision = reader->FEncryptFacts.revision;
    params.encryptionType = ansiToUnicode(reader->EncryptionType());
    params.hasOpenPassword = reader->hasUserPassword();
    params.onlyAttachmentsEncrypted = reader->EncryptOnlyAttachments();
    params.encryptMeta = reader->EncryptMetadata();
  }

  TPDFDictionary* catalog = reader->Catalog;
  if (catalog) {
    TPDFObject* prefs = catalog->ValueByName("ViewerPreferences");
    if (prefs && prefs->getType() == PDF_REFERENCE) prefs = reader->getDirectPDFObject(prefs, false);
    if (TPDFDictionary* vp = asDictionary(prefs)) {
      params.hideToolbar = directTrue(vp, "HideToolbar");
      params.hideMenuBar = directTrue(vp, "HideMenubar");
      params.hideWindowUI = directTrue(vp, "HideWindowUI");
      params.fitWindow = directTrue(vp, "FitWindow");
      params.centerWindow = directTrue(vp, "CenterWindow");
      params.displayDocTitle = directTrue(vp, "DisplayDocTitle");
    }
    if (TPDFName* layout = asName(catalog->ValueByName("PageLayout")))
      params.pageLayout = pageLayoutCode(layout->Value());
    params.openMagn = getOpenActionZoom(reader);
    params.openAtPage = getOpenActionPage(reader);
    if (TPDFName* mode = asName(catalog->ValueByName("PageMode")))
      params.pageMode = pageModeCode(mode->Value());
  }

  if (reader->Trailer) {
    TPDFObject* infoEntry = reader->Trailer->ValueByName("Info");
    if (TPDFDictionary* info = asDictionary(infoEntry ? reader->getPDFObject(infoEntry) : nullptr)) {
      params.docTitle = infoString(reader, info, "Title");
      params.docSubject = infoString(reader, info, "Subject");
      params.docKeywords = infoString(reader, info, "Keywords");
      params.docAuthor = infoString(reader, info, "Author");
      params.originTool = infoString(reader, info, "Creator");
      params.docProducer = infoString(reader, info, "Producer");
      params.CreateDate = infoDate(reader, info, "CreationDate");
      params.ModDate = infoDate(reader, info, "ModDate");
    }
  }

  if (catalog) {
    params.hasAcroForms = catalog->indexOfKey("AcroForm") >= 0;
    params.hasOutlines = catalog->indexOfKey("Outlines") >= 0;
    params.hasOutlineItems = firstOutlineItem(reader) != nullptr;
    if (params.hasOutlines && params.command.find("bkms") != RawByteString::npos)
      gatherOutlineObjects(reader, params);
    params.isTagged = catalog->indexOfKey("StructTreeRoot") >= 0;
    params.hasMetadata = false;
    if (TPDFStream* xmp = asStream(reader->getDirectPDFObject(catalog->ValueByName("Metadata"), false))) {
      params.hasMetadata = true;
      const RawByteString bytes = metadataBytes(reader, xmp);
      params.MetadataStr = decodeTextString(bytes);
      // The packet's own claim, whatever the output intents say.
      params.isPDFA = readPdfaClaim(bytes).claimed();
    }
  }
  return 0;
}

bool readPageInfo(TPDFReader* reader, int32_t page, TPageInfo& out) {
  TPDFDictionary* pageObj = reader->getPageObject(page, true);
  if (!pageObj) return false;
  struct Release {
    TPDFDictionary*& p;
    TPDFReader* r;
    ~Release() { r->releasePageObject(p); }
  } release{pageObj, reader};
  out.CB = reader->getPageCropBox(pageObj);
  out.MB = reader->getPageSize(static_cast<TPDFObject*>(pageObj));
  out.Rotation = reader->getPageRotation(pageObj);
  out.pageNum = page;
  out.parsed = true;
  return true;
}

namespace {

// The object numbers of the outline items among the copies: what the root's
// First and the items' First and Next reach (the viewer's walk). Action
// dictionaries, file specifications and the like reached from an item are
// not items; neither is the root when a damaged link leads back to it.
std::unordered_set<int32_t> outlineItemNumbers(TPDFReader* reader, const TPDFObjectsList* outlineObjs) {
  std::unordered_map<int32_t, TPDFDictionary*> byNumber;
  for (int32_t i = 0; i < outlineObjs->ItemCount(); ++i) {
    TPDFObject* obj = outlineObjs->getObject(i);
    if (obj && obj->getType() == PDF_REFERENCE) obj = reader->getDirectPDFObject(obj, false);
    if (TPDFDictionary* dict = asDictionary(obj)) byNumber.emplace(dict->objectNumber(), dict);
  }
  std::unordered_set<int32_t> items;
  std::vector<TPDFDictionary*> stack;
  auto reach = [&](TPDFDictionary* item) {
    if (!item) return;
    auto it = byNumber.find(item->objectNumber());
    if (it != byNumber.end() && items.insert(it->first).second) stack.push_back(it->second);
  };
  reach(firstOutlineItem(reader));
  while (!stack.empty()) {
    TPDFDictionary* item = stack.back();
    stack.pop_back();
    reach(outlineLink(reader, item, "First"));
    reach(outlineLink(reader, item, "Next"));
  }
  return items;
}

// Dest as text: the page of an explicit destination (its first element's
// number as it stands, or the page a reference names, -1 for none); a named
// destination's name, not looked up.
UnicodeString destinationText(TPDFReader* reader, TPDFObject* dest) {
  if (TPDFArray* arr = asArray(dest); arr && arr->itemCount() >= 1) {
    TPDFObject* first = arr->getItems(0);
    if (TPDFNumber* n = asNumber(first)) return std::to_string(numberAsInt(n));
    if (first && first->getType() == PDF_REFERENCE) return std::to_string(reader->getPageNumFromObj(first));
  } else if (TPDFString* s = asString(dest)) {
    return ansiToUnicode(s->Value());
  } else if (TPDFName* n = asName(dest)) {
    return ansiToUnicode(unescapeNameChars(n->Value()));
  }
  return {};
}

}  // namespace

std::vector<TBookmarkInfo> collectBookmarks(TPDFReader* reader, const TPDFObjectsList* outlineObjs) {
  std::vector<TBookmarkInfo> items;
  if (!reader || !outlineObjs) return items;
  const std::unordered_set<int32_t> itemNumbers = outlineItemNumbers(reader, outlineObjs);
  std::unordered_map<int32_t, int32_t> positionOf;  // object number -> 1-based position
  auto linkOf = [](TPDFDictionary* dict, const char* key) {
    TPDFObject* v = dict->ValueByName(key);
    return v && v->getType() == PDF_REFERENCE ? v->objectNumber() : -1;
  };
  for (int32_t i = 0; i < outlineObjs->ItemCount(); ++i) {
    TPDFObject* obj = outlineObjs->getObject(i);
    if (obj && obj->getType() == PDF_REFERENCE) obj = reader->getDirectPDFObject(obj, false);
    TPDFDictionary* dict = asDictionary(obj);
    if (!dict || !itemNumbers.count(dict->objectNumber())) continue;
    TBookmarkInfo item;
    item.objNum = dict->objectNumber();
    if (!positionOf.emplace(item.objNum, static_cast<int32_t>(items.size()) + 1).second) continue;

    TPDFObject* title = dict->ValueByName("Title");
    if (title && title->getType() == PDF_REFERENCE) title = reader->getDirectPDFObject(title, false);
    if (TPDFString* s = asString(title)) item.title = decodePDFTextString(s->Value());
    item.dest = destinationText(reader, getOutlineItemDestination(reader, dict));
    item.prev = linkOf(dict, "Prev");
    item.next = linkOf(dict, "Next");
    item.first = linkOf(dict, "First");
    item.last = linkOf(dict, "Last");
    item.parent = linkOf(dict, "Parent");
    items.push_back(std::move(item));
  }
  auto position = [&](int32_t objNum) {
    if (objNum <= 0) return -1;
    auto it = positionOf.find(objNum);
    return it == positionOf.end() ? -1 : it->second;
  };
  for (TBookmarkInfo& item : items) {
    item.prev = position(item.prev);
    item.next = position(item.next);
    item.first = position(item.first);
    item.last = position(item.last);
    item.parent = position(item.parent);
  }
  return items;
}
