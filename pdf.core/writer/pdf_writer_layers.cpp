// Layers (optional content): the first input's properties become the
// output's; later inputs add their groups, configurations and display order,
// the order grouped under the input's file name.
#include <unordered_set>

#include "pdf_doc_import_helpers.h"
#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "pdf_writer.h"

using namespace docimport;

namespace {

RawByteString baseName(const UnicodeString& path) {
  const size_t at = path.find_last_of("/\\");
  return at == UnicodeString::npos ? path : path.substr(at + 1);
}

// A reference value becomes a deep copy of what it stands for, so the
// entries that are merged key by key are dictionaries and arrays here.
void inlineValue(TPDFReader* reader, TPDFDictionary* d, const RawByteString& key) {
  TPDFObject* v = d->ValueByName(key);
  if (!isRef(v)) return;
  TPDFObject* target = resolveIn(reader, v);
  TPDFObject* copy = target ? copyPDFObject(target) : nullptr;
  if (!copy) return;
  copy->setObjectNumber(-1);
  d->addItem(key, copy);
}

// Whether an Order array already starts with its own label string, looking
// through first elements of nested arrays.
bool isLabelled(TPDFArray* v, TPDFObjectsList* layers) {
  TPDFObject* o = v;
  std::unordered_set<const TPDFObject*> seen;
  for (int depth = 0; o && depth < 64 && seen.insert(o).second; ++depth) {
    if (o->getType() == PDF_STRING) return true;
    if (isRef(o)) {
      o = layers ? layers->objByNum(o->objectNumber()) : nullptr;
      continue;
    }
    TPDFArray* a = asArray(o);
    if (!a || a->itemCount() == 0) return false;
    o = a->getItems(0);
  }
  return false;
}

// Entries the optional-content dictionaries hold as arrays (and the default
// configuration as a dictionary): a value of any other type, which a hostile
// or damaged file may give, means nothing and is not carried into the output,
// where a later input's lists would be merged into it.
void dropMistypedEntries(TPDFDictionary* p) {
  for (const char* key : {"OCGs", "Configs"})
    if (p->ValueByName(key) && !p->PDFArrayByName(key)) p->removeItem(key, true);
  if (p->ValueByName("D") && !p->PDFDictionaryByName("D")) p->removeItem("D", true);
  if (TPDFDictionary* d = p->PDFDictionaryByName("D")) {
    for (const char* key : {"Order", "ON", "OFF", "RBGroups", "Locked", "AS"})
      if (d->ValueByName(key) && !d->PDFArrayByName(key)) d->removeItem(key, true);
  }
}

void appendCopies(TPDFArray* to, TPDFArray* from) {
  for (TPDFObject* it : from->FArray) {
    TPDFObject* c = it ? copyPDFObject(it) : nullptr;
    if (c) to->addItem(c);
  }
}

}  // namespace

void TPDFWriter::importLayers(TPDFReader* reader) {
  setStatusText("Adding layers");
  if (!reader || Aborted() || !reader->Catalog) return;
  TPDFDictionary* src = dictIn(reader, reader->Catalog->ValueByName("OCProperties"));
  if (!src) return;
  coverInputRange(this, reader);

  TPDFDictionary* p = asDict(copyPDFObject(src));
  if (!p) return;
  p->setObjectNumber(-1);
  try {
    inlineValue(reader, p, "OCGs");
    inlineValue(reader, p, "D");
    inlineValue(reader, p, "Configs");
    if (TPDFDictionary* d = p->PDFDictionaryByName("D")) {
      const std::vector<RawByteString> keys = d->FArrayKey;
      for (const RawByteString& k : keys) inlineValue(reader, d, k);
    }
    dropMistypedEntries(p);
    if (!LayersObjectsList) LayersObjectsList = new TPDFObjectsList();
    TPDFObjectsList* list = nullptr;
    try {
      ::enumObjects(reader, p, list, TEnumModeSet(addRootObject) | noPages | noAnnotations | noArticleBeads);
      // The list holds these objects beside the input's cache.
      for (TPDFObject* o : list ? list->FList : TPDFObjectsArray{})
        if (o && o != p && reader->isCachedObject(o)) ++o->RefCount;
      for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
        TPDFObject* o = list->getObject(i);
        if (!o || o == p || o->objectNumber() <= 0) continue;
        TPDFObject* c = copyPDFObject(o);
        if (!c) continue;
        fixObjectNumber(c, true, false, nullptr);
        if (LayersObjectsList->objByNum(c->objectNumber())) {
          destroyPDFObject(c);
        } else {
          LayersObjectsList->addObject(c);
        }
      }
    } catch (...) {
      if (list) list->removeObject(p);
      freeObjectList(list, reader);
      throw;
    }
    if (list) list->removeObject(p);
    freeObjectList(list, reader);
    fixObjectNumber(p, false, false, nullptr);
  } catch (...) {
    destroyPDFObject(p);
    throw;
  }

  if (!OCProperties) {
    OCProperties = p;
    return;
  }
  for (const char* key : {"OCGs", "Configs"}) {
    TPDFArray* add = p->PDFArrayByName(key);
    if (!add || add->itemCount() == 0) continue;
    TPDFArray* out = OCProperties->PDFArrayByName(key);
    if (!out) {
      out = TPDFArray::createArray();
      OCProperties->addItem(key, out);
    }
    appendCopies(out, add);
  }
  TPDFDictionary* outD = OCProperties->PDFDictionaryByName("D");
  TPDFDictionary* inD = p->PDFDictionaryByName("D");
  if (!outD && inD) {
    // The first input had no default configuration: this one's stands in.
    if (TPDFObject* c = copyPDFObject(inD)) OCProperties->addItem("D", c);
    inD = nullptr;
  }
  if (outD && inD) {
    TPDFArray* order = outD->PDFArrayByName("Order");
    if (!order && asArray(inD->ValueByName("Order"))) {
      // The first Order of the output: the groups that came before it are
      // listed first, or the Order made of the later inputs would hide them.
      order = TPDFArray::createArray();
      if (TPDFArray* groups = OCProperties->PDFArrayByName("OCGs")) {
        const TPDFArray* added = p->PDFArrayByName("OCGs");
        const int32_t earlier = groups->itemCount() - (added ? added->itemCount() : 0);
        for (int32_t g = 0; g < earlier; ++g)
          if (TPDFObject* c = copyPDFObject(groups->getItems(g))) order->addItem(c);
      }
      outD->addItem("Order", order);
    }
    for (int32_t i = 0; i < inD->ItemCount(); ++i) {
      const RawByteString key = inD->FArrayKey[i];
      TPDFObject* v = inD->FArrayValue[i];
      if (!v) continue;
      if (key != "Order") {
        if (TPDFArray* va = asArray(v)) {
          // Lists are concatenated, whichever input brought the key first.
          if (TPDFArray* oa = outD->PDFArrayByName(key)) {
            appendCopies(oa, va);
          } else if (outD->indexOfKey(key) < 0) {
            if (TPDFObject* c = copyPDFObject(va)) outD->addItem(key, c);
          }
        } else if (outD->indexOfKey(key) < 0) {
          if (TPDFObject* c = copyPDFObject(v)) outD->addItem(key, c);
        }
        continue;
      }
      TPDFArray* va = asArray(v);
      if (order && va && va->itemCount() > 0) {
        if (!isLabelled(va, LayersObjectsList)) {
          TPDFString* label = TPDFString::createString(encodeTextString(baseName(reader->FileName()), false));
          if (TPDFArray* firstArr = asArray(va->getItems(0))) {
            firstArr->addItem(label, 0);
          } else {
            va->addItem(label, 0);
          }
        }
        if (va->itemCount() > 1) {
          TPDFObject* c = copyPDFObject(va);
          if (c) {
            c->setObjectNumber(getLastObjectNumber(false, false, nullptr));
            order->addItem(makeRef(c->objectNumber()));
            LayersObjectsList->addObject(c);
          }
        } else if (TPDFObject* c = copyPDFObject(va->getItems(0))) {
          order->addItem(c);
        }
      }
    }
  }
  destroyPDFObject(p);
}
