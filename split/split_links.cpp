// Link fixing: a link to a page that lands in another part is rewritten to
// open that part (GoToR) or a web address made from the link template.
#include <algorithm>
#include <unordered_map>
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

// Whether target lands in another part; file and place then say where.
bool inOtherPart(TSplitJob& job, const TLinkTarget& target, UnicodeString& file, int32_t& place) {
  if (target.page == 0) return false;
  const TIntegerArray& group = job.groups[static_cast<size_t>(job.current)];
  if (std::find(group.begin(), group.end(), target.page) != group.end()) return false;
  return findPageFile(job, target.page, file, place);
}

// The action that opens the part holding the target of action (a GoToR, or
// a web link made from the template); nullptr when its target is in this
// part or in none.
TPDFDictionary* remoteAction(TSplitJob& job, TPDFDictionary* action) {
  TPDFReader& r = *job.reader;
  const TLinkTarget target = targetOf(r, action, job.pageCount);
  UnicodeString file;
  int32_t place = 1;
  if (!inOtherPart(job, target, file, place)) return nullptr;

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

// A fixed chain keeps the action this many Nexts from its first and ends
// there: what lies further is dropped when the chain is rewritten.
constexpr int kMaxChainDepth = 64;

// A direct copy of value, references kept as references.
TPDFObject* directCopy(TPDFObject* value) {
  TPDFObject* c = copyPDFObject(value);
  if (c && c->getType() != PDF_REFERENCE) c->setObjectNumber(-1);
  return c;
}

// Fixes one chain of actions (an action and those its Next entries name):
// each go-to action in it that leads into another part is made to open that
// part. A chained action takes its target from a GoTo action only. The part
// writes no action that still leads into another part (its link would be
// left out), so a rewritten chain ends where it loops back to an action of
// its own that is being replaced, or runs past the bound; a way back to an
// action that needs nothing stays. Each action is looked at once a pass: one
// to tell whether the chain needs fixing at all, one to fix it.
class ChainFixer {
 public:
  explicit ChainFixer(TSplitJob& job) : job_(job), r_(*job.reader) {}

  // A link's action that was replaced: a way back to it is cut.
  void replaced(const TPDFDictionary* action) { state_[action] = State::Changed; }

  // The chain at value fixed, as a new direct object; nullptr when nothing
  // in it leads into another part (value then stays).
  TPDFObject* chain(TPDFObject* value) {
    if (!value || !leadsOut(value)) return nullptr;
    return fixedChain(value, 0).value;
  }

  // The Next of a link's action that was replaced, for the new action: its
  // chain fixed, or a copy when nothing in it leads into another part;
  // nullptr when nothing of it is left.
  TPDFObject* next(TPDFObject* value) {
    if (!value) return nullptr;
    if (!leadsOut(value)) return directCopy(value);
    const Fixed f = fixedNext(value, 0);
    return f.changed() ? f.value : directCopy(value);
  }

 private:
  enum class State { Open, Kept, Changed };
  // value: the fixed object, nullptr when the entry stays as it is, or when
  // cut: the entry is dropped.
  struct Fixed {
    TPDFObject* value = nullptr;
    bool cut = false;
    bool changed() const { return value || cut; }
  };

  static bool isGoTo(TPDFDictionary* action) {
    TPDFName* kind = action->PDFNameByName("S");
    return kind && kind->Value() == "GoTo";
  }

  // Whether any action reached from value leads into another part, or back
  // to a replaced one. Unbounded in depth, as the part's import follows the
  // whole chain; each action once.
  bool leadsOut(TPDFObject* value) {
    std::unordered_set<const TPDFObject*> seen;
    std::vector<TPDFObject*> stack;
    // A Next names one action or an array of them; an array named again
    // (by many actions, say) adds nothing new.
    auto pushNext = [&](TPDFObject* next) {
      if (auto* list = asArray(resolvedIn(r_, next))) {
        if (!seen.insert(list).second) return;
        for (TPDFObject* item : list->FArray)
          if (item) stack.push_back(item);
      } else if (next) {
        stack.push_back(next);
      }
    };
    pushNext(value);
    while (!stack.empty()) {
      auto* action = asDictionary(resolvedIn(r_, stack.back()));
      stack.pop_back();
      if (!action || !seen.insert(action).second) continue;
      if (state_.count(action)) return true;
      UnicodeString file;
      int32_t place = 1;
      if (isGoTo(action) && inOtherPart(job_, targetOf(r_, action, job_.pageCount), file, place)) return true;
      pushNext(action->ValueByName("Next"));
    }
    return false;
  }

  Fixed fixedChain(TPDFObject* value, int depth) {
    auto* action = value ? asDictionary(resolvedIn(r_, value)) : nullptr;
    if (!action) return {};
    if (depth > kMaxChainDepth) return {nullptr, true};
    const auto [at, first] = state_.try_emplace(action, State::Open);
    // A way back to an action on the way (a loop) or to one rewritten
    // already would lead into the input's own, unfixed action.
    if (!first) return {nullptr, at->second != State::Kept};
    TPDFDictionary* out = isGoTo(action) ? remoteAction(job_, action) : nullptr;
    TPDFObject* original = action->ValueByName("Next");
    Fixed next;
    try {
      next = fixedNext(original, depth);
      if (!out && !next.changed()) {
        state_[action] = State::Kept;
        return {};
      }
      if (!out) {
        out = asDictionary(directCopy(action));
        if (!out) throw EPDFError("Cannot copy an action");
      }
      if (next.value) {
        out->addItem("Next", next.value);
        next.value = nullptr;
      } else if (next.cut) {
        out->removeItem("Next", true);
      } else if (original) {
        out->addItem("Next", directCopy(original));
      }
    } catch (...) {
      freeAndNilSafe(next.value);
      freeAndNilSafe(out);
      throw;
    }
    state_[action] = State::Changed;
    return {out, false};
  }

  // The Next of an action depth Nexts from the chain's first, fixed.
  Fixed fixedNext(TPDFObject* next, int depth) {
    if (!next) return {};
    auto* list = asArray(resolvedIn(r_, next));
    if (!list) return fixedChain(next, depth + 1);
    if (depth + 1 > kMaxChainDepth) return {nullptr, true};
    // An array is taken like an action: once, a way back to it cut unless
    // nothing in it changed.
    const auto [at, first] = state_.try_emplace(list, State::Open);
    if (!first) return {nullptr, at->second != State::Kept};
    std::vector<Fixed> fixed(static_cast<size_t>(list->itemCount()));
    TPDFArray* out = nullptr;
    try {
      bool changed = false;
      for (int32_t i = 0; i < list->itemCount(); ++i) {
        fixed[size_t(i)] = fixedChain(list->getItems(i), depth + 1);
        changed = changed || fixed[size_t(i)].changed();
      }
      if (!changed) {
        state_[list] = State::Kept;
        return {};
      }
      state_[list] = State::Changed;
      out = TPDFArray::createArray();
      for (int32_t i = 0; i < list->itemCount(); ++i) {
        Fixed& f = fixed[size_t(i)];
        TPDFObject* item = f.value;
        f.value = nullptr;
        if (!item && !f.cut && list->getItems(i)) item = directCopy(list->getItems(i));
        if (item) out->addItem(item);
      }
    } catch (...) {
      for (Fixed& f : fixed) freeAndNilSafe(f.value);
      freeAndNilSafe(out);
      throw;
    }
    if (out->itemCount() == 0) {
      freeAndNilSafe(out);
      return {nullptr, true};
    }
    return {out, false};
  }

  TSplitJob& job_;
  TPDFReader& r_;
  std::unordered_map<const TPDFObject*, State> state_;
};

// A direct copy of an additional-actions dictionary with each chain that
// leads into another part fixed; nullptr when none does.
TPDFDictionary* fixedAdditionalActions(TSplitJob& job, TPDFObject* value) {
  auto* aa = asDictionary(resolvedIn(*job.reader, value));
  if (!aa) return nullptr;
  TPDFDictionary* out = nullptr;
  try {
    for (int32_t i = 0; i < aa->ItemCount(); ++i) {
      TPDFObject* fixed = ChainFixer(job).chain(aa->FArrayValue[size_t(i)]);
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
      // The link's own action takes its target from any destination it
      // holds; those chained to it from GoTo actions alone.
      if (TPDFDictionary* remote = remoteAction(job, action)) {
        newA = remote;
        // What the action went on to do still follows.
        TPDFObject* next = action != annot ? action->ValueByName("Next") : nullptr;
        ChainFixer chain(job);
        chain.replaced(action);
        if (TPDFObject* fixedNextValue = next ? chain.next(next) : nullptr) remote->addItem("Next", fixedNextValue);
      } else if (action != annot) {
        newA = ChainFixer(job).chain(a);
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
