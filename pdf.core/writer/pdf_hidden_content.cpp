// XObjects a viewer hides, written as empty forms.
#include "pdf_hidden_content.h"

#include "pdf_oc_visibility.h"
#include "pdf_types.h"

namespace {

// Builds a form XObject with an empty stream and a BBox of four zeros, under original's object
// number, so every reference to original reaches a form that draws nothing; only the number is
// read from original.
TPDFStream* emptyFormLike(const TPDFObject* original) {
  TPDFStream* form = TPDFStream::createStream();
  form->setObjectNumber(original->objectNumber());
  TPDFDictionary* a = form->Attributes();
  a->addNameItem("Type", "XObject");
  a->addNameItem("Subtype", "Form");
  TPDFArray* bbox = TPDFArray::createArray();
  for (int i = 0; i < 4; ++i) bbox->addItem(TPDFNumber::createNumber(0));
  a->addItem("BBox", bbox);
  form->setStreamContent(RawByteString());
  return form;
}

}  // namespace

TPDFObject* withoutHiddenContent(TOCVisibility& judge, TPDFObject* copy) {
  auto* stm = asStream(copy);
  if (!stm || !judge.active()) return copy;
  TPDFDictionary* attrs = stm->Attributes();
  if (!attrs) return copy;
  const RawByteString subtype = getSubtypeName(attrs);
  if (subtype != "Form" && subtype != "Image") return copy;
  if (!judge.hides(attrs->ValueByName("OC"))) return copy;
  // The number is taken from copy before copy is freed on the next line.
  TPDFStream* empty = emptyFormLike(copy);
  freeAndNilSafe(copy);
  return empty;
}
