// Object streams of compressed output: dictionaries and arrays are packed, up
// to 200 to a stream, and the cross-reference stream later lists each packed
// object by its stream's number and its index there.
#include "pdf_writer.h"

namespace {

constexpr int32_t kObjectsPerStream = 200;

// Only non-empty dictionaries and arrays can be packed.
bool packable(TPDFObject* obj) {
  if (obj->getType() == PDF_DICTIONARY) return static_cast<TPDFDictionary*>(obj)->ItemCount() > 0;
  if (obj->getType() == PDF_ARRAY) return static_cast<TPDFArray*>(obj)->itemCount() > 0;
  return false;
}

bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

bool TPDFWriter::addToObjectStream(TPDFObject* obj) {
  if (Aborted() || !obj) return false;
  // PDF/A-1 knows no object streams.
  if (FPDFA && FPDFA_part == "1") return false;
  const int32_t n = obj->objectNumber();
  if (n <= 0) return false;
  if (Catalog && n == Catalog->objectNumber()) return false;
  if (FEncryptionObj && (obj == FEncryptionObj || n == FEncryptionObj->objectNumber())) return false;
  if (FIgnoreObjectsList && FIgnoreObjectsList->objByNum(n)) return false;
  if (!packable(obj)) return false;

  if (index_ObjStm % kObjectsPerStream == 0) flushObjectStream(false);
  if (!obj_ObjStm) {
    TPDFStream* stm = TPDFStream::createStream();
    stm->RefCount = 1;
    stm->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    obj_ObjStm = stm;
  }

  // Packed objects are stored unframed and in clear: the object stream as a
  // whole is encrypted when it is written.
  std::string text;
  getObjectContent(obj, false, true, false, text);
  size_t b = 0, e = text.size();
  while (b < e && isBlankOrControl(text[b])) ++b;
  while (e > b && isBlankOrControl(text[e - 1])) --e;

  if (!header_ObjStm.empty()) header_ObjStm += ' ';
  header_ObjStm += std::to_string(n);
  header_ObjStm += ' ';
  header_ObjStm += std::to_string(offset_ObjStm);
  content_ObjStm.append(text, b, e - b);
  offset_ObjStm += static_cast<int64_t>(e - b);
  lastobj_ObjStm = n;

  TPDFDictionary* rec = TPDFDictionary::createDictionary();
  rec->setObjectNumber(n);
  rec->addNumberItem("Index", index_ObjStm);
  rec->addNumberItem("Parent", obj_ObjStm->objectNumber());
  rec->RefCount = 20000;
  FIgnoreObjectsList->addObject(rec);

  growXrefTable(n);
  FXrefArray[n] = -2;
  ++index_ObjStm;
  return true;
}

void TPDFWriter::flushObjectStream(bool lin) {
  if (index_ObjStm == 0 || !obj_ObjStm) {
    // A stream opens together with its first object, so an open stream
    // without objects is only a leftover.
    freeAndNilSafe(obj_ObjStm);
    return;
  }
  TPDFStream* stm = obj_ObjStm;
  header_ObjStm += ' ';
  TPDFDictionary* d = stm->Attributes();
  d->addNameItem("Type", "ObjStm");
  d->addNumberItem("N", index_ObjStm);
  d->addNumberItem("First", static_cast<int64_t>(header_ObjStm.size()));
  RawByteString data;
  data.reserve(header_ObjStm.size() + content_ObjStm.size());
  data += header_ObjStm;
  data += content_ObjStm;
  stm->setStreamContent(data);
  stm->compressStream("FlateDecode");

  header_ObjStm.clear();
  content_ObjStm.clear();
  index_ObjStm = 0;
  offset_ObjStm = 0;
  lastobj_ObjStm = 0;
  obj_ObjStm = nullptr;

  const int32_t num = stm->objectNumber();
  if (!lin) {
    writePDFObject(stm, false, false);
    if (isObjectInXrefTable(num)) {
      // Written: only the dictionary (N) is still needed.
      stm->FStream.clear();
      stm->FStream.shrink_to_fit();
      FCompessedStreamList->addObject(stm);
    }
    // Otherwise the queue of objects written at the end owns it.
    return;
  }
  FCompessedStreamList->addObject(stm);
  if (num < FSharedObjCOSIdx) {
    writePDFObjectToStream(stm, FLinFS.get(), RawByteString());
  } else {
    std::string text;
    getObjectContent(stm, FEncryptOutput, false, false, text);
    growXrefTable(num);
    if (static_cast<int32_t>(FXrefArrayLen.size()) <= num) {
      FXrefArrayLen.resize(static_cast<size_t>(num) + 1, 0);
    }
    FXrefArrayLen[num] = static_cast<int32_t>(text.size());
  }
}
