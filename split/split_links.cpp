// Link fixing: a link to a page that lands in another part is rewritten to
// open that part (GoToR) or a web address made from the link template.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "pdf_exception.h"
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

// The action that opens the part holding the target of action (a GoToR, or
// a web link made from the template); nullptr when its target is in this
// part or in none.
TPDFDictionary* remoteAction(TSplitJob& job, TPDFDictionary* action) {
  TPDFReader& r = *job.reader;
  const TLinkTarget target = targetOf(r, action, job.pageCount);
  if (target.page == 0) return nullptr;
  const TIntegerArray& group = job.groups[static_cast<size_t>(job.current)];
  if (std::find(group.begin(), group.end(), target.page) != group.end()) return nullptr;
  UnicodeString file;
  int32_t place = 1;
  if (!findPageFile(job, target.page, file, place)) return nullptr;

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
  return newAction;
}

// Action chains nest no deeper than this; deeper ones are left as they are.
constexpr int kMaxChainDepth = 64;

// A direct copy of value, references kept as references.
TPDFObject* directCopy(TPDFObject* value) {
  TPDFObject* c = copyPDFObject(value);
  if (c && c->getType() != PDF_REFERENCE) c->setObjectNumber(-1);
  return c;
}

TPDFObject* fixedChain(TSplitJob& job, TPDFObject* value, int depth, std::unordered_set<const TPDFObject*>& seen);

// The Next of an action with every action in it fixed; nullptr when none
// changes.
TPDFObject* fixedNext(TSplitJob& job, TPDFObject* next, int depth, std::unordered_set<const TPDFObject*>& seen) {
  if (!next) return nullptr;
  auto* list = asArray(resolvedIn(*job.reader, next));
  if (!list) return fixedChain(job, next, depth + 1, seen);
  std::vector<TPDFObject*> fixed(static_cast<size_t>(list->itemCount()), nullptr);
  bool changed = false;
  try {
    for (int32_t i = 0; i < list->itemCount(); ++i) {
      fixed[size_t(i)] = fixedChain(job, list->getItems(i), depth + 1, seen);
      changed = changed || fixed[size_t(i)];
    }
    if (!changed) return nullptr;
    TPDFArray* out = TPDFArray::createArray();
    for (int32_t i = 0; i < list->itemCount(); ++i) {
      TPDFObject* item = fixed[size_t(i)];
      fixed[size_t(i)] = nullptr;
      if (!item && list->getItems(i)) item = directCopy(list->getItems(i));
      if (item) out->addItem(item);
    }
    return out;
  } catch (...) {
    for (TPDFObject*& o : fixed) freeAndNilSafe(o);
    throw;
  }
}

// The action (or chain of actions) at value with every go-to action that
// leads into another part made to open that part, as a new direct object;
// nullptr when no action of it leads into another part (value then stays).
TPDFObject* fixedChain(TSplitJob& job, TPDFObject* value, int depth, std::unordered_set<const TPDFObject*>& seen) {
  if (!value || depth > kMaxChainDepth) return nullptr;
  auto* action = asDictionary(resolvedIn(*job.reader, value));
  if (!action || !seen.insert(action).second) return nullptr;
  TPDFName* kind = action->PDFNameByName("S");
  TPDFDictionary* out = kind && kind->Value() == "GoTo" ? remoteAction(job, action) : nullptr;
  TPDFObject* next = nullptr;
  try {
    next = fixedNext(job, action->ValueByName("Next"), depth, seen);
    if (!out && !next) return nullptr;
    if (!out) {
      out = asDictionary(directCopy(action));
      if (!out) throw EPDFError("Cannot copy an action");
    } else if (TPDFObject* n = action->ValueByName("Next"); n && !next) {
      next = directCopy(n);
    }
    if (next) out->addItem("Next", next);
  } catch (...) {
    freeAndNilSafe(next);
    freeAndNilSafe(out);
    throw;
  }
  return out;
}

// A direct copy of an additional-actions dictionary with each chain that
// leads into another part fixed; nullptr when none does.
TPDFDictionary* fixedAdditionalActions(TSplitJob& job, TPDFObject* value) {
  auto* aa = asDictionary(resolvedIn(*job.reader, value));
  if (!aa) return nullptr;
  TPDFDictionary* out = nullptr;
  try {
    for (int32_t i = 0; i < aa->ItemCount(); ++i) {
      std::unordered_set<const TPDFObject*> seen;
      TPDFObject* fixed = fixedChain(job, aa->FArrayValue[size_t(i)], 0, seen);
      if (!fixed) continue;
      if (!out) out = asDictionary(directCopy(aa));
      if (!out) {
        freeAndNilSafe(fixed);
        throw EPDFError("Cannot copy additional actions");
      }
      out->addItem(aa->FArrayKey[size_t(i)], fixed);
    }
  } catch (...) {
    freeAndNilSafe(out);
    throw;
  }
  return out;
}

// Detaches key from dict into the edit record and puts value in its place.
void replaceEntry(TLinkEdit& edit, TPDFDictionary* dict, const char* key, TPDFObject* value) {
  saveEntry(edit, dict, key);
  dict->addItem(key, value);
  edit.added.emplace_back(key);
}

// Keeps an edit of an object held in the reader's cache (owner holds
// holder) to be undone after the part; an edit of a copy of ours goes with
// the copy.
void keepEdit(TSplitJob& job, TLinkEdit&& edit, TPDFObject* owner) {
  if (!owner) {
    for (auto& [key, value] : edit.saved) freeAndNilSafe(value);
    return;
  }
  edit.cachedNumber = owner->objectNumber();
  edit.cachedOwner = owner;
  job.editedLinks.insert(edit.holder);
  job.linkEdits.push_back(std::move(edit));
}

// Fixes the links and actions of one annotation (or a field's actions):
// its action or destination, the actions chained to it, its additional
// actions. owner: the cached object that holds it, nullptr for a copy.
void fixActionsOf(TSplitJob& job, TPDFDictionary* annot, TPDFObject* owner) {
  TPDFReader& r = *job.reader;
  TPDFObject* a = annot->ValueByName("A");
  auto* action = a ? asDictionary(resolvedIn(r, a)) : annot;
  TPDFObject* newA = nullptr;
  TPDFDictionary* newAA = nullptr;
  try {
    if (action) {
      if (TPDFDictionary* remote = remoteAction(job, action)) {
        newA = remote;
        // What the action went on to do still follows.
        std::unordered_set<const TPDFObject*> seen{action};
        TPDFObject* next = action != annot ? action->ValueByName("Next") : nullptr;
        TPDFObject* fixedNextValue = next ? fixedNext(job, next, 0, seen) : nullptr;
        if (!fixedNextValue && next) fixedNextValue = directCopy(next);
        if (fixedNextValue) remote->addItem("Next", fixedNextValue);
      } else if (action != annot) {
        std::unordered_set<const TPDFObject*> seen;
        newA = fixedChain(job, a, 0, seen);
      }
    }
    newAA = fixedAdditionalActions(job, annot->ValueByName("AA"));
  } catch (...) {
    freeAndNilSafe(newA);
    freeAndNilSafe(newAA);
    throw;
  }
  if (!newA && !newAA) return;
  TLinkEdit edit;
  edit.holder = annot;
  if (newA) {
    if (action == annot) {
      saveEntry(edit, annot, "Dest");
      saveEntry(edit, annot, "D");
    }
    replaceEntry(edit, annot, "A", newA);
  }
  if (newAA) replaceEntry(edit, annot, "AA", newAA);
  keepEdit(job, std::move(edit), owner);
}

// Rewrites the links of pageDict (the page copy, or a temporary page) that
// lead into other parts, and the page's own open and close actions.
void fixLinksOf(TSplitJob& job, TPDFDictionary* pageDict) {
  TPDFReader& r = *job.reader;
  if (TPDFDictionary* aa = fixedAdditionalActions(job, pageDict->ValueByName("AA"))) pageDict->addItem("AA", aa);
  TPDFObject* annotsValue = pageDict->ValueByName("Annots");
  auto* annots = asArray(resolvedIn(r, annotsValue));
  if (!annots) return;
  // Annotations written inside a shared Annots array belong to that array.
  const bool sharedArray = annotsValue->getType() == PDF_REFERENCE && r.isCachedObject(annots);
  for (int32_t i = 0; i < annots->itemCount(); ++i) {
    TPDFObject* element = annots->getItems(i);
    auto* annot = asDictionary(resolvedIn(r, element));
    if (!annot || job.editedLinks.count(annot)) continue;  // fixed already in this part
    // An annotation held in the reader's cache is changed in place and put
    // back after the part; one inside the page copy (or a temporary page)
    // goes with it.
    const bool ownObject = element && element->getType() == PDF_REFERENCE && r.isCachedObject(annot);
    TPDFObject* owner = ownObject ? static_cast<TPDFObject*>(annot) : sharedArray ? annots : nullptr;
    fixActionsOf(job, annot, owner);
  }
}

}  // namespace

void fixDocumentActions(TSplitJob& job) {
  TPDFReader& r = *job.reader;
  // The document's own actions (open, close, save, print).
  if (TPDFDictionary* catalog = r.Catalog) {
    if (TPDFDictionary* aa = fixedAdditionalActions(job, catalog->ValueByName("AA"))) {
      TLinkEdit edit;
      edit.holder = catalog;
      replaceEntry(edit, catalog, "AA", aa);
      keepEdit(job, std::move(edit), catalog);
    }
  }
  // The fields' actions (keystroke, format, validate, calculate): a field
  // that is a widget too was fixed with its page.
  TPDFDictionary* form = r.AcroForm;
  auto* fields = form ? asArray(resolvedIn(r, form->ValueByName("Fields"))) : nullptr;
  if (!fields) return;
  std::vector<TPDFObject*> stack(fields->FArray.rbegin(), fields->FArray.rend());
  std::unordered_set<int32_t> seen;
  while (!stack.empty()) {
    TPDFObject* v = stack.back();
    stack.pop_back();
    if (!v || v->getType() != PDF_REFERENCE || !seen.insert(v->objectNumber()).second) continue;
    auto* field = asDictionary(resolvedIn(r, v));
    if (!field || !r.isCachedObject(field)) continue;
    if (!job.editedLinks.count(field)) fixActionsOf(job, field, field);
    if (auto* kids = asArray(resolvedIn(r, field->ValueByName("Kids"))))
      for (int32_t i = kids->itemCount() - 1; i >= 0; --i) stack.push_back(kids->getItems(i));
  }
}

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
      for (const RawByteString& key : e.added) e.holder->removeItem(key, true);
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
