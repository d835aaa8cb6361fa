// Annotation import: rebuilds the Annots arrays set aside by the page import,
// keeping the annotations whose pages and destinations are in the output.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include "pdf_doc_import_helpers.h"
#include "pdf_filters.h"
#include "pdf_layer_removal.h"
#include "pdf_oc_visibility.h"
#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "pdf_writer.h"
#include "utils.h"

namespace {

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Sets the annotation's Hidden flag, keeping its other flags.
void hideAnnotation(TPDFReader* reader, TPDFDictionary* annot) {
  constexpr int64_t kHidden = 2;
  auto* f = asNumber(docimport::resolveIn(reader, annot->ValueByName("F")));
  const int64_t flags = f && !f->isRealNumber() ? f->Value() : 0;
  annot->addNumberItem("F", flags | kHidden);
}

// Whether a widget belongs to a signed signature field: the type and the
// value a field inherits come from the nearest field up its Parent chain
// that has them. Such a field stays behind, and its widget with it.
bool signedSignatureWidget(TPDFReader* reader, TPDFDictionary* widget) {
  TPDFName* ft = nullptr;
  TPDFObject* v = nullptr;
  std::unordered_set<TPDFDictionary*> seen;
  for (TPDFDictionary* d = widget; d && seen.size() < 64 && seen.insert(d).second;
       d = docimport::dictIn(reader, d->ValueByName("Parent"))) {
    if (!ft) ft = d->PDFNameByName("FT");
    if (!v) v = d->ValueByName("V");
    if (ft && v) break;
  }
  return ft && ft->Value() == "Sig" && v && v->getType() != PDF_NULL && v->objectNumber() != reader->SigningObjNum;
}

}  // namespace

void TPDFWriter::renameDuplicateAnnot(TPDFDictionary* annot) {
  TPDFString* t = annot->PDFStringByName("T");
  if (!t) return;
  const int32_t owner = annot->objectNumber();
  const docimport::TSuffixableName n0(t->Value());
  const std::string& base = n0.base;
  auto recorded = [&](const std::string& name) {
    auto it = annotNameOwner_.find(lowerAscii(name));
    return it != annotNameOwner_.end() && it->second != owner;
  };
  std::string name = base;
  if (recorded(name)) {
    int32_t& next = annotNameNextSuffix_[lowerAscii(base)];
    int32_t n = std::max(next, 1);
    while (recorded(n0.with(n))) ++n;
    next = n + 1;
    name = n0.with(n);
    t->FValue = n0.encode(name);
  }
  if (owner > 0) {
    annotNameOwner_.emplace(lowerAscii(name), owner);
    AnnotsNames.push_back(name);
  }
}

void TPDFWriter::fixBadSignatureWidget(TPDFReader* reader, TPDFDictionary* widget, TPDFObjectsList* list) {
  TPDFDictionary* af = reader->AcroForm;
  if (af) {
    af->removeItem("NeedAppearances", true);
  } else {
    af = TPDFDictionary::createDictionary();
    af->setObjectNumber(freshInputSlot(reader));
    reader->addPDFObject(af, false);
    reader->AcroForm = af;
  }
  if (!af->ValueByName("SigFlags")) af->addNumberItem("SigFlags", 1);
  if (!af->ValueByName("Fields")) af->addItem("Fields", TPDFArray::createArray());
  TPDFObject* fv = af->ValueByName("Fields");
  if (fv && fv->getType() == PDF_REFERENCE) fv = reader->getDirectPDFObject(fv, false);
  if (fv && fv->getType() == PDF_ARRAY && widget->objectNumber() > 0) {
    auto* fields = static_cast<TPDFArray*>(fv);
    bool present = false;
    for (TPDFObject* it : fields->FArray)
      if (it && it->objectNumber() == widget->objectNumber()) present = true;
    if (!present) fields->addItem(TPDFIndirectObject::createIndirect(widget->objectNumber()));
  }
  if (widget->ValueByName("AP")) return;

  double w = 2, h = 2;
  TPDFArray* rect = widget->PDFArrayByName("Rect");
  if (rect && rect->itemCount() == 4) {
    double v[4];
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
      TPDFObject* it = rect->getItems(i);
      if (!it || it->getType() != PDF_NUMBER) {
        ok = false;
        break;
      }
      v[i] = static_cast<TPDFNumber*>(it)->RealValue();
    }
    if (ok) {
      w = std::fabs(v[2] - v[0]);
      h = std::fabs(v[3] - v[1]);
    }
  }
  TPDFStream* ap = TPDFStream::createStream();
  ap->setObjectNumber(freshInputSlot(reader));
  TPDFDictionary* a = ap->Attributes();
  a->addNameItem("Subtype", "Form");
  TPDFDictionary* res = TPDFDictionary::createDictionary();
  TPDFArray* procSet = TPDFArray::createArray();
  procSet->addItem(TPDFName::createName("PDF"));
  res->addItem("ProcSet", procSet);
  a->addItem("Resources", res);
  // A bounding box always: without one the form is not a valid appearance.
  TPDFArray* bbox = TPDFArray::createArray();
  bbox->addItem(TPDFNumber::createNumber(0));
  bbox->addItem(TPDFNumber::createNumber(0));
  bbox->addItem(TPDFNumber::createNumber(formatReal(w)));
  bbox->addItem(TPDFNumber::createNumber(formatReal(h)));
  a->addItem("BBox", bbox);
  const std::string content = "0 0 0 RG 1 w 0.5 0.5 " + formatReal(w - 1) + " " + formatReal(h - 1) +
                              " re s q 1 1 " + formatReal(w - 2) + " " + formatReal(h - 2) + " re W n Q";
  ap->setStreamContent(content);
  reader->addPDFObject(ap, false);
  TPDFDictionary* apDict = TPDFDictionary::createDictionary();
  apDict->addItem("N", TPDFIndirectObject::createIndirect(ap->objectNumber()));
  widget->addItem("AP", apDict);
  if (list && !list->objByNum(ap->objectNumber())) {
    ++ap->RefCount;
    list->addObject(ap);
  }
}

void TPDFWriter::importAnnotationItem(TPDFReader* reader, TPDFArray* annots, int32_t index,
                                      TPDFArray* newArray, bool ignoreDest, bool fixBadSignAnnot,
                                      bool renameDuplicate, TImportWalkMemo& memo) {
  TPDFObject* item = annots->getItems(index);
  if (!item) return;
  TPDFDictionary* annot = nullptr;
  bool unresolved = false;
  if (item->getType() == PDF_REFERENCE) {
    TPDFObject* r = reader->getDirectPDFObject(item, false);
    if (r && r != item && r->getType() == PDF_DICTIONARY) {
      annot = static_cast<TPDFDictionary*>(r);
    } else if (!r || r == item || r->getType() == PDF_REFERENCE) {
      unresolved = true;
    } else {
      return;  // not an annotation
    }
  } else if (item->getType() == PDF_DICTIONARY) {
    if (importOmits(item, reader->importOmissions, reader)) return;
    // A direct annotation becomes an object of its own: it takes a fresh slot
    // of the input's number space, and the input's cache holds it from now on.
    annot = static_cast<TPDFDictionary*>(item);
    annots->setItems(index, nullptr);
    annot->setObjectNumber(freshInputSlot(reader));
    reader->addPDFObject(annot, false);
    docimport::coverInputRange(this, reader);
  } else {
    return;
  }
  // An annotation a viewer hides is left out. A widget stays, for its field
  // keeps its value in the form, but hidden: without the layers every
  // viewer would show it.
  TLayerRemoval* layers = layerRemovalFor(reader);
  if (layers && annot && layers->judge().hides(annot->ValueByName("OC"))) {
    if (getSubtypeName(annot) != "Widget") return;
    hideAnnotation(reader, annot);
  }

  // A widget with the form removed, a file attachment with the embedded
  // files: the page keeps no place for it.
  if (annot && importOmits(annot, reader->importOmissions, reader)) return;
  if (annot && getSubtypeName(annot) == "Widget" && signedSignatureWidget(reader, annot)) return;
  TPDFObjectsList* list = nullptr;
  bool keep = true;
  TPDFObject* root = annot ? static_cast<TPDFObject*>(annot) : item;
  try {
    if (ignoreDest) {
      ::enumObjects(reader, root, list, TEnumModeSet(addRootObject) | noPages | enumAnnotations,
                    [this](int32_t n) {
                      countImportWalkSteps(1);
                      return inputObjectInOutput(n);
                    });
      // The list holds these objects beside the input's cache.
      for (TPDFObject* o : list->FList)
        if (o) ++o->RefCount;
    } else {
      collectImportObjects(root, list, reader, this, keep, 0, &memo);
    }
    if (keep && unresolved) {
      const int32_t n = item->objectNumber();
      newArray->addItem(TPDFIndirectObject::createIndirect(n > 0 ? getNewObjectNumber(n) : n));
    } else if (keep && annot) {
      if (renameDuplicate) renameDuplicateAnnot(annot);
      if (fixBadSignAnnot && getSubtypeName(annot) == "Widget") {
        TPDFName* ft = annot->PDFNameByName("FT");
        if (ft && ft->Value() == "Sig") fixBadSignatureWidget(reader, annot, list);
      }
      if (getSubtypeName(annot) == "Widget") {
        const int32_t parent = docimport::refNum(annot->ValueByName("Parent"));
        if (parent > 0) fieldWidgets_.emplace_back(annot->objectNumber(), parent);
      }
      newArray->addItem(TPDFIndirectObject::createIndirect(getNewObjectNumber(annot->objectNumber())));
      docimport::coverInputRange(this, reader);
      for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
        TPDFObject* src = list->getObject(i);
        // An object an earlier annotation of this input brought (a reply
        // thread's earlier item) is in the output once already.
        if (!src || inputObjectInOutput(src->objectNumber())) continue;
        TPDFObject* copy = copyPDFObject(src);
        if (!copy) continue;
        if (layers) copy = layers->applyTo(copy);
        markInputObjectImported(src->objectNumber());
        fixObjectNumber(copy, true, false, nullptr);
        if (StructTreeRoot && copy->getType() == PDF_DICTIONARY) {
          auto* d = static_cast<TPDFDictionary*>(copy);
          if (FRemoveTaggedInfo) {
            d->removeItem("StructParent", true);
            d->removeItem("StructParents", true);
          } else if (ParentTreeNextKey > 0) {
            for (const char* key : {"StructParent", "StructParents"}) {
              TPDFNumber* num = d->PDFNumberByName(key);
              if (num && !num->isRealNumber()) num->setValue(docimport::shiftedKey(num->Value(), ParentTreeNextKey));
            }
          }
        }
        const bool link = copy->getType() == PDF_DICTIONARY &&
                          getSubtypeName(static_cast<TPDFDictionary*>(copy)) == "Link";
        if (link) {
          writeUnshared(copy);
        } else if (AnnotsObjectsList->objByNum(copy->objectNumber())) {
          discardPDFObject(copy);
        } else {
          AnnotsObjectsList->addObject(copy);
        }
      }
    }
  } catch (...) {
    freeObjectList(list, reader);
    throw;
  }
  // The resolved annotation stays in the input's cache: the form import may
  // still need it (and the changes the signature repair made to it).
  freeObjectList(list, reader);
}

void TPDFWriter::settleHeldAnnotations() {
  retireAbsorbedFields();
  dropUnwrittenPopupParents();
}

void TPDFWriter::dropUnwrittenPopupParents() {
  if (!AnnotsObjectsList) return;
  // The annotation walk does not follow Parent: a popup is kept for its own
  // page while its markup annotation may be on no page of the output. Every
  // import is done here, so a number neither written, queued nor held names
  // nothing.
  auto defined = [this](int32_t n) {
    return isObjectInXrefTable(n) || isObjectInObjectsArray(n) || AnnotsObjectsList->objByNum(n) ||
           (StructObjectsList && StructObjectsList->objByNum(n));
  };
  for (TPDFObject* o : AnnotsObjectsList->FList) {
    auto* d = o && o->getType() == PDF_DICTIONARY ? static_cast<TPDFDictionary*>(o) : nullptr;
    if (!d || getSubtypeName(d) != "Popup") continue;
    TPDFObject* parent = d->ValueByName("Parent");
    if (parent && parent->getType() == PDF_REFERENCE && !defined(parent->objectNumber()))
      d->removeItem("Parent", true);
  }
}

void TPDFWriter::importAnnotations(TPDFReader* reader, bool ignoreDest, bool fixBadSignAnnot,
                                   bool renameDuplicate) {
  if (FRemoveAnnot || !reader || Aborted()) return;
  docimport::coverInputRange(this, reader);
  fieldWidgets_.clear();
  TImportWalkMemo memo;
  for (TOldObjsRecord& rec : OldAnnotsObjects) {
    if (rec.objNumber <= 0) continue;
    if (Aborted()) return;
    TPDFArray* newArray = TPDFArray::createArray();
    newArray->setObjectNumber(rec.objNumber);
    try {
      TPDFObject* src = rec.objs;
      if (src && src->getType() == PDF_REFERENCE) src = reader->getDirectPDFObject(src, false);
      if (src && src->getType() == PDF_ARRAY) {
        auto* annots = static_cast<TPDFArray*>(src);
        for (int32_t i = 0; i < annots->itemCount(); ++i) {
          importAnnotationItem(reader, annots, i, newArray, ignoreDest, fixBadSignAnnot, renameDuplicate, memo);
        }
      }
    } catch (...) {
      destroyPDFObject(newArray);
      throw;
    }
    writeUnshared(newArray);
    freeAndNilSafe(rec.objs);
    rec.objNumber = -1;  // filled: nothing left for the closing step
  }
  keepFieldParents(reader);
}
