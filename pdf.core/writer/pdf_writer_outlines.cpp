// Outline import and new bookmarks: one outline tree for the output, fed by
// the inputs' outlines (items whose pages are gone are dropped and the chains
// closed over them) and by bookmarks made from scratch.
//
// Every chain walk here carries a visited set: input outlines may loop
// through Next, Prev, First or Parent.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory_resource>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "crc_optlist.h"
#include "pdf_doc_import_helpers.h"
#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "pdf_writer.h"

using namespace docimport;

namespace {

bool isOutlineItem(TPDFDictionary* d) {
  return d && (d->indexOfKey("Title") >= 0 || d->indexOfKey("Dest") >= 0);
}

RawByteString baseName(const UnicodeString& path) {
  const size_t at = path.find_last_of("/\\");
  return at == UnicodeString::npos ? path : path.substr(at + 1);
}

// Number of parameters that follow each view name of a destination.
int viewParams(const RawByteString& name) {
  static const std::map<RawByteString, int> table = {{"XYZ", 3}, {"Fit", 0},  {"FitH", 1},  {"FitV", 1},
                                                     {"FitR", 4}, {"FitB", 0}, {"FitBH", 1}, {"FitBV", 1}};
  auto it = table.find(name);
  return it == table.end() ? -1 : it->second;
}

void fixZoomOf(TPDFDictionary* item) {
  TPDFArray* dest = item->PDFArrayByName("Dest");
  if (!dest) return;
  for (int32_t i = 0; i < dest->itemCount(); ++i) {
    TPDFObject* it = dest->getItems(i);
    if (!it || it->getType() != PDF_NAME) continue;
    const int n = viewParams(static_cast<TPDFName*>(it)->Value());
    if (n < 0) continue;
    for (int k = 0; k <= n && i < dest->itemCount(); ++k) {
      TPDFObject* gone = dest->getItems(i);
      dest->removeItem(i, false);
      destroyPDFObject(gone);
    }
    dest->addItem(TPDFName::createName("XYZ"));
    dest->addItem(TPDFNumber::createNumber(-32768));
    dest->addItem(TPDFNumber::createNumber(-32768));
    dest->addItem(TPDFNumber::createRealNumber(1.0));
    return;
  }
}

void setRef(TPDFDictionary* d, const char* key, int32_t n) {
  d->removeItem(key, true);
  d->addItem(key, makeRef(n));
}

bool parseBool(const RawByteString& v) {
  RawByteString l;
  for (char c : v) l.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  if (l == "true") return true;
  if (l == "false" || l.empty()) return false;
  char* end = nullptr;
  const long n = std::strtol(l.c_str(), &end, 10);
  if (!end || *end != '\0') return false;
  return n != 0;
}

// Candidates of one import: deep copies that still carry input numbers.
struct Candidates {
  explicit Candidates(std::pmr::memory_resource* mr) : items(mr), byNum(mr) {}
  std::pmr::vector<TPDFDictionary*> items;
  std::pmr::unordered_map<int32_t, TPDFDictionary*> byNum;
  ~Candidates() {
    for (TPDFDictionary* d : items) destroyPDFObject(d);
  }
  bool has(int32_t n) const { return n > 0 && byNum.count(n) != 0; }
};

// An input object by number for the chain walks. The reader's outline walk
// already holds every item it reached; taking them from there spares a second
// parse of each item into the reader's cache.
TPDFObject* outlineObjectIn(TPDFReader* reader, int32_t n) {
  if (n > 0 && reader->OutlinesObjects) {
    TPDFObject* o = reader->OutlinesObjects->objByNum(n);
    if (o && !o->isDestroyed() && o->RefCount >= 0) return o;
  }
  return objectIn(reader, n);
}

// The outline a viewer shows: the chains of First and Next, level by
// level. Each item stands on the chain it is first met on, under that
// chain's parent and in chain order, whatever its own Parent and Prev say;
// an item that only a Last, Prev or Parent names (a damaged root's Last
// past the end of its chain) is not part of the outline. A chain ends at
// an item met before, so merging or looping chains give each item once.
std::unordered_map<int32_t, TPDFReader::TOutlinePlace> placeOutlineItems(TPDFReader* reader, int32_t inputRoot) {
  std::unordered_map<int32_t, TPDFReader::TOutlinePlace> placed;
  std::unordered_map<int32_t, std::vector<int32_t>> kids;  // per parent, in chain order
  std::vector<std::pair<int32_t, int32_t>> chains;         // first item, parent
  chains.push_back({refNum(reader->Outlines->ValueByName("First")), inputRoot});
  for (size_t c = 0; c < chains.size(); ++c) {
    const int32_t parent = chains[c].second;
    for (int32_t n = chains[c].first; n > 0 && n != inputRoot && !placed.count(n);) {
      TPDFDictionary* d = asDict(outlineObjectIn(reader, n));
      if (!d) break;
      placed.emplace(n, TPDFReader::TOutlinePlace{parent, 0});
      kids[parent].push_back(n);
      if (const int32_t kid = refNum(d->ValueByName("First")); kid > 0) chains.push_back({kid, n});
      n = refNum(d->ValueByName("Next"));
    }
  }
  // Items whose parents stay behind move up among their parent's
  // siblings: depth-first order keeps them where a reader met them.
  size_t order = 0;
  std::vector<int32_t> stack;
  stack.push_back(inputRoot);
  while (!stack.empty()) {
    const int32_t n = stack.back();
    stack.pop_back();
    if (n != inputRoot) placed[n].order = order++;
    auto it = kids.find(n);
    if (it != kids.end()) stack.insert(stack.end(), it->second.rbegin(), it->second.rend());
  }
  return placed;
}

// Follows `key` from the input object number `start` (start included) and
// returns the first number held by the candidates; -1 when the chain ends,
// loops or meets a non-dictionary.
int32_t firstKeptAlong(TPDFReader* reader, const Candidates& c, int32_t start, const char* key) {
  std::unordered_set<int32_t> seen;
  int32_t n = start;
  while (n > 0 && seen.insert(n).second) {
    if (c.has(n)) return n;
    TPDFDictionary* d = asDict(outlineObjectIn(reader, n));
    if (!d) return -1;
    n = refNum(d->ValueByName(key));
  }
  return -1;
}

// The last kept number along Next from start (start included).
int32_t lastKeptAlong(TPDFReader* reader, const Candidates& c, int32_t start) {
  std::unordered_set<int32_t> seen;
  int32_t n = start, last = -1;
  while (n > 0 && seen.insert(n).second) {
    if (c.has(n)) last = n;
    TPDFDictionary* d = asDict(outlineObjectIn(reader, n));
    if (!d) break;
    n = refNum(d->ValueByName("Next"));
  }
  return last;
}

// Points a link at the nearest kept item, or removes it.
void relinkKey(TPDFDictionary* item, const char* key, int32_t to) {
  if (to > 0) {
    setRef(item, key, to);
  } else {
    item->removeItem(key, true);
  }
}

// The last item of the Next chain from objNum inside list; nil for an empty
// list. A loop ends the walk at the item that closes it.
TPDFObject* getLastOutline(TPDFObjectsList* list, int32_t objNum, std::pmr::memory_resource* mr) {
  if (!list || list->ItemCount() == 0) return nullptr;
  if (objNum <= 0) objNum = list->getObject(0)->objectNumber();
  TPDFObject* obj = list->objByNum(objNum);
  if (!obj) throw EPDFError("getLastOutline: error");
  std::pmr::unordered_set<int32_t> seen(mr);
  seen.insert(objNum);
  for (;;) {
    TPDFDictionary* d = asDict(obj);
    const int32_t next = d ? refNum(d->ValueByName("Next")) : -1;
    if (next <= 0 || !seen.insert(next).second) return obj;
    TPDFObject* n = list->objByNum(next);
    if (!n) return obj;
    obj = n;
  }
}

}  // namespace

void TPDFWriter::importOutlines(TPDFReader* reader, bool addTopLevel, const UnicodeString& BKM,
                                bool fixZoom, bool splitMode, int32_t bookmarksDepth) {
  setStatusText("Adding outlines ");
  if (!reader || Aborted() || FRemoveOutlines || !reader->Outlines) return;
  if (!splitMode && (!reader->OutlinesObjects || reader->OutlinesObjects->ItemCount() == 0)) {
    reader->readOutlines(false);
  }
  if (!splitMode && !reader->OutlinesObjects) return;
  coverInputRange(this, reader);

  if (addTopLevel) {
    // The input's root becomes one item under a new root of the input's own
    // numbering, so the rest of the import treats it like any other item.
    TPDFDictionary* oldRoot = reader->Outlines;
    if (oldRoot->objectNumber() <= 0 || objectIn(reader, oldRoot->objectNumber()) != oldRoot) {
      // A root written inside the catalog has no number of its own (it
      // carries the catalog's): a copy under a new number becomes the item.
      TPDFDictionary* own = asDict(copyPDFObject(oldRoot));
      if (!own) return;
      own->setObjectNumber(freshInputSlot(reader));
      reader->addPDFObject(own, false);
      oldRoot = own;
    }
    TPDFDictionary* n = TPDFDictionary::createDictionary();
    n->setObjectNumber(freshInputSlot(reader));
    n->addNameItem("Type", "Outlines");
    n->addItem("First", makeRef(oldRoot->objectNumber()));
    n->addItem("Last", makeRef(oldRoot->objectNumber()));
    n->addNumberItem("Count", 1);
    reader->addPDFObject(n, false);
    coverInputRange(this, reader);
    oldRoot->removeItem("Type", true);
    oldRoot->removeItem("Title", true);
    oldRoot->addItem("Title", TPDFString::createString(encodeTextString(BKM.empty() ? baseName(reader->FileName()) : BKM, false)));
    setRef(oldRoot, "Parent", n->objectNumber());
    if (TPDFIndirectObject* p1 = reader->getNumberOfPages() > 0 && reader->PageRefs ? reader->PageRefs->getPageOrigRef(1) : nullptr) {
      // Page 1 may not have been taken: the item then points at the input's
      // first page in the output, so it is not dropped with its page.
      int32_t target = p1->objectNumber();
      if (reader->importedPages.empty() || !reader->importedPages[0]) {
        TPDFObject* firstOut = FPages && PrevPages >= 0 && PrevPages < FPages->ItemCount() ? FPages->getObject(PrevPages) : nullptr;
        const int32_t in = firstOut ? lookupOldObjectNumber(firstOut->objectNumber()) : -1;
        if (in > 0) target = in;
      }
      TPDFArray* dest = TPDFArray::createArray();
      dest->addItem(makeRef(target));
      dest->addItem(TPDFName::createName("Fit"));
      oldRoot->removeItem("Dest", true);
      oldRoot->addItem("Dest", dest);
    }
    if (!reader->OutlinesObjects) reader->OutlinesObjects = new TPDFObjectsList();
    if (!reader->OutlinesObjects->objByNum(oldRoot->objectNumber())) {
      ++oldRoot->RefCount;
      reader->OutlinesObjects->addObject(oldRoot);
    }
    reader->Outlines = n;
  }
  const int32_t inputRoot = reader->Outlines->objectNumber();
  // With a new top-level item, everything else of this input stands below
  // it: items without a kept ancestor (their Parent missing or broken
  // included) go under it rather than beside it.
  const int32_t wrapperIn = addTopLevel ? refNum(reader->Outlines->ValueByName("First")) : -1;

  // Candidate input items, in order.
  // Every table below lives in the writer's working memory for this import.
  TScratchArena::Scope scratchScope(scratch());
  std::pmr::memory_resource* mr = &scratch();
  std::pmr::vector<TPDFDictionary*> offered(mr);
  if (!splitMode) {
    for (TPDFObject* o : reader->OutlinesObjects->FList) offered.push_back(asDict(o));
  } else if (reader->OutlinesObjectsDests && FPages) {
    for (TPDFObject* page : FPages->FList) {
      if (!page) continue;
      TPDFDictionary* bucket = asDict(reader->OutlinesObjectsDests->objByNum(lookupOldObjectNumber(page->objectNumber())));
      if (!bucket) continue;
      for (TPDFObject* v : bucket->FArrayValue) offered.push_back(dictIn(reader, v));
    }
  }

  // Placing the items walks the whole outline: a split's parts share one
  // placing, worked out for the first part and kept with the input.
  using Places = std::unordered_map<int32_t, TPDFReader::TOutlinePlace>;
  Places ownPlaces;
  if (!splitMode) {
    ownPlaces = placeOutlineItems(reader, inputRoot);
  } else if (reader->outlinePlacesRoot != reader->Outlines) {
    reader->outlinePlaces = placeOutlineItems(reader, inputRoot);
    reader->outlinePlacesRoot = reader->Outlines;
  }
  const Places& placed = splitMode ? reader->outlinePlaces : ownPlaces;
  auto placedParent = [&](int32_t n) {
    auto it = placed.find(n);
    return it == placed.end() ? -1 : it->second.parent;
  };

  // Whether the structure-tree import took the input element ref names:
  // an item or action names a structure element only then.
  auto elementTaken = [&](TPDFObject* ref) {
    const int32_t out = isRef(ref) ? lookupNewObjectNumber(ref->objectNumber()) : -1;
    return out > 0 && ((StructObjectsList && StructObjectsList->objByNum(out)) ||
                       inputObjectInOutput(ref->objectNumber()));
  };
  // An action's structure destination (never walked) stays where its
  // element came along and goes elsewhere; the action keeps its D either way.
  auto settleStructDest = [&](TPDFDictionary* action) {
    TPDFObject* sd = action ? action->ValueByName("SD") : nullptr;
    if (!sd) return;
    TPDFArray* dest = asArray(resolveIn(reader, sd));
    if (!dest || !elementTaken(dest->getItems(0))) {
      action->removeItem("SD", true);
    } else if (isRef(sd)) {
      // The array object was not walked either: the action holds it itself.
      if (TPDFObject* own = copyPDFObject(dest)) {
        own->setObjectNumber(-1);
        action->addItem("SD", own);
      }
    }
  };

  Candidates cands(mr);
  TImportWalkMemo memo;
  for (TPDFDictionary* item : offered) {
    if (Aborted()) return;
    if (!isOutlineItem(item) || item->objectNumber() <= 0 || cands.has(item->objectNumber())) continue;
    if (!placed.count(item->objectNumber())) continue;
    if (FRemoveTaggedInfo) item->removeItem("SE", true);
    TPDFObjectsList* list = nullptr;
    bool keep = true;
    try {
      collectImportObjects(item, list, reader, this, keep, 1, &memo);
      if (keep) {
        for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
          if (Aborted()) break;
          TPDFObject* src = list->getObject(i);
          if (!src) continue;
          const int32_t n = src->objectNumber();
          TPDFDictionary* sd = asDict(src);
          if (isOutlineItem(sd)) {
            if (n == item->objectNumber() && !cands.has(n)) {
              auto* copy = asDict(copyPDFObject(sd));
              if (copy) {
                cands.items.push_back(copy);
                cands.byNum[n] = copy;
                markInputObjectImported(n);
              }
            }
            continue;
          }
          if (inputObjectInOutput(n)) continue;
          TPDFObject* copy = copyPDFObject(src);
          if (!copy) continue;
          markInputObjectImported(n);
          settleStructDest(asDict(copy));
          fixObjectNumber(copy, true, false, nullptr);
          writeUnshared(copy);
        }
      }
    } catch (...) {
      freeObjectList(list, reader);
      throw;
    }
    freeObjectList(list, reader);
  }
  if (Aborted() || cands.items.empty()) return;

  // Repair the links of every candidate and renumber it.
  const bool first = OutlinesRoot == nullptr;
  if (first) {
    OutlinesRoot = TPDFDictionary::createDictionary();
    OutlinesRoot->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    OutlinesRoot->addNameItem("Type", "Outlines");
  }
  const int32_t rootNum = OutlinesRoot->objectNumber();
  std::pmr::vector<TPDFDictionary*> fresh(mr);
  for (TPDFDictionary* c : cands.items) {
    if (Aborted()) break;
    if (processMessages) processMessages();
    if (int32_t p = refNum(c->ValueByName("Prev")); p > 0 && !cands.has(p)) {
      TPDFDictionary* pd = asDict(outlineObjectIn(reader, p));
      relinkKey(c, "Prev", pd ? firstKeptAlong(reader, cands, p, "Prev") : -1);
    } else if (c->ValueByName("Prev") && p <= 0) {
      c->removeItem("Prev", true);
    }
    const int32_t firstChild = refNum(c->ValueByName("First"));
    if (int32_t l = refNum(c->ValueByName("Last")); l > 0 && !cands.has(l)) {
      relinkKey(c, "Last", lastKeptAlong(reader, cands, firstChild));
    }
    if (firstChild > 0 && !cands.has(firstChild)) {
      relinkKey(c, "First", firstKeptAlong(reader, cands, firstChild, "Next"));
    }
    if (int32_t nx = refNum(c->ValueByName("Next")); nx > 0 && !cands.has(nx)) {
      relinkKey(c, "Next", firstKeptAlong(reader, cands, nx, "Next"));
    }
    // A Next chain that comes back to the item itself would loop the output.
    if (refNum(c->ValueByName("Next")) == c->objectNumber()) c->removeItem("Next", true);
    if (refNum(c->ValueByName("Prev")) == c->objectNumber()) c->removeItem("Prev", true);
    const int32_t f2 = refNum(c->ValueByName("First"));
    if (f2 > 0 && f2 == refNum(c->ValueByName("Next"))) c->removeItem("Next", true);
    if (fixZoom) fixZoomOf(c);

    bool toRoot = false;
    const int32_t parent = placedParent(c->objectNumber());
    if (parent == inputRoot || parent <= 0) {
      c->removeItem("Parent", true);
      toRoot = true;
    } else if (cands.has(parent)) {
      setRef(c, "Parent", parent);
    } else {
      int32_t n = parent;
      int steps = 0;
      bool ended = false;
      std::unordered_set<int32_t> seen;
      while (steps < 20) {
        if (!placed.count(n) || !seen.insert(n).second) {
          ended = true;
          break;
        }
        n = placedParent(n);
        ++steps;
        if (n <= 0) {
          ended = true;
          break;
        }
        if (n == inputRoot) break;
        if (cands.has(n)) break;
      }
      if (!ended && cands.has(n)) {
        setRef(c, "Parent", n);
      } else if (!ended) {
        c->removeItem("Parent", true);
        toRoot = true;
      }
    }
    if ((toRoot || !c->ValueByName("Parent")) && wrapperIn > 0 && c->objectNumber() != wrapperIn && cands.has(wrapperIn)) {
      setRef(c, "Parent", wrapperIn);
      toRoot = false;
    }
    // The structure element is never walked from here: the item names it
    // only when the structure-tree import took it.
    if (TPDFObject* se = c->ValueByName("SE"); se && !elementTaken(se)) c->removeItem("SE", true);
    settleStructDest(c->PDFDictionaryByName("A"));
    fixObjectNumber(c, true, false, nullptr);
    if (toRoot) setRef(c, "Parent", rootNum);
    fresh.push_back(c);
  }
  // The renumbered copies move on below; an abort leaves the rest unmoved.
  for (size_t i = fresh.size(); i < cands.items.size(); ++i) destroyPDFObject(cands.items[i]);
  cands.items.clear();
  if (Aborted()) {
    for (TPDFDictionary* d : fresh) destroyPDFObject(d);
    if (first) {
      freeAndNilSafe(OutlinesRoot);
    }
    return;
  }
  if (fresh.size() == 1) {
    fresh[0]->removeItem("Next", true);
    fresh[0]->removeItem("First", true);
    fresh[0]->removeItem("Last", true);
  }

  TPDFDictionary* topFirst = nullptr;
  // Items whose parents stayed behind stand under their nearest kept
  // ancestor, or at the top level, now: chain every parent's children in the
  // input's tree order, so none is left unreachable.
  {
    std::pmr::unordered_map<int32_t, TPDFDictionary*> byOut(mr);
    for (TPDFDictionary* d : fresh) byOut[d->objectNumber()] = d;
    int32_t wrapperOut = wrapperIn > 0 ? lookupNewObjectNumber(wrapperIn) : -1;
    if (!byOut.count(wrapperOut)) wrapperOut = -1;
    // Children per output parent (the root included), in first-seen order
    // of the parents so the result does not depend on hashing.
    std::pmr::vector<int32_t> parents(mr);
    std::pmr::unordered_map<int32_t, std::pmr::vector<std::pair<size_t, TPDFDictionary*>>> children(mr);
    auto chain = [&] {
      parents.clear();
      children.clear();
      for (TPDFDictionary* d : fresh) {
        int32_t parent = refNum(d->ValueByName("Parent"));
        if (parent != rootNum && (!byOut.count(parent) || parent == d->objectNumber())) {
          // A parent that did not come along: the item stands at the top, or
          // under this input's new top-level item.
          parent = wrapperOut > 0 && wrapperOut != d->objectNumber() ? wrapperOut : rootNum;
          setRef(d, "Parent", parent);
        }
        const int32_t in = lookupOldObjectNumber(d->objectNumber());
        auto it = placed.find(in);
        auto& group = children[parent];
        if (group.empty()) parents.push_back(parent);
        group.push_back({it == placed.end() ? SIZE_MAX : it->second.order, d});
      }
      for (int32_t parent : parents) {
        auto& group = children[parent];
        std::stable_sort(group.begin(), group.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (size_t i = 0; i < group.size(); ++i) {
          TPDFDictionary* d = group[i].second;
          d->removeItem("Prev", true);
          d->removeItem("Next", true);
          if (i > 0) d->addItem("Prev", makeRef(group[i - 1].second->objectNumber()));
          if (i + 1 < group.size()) d->addItem("Next", makeRef(group[i + 1].second->objectNumber()));
        }
        if (parent == rootNum) {
          topFirst = group.front().second;
        } else {
          TPDFDictionary* p = byOut[parent];
          setRef(p, "First", group.front().second->objectNumber());
          setRef(p, "Last", group.back().second->objectNumber());
        }
      }
    };
    chain();
    // Items whose parents point at each other in a ring hang below no chain
    // from the root: they stand at the top instead.
    std::pmr::unordered_set<int32_t> reached(mr);
    std::pmr::vector<int32_t> todo(mr);
    todo.push_back(rootNum);
    while (!todo.empty()) {
      const int32_t n = todo.back();
      todo.pop_back();
      auto it = children.find(n);
      if (it == children.end()) continue;
      for (const auto& kid : it->second)
        if (reached.insert(kid.second->objectNumber()).second) todo.push_back(kid.second->objectNumber());
    }
    if (reached.size() < fresh.size()) {
      for (TPDFDictionary* d : fresh)
        if (!reached.count(d->objectNumber())) setRef(d, "Parent", rootNum);
      chain();
    }
    // Kept items none of whose children came along have none.
    for (TPDFDictionary* d : fresh) {
      if (children.count(d->objectNumber())) continue;
      d->removeItem("First", true);
      d->removeItem("Last", true);
    }
  }

  // The new first top-level item: the first kept item along the input
  // root's own chain, else the first candidate.
  std::pmr::unordered_map<int32_t, TPDFDictionary*> freshByNum(mr);
  for (TPDFDictionary* d : fresh) freshByNum[d->objectNumber()] = d;
  TPDFDictionary* newFirst = topFirst;
  if (!newFirst) {
    std::pmr::unordered_set<int32_t> seen(mr);
    int32_t n = refNum(reader->Outlines->ValueByName("First"));
    while (n > 0 && seen.insert(n).second && !newFirst) {
      const int32_t out = lookupNewObjectNumber(n);
      if (out > 0 && freshByNum.count(out)) {
        newFirst = freshByNum[out];
        break;
      }
      TPDFDictionary* d = asDict(outlineObjectIn(reader, n));
      n = d ? refNum(d->ValueByName("Next")) : -1;
    }
  }
  if (!newFirst) newFirst = fresh.front();
  // The new first item heads a top-level chain: nothing stands before it.
  newFirst->removeItem("Prev", true);
  setRef(newFirst, "Parent", rootNum);

  if (!OutlinesObjectsList) OutlinesObjectsList = new TPDFObjectsList();
  TPDFDictionary* oldLast = nullptr;
  if (!first) {
    oldLast = asDict(OutlinesObjectsList->objByNum(refNum(OutlinesRoot->ValueByName("Last"))));
    for (TPDFDictionary* d : fresh) {
      TPDFArray* dest = d->PDFArrayByName("Dest");
      TPDFNumber* p = dest ? asNumber(dest->getItems(0)) : nullptr;
      if (p && !p->isRealNumber()) p->setValue(p->Value() + PrevPages);
    }
  }
  const int32_t firstAdded = OutlinesObjectsList->ItemCount();
  for (TPDFDictionary* d : fresh) {
    if (OutlinesObjectsList->objByNum(d->objectNumber())) {
      destroyPDFObject(d);
      continue;
    }
    OutlinesObjectsList->addObject(d);
  }
  if (first) {
    setRef(OutlinesRoot, "First", newFirst->objectNumber());
  } else if (oldLast && oldLast != newFirst) {
    setRef(oldLast, "Next", newFirst->objectNumber());
    setRef(newFirst, "Prev", oldLast->objectNumber());
  } else if (!oldLast) {
    setRef(OutlinesRoot, "First", newFirst->objectNumber());
  }
  if (bookmarksDepth > 0) {
    // Opens items down to bookmarksDepth, breadth by breadth, with a visited
    // set against looping chains.
    std::pmr::vector<std::pair<TPDFDictionary*, int32_t>> stack(mr);
    stack.push_back({newFirst, 0});
    std::pmr::unordered_set<int32_t> seen(mr);
    while (!stack.empty()) {
      auto [it, depth] = stack.back();
      stack.pop_back();
      for (TPDFDictionary* d = it; d && seen.insert(d->objectNumber()).second;
           d = asDict(OutlinesObjectsList->objByNum(refNum(d->ValueByName("Next"))))) {
        if (depth >= bookmarksDepth) break;
        if (TPDFNumber* cnt = asNumber(d->ValueByName("Count"))) {
          if (!cnt->isRealNumber() && cnt->Value() < 0) cnt->setValue(cnt->Value() == INT64_MIN ? INT64_MAX : -cnt->Value());
        }
        if (auto* child = asDict(OutlinesObjectsList->objByNum(refNum(d->ValueByName("First"))))) {
          stack.push_back({child, depth + 1});
        }
      }
    }
  }

  // The new items' Counts came from the input: children left out and levels
  // opened above make them wrong. Each gets the number of items visible below
  // it, its sign kept (a missing Count with children: closed); a leaf none.
  {
    std::pmr::unordered_set<int32_t> mine(mr);
    for (TPDFDictionary* d : fresh) mine.insert(d->objectNumber());
    auto item = [&](int32_t n) { return mine.count(n) ? asDict(OutlinesObjectsList->objByNum(n)) : nullptr; };
    struct Frame {
      TPDFDictionary* d;
      bool expanded;
    };
    std::pmr::vector<Frame> stack(mr);
    std::pmr::unordered_set<int32_t> seen(mr);
    std::pmr::unordered_map<int32_t, int64_t> shown(mr);  // items a node adds to its parent's visible count
    for (TPDFDictionary* d = newFirst; d && seen.insert(d->objectNumber()).second; d = item(refNum(d->ValueByName("Next"))))
      stack.push_back({d, false});
    // Loops in a kids chain: an item marked with the current walk's number
    // closes it. One map for all walks, not a set per item.
    std::pmr::unordered_map<int32_t, uint32_t> chainMark(mr);
    uint32_t walk = 0;
    std::pmr::vector<TPDFDictionary*> kids(mr);
    while (!stack.empty()) {
      Frame f = stack.back();
      stack.pop_back();
      kids.clear();
      ++walk;
      for (TPDFDictionary* k = item(refNum(f.d->ValueByName("First")));
           k && std::exchange(chainMark[k->objectNumber()], walk) != walk; k = item(refNum(k->ValueByName("Next"))))
        kids.push_back(k);
      if (!f.expanded) {
        stack.push_back({f.d, true});
        for (TPDFDictionary* k : kids)
          if (seen.insert(k->objectNumber()).second) stack.push_back({k, false});
        continue;
      }
      int64_t visible = 0;
      for (TPDFDictionary* k : kids) visible += 1 + shown[k->objectNumber()];
      TPDFNumber* cnt = asNumber(f.d->ValueByName("Count"));
      const bool open = cnt && !cnt->isRealNumber() && cnt->Value() > 0;
      if (visible == 0) {
        f.d->removeItem("Count", true);
      } else {
        f.d->addNumberItem("Count", open ? visible : -visible);
      }
      shown[f.d->objectNumber()] = open ? visible : 0;
    }
  }

  // Root completion: Last, Count of the top-level items, orphans to the root.
  TPDFDictionary* top = asDict(OutlinesObjectsList->objByNum(refNum(OutlinesRoot->ValueByName("First"))));
  if (!top) top = asDict(OutlinesObjectsList->getObject(0));
  // After an earlier import only this import's part of the top-level chain
  // is walked, on from the count the earlier imports left: walking the whole
  // chain each time would make a merge quadratic in its inputs.
  TPDFNumber* oldCount = asNumber(OutlinesRoot->ValueByName("Count"));
  const bool appended = oldLast && oldLast != newFirst && oldCount && !oldCount->isRealNumber() &&
                        oldCount->Value() > 0 && refNum(oldLast->ValueByName("Next")) == newFirst->objectNumber();
  TPDFDictionary* from = appended ? newFirst : top;
  TPDFObject* last = nullptr;
  try {
    last = getLastOutline(OutlinesObjectsList, from ? from->objectNumber() : 0, mr);
  } catch (const EPDFError&) {
    last = OutlinesObjectsList->getObject(0);
  }
  if (last) setRef(OutlinesRoot, "Last", last->objectNumber());
  int64_t count = appended ? oldCount->Value() : 0;
  {
    std::pmr::unordered_set<int32_t> seen(mr);
    for (TPDFDictionary* d = from; d && seen.insert(d->objectNumber()).second;
         d = asDict(OutlinesObjectsList->objByNum(refNum(d->ValueByName("Next")))))
      ++count;
  }
  OutlinesRoot->removeItem("Count", true);
  OutlinesRoot->addNumberItem("Count", count);
  // Only this import's items: earlier ones were settled by earlier imports
  // and the list never loses an item, so rechecking them would make a merge
  // quadratic in its outline items.
  for (int32_t i = firstAdded; i < OutlinesObjectsList->ItemCount(); ++i) {
    TPDFDictionary* d = asDict(OutlinesObjectsList->getObject(i));
    if (!d) continue;
    const int32_t p = refNum(d->ValueByName("Parent"));
    if (p != rootNum && !OutlinesObjectsList->objByNum(p)) setRef(d, "Parent", rootNum);
  }
}

int32_t TPDFWriter::addBookmark(const RawByteString& title, int32_t parentIndx, const RawByteString& optlist) {
  if (Aborted()) return 0;
  TPDFDictionary* item = TPDFDictionary::createDictionary();
  item->setObjectNumber(getLastObjectNumber(false, false, nullptr));
  item->addItem("Title", TPDFString::createString(title));
  const int32_t num = item->objectNumber();

  RawByteString link, openfile, action;
  bool hasLink = false, hasFile = false, hasAction = false, open = false;
  std::vector<char> order;  // which of link / openfile / action came last wins "A"
  const int32_t n = optionCount(optlist);
  for (int32_t i = 0; i <= n; ++i) {
    const RawByteString opt = getOption(optlist, i);
    if (opt.empty()) continue;
    if (opt.find('=') == RawByteString::npos) continue;
    AnsiStringList parts;
    splitAnsiString(opt, '=', parts);
    if (parts.size() < 2) continue;
    auto trim = [](RawByteString s) {
      while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.erase(s.begin());
      while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
      return s;
    };
    RawByteString key = trim(parts[0]);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (key.empty()) continue;
    RawByteString v = trim(parts[1]);
    if (!v.empty() && (v.back() == ',' || v.back() == ';')) v.pop_back();
    if (key == "destpage") {
      char* end = nullptr;
      const long p = std::strtol(v.c_str(), &end, 10);
      if (end && *end == '\0' && p >= 1 && p <= getNumberOfPages() && FPages && p <= FPages->ItemCount()) {
        TPDFObject* page = FPages->getObject(static_cast<int32_t>(p - 1));
        if (page && page->objectNumber() > 0) {
          TPDFArray* dest = TPDFArray::createArray();
          dest->addItem(makeRef(page->objectNumber()));
          dest->addItem(TPDFName::createName("Fit"));
          item->removeItem("Dest", true);
          item->addItem("Dest", dest);
        }
      }
    } else if (key == "link") {
      link = v;
      hasLink = true;
    } else if (key == "openfile") {
      openfile = v;
      hasFile = true;
    } else if (key == "open") {
      open = parseBool(v);
    } else if (key == "action") {
      action = v;
      hasAction = true;
    }
  }
  try {
    int32_t actNum = 0;
    int32_t launchNum = 0;
    if (hasFile) launchNum = addAction(actLaunchFile, -1, "file=\"" + openfile + "\"", false);
    if (hasLink && !link.empty()) {
      // The link action is built here rather than through addAction so the
      // launch action can be chained as its Next before it is written.
      TPDFDictionary* act = TPDFDictionary::createDictionary();
      act->addItem("URI", TPDFString::createString(link));
      act->addNameItem("S", "URI");
      if (launchNum > 0) act->addItem("Next", makeRef(launchNum));
      act->setObjectNumber(getLastObjectNumber(false, false, nullptr));
      actNum = act->objectNumber();
      writePDFObject(act, false, true);
    } else if (launchNum > 0) {
      actNum = launchNum;
    }
    if (hasAction) {
      char* end = nullptr;
      const long a = std::strtol(action.c_str(), &end, 10);
      if (end && *end == '\0' && a > 0) actNum = static_cast<int32_t>(a);
    }
    if (actNum > 0) item->addItem("A", makeRef(actNum));

    if (!OutlinesRoot) {
      OutlinesRoot = TPDFDictionary::createDictionary();
      OutlinesRoot->setObjectNumber(getLastObjectNumber(false, false, nullptr));
      OutlinesRoot->addNameItem("Type", "Outlines");
      OutlinesRoot->addItem("First", makeRef(num));
      OutlinesRoot->addItem("Last", makeRef(num));
      OutlinesRoot->addNumberItem("Count", 1);
      parentIndx = -1;
    }
    if (!OutlinesObjectsList) OutlinesObjectsList = new TPDFObjectsList();
    if (parentIndx == -1) {
      setRef(item, "Parent", OutlinesRoot->objectNumber());
      const int32_t lastNum = refNum(OutlinesRoot->ValueByName("Last"));
      if (lastNum != num) {
        if (auto* last = asDict(OutlinesObjectsList->objByNum(lastNum))) {
          setRef(last, "Next", num);
          setRef(item, "Prev", lastNum);
        } else if (!OutlinesRoot->ValueByName("First")) {
          setRef(OutlinesRoot, "First", num);
        }
        setRef(OutlinesRoot, "Last", num);
        TPDFNumber* cnt = OutlinesRoot->PDFNumberByName("Count");
        OutlinesRoot->addNumberItem("Count", shiftedKey(cnt ? cnt->Value() : 0, 1));
      }
    } else if (auto* parent = asDict(OutlinesObjectsList->objByNum(parentIndx))) {
      setRef(item, "Parent", parentIndx);
      TPDFNumber* cnt = parent->PDFNumberByName("Count");
      int64_t c = cnt ? cnt->Value() : 0;
      c = shiftedKey(c, c < 0 ? -1 : 1);
      if (!open && c > 0) c = -c;
      parent->addNumberItem("Count", c);
      if (!parent->ValueByName("First")) parent->addItem("First", makeRef(num));
      if (auto* last = asDict(OutlinesObjectsList->objByNum(refNum(parent->ValueByName("Last"))))) {
        setRef(last, "Next", num);
        setRef(item, "Prev", last->objectNumber());
        setRef(parent, "Last", num);
      } else if (!parent->ValueByName("Last")) {
        parent->addItem("Last", makeRef(num));
      }
    }
    OutlinesObjectsList->addObject(item);
  } catch (...) {
    destroyPDFObject(item);
    throw;
  }
  return num;
}
