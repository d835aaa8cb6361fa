// Page import: one input page and everything it reaches, renumbered into the
// output and written at once; its Annots and B arrays are set aside for the
// annotation and article-thread imports.
#include <algorithm>
#include <optional>

#include "pdf_doc_import_helpers.h"
#include "pdf_exception.h"
#include "pdf_layer_removal.h"
#include "pdf_reader.h"
#include "pdf_writer.h"

namespace {

// Releases one list entry through the reader's cache rules and clears it.
void releaseOne(TPDFObject*& slot, TPDFReader* reader) {
  if (!slot) return;
  TPDFObjectsArray one{slot};
  slot = nullptr;
  releaseObjectsArray(one, reader);
}

bool isPageDict(const TPDFObject* o) {
  return o && o->getType() == PDF_DICTIONARY &&
         getTypeName(static_cast<const TPDFDictionary*>(o)) == "Page";
}

// The value of key resolved through the reader (cached objects stay the
// reader's); nullptr for none.
TPDFObject* resolved(TPDFReader* reader, TPDFObject* v) {
  if (!v) return nullptr;
  return v->getType() == PDF_REFERENCE ? reader->getDirectPDFObject(v, false) : v;
}

// Takes key out of the page: a deep copy of its (resolved) array, or nullptr
// when absent or an empty array. origNum receives the input number of the
// array, -1 for a direct one.
TPDFObject* setAside(TPDFReader* reader, TPDFDictionary* page, const char* key,
                     int32_t& origNum) {
  origNum = -1;
  TPDFObject* v = page->ValueByName(key);
  if (!v) return nullptr;
  TPDFObject* copy = nullptr;
  TPDFObject* r = resolved(reader, v);
  if (r && !(r->getType() == PDF_ARRAY && static_cast<TPDFArray*>(r)->itemCount() == 0)) {
    copy = copyPDFObject(r);
    if (!copy) throw EPDFError(std::string("Cannot copy the page's ") + key);
    origNum = v->getType() == PDF_REFERENCE ? v->objectNumber() : -1;
  }
  page->removeItem(key, true);
  return copy;
}

// Marks the writer as importing pages for the scope's life.
class TPageImportScope {
 public:
  explicit TPageImportScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~TPageImportScope() { flag_ = was_; }
  TPageImportScope(const TPageImportScope&) = delete;
  TPageImportScope& operator=(const TPageImportScope&) = delete;

 private:
  bool& flag_;
  bool was_;
};

}  // namespace

void TPDFWriter::closeOldObjsRecords(std::vector<TOldObjsRecord>& records) {
  for (TOldObjsRecord& r : records) {
    freeAndNilSafe(r.objs);
    const int32_t n = r.objNumber;
    if (n > 0 && !isObjectInXrefTable(n) && !isObjectInObjectsArray(n)) {
      TPDFArray* empty = TPDFArray::createArray();
      empty->setObjectNumber(n);
      writePDFObject(empty, false, true);
    }
  }
  records.clear();
}

void TPDFWriter::applyPageRemovals(TPDFDictionary* page, bool shiftStructParents) {
  if (FRemoveAnnot) page->removeItem("Annots", true);
  if (FRemoveArticleThreads) page->removeItem("B", true);
  if (FRemovePieceInfo) page->removeItem("PieceInfo", true);
  if (!StructTreeRoot) return;
  if (FRemoveTaggedInfo) {
    page->removeItem("StructParent", true);
    page->removeItem("StructParents", true);
  } else if (shiftStructParents && ParentTreeNextKey > 0) {
    for (const char* key : {"StructParent", "StructParents"}) {
      TPDFNumber* n = page->PDFNumberByName(key);
      if (n && !n->isRealNumber()) n->setValue(docimport::shiftedKey(n->Value(), ParentTreeNextKey));
    }
  }
}

TLayerRemoval* TPDFWriter::layerRemovalFor(TPDFReader* reader) {
  if (!FRemoveLayers || !reader) return nullptr;
  if (!layerRemoval_ || layerRemovalInput_ != reader->inputSerial()) {
    TLayerRemoval::TWriterHooks hooks;
    hooks.freshSlot = [this, reader] {
      const int32_t slot = freshInputSlot(reader);
      // In the output once written: a reference to it is no reference to
      // nothing.
      markInputObjectImported(slot);
      return slot;
    };
    hooks.written = [this](int32_t n) { return !pageNotYetImported(n); };
    layerRemoval_ = std::make_shared<TLayerRemoval>(*reader, std::move(hooks));
    layerRemovalInput_ = reader->inputSerial();
  }
  return layerRemoval_->active() ? layerRemoval_.get() : nullptr;
}

void TPDFWriter::coverPageImportMarks(TPDFReader* reader) {
  const size_t range = std::max<size_t>(static_cast<size_t>(std::max(reader->getLastObjectNumber(), 0)),
                                        reader->xrefObj.size());
  if (reader->auxXref.empty()) reader->auxXref.assign(range, 255);
  if (auxXref.size() < range) auxXref.resize(range, 255);
}

bool TPDFWriter::pageNotYetImported(int32_t objNum) const {
  return objNum <= 0 || objNum >= static_cast<int32_t>(auxXref.size()) || auxXref[objNum] == 255;
}

bool TPDFWriter::markImported(int32_t objNum) {
  if (objNum >= static_cast<int32_t>(auxXref.size())) auxXref.resize(static_cast<size_t>(objNum) + 1, 255);
  if (auxXref[objNum] != 255) return false;
  auxXref[objNum] = 0;
  return true;
}

int32_t TPDFWriter::freshInputSlot(TPDFReader* reader) {
  const int32_t fresh = std::max<int32_t>({reader->getLastObjectNumber(), static_cast<int32_t>(auxXref.size()),
                                           static_cast<int32_t>(FOLD_NEW_NUMBERS.size())});
  // Held in the input's table too: the input's next free number, which
  // other imports give their direct objects, then lies beyond it.
  if (fresh >= static_cast<int32_t>(reader->xrefObj.size())) reader->xrefObj.resize(static_cast<size_t>(fresh) + 1, nullptr);
  auxXref.resize(static_cast<size_t>(fresh) + 1, 255);
  return fresh;
}

void TPDFWriter::importPageObjects(TPDFReader* reader, int32_t page, TPDFObject* pgObj, bool dupObjects) {
  setStatusText("Adding page " + std::to_string(page));
  if (!reader || Aborted()) return;
  const TPageImportScope pageScope(importingPages_);
  // Removing hidden layers changes the page's content in the reader: each
  // part then reads its own objects afresh.
  std::optional<TPDFReader::TPageReadScope> readScope;
  if (!FRemoveLayers) readScope.emplace(*reader);
  syncImportOmissions(reader);
  TLayerRemoval* layers = layerRemovalFor(reader);

  coverPageImportMarks(reader);

  TPDFDictionary* pageDict = nullptr;
  bool ownPage = false;  // read as a temporary object: ours to release
  if (pgObj && pgObj->getType() == PDF_DICTIONARY) {
    pageDict = static_cast<TPDFDictionary*>(pgObj);
  } else {
    pageDict = reader->getPageObject(page, FMemUsage == 0);
    ownPage = FMemUsage == 0;
  }
  if (!pageDict) return;

  const int32_t pageCount = reader->getNumberOfPages();
  if (reader->importedPages.empty() && pageCount > 0) reader->importedPages.assign(pageCount, false);
  if (page >= 1 && page <= static_cast<int32_t>(reader->importedPages.size())) {
    reader->importedPages[page - 1] = true;
  }
  const int32_t pagesBefore = getNumberOfPages();

  TPDFObject* annots = nullptr;
  TPDFObject* beads = nullptr;
  // Objects this page needs in versions of their own (layers removed).
  TPDFObjectsArray versions;
  auto dropSetAside = [&]() {
    freeAndNilSafe(annots);
    freeAndNilSafe(beads);
    releaseObjectsArray(versions, nullptr);
  };
  try {
    applyPageRemovals(pageDict, true);
    // What the page inherits from the page tree is its own from here on:
    // every copy written leaves the tree behind, a page taken again too.
    reader->fixPageBoundariesAndResources(pageDict);
    if (layers) versions = layers->planPage(pageDict);
    int32_t annotsNum = -1, beadsNum = -1;
    annots = setAside(reader, pageDict, "Annots", annotsNum);
    beads = setAside(reader, pageDict, "B", beadsNum);

    const int32_t pn = pageDict->objectNumber();
    const bool notYet = pageNotYetImported(pn);
    if (notYet) {
      TPDFObjectsArray list = reader->readPageObjectsIntoArray(pageDict, TEnumModeSet{}, TSubsetFontInfoA{});
      list.insert(list.end(), versions.begin(), versions.end());
      versions.clear();
      const bool pageInList = std::find(list.begin(), list.end(), pageDict) != list.end();
      if (!list.empty()) {
        tmpVI1 = tmpVI2 = -1;
        try {
          importPageObjects(list, -1, dupObjects, annots != nullptr, beads != nullptr, reader);
        } catch (...) {
          releaseObjectsArray(list, reader);
          throw;
        }
        releaseObjectsArray(list, reader);
      }
      if (ownPage && !pageInList) freeAndNilSafe(pageDict);
      pageDict = nullptr;
      const int32_t outPage = getNumberOfPages();
      if (annots) {
        if (tmpVI1 > 0) {
          OldAnnotsObjects.push_back({tmpVI1, annots, outPage, annotsNum});
          annots = nullptr;
        }
        if (FFirstPage) FFirstPageAnnots = annotsNum;
      }
      if (beads) {
        if (tmpVI2 > 0) {
          OldThreadsObjects.push_back({tmpVI2, beads, outPage, beadsNum});
          beads = nullptr;
        }
        if (FFirstPage) FFirstPageThreads = beadsNum;
      }
    } else {
      // The same page again: a second page object in a fresh slot of the
      // input's number space; it shares everything else with the first copy
      // and has neither annotations nor beads.
      TPDFObject* copy = copyPDFObject(pageDict);
      if (!copy) throw EPDFError("Cannot copy page " + std::to_string(page) + ": out of memory");
      // Drawing what the first copy draws.
      if (layers) copy = layers->applyTo(copy);
      copy->setObjectNumber(freshInputSlot(reader));
      TPDFObjectsArray one{copy};
      try {
        importPageObjects(one, -1, dupObjects, false, false, nullptr);
      } catch (...) {
        releaseObjectsArray(one, nullptr);
        throw;
      }
      releaseObjectsArray(one, nullptr);
      if (ownPage) freeAndNilSafe(pageDict);
    }
    dropSetAside();
  } catch (...) {
    dropSetAside();
    if (ownPage) freeAndNilSafe(pageDict);
    FFirstPage = false;
    throw;
  }
  FFirstPage = false;
  if (getNumberOfPages() > pagesBefore) importedPageSources_.push_back(page - 1);
}

void TPDFWriter::importPageObjects(TPDFObjectsArray& PObjectArray, int32_t fromPage,
                                   bool dupObjects, bool createEmptyAnnotsArray,
                                   bool createEmptyThreadsArray, TPDFReader* reader) {
  if (Aborted() || PObjectArray.empty()) return;
  if (FEncryptOutput && !FEncryptionObj) setupEncryption();
  if (FRemoveDuplicates) removeDuplicateResources(PObjectArray, reader);

  for (size_t i = 0; i < PObjectArray.size(); ++i) {
    TPDFObject* obj = PObjectArray[i];
    if (!obj) continue;
    const int32_t on = obj->objectNumber();
    if (on > 0 && !markImported(on)) continue;
    const bool copied = reader != nullptr || dupObjects;
    TPDFObject* work = obj;
    if (copied) {
      work = copyPDFObject(obj);
      if (reader)
        if (TLayerRemoval* layers = layerRemovalFor(reader)) work = layers->applyTo(work);
    }
    try {
      const bool isPage = isPageDict(work);
      if (isPage) static_cast<TPDFDictionary*>(work)->removeItem("Parent", true);
      fixObjectNumber(work, true, false, reader);
      if (isPage) {
        auto* pd = static_cast<TPDFDictionary*>(work);
        applyPageRemovals(pd, false);
        if (createEmptyAnnotsArray && !FRemoveAnnot) {
          tmpVI1 = getLastObjectNumber(false, false, nullptr);
          pd->addItem("Annots", TPDFIndirectObject::createIndirect(tmpVI1));
        }
        if (createEmptyThreadsArray && !FRemoveArticleThreads) {
          tmpVI2 = getLastObjectNumber(false, false, nullptr);
          pd->addItem("B", TPDFIndirectObject::createIndirect(tmpVI2));
        }
        if (fromPage > getNumberOfPages()) fromPage = -1;
        addToPagesArray(pd, fromPage);
        if (fromPage == -1) addToPagesTree(pd);
      }
      const int32_t n = work->objectNumber();
      if (copied) {
        // The writer takes the copy: written and released now, or queued.
        TPDFObject* w = work;
        work = nullptr;
        writeUnshared(w);
        if (!isPage) releaseOne(PObjectArray[i], reader);
      } else {
        writePDFObject(work, false, false);
        // A queued object now belongs to the queue, not to the list.
        if (n > 0 && n < static_cast<int32_t>(FObjectsArray.size()) && FObjectsArray[n] == work) {
          PObjectArray[i] = nullptr;
        }
      }
    } catch (...) {
      if (copied) freeAndNilSafe(work);
      throw;
    }
  }
  // Objects renumbered in place take back their input numbers before the
  // list is released.
  if (!reader && !dupObjects) {
    for (TPDFObject* o : PObjectArray) {
      if (o && o->origObjNum > 0) o->setObjectNumber(o->origObjNum);
    }
  }
}

void TPDFWriter::addPageObjects(TPDFReader* reader, int32_t page, bool /*dupObjects: always copies*/) {
  setStatusText("Adding page " + std::to_string(page));
  if (!reader || Aborted()) return;
  const TPageImportScope pageScope(importingPages_);
  syncImportOmissions(reader);
  coverPageImportMarks(reader);

  TPDFDictionary* pageDict = reader->getPageObject(page, true);
  if (!pageDict) return;
  const int32_t pn = pageDict->objectNumber();
  const bool notYet = pageNotYetImported(pn);
  // The queue keeps what it is given until writeObjects: it is given copies,
  // never objects the reader's cache holds too.
  TPDFObjectsArray list;
  try {
    if (notYet) {
      reader->releasePageObject(pageDict);
      list = reader->readPageObjectsIntoArray(page);
      addPageObjects(list, -1, true);
      releaseObjectsArray(list, reader);
    } else {
      // A second page object in a fresh slot of the input's number space,
      // sharing the first one's resources; no annotations, no beads.
      TPDFObject* copy = copyPDFObject(pageDict);
      reader->releasePageObject(pageDict);
      if (!copy) throw EPDFError("Cannot copy page " + std::to_string(page) + ": out of memory");
      auto* pd = static_cast<TPDFDictionary*>(copy);
      // Its Parent is not written: what it inherits goes with it.
      reader->fixPageBoundariesAndResources(pd);
      pd->removeItem("Annots", true);
      pd->removeItem("B", true);
      copy->setObjectNumber(freshInputSlot(reader));
      list.push_back(copy);
      addPageObjects(list, -1, false);
      releaseObjectsArray(list, nullptr);
    }
  } catch (...) {
    releaseObjectsArray(list, notYet ? reader : nullptr);
    throw;
  }
}

void TPDFWriter::addPageObjects(TPDFObjectsArray& PObjectArray, int32_t fromPage, bool dupObjects) {
  if (Aborted()) return;
  if (FEncryptOutput && !FEncryptionObj) setupEncryption();
  for (TPDFObject*& obj : PObjectArray) {
    if (!obj) continue;
    const int32_t on = obj->objectNumber();
    if (on > 0 && !markImported(on)) continue;
    TPDFObject* work = obj;
    if (dupObjects) {
      work = copyPDFObject(obj);
    }
    bool queued = false;
    try {
      const bool isPage = isPageDict(work);
      // The page joins the output's own page tree: its input parent is not
      // written.
      if (isPage) static_cast<TPDFDictionary*>(work)->removeItem("Parent", true);
      fixObjectNumber(work, true, false, nullptr);
      const int32_t n = work->objectNumber();
      addToObjectsArray(work, n);
      queued = true;
      if (!dupObjects) obj = nullptr;  // the queue owns it now
      if (n > FMaxObject) FMaxObject = n;
      if (isPage) {
        auto* pd = static_cast<TPDFDictionary*>(work);
        if (FRemoveAnnot) pd->removeItem("Annots", true);
        if (FRemoveArticleThreads) pd->removeItem("B", true);
        if (fromPage > getNumberOfPages()) fromPage = -1;
        addToPagesArray(pd, fromPage);
        if (fromPage == -1) addToPagesTree(pd);
      }
    } catch (...) {
      if (dupObjects && !queued) freeAndNilSafe(work);
      throw;
    }
  }
}
