// Object access: the object cache, loading an object by number with its
// repairs, and the release helpers.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "pdf_reader.h"
#include "pdf_reader_internal.h"
#include "utils.h"

namespace {

// Marks an object number as being loaded for the duration of one load; a
// request for it meanwhile yields nothing.
class TLoadGuard {
 public:
  TLoadGuard(std::unordered_set<int32_t>& loading, int32_t& depth, int32_t n)
      : loading_(loading), depth_(depth), n_(n) {
    loading_.insert(n_);
    ++depth_;
  }
  ~TLoadGuard() {
    loading_.erase(n_);
    --depth_;
  }
  TLoadGuard(const TLoadGuard&) = delete;
  TLoadGuard& operator=(const TLoadGuard&) = delete;

 private:
  std::unordered_set<int32_t>& loading_;
  int32_t& depth_;
  int32_t n_;
};

// Frees a parsed object unless it was handed on.
struct TObjectHolder {
  TPDFObject* obj = nullptr;
  ~TObjectHolder() {
    if (obj) destroyPDFObject(obj);
  }
  TPDFObject* release() {
    TPDFObject* o = obj;
    obj = nullptr;
    return o;
  }
};

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// What an object costs in memory, roughly: its values and their bytes.
int64_t keptSizeOf(const TPDFObject* root) {
  constexpr int64_t kPerValue = 64;
  int64_t size = 0;
  std::vector<const TPDFObject*> stack{root};
  while (!stack.empty()) {
    const TPDFObject* o = stack.back();
    stack.pop_back();
    if (!o) continue;
    size += kPerValue;
    switch (o->getType()) {
      case PDF_STRING:
        size += static_cast<int64_t>(static_cast<const TPDFString*>(o)->Value().size());
        break;
      case PDF_ARRAY:
        for (const TPDFObject* e : static_cast<const TPDFArray*>(o)->FArray) stack.push_back(e);
        break;
      case PDF_DICTIONARY:
        for (const TPDFObject* v : static_cast<const TPDFDictionary*>(o)->FArrayValue) {
          size += kPerValue;  // the key
          stack.push_back(v);
        }
        break;
      case PDF_STREAM:
        size += static_cast<int64_t>(static_cast<const TPDFStream*>(o)->FStream.size());
        stack.push_back(static_cast<const TPDFStream*>(o)->Attributes());
        break;
      default:
        break;
    }
  }
  return size;
}

std::atomic<int64_t> g_objectLoads{0};

}  // namespace

int64_t objectLoadCount() { return g_objectLoads.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// Header index.

void TOffsetIndex::build(TPDFByteSource& src) {
  hits_.clear();
  const int64_t size = src.size();
  constexpr size_t kChunk = 1 << 20;
  constexpr size_t kTail = 32;  // longest header we need to see across a chunk end
  std::vector<uint8_t> buf(kChunk + kTail);
  static const char kSuffix[] = " 0 obj";
  for (int64_t base = 0; base < size; base += kChunk) {
    size_t want = static_cast<size_t>(std::min<int64_t>(size - base, kChunk + kTail));
    size_t got = src.readAt(base, buf.data(), want);
    size_t scanEnd = std::min<size_t>(got, kChunk);  // candidates must start inside the chunk
    for (size_t i = 0; i < scanEnd; ++i) {
      uint8_t c = buf[i];
      if (c != '\n' && c != '\r') continue;
      size_t j = i + 1;
      if (j >= got || !isDigit(buf[j])) continue;
      // The decimal number as written; a leading zero never matches a request.
      if (buf[j] == '0' && j + 1 < got && isDigit(buf[j + 1])) continue;
      int64_t n = 0;
      while (j < got && isDigit(buf[j]) && n <= kMaxObjectNumber) n = n * 10 + (buf[j++] - '0');
      if (n > kMaxObjectNumber || j + 6 > got) continue;
      if (std::memcmp(buf.data() + j, kSuffix, 6) != 0) continue;
      Hits& h = hits_[static_cast<int32_t>(n)];
      (c == '\n' ? h.lf : h.cr).push_back(base + static_cast<int64_t>(i));
    }
  }
}

int64_t TOffsetIndex::find(int32_t n, int64_t from) const {
  auto it = hits_.find(n);
  if (it == hits_.end()) return -1;
  for (const std::vector<int64_t>* v : {&it->second.lf, &it->second.cr}) {
    auto p = std::lower_bound(v->begin(), v->end(), from);
    if (p != v->end()) return *p;
  }
  return -1;
}

int64_t TPDFReader::searchObjectHeader(int32_t n, int64_t from) {
  if (!FS) return -1;
  if (!FOffsetIndex) {
    FOffsetIndex = std::make_unique<TOffsetIndex>();
    FOffsetIndex->build(*FS);
  }
  return FOffsetIndex->find(n, std::max<int64_t>(from, 0));
}

// ---------------------------------------------------------------------------
// The cache.

TPDFObject* TPDFReader::getPDFObject(TPDFObject* obj) { return getPDFObject(obj, false); }

TPDFObject* TPDFReader::getPDFObject(TPDFObject* obj, bool TEMPORARY) {
  if (!obj) return nullptr;
  if (obj->getType() != PDF_REFERENCE) return obj;
  try {
    return getPDFObject(obj->objectNumber(), TEMPORARY);
  } catch (const EPDFError& e) {
    reportError(e.what(), "getPDFObject", true);
  }
  return nullptr;
}

TPDFObject* TPDFReader::getPDFObject(int32_t idx, bool TEMPORARY) {
  // Object 0 heads the free list and is never an object: a reference to it
  // names a missing object, whatever the cross-reference data lists for it.
  if (idx <= 0 || idx >= static_cast<int32_t>(xrefObj.size())) return nullptr;
  TPDFObject* cached = xrefObj[idx];
  if (cached && !cached->isDestroyed() && cached->RefCount != -1 &&
      cached->objectNumber() == idx)
    return cached;  // a cached reference is reused too: reloading it gives the same reference
  if (cached) {
    // Callers may still hold the old object: it stays alive until the reader goes.
    xrefObj[idx] = nullptr;
    retireObject(cached);
  }
  std::unique_lock<std::recursive_mutex> lock(FCS, std::defer_lock);
  if (useFCS) lock.lock();
  const bool keep = TEMPORARY && FPageReadDepth > 0 && keepPageRead(idx);
  TPDFObject* obj = readSinglePDFObject(idx);
  if (!obj) return nullptr;
  if (keep) notePageKept(idx, obj);
  if ((!TEMPORARY || (keep && FPageReads[static_cast<size_t>(idx)] == 2)) &&
      idx < static_cast<int32_t>(xrefObj.size())) {
    if (obj->objectNumber() == idx) {
      if (xrefObj[idx]) retireObject(xrefObj[idx]);
      xrefObj[idx] = obj;
    } else if (!TEMPORARY) {
      // An object whose whole value is a reference carries the number it
      // names, so no check by number could tell that a slot holds it, and a
      // walk would free it under the slot. It stays out of the cache: a
      // temporary one is its caller's, any other the reader keeps until it
      // goes.
      retireObject(obj);
    }
  }
  if (obj->getType() == PDF_STREAM) {
    try {
      readPDFStreamObject(obj);
    } catch (...) {
      // A stream whose data did not load is not kept: asked again it is
      // read again, never taken for a stream without data.
      if (idx < static_cast<int32_t>(xrefObj.size()) && xrefObj[idx] == obj) xrefObj[idx] = nullptr;
      retireObject(obj);
      throw;
    }
  }
  return obj;
}

TPDFObject* TPDFReader::getDirectPDFObject(TPDFObject* obj, bool Temporary) {
  if (!obj) return nullptr;
  std::unique_lock<std::recursive_mutex> lock(FCS, std::defer_lock);
  if (useFCS) lock.lock();
  TPDFObject* cur = obj;
  // A temporary reference loaded on the way belongs to us, not the caller:
  // it goes once the next link is read, or with the failure to read it.
  auto ours = [&](TPDFObject* o) { return Temporary && o != obj && !isCachedObject(o); };
  try {
    for (int32_t hops = 0; cur && cur->getType() == PDF_REFERENCE && hops < kMaxReferenceHops;
         ++hops) {
      TPDFObject* next = getPDFObject(cur, Temporary);
      if (next != cur && ours(cur)) destroyPDFObject(cur);
      cur = next;
    }
  } catch (...) {
    if (cur && ours(cur)) destroyPDFObject(cur);
    throw;
  }
  return cur;
}

int32_t TPDFReader::nextListedObject(int32_t n) const {
  const int32_t last = static_cast<int32_t>(xrefObj.size());
  if (n >= last) return last;
  const size_t from = static_cast<size_t>(std::max(n, 0));
  // The location table may end below the cache: past its end it lists
  // nothing, and the answer never falls back below n.
  const size_t held = xref.nextHeld(2 * from);
  const size_t listed = held < xref.size() ? held / 2 : static_cast<size_t>(last);
  // A slot the location table never set may still hold a loaded object.
  const size_t cached = xrefObj.nextHeld(from);
  return static_cast<int32_t>(std::min<size_t>({listed, cached, static_cast<size_t>(last)}));
}

bool TPDFReader::isCachedObject(const TPDFObject* obj) const {
  if (!obj) return false;
  int32_t n = obj->objectNumber();
  return n >= 0 && n < static_cast<int32_t>(xrefObj.size()) && xrefObj[n] == obj;
}

bool TPDFReader::keptForPageImports(const TPDFObject* obj) const {
  if (!isCachedObject(obj)) return false;
  const size_t n = static_cast<size_t>(obj->objectNumber());
  return n < FPageReads.size() && FPageReads[n] == 2;
}

bool TPDFReader::keepPageRead(int32_t n) {
  if (n <= 0 || n >= static_cast<int32_t>(xrefObj.size())) return false;
  if (FPageReads.size() < xrefObj.size()) FPageReads.resize(xrefObj.size(), 0);
  uint8_t& seen = FPageReads[static_cast<size_t>(n)];
  if (seen == 0) {
    seen = 1;
    return false;
  }
  return true;
}

void TPDFReader::notePageKept(int32_t n, const TPDFObject* obj) {
  uint8_t& seen = FPageReads[static_cast<size_t>(n)];
  if (seen == 2) return;  // counted when it was first kept
  // A page stands in one part only; what goes past the budget is read per
  // part as before.
  if (obj->getType() == PDF_DICTIONARY && getTypeName(static_cast<const TPDFDictionary*>(obj)) == "Page") return;
  const int64_t size = keptSizeOf(obj);
  if (FPageKeptSize + size > kPageSharedObjectsLimit) return;
  FPageKeptSize += size;
  seen = 2;
}

// ---------------------------------------------------------------------------
// Loading one object.

TPDFObject* TPDFReader::parseTopLevel(int32_t num, int32_t gen) {
  TPDFParser& p = *FParser;
  p.PDFTokeniser = PDFTokeniser;
  p.tmp_objNum = num;
  p.tmp_objGen = gen;
  p.isLinearizedObject = false;
  p.noStreamDetection = false;
  p.FFileName = FFileName;
  p.FLoadAllPDFStreamsToMemory = FLoadAllPDFStreamsToMemory;
  TPDFObject* obj = nullptr;
  p.nestingLimitHit = false;
  try {
    obj = p.readObject();
  } catch (const EPDFError&) {
    p.FStringsObj.clear();
    if (p.nestingLimitHit) FNestedTooDeeply.insert(num);
    return nullptr;
  }
  if (isParserMarker(obj)) {
    dropParserMarker(obj);
    p.FStringsObj.clear();
    return nullptr;
  }
  if (auto* s = asStream(obj)) {
    if (s->FLocation == FFileName) s->FReaderDocument = true;
    // Stream data is decrypted later, with the exact generation.
    if (gen > kMaxParsedGeneration) FExactGenerations[num] = gen;
    else if (!FExactGenerations.empty()) FExactGenerations.erase(num);
  }
  return obj;
}

// gen is the object's generation as the file gives it: the strings store a
// capped one (storedGeneration), but their key is made from the exact value.
void TPDFReader::decryptParsedStrings(int32_t objNum, int32_t gen) {
  TPDFObjectsArray& strings = FParser->FStringsObj;
  if (FIsEncrypted && !FEncryptOnlyAttachments && PDFDecryption && objNum != FEncryptObjNum) {
    for (TPDFObject* o : strings) {
      auto* s = asString(o);
      if (!s || s->isDestroyed() || s->objectNumber() <= 0) continue;
      s->FValue = PDFDecryption->decryptObjectData(StrCipher, s->objectNumber(), gen, s->FValue);
    }
  }
  strings.clear();
}

TPDFObject* TPDFReader::readSinglePDFObject(int32_t n) {
  if (!FParser) return nullptr;
  FParser->FStringsObj.clear();
  if (n < 0 || n >= static_cast<int32_t>(xrefObj.size())) return nullptr;
  if (2 * static_cast<int64_t>(n) + 1 >= static_cast<int64_t>(xref.size())) return nullptr;
  // A free slot loads nothing: answered before the guard, since walks over
  // every slot of a sparse table of millions pass here once per slot.
  if (xref[2 * n] < 0 || (xref[2 * n] == 0 && xref[2 * n + 1] <= 0)) return nullptr;
  // A Length or object stream that leads back to an object being loaded.
  if (FLoading.count(n) || FLoadDepth >= kMaxNestedLoads) return nullptr;
  TLoadGuard guard(FLoading, FLoadDepth, n);
  g_objectLoads.fetch_add(1, std::memory_order_relaxed);
  TPDFObject* o = loadObject(n);
  // A page is what the page tree says it is. The tree walk names a leaf
  // without Type in the copy it reads; every later read of it is named the
  // same, so that no step (a repeat of the page, a walk that stops at
  // pages, a temporary read) takes it for something else.
  if (o && o->getType() == PDF_DICTIONARY && getTypeName(static_cast<TPDFDictionary*>(o)).empty() && PageRefs &&
      PageRefs->pagesRead && !PageRefs->walking && PageRefs->getOrigRefPageByNumber(n) > 0)
    static_cast<TPDFDictionary*>(o)->addNameItem("Type", "Page");
  return o;
}

TPDFReader::TObjectKind TPDFReader::objectKind(int32_t n) {
  std::unique_lock<std::recursive_mutex> lock(FCS, std::defer_lock);
  if (useFCS) lock.lock();
  if (auto it = FObjectKinds.find(n); it != FObjectKinds.end()) return it->second;
  // Asked while n itself is being loaded, the read yields nothing for now:
  // that answer is not kept.
  const bool busy = FLoading.count(n) > 0 || FLoadDepth >= kMaxNestedLoads;
  TPDFObject* o = nullptr;
  try {
    o = readSinglePDFObject(n);
  } catch (const EPDFError&) {
    o = nullptr;  // damaged: unreadable for the rest of the job
  }
  TObjectKind kind = TObjectKind::Unreadable;
  if (o) {
    auto* d = asDictionary(o);
    kind = d && getTypeName(d) == "Page" ? TObjectKind::Page : TObjectKind::Other;
    // Nothing else points into a fresh parse: its shells go now rather than
    // waiting in the heap until the input is closed.
    discardPDFObject(o);
  }
  if (!busy) FObjectKinds.emplace(n, kind);
  return kind;
}

TPDFObject* TPDFReader::loadObject(int32_t n) {
  int64_t searchFrom = 0;
  int32_t searches = 0;
  bool mismatchSeen = false;
  bool laterCopyTried = false;
  for (;;) {
    FParser->FStringsObj.clear();
    if (xref[2 * n] < 0) return nullptr;
    int64_t offset = xref[2 * n];
    const int64_t stmNum = xref[2 * n + 1];
    const bool inObjStm = stmNum > 0;
    bool search = false;

    if (inObjStm) {
      if (stmNum > kMaxObjectNumber) return nullptr;
      // A decoded object stream in the cache needs no look at the file.
      if (FObjStmCache->find(static_cast<int32_t>(stmNum)))
        return extractFromObjStm(static_cast<int32_t>(stmNum), nullptr, offset, n);
      auto it = FXref.objStmMark.find(static_cast<int32_t>(stmNum));
      if (it == FXref.objStmMark.end()) reportError("Invalid offset", "readSinglePDFObject", true);
      offset = it->second;
    }
    if (offset <= 0) return nullptr;

    int32_t num = n, gen = 0;
    PDFTokeniser->Seek(offset);
    PDFTokeniser->nextValidToken();
    if (PDFTokeniser->getTokenType() != TOKEN_NUMBER) {
      search = true;
    } else {
      const int64_t m = PDFTokeniser->int64Value();
      num = static_cast<int32_t>(std::clamp<int64_t>(m, -1, INT32_MAX));
      if (m != n && !inObjStm && !mismatchSeen) {
        mismatchSeen = true;
        search = true;
      } else {
        PDFTokeniser->nextValidToken();
        if (PDFTokeniser->getTokenType() != TOKEN_NUMBER) {
          // A damaged header at the recorded offset: look for the object
          // elsewhere once, as for a wrong number; not found, it is missing.
          if (m != n || searches == 0) search = true;
          else reportError("Invalid generation number", "readSinglePDFObject", true);
        }
        if (!search) {
          gen = PDFTokeniser->intValue();
          PDFTokeniser->nextValidToken();
          // No "obj" after the numbers: look for an intact header once;
          // without one the object is missing, like one never found.
          if (PDFTokeniser->getTokenType() != TOKEN_KEYWORD ||
              PDFTokeniser->getStringValue() != "obj") {
            if (searches > 0 || inObjStm) return nullptr;
            search = true;
          }
        }
      }
    }

    if (!search) {
      TObjectHolder parsed;
      parsed.obj = parseTopLevel(num, gen);
      if (!parsed.obj) return nullptr;
      if (FParser->isLinearizedObject) {
        FParser->isLinearizedObject = false;
        if (offset <= 100) {
          FParser->FStringsObj.clear();
          return nullptr;  // the linearization parameters are never handed out
        }
      }
      decryptParsedStrings(num, gen);

      if (auto* stm = asStream(parsed.obj)) {
        const bool lengthOk = checkPRStreamLength(stm);
        if (!lengthOk && !laterCopyTried) {
          laterCopyTried = true;
          int64_t later = searchObjectHeader(n, std::max<int64_t>(stm->FStreamPointer, 0));
          if (later >= 0) {
            searchFrom = later;
            search = true;
          }
        }
        if (!search && inObjStm)
          return extractFromObjStm(static_cast<int32_t>(stmNum), stm, xref[2 * n], n);
      } else if (inObjStm) {
        return nullptr;  // the slot names something that is not an object stream
      }
      if (!search) return parsed.release();
    }

    // The recorded offset is wrong: find the header and keep the repair.
    int64_t p = searchObjectHeader(n, searchFrom);
    if (p < 0) return nullptr;
    if (2 * static_cast<int64_t>(n) + 1 < static_cast<int64_t>(xref.size())) {
      xref[2 * n] = p + 1;
      xref[2 * n + 1] = 0;
    }
    if (++searches >= 2) return nullptr;
    mismatchSeen = true;
  }
}

TPDFObject* TPDFReader::readSinglePDFObjectFromOffset(int64_t offset) {
  if (FParser) FParser->FStringsObj.clear();
  if (offset < 0 || !PDFTokeniser) return nullptr;
  PDFTokeniser->Seek(offset);
  PDFTokeniser->nextValidToken();
  if (PDFTokeniser->getTokenType() != TOKEN_NUMBER)
    reportError("Invalid object number", "readSinglePDFObject", true);
  return readSinglePDFObject(PDFTokeniser->intValue());
}

void TPDFReader::readAllPDFObj() {
  if (!FParser) return;
  const int32_t slots = static_cast<int32_t>(std::min<size_t>(xrefObj.size(), xref.size() / 2));
  for (int32_t n = nextListedObject(1); n < slots && !Aborted(); n = nextListedObject(n + 1)) {
    if (xref[2 * n] <= 0 || xref[2 * n + 1] > 0 || xrefObj[n]) continue;
    const int64_t offset = xref[2 * n];
    PDFTokeniser->Seek(offset);
    PDFTokeniser->nextValidToken();
    // A damaged header here is left to the loader, which searches for the
    // object or finds it missing: one object never fails the whole pass.
    if (PDFTokeniser->getTokenType() != TOKEN_NUMBER) continue;
    const int64_t m = PDFTokeniser->int64Value();
    PDFTokeniser->nextValidToken();
    if (PDFTokeniser->getTokenType() != TOKEN_NUMBER) continue;
    const int32_t gen = PDFTokeniser->intValue();
    PDFTokeniser->nextValidToken();
    if (PDFTokeniser->getTokenType() != TOKEN_KEYWORD || PDFTokeniser->getStringValue() != "obj")
      continue;
    const int32_t num = static_cast<int32_t>(std::clamp<int64_t>(m, -1, INT32_MAX));
    FParser->FStringsObj.clear();
    TPDFObject* obj = parseTopLevel(num, gen);
    if (!obj) continue;
    if (FParser->isLinearizedObject) {
      FParser->isLinearizedObject = false;
      if (offset <= 100) {
        FParser->FStringsObj.clear();
        destroyPDFObject(obj);
        continue;
      }
    }
    if (auto* s = asStream(obj); s && getTypeName(s->Attributes()) == "ObjStm") {
      FParser->FStringsObj.clear();
      destroyPDFObject(obj);
      continue;
    }
    // Strings are decrypted per object, so none can outlive its object here.
    decryptParsedStrings(num, gen);
    // A slot holds only an object of its own number (see getPDFObject): a
    // bare reference is loaded again when asked for.
    if (obj->objectNumber() != n) {
      destroyPDFObject(obj);
      continue;
    }
    xrefObj[n] = obj;
  }
  for (int32_t n = nextListedObject(1); n < slots && !Aborted(); n = nextListedObject(n + 1)) {
    auto* s = asStream(xrefObj[n]);
    if (!s || xref[2 * n + 1] > 0) continue;
    checkPRStreamLength(s);
    readPDFStreamObject(s);
  }
}

// ---------------------------------------------------------------------------

int32_t TPDFReader::getLastObjectNumber(bool, bool, TPDFObject*) {
  return static_cast<int32_t>(xrefObj.size());
}

void TPDFReader::addPDFObject(TPDFObject* obj, bool checkIfInList) {
  if (!obj) return;
  const int32_t n = obj->objectNumber();
  if (n < 0) return;
  if (n >= static_cast<int32_t>(xrefObj.size())) xrefObj.resize(static_cast<size_t>(n) + 1, nullptr);
  TPDFObject* old = xrefObj[n];
  if (old == obj) return;
  if (checkIfInList && old && !old->isDestroyed()) return;
  if (old) retireObject(old);
  xrefObj[n] = obj;
}

void TPDFReader::cleanXrefObjs() {
  xrefObj.forEachHeld([this](size_t i, TPDFObject*& slot) {
    TPDFObject* o = slot;
    if (!o) return;
    if (o->isDestroyed() || o->RefCount < 0) {
      slot = nullptr;
    } else if (o->objectNumber() != static_cast<int32_t>(i)) {
      // Without room to retire it, it stays in its slot, whose release frees
      // it all the same.
      if (retireObject(o)) slot = nullptr;
    }
  });
}

void releaseObjectsArray(TPDFObjectsArray& objs, TPDFReader* reader) {
  for (TPDFObject* o : objs) {
    if (!o || o->isDestroyed()) continue;
    if (o->RefCount == 0) {
      // A page may reach what the reader itself holds (the catalog, a
      // name-tree node, a destination's holder): that serves later parts.
      if (reader && (reader->keptForPageImports(o) || readerHoldsObject(*reader, o))) continue;
      const int32_t n = o->objectNumber();
      const bool cached = reader && n >= 1 && n < static_cast<int32_t>(reader->xrefObj.size()) &&
                          reader->xrefObj[n] == o;
      destroyPDFObject(o);
      if (cached) reader->xrefObj[n] = nullptr;
    } else if (o->RefCount > 0) {
      --o->RefCount;
    }
  }
  objs.clear();
}

bool equalFirstBytes(const RawByteString& a, const RawByteString& b, int32_t n) {
  if (n < 0 || a.size() < static_cast<size_t>(n) || b.size() < static_cast<size_t>(n)) return false;
  return std::memcmp(a.data(), b.data(), static_cast<size_t>(n)) == 0;
}
