// What the reader holds while it is open, and the one rule every release step
// obeys: an object that a structure of the reader points at is never freed by
// a release step, and neither is the cached object that contains it, at any
// depth of that object's own (direct) values.
//
// The reader keeps pointers in its catalog and trailer, in the roots taken
// from them (page tree, outline, names, threads, form, structure tree,
// layers), in the pages it numbered itself, and in its lists: outline items,
// the name and destination lists, the class-map lists. Such a pointer may
// name an object of its own or a value inside one (a destination inside the
// catalog's Dests dictionary, a value in a name-tree node's Names array). A
// page of any part may reach the same objects through its own keys; the
// page's release then frees only what nobody here holds. What the held
// objects reach through references is not held: a later request reads it
// again from the file.
//
// The set of held pointers is gathered on first need and again whenever the
// structures changed shape (a root replaced, a list grown), so lists that the
// document-level imports build during a job count from then on.
#include <cstdint>
#include <new>
#include <vector>

#include "pdf_reader.h"
#include "pdf_reader_internal.h"

namespace {

// Visits every structure of the reader that points at objects: `object` gets
// each single pointer, `list` each list with its entry count and a function
// that hands its entries to a visitor. This is the only list of holders.
// (The root of the import walk in progress, EnumDestinationRootObject, is
// scratch of that walk, not kept for later parts.)
template <class Object, class List>
void forEachHolder(TPDFReader& r, Object&& object, List&& list) {
  for (TPDFObject* o : {static_cast<TPDFObject*>(r.Trailer), static_cast<TPDFObject*>(r.Catalog),
                        static_cast<TPDFObject*>(r.RootPages), static_cast<TPDFObject*>(r.FOwnedRootPages),
                        static_cast<TPDFObject*>(r.Outlines), static_cast<TPDFObject*>(r.Names),
                        static_cast<TPDFObject*>(r.Threads), static_cast<TPDFObject*>(r.AcroForm),
                        static_cast<TPDFObject*>(r.StructTreeRoot), static_cast<TPDFObject*>(r.OCGs),
                        static_cast<TPDFObject*>(r.OFFLayers), static_cast<TPDFObject*>(r.EncDic)})
    object(o);
  list(&r.FNumberedDirectPages, r.FNumberedDirectPages.size(), [&r](auto&& visit) {
    for (TPDFObject* o : r.FNumberedDirectPages) visit(o);
  });
  auto keyed = [&](TPDFObjectList* l) {
    list(l, l ? size_t(l->ItemCount()) : 0, [l](auto&& visit) {
      if (l) l->forEachValue(visit);
    });
  };
  auto ordered = [&](TPDFObjectsList* l) {
    list(l, l ? size_t(l->ItemCount()) : 0, [l](auto&& visit) {
      if (!l) return;
      for (TPDFObject* o : l->FList) visit(o);
    });
  };
  for (TPDFObjectList* l : {r.NamesObjects, r.Names_Dests, r.Names_AP, r.Names_JavaScript, r.Names_Pages,
                            r.Names_Templates, r.Names_IDS, r.Names_URLS, r.Names_EmbeddedFiles,
                            r.Names_AlternatePresentations, r.Names_Renditions, r.PageExGsCollection,
                            r.LayersCollection, r.AlphasCollection})
    keyed(l);
  ordered(r.OutlinesObjects);
  ordered(r.OutlinesObjectsDests);
  list(&r.ClassMap_cache, r.ClassMap_cache.size(), [](auto&&) {});
  for (TPDFObjectsList* l : r.ClassMap_cache) ordered(l);
}

// The shape of the holders: every single pointer, every list and its count.
// Lists here only grow or get replaced, so an unchanged shape means an
// unchanged set of held pointers. `step` gets the shape's values in order.
template <class Step>
void holderShape(TPDFReader& r, Step&& step) {
  forEachHolder(
      r, [&](const TPDFObject* o) { step(reinterpret_cast<uintptr_t>(o)); },
      [&](const void* l, size_t count, auto&&) {
        step(reinterpret_cast<uintptr_t>(l));
        step(count);
      });
}

void refreshHeld(TPDFReader& r) {
  // Compared in place: this runs for every object a release step frees.
  size_t at = 0;
  bool same = !r.FHeldShape.empty();
  holderShape(r, [&](uintptr_t v) {
    same = same && at < r.FHeldShape.size() && r.FHeldShape[at] == v;
    ++at;
  });
  if (same && at == r.FHeldShape.size()) return;
  r.FHeldShape.clear();
  holderShape(r, [&](uintptr_t v) { r.FHeldShape.push_back(v); });
  r.FHeldObjects.clear();
  // Pointers only: nothing held is read here.
  auto add = [&r](const TPDFObject* o) {
    if (o) r.FHeldObjects.insert(o);
  };
  forEachHolder(r, add, [&](const void*, size_t, auto&& entries) { entries(add); });
}

// Whether held is obj or one of obj's own values (not followed through
// references). Direct values form a tree, so the walk ends.
bool containsHeld(const TPDFObject* obj, const std::unordered_set<const TPDFObject*>& held) {
  std::vector<const TPDFObject*> stack{obj};
  while (!stack.empty()) {
    const TPDFObject* o = stack.back();
    stack.pop_back();
    if (!o) continue;
    if (held.count(o)) return true;
    switch (o->getType()) {
      case PDF_ARRAY:
        for (const TPDFObject* e : static_cast<const TPDFArray*>(o)->FArray) stack.push_back(e);
        break;
      case PDF_DICTIONARY:
        for (const TPDFObject* v : static_cast<const TPDFDictionary*>(o)->FArrayValue) stack.push_back(v);
        break;
      case PDF_STREAM:
        stack.push_back(static_cast<const TPDFStream*>(o)->Attributes());
        break;
      default:
        break;
    }
  }
  return false;
}

// Whether obj or one of its own values, to a depth of `depth`, is p; deeper
// counts as holding (the answer that frees nothing).
bool reaches(const TPDFObject* obj, const TPDFObject* p, int depth) noexcept {
  if (!obj) return false;
  if (obj == p || depth == 0) return true;
  switch (obj->getType()) {
    case PDF_ARRAY:
      for (const TPDFObject* e : static_cast<const TPDFArray*>(obj)->FArray)
        if (reaches(e, p, depth - 1)) return true;
      return false;
    case PDF_DICTIONARY:
      for (const TPDFObject* v : static_cast<const TPDFDictionary*>(obj)->FArrayValue)
        if (reaches(v, p, depth - 1)) return true;
      return false;
    case PDF_STREAM:
      return reaches(static_cast<const TPDFStream*>(obj)->Attributes(), p, depth - 1);
    default:
      return false;
  }
}

// readerHoldsObject's answer found without allocating, holder by holder: for
// a release step that runs while memory is short (a failure unwinding).
bool holdsWithoutAllocating(TPDFReader& r, const TPDFObject* obj) noexcept {
  constexpr int kDepth = 64;
  const bool cached = r.isCachedObject(obj);
  bool held = false;
  auto check = [&](const TPDFObject* h) {
    if (h && !held) held = h == obj || (cached && reaches(obj, h, kDepth));
  };
  forEachHolder(r, check, [&](const void*, size_t, auto&& entries) { entries(check); });
  return held;
}

}  // namespace

bool readerHoldsObject(TPDFReader& r, const TPDFObject* obj) noexcept {
  if (!obj) return false;
  try {
    refreshHeld(r);
  } catch (const std::bad_alloc&) {
    // The set is half made: it is made again at the next need.
    r.FHeldShape.clear();
    r.FHeldObjects.clear();
    return holdsWithoutAllocating(r, obj);
  }
  if (r.FHeldObjects.empty()) return false;
  if (r.FHeldObjects.count(obj)) return true;
  // Only a cached object can contain what the reader holds: an object a
  // release step loaded for itself was never handed to anyone else.
  if (!r.isCachedObject(obj)) return false;
  try {
    return containsHeld(obj, r.FHeldObjects);
  } catch (const std::bad_alloc&) {
    return holdsWithoutAllocating(r, obj);
  }
}
