// Structure-tree import: one structure tree for the output. Parent-tree keys
// of each input move past those of the earlier inputs (pages and annotations
// move their StructParents by the same offset during their own import).
#include <algorithm>
#include <climits>
#include <map>
#include <unordered_set>
#include <vector>

#include "pdf_doc_import_helpers.h"
#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_reader_internal.h"
#include "pdf_writer.h"

using namespace docimport;

namespace {

// Adds the offset to the keys of a parent-tree node's Nums and to its Limits.
void shiftParentTreeKeys(TPDFDictionary* d, int32_t offset) {
  if (offset <= 0) return;
  if (TPDFArray* nums = d->PDFArrayByName("Nums")) {
    for (int32_t i = 0; i < nums->itemCount(); i += 2) {
      TPDFNumber* k = asNumber(nums->getItems(i));
      if (k && !k->isRealNumber()) k->setValue(shiftedKey(k->Value(), offset));
    }
  }
  if (TPDFArray* limits = d->PDFArrayByName("Limits")) {
    for (TPDFObject* o : limits->FArray) {
      TPDFNumber* k = asNumber(o);
      if (k && !k->isRealNumber()) k->setValue(shiftedKey(k->Value(), offset));
    }
  }
}

TPDFDictionary* subDict(TPDFDictionary* root, const char* key) {
  TPDFDictionary* d = root->PDFDictionaryByName(key);
  if (!d) {
    d = TPDFDictionary::createDictionary();
    root->addItem(key, d);
  }
  return d;
}

bool isContainer(const TPDFObject* o) {
  if (!o) return false;
  const int32_t t = o->getType();
  return t == PDF_REFERENCE || t == PDF_DICTIONARY || t == PDF_ARRAY || t == PDF_STREAM;
}

// Gives up one count taken on a collected input object. When nobody else
// holds it, an object loaded for the walk alone is freed, and a cached one
// too unless the caller keeps the cache (its slot is emptied, so a later
// request parses the object again).
void dropHold(TPDFObject* o, TPDFReader* reader, bool keepCached) {
  if (!o || o->isDestroyed()) return;
  if (o->RefCount > 0) --o->RefCount;
  if (o->RefCount != 0 || o->objectNumber() <= 0 || o->generationNumber() >= 1000) return;
  if (readerHoldsObject(*reader, o)) return;
  const bool cached = reader->isCachedObject(o);
  if (cached && keepCached) return;
  destroyPDFObject(o);
  if (cached) cleanObjectCache(reader, o);
}

// Lower bound of a parent-tree kid, found through its Limits; when the
// kid cannot be read: false.
bool kidLowKey(TPDFObjectsList* outObjs, TPDFObject* kid, int64_t& low) {
  TPDFDictionary* d = asDict(kid);
  if (!d && isRef(kid) && outObjs) d = asDict(outObjs->objByNum(kid->objectNumber()));
  TPDFArray* limits = d ? d->PDFArrayByName("Limits") : nullptr;
  TPDFNumber* n = limits ? asNumber(limits->getItems(0)) : nullptr;
  if (!n) return false;
  low = n->Value();
  return true;
}

// The (name, value) pairs of an ID tree, in tree order, whether its names
// stand in the root's Names array or in leaves below Kids.
std::vector<std::pair<RawByteString, TPDFObject*>> idTreePairs(TPDFReader* reader, TPDFObject* tree) {
  std::vector<std::pair<RawByteString, TPDFObject*>> pairs;
  if (!tree) return pairs;
  forEachTreeLeaf(reader, tree, "Names", [&](TPDFArray* names) {
    for (int32_t i = 1; i < names->itemCount(); i += 2) {
      TPDFObject* k = resolveIn(reader, names->getItems(i - 1));
      TPDFObject* v = names->getItems(i);
      if (k && k->getType() == PDF_STRING && v) pairs.emplace_back(static_cast<TPDFString*>(k)->Value(), v);
    }
  });
  return pairs;
}

// References to annotations a page's own structure entry reached on pages
// left out become null: those objects are not written.
void nameLeftOutByNull(TPDFObject* obj, const TImportWalkMemo& leftOut, TPDFObjectsList* taken) {
  docimport::forEachDirectReference(obj, [&](TPDFObject* ref) {
    if (leftOut.at(ref->objectNumber()) == 3 && !taken->objByNum(ref->objectNumber())) {
      ref->FTokenType = PDF_NULL;
      ref->FObjectNumber = -1;
    }
  });
}

}  // namespace

void TPDFWriter::importTaggedInfo(TPDFReader* reader, bool fullFile, bool cacheObjs, bool splitMode) {
  setStatusText("Adding tagged info");
  if (!reader || Aborted() || FRemoveTaggedInfo || !reader->StructTreeRoot) return;
  // The reader may hold the catalog's entry as it stands (a reference).
  TPDFDictionary* src = dictIn(reader, reader->StructTreeRoot);
  if (!src) return;
  coverInputRange(this, reader);
  const int32_t offset = ParentTreeNextKey;
  const int32_t srcNum = src->objectNumber();

  // C: the input objects the output's tree needs, by input number; it holds
  // one count on each.
  TPDFObjectsList* C = new TPDFObjectsList();
  auto addToC = [&](TPDFObject* o) {
    if (!o || o->isDestroyed() || o == src || o->objectNumber() <= 0) return;
    if (o->objectNumber() == srcNum || C->objByNum(o->objectNumber())) return;
    ++o->RefCount;
    C->addObject(o);
  };
  auto releaseC = [&]() {
    if (!C) return;
    for (TPDFObject* o : C->FList) dropHold(o, reader, cacheObjs);
    C->removeAllObjs();
    delete C;
    C = nullptr;
  };
  // What obj reaches (the walk of structure elements); keep turns false when
  // that touches a page left out of this output.
  auto walk = [&](TPDFObject* obj, bool& keep) -> TPDFObjectsList* {
    TPDFObjectsList* list = nullptr;
    keep = true;
    try {
      collectImportObjects(obj, list, reader, this, keep, 0);
    } catch (...) {
      freeObjectList(list, reader);
      throw;
    }
    return list;
  };
  // What a walk from root reached. A direct root carries the number of the
  // object holding it: it is copied with its holder, never as an object of
  // its own.
  auto addListToC = [&](TPDFObjectsList* list, TPDFObject* root) {
    if (!list) return;
    for (TPDFObject* o : list->FList)
      if (o != root || isRef(root)) addToC(o);
  };
  // Full-file mode: every object the values reach goes into C. The root
  // stands in the walk's list from the start, so the walks stop there
  // instead of taking in everything it holds (elements lead back to it
  // through "P").
  auto enumInto = [&](const std::vector<TPDFObject*>& values) {
    TPDFObjectsList* all = new TPDFObjectsList();
    all->addObject(src);
    auto release = [&]() {
      all->removeObject(srcNum);
      freeObjectList(all, reader);
    };
    try {
      for (TPDFObject* v : values)
        if (isContainer(v))
          ::enumObjects(reader, v, all, TEnumModeSet(noPages) | noAnnotations | noArticleBeads | enumTaggedInfo);
      for (TPDFObject* o : all->FList) {
        if (!o || o == src) continue;
        if (reader->isCachedObject(o)) ++o->RefCount;  // the walk's list holds no count of its own
        addToC(o);
      }
    } catch (...) {
      release();
      throw;
    }
    release();
  };
  // Whether obj may come along; what it reaches goes into C.
  auto collect = [&](TPDFObject* obj) -> bool {
    if (fullFile || !isContainer(obj)) return true;
    bool keep = true;
    TPDFObjectsList* list = walk(obj, keep);
    if (keep) addListToC(list, obj);
    freeObjectList(list, reader);
    return keep;
  };
  // What the parent-tree entry of one of the output's pages (or of an
  // annotation on one) names always comes, or the page's marked content
  // would belong to nothing: an element it reaches that also holds content
  // of pages left out comes too, without their pages and annotations.
  TImportWalkMemo leftOut;
  // The parent-tree keys of this input's pages in the output and of the
  // annotations their Annots hold.
  auto ownParentTreeKeys = [&]() {
    std::unordered_set<int64_t> keys;
    auto take = [&](TPDFDictionary* d, const char* key) {
      TPDFNumber* k = d ? asNumber(resolveIn(reader, d->ValueByName(key))) : nullptr;
      if (k && !k->isRealNumber()) keys.insert(k->Value());
    };
    for (int32_t i = std::max(PrevPages, 0); FPages && i < FPages->ItemCount(); ++i) {
      TPDFObject* page = FPages->getObject(i);
      TPDFDictionary* pd = page ? asDict(objectIn(reader, lookupOldObjectNumber(page->objectNumber()))) : nullptr;
      if (!pd) continue;
      take(pd, "StructParents");
      if (TPDFArray* annots = arrayIn(reader, pd->ValueByName("Annots")))
        for (TPDFObject* a : annots->FArray) take(dictIn(reader, a), "StructParent");
    }
    return keys;
  };
  auto collectOwn = [&](TPDFObject* obj) {
    if (!isContainer(obj)) return;
    TPDFObjectsList* list = nullptr;
    bool keep = true;
    try {
      collectImportObjects(obj, list, reader, this, keep, 4, &leftOut);
    } catch (...) {
      freeObjectList(list, reader);
      throw;
    }
    addListToC(list, obj);
    freeObjectList(list, reader);
  };

  // A page of the input that this output leaves out: what names it would
  // name null.
  auto pageLeftOut = [&](TPDFObject* pg) {
    TPDFDictionary* page = isRef(pg) ? dictIn(reader, pg) : nullptr;
    if (!page || getTypeName(page) != "Page") return false;
    const int32_t n = lookupNewObjectNumber(pg->objectNumber());
    return !(n > 0 && FPages && FPages->objByNum(n));
  };
  // An element kept for its content on this output's pages may hold
  // content of pages left out too: its marked-content and object references
  // there (and its own marked-content numbers, when its Pg is such a page)
  // name content of no page of the output, so they go.
  auto dropContentLeftOut = [&](TPDFDictionary* e) {
    if (fullFile || !e || !e->ValueByName("S")) return;
    const bool ownPageLeftOut = pageLeftOut(e->ValueByName("Pg"));
    auto leftOutKid = [&](TPDFObject* kid) {
      if (auto* n = asNumber(kid)) return ownPageLeftOut && !n->isRealNumber();
      TPDFDictionary* d = isRef(kid) ? dictIn(reader, kid) : asDict(kid);
      if (!d || d->ValueByName("S")) return false;  // an element: judged on its own
      TPDFObject* pg = d->ValueByName("Pg");
      return pg ? pageLeftOut(pg) : ownPageLeftOut && d->ValueByName("MCID");
    };
    TPDFObject* k = e->ValueByName("K");
    if (TPDFArray* ka = asArray(k)) {
      std::erase_if(ka->FArray, [&](TPDFObject* kid) {
        if (!leftOutKid(kid)) return false;
        destroyPDFObject(kid);  // the copy's own
        return true;
      });
    } else if (k && leftOutKid(k)) {
      e->removeItem("K", true);
    }
    if (ownPageLeftOut) e->removeItem("Pg", true);
  };

  try {
    if (fullFile) {
      // Only what the output's tree refers to: the elements, the parent tree
      // and the ID tree's pairs; class-map values follow entry by entry, so
      // that an entry an earlier input already defined brings nothing along.
      std::vector<TPDFObject*> roots{src->ValueByName("K"), src->ValueByName("ParentTree")};
      for (const auto& pair : idTreePairs(reader, src->ValueByName("IDTree"))) roots.push_back(pair.second);
      enumInto(roots);
      // The nodes rebuilt below are not copied as objects of their own.
      std::vector<int32_t> rebuilt;
      for (const char* k : {"ParentTree", "IDTree", "RoleMap", "ClassMap"}) rebuilt.push_back(refNum(src->ValueByName(k)));
      if (asArray(resolveIn(reader, src->ValueByName("K")))) rebuilt.push_back(refNum(src->ValueByName("K")));
      if (TPDFDictionary* pt = dictIn(reader, src->ValueByName("ParentTree"))) {
        rebuilt.push_back(refNum(pt->ValueByName("Kids")));
        rebuilt.push_back(refNum(pt->ValueByName("Nums")));
      }
      if (TPDFDictionary* ids = dictIn(reader, src->ValueByName("IDTree")))
        rebuilt.push_back(refNum(ids->ValueByName("Names")));
      for (int32_t n : rebuilt) {
        if (TPDFObject* o = n > 0 ? C->objByNum(n) : nullptr) {
          C->removeObject(n);
          dropHold(o, reader, true);
        }
      }
    }

    if (!StructObjectsList) StructObjectsList = new TPDFObjectsList();
    if (!StructTreeRoot) {
      StructTreeRoot = TPDFDictionary::createDictionary();
      StructTreeRoot->setObjectNumber(getLastObjectNumber(false, false, nullptr));
      StructTreeRoot->addNameItem("Type", "StructTreeRoot");
      StructTreeRoot->addNumberItem("ParentTreeNextKey", 0);
      if (reader->Catalog) {
        if (TPDFObject* mi = resolveIn(reader, reader->Catalog->ValueByName("MarkInfo"))) {
          if (TPDFObject* c = copyPDFObject(mi)) {
            c->setObjectNumber(-1);
            Catalog->addItem("MarkInfo", c);
          }
        }
      }
    }
    TPDFNumber* next = StructTreeRoot->PDFNumberByName("ParentTreeNextKey");
    StructTreeRoot->addNumberItem("ParentTreeNextKey", shiftedKey(next ? next->Value() : 0, inputParentTreeNextKey(reader)));

    // Parent tree: Nums pairs with shifted keys; with the whole input, Kids
    // appended (their keys move with the objects of C). Otherwise every pair
    // of the tree, at any depth, is judged by itself and joins the Nums: a
    // kid holding one of the output's keys never goes for the others it holds.
    if (TPDFDictionary* pt = dictIn(reader, src->ValueByName("ParentTree"))) {
      TPDFDictionary* out = subDict(StructTreeRoot, "ParentTree");
      if (!fullFile) {
        TPDFArray* outNums = out->PDFArrayByName("Nums");
        if (!outNums) out->addItem("Nums", outNums = TPDFArray::createArray());
        const std::unordered_set<int64_t> own = ownParentTreeKeys();
        forEachTreeLeaf(reader, src->ValueByName("ParentTree"), "Nums", [&](TPDFArray* nums) {
          for (int32_t i = 1; i < nums->itemCount(); i += 2) {
            TPDFNumber* key = asNumber(nums->getItems(i - 1));
            TPDFObject* value = nums->getItems(i);
            if (!key || key->isRealNumber() || !value) continue;
            if (own.count(key->Value())) {
              collectOwn(value);
            } else if (!collect(value)) {
              continue;
            }
            TPDFObject* v = copyPDFObject(value);
            if (!v) continue;
            fixObjectNumber(v, false, false, reader);
            outNums->addItem(TPDFNumber::createNumber(shiftedKey(key->Value(), offset)));
            outNums->addItem(v);
          }
        });
      } else {
        if (TPDFArray* kids = arrayIn(reader, pt->ValueByName("Kids"))) {
          TPDFArray* outKids = out->PDFArrayByName("Kids");
          if (!outKids) out->addItem("Kids", outKids = TPDFArray::createArray());
          for (TPDFObject* k : kids->FArray) {
            if (!k || !collect(k)) continue;
            TPDFObject* c = copyPDFObject(k);
            if (!c) continue;
            if (auto* cd = asDict(c)) shiftParentTreeKeys(cd, offset);
            fixObjectNumber(c, false, false, reader);
            outKids->addItem(c);
          }
        }
        if (TPDFArray* nums = arrayIn(reader, pt->ValueByName("Nums"))) {
          TPDFArray* outNums = out->PDFArrayByName("Nums");
          if (!outNums) out->addItem("Nums", outNums = TPDFArray::createArray());
          for (int32_t i = 1; i < nums->itemCount(); i += 2) {
            TPDFNumber* key = asNumber(nums->getItems(i - 1));
            TPDFObject* value = nums->getItems(i);
            if (!key || !value || !collect(value)) continue;
            TPDFObject* v = copyPDFObject(value);
            if (!v) continue;
            fixObjectNumber(v, false, false, reader);
            outNums->addItem(TPDFNumber::createNumber(shiftedKey(key->Value(), offset)));
            outNums->addItem(v);
          }
        }
      }
      // A node holds Kids or Nums, never both: the flat pairs go under a
      // new kid with their Limits, placed among the kids by key so that
      // lookups by binary search still find them.
      TPDFArray* outKids = out->PDFArrayByName("Kids");
      TPDFArray* outNums = out->PDFArrayByName("Nums");
      if (outKids && outNums) {
        out->removeItem("Nums", false);
        if (outNums->itemCount() >= 2) {
          int64_t lo = INT64_MAX, hi = INT64_MIN;
          for (int32_t i = 0; i < outNums->itemCount(); i += 2) {
            if (TPDFNumber* k = asNumber(outNums->getItems(i))) {
              lo = std::min(lo, k->Value());
              hi = std::max(hi, k->Value());
            }
          }
          TPDFDictionary* leaf = TPDFDictionary::createDictionary();
          leaf->setObjectNumber(getLastObjectNumber(false, false, nullptr));
          leaf->addItem("Nums", outNums);
          TPDFArray* limits = TPDFArray::createArray();
          limits->addItem(TPDFNumber::createNumber(lo));
          limits->addItem(TPDFNumber::createNumber(hi));
          leaf->addItem("Limits", limits);
          int32_t at = -1;
          for (int32_t i = 0; i < outKids->itemCount(); ++i) {
            int64_t kidLow = 0;
            TPDFObject* kid = outKids->getItems(i);
            // Kids copied from this input are still in C under their input numbers.
            bool known = kidLowKey(StructObjectsList, kid, kidLow);
            if (!known && isRef(kid)) {
              const int32_t old = lookupOldObjectNumber(kid->objectNumber());
              if (TPDFDictionary* d = asDict(C->objByNum(old))) {
                if (TPDFArray* l = d->PDFArrayByName("Limits")) {
                  if (TPDFNumber* n = asNumber(l->getItems(0))) {
                    kidLow = shiftedKey(n->Value(), offset);
                    known = true;
                  }
                }
              }
            }
            if (known && kidLow > lo) {
              at = i;
              break;
            }
          }
          outKids->addItem(makeRef(leaf->objectNumber()), at);
          StructObjectsList->addObject(leaf);
        } else {
          destroyPDFObject(outNums);
        }
      }
    }

    // ID tree: one Names array, the first input winning per key, keys sorted.
    // The input's tree is read through its Kids as well.
    const std::vector<std::pair<RawByteString, TPDFObject*>> idPairs =
        idTreePairs(reader, src->ValueByName("IDTree"));
    if (!idPairs.empty()) {
      TPDFDictionary* out = subDict(StructTreeRoot, "IDTree");
      std::map<RawByteString, TPDFObject*> merged;
      if (TPDFArray* have = out->PDFArrayByName("Names")) {
        for (int32_t i = 1; i < have->itemCount(); i += 2) {
          TPDFObject* k = have->getItems(i - 1);
          TPDFObject* v = have->getItems(i);
          const bool kept = k && k->getType() == PDF_STRING && merged.emplace(static_cast<TPDFString*>(k)->Value(), v).second;
          if (!kept) destroyPDFObject(v);
          destroyPDFObject(k);
        }
        if (have->itemCount() % 2) destroyPDFObject(have->getItems(have->itemCount() - 1));
        have->FArray.clear();
      }
      for (const auto& [name, v] : idPairs) {
        if (merged.count(name) || !collect(v)) continue;
        TPDFObject* c = copyPDFObject(v);
        if (!c) continue;
        fixObjectNumber(c, false, false, reader);
        merged.emplace(name, c);
      }
      TPDFArray* names = TPDFArray::createArray();
      for (auto& [name, v] : merged) {
        names->addItem(TPDFString::createString(name));
        names->addItem(v);
      }
      out->addItem("Names", names);
    }

    // Role and class maps: the first input's entry wins. In split mode what a
    // class-map entry reaches is collected once per input: the reader keeps
    // the list for the later parts, and its count keeps those objects cached.
    for (const char* mapKey : {"RoleMap", "ClassMap"}) {
      TPDFDictionary* m = dictIn(reader, src->ValueByName(mapKey));
      if (!m) continue;
      TPDFDictionary* out = subDict(StructTreeRoot, mapKey);
      std::vector<TPDFObjectsList*>* cache =
          splitMode && !fullFile && mapKey[0] == 'C' ? &reader->ClassMap_cache : nullptr;
      if (cache && cache->empty()) cache->resize(static_cast<size_t>(m->ItemCount()), nullptr);
      for (int32_t i = 0; i < m->ItemCount(); ++i) {
        const RawByteString key = m->FArrayKey[i];
        TPDFObject* v = m->FArrayValue[i];
        if (!v || out->indexOfKey(key) >= 0) continue;
        TPDFObjectsList** slot =
            cache && static_cast<size_t>(i) < cache->size() ? &(*cache)[static_cast<size_t>(i)] : nullptr;
        if (fullFile) {
          enumInto({v});
        } else if (slot && *slot) {
          addListToC(*slot, v);
        } else if (slot && isContainer(v)) {
          bool keep = true;
          TPDFObjectsList* list = walk(v, keep);
          if (!keep) {
            freeObjectList(list, reader);
            continue;
          }
          if (!list) list = new TPDFObjectsList();
          addListToC(list, v);
          *slot = list;
        } else if (!collect(v)) {
          continue;
        }
        TPDFObject* c = copyPDFObject(v);
        if (!c) continue;
        fixObjectNumber(c, false, false, reader);
        out->addItem(key, c);
      }
    }

    // Top-level elements under the output root.
    TPDFObject* k = resolveIn(reader, src->ValueByName("K"));
    std::vector<TPDFObject*> elems;
    if (TPDFArray* ka = asArray(k)) {
      elems = ka->FArray;
    } else if (asDict(k)) {
      elems.push_back(src->ValueByName("K"));
    }
    TPDFArray* outK = StructTreeRoot->PDFArrayByName("K");
    if (!outK) StructTreeRoot->addItem("K", outK = TPDFArray::createArray());
    for (TPDFObject* e : elems) {
      if (!e || !collect(e)) continue;
      TPDFDictionary* ed = dictIn(reader, e);
      if (!ed) continue;
      auto* c = asDict(copyPDFObject(ed));
      if (!c) continue;
      dropContentLeftOut(c);
      c->removeItem("P", true);
      if (isRef(e)) {
        fixObjectNumber(c, true, false, reader);
      } else {
        // A direct element becomes an object of its own in the output.
        c->setObjectNumber(getLastObjectNumber(false, false, nullptr));
        fixObjectNumber(c, false, false, reader);
      }
      c->addItem("P", makeRef(StructTreeRoot->objectNumber()));
      if (c->objectNumber() <= 0 || StructObjectsList->objByNum(c->objectNumber())) {
        destroyPDFObject(c);
        continue;
      }
      outK->addItem(makeRef(c->objectNumber()));
      StructObjectsList->addObject(c);
    }

    // Elements kept through the parent or ID tree whose parent stays behind
    // (a Document element spanning pages left out, say): their ancestors
    // join as far as they may, and the highest one kept stands at the top,
    // so this output's content keeps its tree and no "P" names a missing
    // object. C grows while ancestors join.
    std::unordered_set<int32_t> promoted, refused;
    if (!fullFile) {
      for (int32_t i = 0; i < C->ItemCount() && !Aborted(); ++i) {
        TPDFDictionary* e = asDict(C->getObject(i));
        TPDFObject* p = e && e->ValueByName("S") ? e->ValueByName("P") : nullptr;
        if (!isRef(p)) continue;
        const int32_t pn = p->objectNumber();
        if (pn == srcNum || C->objByNum(pn)) continue;
        if (refused.count(pn) || !collect(p) || !C->objByNum(pn)) {
          refused.insert(pn);
          promoted.insert(e->objectNumber());
        }
      }
    }

    for (TPDFObject* o : C->FList) {
      if (!o || Aborted()) continue;
      TPDFObject* c = copyPDFObject(o);
      if (!c) continue;
      if (!leftOut.state.empty()) nameLeftOutByNull(c, leftOut, C);
      dropContentLeftOut(asDict(c));
      if (auto* cd = asDict(c)) shiftParentTreeKeys(cd, offset);
      fixObjectNumber(c, true, false, reader);
      if (StructObjectsList->objByNum(c->objectNumber()) ||
          (FSharedObjects && FSharedObjects->objByNum(c->objectNumber()))) {
        destroyPDFObject(c);
        continue;
      }
      if (promoted.count(o->objectNumber()) && c->getType() == PDF_DICTIONARY) {
        static_cast<TPDFDictionary*>(c)->addItem("P", makeRef(StructTreeRoot->objectNumber()));
        outK->addItem(makeRef(c->objectNumber()));
      } else if (TPDFDictionary* od = asDict(o);
                 od && srcNum > 0 && od->ValueByName("S") && refNum(od->ValueByName("P")) == srcNum) {
        // An element reached through the parent or ID tree but missing from
        // the root's K still names the input's root, which is not written:
        // it names the output's root instead.
        if (TPDFDictionary* cd = asDict(c)) cd->addItem("P", makeRef(StructTreeRoot->objectNumber()));
      }
      StructObjectsList->addObject(c);
    }
  } catch (...) {
    releaseC();
    throw;
  }
  releaseC();
}
