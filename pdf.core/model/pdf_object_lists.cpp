// Object lists keyed by text and by object number, and what they free.
#include <algorithm>

#include "pdf_exception.h"
#include "pdf_types.h"

namespace {

// Orders by object number with null entries first; two nulls compare equal, so the ordering stays
// consistent for the sort.
bool byNumber(const TPDFObject* a, const TPDFObject* b) {
  // nil entries sort first; they carry no number.
  if (!a || !b) return !a && b;
  return a->objectNumber() < b->objectNumber();
}

}  // namespace

// A stable sort keeps entries with equal object numbers, and all null entries, in their current
// relative order.
void sortObjectsArray(TPDFObjectsArray& arr) { std::stable_sort(arr.begin(), arr.end(), byNumber); }

void prependObject(TPDFObject* obj, TPDFObjectsArray& arr) { arr.insert(arr.begin(), obj); }

// ---------------------------------------------------------------------------
// TPDFObjectList

std::vector<std::pair<RawByteString, TPDFObject*>> TPDFObjectList::orderedItems() const {
  // Pairs each map entry's insertion sequence with a pointer to the entry. The pointers are valid
  // only while FList is unchanged, which holds within this call.
  std::vector<std::pair<uint64_t, const std::pair<const RawByteString, Entry>*>> v;
  v.reserve(FList.size());
  for (const auto& kv : FList) v.emplace_back(kv.second.seq, &kv);
  // Sorting by sequence yields insertion order rather than key order. A key that addItem replaced
  // counts as inserted at the time of its replacement.
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<RawByteString, TPDFObject*>> out;
  out.reserve(v.size());
  for (const auto& e : v) out.emplace_back(e.second->first, e.second->second.value);
  return out;
}

// pdfdoc is set by freeObjectList before delete. Entries with object number 0 are skipped. An
// unshared value (RefCount 0) is freed, a shared one loses one reference, and a negative count is
// left untouched.
TPDFObjectList::~TPDFObjectList() {
  // Straight over the map: a destructor runs while failures unwind, so it
  // builds nothing (each value is freed or let go on its own, in any order).
  for (auto& [key, entry] : FList) {
    (void)key;
    TPDFObject* value = entry.value;
    if (!value || value->objectNumber() == 0) continue;
    if (value->RefCount == 0) {
      TPDFObject* v = value;
      freeAndNilSafe(v);
      cleanObjectCache(pdfdoc, value);
    } else if (value->RefCount > 0) {
      --value->RefCount;
    }
  }
}

// Replacing a key gives it a new sequence number. With A (seq 0) and B (seq 1), addItem("A", x)
// gives A seq 2, so orderedItems lists B then A.
void TPDFObjectList::addItem(const RawByteString& Key, TPDFObject* Value) {
  auto it = FList.find(Key);
  if (it != FList.end()) {
    TPDFObject* old = it->second.value;
    FList.erase(it);
    // Putting back the value the key already holds must not free it.
    if (old != Value) freeAndNilSafe(old);
  }
  FList.emplace(Key, Entry{Value, FNextSeq++});
}

// On a duplicate key it throws before inserting, so the list and the existing value stay as they
// were.
void TPDFObjectList::addNewItem(const RawByteString& Key, TPDFObject* Value) {
  if (FList.count(Key)) throw EPDFError("Duplicate key: " + Key);
  FList.emplace(Key, Entry{Value, FNextSeq++});
}

// Unlike deleteKey below, this frees the value; deleteKey only drops the entry and leaves the
// object to the caller.
void TPDFObjectList::removeItem(const RawByteString& Key) {
  auto it = FList.find(Key);
  if (it == FList.end()) return;
  TPDFObject* v = it->second.value;
  FList.erase(it);
  freeAndNilSafe(v);  // whatever its count
}

void TPDFObjectList::deleteKey(const RawByteString& Key) { FList.erase(Key); }

// Positive counts drop to 0, so the destructor then frees those values instead of decrementing
// them; negative counts are kept.
void TPDFObjectList::clearObjRefs() {
  for (auto& kv : FList)
    if (kv.second.value && kv.second.value->RefCount > 0) kv.second.value->RefCount = 0;
}

TPDFObject* TPDFObjectList::ValueByName(const RawByteString& Key) const {
  auto it = FList.find(Key);
  return it == FList.end() ? nullptr : it->second.value;
}

bool TPDFObjectList::containsKey(const RawByteString& Key) const { return FList.count(Key) != 0; }

int32_t TPDFObjectList::ItemCount() const { return static_cast<int32_t>(FList.size()); }

TAnsiStringArray TPDFObjectList::getAllKeys(bool sort) const {
  TAnsiStringArray keys;
  keys.reserve(FList.size());
  for (auto& kv : orderedItems()) keys.push_back(kv.first);
  if (sort) std::sort(keys.begin(), keys.end());  // std::string compares bytes as unsigned
  return keys;
}

// ---------------------------------------------------------------------------
// TPDFObjectsList

TPDFObjectsList::~TPDFObjectsList() {
  // Walks backwards. Only indirect objects (number above 0, generation 0..999) are freed or
  // decremented. The slot is nulled before destruction so FList never holds the freed pointer.
  for (size_t i = FList.size(); i-- > 0;) {
    TPDFObject* o = FList[i];
    if (!o) continue;
    int32_t gen = o->generationNumber();
    if (o->objectNumber() <= 0 || gen < 0 || gen >= 1000) continue;
    if (o->RefCount == 0) {
      FList[i] = nullptr;
      destroyPDFObject(o);
      cleanObjectCache(pdfdoc, o);
    } else if (o->RefCount > 0) {
      --o->RefCount;
    }
  }
}

TPDFObject* TPDFObjectsList::getObject(int32_t index) const {
  if (index < 0 || index >= ItemCount()) return nullptr;
  return FList[static_cast<size_t>(index)];
}

// Numbers below FArray's length are looked up in the dense array; larger ones go to the FSparse
// map.
TPDFObject* TPDFObjectsList::objByNum(int32_t objNum) const {
  if (objNum < 0) return nullptr;
  if (objNum < FArray_len()) return FArray[static_cast<size_t>(objNum)];
  if (FSparse.empty()) return nullptr;
  auto it = FSparse.find(objNum);
  return it == FSparse.end() ? nullptr : it->second;
}

// The index rejects unknown numbers cheaply; the position itself needs a linear scan of FList.
int32_t TPDFObjectsList::indexOf(int32_t objNum) const {
  if (!objByNum(objNum)) return -1;
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i] && FList[i]->objectNumber() == objNum) return static_cast<int32_t>(i);
  return -1;
}

void TPDFObjectsList::putInIndex(TPDFObject* obj) {
  const int32_t n = obj->objectNumber();
  if (n < 0) return;  // direct objects have no slot
  const size_t un = static_cast<size_t>(n);
  if (un < FArray.size()) {
    FArray[un] = obj;
    return;
  }
  // The dense part grows while the numbers stay within a few times the
  // list's size; it at least doubles, so the sparse entries it takes over
  // are moved a bounded number of times.
  if (un < 4 * FList.size() + 1024) {
    // Example: with 10 listed objects the cap is 1064. Number 50 on an empty FArray gives size 51;
    // number 100 then gives max(101, 102) = 102; number 2000 goes to FSparse.
    const size_t size = std::min(std::max(un + 1, 2 * FArray.size()), 4 * FList.size() + 1024);
    FArray.resize(size, nullptr);
    for (auto it = FSparse.begin(); it != FSparse.end();) {
      if (static_cast<size_t>(it->first) < size) {
        FArray[static_cast<size_t>(it->first)] = it->second;
        it = FSparse.erase(it);
      } else {
        ++it;
      }
    }
    FArray[un] = obj;
    return;
  }
  FSparse[n] = obj;
}

// Clears the index entry of objNum; with `only`, only when it holds that object.
void TPDFObjectsList::clearIndexSlot(int32_t objNum, const TPDFObject* only) {
  if (objNum < 0) return;
  if (objNum < FArray_len()) {
    TPDFObject*& slot = FArray[static_cast<size_t>(objNum)];
    if (!only || slot == only) slot = nullptr;
    return;
  }
  auto it = FSparse.find(objNum);
  if (it != FSparse.end() && (!only || it->second == only)) FSparse.erase(it);
}

// No check for an existing number: a second object with the same number overwrites the index slot
// while both stay in FList. addObject removes the old one first.
void TPDFObjectsList::addNewObject(TPDFObject* obj) {
  if (!obj) return;
  FList.push_back(obj);
  putInIndex(obj);
}

void TPDFObjectsList::addObject(TPDFObject* obj) {
  removeObject(obj);
  addNewObject(obj);
}

void TPDFObjectsList::insertObject(TPDFObject* obj, int32_t indx) {
  if (!obj) return;
  // Out-of-range positions, including negative ones, append.
  if (indx < 0 || indx > ItemCount()) indx = ItemCount();
  FList.insert(FList.begin() + indx, obj);
  putInIndex(obj);
}

// The first entry with obj's number is replaced and obj is indexed. If no entry matches, obj is
// destroyed, so the call disposes of obj either way.
void TPDFObjectsList::replaceObject(TPDFObject* obj, bool freeOld) {
  if (!obj) return;
  int32_t n = obj->objectNumber();
  for (size_t i = 0; i < FList.size(); ++i) {
    TPDFObject* old = FList[i];
    if (old && old->objectNumber() == n) {
      FList[i] = obj;
      putInIndex(obj);
      if (freeOld && old != obj) destroyPDFObject(old);
      return;
    }
  }
  destroyPDFObject(obj);
}

// Does nothing unless the index holds the number; it then removes the last matching FList entry
// without freeing it.
void TPDFObjectsList::removeObject(int32_t objNum) {
  if (!objByNum(objNum)) return;
  clearIndexSlot(objNum, nullptr);
  for (size_t i = FList.size(); i-- > 0;) {
    if (FList[i] && FList[i]->objectNumber() == objNum) {
      FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void TPDFObjectsList::removeObject(TPDFObject* obj) {
  if (obj) removeObject(obj->objectNumber());
}

// Drops every pointer without freeing any object.
void TPDFObjectsList::removeAllObjs() {
  FList.clear();
  FArray.clear();
  FSparse.clear();
}

void TPDFObjectsList::clearObjRefs() {
  for (size_t i = FList.size(); i-- > 0;) {
    TPDFObject* o = FList[i];
    if (!o) continue;
    // A positive count becomes 0, the same reset TPDFObjectList::clearObjRefs performs.
    if (o->RefCount > 0) {
      o->RefCount = 0;
    } else if (o->RefCount < 0) {
      // A destroyed object: its shell is still readable, drop our pointers.
      clearIndexSlot(o->objectNumber(), o);
      FList[i] = nullptr;
    }
  }
}

void TPDFObjectsList::sortObjects() { sortObjectsArray(FList); }

// pdfdoc is assigned first so the destructor's cleanObjectCache calls receive the document; a null
// list does nothing.
void freeObjectList(TPDFObjectList* list, TPDFDocument* doc) noexcept {
  if (!list) return;
  list->pdfdoc = doc;
  delete list;
}

void freeObjectList(TPDFObjectsList* list, TPDFDocument* doc) noexcept {
  if (!list) return;
  list->pdfdoc = doc;
  delete list;
}
