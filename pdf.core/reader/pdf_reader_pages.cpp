// The page list and the page accessors.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "pdf_parser.h"
#include "pdf_reader.h"
#include "pdf_reader_internal.h"

// ---------------------------------------------------------------------------
// TPageRefs

TPageRefs::TPageRefs(TPDFReader* PDFReader, int32_t maxPage, int32_t memUsage_)
    : reader(PDFReader), memUsage(memUsage_) {
  if (reader && reader->RootPages) {
    auto* c = asNumber(reader->getDirectPDFObject(reader->RootPages->ValueByName("Count"), false));
    if (c) {
      // A page needs an object, so a Count beyond the object table is not believed.
      int64_t count = numberAsInt(c);
      count = std::clamp<int64_t>(count, 0, static_cast<int64_t>(reader->xrefObj.size()));
      sizep = static_cast<int32_t>(count);
    }
  }
  if (reader && !reader->FPartial) {
    try {
      readPages(maxPage);
    } catch (...) {
      // A throwing constructor runs no destructor: release the list here.
      for (TPDFIndirectObject*& r : refsn) freePDFObject(r);
      throw;
    }
  }
}

TPageRefs::~TPageRefs() {
  for (TPDFIndirectObject*& r : refsn) freePDFObject(r);
  refsn.clear();
}

namespace {

// One Pages node on the walk's stack.
struct TPageTreeFrame {
  TPDFObject* node = nullptr;   // released after the visit when temporary
  TPDFArray* kids = nullptr;
  bool freeNode = false;
  bool freeKids = false;
  int32_t next = 0;
};

}  // namespace

void TPageRefs::readPages(int32_t maxPage) {
  for (TPDFIndirectObject*& r : refsn) freePDFObject(r);
  refsn.assign(static_cast<size_t>(std::max(sizep, 0)), nullptr);
  FPageIndex.clear();
  FPageIndexValid = false;
  pagesRead = true;
  if (!reader || !reader->Catalog) return;
  TPDFReader& r = *reader;
  // Until the walk ends, however it ends: an index built meanwhile saw part
  // of the list only.
  struct TWalking {
    TPageRefs& refs;
    explicit TWalking(TPageRefs& p) : refs(p) { refs.walking = true; }
    ~TWalking() {
      refs.walking = false;
      refs.FPageIndexValid = false;
    }
  } walkingNow(*this);
  const bool temp = memUsage == 0;
  int32_t c = 0;
  bool limitReached = false;
  // Pages nodes already entered: a node reached again is skipped, so cycles
  // and shared subtrees cannot make the walk run away.
  std::unordered_set<int32_t> visitedNodes;
  std::unordered_set<const TPDFObject*> visitedDirect;
  std::vector<TPageTreeFrame> stack;

  auto releaseIfTemp = [&](TPDFObject* o, bool isTemp) {
    if (isTemp && o && o != r.RootPages && !r.isCachedObject(o)) destroyPDFObject(o);
  };

  // Visits one node reached through `ref` (a reference) or given directly.
  auto visit = [&](TPDFObject* ref) {
    TPDFObject* node = ref && ref->getType() == PDF_REFERENCE ? r.getDirectPDFObject(ref, temp) : ref;
    // A node the parser gave up on for its depth is a page or part of the
    // tree all the same: the file is refused, naming the bound.
    if (!node && ref && r.nestedTooDeeply(ref->objectNumber()))
      throw EPDFError("readPages: page tree object " + std::to_string(ref->objectNumber()) +
                      " nests arrays or dictionaries more than " + std::to_string(kMaxNesting) + " levels deep");
    if (!node) return;
    const bool nodeTemp = temp && ref && ref->getType() == PDF_REFERENCE;
    auto* dict = asDictionary(node);
    if (!dict) {
      releaseIfTemp(node, nodeTemp);
      return;
    }
    TPDFObject* kidsValue = dict->ValueByName("Kids");
    TPDFObject* kids = kidsValue;
    bool kidsTemp = false;
    if (kidsValue && kidsValue->getType() == PDF_REFERENCE) {
      kids = r.getDirectPDFObject(kidsValue, true);
      kidsTemp = kids != nullptr;
    }
    if (kids) {
      auto* arr = asArray(kids);
      const bool seen = ref && ref->getType() == PDF_REFERENCE
                            ? !visitedNodes.insert(ref->objectNumber()).second
                            : !visitedDirect.insert(node).second;
      const bool tooDeep = arr && !seen && stack.size() >= static_cast<size_t>(kMaxPageTreeDepth);
      if (!arr || seen || tooDeep) {
        releaseIfTemp(kids, kidsTemp);
        releaseIfTemp(node, nodeTemp);
        if (tooDeep)
          throw EPDFError("readPages: the page tree is more than " + std::to_string(kMaxPageTreeDepth) +
                          " levels deep");
        return;
      }
      stack.push_back({node, arr, nodeTemp, kidsTemp, 0});
      return;
    }
    // A node without Kids reached from a Kids array is a leaf even when
    // its Type is missing.
    const RawByteString type = getTypeName(dict);
    if (type == "Page" || (type.empty() && !stack.empty())) {
      // Named as what it is, so that every later step takes it for a page.
      if (type.empty()) dict->addNameItem("Type", "Page");
      const bool direct = !ref || ref->getType() != PDF_REFERENCE;
      int32_t num = direct ? node->objectNumber() : ref->objectNumber();
      if (direct && node != r.RootPages) {
        // A page written directly into Kids gets a number of its own above
        // the file's numbers, so that the page list can name it. The cache
        // holds it for good: it cannot be read again from the file.
        TPDFObject* own = copyPDFObject(dict);
        if (!own) return;
        num = r.getLastObjectNumber();
        own->setObjectNumber(num);
        ++own->RefCount;
        r.FNumberedDirectPages.push_back(own);
        r.addPDFObject(own, false);
      }
      ++c;
      if (static_cast<size_t>(c) > refsn.size()) refsn.resize(static_cast<size_t>(c), nullptr);
      refsn[static_cast<size_t>(c) - 1] = TPDFIndirectObject::createIndirect(num);
      if (maxPage > 0 && c == maxPage) limitReached = true;
    }
    releaseIfTemp(node, nodeTemp);
  };

  TPDFObject* rootValue = r.Catalog->ValueByName("Pages");
  try {
    if (rootValue && rootValue->getType() == PDF_REFERENCE && r.getDirectPDFObject(rootValue, false))
      visit(rootValue);
    else if (r.RootPages)
      visit(r.RootPages);

    while (!stack.empty()) {
      TPageTreeFrame& f = stack.back();
      if (limitReached || r.Aborted() || f.next >= f.kids->itemCount()) {
        TPageTreeFrame done = f;
        stack.pop_back();
        releaseIfTemp(done.kids, done.freeKids);
        releaseIfTemp(done.node, done.freeNode);
        continue;
      }
      TPDFObject* kid = f.kids->getItems(f.next++);
      if (kid && (kid->getType() == PDF_REFERENCE || kid->getType() == PDF_DICTIONARY)) visit(kid);
    }
  } catch (...) {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      releaseIfTemp(it->kids, it->freeKids);
      releaseIfTemp(it->node, it->freeNode);
    }
    throw;
  }

  // Under a page limit Count stays, unless the walk found more pages than it
  // says (none at all where the catalog's Pages is a page).
  if (c > 0 && c != sizep && (maxPage <= 0 || c > sizep)) {
    for (size_t i = static_cast<size_t>(c); i < refsn.size(); ++i) freePDFObject(refsn[i]);
    refsn.resize(static_cast<size_t>(c));
    sizep = c;
  }
}

TPDFIndirectObject* TPageRefs::getPageOrigRef(int32_t pageNum) const {
  if (pageNum < 1 || pageNum > sizep || static_cast<size_t>(pageNum) > refsn.size()) return nullptr;
  return refsn[static_cast<size_t>(pageNum) - 1];
}

int32_t TPageRefs::getOrigRefPageByNumber(int32_t objNum) const {
  if (!FPageIndexValid) {
    FPageIndex.clear();
    for (size_t i = 0; i < refsn.size(); ++i)
      if (refsn[i]) FPageIndex.emplace(refsn[i]->objectNumber(), static_cast<int32_t>(i) + 1);
    FPageIndexValid = true;
  }
  auto it = FPageIndex.find(objNum);
  return it == FPageIndex.end() ? 0 : it->second;
}

int32_t TPageRefs::getOrigRefPage(const TPDFObject* pageRef) const {
  return pageRef ? getOrigRefPageByNumber(pageRef->objectNumber()) : 0;
}

// ---------------------------------------------------------------------------
// Reader page accessors.

int32_t TPDFReader::getNumberOfPages() { return PageRefs ? PageRefs->sizep : 0; }

namespace {
void ensurePageList(TPDFReader& r) {
  if (r.PageRefs && r.PageRefs->refsn.empty() && !r.PageRefs->pagesRead) r.PageRefs->readPages(-1);
}
}  // namespace

// The value of `key` on the nearest ancestor up the Parent chain (not the
// page itself), unresolved; nil when none has it.
TPDFObject* TPDFReader::inheritedValue(TPDFDictionary* page, const char* key) {
  std::unordered_set<const TPDFObject*> seen{page};
  TPDFDictionary* node = page;
  for (int32_t depth = 0; depth < kMaxPageTreeDepth; ++depth) {
    auto* parent = asDictionary(getDirectPDFObject(node->ValueByName("Parent"), false));
    if (!parent || !seen.insert(parent).second) break;
    if (TPDFObject* v = parent->ValueByName(key)) return v;
    node = parent;
  }
  if (RootPages && !seen.count(RootPages)) return RootPages->ValueByName(key);
  return nullptr;
}

int32_t TPDFReader::getNumberOfPagesFound() {
  if (!PageRefs) return 0;
  ensurePageList(*this);
  // The walk fills the entries from the first on; those past the pages it
  // found (a Count above them, a page limit) stay empty.
  const std::vector<TPDFIndirectObject*>& refs = PageRefs->refsn;
  const size_t n = std::min(refs.size(), static_cast<size_t>(std::max(PageRefs->sizep, 0)));
  size_t found = 0;
  while (found < n && refs[found]) ++found;
  return static_cast<int32_t>(found);
}

TPDFDictionary* TPDFReader::getPageObject(int32_t page, bool temp) {
  if (!PageRefs) return nullptr;
  ensurePageList(*this);
  TPDFIndirectObject* ref = PageRefs->getPageOrigRef(std::max(page, 1));
  if (!ref) return nullptr;
  TPDFObject* obj = getDirectPDFObject(ref, temp);
  auto* dict = asDictionary(obj);
  if (!dict) {
    if (temp && obj && !isCachedObject(obj)) destroyPDFObject(obj);
    return nullptr;
  }
  if (dict->indexOfKey("Resources") < 0) {
    if (TPDFObject* res = inheritedValue(dict, "Resources")) dict->addItem("Resources", copyPDFObject(res));
  }
  return dict;
}

void TPDFReader::releasePageObject(TPDFDictionary*& page) noexcept {
  if (page && !isCachedObject(page)) freeAndNilSafe(page);
  page = nullptr;
}

int32_t TPDFReader::getPageNumFromObj(TPDFObject* obj) {
  if (!obj || !PageRefs) return -1;
  ensurePageList(*this);
  int32_t p = PageRefs->getOrigRefPage(obj);
  return p > 0 ? p : -1;
}

namespace {
TPDFDictionary* resolvePage(TPDFReader& r, TPDFObject* pageObj) {
  return asDictionary(r.getDirectPDFObject(pageObj, false));
}
// The page's own UserUnit. The unit is a positive number: any other value
// (0, below 0, not a number) is the default 1, so that a box never shrinks
// to nothing or turns over.
float userUnit(TPDFReader& r, TPDFDictionary* page) {
  auto* u = asNumber(r.getDirectPDFObject(page->ValueByName("UserUnit"), false));
  if (!u) return 1.0f;
  const float unit = static_cast<float>(numberAsReal(u));
  return std::isfinite(unit) && unit > 0 ? unit : 1.0f;
}
}  // namespace

TPDFRect TPDFReader::getPageSize(int32_t page) { return getPageSize(getPageObject(page)); }

TPDFRect TPDFReader::getPageSize(TPDFObject* pageObj) {
  TPDFDictionary* page = resolvePage(*this, pageObj);
  if (!page) return {};
  const float scale = userUnit(*this, page);
  TPDFObject* box = page->ValueByName("MediaBox");
  if (!box) box = inheritedValue(page, "MediaBox");
  return arrayToRect(getDirectPDFObject(box, false), scale);
}

TPDFRect TPDFReader::getPageCropBox(int32_t page) { return getPageCropBox(getPageObject(page)); }

TPDFRect TPDFReader::getPageCropBox(TPDFObject* pageObj) {
  TPDFDictionary* page = resolvePage(*this, pageObj);
  if (!page) return {};
  // Held or inherited, the box is in the page's user units, as its media
  // box is.
  if (TPDFObject* own = page->ValueByName("CropBox"))
    return arrayToRect(getDirectPDFObject(own, false), userUnit(*this, page));
  if (auto* inherited = asArray(getDirectPDFObject(inheritedValue(page, "CropBox"), false)))
    return arrayToRect(inherited, userUnit(*this, page));
  return getPageSize(page);
}

int32_t TPDFReader::getPageRotation(int32_t page) { return getPageRotation(getPageObject(page)); }

int32_t TPDFReader::getPageRotation(TPDFObject* pageObj) {
  TPDFDictionary* page = resolvePage(*this, pageObj);
  if (!page) return 0;
  auto* n = asNumber(getDirectPDFObject(page->ValueByName("Rotate"), false));
  if (!n) n = asNumber(getDirectPDFObject(inheritedValue(page, "Rotate"), false));
  if (!n) return 0;
  int64_t v = numberAsInt(n) % 360;
  if (v < 0) v += 360;
  return static_cast<int32_t>(v);
}

TPDFRect TPDFReader::getPageSizeWithRotation(int32_t page) {
  return getPageSizeWithRotation(getPageObject(page));
}

TPDFRect TPDFReader::getPageSizeWithRotation(TPDFObject* pageObj) {
  TPDFRect r = getPageSize(pageObj);
  const int32_t rot = getPageRotation(pageObj);
  const int32_t swaps = (rot + 89) / 90;  // once per started quarter turn
  for (int32_t i = 0; i < swaps; ++i) r = swapRectAxes(r);
  return r;
}

RawByteString TPDFReader::getPageContent(int32_t page) { return getPageContent(getPageObject(page)); }

RawByteString TPDFReader::getPageContent(TPDFObject* pageObj) {
  RawByteString out;
  TPDFObject* contents = getPageContentObjects(pageObj);
  if (auto* s = asStream(contents)) return getStreamBytes(s);
  if (auto* a = asArray(contents)) {
    for (int32_t i = 0; i < a->itemCount(); ++i) {
      if (auto* s = asStream(getDirectPDFObject(a->getItems(i), false))) {
        out += getStreamBytes(s);
        out += " \n";
      }
    }
  }
  return out;
}

TPDFDictionary* TPDFReader::getPageResourceObjects(TPDFObject* pageObj) {
  TPDFDictionary* page = resolvePage(*this, pageObj);
  return page ? asDictionary(getDirectPDFObject(page->ValueByName("Resources"), false)) : nullptr;
}

namespace {
TPDFDictionary* resourceEntry(TPDFReader& r, TPDFObject* pageObj, const char* key) {
  TPDFDictionary* res = r.getPageResourceObjects(pageObj);
  return res ? asDictionary(r.getDirectPDFObject(res->ValueByName(key), false)) : nullptr;
}
}  // namespace

TPDFDictionary* TPDFReader::getPageFontsObjects(int32_t page) {
  return getPageFontsObjects(getPageObject(page), nullptr);
}

TPDFDictionary* TPDFReader::getPageFontsObjects(TPDFObject* pageObj, TPDFObject* obj) {
  if (obj) {
    auto* res = asDictionary(getDirectPDFObject(obj, false));
    return res ? asDictionary(getDirectPDFObject(res->ValueByName("Font"), false)) : nullptr;
  }
  return resourceEntry(*this, pageObj, "Font");
}

TPDFDictionary* TPDFReader::getPageXObjectObjects(TPDFObject* p) { return resourceEntry(*this, p, "XObject"); }
TPDFDictionary* TPDFReader::getPagePropertiesObjects(TPDFObject* p) { return resourceEntry(*this, p, "Properties"); }
TPDFDictionary* TPDFReader::getPageExtGStateObjects(TPDFObject* p) { return resourceEntry(*this, p, "ExtGState"); }
TPDFDictionary* TPDFReader::getPageShadingObjects(TPDFObject* p) { return resourceEntry(*this, p, "Shading"); }
TPDFDictionary* TPDFReader::getPageColorSpaceObjects(TPDFObject* p) { return resourceEntry(*this, p, "ColorSpace"); }
TPDFDictionary* TPDFReader::getPagePatternObjects(TPDFObject* p) { return resourceEntry(*this, p, "Pattern"); }

TPDFArray* TPDFReader::getPageProcSetArray(TPDFObject* pageObj) {
  TPDFDictionary* res = getPageResourceObjects(pageObj);
  return res ? asArray(getDirectPDFObject(res->ValueByName("ProcSet"), false)) : nullptr;
}

TPDFObject* TPDFReader::getPageAnnotsObject(TPDFObject* pageObj) {
  TPDFDictionary* page = resolvePage(*this, pageObj);
  return page ? getDirectPDFObject(page->ValueByName("Annots"), false) : nullptr;
}

TPDFObject* TPDFReader::getPageContentObjects(TPDFObject* pageObj) {
  TPDFDictionary* page = resolvePage(*this, pageObj);
  return page ? getDirectPDFObject(page->ValueByName("Contents"), false) : nullptr;
}

// ---------------------------------------------------------------------------
// Blend modes. The visited set lives beside the walk instead of in the
// resource dictionaries, so no marker key can leak into output files.

namespace {

struct TBlendWalk {
  TPDFReader& r;
  std::unordered_set<const TPDFObject*> seen;
  int32_t depth = 0;

  bool resources(TPDFDictionary* rdb);
  bool extGState(TPDFDictionary* d) {
    auto* bm = asName(r.getDirectPDFObject(getDictValue(d, "BM"), false));
    return bm && bm->Value() != "Normal";
  }
  bool pattern(TPDFDictionary* d) {
    if (auto* res = asDictionary(r.getDirectPDFObject(d->ValueByName("Resources"), false)))
      return resources(res);
    if (auto* gs = asDictionary(r.getDirectPDFObject(d->ValueByName("ExtGState"), false)))
      return extGState(gs);
    return false;
  }
  bool xobject(TPDFDictionary* d) {
    auto* res = asDictionary(r.getDirectPDFObject(d->ValueByName("Resources"), false));
    return res && resources(res);
  }
};

TPDFDictionary* dictOf(TPDFObject* o) {
  if (auto* s = asStream(o)) return s->Attributes();
  return asDictionary(o);
}

bool TBlendWalk::resources(TPDFDictionary* rdb) {
  if (!rdb || depth >= 64 || !seen.insert(rdb).second) return false;
  ++depth;
  bool found = false;
  struct Group {
    const char* key;
    int kind;
  };
  for (const Group g : {Group{"ExtGState", 0}, Group{"Pattern", 1}, Group{"XObject", 2}}) {
    auto* sub = asDictionary(r.getDirectPDFObject(rdb->ValueByName(g.key), false));
    for (int32_t i = 0; sub && !found && i < sub->ItemCount(); ++i) {
      TPDFDictionary* d = dictOf(r.getDirectPDFObject(sub->getItems(i).Value, false));
      if (!d) continue;
      found = g.kind == 0 ? extGState(d) : g.kind == 1 ? pattern(d) : xobject(d);
    }
    if (found) break;
  }
  --depth;
  return found;
}

}  // namespace

bool pdf_resources_use_blending(TPDFReader* reader, TPDFDictionary* rdb) {
  if (!reader) return false;
  TBlendWalk w{*reader, {}, 0};
  return w.resources(rdb);
}
bool pdf_extgstate_uses_blending(TPDFReader* reader, TPDFDictionary* dict) {
  if (!reader || !dict) return false;
  TBlendWalk w{*reader, {}, 0};
  return w.extGState(dict);
}
bool pdf_pattern_uses_blending(TPDFReader* reader, TPDFDictionary* dict) {
  if (!reader || !dict) return false;
  TBlendWalk w{*reader, {}, 0};
  return w.pattern(dict);
}
bool pdf_xobject_uses_blending(TPDFReader* reader, TPDFDictionary* dict) {
  if (!reader || !dict) return false;
  TBlendWalk w{*reader, {}, 0};
  return w.xobject(dict);
}

bool TPDFReader::isPageTransparent(int32_t page) { return isPageTransparent(getPageObject(page)); }
bool TPDFReader::isPageTransparent(TPDFObject* pageObj) {
  return pdf_resources_use_blending(this, getPageResourceObjects(pageObj));
}
