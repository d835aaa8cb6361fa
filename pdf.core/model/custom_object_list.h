// A dictionary from byte-string keys to objects that it owns: the fonts and
// images collections of every document. Removing or replacing an entry frees
// its value; deleteKey and Clear hand the value back to the caller.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "data_types.h"

class TPDFObject;

class TCustomObjectList {
 public:
  explicit TCustomObjectList(bool sorted = false);  // `sorted` changes nothing
  ~TCustomObjectList();  // frees every value still held
  TCustomObjectList(const TCustomObjectList&) = delete;
  TCustomObjectList& operator=(const TCustomObjectList&) = delete;

  void Clear();  // removes every entry, frees nothing
  void addItem(const RawByteString& Key, TPDFObject* Value);     // frees a replaced value
  void addNewItem(const RawByteString& Key, TPDFObject* Value);  // raises on a present key
  void removeItem(const RawByteString& Key);                     // frees the value
  void deleteKey(const RawByteString& Key);                      // frees nothing
  TPDFObject* ValueByName(const RawByteString& Key) const;
  bool containsKey(const RawByteString& Key) const;
  TAnsiStringArray getAllKeys(bool sort) const;
  int32_t ItemCount() const { return static_cast<int32_t>(FList.size()); }

 private:
  std::unordered_map<RawByteString, TPDFObject*> FList;
};
