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
#include "pdf_writer.h"

using namespace docimport;

namespace {

// Adds the offset to the keys of a parent-tree node's Nums and to its Limits.
void shiftParentTreeKeys(TPDFDictionary* d, int32_t offset) {
  if (offset <= 0) return;
  if (TPDFArray* nums = d->PDFArrayByName("Nums")) {
    for (int32_t i = 0; i < nums->itemCount(); i += 2) {
      TPDFNumber* k = asNumber(nums->getItems(i));
      if (k && !k->isRealNumber()) k->setValue(k->Value() + offset);
    }
  }
  if (TPDFArray* limits = d->PDFArrayByName("Limits")) {
    for (TPDFObject* o : limits->FArray) {
      TPDFNumber* k = asNumber(o);
      if (k && !k->isRealNumber()) k->setValue(k->Value() + offset);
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

}  // namespace

void TPDFWriter::importTaggedInfo(TPDFReader* reader, bool fullFile, bool cacheObjs, bool splitMode) {
  setStatusText("Adding tagged info");
  (void)cacheObjs;
  (void)splitMode;
  if (!reader || Aborted() || FRemoveTaggedInfo || !reader->StructTreeRoot) return;
  // The reader may hold the catalog's entry as it stands (a reference).
  TPDFDictionary* src = dictIn(reader, reader->StructTreeRoot);
  if (!src) return;
  coverInputRange(this, reader);
  const int32_t offset = ParentTreeNextKey;

  // C: the input objects the output's tree needs, by input number.
  TPDFObjectsList* C = new TPDFObjectsList();
  std::vector<TPDFObjectsList*> lists;
  auto cleanup = [&]() {
    freeObjectList(C, reader);
    C = nullptr;
  };
  // Whether obj may come along (everything it reaches lies on output pages);
  // moves what it reaches into C.
  auto collect = [&](TPDFObject* obj) -> bool {
    if (fullFile || !obj) return true;
    if (!isRef(obj) && obj->objectNumber() <= 0 && obj->getType() != PDF_DICTIONARY && obj->getType() != PDF_ARRAY)
      return true;
    TPDFObjectsList* list = nullptr;
    bool keep = true;
    collectImportObjects(obj, list, reader, this, keep, 0);
    if (list) {
      list->removeObject(src->objectNumber());
      if (keep) {
        for (TPDFObject* o : list->FList) {
          if (o && !C->objByNum(o->objectNumber())) {
            ++o->RefCount;
            C->addObject(o);
          }
        }
      }
    }
    freeObjectList(list, reader);
    return keep;
  };

  try {
    if (fullFile) {
      TPDFObjectsList* all = nullptr;
      ::enumObjects(reader, src, all,
                    TEnumModeSet(addRootObject) | noPages | noAnnotations | noArticleBeads | enumTaggedInfo);
      for (TPDFObject* o : all ? all->FList : TPDFObjectsArray{}) {
        if (!o) continue;
        if (reader->isCachedObject(o)) ++o->RefCount;  // the input's cache keeps its own
        if (o->objectNumber() > 0 && o != src && !C->objByNum(o->objectNumber())) {
          ++o->RefCount;
          C->addObject(o);
        }
      }
      freeObjectList(all, reader);
    }
    // The nodes merged key by key below are not copied as objects of their own.
    for (const char* k : {"ParentTree", "IDTree", "RoleMap", "ClassMap"}) {
      const int32_t n = refNum(src->ValueByName(k));
      if (n > 0 && C->objByNum(n)) {
        TPDFObject* o = C->objByNum(n);
        C->removeObject(n);
        if (o->RefCount > 0) --o->RefCount;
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
    StructTreeRoot->addNumberItem("ParentTreeNextKey", (next ? next->Value() : 0) + inputParentTreeNextKey(reader));

    // Parent tree: Nums pairs with shifted keys; Kids appended (their keys
    // move with the objects of C).
    if (TPDFDictionary* pt = dictIn(reader, src->ValueByName("ParentTree"))) {
      TPDFDictionary* out = subDict(StructTreeRoot, "ParentTree");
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
          outNums->addItem(TPDFNumber::createNumber(key->Value() + offset));
          outNums->addItem(v);
        }
      }
      // A node holds Kids or Nums, never both: the flat pairs go under a
      // new kid with their Limits.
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
          outKids->addItem(makeRef(leaf->objectNumber()));
          StructObjectsList->addObject(leaf);
        } else {
          destroyPDFObject(outNums);
        }
      }
    }

    // ID tree: one Names array, the first input winning per key, keys sorted.
    TPDFDictionary* idTree = dictIn(reader, src->ValueByName("IDTree"));
    TPDFArray* idNames = idTree ? arrayIn(reader, idTree->ValueByName("Names")) : nullptr;
    if (idNames) {
      TPDFDictionary* out = subDict(StructTreeRoot, "IDTree");
      std::map<RawByteString, TPDFObject*> merged;
      if (TPDFArray* have = out->PDFArrayByName("Names")) {
        for (int32_t i = 1; i < have->itemCount(); i += 2) {
          auto* k = have->getItems(i - 1);
          if (k && k->getType() == PDF_STRING) merged.emplace(static_cast<TPDFString*>(k)->Value(), have->getItems(i));
        }
        for (int32_t i = 1; i < have->itemCount(); i += 2) {
          auto* k = have->getItems(i - 1);
          if (!k || k->getType() != PDF_STRING) destroyPDFObject(have->getItems(i));
          destroyPDFObject(k);
        }
        have->FArray.clear();
      }
      for (int32_t i = 1; i < idNames->itemCount(); i += 2) {
        auto* k = idNames->getItems(i - 1);
        TPDFObject* v = idNames->getItems(i);
        if (!k || k->getType() != PDF_STRING || !v) continue;
        const RawByteString name = static_cast<TPDFString*>(k)->Value();
        if (merged.count(name) || (isRef(v) && !collect(v))) continue;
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

    // Role and class maps: the first input's entry wins.
    for (const char* mapKey : {"RoleMap", "ClassMap"}) {
      TPDFDictionary* m = dictIn(reader, src->ValueByName(mapKey));
      if (!m) continue;
      TPDFDictionary* out = subDict(StructTreeRoot, mapKey);
      for (int32_t i = 0; i < m->ItemCount(); ++i) {
        const RawByteString key = m->FArrayKey[i];
        TPDFObject* v = m->FArrayValue[i];
        if (!v || out->indexOfKey(key) >= 0 || (isRef(v) && !collect(v))) continue;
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

    for (TPDFObject* o : C->FList) {
      if (!o || Aborted()) continue;
      TPDFObject* c = copyPDFObject(o);
      if (!c) continue;
      if (auto* cd = asDict(c)) shiftParentTreeKeys(cd, offset);
      fixObjectNumber(c, true, false, reader);
      if (StructObjectsList->objByNum(c->objectNumber()) ||
          (FSharedObjects && FSharedObjects->objByNum(c->objectNumber()))) {
        destroyPDFObject(c);
      } else {
        StructObjectsList->addObject(c);
      }
    }
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
  (void)lists;
}
