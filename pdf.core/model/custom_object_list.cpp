// The owning text-keyed dictionary.
#include "custom_object_list.h"

#include <algorithm>

#include "pdf_exception.h"
#include "pdf_types.h"

// The flag is accepted and dropped: FList is an unordered map either way, so keys come back in
// hash order unless getAllKeys is asked to sort.
TCustomObjectList::TCustomObjectList(bool) {}

TCustomObjectList::~TCustomObjectList() {
  for (auto& kv : FList) freeAndNilSafe(kv.second);
}

void TCustomObjectList::Clear() { FList.clear(); }

void TCustomObjectList::addItem(const RawByteString& Key, TPDFObject* Value) {
  auto it = FList.find(Key);
  if (it != FList.end()) {
    TPDFObject* old = it->second;
    it->second = Value;
    // The identity check matters when the same pointer is added again under its own key: freeing
    // it would leave the map holding a freed object.
    if (old != Value) freeAndNilSafe(old);
    return;
  }
  FList.emplace(Key, Value);
}

void TCustomObjectList::addNewItem(const RawByteString& Key, TPDFObject* Value) {
  // emplace leaves the map unchanged when the key is present, so the throw leaves Value with the
  // caller, unowned and unfreed.
  if (!FList.emplace(Key, Value).second) throw EPDFError("Duplicate key: " + Key);
}

void TCustomObjectList::removeItem(const RawByteString& Key) {
  auto it = FList.find(Key);
  if (it == FList.end()) return;
  TPDFObject* v = it->second;
  // The entry is erased before the value is freed, so the map never holds a pointer to a freed
  // object.
  FList.erase(it);
  freeAndNilSafe(v);
}

// The value stays alive and passes to the caller, who must free it.
void TCustomObjectList::deleteKey(const RawByteString& Key) { FList.erase(Key); }

TPDFObject* TCustomObjectList::ValueByName(const RawByteString& Key) const {
  auto it = FList.find(Key);
  return it == FList.end() ? nullptr : it->second;
}

bool TCustomObjectList::containsKey(const RawByteString& Key) const { return FList.count(Key) != 0; }

TAnsiStringArray TCustomObjectList::getAllKeys(bool sort) const {
  TAnsiStringArray keys;
  keys.reserve(FList.size());
  for (const auto& kv : FList) keys.push_back(kv.first);
  // Ordering is the key type's operator<; with sort false the order follows the unordered map.
  if (sort) std::sort(keys.begin(), keys.end());
  return keys;
}
