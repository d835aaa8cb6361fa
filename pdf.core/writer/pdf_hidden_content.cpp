// Hidden XObjects and hidden sections of form content, judged one object at
// a time: nothing is followed from object to object, so forms drawing forms
// (in cycles too) cost one look each.
#include "pdf_hidden_content.h"

#include <set>

#include "pdf_form_layer_marks.h"
#include "pdf_oc_visibility.h"
#include "pdf_reader.h"

namespace {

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

// The names of the form's Properties that a viewer hides: as the input's
// judgement made before the import changed any Properties has them (a form
// without Resources of its own judged by what draws it), else by its own.
std::set<RawByteString> hiddenFormMarks(TOCVisibility& judge, TPDFReader& reader, TPDFObject* form,
                                        TPDFDictionary* attrs) {
  if (reader.formLayerMarks)
    if (const std::set<RawByteString>* marks = reader.formLayerMarks->hidden(form->objectNumber())) return *marks;
  auto* res = asDictionary(reader.getDirectPDFObject(attrs->ValueByName("Resources"), false));
  return judge.hiddenNames(res ? asDictionary(reader.getDirectPDFObject(res->ValueByName("Properties"), false))
                               : nullptr);
}

}  // namespace

TPDFObject* withoutHiddenContent(TOCVisibility& judge, TPDFReader& reader, TPDFObject* copy) {
  auto* stm = asStream(copy);
  if (!stm || !judge.active()) return copy;
  TPDFDictionary* attrs = stm->Attributes();
  if (!attrs) return copy;
  const RawByteString subtype = getSubtypeName(attrs);
  if (subtype != "Form" && subtype != "Image") return copy;
  if (judge.hides(attrs->ValueByName("OC"))) {
    TPDFStream* empty = emptyFormLike(copy);
    freeAndNilSafe(copy);
    return empty;
  }
  if (subtype != "Form") return copy;
  try {
    const std::set<RawByteString> hidden = hiddenFormMarks(judge, reader, copy, attrs);
    if (!hidden.empty()) reader.deletePageMarkedContent(copy, hidden);
  } catch (...) {
    // The form keeps its content as it then stands.
  }
  return copy;
}
