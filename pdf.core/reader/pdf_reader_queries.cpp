// Page-copy operations, outlines and small document queries.
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "pdf_content_marks.h"
#include "pdf_reader.h"
#include "pdf_reader_internal.h"
#include "utils.h"

namespace {

constexpr uint32_t kPageWalkFlags = 268;        // noAnnotations, noArticleBeads, enumPages
constexpr uint32_t kPageWalkBeadsFlags = 260;   // noAnnotations, enumPages
constexpr uint32_t kOutlineWalkFlags = 4098;    // noPages, enumOutlines

// A page walk that fails part-way (a broken object deep in the resources)
// hands nothing out, so what it collected so far is released here. The root
// the caller passed in stays with the caller; a root the walk made itself
// (a temporary page or a copy) goes with the rest.
class TCollectedGuard {
 public:
  TCollectedGuard(TPDFObjectsArray& objs, TPDFReader* reader, TPDFObject* callersRoot,
                  TPDFObject* ownRoot)
      : objs_(objs), reader_(reader), callersRoot_(callersRoot), ownRoot_(ownRoot) {}
  ~TCollectedGuard() {
    if (done_) return;
    if (callersRoot_) std::erase(objs_, callersRoot_);
    releaseObjectsArray(objs_, reader_);
    objs_.clear();
    if (ownRoot_) destroyPDFObject(ownRoot_);  // nothing happens when it was in the list
  }
  void dismiss() { done_ = true; }
  TCollectedGuard(const TCollectedGuard&) = delete;
  TCollectedGuard& operator=(const TCollectedGuard&) = delete;

 private:
  TPDFObjectsArray& objs_;
  TPDFReader* reader_;
  TPDFObject* callersRoot_;
  TPDFObject* ownRoot_;
  bool done_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Page copy.

// Completes a page with the boundaries, rotation and resources it inherits,
// so that it stands alone once its Parent is no longer followed.
void TPDFReader::fixPageBoundariesAndResources(TPDFObject* pageObj) {
  auto* page = asDictionary(pageObj);
  if (!page) return;
  for (const char* key : {"MediaBox", "CropBox", "Rotate", "Resources"}) {
    if (page->indexOfKey(key) >= 0) continue;
    if (TPDFObject* v = inheritedValue(page, key)) page->addNewItem(key, copyPDFObject(v));
  }
}

TPDFObjectsArray TPDFReader::readPageObjectsIntoArray(int32_t page) {
  TPDFObjectsArray objs;
  TPDFDictionary* pd = getPageObject(page, true);
  if (!pd) return objs;
  if (isCachedObject(pd)) {
    // The walk hands out and the caller frees its own copy, never the cached page.
    const int32_t n = pd->objectNumber();
    auto* copy = asDictionary(copyPDFObject(pd));
    if (!copy) return objs;
    copy->setObjectNumber(n);
    pd = copy;
  }
  TCollectedGuard guard(objs, this, nullptr, pd);
  pd->removeItem("B", true);
  pd->removeItem("Annots", true);
  fixPageBoundariesAndResources(pd);
  ::enumObjects(this, pd, objs, TEnumModeSet::fromBits(kPageWalkFlags), "", pd->objectNumber(),
              FMemUsage, TSubsetFontInfoA{});
  if (objs.empty() || objs.front() != pd) prependObject(pd, objs);
  guard.dismiss();
  return objs;
}

TPDFObjectsArray TPDFReader::readPageObjectsIntoArray(TPDFObject* pageObj, TEnumModeSet enums,
                                                      const TSubsetFontInfoA& subsetFonts) {
  TPDFObjectsArray objs;
  auto* page = asDictionary(getDirectPDFObject(pageObj, false));
  if (!page) return objs;
  TCollectedGuard guard(objs, this, page, nullptr);
  fixPageBoundariesAndResources(page);
  ::enumObjects(this, page, objs, TEnumModeSet::fromBits(kPageWalkFlags) | enums, "",
              page->objectNumber(), FMemUsage, subsetFonts);
  guard.dismiss();
  return objs;
}

TIntegerArray TPDFReader::readPageObjNumbersIntoArray(TPDFObject* pageObj, bool readArticleBeads,
                                                      bool useObjNumsCache) {
  TIntegerArray numbers;
  auto* page = asDictionary(getDirectPDFObject(pageObj, false));
  if (!page) return numbers;
  fixPageBoundariesAndResources(page);
  ::enumObjects(this, page, numbers,
              TEnumModeSet::fromBits(readArticleBeads ? kPageWalkBeadsFlags : kPageWalkFlags),
              useObjNumsCache, FMemUsage);
  return numbers;
}

void TPDFReader::deletePageMarkedContent(TPDFObject* pageObj, const RawByteString& mark) {
  deletePageMarkedContent(pageObj, std::set<RawByteString>{mark});
}

void TPDFReader::deletePageMarkedContent(TPDFObject* pageObj, const std::set<RawByteString>& marks) {
  TPDFObject* obj = getDirectPDFObject(pageObj, false);
  if (!obj || marks.empty()) return;
  std::vector<TPDFStream*> streams;
  TPDFDictionary* fonts = nullptr;
  if (auto* page = asDictionary(obj)) {
    fonts = getPageFontsObjects(page, nullptr);
    obj = getPageContentObjects(page);
    if (auto* a = asArray(obj)) {
      for (int32_t i = 0; i < a->itemCount(); ++i)
        if (auto* s = asStream(getDirectPDFObject(a->getItems(i), false))) streams.push_back(s);
    }
  } else if (auto* form = asStream(obj); form && form->Attributes()) {
    if (TPDFObject* res = form->Attributes()->ValueByName("Resources")) fonts = getPageFontsObjects(nullptr, res);
  }
  if (auto* s = asStream(obj)) streams.push_back(s);
  // The streams of a page are one content, divided anywhere between tokens.
  THiddenContentFilter filter(marks, [this, fonts](const RawByteString& name) -> std::optional<TGlyphAdvances> {
    if (!fonts) return std::nullopt;
    return TGlyphAdvances::read(*this, fonts->ValueByName(name));
  });
  for (size_t i = 0; i < streams.size(); ++i) {
    TPDFStream* stm = streams[i];
    bool changed = false;
    const RawByteString data = filter.filter(getStreamBytes(stm), changed, i + 1 == streams.size());
    if (!changed) continue;
    stm->setStreamContent(flateEncode(data, kFlateLevelPageContent));
    TPDFDictionary* attrs = stm->Attributes();
    // The old decoding parameters describe the old filter: they go with it.
    attrs->removeItem("DecodeParms", true);
    attrs->removeItem("DP", true);
    attrs->removeItem("DL", true);
    attrs->addNameItem("Filter", "FlateDecode");
  }
}

// ---------------------------------------------------------------------------
// Outlines.

void TPDFReader::readOutlines(bool splitMode) {
  if (Aborted()) return;
  setStatus("Reading outlines ");
  if (!Outlines) return;
  ::enumObjects(this, Outlines, OutlinesObjects, TEnumModeSet::fromBits(kOutlineWalkFlags),
              outlineWalk);
  if (!splitMode || !OutlinesObjects) return;
  for (int32_t i = 0; i < OutlinesObjects->ItemCount(); ++i) {
    auto* item = asDictionary(OutlinesObjects->getObject(i));
    if (!item || (item->indexOfKey("Title") < 0 && item->indexOfKey("Dest") < 0)) continue;
    TPDFArray* explicitDest = explicitDestination(this, getOutlineItemDestination(this, item));
    if (!explicitDest || explicitDest->itemCount() < 1) continue;
    TPDFObject* target = explicitDest->getItems(0);
    if (!target || target->getType() == PDF_NULL) continue;
    int32_t pageNum = -1;
    if (auto* index = asNumber(target)) {
      // A page index, 0 for the first page.
      const int64_t i = numberAsInt(index);
      TPDFIndirectObject* ref = PageRefs && i >= 0 && i < getNumberOfPages()
                                    ? PageRefs->getPageOrigRef(static_cast<int32_t>(i) + 1)
                                    : nullptr;
      if (ref) pageNum = ref->objectNumber();
    } else if (auto* pageDict = asDictionary(getDirectPDFObject(target, false))) {
      pageNum = pageDict->objectNumber();
    }
    if (pageNum <= 0) continue;
    if (!OutlinesObjectsDests) OutlinesObjectsDests = new TPDFObjectsList;
    auto* bucket = asDictionary(OutlinesObjectsDests->objByNum(pageNum));
    if (!bucket) {
      bucket = TPDFDictionary::createDictionary();
      bucket->setObjectNumber(pageNum);
      OutlinesObjectsDests->addNewObject(bucket);
    }
    bucket->addNewItem(std::to_string(bucket->ItemCount() + 1),
                       TPDFIndirectObject::createIndirect(item->objectNumber()));
  }
}

TPDFObject* getOutlineItemDestination(TPDFReader* reader, TPDFDictionary* item) {
  if (!reader || !item) return nullptr;
  TPDFObject* dest = item->ValueByName("Dest");
  if (!dest) dest = item->ValueByName("D");
  // An item that goes to its page through a GoTo action goes there like one
  // with a destination; other actions (a remote file, a link) go nowhere here.
  if (!dest) {
    if (auto* action = asDictionary(reader->getDirectPDFObject(item->ValueByName("A"), false))) {
      if (auto* s = asName(action->ValueByName("S")); s && s->Value() == "GoTo") dest = action->ValueByName("D");
    }
  }
  return dest ? reader->getDirectPDFObject(dest, false) : nullptr;
}

// ---------------------------------------------------------------------------
// Destinations.

TPDFArray* explicitDestination(TPDFReader* reader, TPDFObject* dest) {
  if (!reader) return nullptr;
  dest = reader->getDirectPDFObject(dest, false);
  RawByteString name;
  if (auto* s = asString(dest)) {
    name = s->Value();
  } else if (auto* n = asName(dest)) {
    name = n->Value();
  } else {
    return asArray(dest);
  }
  if (!reader->NamesObjects) return nullptr;
  TPDFObject* named = reader->getDirectPDFObject(reader->NamesObjects->ValueByName(name), false);
  if (auto* d = asDictionary(named)) named = reader->getDirectPDFObject(d->ValueByName("D"), false);
  return asArray(named);
}

// ---------------------------------------------------------------------------
// Open action.

namespace {

// The catalog's OpenAction destination array (an action's D unresolved).
TPDFArray* openActionDestination(TPDFReader* reader) {
  if (!reader || !reader->Catalog) return nullptr;
  TPDFObject* oa = reader->Catalog->ValueByName("OpenAction");
  if (!oa) return nullptr;
  oa = reader->getDirectPDFObject(oa, false);
  if (auto* d = asDictionary(oa); d && d->indexOfKey("D") >= 0) oa = d->ValueByName("D");
  return asArray(oa);
}

}  // namespace

int32_t getOpenActionZoom(TPDFReader* reader) {
  try {
    TPDFArray* dest = openActionDestination(reader);
    if (!dest) return 0;
    int32_t r = 0;
    for (int32_t i = 0; i < dest->itemCount(); ++i) {
      auto* n = asName(dest->getItems(i));
      if (!n) continue;
      const RawByteString& v = n->Value();
      if (v == "FitH") r = 3;
      else if (v == "FitV") r = 4;
      else if (v == "FitBH") r = 5;
      else if (v == "Fit") r = 2;
      else if (v == "XYZ") {
        if (auto* z = asNumber(dest->getItems(i + 3))) {
          double scaled = numberAsReal(z) * 100.0;
          if (std::isfinite(scaled) && std::fabs(scaled) < 2e9)
            r = static_cast<int32_t>(std::nearbyint(scaled));
        }
        if (r == 100) r = 1;
      }
    }
    return r;
  } catch (...) {
    return 0;
  }
}

int32_t getOpenActionPage(TPDFReader* reader) {
  try {
    TPDFArray* dest = openActionDestination(reader);
    if (!dest || dest->itemCount() < 1) return 1;
    TPDFObject* first = dest->getItems(0);
    if (auto* n = asNumber(first)) return static_cast<int32_t>(numberAsInt(n));
    if (!first || first->getType() != PDF_REFERENCE) return 1;
    TPDFObject* target = reader->getDirectPDFObject(first, false);
    if (!target) return 1;
    // The page list answers by object number; the same page as a linear search.
    if (reader->PageRefs) {
      int32_t p = reader->getPageNumFromObj(target);
      TPDFDictionary* pd = p > 0 ? reader->getPageObject(p) : nullptr;
      if (pd && pd->objectNumber() == target->objectNumber()) return p;
    }
    const int32_t count = reader->getNumberOfPages();
    for (int32_t p = 1; p <= count; ++p) {
      TPDFDictionary* pd = reader->getPageObject(p);
      if (pd && pd->objectNumber() == target->objectNumber()) return p;
    }
    return 1;
  } catch (...) {
    return 1;
  }
}

// ---------------------------------------------------------------------------
// XMP and signatures.

RawByteString getXmpAttributeValue(const RawByteString& text, int32_t pos) {
  size_t i = pos > 0 ? static_cast<size_t>(pos) - 1 : 0;
  auto skipSpaces = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  skipSpaces();
  if (i >= text.size()) return {};
  RawByteString value;
  if (text[i] == '=') {
    ++i;
    skipSpaces();
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      ++i;
      size_t end = text.find_first_of("\"'", i);
      value = text.substr(i, end == RawByteString::npos ? RawByteString::npos : end - i);
    } else {
      size_t end = text.find(' ', i);
      value = text.substr(i, end == RawByteString::npos ? RawByteString::npos : end - i);
    }
  } else if (text[i] == '>') {
    ++i;
    size_t end = text.find('<', i);
    value = text.substr(i, end == RawByteString::npos ? RawByteString::npos : end - i);
  } else {
    return {};
  }
  for (unsigned char c : value)
    if (c > ' ') return value;
  return {};
}

bool isSignatureField(TPDFReader* reader, TPDFDictionary* d) {
  if (!reader || !d) return false;
  auto* type = asName(d->ValueByName("Type"));
  if (!type || type->Value() != "Annot") return false;
  if (d->indexOfKey("V") < 0) return false;
  auto* ft = asName(d->ValueByName("FT"));
  if (!ft || ft->Value() != "Sig") return false;
  auto* v = asDictionary(reader->getDirectPDFObject(d->ValueByName("V"), false));
  return v && v->indexOfKey("Contents") >= 0 && v->indexOfKey("ByteRange") >= 0;
}

bool hasSignatureFields(TPDFReader* reader, TPDFObject* fields) {
  if (!reader) return false;
  if (!fields) {
    if (!reader->AcroForm) return false;
    fields = reader->AcroForm->ValueByName("Fields");
  }
  TPDFObject* root = reader->getDirectPDFObject(fields, false);
  if (auto* d = asDictionary(root)) return isSignatureField(reader, d);
  // Nested arrays are searched with an explicit stack; an array reached
  // again (a cycle) is not searched twice.
  std::vector<std::pair<TPDFArray*, int32_t>> stack;
  std::unordered_set<const TPDFObject*> seen;
  if (auto* a = asArray(root)) {
    seen.insert(a);
    stack.push_back({a, 0});
  }
  while (!stack.empty()) {
    auto& [arr, next] = stack.back();
    if (next >= arr->itemCount()) {
      stack.pop_back();
      continue;
    }
    TPDFObject* item = reader->getDirectPDFObject(arr->getItems(next++), false);
    if (auto* d = asDictionary(item)) {
      if (isSignatureField(reader, d)) return true;
    } else if (auto* sub = asArray(item)) {
      if (seen.insert(sub).second && stack.size() < 1024) stack.push_back({sub, 0});
    }
  }
  return false;
}
