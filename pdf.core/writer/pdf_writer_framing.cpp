// Object output through the 64 KB buffer, the file header, the queued-object
// step and the trailer.
#include "pdf_exception.h"
#include "pdf_writer.h"

namespace {
// Once this many bytes are pending they go to FS; writeString and writePDFObject both test against
// it.
constexpr size_t kFlushAt = 65536;
}

// FS_Position grows by len when the bytes are buffered, so it counts every byte written, flushed
// or not, and offsets taken from it stay right. Without FS nothing is kept or counted.
void TPDFWriter::writeString(const char* data, size_t len) {
  if (!FS) return;
  STRING_BUFFER.append(data, len);
  FS_Position += static_cast<int64_t>(len);
  if (STRING_BUFFER.size() >= kFlushAt) flushBuffer();
}

void TPDFWriter::writeString(const RawByteString& s) { writeString(s.data(), s.size()); }

void TPDFWriter::flushBuffer() {
  // Buffered bytes reach FS only here; with no FS or an empty buffer nothing happens.
  if (!FS || STRING_BUFFER.empty()) return;
  FS->write(STRING_BUFFER.data(), static_cast<int64_t>(STRING_BUFFER.size()));
  STRING_BUFFER.clear();
}

void TPDFWriter::noteEmbeddedFileStreams(TPDFObject* obj) {
  // Bounded walk of the object's direct values: file specifications sit in
  // annotations, actions and arrays as often as on their own.
  std::vector<std::pair<TPDFObject*, int>> stack{{obj, 0}};
  while (!stack.empty()) {
    auto [o, depth] = stack.back();
    stack.pop_back();
    // Values nested more than 32 levels below obj are skipped, bounding the walk.
    if (depth > 32) continue;
    if (o->getType() == PDF_ARRAY) {
      for (TPDFObject* it : static_cast<TPDFArray*>(o)->FArray)
        if (it) stack.emplace_back(it, depth + 1);
    } else if (o->getType() == PDF_DICTIONARY) {
      auto* d = static_cast<TPDFDictionary*>(o);
      for (size_t i = 0; i < d->FArrayKey.size(); ++i) {
        TPDFObject* v = d->FArrayValue[i];
        if (!v) continue;
        // An EF dictionary is not walked further; each reference in it adds its object number to
        // FAttachmentStreams.
        if (d->FArrayKey[i] == "EF" && v->getType() == PDF_DICTIONARY) {
          for (TPDFObject* f : static_cast<TPDFDictionary*>(v)->FArrayValue)
            if (f && f->getType() == PDF_REFERENCE) FAttachmentStreams.insert(f->objectNumber());
        } else {
          stack.emplace_back(v, depth + 1);
        }
      }
    }
  }
}

void TPDFWriter::writePDFObject(TPDFObject* obj, bool writeToDisk, bool freeObj) {
  if (!obj) return;
  const int32_t n = obj->objectNumber();
  if (n <= 0) return;
  // Runs before the already-written test, so an object met again still has its embedded files
  // noted.
  if (FEncryptOutput && FEncryptOnlyAttachments) noteEmbeddedFileStreams(obj);
  // A number with an xref entry counts as written: the object is not written again, only freed if
  // asked.
  if (isObjectInXrefTable(n)) {
    if (freeObj) freeAndNilSafe(obj);
    return;
  }
  // A queued object is never freed here; writeToDisk true skips both the queue and the object
  // stream, which is how writeObjects sends queued objects out.
  if (!FSDirectWrite && !writeToDisk) {
    addToObjectsArray(obj, -1);
    return;
  }
  if (FCompressObjects && !writeToDisk && addToObjectStream(obj)) {
    if (freeObj) freeAndNilSafe(obj);
    return;
  }
  // An object to be freed is freed also when its write fails (a full disk):
  // nothing else holds it then.
  try {
    // The encryption dictionary, matched by pointer or by object number, is always written
    // unencrypted.
    const bool isEncryptDict = FEncryptionObj && (obj == FEncryptionObj || n == FEncryptionObj->objectNumber());
    const bool encrypt = FEncryptOutput && !isEncryptDict;
    tempBuf.clear();
    // Data held in a file go to the output in pieces, encrypted or not.
    if (writesFromFile(obj, encrypt) && FS) {
      growXrefTable(n);
      // Taken before any of the object's bytes are written, so the entry points at its first byte.
      FXrefArray[n] = FS_Position;
      getObjectContent(obj, encrypt, false, true, tempBuf);
      // Here tempBuf holds only a decimal length; std::stoll throws on other text, which the catch
      // below passes on after clearing.
      int64_t len = tempBuf.empty() ? 0 : std::stoll(tempBuf);
      tempBuf.clear();
      if (len > 0) writeString("endobj\r\n");
    } else {
      getObjectContent(obj, encrypt, false, false, tempBuf);
      // Empty content gets no xref entry, so the number still counts as unwritten.
      if (!tempBuf.empty()) {
        growXrefTable(n);
        // Example: FS_Position 1000 and 250 bytes of text give FXrefArray[n] = 1000 and
        // FS_Position 1250.
        FXrefArray[n] = FS_Position;
        if (FS) {
          STRING_BUFFER += tempBuf;
          FS_Position += static_cast<int64_t>(tempBuf.size());
          if (STRING_BUFFER.size() > kFlushAt - 1) flushBuffer();
        }
      }
      tempBuf.clear();
    }
  } catch (...) {
    tempBuf.clear();
    // A negative RefCount keeps the object from being freed, here as on the normal path below.
    if (freeObj && obj->RefCount >= 0) freePDFObject(obj);
    throw;
  }
  if (freeObj && obj->RefCount >= 0) freePDFObject(obj);
}

// Keeps the object only if it ended queued at FObjectsArray[n]; otherwise, whether written,
// already written, put in an object stream or failed, it is discarded unless RefCount is negative.
void TPDFWriter::writeUnshared(TPDFObject* obj) {
  if (!obj) return;
  const int32_t n = obj->objectNumber();
  if (n <= 0) return;  // neither written nor freed, as writePDFObject
  // Queued: the writer keeps it.
  auto kept = [&] { return n < static_cast<int32_t>(FObjectsArray.size()) && FObjectsArray[n] == obj; };
  try {
    writePDFObject(obj, false, false);
  } catch (...) {
    // A write that failed (a full disk) leaves the object to nobody.
    if (!kept() && obj->RefCount >= 0) discardPDFObject(obj);
    throw;
  }
  if (kept()) return;
  if (obj->RefCount >= 0) discardPDFObject(obj);
}

void TPDFWriter::writePDFObjectsList(TPDFObjectsList* objList, bool freeList) {
  if (!objList) return;
  for (TPDFObject* o : objList->FList) writePDFObject(o, false, false);
  if (freeList) {
    objList->clearObjRefs();
    delete objList;
  }
}

void TPDFWriter::writePDFObjectsArray(TPDFObjectsArray& objArray, bool freeObjs) {
  // Slots are held by reference: a freed object's slot is nulled in place, and a slot the queue or
  // first-page list took is nulled without freeing.
  for (TPDFObject*& o : objArray) {
    if (!o) continue;
    writePDFObject(o, false, false);
    if (!freeObjs) continue;
    // The queue and the first-page list own what they took: freeing it here
    // would leave them a dangling pointer.
    const int32_t n = o->objectNumber();
    const bool queued = n > 0 && n < static_cast<int32_t>(FObjectsArray.size()) && FObjectsArray[n] == o;
    const bool held = FirstPageObjects && n > 0 && FirstPageObjects->objByNum(n) == o;
    if (queued || held) {
      o = nullptr;
    } else {
      freeAndNilSafe(o);
    }
  }
}

// Bypasses STRING_BUFFER and FS_Position: the offset is fileSTRM's own position and FXrefArrayLen
// keeps the text's length. objStr is used only when encryption applies and it is non-empty.
void TPDFWriter::writePDFObjectToStream(TPDFObject* obj, TStream* fileSTRM,
                                        const RawByteString& objStr) {
  if (!obj || !fileSTRM) return;
  const int32_t n = obj->objectNumber();
  if (n <= 0 || isObjectInXrefTable(n)) return;
  const bool isEncryptDict = FEncryptionObj && (obj == FEncryptionObj || n == FEncryptionObj->objectNumber());
  std::string text;
  if (!FEncryptOutput || isEncryptDict) {
    getObjectContent(obj, false, false, false, text);
  } else if (!objStr.empty()) {
    text = objStr;
  } else {
    getObjectContent(obj, true, false, false, text);
  }
  growXrefTable(n);
  FXrefArray[n] = fileSTRM->position();
  if (static_cast<int32_t>(FXrefArrayLen.size()) <= n) FXrefArrayLen.resize(n + 1, 0);
  FXrefArrayLen[n] = static_cast<int32_t>(text.size());
  fileSTRM->write(text.data(), static_cast<int64_t>(text.size()));
}

void TPDFWriter::writeHeader() {
  // Repeat calls do nothing; the version is settled first because the header line prints
  // FBaseVersion.
  if (step_writeHeader) return;
  settleVersion(FCompressObjects);
  writeString("%PDF-" + FBaseVersion + "\r\n%\xE2\xE3\xCF\xD3\r\n");
  if (fileID.empty()) fileID = PDFEncryption->createInfoId(PDFEncryption->documentID);
  step_writeHeader = true;
}

void TPDFWriter::writeObjects() {
  setStatusText("Writing objects");
  if (Aborted() || !FS || step_writeObjects || !Catalog || Catalog->ItemCount() == 0) return;
  // The flag is set before the loop, so a repeated call writes nothing; the object stream is
  // flushed first, then each queued object goes straight out.
  step_writeObjects = true;
  if (FCompressObjects) flushObjectStream(false);
  for (size_t i = 0; i < FObjectsArray.size(); ++i) {
    if (FObjectsArray[i]) writePDFObject(FObjectsArray[i], true, false);
  }
}

void TPDFWriter::writeTrailer() {
  // Runs once, only after writeObjects and the xref step; the flag is set even when FS is missing.
  if (Aborted() || step_writeTrailer || !Catalog || Catalog->ItemCount() == 0 ||
      !step_writeObjects || !step_writeXref) {
    return;
  }
  step_writeTrailer = true;
  if (!FS) return;
  XrefSizeCount = static_cast<int32_t>(FXrefArray.size());
  // With compressed objects only startxref and %%EOF are written here. Example: 12 xref slots give
  // /Size 12 and XrefSizeCount 12.
  if (!FCompressObjects) {
    RawByteString t = "trailer\r\n<<\r\n/Size ";
    t += std::to_string(FXrefArray.size());
    t += "\r\n";
    if (Catalog->objectNumber() > 0) t += "/Root " + std::to_string(Catalog->objectNumber()) + " 0 R\r\n";
    if (Info && Info->objectNumber() > 0) t += "/Info " + std::to_string(Info->objectNumber()) + " 0 R\r\n";
    if (!fileID.empty()) t += "/ID " + fileID + "\r\n";
    if (FEncryptionObj) t += "/Encrypt " + std::to_string(FEncryptionObj->objectNumber()) + " 0 R\r\n";
    if (prevStartXref > 0) t += "/Prev " + std::to_string(prevStartXref) + "\r\n";
    t += ">>\r\n";
    writeString(t);
  }
  writeString("startxref\r\n" + std::to_string(startXref) +
              "\r\n%%EOF\r\n");
}
