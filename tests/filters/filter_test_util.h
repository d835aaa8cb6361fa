// Small builders of PDF objects for the filter tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "pdf_filters.h"

// Every test gets its own shell heap, so destroyed objects are reclaimed when
// the test ends.
class ObjectTest : public ::testing::Test {
 protected:
  // Declared before scope_, so it is built first and destroyed last, because members are
  // initialised in declaration order and scope_ takes heap_ in its initialiser.
  TObjectHeap heap_;
  TObjectScope scope_{heap_};
};

// Thin wrappers that let test data read like nested PDF syntax, e.g. dict({{"Columns", num(5)}})
// stands for << /Columns 5 >>; tests free only the outermost object with destroyPDFObject.
inline TPDFObject* num(int64_t v) { return TPDFNumber::createNumber(v); }
inline TPDFObject* real(double v) { return TPDFNumber::createRealNumber(v); }
inline TPDFObject* name(const char* v) { return TPDFName::createName(v); }
inline TPDFObject* ref(int32_t n) { return TPDFIndirectObject::createIndirect(n); }

inline TPDFArray* arr(std::initializer_list<TPDFObject*> items) {
  TPDFArray* a = TPDFArray::createArray();
  for (TPDFObject* o : items) a->addItem(o);
  return a;
}

// Keys are added in list order; a key given twice is passed to addItem twice, and TPDFDictionary
// decides the outcome.
inline TPDFDictionary* dict(std::initializer_list<std::pair<const char*, TPDFObject*>> items) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  for (auto& [k, v] : items) d->addItem(k, v);
  return d;
}

// Entries go into the stream's Attributes dictionary before the content is set; an empty list
// leaves that dictionary as createStream made it.
inline TPDFStream* stream(const RawByteString& data,
                          std::initializer_list<std::pair<const char*, TPDFObject*>> items = {}) {
  TPDFStream* s = TPDFStream::createStream();
  for (auto& [k, v] : items) s->Attributes()->addItem(k, v);
  s->setStreamContent(data);
  return s;
}

// Each int is narrowed to char and keeps its low eight bits, e.g. 200 becomes the byte 0xC8.
inline RawByteString byteString(std::initializer_list<int> v) {
  RawByteString s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}
