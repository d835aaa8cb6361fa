// Interactive-form import: one Fields array for all inputs. Same-named
// top-level fields of later inputs are merged under a common parent or
// renamed; the other form entries are taken from the first input that has
// them (arrays such as CO are concatenated).
#include <string>
#include <unordered_set>

#include "pdf_doc_import_helpers.h"
#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "pdf_writer.h"

using namespace docimport;

namespace {

bool isUtf16(const RawByteString& s) {
  return s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0xFE && static_cast<unsigned char>(s[1]) == 0xFF;
}

// Names compare as text without regard to letter case.
std::string nameKey(const RawByteString& t) {
  std::string s = isUtf16(t) ? std::string(decodeTextString(t)) : std::string(t);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

constexpr const char* kInherited[] = {"FT", "DA", "Ff", "AA", "V"};
constexpr int kMaxFieldDepth = 64;

// Drops widgets whose pages were not imported; returns whether kids remain.
bool pruneFieldKids(TPDFWriter* w, TPDFReader* reader, TPDFDictionary* field, int depth,
                    std::unordered_set<int32_t>& seen) {
  TPDFArray* kids = field->PDFArrayByName("Kids");
  if (!kids) return false;
  for (int32_t i = kids->itemCount() - 1; i >= 0; --i) {
    TPDFObject* k = kids->getItems(i);
    const int32_t n = refNum(k);
    const int32_t out = w->lookupNewObjectNumber(n);
    if (out > 0 && w->AnnotsObjectsList && w->AnnotsObjectsList->objByNum(out)) continue;
    TPDFDictionary* kd = dictIn(reader, k);
    if (!kd) continue;
    bool drop = getTypeName(kd) == "Annot";
    if (!drop && kd->ValueByName("Kids")) {
      // A looping or absurdly deep field tree counts as empty below this point.
      if (depth >= kMaxFieldDepth || (n > 0 && !seen.insert(n).second)) {
        drop = true;
      } else {
        TPDFDictionary* copy = asDict(copyPDFObject(kd));
        drop = !copy || !pruneFieldKids(w, reader, copy, depth + 1, seen);
        destroyPDFObject(copy);
      }
    }
    if (drop) {
      kids->removeItem(i, false);
      destroyPDFObject(k);
    }
  }
  return kids->itemCount() > 0;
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

}  // namespace

void TPDFWriter::addFormField(TPDFDictionary* field) {
  TPDFString* t = field->PDFStringByName("T");
  if (!t) {
    AcroFormFieldsArray->addItem(makeRef(field->objectNumber()));
    return;
  }
  std::string key = nameKey(t->Value());
  auto it = formFieldOwner_.find(key);
  if (it != formFieldOwner_.end() && FRenameDuplicate_) {
    // A UTF-16 name is extended as text so the suffix stays readable.
    const bool wide = isUtf16(t->Value());
    const std::string base = wide ? std::string(decodeTextString(t->Value())) : std::string(t->Value());
    int n = 1;
    while (formFieldOwner_.count(nameKey(base + "_" + std::to_string(n)))) ++n;
    const std::string name = base + "_" + std::to_string(n);
    field->addItem("T", TPDFString::createString(wide ? encodeTextString(name, true) : RawByteString(name)));
    key = nameKey(name);
    it = formFieldOwner_.end();
  }
  if (it == formFieldOwner_.end()) {
    formFieldOwner_[key] = field->objectNumber();
    FormFieldsNames.push_back(key);
    AcroFormFieldsArray->addItem(makeRef(field->objectNumber()));
    return;
  }
  auto* e = asDict(AnnotsObjectsList->objByNum(it->second));
  if (!e || e == field || e->objectNumber() == field->objectNumber()) return;
  if (e->ValueByName("Type")) {
    TPDFName* ft = e->PDFNameByName("FT");
    if (ft && ft->Value() == "Sig") return;  // a signature is never merged
    TPDFDictionary* p = TPDFDictionary::createDictionary();
    p->setObjectNumber(getLastObjectNumber(FLinearize, false, nullptr));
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
    removeRefsTo(AcroFormFieldsArray, e->objectNumber());
    removeRefsTo(AcroFormFieldsArray, field->objectNumber());
    e->addItem("Parent", makeRef(p->objectNumber()));
    field->addItem("Parent", makeRef(p->objectNumber()));
    AcroFormFieldsArray->addItem(makeRef(p->objectNumber()));
    it->second = p->objectNumber();
    AnnotsObjectsList->addObject(p);
    return;
  }
  TPDFObject* ek = e->ValueByName("Kids");
  if (isRef(ek)) ek = AnnotsObjectsList->objByNum(ek->objectNumber());
  TPDFArray* eKids = asArray(ek);
  if (!eKids) {
    eKids = TPDFArray::createArray();
    e->addItem("Kids", eKids);
  }
  if (field->ValueByName("Type") || !field->PDFArrayByName("Kids")) {
    // A widget itself (or a field without kids): one more kid of E.
    field->removeItem("T", true);
    field->addItem("Parent", makeRef(e->objectNumber()));
    eKids->addItem(makeRef(field->objectNumber()));
    return;
  }
  // The new field's kids join E; one with a name already under E joins
  // that sibling instead (names compared byte for byte below the top).
  TPDFArray* fKids = field->PDFArrayByName("Kids");
  for (int32_t i = 0; i < fKids->itemCount(); ++i) {
    TPDFObject* k = fKids->getItems(i);
    auto* kd = asDict(AnnotsObjectsList->objByNum(refNum(k)));
    if (!kd) {
      if (TPDFObject* c = copyPDFObject(k)) eKids->addItem(c);
      continue;
    }
    TPDFDictionary* sibling = nullptr;
    if (TPDFString* kt = kd->PDFStringByName("T")) {
      for (TPDFObject* s : eKids->FArray) {
        auto* sd = asDict(AnnotsObjectsList->objByNum(refNum(s)));
        TPDFString* st = sd ? sd->PDFStringByName("T") : nullptr;
        if (st && st->Value() == kt->Value()) {
          sibling = sd;
          break;
        }
      }
    }
    TPDFName* sft = sibling ? sibling->PDFNameByName("FT") : nullptr;
    if (sibling && sibling->PDFArrayByName("Kids") && !(sft && sft->Value() == "Sig")) {
      kd->removeItem("T", true);
      kd->addItem("Parent", makeRef(sibling->objectNumber()));
      sibling->PDFArrayByName("Kids")->addItem(makeRef(kd->objectNumber()));
    } else if (!sibling) {
      kd->addItem("Parent", makeRef(e->objectNumber()));
      eKids->addItem(makeRef(kd->objectNumber()));
    }
    // A same-named terminal or signature sibling keeps its place; the
    // later kid stays outside the tree rather than clash with it.
  }
}

void TPDFWriter::importAcroForm(TPDFReader* reader, bool renameDuplicate) {
  setStatusText("Adding form fields ");
  if (!reader || Aborted() || !reader->AcroForm || getNumberOfPages() == 0 || FRemoveAnnot) return;
  coverInputRange(this, reader);
  FRenameDuplicate_ = renameDuplicate;
  if (!AcroFormFieldsArray) AcroFormFieldsArray = TPDFArray::createArray();
  if (!AnnotsObjectsList) AnnotsObjectsList = new TPDFObjectsList();

  TPDFArray* fields = arrayIn(reader, reader->AcroForm->ValueByName("Fields"));
  for (int32_t i = 0; fields && i < fields->itemCount(); ++i) {
    if (Aborted()) return;
    TPDFObject* item = fields->getItems(i);
    const int32_t out = lookupNewObjectNumber(refNum(item));
    if (out > 0 && AnnotsObjectsList->objByNum(out)) {
      if (auto* d = asDict(AnnotsObjectsList->objByNum(out))) {
        addFormField(d);
      } else {
        AcroFormFieldsArray->addItem(makeRef(out));
      }
      continue;
    }
    TPDFDictionary* src = dictIn(reader, item);
    if (!src || src->objectNumber() <= 0) continue;
    auto* copy = asDict(copyPDFObject(src));
    if (!copy) continue;
    std::unordered_set<int32_t> seen{src->objectNumber()};
    pruneFieldKids(this, reader, copy, 0, seen);
    TPDFObjectsList* list = nullptr;
    bool keep = true;
    try {
      collectImportObjects(copy, list, reader, this, keep, 0);
      if (copy->isDestroyed()) {
        freeObjectList(list, reader);
        continue;
      }
      if (keep) {
        for (int32_t j = 0; list && j < list->ItemCount(); ++j) {
          TPDFObject* o = list->getObject(j);
          if (!o || o == copy) continue;
          TPDFObject* c = copyPDFObject(o);
          if (!c) continue;
          fixObjectNumber(c, true, FLinearize, nullptr);
          if (AnnotsObjectsList->objByNum(c->objectNumber())) {
            destroyPDFObject(c);
          } else {
            AnnotsObjectsList->addObject(c);
          }
        }
      }
      if (list) list->removeObject(copy);
    } catch (...) {
      if (list) list->removeObject(copy);
      freeObjectList(list, reader);
      destroyPDFObject(copy);
      throw;
    }
    freeObjectList(list, reader);
    copy->RefCount = 0;
    if (!keep) {
      destroyPDFObject(copy);
      continue;
    }
    fixObjectNumber(copy, true, FLinearize, nullptr);
    if (AnnotsObjectsList->objByNum(copy->objectNumber())) {
      destroyPDFObject(copy);
      continue;
    }
    AnnotsObjectsList->addObject(copy);
    addFormField(copy);
  }

  if (!AcroForm) {
    AcroForm = TPDFDictionary::createDictionary();
    AcroForm->RefCount = 1;
    AcroForm->setObjectNumber(getLastObjectNumber(FLinearize, false, nullptr));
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
      ::enumObjects(reader, value, list, TEnumModeSet(addRootObject) | noPages | enumAnnotations);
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
        fixObjectNumber(c, true, FLinearize, nullptr);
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
    fixObjectNumber(value, isRef(value), FLinearize, nullptr);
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
