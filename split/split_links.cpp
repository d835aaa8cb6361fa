// Link fixing: a link to a page that lands in another part is rewritten to
// open that part (GoToR) or a web address made from the link template.
#include <algorithm>

#include "pdf_reader_internal.h"
#include "pdf_text_strings.h"
#include "split_job.h"
#include "split_text.h"

namespace {

// The target of one link: its page in the input and the destination array
// it came from (for the view).
struct TLinkTarget {
  int32_t page = 0;
  TPDFArray* dest = nullptr;
};

TLinkTarget targetOf(TPDFReader& r, TPDFDictionary* action, int32_t pageCount) {
  TLinkTarget t;
  TPDFObject* dest = action->ValueByName("Dest");
  if (!dest) dest = action->ValueByName("D");
  t.dest = explicitDestination(&r, dest);
  if (t.dest) t.page = destinationPage(r, t.dest->getItems(0), pageCount);
  return t;
}

// [place-1 view...]: the original view when the destination gave one, else Fit.
TPDFArray* newDestination(TPDFReader& r, TPDFArray* original, int32_t place) {
  TPDFArray* d = TPDFArray::createArray();
  try {
    d->addItem(TPDFNumber::createNumber(place - 1));
    TPDFObject* kind = original ? resolvedIn(r, original->getItems(1)) : nullptr;
    if (asName(kind)) {
      for (int32_t i = 1; i < original->itemCount(); ++i) {
        TPDFObject* v = resolvedIn(r, original->getItems(i));
        TPDFObject* copy = v ? copyPDFObject(v) : nullptr;
        if (!copy) copy = TPDFNull::createNull();
        copy->setObjectNumber(-1);
        d->addItem(copy);
      }
    } else {
      d->addItem(TPDFName::createName("Fit"));
    }
  } catch (...) {
    destroyPDFObject(d);
    throw;
  }
  return d;
}

// Detaches key from dict into the edit record (the value is kept to be put back).
void saveEntry(TLinkEdit& edit, TPDFDictionary* dict, const char* key) {
  if (TPDFObject* old = dict->ValueByName(key)) {
    dict->removeItem(key, false);
    edit.saved.emplace_back(key, old);
  }
}

}  // namespace

bool findPageFile(const TSplitJob& job, int32_t page, UnicodeString& file, int32_t& place) {
  file.clear();
  place = 1;
  if (page < 1 || static_cast<size_t>(page) >= job.pagePart.size()) return false;
  const int32_t part = job.pagePart[static_cast<size_t>(page)];
  if (part == 0 || part - 1 == job.current) return false;
  file = job.outNames[static_cast<size_t>(part - 1)];
  place = job.pagePlace[static_cast<size_t>(page)];
  return true;
}

namespace {

// Rewrites the links of pageDict (the page copy, or a temporary page) that
// lead into other parts.
void fixLinksOf(TSplitJob& job, TPDFDictionary* pageDict) {
  TPDFReader& r = *job.reader;
  TPDFObject* annotsValue = pageDict->ValueByName("Annots");
  auto* annots = asArray(resolvedIn(r, annotsValue));
  if (!annots) return;
  // Annotations written inside a shared Annots array belong to that array.
  const bool sharedArray = annotsValue->getType() == PDF_REFERENCE && r.isCachedObject(annots);
  const TIntegerArray& group = job.groups[static_cast<size_t>(job.current)];
  for (int32_t i = 0; i < annots->itemCount(); ++i) {
    TPDFObject* element = annots->getItems(i);
    auto* annot = asDictionary(resolvedIn(r, element));
    if (!annot || job.editedLinks.count(annot)) continue;  // fixed already in this part
    TPDFObject* a = annot->ValueByName("A");
    auto* action = a ? asDictionary(resolvedIn(r, a)) : annot;
    if (!action) continue;
    const TLinkTarget target = targetOf(r, action, job.pageCount);
    if (target.page == 0) continue;
    if (std::find(group.begin(), group.end(), target.page) != group.end()) continue;
    UnicodeString file;
    int32_t place = 1;
    if (!findPageFile(job, target.page, file, place)) continue;

    UnicodeString text = file;
    const UnicodeString& format = job.p.LinksFormat;
    if (!format.empty() && format.find("%fn") != std::string::npos) {
      text = split_text::replaceAll(split_text::replaceAll(format, "%fn", file), "%d", std::to_string(place));
    } else if (!format.empty()) {
      text = split_text::replaceAll(format, "%d", std::to_string(target.page));
    }
    const std::string lower = split_text::lowerAscii(text);
    const bool web = lower.find("http://") != std::string::npos || lower.find("https://") != std::string::npos;
    // The destination first: reading it may fail, and nothing is held yet.
    TPDFArray* newDest = web ? nullptr : newDestination(r, target.dest, place);
    TPDFDictionary* newAction = TPDFDictionary::createDictionary();
    if (web) {
      newAction->addNameItem("S", "URI");
      newAction->addItem("URI", TPDFString::createString(encodeTextString(text)));
    } else {
      newAction->addNameItem("S", "GoToR");
      newAction->addItem("F", TPDFString::createString(encodeTextString(text)));
      newAction->addItem("D", newDest);
    }

    // An annotation held in the reader's cache is changed in place and put
    // back after the part; one inside the page copy (or a temporary page)
    // goes with it.
    const bool ownObject = element && element->getType() == PDF_REFERENCE && r.isCachedObject(annot);
    const bool shared = ownObject || sharedArray;
    TLinkEdit edit;
    edit.holder = annot;
    if (action == annot) {
      saveEntry(edit, annot, "Dest");
      saveEntry(edit, annot, "D");
    }
    saveEntry(edit, annot, "A");
    annot->addItem("A", newAction);
    if (shared) {
      TPDFObject* owner = ownObject ? static_cast<TPDFObject*>(annot) : annots;
      edit.cachedNumber = owner->objectNumber();
      edit.cachedOwner = owner;
      job.editedLinks.insert(annot);
      job.linkEdits.push_back(std::move(edit));
    } else {
      for (auto& [key, value] : edit.saved) freeAndNilSafe(value);
    }
  }
}

}  // namespace

TPDFDictionary* fixPageLinks(TSplitJob& job, int32_t page) {
  TPDFReader& r = *job.reader;
  const bool temporary = job.p.memUsage == 0;
  TPDFDictionary* cached = r.getPageObject(page, temporary);
  if (!cached) return nullptr;
  // The import changes the page it is given (it takes the annotations out),
  // so it gets a copy and the reader's page stays as read for later parts.
  // A temporary read hands out the cached page when there is one (the page
  // that is also the page-tree root, say): that one is copied too, as the
  // caller frees what it gets.
  TPDFDictionary* pageDict = cached;
  if (!temporary || r.isCachedObject(cached)) {
    pageDict = asDictionary(copyPDFObject(cached));
    if (!pageDict) return nullptr;
    pageDict->setObjectNumber(cached->objectNumber());
  }
  try {
    fixLinksOf(job, pageDict);
  } catch (...) {
    freeAndNilSafe(pageDict);  // a copy or a temporary page: ours, as it is the caller's on success
    throw;
  }
  return pageDict;
}

void undoLinkEdits(TSplitJob& job) noexcept {
  TPDFReader* r = job.reader.get();
  // Latest first: a page seen twice in one part restores its oldest state last.
  for (auto it = job.linkEdits.rbegin(); it != job.linkEdits.rend(); ++it) {
    TLinkEdit& e = *it;
    const bool alive = r && !e.holder->isDestroyed() && !e.cachedOwner->isDestroyed() && e.cachedNumber > 0 &&
                       e.cachedNumber < static_cast<int32_t>(r->xrefObj.size()) &&
                       r->xrefObj[static_cast<size_t>(e.cachedNumber)] == e.cachedOwner;
    if (alive) {
      e.holder->removeItem("A", true);
      for (auto& [key, value] : e.saved) {
        e.holder->addItem(key, value);
        value = nullptr;
      }
    }
    for (auto& [key, value] : e.saved) freeAndNilSafe(value);
  }
  job.linkEdits.clear();
  job.editedLinks.clear();
}
