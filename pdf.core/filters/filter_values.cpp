// Small readers of decode-parameter values shared by predictors and chains.
#include <cmath>

#include "filters_internal.h"
#include "pdf_filters.h"

bool numberValue(TPDFObject* obj, int64_t& value) {
  if (!obj || obj->getType() != PDF_NUMBER) return false;
  auto* n = static_cast<TPDFNumber*>(obj);
  if (!n->isRealNumber()) {
    value = n->Value();
    return true;
  }
  const double d = n->RealValue();
  if (std::isnan(d)) return false;
  // Clamped so that a hostile real never makes the conversion undefined.
  if (d >= 9.2e18) value = int64_t(9200000000000000000LL);
  else if (d <= -9.2e18) value = -int64_t(9200000000000000000LL);
  else value = int64_t(d);
  return true;
}

TPDFObject* resolveWith(TPDFDocument* doc, TPDFObject* obj) {
  if (!obj || obj->getType() != PDF_REFERENCE) return obj;
  if (!doc) return nullptr;
  TPDFObject* r = doc->getDirectPDFObject(obj, false);
  // A chain the document gave up on comes back as a reference: nothing.
  return (r && r->getType() == PDF_REFERENCE) ? nullptr : r;
}

int64_t intEntry(TPDFDictionary* dict, const char* key, TPDFDocument* doc, int64_t def) {
  if (!dict) return def;
  int64_t v;
  if (numberValue(resolveWith(doc, dict->ValueByName(key)), v)) return v;
  return def;
}
