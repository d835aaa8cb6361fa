// Object-graph walks: which objects a page, form, annotation or outline drags
// along. Every walk keeps the visiting order of a depth-first recursion but
// runs on an explicit stack, so long chains and deep nesting in hostile files
// cannot overflow the call stack; visited sets guarantee that every walk ends.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <unordered_set>

#include "filters_internal.h"
#include "pdf_filters.h"
#include "pump.h"
#include "utils.h"

namespace {

// Linear scan over the listed names; an empty list matches nothing.
bool keyIn(const RawByteString& key, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (key == k) return true;
  return false;
}

// Only a dictionary whose Type name is Page counts, so a reference to a page is not a page until
// it has been resolved.
bool isPageObject(TPDFObject* o) {
  return o && o->getType() == PDF_DICTIONARY && getTypeName(static_cast<TPDFDictionary*>(o)) == "Page";
}

// Whether no entry at all of a dictionary of this Type is followed.
bool dictionaryRefused(const RawByteString& type, TEnumModeSet f) {
  // Only the dictionary's entries are refused: the walk that reached it may still have collected
  // the dictionary itself.
  return (f.contains(noPages) && type == "Page") || (f.contains(noAnnotations) && type == "Annot") ||
         (f.contains(noTaggedInfo) && type == "SE");
}

// Called once per entry with the holding dictionary's Type name, so the same key can be followed
// in one kind of dictionary and refused in another.
bool entryRefused(const RawByteString& type, const RawByteString& key, TEnumModeSet f) {
  const bool page = type == "Page";
  // Following a page's Parent would reach the page tree and from there every other page.
  if (page && key == "Parent") return true;  // never climb to the page tree
  if (f.contains(noAnnotations) && key == "Annots") return true;
  if (f.contains(noArticleBeads) && page && key == "B") return true;
  if (f.contains(noAlternates) && type == "XObject" && key == "Alternates") return true;
  if (page) {
    if (f.contains(enumJavaScript) && keyIn(key, {"Parent", "Prev", "P"})) return true;
  } else {
    // Under enumAnnotations a non-page dictionary's back links and its destination are refused, so
    // an annotation does not pull in the pages it points at.
    if (f.contains(enumAnnotations) && keyIn(key, {"Parent", "Prev", "P", "Dest"})) return true;
    if (f.contains(enumOutlines)) {
      // Outline items give up their links back up and sideways and what they point at; First, Next
      // and Last are refused as well only when enumOutlineBody is set, which is how the outline
      // walk stops an item's visit from taking its siblings and children.
      if (keyIn(key, {"Parent", "Prev", "D", "Dest", "Title", "SE", "P", "Pg"})) return true;
      if (f.contains(enumOutlineBody) && keyIn(key, {"First", "Next", "Last"})) return true;
    }
  }
  return false;
}

// If reportErrorAnsi ever returned, abort keeps the noreturn promise that callers rely on when
// they write no code after the call.
[[noreturn]] void raiseNilReference(int32_t num, const char* context) {
  reportErrorAnsi("Nil object reference for object " + intToAnsi(num), context, true);
  std::abort();  // not reached
}

void releaseTemporary(TPDFObject*& obj) { freeAndNilSafe(obj); }

// Drops an object the walk loaded only to look at. One the document keeps in
// its cache (as it does for pages when it holds on to the page tree) is the
// document's, not the walk's, and stays.
void releaseUnlessCached(TPDFDocument* doc, TPDFObject* obj) {
  // Numbers that are negative or beyond the cache cannot index xrefObj, so such objects are always
  // released.
  const int32_t n = obj->objectNumber();
  if (n >= 0 && size_t(n) < doc->xrefObj.size() && doc->xrefObj[size_t(n)] == obj) return;
  releaseTemporary(obj);
}

// The document's answer for a reference, or nil when it has none (a dangling
// reference, or a chain it gave up on, which comes back as a reference).
TPDFObject* resolveRef(TPDFDocument* doc, TPDFObject* ref, bool temporary) {
  // A nil answer for an object that nests too deeply is reported as an error instead of being
  // treated like a dangling reference.
  TPDFObject* r = doc->getDirectPDFObject(ref, temporary);
  if (!r && doc->nestedTooDeeply(ref->objectNumber()))
    reportErrorAnsi("object " + intToAnsi(ref->objectNumber()) + " nests arrays or dictionaries more than " +
                        intToAnsi(kMaxNesting) + " levels deep",
                    "enumObjects", true);
  // The document handing back the reference itself means it could not resolve it.
  if (!r || r == ref) return nullptr;
  if (r->getType() == PDF_REFERENCE) {
    // The last link of an abandoned chain was loaded for us alone.
    if (temporary) releaseUnlessCached(doc, r);
    return nullptr;
  }
  return r;
}

// One step of a walk: a value to visit, and the dictionary holding it
// directly (nil for array elements and stream dictionaries).
struct Visit {
  // The value reached; it may still be a reference that has to be resolved.
  TPDFObject* obj;
  // Kept so that the page-array walk can remove a dangling entry from the page dictionary that
  // holds it.
  TPDFDictionary* holder;
  // Empty for array elements and stream dictionaries.
  RawByteString key;
};

// Children of obj in visiting order.
template <class Sink>
void forEachChild(TPDFObject* obj, TEnumModeSet flags, bool lastToFirst, Sink&& sink) {
  // A direct value the import leaves out is not walked; one named by a
  // reference is refused where the walk resolves it.
  const uint8_t omissions = walkOmissions(flags);
  // Arrays yield each non-nil element that is not omitted, streams yield only their attribute
  // dictionary and not their bytes, dictionaries yield their entries, and other values have no
  // children.
  switch (obj->getType()) {
    case PDF_ARRAY: {
      auto* a = static_cast<TPDFArray*>(obj);
      for (int32_t i = 0; i < a->itemCount(); ++i) {
        TPDFObject* e = a->getItems(i);
        if (e && !importOmits(e, omissions, nullptr)) sink(e, nullptr, RawByteString());
      }
      break;
    }
    case PDF_STREAM:
      if (TPDFDictionary* d = static_cast<TPDFStream*>(obj)->Attributes()) sink(d, nullptr, RawByteString());
      break;
    case PDF_DICTIONARY: {
      auto* d = static_cast<TPDFDictionary*>(obj);
      const RawByteString type = getTypeName(d);
      if (dictionaryRefused(type, flags)) break;
      const int32_t n = d->ItemCount();
      for (int32_t j = 0; j < n; ++j) {
        // With lastToFirst and three entries, j = 0, 1, 2 gives i = 2, 1, 0.
        const int32_t i = lastToFirst ? n - 1 - j : j;
        const RawByteString& key = d->FArrayKey[size_t(i)];
        TPDFObject* v = d->FArrayValue[size_t(i)];
        if (!v || entryRefused(type, key, flags)) continue;
        // AF and EF are dropped by key whatever they hold; importOmits has no resolver here, so
        // only direct values are judged and an OBJR target is judged later, when the walk resolves
        // it.
        if (importOmitsEntry(key, omissions) || importOmits(v, omissions, nullptr)) continue;
        sink(v, d, key);
      }
      break;
    }
    default:
      break;
  }
}

// Pushes obj's children so that they pop in visiting order.
void pushChildren(std::vector<Visit>& stack, TPDFObject* obj, TEnumModeSet flags, bool lastToFirst) {
  // Children are appended in visiting order and the new tail is then reversed, so children A, B, C
  // sit on the stack as C, B, A and A pops first.
  const size_t base = stack.size();
  forEachChild(obj, flags, lastToFirst, [&](TPDFObject* v, TPDFDictionary* holder, const RawByteString& key) {
    stack.push_back(Visit{v, holder, key});
  });
  std::reverse(stack.begin() + ptrdiff_t(base), stack.end());
}

bool collectsRoot(TEnumModeSet f) { return f.contains(enumPages) || f.contains(addRootObject); }

// An empty array gives 50 and an empty dictionary 60; any other value gives its getType code.
// collect stores the result in sharedOType.
int32_t objectKind(TPDFObject* o) {
  if (o->getType() == PDF_ARRAY && static_cast<TPDFArray*>(o)->itemCount() == 0) return 50;
  if (o->getType() == PDF_DICTIONARY && static_cast<TPDFDictionary*>(o)->ItemCount() == 0) return 60;
  return o->getType();
}

// ---------------------------------------------------------------------------
// The two list walks: cached objects, the list is the visited set.
template <class List>
void listWalk(TPDFDocument* doc, TPDFObject* root, List& list, TEnumModeSet flags, bool keyed,
              const TWalkStop* stop) {
  // The keyed list is looked up by the decimal text of the number; the object list is looked up by
  // the number itself.
  auto contains = [&](int32_t n) {
    if constexpr (std::is_same_v<List, TPDFObjectList>) return list.containsKey(intToAnsi(n));
    else return list.objByNum(n) != nullptr;
  };
  auto add = [&](int32_t n, TPDFObject* o) {
    if constexpr (std::is_same_v<List, TPDFObjectList>) list.addItem(intToAnsi(n), o);
    else list.addObject(o);
  };
  auto empty = [&] { return list.ItemCount() == 0; };

  // Reference numbers already followed: the list alone would not end a cycle
  // when the document hands out objects under other numbers.
  std::unordered_set<int32_t> followed;
  // forEachChild never yields nil, so only the root can be a nil visit.
  std::vector<Visit> stack{Visit{root, nullptr, {}}};
  while (!stack.empty()) {
    Visit v = std::move(stack.back());
    stack.pop_back();
    processMessages();
    // Returning rather than continuing ends the whole walk.
    if (!v.obj || doc->Aborted()) return;
    TPDFObject* obj = v.obj;
    // Only while the list is empty: the first direct value visited, normally the root, is added
    // under its own number.
    if (collectsRoot(flags) && obj->getType() != PDF_REFERENCE && empty()) add(obj->objectNumber(), obj);
    if (obj->getType() != PDF_REFERENCE) {
      pushChildren(stack, obj, flags, false);
      continue;
    }
    const int32_t n = obj->objectNumber();
    // insert reports false for a number seen before, so a cycle is followed once even when the
    // list holds the object under another number.
    if (contains(n) || !followed.insert(n).second) continue;
    // The stopped number has already been recorded in followed, so the stop callback is asked at
    // most once per number.
    if (stop && *stop && (*stop)(n)) continue;
    // Resolved as a cached object: the list keeps it, and nothing in this walk releases it.
    TPDFObject* r = resolveRef(doc, obj, false);
    if (!r) {
      if (flags.contains(doExceptions)) raiseNilReference(n, "EnumObjects");
      continue;
    }
    // Here the resolver is given, so an OBJR entry is judged by the object it names.
    if (importOmits(r, walkOmissions(flags), doc)) continue;
    if (isPageObject(r) && (flags.contains(noPages) || flags.contains(enumPageObjectsOnly))) continue;
    // Only the keyed list leaves out the catalog under noCatalog; the object list keeps it.
    if (keyed && flags.contains(noCatalog) && r->getType() == PDF_DICTIONARY &&
        getTypeName(static_cast<TPDFDictionary*>(r)) == "Catalog")
      continue;
    // Stored under the reference's number, which is the number contains checks for.
    add(n, r);
    pushChildren(stack, r, flags, false);
  }
}

}  // namespace

// An empty TWalkStop is tested before it is called, so these overloads stop nothing.
void enumObjects(TPDFDocument* doc, TPDFObject* obj, TPDFObjectList*& list, TEnumModeSet flags) {
  enumObjects(doc, obj, list, flags, TWalkStop());
}

void enumObjects(TPDFDocument* doc, TPDFObject* obj, TPDFObjectsList*& list, TEnumModeSet flags) {
  enumObjects(doc, obj, list, flags, TWalkStop());
}

void enumObjects(TPDFDocument* doc, TPDFObject* obj, TPDFObjectList*& list, TEnumModeSet flags,
                 const TWalkStop& stop) {
  // The list is created before doc is checked, so a caller gets a list back even when doc is nil.
  if (!list) list = new TPDFObjectList();
  if (!doc) return;
  listWalk(doc, obj, *list, withImportOmissions(doc, flags), true, &stop);
}

void enumObjects(TPDFDocument* doc, TPDFObject* obj, TPDFObjectsList*& list, TEnumModeSet flags,
                 const TWalkStop& stop) {
  if (!list) list = new TPDFObjectsList();
  if (!doc) return;
  listWalk(doc, obj, *list, withImportOmissions(doc, flags), false, &stop);
}

// ---------------------------------------------------------------------------
// Counting walk.
namespace {
// One limit shared by every document and thread; relaxed ordering is enough because only the value
// is read.
std::atomic<int64_t> gObjNumsCacheLimit{kDefaultObjNumsCacheLimit};
}

int64_t getObjNumsCacheLimit() { return gObjNumsCacheLimit.load(std::memory_order_relaxed); }

void setObjNumsCacheLimit(int64_t limit) {
  // A zero or negative limit restores the default.
  gObjNumsCacheLimit.store(limit > 0 ? limit : kDefaultObjNumsCacheLimit, std::memory_order_relaxed);
}

// Reference numbers are appended to numbers. auxXref holding 255 marks an object not yet visited
// and is set to 0 on the first visit. sharedXref counts references, and with useObjNumsCache
// objNumsCache keeps, for each object, the numbers its subtree added.
void enumObjects(TPDFDocument* doc, TPDFObject* root, TIntegerArray& numbers, TEnumModeSet flags,
                 bool useObjNumsCache, int32_t memUsage) {
  if (!doc) return;
  flags = withImportOmissions(doc, flags);
  // Numbers already present are seeded into have, so the walk adds no duplicates to them.
  std::unordered_set<int32_t> have(numbers.begin(), numbers.end());
  const int32_t rootPagesNum = doc->RootPages ? doc->RootPages->objectNumber() : -1;

  // New slots start at -1, so an object's first count leaves 0. For example n = 5 with size 3
  // resizes to 6 slots, and the increment gives sharedXref[5] = 0.
  auto count = [&](int32_t n) {
    if (n < 0) return;
    if (size_t(n) >= doc->sharedXref.size()) doc->sharedXref.resize(size_t(n) + 1, -1);
    ++doc->sharedXref[size_t(n)];
  };
  // A negative number still goes into numbers but is recorded in neither side array.
  auto collect = [&](int32_t n, TPDFObject* o) {
    numbers.push_back(n);
    have.insert(n);
    count(n);
    if (n < 0) return;
    if (size_t(n) >= doc->sharedOType.size()) doc->sharedOType.resize(size_t(n) + 1, -1);
    doc->sharedOType[size_t(n)] = objectKind(o);
  };

  // A frame either visits a value or finishes a resolved object once
  // everything below it has been walked.
  struct Frame {
    // The resolved object on a finish frame; a visit frame's value points into one of these.
    TPDFObject* obj;
    // Pushed before the object's children, so it pops only after all of them.
    bool finish;
    int32_t num;
    // The size of numbers before the object was collected; numbers from start to the end are what
    // its subtree added.
    size_t start;
  };
  std::vector<Frame> stack{Frame{root, false, -1, 0}};
  std::vector<Visit> kids;
  const int64_t cacheLimit = getObjNumsCacheLimit();
  int64_t cached = 0;

  // Non-page objects are always released. A page is released only with memUsage 0, when more than
  // one number has been collected and the first number is this page's.
  auto releaseFinished = [&](Frame& f) {
    TPDFObject* o = f.obj;
    if (!isPageObject(o)) {
      releaseTemporary(o);
    } else if (memUsage == 0 && numbers.size() > 1 && numbers[0] == f.num) {
      releaseTemporary(o);
    }
  };
  // On an abort or an error, objects resolved for this walk are released;
  // their caches are not filled from a partial walk.
  auto unwind = [&] {
    // Only finish frames own resolved objects; releasing them also covers the visit frames that
    // point into them.
    for (Frame& f : stack)
      if (f.finish) releaseFinished(f);
    stack.clear();
  };

  try {
    while (!stack.empty()) {
      Frame fr = stack.back();
      stack.pop_back();
      if (fr.finish) {
        // An empty entry is filled once, on first completion. For example start = 10 with 14
        // numbers stores 4 numbers and adds 4 to cached.
        if (useObjNumsCache && fr.num >= 0) {
          if (size_t(fr.num) >= doc->objNumsCache.size()) doc->objNumsCache.resize(size_t(fr.num) + 1);
          TIntegerArray& entry = doc->objNumsCache[size_t(fr.num)];
          if (entry.empty()) {
            const int64_t add = int64_t(numbers.size() - fr.start);
            cached += add;
            // The frame has already been popped, so unwind would not reach it; it is released
            // here, before the error is raised.
            if (cached > cacheLimit) {
              releaseFinished(fr);
              reportErrorAnsi("Object graph too large to cache (more than " + int64ToAnsi(cacheLimit) +
                                  " numbers).",
                              "enumObjects", true);
            }
            entry.assign(numbers.begin() + ptrdiff_t(fr.start), numbers.end());
          }
        }
        releaseFinished(fr);
        continue;
      }
      processMessages();
      // A nil value is skipped, while an abort unwinds and ends the walk.
      if (!fr.obj || doc->Aborted()) {
        if (doc->Aborted()) {
          unwind();
          return;
        }
        continue;
      }
      TPDFObject* obj = fr.obj;
      if (collectsRoot(flags) && obj->getType() != PDF_REFERENCE && numbers.empty())
        collect(obj->objectNumber(), obj);
      if (obj->getType() != PDF_REFERENCE) {
        kids.clear();
        // kids comes back reversed, and pushing it in order onto the stack restores the visiting
        // order.
        pushChildren(kids, obj, flags, false);
        for (Visit& k : kids) stack.push_back(Frame{k.obj, false, -1, 0});
        continue;
      }
      const int32_t n = obj->objectNumber();
      // References that are negative or beyond auxXref are skipped silently.
      if (n < 0 || size_t(n) >= doc->auxXref.size()) continue;
      // An object visited before is not walked again; the numbers cached for it are merged, and
      // each one new to this walk is counted.
      if (doc->auxXref[size_t(n)] != 255) {
        if (useObjNumsCache && size_t(n) < doc->objNumsCache.size()) {
          for (int32_t m : doc->objNumsCache[size_t(n)]) {
            if (have.insert(m).second) {
              numbers.push_back(m);
              count(m);
            }
          }
        }
        continue;
      }
      // Marked before resolving, so a cycle leading back here stops at the check above.
      doc->auxXref[size_t(n)] = 0;
      // The root of the page tree is marked as visited but never walked.
      if (n == rootPagesNum) continue;
      // Resolved as temporary; the finish frame releases it.
      TPDFObject* r = resolveRef(doc, obj, true);
      if (!r) {
        if (flags.contains(doExceptions)) raiseNilReference(n, "enumObjects");
        continue;
      }
      if (isPageObject(r) && (flags.contains(noPages) || flags.contains(enumPageObjectsOnly))) {
        // With a nonzero memUsage the refused page is kept loaded.
        if (memUsage == 0) releaseTemporary(r);
        continue;
      }
      if (importOmits(r, walkOmissions(flags), doc)) {
        releaseUnlessCached(doc, r);
        continue;
      }
      const size_t start = numbers.size();
      // An object already in numbers from the seed is not collected twice, but its subtree is
      // still walked.
      if (!have.count(n)) collect(n, r);
      stack.push_back(Frame{r, true, n, start});
      kids.clear();
      pushChildren(kids, r, flags, false);
      for (Visit& k : kids) stack.push_back(Frame{k.obj, false, -1, 0});
    }
  } catch (...) {
    // Objects resolved so far are released before the exception continues to the caller.
    unwind();
    throw;
  }
}

// ---------------------------------------------------------------------------
// Page-array walk.
void enumObjects(TPDFDocument* doc, TPDFObject* root, TPDFObjectsArray& objs, TEnumModeSet flags,
                 const RawByteString& keyName, int32_t pageObjNum, int32_t /*memUsage*/,
                 const TSubsetFontInfoA& subsetFonts) {
  if (!doc) return;
  flags = withImportOmissions(doc, flags);
  // Subset fonts are skipped by object number, both as references and as resolved objects.
  std::unordered_set<int32_t> skipFonts;
  if (flags.contains(noSubsetFonts))
    for (const TSubsetFontInfo& s : subsetFonts)
      if (s.fontObjNum >= 0) skipFonts.insert(s.fontObjNum);

  // The root carries keyName, which its resolved object passes on at the push further down.
  std::vector<Visit> stack{Visit{root, nullptr, keyName}};
  std::vector<Visit> kids;
  while (!stack.empty()) {
    Visit v = std::move(stack.back());
    stack.pop_back();
    if (!v.obj || doc->Aborted()) {
      if (doc->Aborted()) return;
      continue;
    }
    TPDFObject* obj = v.obj;
    if (collectsRoot(flags) && obj->getType() != PDF_REFERENCE && objs.empty()) objs.push_back(obj);
    // Values numbered below -1000 are neither collected nor walked into.
    if (obj->objectNumber() < -1000) continue;
    if (!skipFonts.empty() && skipFonts.count(obj->objectNumber())) continue;

    if (obj->getType() == PDF_DICTIONARY) {
      auto* d = static_cast<TPDFDictionary*>(obj);
      // The document's dictionary loses its SE entry before its children are pushed, so the entry
      // is never followed.
      if (flags.contains(removetaggedInfo) && d->indexOfKey("SE") >= 0) d->removeItem("SE", true);
      // Under enumPages only the page numbered pageObjNum is walked into.
      if (flags.contains(enumPages) && isPageObject(d) && d->objectNumber() != pageObjNum) continue;
      // Entries are taken last to first, so a page's last entry is walked before its first.
      pushChildren(stack, d, flags, true);
      continue;
    }
    if (obj->getType() != PDF_REFERENCE) {
      pushChildren(stack, obj, flags, true);
      continue;
    }
    const int32_t n = obj->objectNumber();
    // Outside auxXref or already visited: skipped without a second resolution.
    if (n < 0 || size_t(n) >= doc->auxXref.size() || doc->auxXref[size_t(n)] != 255) continue;
    doc->auxXref[size_t(n)] = 0;
    TPDFObject* r = resolveRef(doc, obj, true);
    if (!r) {
      if (flags.contains(doExceptions)) raiseNilReference(n, "enumObjects");
      // Only a dangling reference held directly by the page dictionary is
      // dropped from it; one deeper down (a form's own Resources) must not
      // cost the page an entry of the same name.
      if (flags.contains(enumPages) && !objs.empty() && v.holder && v.holder == objs[0] &&
          objs[0]->getType() == PDF_DICTIONARY)
        static_cast<TPDFDictionary*>(objs[0])->removeItem(v.key, true);
      continue;
    }
    // Under enumPages a page other than pageObjNum is released and not collected.
    if (isPageObject(r)) {
      if (flags.contains(noPages) || flags.contains(enumPageObjectsOnly) ||
          (flags.contains(enumPages) && r->objectNumber() != pageObjNum)) {
        releaseUnlessCached(doc, r);
        continue;
      }
    }
    if (importOmits(r, walkOmissions(flags), doc)) {
      releaseUnlessCached(doc, r);
      continue;
    }
    // objs[0] is the page once the walk has collected it; an object with the same number means the
    // walk has come back to it.
    if (objs.empty() || r->objectNumber() != objs[0]->objectNumber()) {
      objs.push_back(r);
      // Pushed with no holder, so only its own entries count as held by a dictionary.
      stack.push_back(Visit{r, nullptr, v.key});
    } else if (r != objs[0]) {
      releaseUnlessCached(doc, r);  // the walk came back to its own page
    }
  }
}

// ---------------------------------------------------------------------------
// Outline walk.
namespace {

// Two different direct objects are never the same entry, even with equal contents.
bool sameEntry(TPDFObject* a, TPDFObject* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->getType() == PDF_REFERENCE && b->getType() == PDF_REFERENCE)
    return a->objectNumber() == b->objectNumber();
  return false;
}

// Only in an outline walk outside a body walk. Count must lie beyond ±7000, and First and Last
// must differ. For example Count 8000 with First 12 0 R and Last 40 0 R is large; the same Count
// with First and Last both 12 0 R is not.
bool isLargeNode(TPDFDictionary* d, TEnumModeSet f) {
  if (!f.contains(enumOutlines) || f.contains(enumOutlineBody)) return false;
  int64_t count;
  if (!numberValue(d->ValueByName("Count"), count)) return false;
  if (count <= 7000 && count >= -7000) return false;
  return !sameEntry(d->ValueByName("First"), d->ValueByName("Last"));
}

}  // namespace

void enumObjects(TPDFDocument* doc, TPDFObject* root, TPDFObjectsList*& list, TEnumModeSet flags,
                 TOutlineWalk) {
  // The list is created before doc is checked, so a caller gets a list back even when doc is nil.
  if (!list) list = new TPDFObjectsList();
  if (!doc) return;
  flags = withImportOmissions(doc, flags);
  TPDFObjectsList& out = *list;
  // Each child found by a sibling chain is visited with these flags whatever the caller asked for,
  // so its visit follows neither First, Next nor Last and is never large.
  const TEnumModeSet childFlags = withImportOmissions(doc, noPages | enumOutlines | TEnumModeSet(enumOutlineBody));

  // visit walks a value, children follows a Next chain, and collectChild adds a resolved child
  // after its subtree.
  enum class Step { visit, children, collectChild };
  struct Frame {
    Step step;
    TPDFObject* obj;  // visit: the value; children: the next child; collectChild: the child
    TEnumModeSet flags;
  };
  std::vector<Frame> stack{Frame{Step::visit, root, flags}};
  std::vector<Visit> kids;

  // Only collectChild frames hold a resolved object that the list does not yet own.
  auto unwind = [&] {
    for (Frame& f : stack)
      if (f.step == Step::collectChild) releaseTemporary(f.obj);
    stack.clear();
  };
  // In a large node, Last is dropped and First becomes a children frame, marked by the special key
  // so it can be told from ordinary entries.
  auto pushKids = [&](TPDFObject* obj, TEnumModeSet f) {
    kids.clear();
    bool large = obj->getType() == PDF_DICTIONARY && isLargeNode(static_cast<TPDFDictionary*>(obj), f);
    forEachChild(obj, f, false, [&](TPDFObject* v, TPDFDictionary* holder, const RawByteString& key) {
      if (large && holder == obj && key == "Last") return;
      if (large && holder == obj && key == "First") {
        // The children of a large node are taken one after another instead
        // of one nested walk per sibling.
        kids.push_back(Visit{v, holder, "\x01"});
        return;
      }
      kids.push_back(Visit{v, holder, key});
    });
    // Pushed from last to first so that the first kid pops first.
    for (size_t i = kids.size(); i-- > 0;) {
      const bool loop = kids[i].key == "\x01";
      stack.push_back(Frame{loop ? Step::children : Step::visit, kids[i].obj, f});
    }
  };

  try {
    while (!stack.empty()) {
      Frame fr = stack.back();
      stack.pop_back();
      // The popped frame goes back onto the stack so that unwind releases it if it is a
      // collectChild.
      if (doc->Aborted()) {
        stack.push_back(fr);
        unwind();
        return;
      }
      switch (fr.step) {
        case Step::collectChild: {
          TPDFObject* child = fr.obj;
          // Added when the list lacks its number; otherwise released unless the list holds this
          // very object.
          if (out.objByNum(child->objectNumber()) == nullptr) out.addObject(child);
          else if (out.objByNum(child->objectNumber()) != child) releaseTemporary(child);
          break;
        }
        case Step::children: {
          TPDFObject* child = fr.obj;
          bool temporary = false;
          // Resolved as temporary; a child that was already direct is never collected by this
          // step.
          if (child && child->getType() == PDF_REFERENCE) {
            child = resolveRef(doc, child, true);
            temporary = child != nullptr;
          }
          if (!child || child->getType() != PDF_DICTIONARY ||
              out.objByNum(child->objectNumber()) != nullptr) {
            // A temporary child is released unless the list already holds that same object.
            if (temporary && !(child && out.objByNum(child->objectNumber()) == child)) releaseTemporary(child);
            break;
          }
          TPDFObject* next = static_cast<TPDFDictionary*>(child)->ValueByName("Next");
          // Next, then collect this child, then walk it: they pop in reverse.
          if (next) stack.push_back(Frame{Step::children, next, fr.flags});
          // The stack pops visit, then the child's subtree, then collectChild, then Next: each
          // child is added after what it leads to, and siblings follow in order.
          if (temporary) stack.push_back(Frame{Step::collectChild, child, fr.flags});
          processMessages();
          // collectsRoot is false under childFlags, so the visit itself never adds the child.
          stack.push_back(Frame{Step::visit, child, childFlags});
          break;
        }
        case Step::visit: {
          TPDFObject* obj = fr.obj;
          if (!obj) break;
          if (collectsRoot(fr.flags) && obj->getType() != PDF_REFERENCE && out.ItemCount() == 0)
            out.addObject(obj);
          if (obj->getType() != PDF_REFERENCE) {
            pushKids(obj, fr.flags);
            break;
          }
          const int32_t n = obj->objectNumber();
          // Out of range or visited before: nothing is resolved.
          if (n < 0 || size_t(n) >= doc->auxXref.size() || doc->auxXref[size_t(n)] != 255) break;
          doc->auxXref[size_t(n)] = 0;
          TPDFObject* r = resolveRef(doc, obj, true);
          if (!r) {
            if (fr.flags.contains(doExceptions)) raiseNilReference(n, "enumObjects");
            break;
          }
          if (isPageObject(r) && (fr.flags.contains(noPages) || fr.flags.contains(enumPageObjectsOnly))) {
            // A page outside the page tree is loaded only to be looked at.
            if (fr.flags.contains(enumTaggedInfo)) releaseTemporary(r);
            else releaseUnlessCached(doc, r);
            break;
          }
          if (importOmits(r, walkOmissions(fr.flags), doc)) {
            releaseUnlessCached(doc, r);
            break;
          }
          // Already listed under this number.
          if (out.objByNum(r->objectNumber()) != nullptr) {
            // A document may answer with the cached object the list holds.
            if (out.objByNum(r->objectNumber()) != r) releaseTemporary(r);
            break;
          }
          // Added before its kids are pushed, so a later reference to it finds it in the list.
          out.addObject(r);
          pushKids(r, fr.flags);
          break;
        }
      }
    }
  } catch (...) {
    unwind();
    throw;
  }
}

// The corners are ordered so that left is at most right and top at most bottom. For example [10 20
// 5 8] with scale 2 gives left 10, top 16, right 20, bottom 40.
TPDFRect arrayToRect(TPDFObject* array, float scale) {
  TPDFRect r;
  // Anything other than an array of four numbers gives a default-constructed rectangle.
  if (!array || array->getType() != PDF_ARRAY) return r;
  auto* a = static_cast<TPDFArray*>(array);
  if (a->itemCount() != 4) return r;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    TPDFObject* o = a->getItems(i);
    if (!o || o->getType() != PDF_NUMBER) return r;
    auto* n = static_cast<TPDFNumber*>(o);
    v[i] = n->isRealNumber() ? n->RealValue() : double(n->Value());
  }
  r.left = float(std::min(v[0], v[2]) * scale);
  r.top = float(std::min(v[1], v[3]) * scale);
  r.right = float(std::max(v[0], v[2]) * scale);
  r.bottom = float(std::max(v[1], v[3]) * scale);
  return r;
}

// x and y are exchanged; applying it twice gives back the original rectangle.
TPDFRect swapRectAxes(const TPDFRect& rect) {
  TPDFRect r;
  r.left = rect.top;
  r.top = rect.left;
  r.right = rect.bottom;
  r.bottom = rect.right;
  return r;
}
