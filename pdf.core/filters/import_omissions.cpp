// What an import leaves out of its output when the writer is told to remove
// the interactive form or the embedded files: the objects that are the part
// itself, told by their own entries, so that every walk and every copy of an
// import decides alike whichever way it reached them.
#include "pdf_filters.h"

namespace {

bool hasKey(const TPDFDictionary* d, const char* key) { return d->indexOfKey(key) >= 0; }

const TPDFDictionary* dictionaryOf(const TPDFObject* o) {
  if (!o) return nullptr;
  if (o->getType() == PDF_DICTIONARY) return static_cast<const TPDFDictionary*>(o);
  if (o->getType() == PDF_STREAM) return static_cast<const TPDFStream*>(o)->Attributes();
  return nullptr;
}

// A widget belongs to the form; so does every node of a field tree, which a
// widget may be merged with. A node without FT (a name-only parent, or a kid
// that inherits its type) still has T and a tree link, and no Type or Subtype.
bool formObject(const TPDFDictionary* d) {
  if (getSubtypeName(d) == "Widget" || hasKey(d, "FT")) return true;
  return hasKey(d, "T") && (hasKey(d, "Kids") || hasKey(d, "Parent")) && !hasKey(d, "Type") &&
         !hasKey(d, "Subtype");
}

bool embeddedFileObject(const TPDFObject* o, const TPDFDictionary* d) {
  if (o->getType() == PDF_STREAM) return getTypeName(d) == "EmbeddedFile";
  return getSubtypeName(d) == "FileAttachment";
}

bool omittedItself(const TPDFObject* o, const TPDFDictionary* d, uint8_t omissions) {
  return ((omissions & omitFormFields) && o->getType() == PDF_DICTIONARY && formObject(d)) ||
         ((omissions & omitEmbeddedFiles) && embeddedFileObject(o, d));
}

}  // namespace

bool importOmits(const TPDFObject* obj, uint8_t omissions, TPDFDocument* resolver) {
  if (!omissions) return false;
  const TPDFDictionary* d = dictionaryOf(obj);
  if (!d) return false;
  if (omittedItself(obj, d, omissions)) return true;
  if (!resolver || obj->getType() != PDF_DICTIONARY || getTypeName(d) != "OBJR") return false;
  // One step only: what the reference names is judged by its own entries.
  TPDFObject* target = d->ValueByName("Obj");
  if (target && target->getType() == PDF_REFERENCE) {
    TPDFObject* r = resolver->getDirectPDFObject(target, false);
    target = r && r != target && r->getType() != PDF_REFERENCE ? r : nullptr;
  }
  const TPDFDictionary* td = dictionaryOf(target);
  return td && omittedItself(target, td, omissions);
}

bool importOmitsEntry(const RawByteString& key, uint8_t omissions) {
  return (omissions & omitEmbeddedFiles) && (key == "AF" || key == "EF");
}

TEnumModeSet withImportOmissions(const TPDFDocument* doc, TEnumModeSet flags) {
  if (!doc) return flags;
  if (doc->importOmissions & omitFormFields) flags |= walkOmitsFormFields;
  if (doc->importOmissions & omitEmbeddedFiles) flags |= walkOmitsEmbeddedFiles;
  return flags;
}

uint8_t walkOmissions(TEnumModeSet flags) {
  return uint8_t((flags.contains(walkOmitsFormFields) ? omitFormFields : 0) |
                 (flags.contains(walkOmitsEmbeddedFiles) ? omitEmbeddedFiles : 0));
}
