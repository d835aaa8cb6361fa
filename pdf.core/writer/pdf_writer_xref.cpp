// Cross-reference output: the classic table (one section or subsections), the
// cross-reference stream, and update sections appended to a written file.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pdf_exception.h"
#include "pdf_filters.h"
#include "pdf_writer.h"

// Each line is exactly 20 bytes: a 10-digit zero-padded offset, generation 00000, 'n' and CR LF,
// so 1234 gives "0000001234 00000 n\r\n". Offsets outside 0..9999999999 go through snprintf and
// can give a longer line.
RawByteString xrefEntryLine(int64_t offset) {
  char b[32];
  if (offset < 0 || offset > 9999999999LL) {
    std::snprintf(b, sizeof b, "%010lld 00000 n\r\n", static_cast<long long>(offset));
    return b;
  }
  // The common case without printf: one line per object of the output.
  for (int i = 9; i >= 0; --i) {
    b[i] = static_cast<char>('0' + offset % 10);
    offset /= 10;
  }
  std::memcpy(b + 10, " 00000 n\r\n", 10);
  return RawByteString(b, 20);
}

// Written for every entry that holds no positive offset.
const char* const kXrefFreeLine = "0000000000 65535 f\r\n";

void TPDFWriter::writeXrefTable(bool optimize) {
  // A linearized file is planned and written whole by writeLinearizedDocument;
  // its cross-reference sections are part of that plan.
  if (FLinearize) throw EPDFError("writeXrefTable: a linearizing writer is written by writeLinearizedDocument");
  setStatusText("Writing Xref table");
  // Runs once per writer, only after the objects were written and only with a non-empty catalog;
  // an aborted job writes nothing.
  if (Aborted() || step_writeXref || !Catalog || Catalog->ItemCount() == 0 || !step_writeObjects) {
    return;
  }
  step_writeXref = true;
  // PDF/A-1 knows no cross-reference streams; nothing was packed for it
  // (unless PDF/A was chosen after objects were already packed).
  if (FCompressObjects && FPDFA && FPDFA_part == "1" &&
      (!FIgnoreObjectsList || FIgnoreObjectsList->ItemCount() == 0)) {
    FCompressObjects = false;
  }
  // Packed objects need a cross-reference stream; otherwise optimize picks subsections over one
  // section starting at 0.
  if (FCompressObjects) {
    writeXrefStream(FXrefArray, prevStartXref, 0);
  } else if (optimize) {
    writeXrefSubsections(FXrefArray, true);
  } else {
    writeXrefSingleSection(FXrefArray);
  }
}

void TPDFWriter::writeXrefSingleSection(const TInt64Array& xref) {
  if (Aborted() || !FS) return;
  // Recorded before anything is written, so startxref points at the "xref" keyword; it is set even
  // when the table is empty and nothing follows.
  startXref = FS_Position;
  const size_t n = xref.size();
  if (n == 0) return;
  writeString("xref\r\n");
  flushBuffer();
  writeString("0 " + std::to_string(n) + "\r\n");
  for (size_t i = 0; i < n; ++i) {
    if (Aborted()) return;
    if (processMessages && (i & 1023) == 0) processMessages();
    // Entries of 0 or below become free lines, keeping one line for each number from 0 to n-1;
    // messages are processed every 1024 entries.
    writeString(xref[i] > 0 ? xrefEntryLine(xref[i]) : RawByteString(kXrefFreeLine));
  }
  flushBuffer();
}

void TPDFWriter::writeXrefSubsections(const TInt64Array& xref, bool splitAtEveryFreeRun) {
  if (Aborted() || !FS) return;
  startXref = FS_Position;
  const int64_t n = static_cast<int64_t>(xref.size());
  if (n == 0) return;
  writeString("xref\r\n");
  flushBuffer();
  // A run of free entries at least threshold long ends a subsection and is left out of the table;
  // shorter runs stay inside as free lines.
  const int64_t threshold = splitAtEveryFreeRun ? 1 : 5;
  auto subsection = [&](int64_t a, int64_t b) {
    // Skips a range that ends at or before 0, such as (0, -1) from a free run that starts at entry
    // 0.
    if (a <= 0 && b <= 0) return;
    writeString(std::to_string(a) + " " + std::to_string(b - a + 1) + "\r\n");
    for (int64_t i = a; i <= b; ++i) writeString(xref[i] > 0 ? xrefEntryLine(xref[i]) : RawByteString(kXrefFreeLine));
  };
  // With threshold 1 and xref {0,10,20,0,0,30}: the free entry 0 gives subsection(0,-1), which is
  // skipped, and s=1; entries 1-2 and the free run 3-4 give "1 2" and s=5; the loop stops at p=6
  // and the final call writes "5 1".
  int64_t p = 0, s = 0;
  while (p < n) {
    while (p < n && xref[p] >= 1) ++p;
    int64_t run = 0;
    while (p + run < n && xref[p + run] <= 0) ++run;
    if (run >= threshold) {
      subsection(s, p - 1);
      s = p + run;
    }
    p += run;
  }
  if (s < p) subsection(s, n - 1);
  flushBuffer();
}

void TPDFWriter::writeXrefStream(const TInt64Array& xref, int64_t prev, int32_t extraSize) {
  setStatusText("Writing compressed xref table");
  if (Aborted() || !FS) return;
  startXref = FS_Position;
  TPDFStream* stm = TPDFStream::createStream();
  try {
    // The stream gets its number from getLastObjectNumber; the table is grown to reach it, and its
    // entry holds the stream's own offset, so the stream lists itself.
    const int32_t num = getLastObjectNumber(false, false, nullptr);
    stm->setObjectNumber(num);
    TInt64Array table = xref;
    if (static_cast<int32_t>(table.size()) <= num) table.resize(static_cast<size_t>(num) + 1, 0);
    table[num] = startXref;

    // Field 2 is as wide as the bytes of startXref, the largest offset: 70000 needs 17 bits, so w2
    // = 3.
    const int32_t bits = startXref >= 2147483647 ? bitLength64(static_cast<uint64_t>(startXref))
                                                 : bitLength32(static_cast<uint32_t>(startXref));
    const int32_t w2 = std::max(1, (bits + 7) / 8);
    uint32_t maxN = 0;
    if (FCompessedStreamList) {
      for (TPDFObject* o : FCompessedStreamList->FList) {
        if (!o || o->getType() != PDF_STREAM) continue;
        TPDFNumber* nObj = static_cast<TPDFStream*>(o)->Attributes()->PDFNumberByName("N");
        if (nObj) maxN = std::max<uint32_t>(maxN, static_cast<uint32_t>(nObj->Value()));
      }
    }
    // Without a previous section, field 3 is widened to hold the 0xFFFF written for free entries
    // (16 bits, so w3 >= 2); otherwise it follows the largest /N of the packed object streams.
    if (prev <= 0) maxN = std::max<uint32_t>(maxN, 0xFFFF);
    const int32_t w3 = std::max(1, (bitLength32(maxN) + 7) / 8);

    RawByteString data;
    data.reserve(table.size() * static_cast<size_t>(1 + w2 + w3));
    auto field2 = [&](uint64_t v) {
      data += w2 <= 4 ? encodeBigEndian32(static_cast<uint32_t>(v), w2) : encodeBigEndian64(v, w2);
    };
    for (size_t i = 0; i < table.size(); ++i) {
      const int64_t e = table[i];
      TPDFDictionary* rec = nullptr;
      // An entry of -2 with a dictionary record becomes a type-2 entry: the record's Parent is the
      // containing stream and its Index the position in it.
      if (e == -2 && FIgnoreObjectsList) {
        TPDFObject* r = FIgnoreObjectsList->objByNum(static_cast<int32_t>(i));
        if (r && r->RefCount >= 0 && r->getType() == PDF_DICTIONARY) rec = static_cast<TPDFDictionary*>(r);
      }
      if (e > 0) {
        data += '\x01';
        field2(static_cast<uint64_t>(e));
        data += encodeBigEndian32(0, w3);
      } else if (rec) {
        TPDFNumber* parent = rec->PDFNumberByName("Parent");
        TPDFNumber* index = rec->PDFNumberByName("Index");
        data += '\x02';
        field2(parent ? static_cast<uint64_t>(parent->Value()) : 0);
        data += encodeBigEndian32(index ? static_cast<uint32_t>(index->Value()) : 0, w3);
      } else {
        // Free, and every entry without a place of its own, so that the
        // records stay in number order.
        data += '\x00';
        field2(0);
        data += encodeBigEndian32(0xFFFF, w3);
      }
    }
    TPDFDictionary* d = stm->Attributes();
    d->addNameItem("Type", "XRef");
    TPDFArray* w = TPDFArray::createArray();
    w->addItem(TPDFNumber::createNumber(1));
    w->addItem(TPDFNumber::createNumber(w2));
    w->addItem(TPDFNumber::createNumber(w3));
    d->addItem("W", w);
    // The stream dictionary carries the trailer keys Root, Info, ID, Encrypt and Prev.
    if (Catalog->objectNumber() > 0) d->addItem("Root", TPDFIndirectObject::createIndirect(Catalog->objectNumber()));
    if (Info && Info->objectNumber() > 0) d->addItem("Info", TPDFIndirectObject::createIndirect(Info->objectNumber()));
    if (!fileID.empty()) d->addItem("ID", TPDFLiteral::createString(fileID));
    if (FEncryptionObj) d->addItem("Encrypt", TPDFIndirectObject::createIndirect(FEncryptionObj->objectNumber()));
    if (prev > 0) d->addNumberItem("Prev", prev);
    // Size is the table length plus extraSize, and Index covers one range from 0 over the whole
    // table.
    d->addNumberItem("Size", static_cast<int64_t>(table.size()) + extraSize);
    TPDFArray* index = TPDFArray::createArray();
    index->addItem(TPDFNumber::createNumber(0));
    index->addItem(TPDFNumber::createNumber(static_cast<int64_t>(table.size())));
    d->addItem("Index", index);
    RawByteString packed = flateEncode(data);
    d->addNameItem("Filter", "FlateDecode");
    stm->setStreamContent(packed);
    std::string text;
    getObjectContent(stm, false, false, false, text);
    writeString(text);
    flushBuffer();
  } catch (...) {
    freeAndNilSafe(stm);
    throw;
  }
  freeAndNilSafe(stm);
}

void TPDFWriter::incrementalUpdate(TPDFObjectsList* list) {
  if (!list || list->ItemCount() == 0 || !FS) return;
  // The previous startxref, taken before anything is appended, becomes /Prev and chains this
  // revision to the earlier one.
  const int64_t prev = startXref;
  flushBuffer();
  std::vector<int32_t> written;
  for (TPDFObject* o : list->FList) {
    if (!o || o->objectNumber() <= 0) continue;
    const int32_t n = o->objectNumber();
    const bool isEncryptDict = FEncryptionObj && (o == FEncryptionObj || n == FEncryptionObj->objectNumber());
    std::string text;
    // Objects without a number or giving no text are skipped; the encryption dictionary itself is
    // written unencrypted.
    getObjectContent(o, FEncryptOutput && !isEncryptDict, false, false, text);
    if (text.empty()) continue;
    growXrefTable(n);
    // An object number written twice keeps its last offset.
    FXrefArray[n] = FS_Position;
    if (FLinearize) FXrefArrayLen[n] = static_cast<int32_t>(text.size());
    writeString(text);
    written.push_back(n);
  }
  flushBuffer();
  // The update's own cross-reference section: one subsection per run of
  // consecutive numbers, then the trailer and the file end, so that the
  // appended part is a complete revision.
  std::sort(written.begin(), written.end());
  // Repeated numbers appear once: {7,3,4,5,7} becomes {3,4,5,7}, written as subsections "3 3" and
  // "7 1".
  written.erase(std::unique(written.begin(), written.end()), written.end());
  startXref = FS_Position;
  writeString("xref\r\n");
  for (size_t i = 0; i < written.size();) {
    size_t j = i;
    while (j + 1 < written.size() && written[j + 1] == written[j] + 1) ++j;
    writeString(std::to_string(written[i]) + " " + std::to_string(j - i + 1) + "\r\n");
    for (size_t k = i; k <= j; ++k) writeString(xrefEntryLine(FXrefArray[written[k]]));
    i = j + 1;
  }
  // Size never shrinks across updates: it is the larger of the table length and the stored count,
  // which is then updated for the next revision.
  const int64_t size = std::max<int64_t>(static_cast<int64_t>(FXrefArray.size()), XrefSizeCount);
  XrefSizeCount = static_cast<int32_t>(size);
  RawByteString t = "trailer\r\n<<\r\n/Size " + std::to_string(size) + "\r\n";
  if (prev > 0) t += "/Prev " + std::to_string(prev) + "\r\n";
  if (Catalog && Catalog->objectNumber() > 0) t += "/Root " + std::to_string(Catalog->objectNumber()) + " 0 R\r\n";
  if (Info && Info->objectNumber() > 0) t += "/Info " + std::to_string(Info->objectNumber()) + " 0 R\r\n";
  if (!fileID.empty()) t += "/ID " + fileID + "\r\n";
  if (FEncryptionObj) t += "/Encrypt " + std::to_string(FEncryptionObj->objectNumber()) + " 0 R\r\n";
  t += ">>\r\nstartxref\r\n" + std::to_string(startXref) + "\r\n%%EOF\r\n";
  writeString(t);
  flushBuffer();
}
