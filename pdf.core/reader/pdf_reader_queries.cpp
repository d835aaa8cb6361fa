// Page-copy operations, outlines and small document queries.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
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
  TGlyphAdvancesCache advances(*this);
  const std::vector<std::optional<RawByteString>> filtered =
      contentWithoutSections(*this, streams, marks, [&](const RawByteString& name) -> std::shared_ptr<const TGlyphAdvances> {
        return fonts ? advances.get(fonts->ValueByName(name)) : nullptr;
      });
  for (size_t i = 0; i < streams.size(); ++i)
    if (filtered[i]) setContentBytes(streams[i], *filtered[i]);
}

std::vector<std::optional<RawByteString>> contentWithoutSections(TPDFReader& reader,
                                                                 const std::vector<TPDFStream*>& streams,
                                                                 const std::set<RawByteString>& marks,
                                                                 const THiddenContentFilter::TFontLookup& fonts) {
  std::vector<std::optional<RawByteString>> out(streams.size());
  if (marks.empty()) return out;
  // Streams whose data cannot be decoded stay as they are; the content goes
  // on across them, so nothing waiting at the end of one is lost.
  auto nextReadable = [&](size_t from, RawByteString& data) {
    for (size_t j = from; j < streams.size(); ++j) {
      try {
        data = reader.getStreamBytes(streams[j]);
        return j;
      } catch (const EPDFError&) {
        // A stream that cannot be decoded is passed over; what waits goes on.
      }
    }
    return streams.size();
  };
  // The streams of a page are one content, divided anywhere between tokens.
  THiddenContentFilter filter(marks, fonts);
  RawByteString current, next;
  for (size_t i = nextReadable(0, current); i < streams.size();) {
    const size_t j = nextReadable(i + 1, next);
    bool changed = false;
    RawByteString filtered = filter.filter(current, changed, j == streams.size());
    if (changed) out[i] = std::move(filtered);
    current.swap(next);
    i = j;
  }
  return out;
}

void setContentBytes(TPDFStream* stm, const RawByteString& data) {
  stm->setStreamContent(flateEncode(data, kFlateLevelPageContent));
  TPDFDictionary* attrs = stm->Attributes();
  // The old decoding parameters describe the old filter: they go with it.
  attrs->removeItem("DecodeParms", true);
  attrs->removeItem("DP", true);
  attrs->removeItem("DL", true);
  attrs->addNameItem("Filter", "FlateDecode");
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

// The explicit destination a named destination stands for: the value of
// `key` in the Names dictionary's Dests tree, else in the catalog's Dests
// dictionary (the older form); a dictionary value gives its D. nil when the
// name is not there. Each node of the tree is read once.
TPDFArray* namedDestination(TPDFReader* reader, const RawByteString& key) {
  auto valueArray = [&](TPDFObject* value) -> TPDFArray* {
    value = reader->getDirectPDFObject(value, false);
    if (auto* d = asDictionary(value)) value = reader->getDirectPDFObject(d->ValueByName("D"), false);
    return asArray(value);
  };
  if (reader->Names) {
    std::vector<TPDFObject*> stack{reader->Names->ValueByName("Dests")};
    std::unordered_set<const TPDFObject*> seen;
    while (!stack.empty()) {
      auto* node = asDictionary(reader->getDirectPDFObject(stack.back(), false));
      stack.pop_back();
      if (!node || !seen.insert(node).second) continue;
      if (auto* kids = asArray(reader->getDirectPDFObject(node->ValueByName("Kids"), false))) {
        for (int32_t i = kids->itemCount() - 1; i >= 0; --i) stack.push_back(kids->getItems(i));
        continue;
      }
      auto* names = asArray(reader->getDirectPDFObject(node->ValueByName("Names"), false));
      for (int32_t i = 0; names && i + 1 < names->itemCount(); i += 2) {
        auto* name = asString(reader->getDirectPDFObject(names->getItems(i), false));
        if (name && name->Value() == key) return valueArray(names->getItems(i + 1));
      }
    }
  }
  if (auto* dests = asDictionary(reader->getDirectPDFObject(reader->Catalog->ValueByName("Dests"), false))) {
    // Its keys keep their "#xx" escapes as read, and `key` holds the bytes a
    // name stands for: a key with an escape is compared unescaped.
    if (key.find('#') == RawByteString::npos)
      if (TPDFObject* value = dests->ValueByName(key)) return valueArray(value);
    for (int32_t i = 0; i < dests->ItemCount(); ++i) {
      const TPDFDictionaryElement e = dests->getItems(i);
      if (e.Key.find('#') != RawByteString::npos && unescapeNameChars(e.Key) == key) return valueArray(e.Value);
    }
  }
  return nullptr;
}

// The explicit destination the catalog's OpenAction opens: given directly,
// by reference, or as the D of a GoTo action; a named destination (a name or
// a string) looked up. nil when there is none or the action is of another
// kind: one that opens another file (GoToR, Launch) or a link opens no page
// of this document.
TPDFArray* openActionDestination(TPDFReader* reader) {
  if (!reader || !reader->Catalog) return nullptr;
  TPDFObject* oa = reader->Catalog->ValueByName("OpenAction");
  if (!oa) return nullptr;
  oa = reader->getDirectPDFObject(oa, false);
  if (auto* action = asDictionary(oa)) {
    auto* s = asName(reader->getDirectPDFObject(action->ValueByName("S"), false));
    if ((s && s->Value() != "GoTo") || action->indexOfKey("D") < 0) return nullptr;
    oa = reader->getDirectPDFObject(action->ValueByName("D"), false);
  }
  if (auto* name = asName(oa)) return namedDestination(reader, unescapeNameChars(name->Value()));
  if (auto* text = asString(oa)) return namedDestination(reader, text->Value());
  return asArray(oa);
}

// The smallest zoom percentage the magnification codes carry: 1 to 5 stand
// for actual size and the fit modes.
constexpr int32_t kSmallestZoomCode = 6;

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
        // The zoom is a positive number; 0 and null keep the viewer's zoom,
        // and any other value is no zoom either.
        r = 0;
        if (auto* z = asNumber(dest->getItems(i + 3))) {
          const double scaled = numberAsReal(z) * 100.0;
          if (std::isfinite(scaled) && scaled > 0 && scaled < 2e9)
            r = std::max(static_cast<int32_t>(std::nearbyint(scaled)), kSmallestZoomCode);
          if (std::nearbyint(scaled) == 100) r = 1;
        }
      }
    }
    return r;
  } catch (const EPDFError&) {
    return 0;
  }
}

int32_t getOpenActionPage(TPDFReader* reader) {
  try {
    TPDFArray* dest = openActionDestination(reader);
    if (!dest || dest->itemCount() < 1) return 1;
    TPDFObject* first = dest->getItems(0);
    if (auto* n = asNumber(first)) {
      // A page index, 0 for the first page, as some producers write it.
      const int64_t index = numberAsInt(n);
      return index >= 0 && index < reader->getNumberOfPagesFound() ? static_cast<int32_t>(index) + 1 : 1;
    }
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
  } catch (const EPDFError&) {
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

namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

RawByteString trimmedXml(std::string_view v) {
  while (!v.empty() && isXmlSpace(v.front())) v.remove_prefix(1);
  while (!v.empty() && isXmlSpace(v.back())) v.remove_suffix(1);
  return RawByteString(v);
}

constexpr std::string_view kPdfaIdNamespace = "http://www.aiim.org/pdfa/ns/id/";

// The namespace prefixes in scope while a packet is read, as far as the
// claim needs them: whether each stands for the PDF/A identification
// namespace. Each prefix keeps its own stack of bindings, so a name is
// resolved at once however many declarations are open.
class TXmlPrefixScopes {
 public:
  // A declaration on the element about to open (depth: its own).
  void bind(std::string_view prefix, bool pdfaId, size_t depth) {
    auto& stack = bindings_[RawByteString(prefix)];
    stack.push_back({depth, pdfaId});
    if (declared_.size() <= depth) declared_.resize(depth + 1);
    declared_[depth].emplace_back(prefix);
  }
  // The element at depth closes: its declarations go out of scope.
  void close(size_t depth) {
    if (depth >= declared_.size()) return;
    for (const RawByteString& prefix : declared_[depth]) {
      auto it = bindings_.find(prefix);
      if (it != bindings_.end() && !it->second.empty()) it->second.pop_back();
    }
    declared_[depth].clear();
  }
  // A prefix never declared stands for the namespace its customary name
  // says only for "pdfaid": packets that forget the declaration still mean it.
  bool isPdfaId(std::string_view prefix) const {
    auto it = bindings_.find(RawByteString(prefix));
    if (it == bindings_.end() || it->second.empty()) return prefix == "pdfaid";
    return it->second.back().pdfaId;
  }

 private:
  struct Binding {
    size_t depth;
    bool pdfaId;
  };
  std::unordered_map<RawByteString, std::vector<Binding>> bindings_;
  std::vector<std::vector<RawByteString>> declared_;
};

}  // namespace

TPdfaClaim readPdfaClaim(const RawByteString& xmp) {
  TPdfaClaim claim;
  const std::string_view text(xmp);
  const size_t n = text.size();
  TXmlPrefixScopes scopes;
  size_t depth = 0;  // elements open
  // The claim field a qualified name stands for; nil for any other name.
  // Unprefixed element names take the default namespace, unprefixed
  // attribute names none.
  auto fieldOf = [&](std::string_view name, bool attribute) -> RawByteString* {
    const size_t colon = name.find(':');
    std::string_view local = name;
    if (colon == std::string_view::npos) {
      if (attribute || !scopes.isPdfaId("")) return nullptr;
    } else {
      if (!scopes.isPdfaId(name.substr(0, colon))) return nullptr;
      local = name.substr(colon + 1);
    }
    if (local == "part") return &claim.part;
    if (local == "conformance") return &claim.conformance;
    return nullptr;
  };
  auto skipTo = [&](size_t from, std::string_view end) {
    const size_t e = text.find(end, from);
    return e == std::string_view::npos ? n : e + end.size();
  };
  auto isNameEnd = [](char c) { return isXmlSpace(c) || c == '=' || c == '>' || c == '/'; };
  struct Attribute {
    std::string_view name, value;
  };
  std::vector<Attribute> attributes;
  // One pass over the markup, tag by tag: each byte is looked at a bounded
  // number of times, whatever the packet holds.
  size_t i = 0;
  while (i < n) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (text.substr(i, 4) == "<!--") {
      i = skipTo(i + 4, "-->");
      continue;
    }
    if (text.substr(i, 9) == "<![CDATA[") {
      i = skipTo(i + 9, "]]>");
      continue;
    }
    if (i + 1 < n && (text[i + 1] == '?' || text[i + 1] == '!')) {
      i = skipTo(i + 2, ">");
      continue;
    }
    size_t j = i + 1;
    const bool endTag = j < n && text[j] == '/';
    const size_t nameStart = j;
    while (j < n && !isNameEnd(text[j])) ++j;
    const std::string_view elementName = text.substr(nameStart, j - nameStart);
    bool selfClosing = false;
    attributes.clear();
    while (j < n && text[j] != '>') {
      const char c = text[j];
      if (isXmlSpace(c)) {
        ++j;
        continue;
      }
      if (c == '/') {
        selfClosing = true;
        ++j;
        continue;
      }
      selfClosing = false;
      if (c == '"' || c == '\'') {  // a value without its name: passed over
        const size_t e = text.find(c, j + 1);
        j = e == std::string_view::npos ? n : e + 1;
        continue;
      }
      const size_t attrStart = j;
      while (j < n && !isNameEnd(text[j]) && text[j] != '"' && text[j] != '\'') ++j;
      if (j == attrStart) {  // a stray "="
        ++j;
        continue;
      }
      const std::string_view attrName = text.substr(attrStart, j - attrStart);
      while (j < n && isXmlSpace(text[j])) ++j;
      if (j >= n || text[j] != '=') continue;
      ++j;
      while (j < n && isXmlSpace(text[j])) ++j;
      size_t valueStart = j, valueEnd;
      if (j < n && (text[j] == '"' || text[j] == '\'')) {
        const size_t e = text.find(text[j], j + 1);
        valueStart = j + 1;
        valueEnd = e == std::string_view::npos ? n : e;
        j = e == std::string_view::npos ? n : e + 1;
      } else {
        while (j < n && !isXmlSpace(text[j]) && text[j] != '>') ++j;
        valueEnd = j;
      }
      attributes.push_back({attrName, text.substr(valueStart, valueEnd - valueStart)});
    }
    i = j < n ? j + 1 : n;
    if (endTag) {
      if (depth > 0) scopes.close(--depth);
      continue;
    }
    // The tag's own declarations hold for its name and attributes.
    for (const Attribute& a : attributes) {
      const bool pdfaId = trimmedXml(a.value) == kPdfaIdNamespace;
      if (a.name == "xmlns") scopes.bind("", pdfaId, depth);
      else if (a.name.substr(0, 6) == "xmlns:") scopes.bind(a.name.substr(6), pdfaId, depth);
    }
    for (const Attribute& a : attributes) {
      RawByteString* field = fieldOf(a.name, true);
      if (field && field->empty()) *field = trimmedXml(a.value);
    }
    RawByteString* element = fieldOf(elementName, false);
    if (selfClosing) {
      scopes.close(depth);
      continue;
    }
    ++depth;
    if (element) {
      const size_t e = std::min(text.find('<', i), n);
      if (element->empty()) *element = trimmedXml(text.substr(i, e - i));
      i = e;
    }
  }
  return claim;
}

namespace {

// A signature dictionary: what a signed signature field holds in V.
bool isSignatureValue(TPDFReader* reader, TPDFObject* v) {
  auto* sig = asDictionary(reader->getDirectPDFObject(v, false));
  return sig && sig->indexOfKey("Contents") >= 0 && sig->indexOfKey("ByteRange") >= 0;
}

}  // namespace

bool isSignatureField(TPDFReader* reader, TPDFDictionary* d) {
  if (!reader || !d || d->indexOfKey("V") < 0) return false;
  auto* ft = asName(reader->getDirectPDFObject(d->ValueByName("FT"), false));
  return ft && ft->Value() == "Sig" && isSignatureValue(reader, d->ValueByName("V"));
}

bool hasSignatureFields(TPDFReader* reader, TPDFObject* fields) {
  if (!reader) return false;
  if (!fields) {
    if (!reader->AcroForm) return false;
    fields = reader->AcroForm->ValueByName("Fields");
  }
  // The field tree as a viewer reads it: fields and widgets wherever Kids put
  // them, a widget with or without /Type /Annot, FT and V inherited from the
  // parent field. An explicit stack; an object reached again (a cycle, or a
  // field both listed and a kid) is not searched twice.
  struct Node {
    TPDFObject* obj;
    TPDFName* ft;  // inherited field type
    TPDFObject* v;  // inherited value
    bool listed;    // an item of the Fields array itself
  };
  std::vector<Node> stack{{fields, nullptr, nullptr, false}};
  std::unordered_set<const TPDFObject*> seen;
  const TPDFObject* fieldsArray = nullptr;
  auto pushItems = [&](TPDFArray* items, TPDFName* ft, TPDFObject* v, bool listed) {
    for (int32_t i = items->itemCount() - 1; i >= 0; --i) stack.push_back({items->getItems(i), ft, v, listed});
  };
  while (!stack.empty()) {
    const Node node = stack.back();
    stack.pop_back();
    TPDFObject* o = reader->getDirectPDFObject(node.obj, false);
    if (!o || !seen.insert(o).second) continue;
    if (auto* a = asArray(o)) {
      if (!fieldsArray) fieldsArray = a;
      pushItems(a, node.ft, node.v, a == fieldsArray);
      continue;
    }
    auto* d = asDictionary(o);
    if (!d) continue;
    TPDFName* ft = asName(reader->getDirectPDFObject(d->ValueByName("FT"), false));
    if (!ft) ft = node.ft;
    TPDFObject* v = d->indexOfKey("V") >= 0 ? d->ValueByName("V") : node.v;
    if (node.listed && (!ft || !v)) {
      // A kid listed in Fields ahead of its parent is judged with what it
      // inherits, as it would be reached through the parent (which then
      // finds it seen).
      std::unordered_set<const TPDFObject*> up{d};
      TPDFDictionary* p = d;
      for (int32_t depth = 0; depth < kMaxPageTreeDepth && (!ft || !v); ++depth) {
        p = asDictionary(reader->getDirectPDFObject(p->ValueByName("Parent"), false));
        if (!p || !up.insert(p).second) break;
        if (!ft) ft = asName(reader->getDirectPDFObject(p->ValueByName("FT"), false));
        if (!v && p->indexOfKey("V") >= 0) v = p->ValueByName("V");
      }
    }
    if (ft && ft->Value() == "Sig" && v && isSignatureValue(reader, v)) return true;
    if (auto* kids = asArray(reader->getDirectPDFObject(d->ValueByName("Kids"), false))) {
      if (seen.insert(kids).second) pushItems(kids, ft, v, false);
    }
  }
  return false;
}
