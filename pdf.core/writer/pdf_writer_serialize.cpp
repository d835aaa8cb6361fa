// The output text of every object kind, the indirect-object frame, string and
// stream encryption, and the straight copy of stream data held in a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "interrupts.h"
#include "pdf_exception.h"
#include "pdf_numbers.h"
#include "input_file.h"
#include "pdf_writer.h"

#include <bit>
#include "system_errors.h"
#include "temp_files.h"
#include "utils.h"

namespace {

constexpr const char* kCRLF = "\r\n";

bool needsNoBlank(const TPDFObject* o) {
  switch (o->getType()) {
    case PDF_STRING:
    case PDF_NAME:
    case PDF_ARRAY:
    case PDF_DICTIONARY:
    case PDF_STREAM:
      return true;
    default:
      return false;
  }
}

}  // namespace

RawByteString escapeNameFromText(const RawByteString& s) {
  static const char* digits = "0123456789ABCDEF";
  RawByteString r;
  r.reserve(s.size());
  for (unsigned char c : s) {
    bool plain = c >= 0x21 && c <= 0x7E && !std::strchr("()<>[]{}/%#", c);
    if (plain) {
      r += static_cast<char>(c);
    } else {
      r += '#';
      r += digits[c >> 4];
      r += digits[c & 15];
    }
  }
  return r;
}

int32_t bitLength32(uint32_t v) { return static_cast<int32_t>(std::bit_width(v)); }

int32_t bitLength64(uint64_t v) { return static_cast<int32_t>(std::bit_width(v)); }

RawByteString encodeBigEndian32(uint32_t v, int32_t n) {
  RawByteString r;
  if (n <= 0) return r;
  for (int32_t i = n - 1; i >= 0; --i) {
    r += static_cast<char>(i < 4 ? (v >> (8 * i)) & 0xFF : 0);
  }
  return r;
}

RawByteString encodeBigEndian64(uint64_t v, int32_t n) {
  RawByteString r;
  if (n <= 0) return r;
  for (int32_t i = n - 1; i >= 0; --i) {
    r += static_cast<char>(i < 8 ? (v >> (8 * i)) & 0xFF : 0);
  }
  return r;
}

void TPDFWriter::serializeValue(TPDFObject* obj, int32_t containerNum, bool encrypt,
                                std::string& out, int depth) {
  // Direct objects nest only as deep as the parser allows; anything deeper is
  // a cycle of direct pointers or a hostile construction.
  if (depth > kMaxNesting) throw EPDFError("Object nesting too deep to write");
  switch (obj->getType()) {
    case PDF_BOOLEAN:
      out += static_cast<TPDFBoolean*>(obj)->Value() ? "true" : "false";
      break;
    case PDF_NUMBER: {
      auto* n = static_cast<TPDFNumber*>(obj);
      if (n->isRealNumber()) {
        if (n->FKeepDigits) appendExactReal(out, n->RealValue());
        else appendReal(out, n->RealValue());
      } else {
        appendInt64(out, n->Value());
      }
      break;
    }
    case PDF_STRING: {
      auto* s = static_cast<TPDFString*>(obj);
      const RawByteString* v = &s->Value();
      RawByteString enc;
      bool isEncryptDict = FEncryptionObj && containerNum == FEncryptionObj->objectNumber();
      if (encrypt && !FEncryptOnlyAttachments && !isEncryptDict && PDFEncryption) {
        enc = PDFEncryption->encryptObjectData(PDFEncryption->Cipher, containerNum, *v);
        v = &enc;
      }
      if (s->isHexString()) {
        out += '<';
        out += bytesToHex(*v, 32);
        out += '>';
      } else {
        out += '(';
        appendEscapedLiteralString(out, *v);
        out += ')';
      }
      break;
    }
    case PDF_NAME:
      out += '/';
      out += escapeNameChars(static_cast<TPDFName*>(obj)->Value());
      break;
    case PDF_ARRAY: {
      auto* a = static_cast<TPDFArray*>(obj);
      out += '[';
      bool first = true;
      for (TPDFObject* item : a->FArray) {
        if (!item) continue;
        if (!first && !needsNoBlank(item)) out += ' ';
        serializeValue(item, containerNum, encrypt, out, depth + 1);
        first = false;
      }
      out += ']';
      break;
    }
    case PDF_DICTIONARY: {
      auto* d = static_cast<TPDFDictionary*>(obj);
      out += "<<";
      const size_t n = d->FArrayKey.size();
      for (size_t i = 0; i < n; ++i) {
        TPDFObject* v = d->FArrayValue[i];
        if (!v) continue;
        out += '/';
        out += escapeNameChars(d->FArrayKey[i]);
        if (!needsNoBlank(v)) out += ' ';
        serializeValue(v, containerNum, encrypt, out, depth + 1);
      }
      out += ">>";
      break;
    }
    case PDF_STREAM:
      // A stream is only ever an indirect object; nested, its text would be
      // invalid. Write its dictionary so the output stays parseable.
      serializeValue(static_cast<TPDFStream*>(obj)->Attributes(), containerNum, encrypt, out,
                     depth + 1);
      break;
    case PDF_NULL:
      out += "null";
      break;
    case PDF_REFERENCE:
      appendInt64(out, obj->objectNumber());
      out += " 0 R";
      break;
    case PDF_LITERAL:
      out += static_cast<TPDFLiteral*>(obj)->Value();
      break;
    default:
      // What a damaged file held where a value belongs (a stray "R" or "]",
      // an unknown word): written as null, so that a dictionary keeps its
      // keys and values paired.
      out += "null";
      break;
  }
}

void TPDFWriter::copyFileRange(const TPDFStream* stm, int64_t len, TStream* to, int32_t encryptAs) {
  auto put = [&](const char* data, size_t n) {
    if (to) {
      to->write(data, static_cast<int64_t>(n));
    } else {
      FS->write(data, static_cast<int64_t>(n));
      FS_Position += static_cast<int64_t>(n);
    }
  };
  RawByteString sealed;
  if (encryptAs >= 0) {
    if (!to) flushBuffer();
    PDFEncryption->beginPieces(PDFEncryption->Cipher, encryptAs, sealed);
    put(sealed.data(), sealed.size());
  }
  if (len <= 0) {
    if (encryptAs >= 0) {
      sealed.clear();
      PDFEncryption->endPieces(sealed);
      put(sealed.data(), sealed.size());
    }
    return;
  }
  // Data of an input come through the file that was parsed; only a stream's
  // own swap file, which nobody else can reach, is opened by its name.
  const int64_t offset = stm->FStreamPointer;
  int swapFd = -1;
  struct CloseSwap {
    int& fd;
    ~CloseSwap() {
      if (fd >= 0) ::close(fd);
    }
  } closeSwap{swapFd};
  if (!stm->FSource) {
    swapFd = ::open(stm->FLocation.c_str(), O_RDONLY | O_CLOEXEC);
    if (swapFd < 0) throw EPDFError("Cannot open \"" + stm->FLocation + "\": " + openFailureText(errno));
  }
  if (!to) flushBuffer();
  static constexpr int64_t kBlock = 1 << 20;
  std::string buf(static_cast<size_t>(std::min<int64_t>(len, kBlock)), '\0');
  int64_t done = 0;
  while (done < len) {
    // A copy of any length hears a stop between blocks.
    stopIfInterrupted();
    size_t want = static_cast<size_t>(std::min<int64_t>(len - done, kBlock));
    if (stm->FSource) {
      stm->FSource->readExactly(offset + done, buf.data(), want);
    } else {
      ssize_t n = ::pread(swapFd, buf.data(), want, offset + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EPDFError("Cannot read stream data from \"" + stm->FLocation + "\"");
      want = static_cast<size_t>(n);
    }
    if (encryptAs >= 0) {
      sealed.clear();
      PDFEncryption->encryptPiece(buf.data(), want, sealed);
      put(sealed.data(), sealed.size());
    } else {
      put(buf.data(), want);
    }
    done += static_cast<int64_t>(want);
  }
  if (encryptAs >= 0) {
    sealed.clear();
    PDFEncryption->endPieces(sealed);
    put(sealed.data(), sealed.size());
  }
}

bool TPDFWriter::copiesFromFile(TPDFObject* obj) const {
  return obj && obj->getType() == PDF_STREAM && static_cast<TPDFStream*>(obj)->streamType() == DISK_STM &&
         !static_cast<TPDFStream*>(obj)->FLocation.empty() && static_cast<TPDFStream*>(obj)->FStreamPointer >= 0;
}

bool TPDFWriter::writesFromFile(TPDFObject* obj, bool encrypt) const {
  if (encrypt) return copiesFromFile(obj);
  return obj && obj->getType() == PDF_STREAM && static_cast<TPDFStream*>(obj)->streamType() == DISK_STM;
}

void TPDFWriter::fileStreamHead(TPDFStream* stm, int32_t objNum, bool onlyObject, bool encrypt, std::string& head,
                                TFileStreamCopy& copy) {
  TPDFDictionary* dict = stm->Attributes();
  if (!dict) {
    stm->FAttributes = TPDFDictionary::createDictionary();
    dict = stm->FAttributes;
    dict->setObjectNumber(objNum);
  }
  bool encStrings = false;
  copy.encryptData = encrypt && streamEncryption(stm, dict, objNum, encStrings);
  if (!encrypt) encStrings = false;
  if (!dict->ValueByName("Filter")) dict->removeItem("DecodeParms");
  // Exactly Length bytes are copied, never more than the backing file
  // held past the data's start when it was parsed; a missing Length means
  // the whole data only for the stream's own swap file.
  const int64_t fileSize = stm->FSource ? stm->FSource->size() : fileSizeByName(stm->FLocation);
  int64_t available = fileSize - stm->FStreamPointer;
  if (available < 0) available = 0;
  int64_t len = 0;
  TPDFNumber* lenObj = dict->PDFNumberByName("Length");
  if (lenObj && !lenObj->isRealNumber()) {
    len = lenObj->Value();
  } else if (stm->FStreamSize > 0) {
    len = stm->FStreamSize;  // Length given indirectly: the size read with it
  } else if (!dict->ValueByName("Length") && !stm->FReaderDocument) {
    len = available;
  }
  if (len < 0) len = 0;
  if (len > available) len = available;
  copy.length = len;
  copy.written = copy.encryptData ? TPDFEncryption::encryptedSize(PDFEncryption->Cipher, len) : len;
  dict->addItem("Length", TPDFNumber::createNumber(copy.written));
  head.clear();
  if (!onlyObject) {
    appendInt64(head, objNum);
    head += " 0 obj\r\n";
  }
  serializeValue(dict, objNum, encStrings, head, 0);
  head += "stream\r\n";
}

void TPDFWriter::copyStreamData(TPDFStream* stm, const TFileStreamCopy& copy, int32_t objNum, TStream& to) {
  copyFileRange(stm, copy.length, &to, copy.encryptData ? objNum : -1);
}

namespace {

// Puts /Crypt in front of a stream's filters, with parm (nil: the Identity
// default, written as null) as its parameters, one parameter entry per
// filter so that readers pair them.
void prependCryptFilter(TPDFDictionary* dict, TPDFDictionary* parm) {
  TPDFObject* f = dict->ValueByName("Filter");
  TPDFArray* filters = TPDFArray::createArray();
  filters->addItem(TPDFName::createName("Crypt"));
  int32_t before = 0;  // filters that were there
  if (f && f->getType() == PDF_ARRAY) {
    for (TPDFObject* it : static_cast<TPDFArray*>(f)->FArray) {
      if (!it) continue;
      filters->addItem(copyPDFObject(it));
      ++before;
    }
  } else if (f && f->getType() == PDF_NAME) {
    filters->addItem(TPDFName::createName(static_cast<TPDFName*>(f)->Value()));
    before = 1;
  }
  TPDFObject* dp = dict->ValueByName("DecodeParms");
  TPDFArray* parms = TPDFArray::createArray();
  parms->addItem(parm ? static_cast<TPDFObject*>(parm) : TPDFNull::createNull());
  if (dp && dp->getType() == PDF_ARRAY) {
    for (TPDFObject* it : static_cast<TPDFArray*>(dp)->FArray) parms->addItem(it ? copyPDFObject(it) : TPDFNull::createNull());
  } else if (dp && before > 0) {
    parms->addItem(copyPDFObject(dp));
  }
  while (parms->itemCount() < filters->itemCount()) parms->addItem(TPDFNull::createNull());
  dict->addItem("Filter", filters);
  if (!parm && !dp) {
    destroyPDFObject(parms);
  } else {
    dict->addItem("DecodeParms", parms);
  }
}

// Takes the crypt filters an input brought out of a stream's filters, with
// their parameters: reading applied each (Identity or another entry of the
// input's CF), so its data are in the clear here, and the marking would keep
// readers from decrypting what this output encrypts (or, where the handler
// knows no crypt filters, make them decrypt clear data). What the stream is
// to be, encrypted or left in the clear, is then decided and marked afresh.
void dropInputCryptFilters(TPDFDictionary* dict) {
  TPDFObject* f = dict->ValueByName("Filter");
  TPDFObject* dp = dict->ValueByName("DecodeParms");
  if (f && f->getType() == PDF_NAME) {
    if (static_cast<TPDFName*>(f)->Value() != "Crypt") return;
    dict->removeItem("Filter", true);
    dict->removeItem("DecodeParms", true);
    return;
  }
  if (!f || f->getType() != PDF_ARRAY) return;
  auto* filters = static_cast<TPDFArray*>(f);
  auto* parms = dp && dp->getType() == PDF_ARRAY ? static_cast<TPDFArray*>(dp) : nullptr;
  for (int32_t i = filters->itemCount() - 1; i >= 0; --i) {
    TPDFObject* it = filters->getItems(i);
    if (!it || it->getType() != PDF_NAME || static_cast<TPDFName*>(it)->Value() != "Crypt") continue;
    filters->removeItem(i, true);
    if (parms && i < parms->itemCount()) parms->removeItem(i, true);
  }
  if (filters->itemCount() == 0) {
    dict->removeItem("Filter", true);
    dict->removeItem("DecodeParms", true);
  } else if (parms && parms->itemCount() == 0) {
    dict->removeItem("DecodeParms", true);
  }
}

}  // namespace

bool TPDFWriter::streamEncryption(TPDFStream* stm, TPDFDictionary* dict, int32_t objNum, bool& enc) {
  enc = true;
  if (!PDFEncryption) return false;
  dropInputCryptFilters(dict);
  if (FEncryptOnlyAttachments) {
    // Every embedded file is encrypted, however it arrived: a reader
    // applies the EFF filter to each of them.
    if (stm->FEncryptAttachment || getTypeName(dict) == "EmbeddedFile" || FAttachmentStreams.count(objNum)) {
      stm->FEncryptAttachment = false;
      TPDFDictionary* parm = TPDFDictionary::createDictionary();
      parm->addNameItem("Name", "StdCF");
      prependCryptFilter(dict, parm);
    } else {
      enc = false;
    }
  }
  if (enc && !FEncryptMetadata && !FEncryptOnlyAttachments && getTypeName(dict) == "Metadata") {
    // Left in the clear through the Identity crypt filter, in front of the
    // filters its data are encoded with.
    prependCryptFilter(dict, nullptr);
    return false;
  }
  return enc;
}

void TPDFWriter::serializeStream(TPDFStream* stm, int32_t objNum, bool encrypt,
                                 bool dumpDiskStream, bool onlyObject, std::string& out) {
  TPDFDictionary* dict = stm->Attributes();
  if (!dict) {
    // A stream always has a dictionary; give a bare one its own.
    stm->FAttributes = TPDFDictionary::createDictionary();
    dict = stm->FAttributes;
    dict->setObjectNumber(objNum);
  }
  const bool backed = !stm->FLocation.empty() && stm->FStreamPointer != -1;

  if (dumpDiskStream && writesFromFile(stm, encrypt) && FS) {
    const int64_t start = FS_Position;
    std::string head;
    TFileStreamCopy copy;
    fileStreamHead(stm, objNum, onlyObject, encrypt, head, copy);
    writeString(head);
    flushBuffer();
    copyFileRange(stm, copy.length, nullptr, copy.encryptData ? objNum : -1);
    writeString("\r\nendstream\r\n");
    flushBuffer();
    out.clear();
    appendInt64(out, FS_Position - start + 8);
    if (backed) {
      stm->FStream.clear();
      stm->FStream.shrink_to_fit();
      stm->FStreamType = DISK_STM;
    }
    return;
  }

  if (stm->streamType() == DISK_STM) stm->loadStream();
  RawByteString data = stm->FStream;
  bool enc = encrypt;
  if (encrypt && streamEncryption(stm, dict, objNum, enc))
    data = PDFEncryption->encryptObjectData(PDFEncryption->Cipher, objNum, data);
  if (!dict->ValueByName("Filter")) dict->removeItem("DecodeParms");
  // Length always states the bytes written (decrypted input data is shorter
  // than the Length it was read with).
  TPDFNumber* lenObj = dict->PDFNumberByName("Length");
  if (!lenObj || lenObj->isRealNumber() || lenObj->Value() != static_cast<int64_t>(data.size())) {
    dict->addItem("Length", TPDFNumber::createNumber(static_cast<int64_t>(data.size())));
  }
  serializeValue(dict, objNum, enc, out, 0);
  out += "stream\r\n";
  out += data;
  out += "\r\nendstream";
  if (backed) {
    stm->FStream.clear();
    stm->FStream.shrink_to_fit();
    stm->FStreamType = DISK_STM;
  }
}

void TPDFWriter::getObjectContent(TPDFObject* obj, bool encryptOutput, bool onlyObject,
                                  bool dumpDiskStream, std::string& out) {
  if (!obj || Aborted()) return;
  const int32_t n = obj->objectNumber();
  if (obj->getType() == PDF_STREAM) {
    auto* stm = static_cast<TPDFStream*>(obj);
    if (dumpDiskStream && writesFromFile(stm, encryptOutput)) {
      serializeStream(stm, n, encryptOutput, true, onlyObject, out);
      return;
    }
    if (!onlyObject) {
      out.clear();
      appendInt64(out, n);
      out += " 0 obj\r\n";
    }
    serializeStream(stm, n, encryptOutput, false, onlyObject, out);
  } else {
    if (!onlyObject) {
      out.clear();
      appendInt64(out, n);
      out += " 0 obj\r\n";
    }
    serializeValue(obj, n, encryptOutput, out, 0);
  }
  if (!onlyObject) {
    out += kCRLF;
    out += "endobj\r\n";
  }
}

int64_t TPDFWriter::getObjectSize(TPDFObject* obj, bool encryptOutput, bool onlyObject) {
  // A buffer of its own: the size never depends on text left in tempBuf.
  std::string text;
  getObjectContent(obj, encryptOutput, onlyObject, false, text);
  return static_cast<int64_t>(text.size());
}
