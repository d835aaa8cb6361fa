// The in-memory PDF object model: objects, object lists and the document base.
//
// Ownership
// ---------
// Every object is created with `new` through its named constructor and is
// destroyed only through `destroyPDFObject` (the free routines below all end
// there). Destroying an object releases what it holds at once (children,
// stream data, its own swap file), sets `RefCount` to -1 and *retires* the
// small shell into the active `TObjectHeap` instead of deleting it. Shells are
// deleted when that heap ends (end of a job, or when an automation object
// closes its document). So code that still holds a pointer to a destroyed
// object can read its `RefCount` (-1) safely, and a second destroy of the same
// object does nothing: there is never a use-after-free or a double free.
//
// RefCount: 0 = one owner; > 0 = further holders (lists decrement instead of
// freeing); -1 = destroyed. Arrays and numbered lists never free objects whose
// generation is 1000 or more. Containers never free a value whose count is
// negative, which also ends freeing at cycles of direct pointers.
//
// Destruction never recurses: children that a container releases are queued
// and destroyed by the outermost destroyPDFObject call, so a hostile, deeply
// nested tree cannot exhaust the stack.
//
// Threading: a tree of objects belongs to one job and is used on one thread at
// a time. The active heap is per thread; a job (or automation call) installs
// its heap with a TObjectScope for its duration. Without a scope, shells go to
// a process-wide fallback heap that is only emptied at exit, so long-running
// hosts must install scopes.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data_types.h"
#include "sparse_slots.h"

class TPDFObject;
class TPDFDictionary;
class TPDFStream;
class TPDFDocument;
class TCustomObjectList;

using TPDFObjectsArray = std::vector<TPDFObject*>;

// Deepest nesting of direct arrays/dictionaries the engine handles. The
// reader refuses deeper objects, and the text form and deep copy stop there,
// so no legal object is ever cut short.
inline constexpr int32_t PDF_MAX_NESTING = 512;

// Token type codes: callers test the code, not the class.
enum : int32_t {
  PDF_BARE = 0,
  PDF_BOOLEAN = 1,
  PDF_NUMBER = 2,
  PDF_STRING = 3,
  PDF_NAME = 4,
  PDF_ARRAY = 5,
  PDF_DICTIONARY = 6,
  PDF_STREAM = 7,
  PDF_NULL = 8,
  PDF_REFERENCE = 10,
  PDF_LITERAL = 11,
};

// ---------------------------------------------------------------------------
// Shell heap: where destroyed objects wait until their job ends.
class TObjectHeap {
 public:
  TObjectHeap() = default;
  ~TObjectHeap();  // deletes every retired shell
  TObjectHeap(const TObjectHeap&) = delete;
  TObjectHeap& operator=(const TObjectHeap&) = delete;

  size_t shellCount() const { return count_; }

  // Deletes every shell retired so far and keeps the heap usable. Only for
  // a heap that nothing alive can still point into: the shells of a
  // finished input once its reader is gone.
  void release() noexcept;

  // The heap active on the calling thread: the innermost TObjectScope's heap,
  // or a process-wide fallback heap (kept for the life of the process) when
  // none is active.
  static TObjectHeap& current();

 private:
  friend void destroyPDFObject(TPDFObject* obj) noexcept;
  friend class TObjectScope;
  void retire(TPDFObject* shell) noexcept;
  // Fixed-size blocks rather than one growing array: a finished input
  // retires hundreds of thousands of shells, and every doubling of one array
  // would copy them all and touch fresh pages again.
  static constexpr size_t kShellBlock = 8192;
  std::vector<std::unique_ptr<TPDFObject*[]>> blocks_;
  size_t count_ = 0;
  bool shared_ = false;  // the process-wide fallback heap, guarded by a mutex
};

// Makes `heap` the active heap of the calling thread until the scope ends.
// Scopes nest; only the heap object's own destructor deletes shells. The
// thread's first scope makes the thread's heap state: std::bad_alloc when
// there is no memory for it.
class TObjectScope {
 public:
  explicit TObjectScope(TObjectHeap& heap);
  ~TObjectScope();
  TObjectScope(const TObjectScope&) = delete;
  TObjectScope& operator=(const TObjectScope&) = delete;

 private:
  TObjectHeap* previous_ = nullptr;
};

// Deepest nesting of arrays and dictionaries a parse accepts; deeper input is
// a parse error, so hostile files cannot exhaust the stack.
inline constexpr int32_t kMaxNesting = 512;

// ---------------------------------------------------------------------------
class TPDFObject {
 public:
  TPDFObject();  // bare object, type 0
  virtual ~TPDFObject() = default;
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  // Shells come from per-thread free lists by size instead of the general
  // allocator: a job makes and retires millions of them, and the memory of
  // one input's shells serves the next input's.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  int32_t getType() const { return FTokenType; }
  int32_t objectNumber() const { return FObjectNumber; }
  int32_t generationNumber() const { return FGenerationNumber; }
  // Streams also number their attribute dictionary.
  virtual void setObjectNumber(int32_t n) { FObjectNumber = n; }
  virtual void setGenerationNumber(int32_t g) { FGenerationNumber = g; }
  bool isDestroyed() const { return FDestroyed; }

  int32_t FTokenType = PDF_BARE;
  int32_t FObjectNumber = -1;
  int32_t FGenerationNumber = 0;
  int32_t RefCount = 0;
  int32_t origObjNum = 0;

  // Set while the text form or the deep copy is inside this object; meets a
  // cycle of direct pointers. Not part of the object's value.
  // (The flags sit last so that a kind's own small fields fill the padding
  // behind them: destroyed shells stay until the job ends, so their size is
  // the job's memory.)
  mutable bool FWalkMark = false;

 protected:
  // Releases the object's contents (children, data, files). Called once by
  // destroyPDFObject with RefCount still as the holder left it, so that each
  // kind can apply its own rule ("already negative: release nothing"); each
  // kind sets RefCount to -1 itself, and destroyPDFObject does so afterwards
  // in every case.
  virtual void releaseContents() noexcept { RefCount = -1; }

 private:
  friend void destroyPDFObject(TPDFObject* obj) noexcept;
  bool FDestroyed = false;
};

// The destructor of the object model: runs the kind's release rules, marks
// RefCount -1 and retires the shell. A second call on the same object is a
// no-op. Never throws.
void destroyPDFObject(TPDFObject* obj) noexcept;
// The same for a tree that nothing else points into (a fresh copy found to be
// a duplicate): its shells are deleted at once instead of waiting in the
// heap, so discarded copies do not pile up until the job ends.
void discardPDFObject(TPDFObject* obj) noexcept;
// For a program that is stopping: keeps a tree that nothing else points into
// (a parse cut short) reachable until the process ends, and never frees it.
// Freeing a tree of tens of millions of objects takes seconds, which a stop
// must not wait for; the memory goes when the process does.
void abandonPDFObject(TPDFObject* obj) noexcept;

class TPDFIndirectObject : public TPDFObject {
 public:
  static TPDFIndirectObject* createIndirect(int32_t AObjectId);
};

class TPDFNull : public TPDFObject {
 public:
  static TPDFNull* createNull();
};

class TPDFBoolean : public TPDFObject {
 public:
  static TPDFBoolean* createBoolean(bool AValue);
  bool Value() const { return FValue; }
  RawByteString ValueAsString() const { return FValue ? "true" : "false"; }
  bool FValue = false;
};

class TPDFNumber : public TPDFObject {
 public:
  static TPDFNumber* createNumber(int64_t AValue);
  static TPDFNumber* createNumber(const RawByteString& AValue);  // parsed text
  static TPDFNumber* createRealNumber(double AValue);
  int64_t Value() const { return FValue; }
  double RealValue() const { return FRealValue; }
  bool isRealNumber() const { return FReal; }
  void setValue(int64_t v) { FValue = v; FRealValue = static_cast<double>(v); FReal = false; }
  void setRealValue(double v) { FRealValue = v; FReal = true; FKeepDigits = false; }

  bool FReal = false;
  // A real read from a file: written back with every digit it had, since
  // rounding a matrix or a rectangle to five decimals moves what a page shows.
  // Reals the engine computes are written with five decimals.
  bool FKeepDigits = false;
  int64_t FValue = 0;
  double FRealValue = 0;  // reals are held as double
};

class TPDFString : public TPDFObject {
 public:
  static TPDFString* createString(const RawByteString& AValue, bool isHexString = false);
  const RawByteString& Value() const { return FValue; }
  bool isHexString() const { return FHexString; }
  bool FHexString = false;
  RawByteString FValue;
};

class TPDFName : public TPDFObject {
 public:
  static TPDFName* createName(const RawByteString& AValue);
  const RawByteString& Value() const { return FValue; }
  RawByteString FValue;  // without the leading "/", "#xx" kept as read
};

class TPDFLiteral : public TPDFObject {
 public:
  static TPDFLiteral* createString(const RawByteString& AValue);  // type 11
  static TPDFLiteral* createString(int32_t objType, const RawByteString& AValue);
  const RawByteString& Value() const { return FValue; }
  RawByteString FValue;
};

class TPDFArray : public TPDFObject {
 public:
  static TPDFArray* createArray();
  int32_t itemCount() const { return static_cast<int32_t>(FArray.size()); }
  TPDFObject* getItems(int32_t index) const;          // nil past the end
  void setItems(int32_t index, TPDFObject* Value);    // old item not freed
  void addItem(TPDFObject* AItem, int32_t index = -1);  // -1 appends
  bool removeItem(int32_t AItem, bool nilObj);        // position
  bool removeItem(TPDFObject* AItem);                 // pointer identity

  TPDFObjectsArray FArray;

 protected:
  void releaseContents() noexcept override;
};

struct TPDFDictionaryElement {
  RawByteString Key;
  TPDFObject* Value = nullptr;
};

class TPDFDictionary : public TPDFObject {
 public:
  static TPDFDictionary* createDictionary();
  ~TPDFDictionary() override;

  int32_t ItemCount() const { return static_cast<int32_t>(FArrayKey.size()); }
  TPDFObject* ValueByName(const RawByteString& AKey) const;
  class TPDFBoolean* PDFBooleanByName(const RawByteString& AKey) const;
  class TPDFNumber* PDFNumberByName(const RawByteString& AKey) const;
  class TPDFString* PDFStringByName(const RawByteString& AKey) const;
  class TPDFName* PDFNameByName(const RawByteString& AKey) const;
  TPDFDictionary* PDFDictionaryByName(const RawByteString& AKey) const;
  class TPDFArray* PDFArrayByName(const RawByteString& AKey) const;

  int32_t indexOfKey(const RawByteString& AKey) const;  // first position, -1
  void addNewItem(const RawByteString& AKey, TPDFObject* AValue);
  void addItem(const RawByteString& AKey, TPDFObject* AValue);
  void addNumberItem(const RawByteString& AKey, int64_t AValue);
  void addNameItem(const RawByteString& AKey, const RawByteString& AValue);
  void removeItem(const RawByteString& AKey, bool freeValue = true);
  void removeItem(int32_t index, bool freeValue);
  void changeItem(int32_t index, const RawByteString& Key, TPDFObject* Value, bool freeValue);
  TPDFDictionaryElement getItems(int32_t index) const;
  void setItem(int32_t index, const TPDFDictionaryElement& value);

  std::vector<RawByteString> FArrayKey;
  TPDFObjectsArray FArrayValue;

 protected:
  void releaseContents() noexcept override;

 private:
  struct TDictionaryElement;
  struct HashIndex;
  // Built from the 32nd key on and kept in step with FArrayKey by every
  // member that changes the keys; none while the dictionary is small or after
  // it is released.
  std::unique_ptr<HashIndex> FHashTable;
  friend struct HashIndex;
};

enum TStreamType : int32_t { MEMORY_STM = 0, DISK_STM = 1 };

class TPDFStream : public TPDFObject {
 public:
  static TPDFStream* createStream();

  void setObjectNumber(int32_t n) override;
  void setGenerationNumber(int32_t g) override;

  TPDFDictionary* Attributes() const { return FAttributes; }
  std::string& MemoryStream() { return FStream; }
  const std::string& MemoryStream() const { return FStream; }
  int64_t Offset() const { return FStreamPointer; }
  const UnicodeString& Location() const { return FLocation; }
  TStreamType streamType() const { return FStreamType; }

  // Data movement (memory <-> swap file <-> input file).
  void setStreamContent(const std::string* data);  // nullptr raises "Nil stream"
  void setStreamContent(const std::string& data) { setStreamContent(&data); }
  void loadFromFile(const UnicodeString& fileName);
  void loadFromStream(const std::string& data) { setStreamContent(&data); }
  // Appends `count` bytes of source (0 = all of it); returns the count.
  // Raises when the source is shorter than count.
  int64_t copyFromStream(const std::string& source, int64_t count);
  void saveStream();   // memory -> own swap file
  void loadStream();   // disk -> memory

  // Deletes the stream's own swap file, if it has one (never another file).
  void dropSwapFile() noexcept;

  // Filters (implemented with the codecs, pdf_filters).
  void compressStream(const RawByteString& filterList = "");
  void compressStream2(const RawByteString& filterList, int level);
  void decompressStream();

  TPDFDictionary* FAttributes = nullptr;
  std::string FStream;          // in-memory data
  int64_t FStreamPointer = -1;  // offset of the data in FLocation
  UnicodeString FLocation;      // file holding the data, empty for none
  TStreamType FStreamType = MEMORY_STM;
  int32_t FStreamSize = 0;
  // FLocation is this stream's own swap file (set by saveStream only); the
  // only file a stream ever deletes.
  bool FSwapFile = false;
  // FLocation is a document a reader opened; the reader sets it on every
  // stream it leaves on disk. Such a file is never deleted.
  bool FReaderDocument = false;
  // The input file FLocation names, as it was opened: data left there are
  // read through it, never by the name again (which may lead elsewhere by
  // then). Empty for swap files and documents read from memory.
  std::shared_ptr<class TInputFile> FSource;
  // Attachment-only encryption marker; internal, never written to a file.
  bool FEncryptAttachment = false;

 protected:
  void releaseContents() noexcept override;
};

RawByteString getTypeName(const TPDFDictionary* dict);
RawByteString getSubtypeName(const TPDFDictionary* dict);

// ---------------------------------------------------------------------------
// Free routines.
void freeAndNilSafe(TPDFObject*& obj) noexcept;
void freePDFObject(TPDFObject*& obj) noexcept;
template <class T>
inline void freePDFObject(T*& obj) noexcept {
  TPDFObject* o = obj;
  freePDFObject(o);
  obj = nullptr;
}
template <class T>
inline void freeAndNilSafe(T*& obj) noexcept {
  TPDFObject* o = obj;
  freeAndNilSafe(o);
  obj = nullptr;
}
void freeCachedObject(TPDFDictionary* dict, TPDFDocument* doc) noexcept;
void sortObjectsArray(TPDFObjectsArray& arr);
void prependObject(TPDFObject* obj, TPDFObjectsArray& arr);

// ---------------------------------------------------------------------------
// Objects by byte-string key.
class TPDFObjectList {
 public:
  TPDFObjectList() = default;
  ~TPDFObjectList();
  TPDFObjectList(const TPDFObjectList&) = delete;
  TPDFObjectList& operator=(const TPDFObjectList&) = delete;

  void addItem(const RawByteString& Key, TPDFObject* Value);
  void addNewItem(const RawByteString& Key, TPDFObject* Value);  // raises on dup
  void removeItem(const RawByteString& Key);
  void deleteKey(const RawByteString& Key);
  void clearObjRefs();
  TPDFObject* ValueByName(const RawByteString& Key) const;
  bool containsKey(const RawByteString& Key) const;
  int32_t ItemCount() const;
  TAnsiStringArray getAllKeys(bool sort) const;  // insertion order unless sort
  // Calls f with every value, in no particular order.
  template <class F>
  void forEachValue(F&& f) const {
    for (const auto& kv : FList) f(kv.second.value);
  }

  TPDFDocument* pdfdoc = nullptr;

 private:
  struct Entry {
    TPDFObject* value = nullptr;
    uint64_t seq = 0;  // insertion stamp: gives the reproducible key order
  };
  std::vector<std::pair<RawByteString, TPDFObject*>> orderedItems() const;
  std::unordered_map<RawByteString, Entry> FList;
  uint64_t FNextSeq = 0;
};

// Objects in list order with an index by object number.
class TPDFObjectsList {
 public:
  TPDFObjectsList() = default;
  ~TPDFObjectsList();
  TPDFObjectsList(const TPDFObjectsList&) = delete;
  TPDFObjectsList& operator=(const TPDFObjectsList&) = delete;

  int32_t ItemCount() const { return static_cast<int32_t>(FList.size()); }
  TPDFObject* getObject(int32_t index) const;
  TPDFObject* objByNum(int32_t objNum) const;
  int32_t indexOf(int32_t objNum) const;
  void addNewObject(TPDFObject* obj);
  void addObject(TPDFObject* obj);
  void insertObject(TPDFObject* obj, int32_t indx);
  void replaceObject(TPDFObject* obj, bool freeOld);
  void removeObject(int32_t objNum);
  void removeObject(TPDFObject* obj);
  void removeAllObjs();
  void clearObjRefs();
  void sortObjects();

  int32_t FArray_len() const { return static_cast<int32_t>(FArray.size()); }

  TPDFDocument* pdfdoc = nullptr;
  TPDFObjectsArray FArray;  // index by number, dense part
  TPDFObjectsArray FList;   // list order

 private:
  void putInIndex(TPDFObject* obj);
  void clearIndexSlot(int32_t objNum, const TPDFObject* only);
  // Numbers far above the list's size: a short list of a large file's
  // objects must not cost an index the size of the file. Every key is at or
  // above FArray's size.
  std::unordered_map<int32_t, TPDFObject*> FSparse;
};

// Checked casts: nil unless the object is of that type.
inline TPDFDictionary* asDictionary(TPDFObject* o) {
  return o && o->getType() == PDF_DICTIONARY ? static_cast<TPDFDictionary*>(o) : nullptr;
}
inline TPDFArray* asArray(TPDFObject* o) {
  return o && o->getType() == PDF_ARRAY ? static_cast<TPDFArray*>(o) : nullptr;
}
inline TPDFNumber* asNumber(TPDFObject* o) {
  return o && o->getType() == PDF_NUMBER ? static_cast<TPDFNumber*>(o) : nullptr;
}
inline TPDFName* asName(TPDFObject* o) {
  return o && o->getType() == PDF_NAME ? static_cast<TPDFName*>(o) : nullptr;
}
inline TPDFString* asString(TPDFObject* o) {
  return o && o->getType() == PDF_STRING ? static_cast<TPDFString*>(o) : nullptr;
}
inline TPDFStream* asStream(TPDFObject* o) {
  return o && o->getType() == PDF_STREAM ? static_cast<TPDFStream*>(o) : nullptr;
}
// The integer value of a number; reals are truncated toward zero and clamped.
inline int64_t numberAsInt(const TPDFNumber* n) {
  if (!n->isRealNumber()) return n->Value();
  double v = n->RealValue();
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

void freeObjectList(TPDFObjectList* list, TPDFDocument* doc) noexcept;
void freeObjectList(TPDFObjectsList* list, TPDFDocument* doc) noexcept;

// ---------------------------------------------------------------------------
class TFontsCollection {
 public:
  TFontsCollection();
  virtual ~TFontsCollection();
  TCustomObjectList* List = nullptr;
};
class TImagesCollection : public TFontsCollection {};

// Parts an import leaves out with every reference to them.
enum TImportOmission : uint8_t {
  omitFormFields = 1,     // widget annotations and form fields
  omitEmbeddedFiles = 2,  // embedded files, associated files, file attachments
};

// Common base of the reader and the writer.
class TPDFDocument {
 public:
  using TNotifyEvent = std::function<void(TPDFDocument* sender)>;

  TPDFDocument() = default;
  virtual ~TPDFDocument() = default;
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // The ten overridable operations, in slot order.
  virtual TPDFObject* getPDFObject(TPDFObject* obj);
  virtual TPDFObject* getDirectPDFObject(TPDFObject* obj, bool Temporary = false);
  virtual int32_t getNumberOfPages();
  virtual int32_t getLastObjectNumber(bool lin = false, bool shared = false,
                                      TPDFObject* sharedObj = nullptr);
  virtual TPDFRect getPageSize(int32_t page);
  virtual TPDFRect getPageSize(TPDFObject* pageObj);
  virtual void enumObjects(TPDFObject* obj, TPDFDictionary*& objectList, bool allObjectsEnum);
  virtual void addPDFObject(TPDFObject* obj, bool checkIfInList);
  virtual void writePDFObject(TPDFObject* obj, bool writeToDisk, bool freeObj);
  virtual void Abort() { FAbort = true; }

  // Object n could not be read as it nests arrays or dictionaries deeper than
  // the parser goes: walks that meet a reference to it refuse the job naming
  // the bound rather than drop what it holds (the reader answers).
  virtual bool nestedTooDeeply(int32_t) const { return false; }

  // Also once a signal asked the program to stop (see interrupts.h): every
  // loop that tests this between steps hears a stop at once, without a hook
  // having to pass it on to each document.
  bool Aborted() const;
  const RawByteString& StatusMessage() const { return FStatusMessage; }
  void setStatus(const RawByteString& text);  // stores text, fires FOnEvent
  TNotifyEvent& OnEventChange() { return FOnEvent; }
  const UnicodeString& FileName() const { return FFileName; }
  void setFileName(const UnicodeString& f) { FFileName = f; }

  TByteArray auxXref;
  TIntegerArray sharedXref;
  TIntegerArray sharedOType;
  T2IntegerArray objNumsCache;
  TSparseSlots<TPDFObject*> xrefObj;  // the object cache, by object number
  TIntegerArray FOLD_NEW_NUMBERS;
  TFontsCollection* FontsCollection = nullptr;
  TImagesCollection* ImagesCollection = nullptr;
  TPDFObjectList* PageExGsCollection = nullptr;
  TPDFObjectList* LayersCollection = nullptr;
  TPDFObjectList* AlphasCollection = nullptr;
  TPDFDictionary* RootPages = nullptr;  // not owned
  // What an import from this document leaves out of its output (bits of
  // TImportOmission), as the importing writer's removal options ask; the
  // object walks and the writer's copying both obey it.
  uint8_t importOmissions = 0;

 protected:
  RawByteString FStatusMessage;
  TNotifyEvent FOnEvent;
  UnicodeString FFileName;

 private:
  bool FAbort = false;
};

// Clears slot n of doc's object cache when it holds `obj`.
void cleanObjectCache(TPDFDocument* doc, TPDFObject* obj) noexcept;

// ---------------------------------------------------------------------------
// Text form and deep copy.
RawByteString pdfObjectToString(TPDFObject* obj, bool nested);
// Caller owns; null only for null. Memory that runs out, or a swap file that
// cannot be read, raises: a copy is never silently missing.
TPDFObject* copyPDFObject(const TPDFObject* obj);

// The one real-number formatter of the engine ("0.#####", "." separator; a
// non-zero magnitude below 0.01 keeps 5 significant digits). Locale-free.
RawByteString formatReal(double v);
