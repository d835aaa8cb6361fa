// The object registry, the written-object table, number allocation and the
// per-input renumbering map.
#include <algorithm>

#include "pdf_reader.h"
#include "pdf_writer.h"

int32_t TPDFWriter::getLastObjectNumber(bool lin, bool /*shared*/, TPDFObject* /*sharedObj*/) {
  if (lin) return ++FMaxObjectLin;
  return ++FMaxObject;
}

int32_t TPDFWriter::getNumberOfPages() { return FPages ? FPages->ItemCount() : 0; }

TPDFObject* TPDFWriter::getPDFObject(TPDFObject* obj) {
  if (!obj) return nullptr;
  const int32_t n = obj->objectNumber();
  if (n < 0 || n >= static_cast<int32_t>(FObjectsArray.size())) return nullptr;
  return FObjectsArray[n];
}

TPDFObject* TPDFWriter::getDirectPDFObject(TPDFObject* obj, bool /*Temporary*/) {
  // Bounded: a chain of registered references cannot loop forever.
  for (int hops = 0; obj && obj->getType() == PDF_REFERENCE; ++hops) {
    if (hops > 99) return nullptr;
    obj = getPDFObject(obj);
  }
  return obj;
}

TPDFRect TPDFWriter::getPageSize(int32_t page) {
  TPDFRect r{0, 0, 612, 792};
  if (page < 1 || page > getNumberOfPages() || page > static_cast<int32_t>(FPageSizes.size())) {
    return r;
  }
  TPDFObject* o = FPageSizes[page - 1];
  if (!o || o->getType() != PDF_ARRAY) return r;
  auto* a = static_cast<TPDFArray*>(o);
  if (a->itemCount() != 4) return r;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    TPDFObject* it = a->getItems(i);
    if (!it || it->getType() != PDF_NUMBER) return r;
    v[i] = static_cast<TPDFNumber*>(it)->RealValue();
  }
  r.left = static_cast<float>(std::min(v[0], v[2]));
  r.top = static_cast<float>(std::min(v[1], v[3]));
  r.right = static_cast<float>(std::max(v[0], v[2]));
  r.bottom = static_cast<float>(std::max(v[1], v[3]));
  return r;
}

bool TPDFWriter::isObjectInXrefTable(int32_t objNum) const {
  if (objNum <= 0 || objNum >= static_cast<int32_t>(FXrefArray.size())) return false;
  const int64_t e = FXrefArray[objNum];
  return e > 0 || e == -2 || e == -4;
}

bool TPDFWriter::isObjectInObjectsArray(int32_t objNum) const {
  return objNum > 0 && objNum < static_cast<int32_t>(FObjectsArray.size()) &&
         FObjectsArray[objNum] != nullptr;
}

void TPDFWriter::addPDFObject(TPDFObject* obj, bool checkIfInList) {
  if (!obj || obj->objectNumber() == -1) return;
  const int32_t n = obj->objectNumber();
  FMaxObject = std::max(FMaxObject, n);
  if (checkIfInList && (isObjectInObjectsArray(n) || isObjectInXrefTable(n))) return;
  addToObjectsArray(obj, -1);
}

void TPDFWriter::addToObjectsArray(TPDFObject* obj, int32_t objectNumber) {
  if (!obj) return;
  const int32_t slot = objectNumber >= 0 ? objectNumber : obj->objectNumber();
  if (slot < 0) return;
  if (slot >= static_cast<int32_t>(FObjectsArray.size())) growObjectsArray(slot);
  FObjectsArray[slot] = obj;
}

void TPDFWriter::growObjectsArray(int32_t limit) {
  if (limit + 1 > static_cast<int32_t>(FObjectsArray.size())) {
    FObjectsArray.resize(static_cast<size_t>(limit) + 1, nullptr);
  }
}

void TPDFWriter::growXrefTable(int32_t objNum) {
  if (objNum < 0 || objNum < static_cast<int32_t>(FXrefArray.size())) return;
  FXrefArray.resize(static_cast<size_t>(objNum) + 1, 0);
  if (FLinearize) FXrefArrayLen.resize(static_cast<size_t>(objNum) + 1, 0);
}

void TPDFWriter::initReaderImport(TPDFReader* reader) {
  PrevPages = getNumberOfPages();
  const int32_t last = reader ? reader->getLastObjectNumber() : 0;
  FOLD_NEW_NUMBERS.assign(static_cast<size_t>(std::max(last, 0)) + 3, -1);
  auxXref.clear();
  closeOldObjsRecords(OldAnnotsObjects);
  // No input number has an output number yet: the reverse map is empty,
  // and stays exact as numbers are given.
  newToOld_.clear();
  newToOldValid_ = true;
  FImportReader = reader;
  // What was planned for the layers of the input before holds no more.
  layerRemoval_.reset();
  layerRemovalInput_ = 0;
  syncImportOmissions(reader);
  importedInputObjects_.clear();
  importedPageSources_.clear();
  plannedPages_.clear();
}

void TPDFWriter::planPageImport(TPDFReader* reader, const std::vector<int32_t>& pages) {
  plannedPages_.clear();
  if (!reader || !reader->PageRefs) return;
  for (int32_t page : pages) {
    if (page <= 0 || page > reader->getNumberOfPages()) continue;
    const TPDFIndirectObject* ref = reader->PageRefs->getPageOrigRef(page);
    const int32_t n = ref ? ref->objectNumber() : -1;
    if (n <= 0) continue;
    if (static_cast<size_t>(n) >= plannedPages_.size()) plannedPages_.resize(static_cast<size_t>(n) + 1, false);
    plannedPages_[static_cast<size_t>(n)] = true;
  }
  // A plan naming no page still tells that no other page comes.
  if (plannedPages_.empty()) plannedPages_.push_back(false);
}

bool TPDFWriter::inputObjectInOutput(int32_t inputNum) const {
  if (inputNum <= 0) return false;
  if (size_t(inputNum) < importedInputObjects_.size() && importedInputObjects_[size_t(inputNum)]) return true;
  const int32_t n = lookupNewObjectNumber(inputNum);
  return n > 0 && (isObjectInXrefTable(n) || isObjectInObjectsArray(n));
}

void TPDFWriter::markInputObjectImported(int32_t inputNum) {
  if (inputNum <= 0) return;
  if (size_t(inputNum) >= importedInputObjects_.size()) importedInputObjects_.resize(size_t(inputNum) + 1, false);
  importedInputObjects_[size_t(inputNum)] = true;
}

void TPDFWriter::endReaderImport() noexcept { FImportReader = nullptr; }

int32_t TPDFWriter::getNewObjectNumber(int32_t oldObjNum, bool lin, bool shared,
                                       TPDFObject* sharedObj) {
  if (oldObjNum < 0) return getLastObjectNumber(lin, shared, sharedObj);
  if (oldObjNum >= static_cast<int32_t>(FOLD_NEW_NUMBERS.size())) {
    FOLD_NEW_NUMBERS.resize(static_cast<size_t>(oldObjNum) + 1, -1);
  }
  int32_t& e = FOLD_NEW_NUMBERS[oldObjNum];
  if (e >= 0) return e;
  e = getLastObjectNumber(lin, shared, sharedObj);
  noteNewNumber(oldObjNum, e);
  return e;
}

int32_t TPDFWriter::lookupNewObjectNumber(int32_t oldObjNum) const {
  if (oldObjNum <= 0 || oldObjNum >= static_cast<int32_t>(FOLD_NEW_NUMBERS.size())) return -1;
  return FOLD_NEW_NUMBERS[oldObjNum] < 0 ? -1 : FOLD_NEW_NUMBERS[oldObjNum];
}

int32_t TPDFWriter::lookupOldObjectNumber(int32_t newObjNum) {
  if (newObjNum <= 0) return -1;
  // A reverse map replaces the linear scan; the smallest input number wins.
  if (!newToOldValid_) {
    newToOld_.clear();
    for (int32_t old = static_cast<int32_t>(FOLD_NEW_NUMBERS.size()) - 1; old >= 0; --old) {
      int32_t nn = FOLD_NEW_NUMBERS[old];
      if (nn <= 0) continue;
      if (nn >= static_cast<int32_t>(newToOld_.size())) newToOld_.resize(static_cast<size_t>(nn) + 1, -1);
      newToOld_[nn] = old;
    }
    newToOldValid_ = true;
  }
  if (newObjNum >= static_cast<int32_t>(newToOld_.size())) return -1;
  return newToOld_[newObjNum];
}

bool TPDFWriter::isForeignReference(int32_t n, TPDFReader* reader) const {
  const TPDFReader* in = reader ? reader : FImportReader;
  if (!in || n <= 0) return false;
  if (n >= static_cast<int32_t>(in->xrefObj.size())) return true;
  if (in->xrefObj[n]) return false;
  // Free in the input's cross-reference data and never added to the input
  // since: a reference to it means null.
  const size_t slot = 2 * static_cast<size_t>(n);
  return slot + 1 < in->xref.size() && in->xref[slot] == -1 && in->xref[slot + 1] == 0;
}

bool TPDFWriter::namesUnwrittenInputObject(int32_t n, TPDFReader* reader) {
  TPDFReader* in = reader ? reader : FImportReader;
  if (!in || n <= 0 || n >= static_cast<int32_t>(in->xrefObj.size())) return false;
  auto isPage = [](const TPDFObject* o) {
    return o && o->getType() == PDF_DICTIONARY && getTypeName(static_cast<const TPDFDictionary*>(o)) == "Page";
  };
  auto taken = [&] {
    const int32_t out = lookupNewObjectNumber(n);
    return out > 0 && FPages && FPages->objByNum(out) != nullptr;
  };
  // Pages are written by the page import alone: a page the output does not
  // take is never written, and its copy must not be pulled in either.
  if (in->PageRefs) {
    const int32_t page = in->PageRefs->getOrigRefPageByNumber(n);
    if (page > 0) {
      if (taken()) return false;
      if (!importingPages_) return true;
      // While pages come, a page not taken yet may still come, unless the
      // plan says it will not.
      const bool planned = static_cast<size_t>(n) < plannedPages_.size() && plannedPages_[size_t(n)];
      return !plannedPages_.empty() && !planned;
    }
  }
  TPDFObject* cached = in->xrefObj[n];
  if (cached && !cached->isDestroyed() && cached->RefCount != -1 && cached->objectNumber() == n)
    return isPage(cached) && !taken();
  // In the output already, or an item the outline walk keeps apart from
  // the cache.
  if (inputObjectInOutput(n) || (in->OutlinesObjects && in->OutlinesObjects->objByNum(n))) return false;
  // Not read so far: the reader parses it once for all the references to it
  // (stream data are not loaded). Only whether it is taken is asked anew.
  switch (in->objectKind(n)) {
    case TPDFReader::TObjectKind::Unreadable:
      return true;
    case TPDFReader::TObjectKind::Page:
      return !taken();
    case TPDFReader::TObjectKind::Other:
      break;
  }
  return false;
}

void TPDFWriter::mapObjectNumber(int32_t oldObjNum, int32_t newObjNum) {
  if (oldObjNum <= 0 || newObjNum <= 0) return;
  if (oldObjNum >= static_cast<int32_t>(FOLD_NEW_NUMBERS.size())) {
    FOLD_NEW_NUMBERS.resize(static_cast<size_t>(oldObjNum) + 1, -1);
  }
  const int32_t was = FOLD_NEW_NUMBERS[oldObjNum];
  FOLD_NEW_NUMBERS[oldObjNum] = newObjNum;
  // The number given up may have stood for another input number too.
  if (was > 0 && was != newObjNum && newToOldValid_ && static_cast<size_t>(was) < newToOld_.size() &&
      newToOld_[static_cast<size_t>(was)] == oldObjNum) {
    newToOldValid_ = false;
  }
  noteNewNumber(oldObjNum, newObjNum);
}

void TPDFWriter::noteNewNumber(int32_t oldObjNum, int32_t newObjNum) {
  if (!newToOldValid_ || newObjNum <= 0) return;
  if (static_cast<size_t>(newObjNum) >= newToOld_.size()) newToOld_.resize(static_cast<size_t>(newObjNum) + 1, -1);
  int32_t& back = newToOld_[static_cast<size_t>(newObjNum)];
  if (back < 0 || oldObjNum < back) back = oldObjNum;
}

void TPDFWriter::fixObjectNumber(TPDFObject* obj, bool main, bool lin, TPDFReader* reader) {
  if (!obj) return;
  TPDFReader* in = reader ? reader : FImportReader;
  const bool omitting = in && in->importOmissions;
  if (main && obj->getType() == PDF_REFERENCE &&
      (isForeignReference(obj->objectNumber(), reader) || namesUnwrittenInputObject(obj->objectNumber(), reader) ||
       (omitting && omittedInputObject(obj->objectNumber(), in)))) {
    obj->FTokenType = PDF_NULL;
    obj->FObjectNumber = -1;
    return;
  }
  if (main && obj->objectNumber() > 0) {
    const int32_t n = obj->objectNumber();
    if (obj->origObjNum == 0) obj->origObjNum = n;
    obj->setObjectNumber(getNewObjectNumber(n, lin, false, nullptr));
    // A reference given as the object carries the output number now: it
    // must not be mapped a second time by the walk below.
    if (obj->getType() == PDF_REFERENCE) return;
  }
  if (omitting) dropOmittedReferences(obj, in);
  // References inside: an explicit stack instead of recursion, since direct
  // objects of hostile files may nest deeply.
  const int32_t inputRange =
      static_cast<int32_t>(std::max(auxXref.size(), reader ? reader->xrefObj.size() : size_t{0}));
  // A call made meanwhile (none is expected) would find the member empty
  // and build its own.
  std::vector<std::pair<TPDFObject*, int>> stack;
  stack.swap(fixStack_);
  stack.clear();
  stack.emplace_back(obj, 0);
  size_t visited = 0;
  while (!stack.empty()) {
    auto [o, depth] = stack.back();
    stack.pop_back();
    if (++visited > 50000000 || depth > 512) break;
    switch (o->getType()) {
      case PDF_ARRAY:
        for (TPDFObject* it : static_cast<TPDFArray*>(o)->FArray) {
          if (it) stack.emplace_back(it, depth + 1);
        }
        break;
      case PDF_DICTIONARY:
        for (TPDFObject* it : static_cast<TPDFDictionary*>(o)->FArrayValue) {
          if (it) stack.emplace_back(it, depth + 1);
        }
        break;
      case PDF_STREAM:
        if (auto* d = static_cast<TPDFStream*>(o)->Attributes()) stack.emplace_back(d, depth + 1);
        break;
      case PDF_REFERENCE: {
        const int32_t n = o->objectNumber();
        if (n == 0) {
          // Object 0 is never an object, in the input or in the output.
          o->FTokenType = PDF_NULL;
          o->FObjectNumber = -1;
          break;
        }
        if (n < 0) break;
        if (isForeignReference(n, reader) || namesUnwrittenInputObject(n, reader)) {
          // Beyond the input's number range or free there: nothing in this
          // input can be meant, and the number would name an unrelated
          // output object. An object the output will not hold is named by
          // null too, so the output names nothing it does not write.
          o->FTokenType = PDF_NULL;
          o->FObjectNumber = -1;
        } else if (n < inputRange || FImportReader || reader) {
          o->setObjectNumber(getNewObjectNumber(n, false, false, nullptr));
        }
        break;
      }
      default:
        break;
    }
  }
  stack.clear();
  if (stack.capacity() <= 65536) fixStack_.swap(stack);  // a hostile giant is not kept
  // Streams named by an EF entry carry their output numbers now: note them
  // before any of them is written.
  if (FEncryptOutput && FEncryptOnlyAttachments) noteEmbeddedFileStreams(obj);
}
