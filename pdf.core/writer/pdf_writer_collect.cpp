// Reference-graph collection of a document-level root (annotation, field,
// structure element, outline item, bead): which input objects still have to
// go into the output for it, and whether it may be imported at all.
//
// The walk runs on an explicit stack with visited sets: hostile files nest
// and chain arbitrarily deep and may loop back through "P", "N" or "Kids".
// It stops at objects the output already holds and, given a memo, at objects
// an earlier walk of the same import settled, so roots that refer to one
// another (reply threads, fields pointing at fields) cost no more in total
// than the objects they reach.
#include <memory_resource>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf_doc_import_helpers.h"
#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_writer.h"
#include "thread_slot.h"

namespace {

bool isPage(const TPDFObject* o) {
  return o && o->getType() == PDF_DICTIONARY && getTypeName(static_cast<const TPDFDictionary*>(o)) == "Page";
}

bool isContainer(const TPDFObject* o) {
  if (!o) return false;
  const int32_t t = o->getType();
  return t == PDF_ARRAY || t == PDF_DICTIONARY || t == PDF_STREAM || t == PDF_REFERENCE;
}

struct Step {
  TPDFObject* obj;
  RawByteString viaKey;  // key of the dictionary entry holding obj directly
  int32_t owner;         // number of the input object holding obj; -1 for none
};

// Only a measure: a thread without memory for its count goes uncounted.
ThreadSlot<int64_t>& walkStepsSlot() {
  static ThreadSlot<int64_t> slot;
  return slot;
}

constexpr uint8_t kAccepted = 1;
constexpr uint8_t kRefused = 2;
constexpr uint8_t kLeftOut = 3;

class Collector {
 public:
  Collector(TPDFObjectsList& list, TPDFReader* reader, TPDFWriter* writer, bool& keep, uint8_t mode,
            TImportWalkMemo* memo, std::pmr::memory_resource* mr)
      : list_(list), reader_(reader), writer_(writer), keep_(keep), mode_(mode), memo_(memo), stack_(mr),
        followed_(mr), directSeen_(mr), reachedFrom_(mr) {}

  void run(TPDFObject* root) {
    root_ = root;
    stack_.push_back({root, {}, root->getType() == PDF_REFERENCE ? -1 : root->objectNumber()});
    int64_t steps = 0;
    while (!stack_.empty() && keep_) {
      Step s = std::move(stack_.back());
      stack_.pop_back();
      // A bound far above any real document: a crafted graph cannot keep the
      // walk busy forever even if every visited test were passed.
      if (++steps > 20000000) break;
      try {
        visit(s);
      } catch (const EPDFError&) {
        // A damaged object: this step ends here; the walk goes on with what
        // is still queued. Memory or a read that fails ends the job.
      }
      if (!keep_) refuseFrom(s.owner);
    }
    countImportWalkSteps(steps);
    if (keep_ && memo_) {
      for (TPDFObject* o : list_.FList)
        if (o) memo_->set(o->objectNumber(), kAccepted);
    }
  }

 private:
  TPDFObjectsList& list_;
  TPDFReader* reader_;
  TPDFWriter* writer_;
  bool& keep_;
  uint8_t mode_;
  TImportWalkMemo* memo_;
  TPDFObject* root_ = nullptr;
  std::pmr::vector<Step> stack_;
  std::pmr::unordered_set<int32_t> followed_;             // reference numbers followed
  std::pmr::unordered_set<const TPDFObject*> directSeen_;  // containers walked
  std::pmr::unordered_map<int32_t, int32_t> reachedFrom_;  // input number -> the object whose walk reached it

  void push(TPDFObject* o, int32_t owner, const RawByteString& key = {}) {
    if (isContainer(o) && !importOmits(o, reader_->importOmissions, nullptr)) stack_.push_back({o, key, owner});
  }

  // The root is dropped because of what `owner` leads to: so does every
  // object on the way from the root to it, for any later walk that reaches one.
  void refuseFrom(int32_t owner) {
    if (!memo_) return;
    for (int32_t n = owner; n > 0 && memo_->at(n) != kRefused;) {
      memo_->set(n, kRefused);
      auto it = reachedFrom_.find(n);
      if (it == reachedFrom_.end()) break;
      n = it->second;
    }
  }

  TPDFObject* resolve(TPDFObject* o) {
    if (!o) return nullptr;
    if (o->getType() != PDF_REFERENCE) return o;
    TPDFObject* r = reader_->getDirectPDFObject(o, false);
    if (!r || r == o || r->getType() == PDF_REFERENCE) return nullptr;
    return r;
  }

  // In the output already (queued, written, or taken by an import).
  bool inOutput(int32_t inputNum) const { return writer_ && writer_->inputObjectInOutput(inputNum); }

  bool pageInOutput(int32_t inputNum) const {
    if (!writer_) return true;
    const int32_t n = writer_->lookupNewObjectNumber(inputNum);
    return n > 0 && writer_->Pages() && writer_->Pages()->objByNum(n) != nullptr;
  }

  void add(TPDFObject* o, bool raise = true) {
    if (!o || list_.objByNum(o->objectNumber())) return;
    if (raise) ++o->RefCount;
    list_.addObject(o);
  }

  void visit(const Step& s) {
    TPDFObject* obj = s.obj;
    if (!obj || !keep_) return;
    // A direct value carries the number of the object that holds it, which
    // says nothing about the value: a direct annotation given a number of its
    // own still carries its page's.
    const bool named = obj->getType() == PDF_REFERENCE || obj == root_;
    if (named && obj->objectNumber() > 0 && inOutput(obj->objectNumber())) return;
    switch (obj->getType()) {
      case PDF_REFERENCE:
        reference(obj, s.owner);
        break;
      case PDF_ARRAY: {
        if (!directSeen_.insert(obj).second) return;
        auto* a = static_cast<TPDFArray*>(obj);
        for (int32_t i = a->itemCount() - 1; i >= 0; --i) push(a->getItems(i), s.owner);
        break;
      }
      case PDF_STREAM:
        if (!directSeen_.insert(obj).second) return;
        push(static_cast<TPDFStream*>(obj)->Attributes(), s.owner);
        break;
      case PDF_DICTIONARY:
        if (!directSeen_.insert(obj).second) return;
        dictionary(static_cast<TPDFDictionary*>(obj), s.viaKey, s.owner);
        break;
      default:
        break;
    }
  }

  void reference(TPDFObject* ref, int32_t owner) {
    const int32_t n = ref->objectNumber();
    if (reader_->Catalog && n == reader_->Catalog->objectNumber()) return;
    if (list_.objByNum(n) || !followed_.insert(n).second) return;
    if (memo_) {
      const uint8_t known = memo_->at(n);
      if (known == kAccepted || known == kLeftOut) return;  // collected by an earlier kept walk, or left out
      if (known == kRefused) {
        keep_ = false;
        return;
      }
      if (owner > 0 && owner != n) reachedFrom_.emplace(n, owner);
    }
    TPDFObject* target = resolve(ref);
    if (!target || importOmits(target, reader_->importOmissions, reader_)) return;
    if (mode_ == 0 && isPage(target)) {
      keep_ = false;
      return;
    }
    // An outline item leads to pages but never takes one: a page not in the
    // output is not walked either, or its content would come along unnamed.
    if ((mode_ == 1 || mode_ == 4) && isPage(target)) return;
    // What a page's own structure entry names comes whatever else it
    // reaches; an annotation of a page left out does not come with it.
    if (mode_ == 4 && annotationLeftOut(target)) {
      if (memo_) memo_->set(n, kLeftOut);
      return;
    }
    if (list_.ItemCount() == 0) reader_->EnumDestinationRootObject = target;
    if (mode_ == 3 && target->getType() == PDF_DICTIONARY &&
        static_cast<TPDFDictionary*>(target)->ValueByName("P")) {
      TPDFObject* p = static_cast<TPDFDictionary*>(target)->ValueByName("P");
      if (inOutput(p->objectNumber())) add(target);
    } else {
      add(target);
    }
    push(target, n);
  }

  bool annotationLeftOut(TPDFObject* o) {
    auto* d = o && o->getType() == PDF_DICTIONARY ? static_cast<TPDFDictionary*>(o) : nullptr;
    if (!d || !docimport::isAnnotation(d)) return false;
    TPDFObject* pv = d->ValueByName("P");
    TPDFObject* page = resolve(pv);
    return isPage(page) && !pageInOutput(pv->getType() == PDF_REFERENCE ? pv->objectNumber() : page->objectNumber());
  }

  // The "D" of a border style is a dash array; a destination in another
  // file stays as it is. Only the action type makes a destination remote:
  // an integer "F" of an annotation or outline item is its flags.
  static bool dashOrRemote(TPDFDictionary* d, const RawByteString& viaKey) {
    if (viaKey == "BS" || getTypeName(d) == "Border") return true;
    if (TPDFName* s = d->PDFNameByName("S")) {
      const RawByteString& v = s->Value();
      if (v == "GoToR" || v == "GoToE" || v == "Launch") return true;
      if (v.size() == 1 && RawByteString("SDBIU").find(v[0]) != RawByteString::npos) return true;
    }
    return false;
  }

  void dictionary(TPDFDictionary* d, const RawByteString& viaKey, int32_t owner) {
    if (mode_ == 3 && d->ValueByName("P")) {
      TPDFObject* p = d->ValueByName("P");
      const int32_t pn = writer_ ? writer_->lookupNewObjectNumber(p->objectNumber()) : 1;
      if (pn == -1) return;
      TPDFObject* next = d->ValueByName("N");
      const bool selfLoop = next && next->getType() == PDF_REFERENCE && next->objectNumber() == d->objectNumber();
      if (!inOutput(p->objectNumber()) && writer_) {
        if (next && !selfLoop) push(next, owner);
        return;
      }
      add(d, false);
      if (next && !selfLoop) push(next, owner);
    }
    if (getTypeName(d) == "Annot") {
      TPDFObject* pv = d->ValueByName("P");
      TPDFObject* page = resolve(pv);
      if (isPage(page) && writer_) {
        const int32_t pnum = pv->getType() == PDF_REFERENCE ? pv->objectNumber() : page->objectNumber();
        if (!pageInOutput(pnum)) {
          if (mode_ != 4) keep_ = false;
          return;
        }
      }
    }
    // An object reference to content of a page left out: the object stays
    // behind and the reference is named by null.
    if (mode_ == 4 && getTypeName(d) == "OBJR") {
      TPDFObject* pg = d->ValueByName("Pg");
      TPDFObject* obj = d->ValueByName("Obj");
      if (docimport::isRef(pg) && isPage(resolve(pg)) && !pageInOutput(pg->objectNumber())) {
        if (memo_ && docimport::isRef(obj)) memo_->set(obj->objectNumber(), kLeftOut);
        return;
      }
    }
    const bool outlineItem = mode_ == 1 && (d->indexOfKey("Title") >= 0 || d->indexOfKey("Dest") >= 0);
    std::vector<RawByteString> keys = d->FArrayKey;  // entries may be replaced below
    std::vector<Step> children;
    for (const RawByteString& key : keys) {
      if (!keep_) return;
      if ((mode_ == 0 || mode_ == 4) && (key == "Parent" || key == "P")) continue;
      // An indirect "Title" string is walked like any value: it must be copied.
      // The links are an outline item's own; an action's Next is its chain.
      if (mode_ == 1 && outlineItem &&
          (key == "Parent" || key == "First" || key == "Prev" || key == "Last" || key == "Next" || key == "SE"))
        continue;
      // A structure destination leads to an element, which only the
      // structure-tree import takes: the item goes where its D opens.
      if (mode_ == 1 && key == "SD") continue;
      if (mode_ == 3 && (key == "P" || key == "N")) continue;  // handled above
      if (importOmitsEntry(key, reader_->importOmissions)) continue;
      if ((mode_ == 0 || mode_ == 1) && (key == "D" || key == "Dest") && !dashOrRemote(d, viaKey)) {
        if (!destination(d, key, children, owner)) continue;
      }
      TPDFObject* v = d->ValueByName(key);
      if (isContainer(v) && !importOmits(v, reader_->importOmissions, nullptr)) children.push_back({v, key, owner});
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack_.push_back(*it);
  }

  // Destination rules for entry key of d. false: go to the next entry without
  // walking this one.
  bool destination(TPDFDictionary* d, const RawByteString& key, std::vector<Step>& children, int32_t owner) {
    TPDFObject* v = d->ValueByName(key);
    if (!v) return false;
    // A destination array held as an object of its own takes the checks of
    // a direct one; kept, the object itself is still to be walked and copied.
    TPDFObject* held = v->getType() == PDF_REFERENCE ? resolve(v) : nullptr;
    if (held && held->getType() == PDF_ARRAY) {
      destinationValue(d, held, children, owner);
      return keep_;
    }
    return destinationValue(d, v, children, owner);
  }

  // The rules for destination v of d, given directly or as the array an
  // entry names.
  bool destinationValue(TPDFDictionary* d, TPDFObject* v, std::vector<Step>& children, int32_t owner) {
    TPDFArray* arr = v->getType() == PDF_ARRAY ? static_cast<TPDFArray*>(v) : nullptr;
    TPDFObject* first = arr ? arr->getItems(0) : v;
    if (!first) return true;
    if (arr && first->getType() == PDF_REFERENCE) {
      TPDFObject* r = reader_->getDirectPDFObject(first, false);
      if (r && r->getType() == PDF_NULL) {
        arr->setItems(0, TPDFNull::createNull());
        destroyPDFObject(first);
        return true;
      }
    }
    switch (first->getType()) {
      case PDF_NUMBER: {
        TPDFObject* f = resolve(d->ValueByName("F"));
        if (f && f->getType() == PDF_DICTIONARY && getTypeName(static_cast<TPDFDictionary*>(f)) == "Filespec") {
          return false;
        }
        const int64_t idx = static_cast<TPDFNumber*>(first)->Value();
        if (idx < 0 || idx >= reader_->getNumberOfPages()) return false;
        TPDFDictionary* page = reader_->getPageObject(static_cast<int32_t>(idx) + 1);
        if (!page) {
          // A page of the document that was not read (the input was opened
          // for its first pages only) is none of the output's.
          if (writer_ && !reader_->PageRefs->getPageOrigRef(static_cast<int32_t>(idx) + 1)) keep_ = false;
          return false;
        }
        if (isPage(page)) {
          if (writer_ && !pageInOutput(page->objectNumber())) {
            keep_ = false;
            return false;
          }
          if (arr && page->objectNumber() > 0) {
            arr->setItems(0, TPDFIndirectObject::createIndirect(page->objectNumber()));
            destroyPDFObject(first);
          }
        }
        return true;
      }
      case PDF_REFERENCE: {
        TPDFObject* t = resolve(first);
        if (isPage(t)) {
          if (writer_ && !pageInOutput(first->objectNumber())) keep_ = false;
          return false;
        }
        if (t && arr) children.push_back({first, {}, owner});
        return true;
      }
      case PDF_STRING: {
        if (!reader_->NamesObjects) return true;
        auto* name = static_cast<TPDFString*>(first);
        for (char& c : name->FValue)
          if (c == '?') c = '"';
        return namedDestination(d, name->FValue, true);
      }
      case PDF_NAME:
        // A name object names a destination of the catalog's Dests
        // dictionary; one not found there is left as it is.
        if (!reader_->NamesObjects) return true;
        return namedDestination(d, static_cast<TPDFName*>(first)->Value(), false);
      default:
        return true;
    }
  }

  // Whether an explicit destination (an array) names a page of the input
  // that the output does not have, by reference or by page index.
  bool leavesOutput(TPDFObject* dest) {
    if (!writer_ || !dest || dest->getType() != PDF_ARRAY) return false;
    TPDFObject* first = static_cast<TPDFArray*>(dest)->getItems(0);
    if (!first) return false;
    if (first->getType() == PDF_REFERENCE) return isPage(resolve(first)) && !pageInOutput(first->objectNumber());
    if (first->getType() != PDF_NUMBER) return false;
    const int64_t idx = static_cast<TPDFNumber*>(first)->Value();
    if (idx < 0 || idx >= reader_->getNumberOfPages()) return false;
    if (!reader_->PageRefs->getPageOrigRef(static_cast<int32_t>(idx) + 1)) return true;  // not read
    TPDFDictionary* page = reader_->getPageObject(static_cast<int32_t>(idx) + 1);
    return isPage(page) && !pageInOutput(page->objectNumber());
  }

  bool namedDestination(TPDFDictionary* d, const RawByteString& name, bool dropIfMissing) {
    const bool byNameObject = !dropIfMissing;
    TPDFObject* value = reader_->NamesObjects->ValueByName(name);
    if (!value) {
      if (!dropIfMissing) return true;
      keep_ = false;
      return false;
    }
    value = resolve(value);
    if (!value || value->getType() == PDF_NULL) return false;
    TPDFObject* dest = nullptr;
    if (value->getType() == PDF_DICTIONARY) {
      auto* vd = static_cast<TPDFDictionary*>(value);
      dest = resolve(vd->ValueByName("Dest") ? vd->ValueByName("Dest") : vd->ValueByName("D"));
    } else if (value->getType() == PDF_ARRAY) {
      dest = value;
    }
    // A name is only a way to the page: a destination whose page stays
    // behind drops the root just as the explicit form would.
    if (dest && leavesOutput(dest)) {
      keep_ = false;
      return false;
    }
    // Left a name when the output's name tree holds it (a name object looks
    // in the catalog's Dests, which the output folds into that tree).
    if (!reader_->convertNamesToDestinations && !byNameObject && writer_ && writer_->Names_Dests &&
        writer_->Names_Dests->containsKey(name))
      return true;
    TPDFObject* root = reader_->EnumDestinationRootObject;
    TPDFDictionary* rootDict =
        root && root->getType() == PDF_DICTIONARY ? static_cast<TPDFDictionary*>(root) : nullptr;
    if (rootDict) {
      rootDict->removeItem("Dest", true);
      rootDict->removeItem("D", true);
    }
    if (dest) {
      TPDFObject* copy = copyPDFObject(dest);
      if (copy) {
        copy->setObjectNumber(-1);
        if (d->ValueByName("D")) {
          d->removeItem("D", true);
          d->addItem("D", copy);
        } else if (rootDict) {
          rootDict->addItem("Dest", copy);
        } else {
          destroyPDFObject(copy);
        }
      }
    }
    return true;
  }
};

}  // namespace

int64_t importWalkSteps() {
  const int64_t* steps = walkStepsSlot().peek();
  return steps ? *steps : 0;
}

void countImportWalkSteps(int64_t n) {
  if (int64_t* steps = walkStepsSlot().tryObtain()) *steps += n;
}

void collectImportObjects(TPDFObject* obj, TPDFObjectsList*& list, TPDFReader* reader,
                          TPDFWriter* writer, bool& keep, uint8_t mode, TImportWalkMemo* memo) {
  if (!obj || !reader) return;
  if (!list) {
    keep = true;
    list = new TPDFObjectsList();
    if (obj->getType() != PDF_REFERENCE) {
      if (obj->getType() == PDF_DICTIONARY) {
        auto* d = static_cast<TPDFDictionary*>(obj);
        TPDFName* ft = d->PDFNameByName("FT");
        TPDFObject* v = d->ValueByName("V");
        if (ft && ft->Value() == "Sig" && v && v->objectNumber() != reader->SigningObjNum) {
          keep = false;
          // A caller's copy is ours to release; an input object stays with the input.
          if (!reader->isCachedObject(obj)) destroyPDFObject(obj);
          return;
        }
      }
      reader->EnumDestinationRootObject = obj;
      if (obj->objectNumber() > 0) {
        if (writer) {
          const int32_t n = writer->lookupNewObjectNumber(obj->objectNumber());
          if (n > 0 && (writer->isObjectInXrefTable(n) || writer->isObjectInObjectsArray(n))) return;
        }
        ++obj->RefCount;
        list->addObject(obj);
      }
    }
  }
  if (!keep) return;
  // A walk per root of every input: its tables come from the writer's
  // working memory, rewound when the step (or this walk alone) ends.
  if (!writer) {
    Collector(*list, reader, writer, keep, mode, memo, std::pmr::new_delete_resource()).run(obj);
    return;
  }
  TScratchArena::Scope scope(writer->scratch());
  Collector(*list, reader, writer, keep, mode, memo, &writer->scratch()).run(obj);
}
