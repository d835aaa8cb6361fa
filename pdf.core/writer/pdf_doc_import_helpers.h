// Small helpers shared by the document-level imports of outlines, forms,
// structure trees, labels, layers and threads (internal to the writer).
#pragma once

#include <cstdint>
#include <string>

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
inline bool isRef(const TPDFObject* o) { return o && o->getType() == PDF_REFERENCE; }
inline int32_t refNum(const TPDFObject* o) { return isRef(o) ? o->objectNumber() : -1; }
inline TPDFIndirectObject* makeRef(int32_t n) { return TPDFIndirectObject::createIndirect(n); }

// The object a value stands for in the input (the value itself when direct);
// nil for a dangling or self-referencing reference. Read errors count as nil:
// a broken part of a document-level tree is skipped, not fatal.
inline TPDFObject* resolveIn(TPDFReader* reader, TPDFObject* o) {
  if (!o) return nullptr;
  if (o->getType() != PDF_REFERENCE) return o;
  try {
    TPDFObject* r = reader->getDirectPDFObject(o, false);
    if (!r || r == o || r->getType() == PDF_REFERENCE) return nullptr;
    return r;
  } catch (...) {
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

// The writer's marker range must cover the input's numbers before
// fixObjectNumber runs without a reader.
template <class W>
inline void coverInputRange(W* w, TPDFReader* r) {
  const size_t range = r->xrefObj.size() + 1;
  if (w->auxXref.size() < range) w->auxXref.resize(range, 255);
}

}  // namespace docimport
