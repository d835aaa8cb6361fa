// Name-tree import: the ten known trees of an input's Names dictionary into
// the writer's per-tree lists (whole input), or indexed once and copied per
// output part (split mode).
#include <unordered_set>
#include <vector>

#include "pdf_doc_import_helpers.h"
#include "pdf_exception.h"
#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "pdf_writer.h"
#include "utils.h"

namespace {

const char* const kTrees[] = {"Dests", "AP", "JavaScript", "Pages", "Templates", "IDS", "URLS",
                              "EmbeddedFiles", "AlternatePresentations", "Renditions"};

TPDFObjectList* writerList(TPDFWriter* w, const RawByteString& tree) {
  if (tree == "Dests") return w->Names_Dests;
  if (tree == "AP") return w->Names_AP;
  if (tree == "JavaScript") return w->Names_JavaScript;
  if (tree == "Pages") return w->Names_Pages;
  if (tree == "Templates") return w->Names_Templates;
  if (tree == "IDS") return w->Names_IDS;
  if (tree == "URLS") return w->Names_URLS;
  if (tree == "EmbeddedFiles") return w->Names_EmbeddedFiles;
  if (tree == "AlternatePresentations") return w->Names_AlternatePresentations;
  if (tree == "Renditions") return w->Names_Renditions;
  return nullptr;
}

// The reader's split-mode list of a tree; nullptr for a tree not known.
TPDFObjectList** readerList(TPDFReader* r, const RawByteString& tree) {
  if (tree == "Dests") return &r->Names_Dests;
  if (tree == "AP") return &r->Names_AP;
  if (tree == "JavaScript") return &r->Names_JavaScript;
  if (tree == "Pages") return &r->Names_Pages;
  if (tree == "Templates") return &r->Names_Templates;
  if (tree == "IDS") return &r->Names_IDS;
  if (tree == "URLS") return &r->Names_URLS;
  if (tree == "EmbeddedFiles") return &r->Names_EmbeddedFiles;
  if (tree == "AlternatePresentations") return &r->Names_AlternatePresentations;
  if (tree == "Renditions") return &r->Names_Renditions;
  return nullptr;
}

RawByteString normaliseName(const RawByteString& raw, const RawByteString& tree) {
  RawByteString s = raw;
  for (char& c : s)
    if (c == '?') c = '"';
  // The key is a text string of the file: PDFDocEncoding unless marked.
  if (tree == "EmbeddedFiles" && !s.empty()) s = encodeTextString(decodePDFTextString(s), true);
  return s;
}

TPDFObject* resolved(TPDFReader* r, TPDFObject* v) {
  if (!v) return nullptr;
  if (v->getType() != PDF_REFERENCE) return v;
  TPDFObject* o = r->getDirectPDFObject(v, false);
  return o && o != v && o->getType() != PDF_REFERENCE ? o : nullptr;
}

// The explicit destination of a named value: its "D" when a dictionary.
TPDFObject* destinationOf(TPDFReader* r, TPDFObject* value) {
  if (value && value->getType() == PDF_DICTIONARY) {
    return resolved(r, static_cast<TPDFDictionary*>(value)->ValueByName("D"));
  }
  return value;
}

// Walks every node of one tree once (Kids before Names; a node with Kids
// is not read for Names) and hands each (normalised name, resolved value) on.
template <class Entry>
void walkTree(TPDFReader* r, TPDFObject* node, const RawByteString& tree, TPDFDocument* abortOf,
              std::unordered_set<int32_t>& visited, Entry&& entry) {
  docimport::forEachTreeLeaf(
      r, node, "Names", visited,
      [&] {
        if (abortOf && abortOf->Aborted()) throw EPDFError("Aborted");
      },
      [&](TPDFArray* a) {
        for (int32_t i = 0; i + 1 < a->itemCount(); ++i) {
          TPDFObject* key = resolved(r, a->getItems(i));  // some writers make keys indirect
          if (!key || key->getType() != PDF_STRING) continue;
          const RawByteString name = normaliseName(static_cast<TPDFString*>(key)->Value(), tree);
          if (name.empty()) continue;
          TPDFObject* raw = a->getItems(i + 1);
          TPDFObject* value = resolved(r, raw);
          if (!value) continue;
          entry(name, raw, value);
        }
      });
}

void enterNamesObject(TPDFReader* r, const RawByteString& name, TPDFObject* value, bool& isNew) {
  isNew = !r->NamesObjects->containsKey(name);
  if (!isNew) return;
  ++value->RefCount;
  r->NamesObjects->addItem(name, value);
}

// Whether this input's trees were already walked or indexed.
bool namesRead(TPDFReader* r) { return r->NamesObjects && r->NamesObjects->ItemCount() > 0; }

// Imported attachment data is encrypted when only attachments are.
void markAttachment(TPDFWriter* w, TPDFObject* o, bool isAttachment) {
  if (!w->EncryptOutput() || !w->EncryptOnlyAttachments() || o->getType() != PDF_STREAM) return;
  auto* s = static_cast<TPDFStream*>(o);
  if (isAttachment || getTypeName(s->Attributes()) == "EmbeddedFile") s->FEncryptAttachment = true;
}

// Carries value and what it reaches (pages excepted) into the output and
// enters name -> reference to the copy into list (in "AP" a null as itself).
void carry(TPDFWriter* w, TPDFReader* r, TPDFObjectList* list, const RawByteString& name, TPDFObject* value) {
  carryNameTreeValue(w, r, list, name, value, (TEnumModeSet(noPages) | enumJavaScript).bits, nullptr, nullptr);
}

}  // namespace

void copyReachableObjects(TPDFWriter* w, TPDFReader* r, TPDFObject* value, uint32_t enumFlags, TPDFReader* fixReader,
                          const std::unordered_set<int32_t>* attachmentStreams) {
  TPDFObjectsList* objs = nullptr;
  try {
    // Objects the output has already are not walked again: values that
    // refer to one another cost no more than the objects they reach.
    ::enumObjects(r, value, objs, TEnumModeSet::fromBits(enumFlags), [w](int32_t n) {
      countImportWalkSteps(1);
      return w->inputObjectInOutput(n);
    });
    // The list holds the objects beside the input's cache, so releasing it
    // leaves the cache as it was.
    for (TPDFObject* o : objs->FList)
      if (o) ++o->RefCount;
    docimport::coverInputRange(w, r);
    // The value's own references get their numbers first, so that what it
    // says of them (an EF entry names embedded files) is known before they
    // are written.
    if (w->EncryptOutput() && w->EncryptOnlyAttachments()) {
      TPDFObject* probe = copyPDFObject(value);
      if (probe) {
        probe->setObjectNumber(-1);
        w->fixObjectNumber(probe, false, false, nullptr);
        destroyPDFObject(probe);
      }
    }
    for (TPDFObject* o : objs->FList) {
      if (!o || o == value) continue;
      const int32_t in = o->objectNumber();
      const int32_t out = w->lookupNewObjectNumber(in);
      if (out > 0 && (w->isObjectInXrefTable(out) || w->isObjectInObjectsArray(out))) continue;
      TPDFObject* copy = copyPDFObject(o);
      if (!copy) continue;
      w->fixObjectNumber(copy, true, false, fixReader);
      markAttachment(w, copy, attachmentStreams && attachmentStreams->count(in) > 0);
      w->writeUnshared(copy);
    }
  } catch (...) {
    freeObjectList(objs, r);
    throw;
  }
  freeObjectList(objs, r);
}

int32_t carryNameTreeValue(TPDFWriter* w, TPDFReader* r, TPDFObjectList* list, const RawByteString& name,
                           TPDFObject* value, uint32_t enumFlags, TPDFReader* fixReader,
                           const std::unordered_set<int32_t>* attachmentStreams) {
  copyReachableObjects(w, r, value, enumFlags, fixReader, attachmentStreams);
  if (value->getType() == PDF_NULL) {
    if (list) list->addItem(name, TPDFNull::createNull());
    return -1;
  }
  int32_t outNum;
  // A value held directly in the Names array carries the number of the node
  // that holds it: it is no object of its own and must not take that number.
  const bool direct = !r->isCachedObject(value);
  const int32_t in = direct ? -1 : value->objectNumber();
  const int32_t known = w->lookupNewObjectNumber(in);
  if (in > 0 && known > 0 && (w->isObjectInXrefTable(known) || w->isObjectInObjectsArray(known))) {
    outNum = known;  // e.g. a shared destination array written already
  } else {
    TPDFObject* copy = copyPDFObject(value);
    if (!copy) return -1;
    if (direct) copy->setObjectNumber(-1);
    w->fixObjectNumber(copy, true, false, fixReader);
    // A value held directly in the Names array becomes an object of its own.
    if (copy->objectNumber() <= 0) copy->setObjectNumber(w->getLastObjectNumber(false, false, nullptr));
    outNum = copy->objectNumber();
    markAttachment(w, copy, attachmentStreams && attachmentStreams->count(in) > 0);
    w->writeUnshared(copy);
  }
  if (list) list->addItem(name, TPDFIndirectObject::createIndirect(outNum));
  return outNum;
}

namespace {

// The named destinations of the catalog's own Dests dictionary (the older
// form of the Dests tree), keyed by the name's bytes: (name, value as
// stored, resolved value) for each.
template <class Entry>
void forEachOldStyleDest(TPDFReader* r, Entry&& entry) {
  TPDFDictionary* dests = r->Catalog ? asDictionary(resolved(r, r->Catalog->ValueByName("Dests"))) : nullptr;
  for (int32_t i = 0; dests && i < dests->ItemCount(); ++i) {
    const RawByteString name = dests->FArrayKey[size_t(i)];
    TPDFObject* raw = dests->FArrayValue[size_t(i)];
    TPDFObject* value = resolved(r, raw);
    if (!name.empty() && value) entry(name, raw, value);
  }
}

void importWhole(TPDFReader* r, TPDFWriter* w) {
  std::unordered_set<int32_t> visited;
  auto entryOf = [&](const RawByteString& tree) {
    TPDFObjectList* out = writerList(w, tree);
    return [&, tree, out](const RawByteString& name, TPDFObject* /*raw*/, TPDFObject* value) {
      bool isNew = false;
      enterNamesObject(r, name, value, isNew);
      if (!isNew || !out || out->containsKey(name)) return;
      if (tree == "Dests") {
        TPDFObject* dest = destinationOf(r, value);
        if (dest && dest->getType() == PDF_ARRAY && static_cast<TPDFArray*>(dest)->itemCount() > 0) {
          TPDFObject* first = static_cast<TPDFArray*>(dest)->getItems(0);
          if (!first || first->getType() == PDF_NULL) return;
          if (first->getType() == PDF_REFERENCE && w->lookupNewObjectNumber(first->objectNumber()) == -1) {
            return;  // its page is not in the output
          }
        }
        if (w->removeNamedDests()) return;
      } else if (tree == "EmbeddedFiles" && w->removeEmbeddedFiles()) {
        return;
      }
      carry(w, r, out, name, value);
    };
  };
  for (int32_t i = 0; r->Names && i < r->Names->ItemCount(); ++i) {
    TPDFDictionaryElement e = r->Names->getItems(i);
    if (!e.Value || (e.Value->getType() != PDF_REFERENCE && e.Value->getType() != PDF_DICTIONARY)) continue;
    walkTree(r, e.Value, e.Key, w, visited, entryOf(e.Key));
  }
  // The catalog's Dests dictionary joins the Dests tree: links and outline
  // items that name its destinations are made explicit like those of the tree.
  forEachOldStyleDest(r, entryOf("Dests"));
}

void indexNames(TPDFReader* r) {
  std::unordered_set<int32_t> visited;
  auto entryOf = [&](const RawByteString& tree) {
    return [&, tree](const RawByteString& name, TPDFObject* raw, TPDFObject* value) {
      bool isNew = false;
      enterNamesObject(r, name, value, isNew);
      if (!isNew) return;
      if (tree == "Dests") {
        // Per target page (keyed by the page's input number): the
        // names pointing at it. Bookkeeping of the reader only.
        TPDFObject* dest = destinationOf(r, value);
        if (!dest || dest->getType() != PDF_ARRAY) return;
        TPDFObject* first = static_cast<TPDFArray*>(dest)->getItems(0);
        if (!first || first->getType() != PDF_REFERENCE) return;
        if (!r->Names_Dests) r->Names_Dests = new TPDFObjectList();
        const RawByteString key = intToAnsi(first->objectNumber());
        TPDFObject* slot = r->Names_Dests->ValueByName(key);
        if (!slot) {
          slot = TPDFArray::createArray();
          r->Names_Dests->addItem(key, slot);
        }
        TPDFDictionary* rec = TPDFDictionary::createDictionary();
        rec->addItem("QR_nameStr", TPDFString::createString(name));
        if (raw && raw->getType() == PDF_REFERENCE) {
          rec->addItem("QR_refObj", TPDFIndirectObject::createIndirect(raw->objectNumber()));
        } else if (TPDFObject* copy = copyPDFObject(value)) {
          // A value held in the Names array has no number to refer
          // to: the record keeps its own copy.
          copy->setObjectNumber(-1);
          rec->addItem("QR_value", copy);
        }
        static_cast<TPDFArray*>(slot)->addItem(rec);
        return;
      }
      TPDFObjectList** slot = readerList(r, tree);
      if (!slot) return;  // not one of the ten
      if (!*slot) *slot = new TPDFObjectList();
      TPDFObjectList* list = *slot;
      if (list->containsKey(name)) return;
      ++value->RefCount;
      list->addItem(name, value);
    };
  };
  for (int32_t i = 0; r->Names && i < r->Names->ItemCount(); ++i) {
    TPDFDictionaryElement e = r->Names->getItems(i);
    if (!e.Value || (e.Value->getType() != PDF_REFERENCE && e.Value->getType() != PDF_DICTIONARY)) continue;
    walkTree(r, e.Value, e.Key, nullptr, visited, entryOf(e.Key));
  }
  forEachOldStyleDest(r, entryOf("Dests"));
}

void copyIndexed(TPDFReader* r, TPDFWriter* w) {
  // Named destinations of the part's pages; the first record of a name wins,
  // so importing one page twice cannot fail the part.
  if (r->Names_Dests && w->Pages() && !w->removeNamedDests()) {
    for (int32_t i = 0; i < w->Pages()->ItemCount(); ++i) {
      TPDFObject* page = w->Pages()->getObject(i);
      if (!page) continue;
      const int32_t in = w->lookupOldObjectNumber(page->objectNumber());
      if (in <= 0) continue;
      TPDFObject* slot = r->Names_Dests->ValueByName(intToAnsi(in));
      if (!slot || slot->getType() != PDF_ARRAY) continue;
      for (TPDFObject* recObj : static_cast<TPDFArray*>(slot)->FArray) {
        if (!recObj || recObj->getType() != PDF_DICTIONARY) continue;
        auto* rec = static_cast<TPDFDictionary*>(recObj);
        TPDFString* name = rec->PDFStringByName("QR_nameStr");
        TPDFObject* ref = rec->ValueByName("QR_refObj");
        if (!name || w->Names_Dests->containsKey(name->Value())) continue;
        TPDFObject* value = ref && ref->getType() == PDF_REFERENCE ? resolved(r, ref) : rec->ValueByName("QR_value");
        if (value) carry(w, r, w->Names_Dests, name->Value(), value);
      }
    }
  }
  for (const char* tree : kTrees) {
    const RawByteString t = tree;
    if (t == "Dests") continue;
    if (t == "EmbeddedFiles" && w->removeEmbeddedFiles()) continue;
    TPDFObjectList** srcSlot = readerList(r, t);
    TPDFObjectList* src = srcSlot ? *srcSlot : nullptr;
    TPDFObjectList* out = writerList(w, t);
    if (!src || !out) continue;
    for (const RawByteString& key : src->getAllKeys(false)) {
      const RawByteString name = t == "EmbeddedFiles" ? normaliseName(key, t) : key;
      if (out->containsKey(name)) continue;
      TPDFObject* value = src->ValueByName(key);
      if (value) carry(w, r, out, name, value);
    }
  }
}

}  // namespace

void importNameTrees(TPDFReader* reader, TPDFWriter* writer, bool splitMode) {
  if (!reader) return;
  const bool oldStyleDests =
      reader->Catalog && asDictionary(resolved(reader, reader->Catalog->ValueByName("Dests")));
  if (!reader->Names && !oldStyleDests) return;
  if (!reader->NamesObjects) reader->NamesObjects = new TPDFObjectList();
  if (splitMode) {
    if (!namesRead(reader)) indexNames(reader);
    if (writer) copyIndexed(reader, writer);
    return;
  }
  if (!writer || namesRead(reader)) return;
  importWhole(reader, writer);
}

void TPDFWriter::importNames(TPDFReader* reader, bool splitMode) {
  setStatusText("Adding names objects");
  importNameTrees(reader, this, splitMode);
}
