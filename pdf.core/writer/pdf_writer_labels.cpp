// Page labels: the input's label ranges moved to the output positions of the
// pages that were imported.
#include <algorithm>
#include <vector>

#include "pdf_doc_import_helpers.h"
#include "pdf_reader.h"
#include "pdf_writer.h"

using namespace docimport;

void TPDFWriter::importPageLabels(TPDFReader* reader) {
  setStatusText("Adding page labels");
  if (!reader || Aborted() || FRemovePageLabels || reader->importedPages.empty()) return;
  TPDFDictionary* labels = reader->Catalog ? dictIn(reader, reader->Catalog->ValueByName("PageLabels")) : nullptr;
  TPDFArray* nums = labels ? arrayIn(reader, labels->ValueByName("Nums")) : nullptr;
  if (!nums) return;
  coverInputRange(this, reader);

  const int32_t pageCount = reader->getNumberOfPages();
  const std::vector<bool>& imported = reader->importedPages;
  auto isImported = [&](int64_t p) { return p >= 0 && p < static_cast<int64_t>(imported.size()) && imported[p]; };
  // Imported pages before each input page, so every key costs O(1).
  std::vector<int32_t> before(imported.size() + 1, 0);
  for (size_t i = 0; i < imported.size(); ++i) before[i + 1] = before[i] + (imported[i] ? 1 : 0);
  auto outputPageIndex = [&](int64_t p) {
    const size_t at = static_cast<size_t>(std::min<int64_t>(p, static_cast<int64_t>(imported.size())));
    return PrevPages + before[at];
  };

  if (!PageLabels) PageLabels = TPDFArray::createArray();
  if (!PageLabelsObjectsList) PageLabelsObjectsList = new TPDFObjectsList();

  // Appends the label for output position `at`; shift > 0: the range was cut
  // and its numbering goes on where the first imported page stands.
  auto addLabel = [&](int32_t at, TPDFObject* label, int64_t shift) {
    TPDFObject* src = label->getType() == PDF_REFERENCE ? resolveIn(reader, label) : label;
    TPDFDictionary* srcDict = asDict(src);
    if (label->getType() == PDF_REFERENCE && !srcDict) return;
    TPDFObject* copy = copyPDFObject(src);
    if (!copy) return;
    if (auto* d = asDict(copy)) {
      // A prefix or start given as an indirect object would be left behind
      // by the copy: it travels as a direct value.
      for (int32_t k = 0; k < d->ItemCount(); ++k) {
        TPDFObject* v = d->FArrayValue[static_cast<size_t>(k)];
        if (!v || v->getType() != PDF_REFERENCE) continue;
        TPDFObject* r = resolveIn(reader, v);
        const int32_t t = r ? r->getType() : PDF_NULL;
        if (t != PDF_STRING && t != PDF_NUMBER && t != PDF_NAME && t != PDF_BOOLEAN) continue;
        TPDFObject* direct = copyPDFObject(r);
        if (!direct) continue;
        direct->setObjectNumber(-1);
        d->FArrayValue[static_cast<size_t>(k)] = direct;  // in place: the key keeps its position
        destroyPDFObject(v);
      }
    }
    if (shift > 0) {
      if (auto* d = asDict(copy)) {
        TPDFNumber* st = d->PDFNumberByName("St");
        if (st && !st->isRealNumber()) {
          st->setValue(st->Value() + shift);
        } else if (!st && d->ValueByName("S")) {
          // A range without St starts at 1: continue the numbering all the same.
          d->addNumberItem("St", 1 + shift);
        }
      }
    }
    PageLabels->addItem(TPDFNumber::createNumber(at));
    if (label->getType() != PDF_REFERENCE || copy->objectNumber() <= 0 || shift > 0) {
      // A direct label stays direct; a shifted one becomes direct so the
      // unshifted object other ranges may share keeps its own start.
      copy->setObjectNumber(-1);
      fixObjectNumber(copy, false, false, nullptr);
      PageLabels->addItem(copy);
      return;
    }
    fixObjectNumber(copy, true, false, nullptr);
    PageLabels->addItem(makeRef(copy->objectNumber()));
    if (PageLabelsObjectsList->objByNum(copy->objectNumber())) {
      destroyPDFObject(copy);
    } else {
      PageLabelsObjectsList->addObject(copy);
    }
  };

  for (int32_t i = 0; i + 1 < nums->itemCount(); ++i) {
    if (Aborted()) return;
    TPDFNumber* keyNum = asNumber(nums->getItems(i));
    if (!keyNum) continue;
    TPDFObject* label = nums->getItems(i + 1);
    const int64_t k = keyNum->Value();
    ++i;  // the label is consumed with its key
    if (!label) continue;
    if (k < 0) {
      PageLabels->addItem(copyPDFObject(keyNum));
      TPDFObject* c = copyPDFObject(label);
      PageLabels->addItem(c ? c : TPDFNull::createNull());
      continue;
    }
    int64_t e = pageCount - 1;
    for (int32_t j = i + 1; j < nums->itemCount(); ++j) {
      if (TPDFNumber* nk = asNumber(nums->getItems(j))) {
        if (j + 1 < nums->itemCount()) e = nk->Value() - 1;
        break;
      }
    }
    if (k >= pageCount) continue;
    if (isImported(k)) {
      addLabel(outputPageIndex(k), label, 0);
      continue;
    }
    for (int64_t j = k + 1; j <= e && j < static_cast<int64_t>(imported.size()); ++j) {
      if (isImported(j)) {
        addLabel(outputPageIndex(j), label, j - k);
        break;
      }
    }
  }

  if (PageLabels->itemCount() > 0) {
    TPDFNumber* firstKey = asNumber(PageLabels->getItems(0));
    if (firstKey && firstKey->Value() > 0) {
      TPDFDictionary* d = TPDFDictionary::createDictionary();
      d->addNameItem("S", "D");
      d->setObjectNumber(getLastObjectNumber(false, false, nullptr));
      PageLabelsObjectsList->addObject(d);
      PageLabels->addItem(makeRef(d->objectNumber()), 0);
      PageLabels->addItem(TPDFNumber::createNumber(0), 0);
    }
  }
}
