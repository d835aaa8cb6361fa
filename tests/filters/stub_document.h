// A document that resolves references from an in-memory table, standing in
// for the reader in the walk tests. Temporary objects are copies, as the
// reader's are, and are tracked so tests can tell which ones a walk released.
#pragma once

#include <map>
#include <vector>

#include "filter_test_util.h"

class StubDocument : public TPDFDocument {
 public:
  ~StubDocument() override {
    for (TPDFObject* t : temporaries_) destroyPDFObject(t);  // no-op for released ones
    for (auto& [n, o] : table_) destroyPDFObject(o);
  }

  // Takes ownership; the object gets number n. Call resetMarks after filling.
  TPDFObject* put(int32_t n, TPDFObject* obj) {
    obj->setObjectNumber(n);
    TPDFObject*& slot = table_[n];
    if (slot) destroyPDFObject(slot);
    slot = obj;
    return obj;
  }
  TPDFObject* at(int32_t n) const {
    auto it = table_.find(n);
    return it == table_.end() ? nullptr : it->second;
  }
  TPDFDictionary* dictAt(int32_t n) const { return static_cast<TPDFDictionary*>(at(n)); }
  void resetMarks() {
    const int32_t top = table_.empty() ? 0 : table_.rbegin()->first;
    // Room for dangling references above the highest number, as a reader's
    // table covers every number its cross-reference data name.
    auxXref.assign(size_t(top) + 101, 255);
  }

  TPDFObject* getPDFObject(TPDFObject* obj) override { return getDirectPDFObject(obj, false); }
  TPDFObject* getDirectPDFObject(TPDFObject* obj, bool temporary) override {
    ++resolutions;
    for (int hops = 0; obj && obj->getType() == PDF_REFERENCE; ++hops) {
      if (hops == 99) return obj;  // a chain the reader gives up on
      auto it = table_.find(obj->objectNumber());
      if (it == table_.end()) return nullptr;
      obj = it->second;
    }
    if (!temporary || !obj) return obj;
    TPDFObject* copy = copyPDFObject(obj);
    copy->setObjectNumber(obj->objectNumber());
    temporaries_.push_back(copy);
    return copy;
  }

  // Temporaries handed out and not yet released.
  size_t liveTemporaries() const {
    size_t n = 0;
    for (TPDFObject* t : temporaries_) n += t->isDestroyed() ? 0 : 1;
    return n;
  }
  bool isTemporary(TPDFObject* o) const {
    for (TPDFObject* t : temporaries_)
      if (t == o) return true;
    return false;
  }

  int resolutions = 0;

 private:
  std::map<int32_t, TPDFObject*> table_;
  std::vector<TPDFObject*> temporaries_;
};

// Frees a list that holds the document's cached objects without freeing them:
// a held count makes the list lower it instead.
inline void deleteListOfCached(TPDFObjectsList* list) {
  if (!list) return;
  for (TPDFObject* o : list->FList)
    if (o) ++o->RefCount;
  delete list;
}
inline void deleteListOfCached(TPDFObjectList* list) {
  if (!list) return;
  for (const RawByteString& k : list->getAllKeys(false))
    if (TPDFObject* o = list->ValueByName(k)) ++o->RefCount;
  delete list;
}
