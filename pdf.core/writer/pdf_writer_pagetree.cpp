// The output page list and the two-level page tree (at most 100 kids a node).
#include "pdf_writer.h"

namespace {
// Each Kids array holds at most this many page references, so 250 pages added in order fill arrays
// of 100, 100 and 50.
constexpr int32_t kKidsPerNode = 100;
}

void TPDFWriter::addToPagesTree(TPDFObject* obj) {
  if (!obj || obj->getType() != PDF_DICTIONARY) return;
  // Only the last array can still have room, because earlier arrays were full when it was started.
  TPDFArray* kids = FPagesTree.empty() ? nullptr : static_cast<TPDFArray*>(FPagesTree.back());
  if (!kids || kids->itemCount() >= kKidsPerNode) {
    kids = TPDFArray::createArray();
    // The array takes an object number at creation so that pages can name it as Parent at once;
    // writePageTree later gives the node dictionary this same number.
    kids->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    FPagesTree.push_back(kids);
  }
  kids->addItem(TPDFIndirectObject::createIndirect(obj->objectNumber()));
  static_cast<TPDFDictionary*>(obj)->addItem(
      "Parent", TPDFIndirectObject::createIndirect(kids->objectNumber()));
}

void TPDFWriter::addToPagesArray(TPDFObject* PageObject, int32_t fromPage) {
  if (!PageObject || PageObject->objectNumber() <= 0) return;
  // A position past the current page count falls back to appending.
  if (fromPage > getNumberOfPages()) fromPage = -1;
  TPDFObject* ref = TPDFIndirectObject::createIndirect(PageObject->objectNumber());
  TPDFObject* box = nullptr;
  if (PageObject->getType() == PDF_DICTIONARY) {
    TPDFObject* mb = static_cast<TPDFDictionary*>(PageObject)->ValueByName("MediaBox");
    // A MediaBox that is missing or not an array leaves a null entry, so FPageSizes stays
    // index-aligned with FPages.
    if (mb && mb->getType() == PDF_ARRAY) box = copyPDFObject(mb);
  }
  if (fromPage < 0) {
    FPages->addObject(ref);
    FPageSizes.push_back(box);
  } else {
    FPages->insertObject(ref, fromPage);
    FPageSizes.insert(FPageSizes.begin() + fromPage, box);
  }
}

void TPDFWriter::writePageTree() {
  // Root {Type Pages, Kids, Count}; one node per Kids array, numbered like
  // the array. The node takes the array over.
  Root->addNumberItem("Count", getNumberOfPages());
  Root->addNameItem("Type", "Pages");
  TPDFArray* rootKids = TPDFArray::createArray();
  for (TPDFObject* k : FPagesTree) {
    rootKids->addItem(TPDFIndirectObject::createIndirect(k->objectNumber()));
  }
  std::vector<TPDFObject*> arrays;
  // Swapping empties FPagesTree, so from here on each array is owned either by this local list or
  // by its node.
  arrays.swap(FPagesTree);
  for (size_t i = 0; i < arrays.size(); ++i) {
    auto* kids = static_cast<TPDFArray*>(arrays[i]);
    TPDFDictionary* node = TPDFDictionary::createDictionary();
    node->setObjectNumber(kids->objectNumber());
    node->addNameItem("Type", "Pages");
    node->addItem("Parent", TPDFIndirectObject::createIndirect(Root->objectNumber()));
    const int32_t count = kids->itemCount();
    // The node now carries the number, so the array gives its own up before becoming the node's
    // Kids value.
    kids->setObjectNumber(-1);
    node->addItem("Kids", kids);
    // The node owns the array now; the catch below must free only the arrays after index i.
    arrays[i] = nullptr;
    node->addNumberItem("Count", count);
    try {
      writePDFObject(node, false, true);  // frees node also when it fails
    } catch (...) {
      // On failure, the arrays not yet given to a node and the root Kids are freed, and the error
      // propagates.
      for (size_t j = i + 1; j < arrays.size(); ++j) freeAndNilSafe(arrays[j]);
      freeAndNilSafe(rootKids);
      throw;
    }
  }
  Root->addItem("Kids", rootKids);
}
