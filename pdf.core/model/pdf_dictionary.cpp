// The ordered dictionary and its hash index.
//
// Keys keep their insertion order (output depends on it). From the 32nd key
// on, an index maps each key's ELF hash to the positions holding it; every
// bucket lists positions in ascending order, so the first hit is the first
// position with that key. The index starts with 64 buckets and doubles when
// the chains grow long, so that very large dictionaries (name arrays, page
// trees built flat) keep constant-time lookups.
#include <algorithm>

#include "pdf_types.h"

namespace {

constexpr int32_t kIndexFrom = 31;  // building position: the 32nd key
constexpr size_t kInitialBuckets = 64;

uint32_t keyHash(const RawByteString& key) {
  uint32_t h = 0;
  for (unsigned char b : key) {
    h = (h << 4) + b;
    uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

}  // namespace

struct TPDFDictionary::HashIndex {
  std::vector<std::vector<int32_t>> buckets;
  size_t entries = 0;

  std::vector<int32_t>& bucketOf(const RawByteString& key) {
    return buckets[keyHash(key) % buckets.size()];
  }

  void insert(const RawByteString& key, int32_t pos) {
    auto& b = bucketOf(key);
    // Appends are the common case; keep ascending order for the rest.
    if (b.empty() || b.back() < pos) b.push_back(pos);
    else b.insert(std::lower_bound(b.begin(), b.end(), pos), pos);
    ++entries;
  }

  void erase(const RawByteString& key, int32_t pos) {
    auto& b = bucketOf(key);
    auto it = std::lower_bound(b.begin(), b.end(), pos);
    if (it != b.end() && *it == pos) {
      b.erase(it);
      --entries;
    }
  }

  void rebuild(const std::vector<RawByteString>& keys, size_t bucketCount) {
    buckets.assign(bucketCount, {});
    entries = 0;
    for (size_t i = 0; i < keys.size(); ++i) insert(keys[i], static_cast<int32_t>(i));
  }
};

TPDFDictionary* TPDFDictionary::createDictionary() {
  auto* o = new TPDFDictionary();
  o->FTokenType = PDF_DICTIONARY;
  return o;
}

TPDFDictionary::~TPDFDictionary() = default;

int32_t TPDFDictionary::indexOfKey(const RawByteString& AKey) const {
  // The index is consulted only where it exists: a released dictionary has
  // none, whatever it held before.
  if (!FHashTable) {
    for (size_t i = 0; i < FArrayKey.size(); ++i)
      if (FArrayKey[i] == AKey) return static_cast<int32_t>(i);
    return -1;
  }
  for (int32_t pos : FHashTable->bucketOf(AKey))
    if (static_cast<size_t>(pos) < FArrayKey.size() && FArrayKey[static_cast<size_t>(pos)] == AKey)
      return pos;
  return -1;
}

TPDFObject* TPDFDictionary::ValueByName(const RawByteString& AKey) const {
  int32_t i = indexOfKey(AKey);
  return i < 0 ? nullptr : FArrayValue[static_cast<size_t>(i)];
}

namespace {
template <class T>
T* typedValue(TPDFObject* v, int32_t type) {
  return v && v->getType() == type ? static_cast<T*>(v) : nullptr;
}
}  // namespace

TPDFBoolean* TPDFDictionary::PDFBooleanByName(const RawByteString& AKey) const {
  return typedValue<TPDFBoolean>(ValueByName(AKey), PDF_BOOLEAN);
}
TPDFNumber* TPDFDictionary::PDFNumberByName(const RawByteString& AKey) const {
  return typedValue<TPDFNumber>(ValueByName(AKey), PDF_NUMBER);
}
TPDFString* TPDFDictionary::PDFStringByName(const RawByteString& AKey) const {
  return typedValue<TPDFString>(ValueByName(AKey), PDF_STRING);
}
TPDFName* TPDFDictionary::PDFNameByName(const RawByteString& AKey) const {
  return typedValue<TPDFName>(ValueByName(AKey), PDF_NAME);
}
TPDFDictionary* TPDFDictionary::PDFDictionaryByName(const RawByteString& AKey) const {
  return typedValue<TPDFDictionary>(ValueByName(AKey), PDF_DICTIONARY);
}
TPDFArray* TPDFDictionary::PDFArrayByName(const RawByteString& AKey) const {
  return typedValue<TPDFArray>(ValueByName(AKey), PDF_ARRAY);
}

void TPDFDictionary::addNewItem(const RawByteString& AKey, TPDFObject* AValue) {
  FArrayKey.push_back(AKey);
  FArrayValue.push_back(AValue);
  int32_t n = static_cast<int32_t>(FArrayKey.size()) - 1;
  if (!FHashTable) {
    if (n >= kIndexFrom) {
      auto index = std::make_unique<HashIndex>();
      index->rebuild(FArrayKey, kInitialBuckets);
      FHashTable = std::move(index);  // kept while the dictionary lives
    }
    return;
  }
  FHashTable->insert(AKey, n);
  if (FHashTable->entries > FHashTable->buckets.size() * 4)
    FHashTable->rebuild(FArrayKey, FHashTable->buckets.size() * 2);
}

void TPDFDictionary::addItem(const RawByteString& AKey, TPDFObject* AValue) {
  int32_t i = indexOfKey(AKey);
  if (i >= 0) {
    // Re-adding the value a key already holds must not free it.
    removeItem(i, FArrayValue[static_cast<size_t>(i)] != AValue);
  }
  addNewItem(AKey, AValue);
}

void TPDFDictionary::addNumberItem(const RawByteString& AKey, int64_t AValue) {
  addItem(AKey, TPDFNumber::createNumber(AValue));
}

void TPDFDictionary::addNameItem(const RawByteString& AKey, const RawByteString& AValue) {
  addItem(AKey, TPDFName::createName(AValue));
}

void TPDFDictionary::removeItem(const RawByteString& AKey, bool freeValue) {
  if (FArrayKey.empty()) return;
  int32_t i = indexOfKey(AKey);
  if (i >= 0) removeItem(i, freeValue);
}

void TPDFDictionary::removeItem(int32_t index, bool freeValue) {
  if (index < 0 || index >= ItemCount()) return;
  size_t pos = static_cast<size_t>(index);
  TPDFObject* v = FArrayValue[pos];
  if (FHashTable) FHashTable->erase(FArrayKey[pos], index);
  FArrayKey.erase(FArrayKey.begin() + index);
  FArrayValue.erase(FArrayValue.begin() + index);
  if (FHashTable) {
    for (auto& b : FHashTable->buckets)
      for (int32_t& p : b)
        if (p > index) --p;
  }
  if (freeValue && v && v->RefCount >= 0) destroyPDFObject(v);
}

void TPDFDictionary::changeItem(int32_t index, const RawByteString& Key, TPDFObject* Value,
                                bool freeValue) {
  if (index < 0 || index >= ItemCount()) return;
  size_t pos = static_cast<size_t>(index);
  TPDFObject* old = FArrayValue[pos];
  // The old value goes whatever its count, unless it is the new value too.
  if (freeValue && old != Value) destroyPDFObject(old);
  setItem(index, TPDFDictionaryElement{Key, Value});
}

TPDFDictionaryElement TPDFDictionary::getItems(int32_t index) const {
  if (index < 0 || index >= ItemCount()) return {};
  size_t pos = static_cast<size_t>(index);
  return TPDFDictionaryElement{FArrayKey[pos], FArrayValue[pos]};
}

void TPDFDictionary::setItem(int32_t index, const TPDFDictionaryElement& value) {
  if (index < 0 || index >= ItemCount()) return;
  size_t pos = static_cast<size_t>(index);
  if (FHashTable && FArrayKey[pos] != value.Key) {
    // A changed key moves to its new bucket, so lookups stay in step.
    FHashTable->erase(FArrayKey[pos], index);
    FHashTable->insert(value.Key, index);
  }
  FArrayKey[pos] = value.Key;
  FArrayValue[pos] = value.Value;
}

void TPDFDictionary::releaseContents() noexcept {
  // Reached again through a cycle, or already marked by its holder.
  if (RefCount < 0) return;
  RefCount = -1;
  for (TPDFObject* v : FArrayValue)
    if (v && v->RefCount >= 0) destroyPDFObject(v);
  std::vector<RawByteString>().swap(FArrayKey);
  TPDFObjectsArray().swap(FArrayValue);
  FHashTable.reset();
}
