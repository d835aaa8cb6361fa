// What the form and embedded-file removals leave out of every import: the
// reader's walks do not reach those objects, and the copies of what they do
// reach lose every reference to them, so nothing the user asked to remove is
// written and nothing written names an object that is not.
#include <vector>

#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_writer.h"

void TPDFWriter::syncImportOmissions(TPDFReader* reader) {
  if (!reader) return;
  reader->importOmissions =
      uint8_t((FRemoveForms ? omitFormFields : 0) | (FRemoveEmbeddedFiles ? omitEmbeddedFiles : 0));
}

bool TPDFWriter::omittedInputObject(int32_t n, TPDFReader* in) {
  if (n <= 0 || size_t(n) >= in->xrefObj.size()) return false;
  const std::pair<uint64_t, uint8_t> key{in->inputSerial(), in->importOmissions};
  if (omittedFor_ != key) {
    omittedInput_.clear();
    omittedFor_ = key;
  }
  if (size_t(n) >= omittedInput_.size()) omittedInput_.resize(size_t(n) + 1, 0);
  if (omittedInput_[size_t(n)] == 0) {
    bool omitted = false;
    // A page is never left out, and is not read here: the page import
    // alone decides what of the page tree is loaded.
    if (!in->PageRefs || in->PageRefs->getOrigRefPageByNumber(n) <= 0) {
      TPDFObject* cached = in->xrefObj[size_t(n)];
      if (cached && !cached->isDestroyed() && cached->RefCount != -1 && cached->objectNumber() == n) {
        omitted = importOmits(cached, in->importOmissions, in);
      } else {
        // Read once to be judged, then let go (stream data are not loaded).
        TPDFObject* o = nullptr;
        try {
          o = in->readSinglePDFObject(n);
          omitted = o && importOmits(o, in->importOmissions, in);
        } catch (const EPDFError&) {
          // Damaged: the renumbering deals with it.
        }
        if (o) discardPDFObject(o);
      }
    }
    omittedInput_[size_t(n)] = omitted ? 2 : 1;
  }
  return omittedInput_[size_t(n)] == 2;
}

void TPDFWriter::dropOmittedReferences(TPDFObject* obj, TPDFReader* in) {
  const uint8_t omissions = in->importOmissions;
  auto omitted = [&](TPDFObject* v) {
    if (v->getType() == PDF_REFERENCE) return omittedInputObject(v->objectNumber(), in);
    return importOmits(v, omissions, in);
  };
  // A copy holds direct values only: a tree, walked on a stack of its own
  // however deep it nests. The flag marks the pair array of a name or number
  // tree, where a value cannot go without its key.
  std::vector<std::pair<TPDFObject*, bool>> stack{{obj, false}};
  while (!stack.empty()) {
    auto [o, pairs] = stack.back();
    stack.pop_back();
    switch (o->getType()) {
      case PDF_ARRAY: {
        auto* a = static_cast<TPDFArray*>(o);
        for (int32_t i = a->itemCount() - 1; i >= 0; --i) {
          TPDFObject* it = a->getItems(i);
          if (!it) continue;
          if (!omitted(it)) {
            stack.emplace_back(it, false);
          } else if (pairs) {
            a->setItems(i, TPDFNull::createNull());
            destroyPDFObject(it);
          } else {
            a->removeItem(i, true);
          }
        }
        break;
      }
      case PDF_DICTIONARY: {
        auto* d = static_cast<TPDFDictionary*>(o);
        for (int32_t i = d->ItemCount() - 1; i >= 0; --i) {
          const RawByteString& key = d->FArrayKey[size_t(i)];
          TPDFObject* v = d->FArrayValue[size_t(i)];
          if (!v) continue;
          if (importOmitsEntry(key, omissions) || omitted(v)) {
            d->removeItem(i, true);
          } else {
            stack.emplace_back(v, key == "Nums" || key == "Names");
          }
        }
        break;
      }
      case PDF_STREAM:
        if (TPDFDictionary* d = static_cast<TPDFStream*>(o)->Attributes()) stack.emplace_back(d, false);
        break;
      default:
        break;
    }
  }
}
