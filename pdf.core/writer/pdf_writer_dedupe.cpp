// Duplicate font and colour-space removal inside the page import: an
// embedded font program or colour-space stream that an earlier page already
// brought into the output is mapped onto that output object instead of being
// written again.
#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_writer.h"
#include "crc_optlist.h"
#include "utils.h"

// Finds embedded font programs and colour-space streams that an earlier page import already put
// into the output, and maps their input object numbers onto the output objects instead of writing
// them again. Fonts are keyed by FontName with any subset tag removed (for example "ABCDEF+Arial"
// becomes "Arial") and match only if Flags, ItalicAngle and the CRC of the font file all agree.
// Colour-space streams are keyed by a CRC over their dictionary text and data. The first object
// seen under a key is copied and renumbered so its output number can be stored in
// FontDescriptorsCache or ColorSpacesCache, together with the page number it came from.
RawByteString stripSubsetTag(const RawByteString& name) {
  if (name.size() > 6 && name[6] == '+') return name.substr(7);
  return name;
}

// ok stays false for anything that is not a stream or whose content comes back empty, so such
// objects never match. With includeDict, the attributes are serialized in front of the data, so
// equal data under different dictionaries gives different fingerprints.
TStreamCRC streamCRC(TPDFObject* obj, bool includeDict, TPDFReader* reader) {
  TStreamCRC r;
  if (!obj || obj->getType() != PDF_STREAM) return r;
  auto* s = static_cast<TPDFStream*>(obj);
  const RawByteString data = GetStreamContentAsString(s, true, reader);
  if (data.empty()) return r;
  const RawByteString prefix = includeDict ? pdfObjectToString(s->Attributes(), false) : RawByteString();
  r.ok = true;
  r.crc = crc32OfString(prefix + data);
  return r;
}

namespace {

// Values that are not references come back unchanged. A failed lookup, a reference that resolves
// to itself, or one that resolves to another reference gives nullptr.
TPDFObject* resolve(TPDFReader* reader, TPDFObject* v) {
  if (!v || v->getType() != PDF_REFERENCE || !reader) return v;
  TPDFObject* o = reader->getDirectPDFObject(v, false);
  return o && o != v && o->getType() != PDF_REFERENCE ? o : nullptr;
}

// A missing cached Flags or ItalicAngle reads as -1, so it matches an input value only if that
// value is also -1.
int64_t numberOr(TPDFDictionary* d, const char* key, int64_t def) {
  TPDFNumber* n = d ? d->PDFNumberByName(key) : nullptr;
  return n ? n->Value() : def;
}

// Points the input number `in` at the output object `out`.
void mapNumber(TPDFWriter* w, int32_t in, int32_t out) {
  w->mapObjectNumber(in, out);
}

}  // namespace

void TPDFWriter::removeDuplicateResources(TPDFObjectsArray& PObjectArray, TPDFReader* reader) {
  if (!reader) return;
  // The page being imported gets the next page number. With 3 output pages this is 4, and it is
  // stored as OrigPage.
  const int32_t origPage = getNumberOfPages() + 1;
  // The output numbers the copy received: the descriptor (or stream) and,
  // through the references inside, the font file.
  auto renumberCopy = [&](TPDFObject* src) -> TPDFObject* {
    TPDFObject* copy = copyPDFObject(src);
    if (!copy) return nullptr;
    fixObjectNumber(copy, true, false, reader);
    return copy;
  };
  auto colourStream = [&](TPDFObject* refObj) {
    TPDFObject* stm = resolve(reader, refObj);
    if (!stm || stm->getType() != PDF_STREAM || refObj->getType() != PDF_REFERENCE) return;
    const int32_t in = refObj->objectNumber();
    const TStreamCRC crc = streamCRC(stm, true, reader);
    if (!crc.ok) return;  // no fingerprint, no match
    // The cache is keyed by the CRC written in decimal, so a CRC of 305419896 gives the key
    // "305419896".
    const RawByteString key = std::to_string(crc.crc);
    // A hit makes the input stream number point at the cached output object, and nothing new is
    // registered.
    if (TPDFObject* e = ColorSpacesCache->ValueByName(key)) {
      mapNumber(this, in, e->objectNumber());
      return;
    }
    TPDFObject* copy = renumberCopy(stm);
    if (!copy) return;
    TPDFDictionary* entry = TPDFDictionary::createDictionary();
    entry->setObjectNumber(copy->objectNumber());
    entry->addNumberItem("OrigPage", origPage);
    ColorSpacesCache->addItem(key, entry);
    // The cache entry keeps only the copy's object number; the copy is released.
    destroyPDFObject(copy);
  };

  // The try block is per object, so one damaged resource does not stop the objects after it.
  for (TPDFObject* obj : PObjectArray) {
    if (!obj) continue;
    try {
      if (obj->getType() == PDF_DICTIONARY) {
        auto* d = static_cast<TPDFDictionary*>(obj);
        const RawByteString type = getTypeName(d);
        if (type == "Font") {
          TPDFObject* fdRef = d->ValueByName("FontDescriptor");
          TPDFObject* fdObj = resolve(reader, fdRef);
          if (!fdObj || fdObj->getType() != PDF_DICTIONARY) continue;
          auto* fd = static_cast<TPDFDictionary*>(fdObj);
          TPDFObject* ffRef = fd->ValueByName("FontFile2");
          if (!ffRef) ffRef = fd->ValueByName("FontFile3");
          TPDFName* fontName = fd->PDFNameByName("FontName");
          if (!ffRef || !fontName) continue;
          const RawByteString key = stripSubsetTag(fontName->Value());
          if (key.empty()) continue;
          // The descriptor's input number comes from the reference when there is one; a direct
          // descriptor uses its own number.
          const int32_t fdIn = fdRef->getType() == PDF_REFERENCE ? fdRef->objectNumber() : fd->objectNumber();
          const TStreamCRC crc = streamCRC(resolve(reader, ffRef), false, reader);
          if (!crc.ok) continue;  // a failed fingerprint never matches
          if (TPDFObject* eo = FontDescriptorsCache->ValueByName(key)) {
            auto* e = static_cast<TPDFDictionary*>(eo);
            TPDFNumber* flags = fd->PDFNumberByName("Flags");
            TPDFNumber* angle = fd->PDFNumberByName("ItalicAngle");
            if (flags && flags->Value() != numberOr(e, "Flags", -1)) continue;
            if (angle && angle->Value() != numberOr(e, "ItalicAngle", -1)) continue;
            // FileCRC was stored as the unsigned CRC widened to 64 bits, so casting it back
            // compares exactly. A missing entry reads as 0.
            if (static_cast<uint32_t>(numberOr(e, "FileCRC", 0)) != crc.crc) continue;
            // Mapping a number onto its own output object, or from a missing number, would change
            // nothing.
            if (fdIn <= 0 || fdIn == e->objectNumber()) continue;
            mapNumber(this, fdIn, e->objectNumber());
            // The font program is written once: the duplicate's file is the
            // file already in the output.
            if (ffRef->getType() == PDF_REFERENCE) {
              // The font file is mapped to the FileNum recorded when the key was first seen. A
              // direct FontFile entry has no number of its own to map.
              mapNumber(this, ffRef->objectNumber(), static_cast<int32_t>(numberOr(e, "FileNum", -1)));
            }
            continue;
          }
          // A first occurrence with no input number could never be mapped onto later, so it is not
          // cached.
          if (fdIn <= 0) continue;
          TPDFObject* copy = renumberCopy(fd);
          if (!copy) continue;
          TPDFDictionary* entry = TPDFDictionary::createDictionary();
          entry->setObjectNumber(copy->objectNumber());
          TPDFNumber* flags = fd->PDFNumberByName("Flags");
          TPDFNumber* angle = fd->PDFNumberByName("ItalicAngle");
          if (flags) entry->addNumberItem("Flags", flags->Value());
          if (angle) entry->addNumberItem("ItalicAngle", angle->Value());
          entry->addNumberItem("FileCRC", static_cast<int64_t>(crc.crc));
          if (ffRef->getType() == PDF_REFERENCE) {
            // This is read after renumberCopy, which is what gives the referenced font file its
            // output number.
            entry->addNumberItem("FileNum", lookupNewObjectNumber(ffRef->objectNumber()));
          }
          entry->addNumberItem("OrigPage", origPage);
          FontDescriptorsCache->addItem(key, entry);
          destroyPDFObject(copy);
        } else if (type == "Page") {
          TPDFObject* res = resolve(reader, d->ValueByName("Resources"));
          if (!res || res->getType() != PDF_DICTIONARY) continue;
          TPDFObject* cs = resolve(reader, static_cast<TPDFDictionary*>(res)->ValueByName("ColorSpace"));
          if (!cs || cs->getType() != PDF_DICTIONARY) continue;
          auto* csd = static_cast<TPDFDictionary*>(cs);
          for (int32_t i = 0; i < csd->ItemCount(); ++i) {
            TPDFObject* v = csd->getItems(i).Value;
            if (!v || v->getType() != PDF_REFERENCE) continue;
            TPDFObject* r = resolve(reader, v);
            if (!r) continue;
            // In an array colour space such as an ICCBased one, each reference item is tried.
            // colourStream ignores items that do not resolve to streams.
            if (r->getType() == PDF_ARRAY) {
              for (TPDFObject* it : static_cast<TPDFArray*>(r)->FArray)
                if (it && it->getType() == PDF_REFERENCE) colourStream(it);
            } else if (r->getType() == PDF_STREAM) {
              colourStream(v);
            }
          }
        }
      } else if (obj->getType() == PDF_STREAM) {
        auto* s = static_cast<TPDFStream*>(obj);
        // Only XObject streams with an array ColorSpace are examined; a colour space given by name
        // is skipped.
        if (getTypeName(s->Attributes()) != "XObject") continue;
        TPDFObject* cs = resolve(reader, s->Attributes()->ValueByName("ColorSpace"));
        if (!cs || cs->getType() != PDF_ARRAY) continue;
        for (TPDFObject* it : static_cast<TPDFArray*>(cs)->FArray)
          if (it && it->getType() == PDF_REFERENCE) colourStream(it);
      }
    } catch (const EPDFError&) {
      // A damaged resource is simply not shared; the page import itself
      // reports what it cannot copy.
    }
  }
}
