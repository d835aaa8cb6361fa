// The rewrite step: one input read whole, written again as linearized output.
#include "pdf_rewrite.h"

#include <unistd.h>

#include <memory>
#include <string_view>

#include "output_target.h"
#include "pdf_exception.h"
#include "pdf_linearize.h"
#include "pdf_reader.h"
#include "pdf_writer.h"
#include "temp_files.h"

// Named, not anonymous: batched (unity) compilation puts files together.
namespace rewrite_impl {

void setupOutput(TPDFWriter& w, TPDFReader& r, TMERGEparams& p) {
  if (!p.Ver.empty()) {
    w.setPDFVersion(p.Ver);
  } else {
    RawByteString v = r.PDFVersion();
    if (r.FExtensionLevel > 0) v += "_" + std::to_string(r.FExtensionLevel);
    w.setPDFVersion(v);
  }
  if (p.preservePDFA && r.isPDFA) {
    p.COS = false;
    w.setPDFA(true);
    w.setPDFA_part(r.PDFA_part);
    w.setPDFA_conformance(r.PDFA_conformance);
    if (r.PDFA_part == "1") w.setPDFVersion("1.4");
  }
  w.setCompressObjects(p.COS);
  if (p.encrypt) {
    w.setEncryptOutput(true);
    w.setUserPassword(p.userPwd);
    w.setOwnerPassword(p.ownerPwd);
    w.setEncryptionKeyLength(p.encryptKeyLength == 257 ? 256 : p.encryptKeyLength);
    w.setEncryptMetadata(p.encryptMeta);
    w.setEncryptOnlyAttachments(p.encryptOnlyAttachments);
    w.setPermissions(p.perms);
    if (p.encryptKeyLength >= 128) {
      if (p.aes) w.Cipher = AESCipher;
      if (p.encryptKeyLength == 256) w.Cipher = AES256Cipher;
      if (p.encryptKeyLength == 257) w.Cipher = AES256v2Cipher;
    }
  }
}

// The signature object's number, offset and length in the output, and the
// catalog's text; an object not carried over is -1 with no place.
void signatureBookkeeping(TPDFWriter& w, TMERGEparams& p) {
  const auto& map = w.FOLD_NEW_NUMBERS;
  const int32_t n = p.signObjNum > 0 && static_cast<size_t>(p.signObjNum) < map.size()
                        ? map[static_cast<size_t>(p.signObjNum)]
                        : 0;
  if (n <= 0 || static_cast<size_t>(n) >= w.XrefTable().size() || w.XrefTable()[static_cast<size_t>(n)] <= 0) {
    p.signObjNum = -1;
    p.signObjPos = 0;
    p.signObjLen = 0;
    return;
  }
  p.signObjNum = n;
  p.signObjPos = static_cast<int32_t>(w.XrefTable()[static_cast<size_t>(n)]);
  p.signObjLen = w.XrefTableLen()[static_cast<size_t>(n)];
}

}  // namespace rewrite_impl

using rewrite_impl::setupOutput;
using rewrite_impl::signatureBookkeeping;

int32_t rewritePDF(const UnicodeString& inFile, const UnicodeString& outFile, TMERGEparams& params,
                   TNotifyRecord& notify) {
  if (!fileExists(inFile)) return rewrite_rc::InputMissing;
  TObjectHeap heap;
  TObjectScope scope(heap);
  int32_t stage = rewrite_rc::Open;
  UnicodeString finalName;
  std::unique_ptr<TPDFReader> reader;
  std::unique_ptr<TPDFWriter> writer;
  bool aborted = false;
  try {
    try {
      reader = std::make_unique<TPDFReader>(inFile, params.User, false, -1, false, 1);
    } catch (const std::exception& e) {
      notify.ErrorMessage = e.what();
      // A refused password is told apart from an unreadable file.
      return std::string_view(e.what()).find("Bad user password") != std::string_view::npos ? rewrite_rc::Password
                                                                                            : rewrite_rc::Open;
    }
    if (!reader->Catalog) {
      return reader->isEncrypted() && reader->hasUserPassword() ? rewrite_rc::Password : rewrite_rc::Open;
    }
    stage = rewrite_rc::PageCount;
    if (reader->getNumberOfPages() <= 0) return rewrite_rc::PageCount;

    stage = rewrite_rc::WriterSetup;
    finalName = createTempBeside(outFile);
    writer = std::make_unique<TPDFWriter>(finalName, true, true, 1);
    setupOutput(*writer, *reader, params);

    stage = rewrite_rc::Header;
    if (notify.msgcallback) {
      writer->OnEventChange() = notify.msgcallback;
      notify.msgcallback(writer.get());
    }
    TPDFReader* r = reader.get();
    TPDFWriter* w = writer.get();
    // An abort asked for from the status event reaches the reader too.
    writer->processMessages = [r, w]() {
      if (w->Aborted() && !r->Aborted()) r->Abort();
    };
    writeLinearizedDocument(*writer, *reader, [&](TLinStep s) {
      switch (s) {
        case TLinStep::Plan: stage = rewrite_rc::Plan; break;
        case TLinStep::Pages: stage = rewrite_rc::Pages; break;
        case TLinStep::Objects: stage = rewrite_rc::Objects; break;
        case TLinStep::Assembly: stage = rewrite_rc::Xref; break;
        case TLinStep::Trailer: stage = rewrite_rc::Trailer; break;
        case TLinStep::Close: stage = rewrite_rc::Close; break;
      }
    });
    stage = rewrite_rc::Xref;
    if (params.importSignature && params.signObjNum > 0) signatureBookkeeping(*writer, params);
    if (params.importSignature && params.signObjNum != 0) {
      TPDFDictionary* cat = reader->Catalog;
      if (cat && cat->objectNumber() > 0) {
        params.signCatalogNum = cat->objectNumber();
        std::string text;
        writer->getObjectContent(cat, false, false, false, text);
        params.signCatalogStr = text;
      }
    }
    stage = rewrite_rc::FreeReader;
    reader->checkInputUnchanged();
    reader.reset();
    stage = rewrite_rc::Close;
    aborted = writer->Aborted();
    writer->closeFileStream();
    writer.reset();
    if (aborted) throw EPDFError("The job was aborted");

    stage = rewrite_rc::Place;
    const TFileIdentity existing = fileIdentity(outFile);
    placeOutput(finalName, outFile, existing.exists ? existing.mode : 0);
    return rewrite_rc::OK;
  } catch (const std::exception& e) {
    notify.ErrorMessage = e.what();
  } catch (...) {
  }
  try {
    if (writer && writer->Aborted()) aborted = true;
    if (reader && reader->Aborted()) aborted = true;
    writer.reset();
    reader.reset();
  } catch (...) {
  }
  if (!finalName.empty()) ::unlink(finalName.c_str());
  return aborted ? rewrite_rc::Aborted : stage;
}
