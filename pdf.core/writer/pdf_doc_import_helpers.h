// Small helpers shared by the document-level imports of outlines, forms,
// structure trees, labels, layers and threads (internal to the writer).
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "pdf_types.h"

namespace docimport {

// A duplicate field or annotation name gets "_n" appended. A UTF-16 name is
// extended as text: bytes appended to UTF-16 data would not read as "_n".
struct TSuffixableName {
  explicit TSuffixableName(const RawByteString& t)
      : wide(t.size() >= 2 && static_cast<unsigned char>(t[0]) == 0xFE &&
             static_cast<unsigned char>(t[1]) == 0xFF),
        base(wide ? std::string(decodeTextString(t)) : std::string(t)) {}
  std::string with(int n) const { return base + "_" + std::to_string(n); }
  RawByteString encode(const std::string& name) const {
    return wide ? encodeTextString(name, true) : RawByteString(name);
  }
  bool wide;
  std::string base;
};

inline TPDFDictionary* asDict(TPDFObject* o) { return asDictionary(o); }

// A key read from a file (a parent-tree key, a StructParents value) moved by
// offset: a key too near the largest integer to move stays at the largest
// rather than wrapping.
inline int64_t shiftedKey(int64_t key, int64_t offset) {
  int64_t moved = 0;
  if (__builtin_add_overflow(key, offset, &moved)) return offset > 0 ? INT64_MAX : INT64_MIN;
  return moved;
}

// Calls fn on every reference held in the direct values below root (array
// items, dictionary values, a stream's dictionary), root itself included;
// references are not followed.
template <class Fn>
void forEachDirectReference(TPDFObject* root, Fn&& fn) {
  std::vector<TPDFObject*> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    TPDFObject* o = stack.back();
    stack.pop_back();
    switch (o->getType()) {
      case PDF_REFERENCE:
        fn(o);
        break;
      case PDF_ARRAY:
        for (TPDFObject* item : static_cast<TPDFArray*>(o)->FArray)
          if (item) stack.push_back(item);
        break;
      case PDF_DICTIONARY:
        for (TPDFObject* item : static_cast<TPDFDictionary*>(o)->FArrayValue)
          if (item) stack.push_back(item);
        break;
      case PDF_STREAM:
        if (TPDFDictionary* a = static_cast<TPDFStream*>(o)->Attributes()) stack.push_back(a);
        break;
      default:
        break;
    }
  }
}

// An annotation, or a field merged with its widget: an annotation need not
// say its Type, but it always has a Subtype, which no pure field has.
inline bool isAnnotation(TPDFDictionary* d) { return getTypeName(d) == "Annot" || d->PDFNameByName("Subtype"); }
inline bool isRef(const TPDFObject* o) { return o && o->getType() == PDF_REFERENCE; }
inline int32_t refNum(const TPDFObject* o) { return isRef(o) ? o->objectNumber() : -1; }
inline TPDFIndirectObject* makeRef(int32_t n) { return TPDFIndirectObject::createIndirect(n); }

// The object a value stands for in the input (the value itself when direct);
// nil for a dangling or self-referencing reference. Damaged data count as nil:
// a broken part of a document-level tree is skipped, not fatal; memory or a
// read that fails ends the job.
inline TPDFObject* resolveIn(TPDFReader* reader, TPDFObject* o) {
  if (!o) return nullptr;
  if (o->getType() != PDF_REFERENCE) return o;
  try {
    TPDFObject* r = reader->getDirectPDFObject(o, false);
    if (!r || r == o || r->getType() == PDF_REFERENCE) return nullptr;
    return r;
  } catch (const EPDFError&) {
    return nullptr;
  }
}
inline TPDFObject* objectIn(TPDFReader* reader, int32_t num) {
  if (num <= 0) return nullptr;
  TPDFIndirectObject* r = makeRef(num);
  TPDFObject* o = resolveIn(reader, r);
  destroyPDFObject(r);
  return o;
}
inline TPDFDictionary* dictIn(TPDFReader* reader, TPDFObject* o) { return asDict(resolveIn(reader, o)); }
inline TPDFArray* arrayIn(TPDFReader* reader, TPDFObject* o) { return asArray(resolveIn(reader, o)); }

// The leaves of a name tree (leafKey "Names") or number tree ("Nums"): every
// node below root once, Kids before the node's own leaf array (a node with
// Kids is not read as a leaf), kids in order. Only kids given as references
// are followed, each number once across the walk (`visited` may be shared by
// several trees), so loops end and the walk is bounded by the input's
// objects. before() runs ahead of every node (it may throw to stop the
// walk); leaf(array) gets each leaf array in tree order.
template <class Before, class Leaf>
void forEachTreeLeaf(TPDFReader* r, TPDFObject* root, const char* leafKey, std::unordered_set<int32_t>& visited,
                     Before&& before, Leaf&& leaf) {
  std::vector<TPDFObject*> stack{root};
  while (!stack.empty()) {
    TPDFObject* n = stack.back();
    stack.pop_back();
    before();
    TPDFDictionary* node = dictIn(r, n);
    if (!node) continue;
    if (TPDFObject* kids = node->ValueByName("Kids")) {
      if (TPDFArray* a = arrayIn(r, kids)) {
        for (int32_t i = a->itemCount() - 1; i >= 0; --i) {
          TPDFObject* k = a->getItems(i);
          if (isRef(k) && k->objectNumber() > 0 && visited.insert(k->objectNumber()).second) stack.push_back(k);
        }
      }
      continue;
    }
    if (TPDFArray* a = arrayIn(r, node->ValueByName(leafKey))) leaf(a);
  }
}
template <class Leaf>
void forEachTreeLeaf(TPDFReader* r, TPDFObject* root, const char* leafKey, Leaf&& leaf) {
  std::unordered_set<int32_t> visited;
  if (isRef(root)) visited.insert(root->objectNumber());
  forEachTreeLeaf(r, root, leafKey, visited, [] {}, leaf);
}

// The writer's marker range must cover the input's numbers before
// fixObjectNumber runs without a reader.
template <class W>
inline void coverInputRange(W* w, TPDFReader* r) {
  const size_t range = r->xrefObj.size() + 1;
  if (w->auxXref.size() < range) w->auxXref.resize(range, 255);
}

}  // namespace docimport
