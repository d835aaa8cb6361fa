// The PDF text form of an object tree (fingerprints and diagnostics; the
// writer's output serializer is separate but shares the real formatter).
#include "pdf_numbers.h"
#include "pdf_types.h"
#include "utils.h"

namespace {

constexpr char kCRLF[] = "\r\n";

void appendHex(RawByteString& out, const RawByteString& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  size_t n = 0;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
    if (++n % 33 == 0) out += kCRLF;  // lines of 33 bytes, also after the last
  }
}


// Marks an object as being written for the length of one call level.
struct WalkGuard {
  const TPDFObject* o;
  explicit WalkGuard(const TPDFObject* obj) : o(obj) { o->FWalkMark = true; }
  ~WalkGuard() { o->FWalkMark = false; }
};

void writeValue(RawByteString& out, TPDFObject* obj, int depth);

void adoptNumber(TPDFObject* child, int32_t number) {
  if (child->getType() != PDF_REFERENCE) child->setObjectNumber(number);
}

void writeStream(RawByteString& out, TPDFStream* s, int depth) {
  if (s->FStreamType == DISK_STM) s->loadStream();
  if (s->FStreamType != MEMORY_STM) return;
  TPDFDictionary* attrs = s->FAttributes;
  if (attrs) {
    if (attrs->ValueByName("DecodeParms") && !attrs->ValueByName("Filter"))
      attrs->removeItem("DecodeParms", true);
    attrs->setObjectNumber(s->objectNumber());
    writeValue(out, attrs, depth + 1);
  }
  out += "stream";
  out += kCRLF;
  out += s->FStream;
  out += kCRLF;
  out += "endstream";
  if (!s->FLocation.empty() && s->FStreamPointer != -1) {
    // Data that live in a file are read again when next needed.
    std::string().swap(s->FStream);
    s->FStreamType = DISK_STM;
  }
}

void writeValue(RawByteString& out, TPDFObject* obj, int depth) {
  if (!obj) {
    out += " null";
    return;
  }
  switch (obj->getType()) {
    case PDF_BOOLEAN:
      out += static_cast<TPDFBoolean*>(obj)->FValue ? " true" : " false";
      return;
    case PDF_NUMBER: {
      auto* n = static_cast<TPDFNumber*>(obj);
      out += ' ';
      if (n->FReal && n->FKeepDigits) appendExactReal(out, n->FRealValue);
      else if (n->FReal) appendReal(out, n->FRealValue);
      else appendInt64(out, n->FValue);
      return;
    }
    case PDF_STRING: {
      auto* s = static_cast<TPDFString*>(obj);
      if (s->FHexString) {
        out += kCRLF;
        out += '<';
        appendHex(out, s->FValue);
        out += '>';
      } else {
        out += " (";
        appendEscapedLiteralString(out, s->FValue);
        out += ')';
      }
      return;
    }
    case PDF_NAME:
      out += '/';
      for (char c : static_cast<TPDFName*>(obj)->FValue) {
        if (c == ' ') out += "#20";
        else out += c;
      }
      return;
    case PDF_NULL: out += " null"; return;
    case PDF_REFERENCE:
      out += ' ';
      appendInt64(out, obj->objectNumber());
      out += " 0 R";
      return;
    case PDF_LITERAL: out += static_cast<TPDFLiteral*>(obj)->FValue; return;
    case PDF_ARRAY:
    case PDF_DICTIONARY:
    case PDF_STREAM:
      break;
    default:
      return;
  }
  // Containers: a cycle of direct pointers, or nesting beyond what the engine
  // reads, is written as null rather than followed.
  if (obj->FWalkMark || depth > PDF_MAX_NESTING) {
    out += " null";
    return;
  }
  WalkGuard guard(obj);
  int32_t number = obj->objectNumber();
  if (obj->getType() == PDF_ARRAY) {
    auto* a = static_cast<TPDFArray*>(obj);
    out += '[';
    size_t open = out.size();
    for (size_t i = 0; i < a->FArray.size(); ++i) {
      TPDFObject* item = a->FArray[i];
      if (item) {
        adoptNumber(item, number);
        writeValue(out, item, depth + 1);
      }
      // The blank after "[" goes only after position 0, nil or not.
      if (i == 0 && out.size() > open && out[open] == ' ') out.erase(open, 1);
    }
    out += ']';
  } else if (obj->getType() == PDF_DICTIONARY) {
    auto* d = static_cast<TPDFDictionary*>(obj);
    out += "<<";
    for (size_t i = 0; i < d->FArrayKey.size(); ++i) {
      out += '/';
      out += d->FArrayKey[i];
      TPDFObject* v = d->FArrayValue[i];
      if (v) adoptNumber(v, number);
      writeValue(out, v, depth + 1);
    }
    out += ">>";
  } else {
    writeStream(out, static_cast<TPDFStream*>(obj), depth);
  }
}

}  // namespace

RawByteString pdfObjectToString(TPDFObject* obj, bool nested) {
  RawByteString out;
  if (!obj) return out;
  if (!nested) {
    appendInt64(out, obj->objectNumber());
    out += " 0 obj";
    out += kCRLF;
  }
  writeValue(out, obj, 0);
  if (!nested) {
    if (out.empty() || out.back() != '\n') out += kCRLF;
    out += "endobj";
    out += kCRLF;
  }
  return out;
}
