// Interactive-form import: one Fields array for all inputs. Same-named
// fields of later inputs are merged into the earlier field tree, level by
// level, or renamed at the top level; the other form entries are taken from
// the first input that has them (arrays such as CO are concatenated).
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf_doc_import_helpers.h"
#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "pdf_writer.h"

using namespace docimport;

namespace {

// Top-level names compare as text without regard to letter case, whatever
// encoding each input chose for them.
std::string nameKey(const RawByteString& t) {
  std::string s = decodeTextString(t);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

constexpr const char* kInherited[] = {"FT", "DA", "Ff", "AA", "V"};
constexpr int kMaxFieldDepth = 64;
// How deep a field tree is followed when widgets are kept or dropped and a
// field's top is sought: far past any real form, bounded for memory.
constexpr int32_t kMaxFieldTreeDepth = 65536;

// Whether the output took the input annotation num: with a page (a widget
// belongs to the page whose Annots holds it, whatever its P says), or along
// with something a page names (a form action's field list).
bool annotationTaken(TPDFWriter* w, int32_t num) {
  const int32_t out = w->lookupNewObjectNumber(num);
  return out > 0 && ((w->AnnotsObjectsList && w->AnnotsObjectsList->objByNum(out)) || w->inputObjectInOutput(num));
}

// A kid taken out of a Kids array while a field is gathered.
struct PrunedKid {
  TPDFArray* kids;
  int32_t index;
  TPDFObject* item;
};

// Drops widgets whose pages were not imported, at every level; returns
// whether kids remain. Arrays of the input are pruned in place so the
// gathering that follows does not reach the dropped widgets (and give up the
// whole field for their pages); the input gets them back with
// restorePrunedKids, as another output of the same input may need them.
// An explicit stack: a field tree as deep as the file makes it is walked,
// to kMaxFieldTreeDepth levels, past which the job fails naming the bound.
bool pruneFieldKids(TPDFWriter* w, TPDFReader* reader, TPDFDictionary* field, std::unordered_set<int32_t>& seen,
                    std::vector<PrunedKid>& pruned) {
  TPDFArray* top = arrayIn(reader, field->ValueByName("Kids"));
  if (!top) return false;
  struct Frame {
    TPDFArray* kids;
    int32_t next;  // kids before this position are still to be judged, last first
  };
  std::vector<Frame> stack{{top, top->itemCount()}};
  auto drop = [&](Frame& f) {
    TPDFObject* k = f.kids->getItems(f.next);
    f.kids->removeItem(f.next, false);
    pruned.push_back({f.kids, f.next, k});
  };
  bool lastHasKids = false;  // of the frame just left, for the kid its parent stands at
  bool returning = false;
  while (!stack.empty()) {
    if (returning) {
      returning = false;
      if (!lastHasKids) drop(stack.back());
    }
    bool entered = false;
    while (stack.back().next > 0) {
      Frame& f = stack.back();
      --f.next;
      TPDFObject* k = f.kids->getItems(f.next);
      const int32_t n = refNum(k);
      if (annotationTaken(w, n)) continue;
      TPDFDictionary* kd = dictIn(reader, k);
      if (!kd) continue;
      bool gone = isAnnotation(kd);
      if (!gone && kd->ValueByName("Kids")) {
        if (n > 0 && !seen.insert(n).second) {
          // Met before (a shared or looping kid): judged by what is left of it.
          TPDFArray* left = arrayIn(reader, kd->ValueByName("Kids"));
          gone = !left || left->itemCount() == 0;
        } else if (TPDFArray* sub = arrayIn(reader, kd->ValueByName("Kids"))) {
          if (stack.size() >= static_cast<size_t>(kMaxFieldTreeDepth))
            throw EPDFError("importAcroForm: a field tree is more than " + std::to_string(kMaxFieldTreeDepth) +
                            " levels deep");
          stack.push_back({sub, sub->itemCount()});
          entered = true;
          break;
        } else {
          gone = true;
        }
      }
      if (gone) drop(f);
    }
    if (entered) continue;
    lastHasKids = stack.back().kids->itemCount() > 0;
    stack.pop_back();
    returning = true;
  }
  return lastHasKids;
}

// Puts pruned kids back into the input's arrays (last removal first, so
// every kid returns to its old place); kids of the output's own copy are
// freed.
void restorePrunedKids(std::vector<PrunedKid>& pruned, const TPDFArray* ownKids) noexcept {
  for (auto it = pruned.rbegin(); it != pruned.rend(); ++it) {
    if (it->kids == ownKids) {
      destroyPDFObject(it->item);
    } else {
      it->kids->addItem(it->item, it->index);
    }
  }
  pruned.clear();
}

void removeRefsTo(TPDFArray* a, int32_t n) {
  for (int32_t i = a->itemCount() - 1; i >= 0; --i) {
    TPDFObject* it = a->getItems(i);
    if (refNum(it) == n) {
      a->removeItem(i, false);
      destroyPDFObject(it);
    }
  }
}

// Whether a Parent entry may name a field: a dictionary that is no other
// kind of object (a page, a font) and no annotation but a widget.
bool mayBeField(TPDFDictionary* d) {
  const RawByteString type = getTypeName(d);
  if (!type.empty() && type != "Annot") return false;
  TPDFName* subtype = d->PDFNameByName("Subtype");
  return !subtype || subtype->Value() == "Widget";
}

// The fields from the input object num up its Parent chain, num first and
// the top of its tree last. The climb ends below a Parent that names no
// field or one whose Kids are no array (it cannot hold a kid), and at an
// absurd depth where it stands; a chain that loops names no tree: num alone.
std::vector<int32_t> parentChain(TPDFReader* reader, int32_t num) {
  std::vector<int32_t> chain{num};
  std::unordered_set<int32_t> seen{num};
  TPDFDictionary* d = asDict(objectIn(reader, num));
  while (d && chain.size() < static_cast<size_t>(kMaxFieldTreeDepth)) {
    const int32_t p = refNum(d->ValueByName("Parent"));
    TPDFDictionary* pd = p > 0 ? asDict(objectIn(reader, p)) : nullptr;
    if (!pd || !mayBeField(pd)) break;
    TPDFObject* kids = pd->ValueByName("Kids");
    if (kids && !arrayIn(reader, kids)) break;
    if (!seen.insert(p).second) return {num};
    chain.push_back(p);
    d = pd;
  }
  return chain;
}

// The top of the field tree that the input object num belongs to.
int32_t topFieldOf(TPDFReader* reader, int32_t num) { return parentChain(reader, num).back(); }

// The input number of an element of the form's Fields; -1 for none.
int32_t listedFieldNumber(TPDFReader* reader, TPDFObject* item) {
  const int32_t n = refNum(item);
  if (n > 0) return n;
  TPDFDictionary* d = dictIn(reader, item);
  return d ? d->objectNumber() : -1;
}

// Works out the input's field listing (TPDFReader::fieldTops and
// missingFieldKids) once. A listed field whose parent's Kids leave it out
// (or that has none) is still that parent's: the link is taken into the
// tree, each kid once, in the order Fields lists them.
void readFieldListing(TPDFReader* reader) {
  if (reader->fieldListingRead) return;
  reader->fieldTops.clear();
  reader->missingFieldKids.clear();
  TPDFArray* fields = reader->AcroForm ? arrayIn(reader, reader->AcroForm->ValueByName("Fields")) : nullptr;
  std::unordered_map<int32_t, std::unordered_set<int32_t>> kidsOf;  // of the parents met, as read
  std::unordered_set<int32_t> linked;  // a field has one parent, so one link
  for (int32_t i = 0; fields && i < fields->itemCount(); ++i) {
    const int32_t n = listedFieldNumber(reader, fields->getItems(i));
    if (n <= 0) continue;
    const std::vector<int32_t> chain = parentChain(reader, n);
    if (chain.size() < 2) continue;
    const int32_t top = chain.back();
    reader->fieldTops[n] = top;
    for (size_t j = 0; j + 1 < chain.size(); ++j) {
      const int32_t kid = chain[j], parent = chain[j + 1];
      auto [known, fresh] = kidsOf.try_emplace(parent);
      if (fresh) {
        TPDFDictionary* pd = asDict(objectIn(reader, parent));
        TPDFArray* kids = pd ? arrayIn(reader, pd->ValueByName("Kids")) : nullptr;
        for (int32_t k = 0; kids && k < kids->itemCount(); ++k)
          if (const int32_t kn = refNum(kids->getItems(k)); kn > 0) known->second.insert(kn);
      }
      if (known->second.count(kid) || !linked.insert(kid).second) continue;
      reader->missingFieldKids[top].emplace_back(parent, kid);
    }
  }
  reader->fieldListingRead = true;
}

// The links readFieldListing found for one top field, put into the input's
// field objects for the time of that field's import, so that pruning and
// gathering walk the tree the Fields array describes; the copy of the top
// keeps its own for good. undo takes the input's back out, last first, and
// must run before the gathered objects are released.
class ListedKids {
 public:
  ListedKids(TPDFReader* reader, TPDFDictionary* topCopy, int32_t topNum) {
    auto it = reader->missingFieldKids.find(topNum);
    if (it == reader->missingFieldKids.end()) return;
    try {
      for (const auto& [parent, kid] : it->second) {
        TPDFDictionary* owner = parent == topNum ? topCopy : asDict(objectIn(reader, parent));
        if (!owner) continue;
        TPDFObject* held = owner->ValueByName("Kids");
        TPDFArray* kids = held ? arrayIn(reader, held) : TPDFArray::createArray();
        if (!kids) continue;
        if (!held) owner->addItem("Kids", kids);
        TPDFObject* ref = makeRef(kid);
        kids->addItem(ref);
        if (owner != topCopy || isRef(held)) added_.push_back({held ? nullptr : owner, kids, ref});
      }
    } catch (...) {
      undo();
      throw;
    }
  }
  ListedKids(const ListedKids&) = delete;
  ListedKids& operator=(const ListedKids&) = delete;

  void undo() noexcept {
    for (auto it = added_.rbegin(); it != added_.rend(); ++it) {
      if (it->madeFor) {
        it->madeFor->removeItem("Kids", true);
        continue;
      }
      for (int32_t i = it->kids->itemCount() - 1; i >= 0; --i) {
        if (it->kids->getItems(i) != it->ref) continue;
        it->kids->removeItem(i, false);
        destroyPDFObject(it->ref);
        break;
      }
    }
    added_.clear();
  }

 private:
  struct Added {
    TPDFDictionary* madeFor;  // the input field given a Kids array of its own, to be removed whole
    TPDFArray* kids;
    TPDFObject* ref;
  };
  std::vector<Added> added_;
};

}  // namespace

// Name indexes of field Kids arrays by the number of the field that owns
// them. An index is used only while its array is still the one it was built
// for with the length it last saw; a position is checked against the array
// before use, as a name can have been removed since.
struct TFormKidsIndexes {
  struct Entry {
    const TPDFArray* arr = nullptr;
    int32_t count = -1;
    std::unordered_map<RawByteString, std::vector<int32_t>> byName;  // positions, ascending
    std::unordered_set<int32_t> members;                             // object numbers listed
  };
  std::unordered_map<int32_t, Entry> byOwner;
  // Fields whose kids went to a same-named field, which stands for them
  // from then on: number -> the number of that field.
  std::unordered_map<int32_t, int32_t> absorbed;

  // The Fields array's references by number, during one import. A removed
  // reference leaves a hole until the import ends, so a merge costs no scan.
  std::unordered_map<int32_t, std::vector<int32_t>> topPositions;
  bool topHoles = false;

  void addTop(TPDFArray* fields, int32_t n) {
    fields->addItem(TPDFIndirectObject::createIndirect(n));
    topPositions[n].push_back(fields->itemCount() - 1);
  }
  void dropTop(TPDFArray* fields, int32_t n) {
    auto it = topPositions.find(n);
    if (it == topPositions.end()) return;
    for (int32_t pos : it->second) {
      TPDFObject* item = fields->getItems(pos);
      if (!item || item->getType() != PDF_REFERENCE || item->objectNumber() != n) continue;
      fields->setItems(pos, nullptr);
      destroyPDFObject(item);
      topHoles = true;
    }
    topPositions.erase(it);
  }
  void beginTop(const TPDFArray* fields) {
    topPositions.clear();
    for (int32_t i = 0; i < fields->itemCount(); ++i) {
      const TPDFObject* item = fields->getItems(i);
      if (item && item->getType() == PDF_REFERENCE) topPositions[item->objectNumber()].push_back(i);
    }
  }
  void endTop(TPDFArray* fields) noexcept {
    if (topHoles) std::erase(fields->FArray, nullptr);
    topHoles = false;
    topPositions.clear();
  }
};

namespace {

// Same-named fields below the top level. Names there compare byte for byte,
// as the qualified name is built from them. The Kids name indexes keep the
// merging of many fields into a wide parent linear.
class FieldMerger {
 public:
  FieldMerger(TPDFWriter* w, TFormKidsIndexes& indexes)
      : w_(w), list_(w->AnnotsObjectsList), indexes_(indexes) {}

  // The field dictionary an array element names, when the output holds it.
  TPDFDictionary* fieldAt(const TPDFObject* item) const {
    const int32_t n = refNum(item);
    return n > 0 ? asDict(list_->objByNum(n)) : nullptr;
  }

  // A field's Kids array; an indirect one is looked up among the output's
  // field objects. nil when there is no array.
  TPDFArray* kidsOf(TPDFDictionary* d) const {
    TPDFObject* k = d->ValueByName("Kids");
    if (isRef(k)) k = k->objectNumber() > 0 ? list_->objByNum(k->objectNumber()) : nullptr;
    return asArray(k);
  }

  // A widget field placed under a field of its own name is one more widget
  // of that field: with its name kept it would become a field "name.name".
  static void joinAsWidget(TPDFDictionary* f) {
    if (f->ValueByName("Type")) f->removeItem("T", true);
  }

  // F's kids now belong to the field numbered by: F itself is no field of
  // the output any more.
  void absorb(const TPDFDictionary* f, int32_t by) {
    if (f->objectNumber() > 0 && f->objectNumber() != by) indexes_.absorbed[f->objectNumber()] = by;
  }

  // Marks fields that must not be merged again (the new top-level field, the
  // parent being merged into), so a looping tree cannot make a field its own
  // kid or be walked twice.
  void markSeen(int32_t n) { seen_.insert(n); }

  // A kid appended to K, the kids of the field numbered parentNum; the kid
  // gets Parent = parentNum. A field that K already lists is not listed twice.
  // A kid moved over from another field's Kids keeps a missing Parent
  // missing (linkAlways false): viewers draw such a widget from its own
  // entries, and a link added here would make them rebuild it from the
  // field's instead, so a joined copy would no longer look like its input.
  void appendField(TPDFArray* k, TPDFDictionary* f, int32_t parentNum, bool linkAlways = true) {
    Index& ix = indexOf(k, parentNum);
    const int32_t n = f->objectNumber();
    if (n > 0 && ix.members.count(n)) return;
    if (parentNum > 0 && (linkAlways || f->ValueByName("Parent"))) f->addItem("Parent", makeRef(parentNum));
    k->addItem(makeRef(n));
    ix.count = k->itemCount();
    ix.members.insert(n);
    if (TPDFString* t = f->PDFStringByName("T")) ix.byName[t->Value()].push_back(k->itemCount() - 1);
  }
  // An element that is not a field goes along unchanged.
  void appendOther(TPDFArray* k, int32_t parentNum, const TPDFObject* item) {
    Index& ix = indexOf(k, parentNum);
    const int32_t n = refNum(item);
    if (n > 0 && ix.members.count(n)) return;
    TPDFObject* c = copyPDFObject(const_cast<TPDFObject*>(item));
    if (!c) return;
    k->addItem(c);
    ix.count = k->itemCount();
    if (n > 0) ix.members.insert(n);
  }

  // Enters F into the kids K of the field numbered parentNum, merging it
  // with a same-named sibling; true when F was merged or placed without a
  // name of its own.
  bool mergeSameNamedField(TPDFDictionary* f, TPDFArray* k, int32_t parentNum, int depth) {
    TPDFString* ft = f->PDFStringByName("T");
    if (!ft) {
      appendField(k, f, parentNum, false);
      return true;
    }
    const int32_t fnum = f->objectNumber();
    // A field met a second time (a loop in the input's tree) stays where it is.
    if (fnum > 0 && !seen_.insert(fnum).second) return true;
    // Past the depth bound the field goes in unmerged: nothing is lost and
    // the stack stays bounded.
    if (depth >= kMaxFieldDepth) {
      appendField(k, f, parentNum, false);
      return false;
    }
    const RawByteString name = ft->Value();
    bool rescan = true;
    while (rescan) {
      rescan = false;
      Index& ix = indexOf(k, parentNum);
      auto found = ix.byName.find(name);
      if (found == ix.byName.end()) break;
      // Every branch that changes the index leaves this loop at once.
      const std::vector<int32_t>& positions = found->second;
      for (size_t j = positions.size(); j-- > 0;) {
        const int32_t pos = positions[j];
        TPDFDictionary* s = fieldAt(k->getItems(pos));
        TPDFString* st = s ? s->PDFStringByName("T") : nullptr;
        if (!st || st->Value() != name) continue;
        if (s == f || s->objectNumber() == fnum) return true;  // already one of K
        TPDFObject* sKids = s->ValueByName("Kids");
        if (sKids) {
          mergeIntoKids(f, s, depth);
          return true;
        }
        if (!s->ValueByName("Type")) {
          adoptKids(f, s);
          return true;
        }
        TPDFName* sft = s->PDFNameByName("FT");
        if (!sft || sft->Value() != "Sig") {
          newCommonParent(f, s, k, pos, parentNum);
          return true;
        }
        // A signature is never merged; F leaves K and older siblings are tried.
        if (fnum > 0 && ix.members.count(fnum)) {
          removeRefsTo(k, fnum);
          ix.arr = nullptr;  // rebuilt on next use
          rescan = true;  // positions moved; a signature met again changes nothing
          break;
        }
      }
    }
    appendField(k, f, parentNum, false);
    return false;
  }

  // F's kids (last to first) merged into S's kids; F itself goes there when
  // it has none.
  void mergeIntoKids(TPDFDictionary* f, TPDFDictionary* s, int depth) {
    TPDFArray* sKids = kidsOf(s);
    if (!sKids) return;  // S's Kids is no array: left as it is
    const int32_t snum = s->objectNumber();
    TPDFArray* fKids = kidsOf(f);
    if (!fKids) {
      joinAsWidget(f);
      appendField(sKids, f, snum);
      return;
    }
    const bool sWasSeen = !seen_.insert(snum).second;
    for (int32_t i = fKids->itemCount() - 1; i >= 0; --i) {
      TPDFObject* item = fKids->getItems(i);
      if (!item) continue;
      if (TPDFDictionary* kid = fieldAt(item)) {
        if (kid != s) mergeSameNamedField(kid, sKids, snum, depth + 1);
      } else {
        appendOther(sKids, snum, item);
      }
    }
    if (!sWasSeen) seen_.erase(snum);
    f->addItem("Parent", makeRef(snum));
    absorb(f, snum);
  }

  // S, a field without kids or widget, takes F's kids, or F itself.
  void adoptKids(TPDFDictionary* f, TPDFDictionary* s) {
    TPDFArray* kids = TPDFArray::createArray();
    s->addItem("Kids", kids);
    const int32_t snum = s->objectNumber();
    TPDFArray* fKids = kidsOf(f);
    if (!fKids) {
      joinAsWidget(f);
      appendField(kids, f, snum);
      return;
    }
    for (TPDFObject* item : fKids->FArray) {
      if (!item) continue;
      TPDFDictionary* kid = fieldAt(item);
      if (kid && kid != s) {
        appendField(kids, kid, snum, false);
      } else if (!kid) {
        appendOther(kids, snum, item);
      }
    }
    absorb(f, snum);
  }

  // S is a terminal field with its widget: a new parent P takes S's place in
  // K and holds S with F's kids (or F).
  void newCommonParent(TPDFDictionary* f, TPDFDictionary* s, TPDFArray* k, int32_t pos, int32_t parentNum) {
    TPDFDictionary* p = TPDFDictionary::createDictionary();
    p->setObjectNumber(w_->getLastObjectNumber(false, false, nullptr));
    const int32_t pnum = p->objectNumber();
    p->addItem("T", copyPDFObject(s->PDFStringByName("T")));
    // P stands where S stood, so it keeps S's link upwards.
    if (parentNum > 0) p->addItem("Parent", makeRef(parentNum));
    TPDFArray* kids = TPDFArray::createArray();
    p->addItem("Kids", kids);
    for (const char* key : kInherited) {
      TPDFObject* v = s->ValueByName(key) ? s->ValueByName(key) : f->ValueByName(key);
      if (v) p->addItem(key, copyPDFObject(v));
    }
    list_->addObject(p);
    Index& ix = indexOf(k, parentNum);
    const int32_t snum = s->objectNumber();
    TPDFObject* old = k->getItems(pos);
    k->setItems(pos, makeRef(pnum));
    destroyPDFObject(old);
    ix.members.erase(snum);
    ix.members.insert(pnum);
    s->removeItem("T", true);
    appendField(kids, s, pnum);
    TPDFArray* fKids = kidsOf(f);
    if (fKids) {
      for (TPDFObject* item : fKids->FArray) {
        if (!item) continue;
        TPDFDictionary* kid = fieldAt(item);
        if (kid && kid != s && kid != p) {
          appendField(kids, kid, pnum, false);
        } else if (!kid) {
          appendOther(kids, pnum, item);
        }
      }
    }
    f->removeItem("T", true);
    if (!fKids) appendField(kids, f, pnum);
    else absorb(f, pnum);
  }

 private:
  using Index = TFormKidsIndexes::Entry;
  Index& indexOf(TPDFArray* k, int32_t owner) {
    Index& ix = indexes_.byOwner[owner];
    if (ix.arr == k && ix.count == k->itemCount()) return ix;
    ix = Index();
    ix.arr = k;
    ix.count = k->itemCount();
    for (int32_t i = 0; i < k->itemCount(); ++i) {
      TPDFObject* item = k->getItems(i);
      const int32_t n = refNum(item);
      if (n > 0) ix.members.insert(n);
      TPDFDictionary* d = fieldAt(item);
      if (TPDFString* t = d ? d->PDFStringByName("T") : nullptr) ix.byName[t->Value()].push_back(i);
    }
    return ix;
  }

  TPDFWriter* w_;
  TPDFObjectsList* list_;
  TFormKidsIndexes& indexes_;
  std::unordered_set<int32_t> seen_;  // of this top-level merge
};

}  // namespace

void TPDFWriter::addFormField(TPDFDictionary* field) {
  TPDFString* t = field->PDFStringByName("T");
  TFormKidsIndexes& x = *formKidsIndexes_;
  if (!t) {
    x.addTop(AcroFormFieldsArray, field->objectNumber());
    return;
  }
  std::string key = nameKey(t->Value());
  auto it = formFieldOwner_.find(key);
  if (it != formFieldOwner_.end() && FRenameDuplicate_) {
    const TSuffixableName n0(t->Value());
    int n = 1;
    while (formFieldOwner_.count(nameKey(n0.with(n)))) ++n;
    const std::string name = n0.with(n);
    field->addItem("T", TPDFString::createString(n0.encode(name)));
    key = nameKey(name);
    it = formFieldOwner_.end();
  }
  if (it == formFieldOwner_.end()) {
    formFieldOwner_[key] = field->objectNumber();
    FormFieldsNames.push_back(key);
    x.addTop(AcroFormFieldsArray, field->objectNumber());
    return;
  }
  auto* e = asDict(AnnotsObjectsList->objByNum(it->second));
  if (!e || e == field || e->objectNumber() == field->objectNumber()) return;
  if (e->ValueByName("Type")) {
    TPDFName* ft = e->PDFNameByName("FT");
    if (ft && ft->Value() == "Sig") return;  // a signature is never merged
    TPDFDictionary* p = TPDFDictionary::createDictionary();
    p->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    p->addItem("T", copyPDFObject(t));
    TPDFArray* kids = TPDFArray::createArray();
    kids->addItem(makeRef(e->objectNumber()));
    kids->addItem(makeRef(field->objectNumber()));
    p->addItem("Kids", kids);
    for (const char* k : kInherited) {
      TPDFObject* v = e->ValueByName(k) ? e->ValueByName(k) : field->ValueByName(k);
      if (v) p->addItem(k, copyPDFObject(v));
    }
    e->removeItem("T", true);
    field->removeItem("T", true);
    x.dropTop(AcroFormFieldsArray, e->objectNumber());
    x.dropTop(AcroFormFieldsArray, field->objectNumber());
    e->addItem("Parent", makeRef(p->objectNumber()));
    field->addItem("Parent", makeRef(p->objectNumber()));
    x.addTop(AcroFormFieldsArray, p->objectNumber());
    it->second = p->objectNumber();
    AnnotsObjectsList->addObject(p);
    return;
  }
  if (e->ValueByName("Kids")) {
    FieldMerger m(this, x);
    const int32_t eNum = e->objectNumber();
    TPDFArray* eKids = m.kidsOf(e);
    if (!eKids) {
      // A Kids entry that is no array gives way to the new field.
      eKids = TPDFArray::createArray();
      e->addItem("Kids", eKids);
      FieldMerger::joinAsWidget(field);
      m.appendField(eKids, field, eNum);
      return;
    }
    m.markSeen(eNum);
    m.markSeen(field->objectNumber());
    if (field->ValueByName("Type")) {
      // The new field is a widget: one more widget of E.
      field->removeItem("T", true);
      m.appendField(eKids, field, eNum);
      return;
    }
    // The new field's kids move under E; the new field itself stays out of
    // the tree.
    TPDFArray* fKids = m.kidsOf(field);
    for (int32_t i = fKids ? fKids->itemCount() - 1 : -1; i >= 0; --i) {
      TPDFObject* item = fKids->getItems(i);
      const int32_t n = refNum(item);
      TPDFObject* o = n > 0 ? AnnotsObjectsList->objByNum(n) : nullptr;
      if (!o) continue;
      TPDFDictionary* kid = asDict(o);
      if (!kid) {
        m.appendOther(eKids, eNum, item);
      } else if (kid == e || kid == field) {
        continue;  // a looping tree
      } else if (kid->PDFStringByName("T")) {
        m.mergeSameNamedField(kid, eKids, eNum, 1);
      } else {
        m.appendField(eKids, kid, eNum, false);
      }
    }
    m.absorb(field, eNum);
    return;
  }
  // E has neither widget nor kids: the new field becomes its kid.
  TPDFArray* kids = TPDFArray::createArray();
  e->addItem("Kids", kids);
  FieldMerger::joinAsWidget(field);
  kids->addItem(makeRef(field->objectNumber()));
  field->addItem("Parent", makeRef(e->objectNumber()));
}

TPDFDictionary* TPDFWriter::importFieldTree(TPDFReader* reader, int32_t num, TImportWalkMemo& memo) {
  if (!AnnotsObjectsList) AnnotsObjectsList = new TPDFObjectsList();
  TPDFDictionary* src = asDict(objectIn(reader, num));
  if (!src) return nullptr;
  auto* copy = asDict(copyPDFObject(src));
  if (!copy) return nullptr;
  readFieldListing(reader);
  std::unique_ptr<ListedKids> listed;
  try {
    listed = std::make_unique<ListedKids>(reader, copy, num);
  } catch (...) {
    destroyPDFObject(copy);
    throw;
  }
  std::unordered_set<int32_t> seen{src->objectNumber()};
  std::vector<PrunedKid> pruned;
  const TPDFArray* ownKids = copy->PDFArrayByName("Kids");
  // The form holds the fields of the output's widgets only: a field merged
  // with a widget that no page of the output holds stays behind, and so does
  // a field all of whose widgets do.
  const bool hadKids = ownKids && ownKids->itemCount() > 0;
  if (isAnnotation(src) && !hadKids && !annotationTaken(this, src->objectNumber())) {
    listed->undo();
    destroyPDFObject(copy);
    return nullptr;
  }
  TPDFObjectsList* list = nullptr;
  bool keep = true;
  try {
    if (!pruneFieldKids(this, reader, copy, seen, pruned) && hadKids) keep = false;
    if (keep) collectImportObjects(copy, list, reader, this, keep, 0, &memo);
    if (copy->isDestroyed()) {
      restorePrunedKids(pruned, ownKids);
      listed->undo();
      freeObjectList(list, reader);
      return nullptr;
    }
    if (keep) {
      for (int32_t j = 0; list && j < list->ItemCount(); ++j) {
        TPDFObject* o = list->getObject(j);
        // What an earlier field of this input brought is there once already.
        if (!o || o == copy || inputObjectInOutput(o->objectNumber())) continue;
        TPDFObject* c = copyPDFObject(o);
        if (!c) continue;
        markInputObjectImported(o->objectNumber());
        fixObjectNumber(c, true, false, nullptr);
        if (AnnotsObjectsList->objByNum(c->objectNumber())) {
          discardPDFObject(c);
        } else {
          AnnotsObjectsList->addObject(c);
        }
      }
    }
    if (list) list->removeObject(copy);
  } catch (...) {
    restorePrunedKids(pruned, ownKids);
    listed->undo();
    if (list) list->removeObject(copy);
    freeObjectList(list, reader);
    destroyPDFObject(copy);
    throw;
  }
  restorePrunedKids(pruned, ownKids);
  listed->undo();
  freeObjectList(list, reader);
  copy->RefCount = 0;
  if (!keep) {
    destroyPDFObject(copy);
    return nullptr;
  }
  markInputObjectImported(src->objectNumber());
  fixObjectNumber(copy, true, false, nullptr);
  if (AnnotsObjectsList->objByNum(copy->objectNumber())) {
    discardPDFObject(copy);
    return nullptr;
  }
  AnnotsObjectsList->addObject(copy);
  return copy;
}

void TPDFWriter::keepFieldParents(TPDFReader* reader) {
  std::vector<std::pair<int32_t, int32_t>> widgets;
  widgets.swap(fieldWidgets_);
  TImportWalkMemo memo;
  for (const auto& [widget, parent] : widgets) {
    if (Aborted()) return;
    if (!inputObjectInOutput(parent)) {
      const int32_t top = topFieldOf(reader, parent);
      if (!inputObjectInOutput(top)) importFieldTree(reader, top, memo);
    }
    if (inputObjectInOutput(parent)) continue;
    // The field cannot come (a signature, or a field that reaches pages left
    // out): the widget stands alone rather than naming nothing.
    const int32_t out = lookupNewObjectNumber(widget);
    if (auto* w = out > 0 && AnnotsObjectsList ? asDict(AnnotsObjectsList->objByNum(out)) : nullptr)
      w->removeItem("Parent", true);
  }
}

void TPDFWriter::importAcroForm(TPDFReader* reader, bool renameDuplicate) {
  setStatusText("Adding form fields ");
  if (!reader || Aborted() || !reader->AcroForm || getNumberOfPages() == 0 || FRemoveAnnot) return;
  coverInputRange(this, reader);
  FRenameDuplicate_ = renameDuplicate;
  if (!AcroFormFieldsArray) AcroFormFieldsArray = TPDFArray::createArray();
  if (!formKidsIndexes_) formKidsIndexes_ = std::make_shared<TFormKidsIndexes>();
  // Holes left by merged fields are closed however the import ends.
  struct TopFields {
    TFormKidsIndexes& x;
    TPDFArray* fields;
    ~TopFields() { x.endTop(fields); }
  } topFields{*formKidsIndexes_, AcroFormFieldsArray};
  formKidsIndexes_->beginTop(AcroFormFieldsArray);
  if (!AnnotsObjectsList) AnnotsObjectsList = new TPDFObjectsList();

  TImportWalkMemo memo;
  TPDFArray* fields = arrayIn(reader, reader->AcroForm->ValueByName("Fields"));
  readFieldListing(reader);
  // A field listed through a kid (some producers list a radio group's
  // widgets) stands for the top of its tree, which is listed once.
  std::unordered_set<int32_t> listed;
  for (int32_t i = 0; fields && i < fields->itemCount(); ++i) {
    if (Aborted()) return;
    int32_t n = listedFieldNumber(reader, fields->getItems(i));
    if (n > 0) {
      if (auto top = reader->fieldTops.find(n); top != reader->fieldTops.end()) n = top->second;
      if (!listed.insert(n).second) continue;
    }
    const int32_t out = lookupNewObjectNumber(n);
    if (out > 0 && AnnotsObjectsList->objByNum(out)) {
      if (auto* d = asDict(AnnotsObjectsList->objByNum(out))) {
        addFormField(d);
      } else {
        formKidsIndexes_->addTop(AcroFormFieldsArray, out);
      }
      continue;
    }
    if (TPDFDictionary* copy = n > 0 ? importFieldTree(reader, n, memo) : nullptr) addFormField(copy);
  }

  if (!AcroForm) {
    AcroForm = TPDFDictionary::createDictionary();
    AcroForm->RefCount = 1;
    AcroForm->setObjectNumber(getLastObjectNumber(false, false, nullptr));
  }
  TPDFDictionary* form = reader->AcroForm;
  for (int32_t i = 0; i < form->ItemCount(); ++i) {
    if (Aborted()) return;
    const RawByteString key = form->FArrayKey[i];
    if (key == "Fields") continue;
    TPDFObject* have = AcroForm->ValueByName(key);
    if (have && have->getType() != PDF_ARRAY) continue;  // the first input wins
    TPDFObject* value = copyPDFObject(form->FArrayValue[i]);
    if (!value) continue;
    TPDFObjectsList* list = nullptr;
    try {
      ::enumObjects(reader, value, list, TEnumModeSet(addRootObject) | noPages | enumAnnotations,
                    [this](int32_t n) {
                      countImportWalkSteps(1);
                      return inputObjectInOutput(n);
                    });
      for (int32_t j = 0; list && j < list->ItemCount(); ++j) {
        TPDFObject* o = list->getObject(j);
        if (!o || o == value || o->objectNumber() <= 0) continue;
        if (reader->isCachedObject(o)) ++o->RefCount;  // the input's cache keeps its own
        TPDFObject* c = copyPDFObject(o);
        if (!c) continue;
        // Annotations come with their pages.
        if (auto* cd = asDict(c); cd && getTypeName(cd) == "Annot") {
          destroyPDFObject(c);
          continue;
        }
        fixObjectNumber(c, true, false, nullptr);
        writePDFObject(c, false, true);
      }
      // A reference value is not in the list, but the object it names is,
      // under the same number: that one the list must still release.
      if (list && list->objByNum(value->objectNumber()) == value) list->removeObject(value);
    } catch (...) {
      freeObjectList(list, reader);
      destroyPDFObject(value);
      throw;
    }
    freeObjectList(list, reader);
    fixObjectNumber(value, isRef(value), false, nullptr);
    TPDFArray* va = asArray(value);
    if (have && va) {
      auto* ha = static_cast<TPDFArray*>(have);
      for (TPDFObject* it : va->FArray)
        if (it) ha->addItem(it);
      va->FArray.clear();
      destroyPDFObject(value);
    } else {
      AcroForm->addItem(key, value);
    }
  }
}

void TPDFWriter::retireAbsorbedFields() {
  if (!formKidsIndexes_ || formKidsIndexes_->absorbed.empty() || !AnnotsObjectsList) return;
  const auto& absorbed = formKidsIndexes_->absorbed;
  // The field that stands for n now, through absorbed fields that were
  // absorbed in turn; bounded, as the map could hold a ring.
  auto standIn = [&](int32_t n) {
    for (size_t hops = 0; hops <= absorbed.size(); ++hops) {
      auto it = absorbed.find(n);
      if (it == absorbed.end()) return n;
      n = it->second;
    }
    return n;
  };
  // What still names an absorbed field (a calculation order, an action's
  // field list) names the field that took its kids.
  auto toStandIn = [&](TPDFObject* ref) {
    if (absorbed.count(ref->objectNumber())) ref->setObjectNumber(standIn(ref->objectNumber()));
  };
  for (TPDFObject* o : AnnotsObjectsList->FList)
    if (o && !absorbed.count(o->objectNumber())) docimport::forEachDirectReference(o, toStandIn);
  docimport::forEachDirectReference(AcroForm, toStandIn);
  docimport::forEachDirectReference(AcroFormFieldsArray, toStandIn);
  // One rebuild of the list rather than a search per field.
  std::vector<TPDFObject*> kept;
  kept.reserve(AnnotsObjectsList->FList.size());
  for (TPDFObject* o : AnnotsObjectsList->FList) {
    if (!o) continue;
    if (absorbed.count(o->objectNumber())) discardPDFObject(o);
    else kept.push_back(o);
  }
  AnnotsObjectsList->removeAllObjs();
  for (TPDFObject* o : kept) AnnotsObjectsList->addNewObject(o);
  formKidsIndexes_->absorbed.clear();
}
