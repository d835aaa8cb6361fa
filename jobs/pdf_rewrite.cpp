// The rewrite step: one input read whole, given the document settings of the
// options when it does not carry them yet, and written again as linearized
// output.
#include "pdf_rewrite.h"

#include <unistd.h>

#include <memory>
#include <string_view>

#include "attachment_file.h"
#include "output_settings.h"
#include "output_target.h"
#include "pdf_exception.h"
#include "pdf_linearize.h"
#include "pdf_reader.h"
#include "pdf_writer.h"
#include "pump.h"
#include "system_errors.h"
#include "temp_files.h"

// Named, not anonymous: batched (unity) compilation puts files together.
namespace rewrite_impl {

// The document settings of p, applied by an ordinary import of r's pages and
// document-level parts into plainFile: unencrypted and without object
// streams, which the linearizing pass adds. p takes back what the settings
// take from the input, as the merge's own pass does.
void applyDocumentSettings(TPDFReader& r, const UnicodeString& plainFile, TMERGEparams& p, int32_t& stage,
                           TNotifyRecord& notify, const RawByteString& producer) {
  stage = rewrite_rc::WriterSetup;
  TPDFWriter w(plainFile, false, true, 1);
  RawByteString version = r.PDFVersion();
  if (r.PDFExtensionLevel() > 0) version += "_" + std::to_string(r.PDFExtensionLevel());
  w.setPDFVersion(version);
  TMERGEparams removals = p;
  removals.COS = false;
  removals.encrypt = false;
  applyWriterOptions(w, removals);
  if (notify.msgcallback) {
    w.OnEventChange() = notify.msgcallback;
    notify.msgcallback(&w);
  }
  // An abort asked for from the status event stops the reader too; the
  // imports then return at once.
  auto abortCheck = [&] {
    processMessages();
    if (w.Aborted() && !r.Aborted()) r.Abort();
  };

  stage = rewrite_rc::Header;
  r.setLoadAllPDFStreamsToMemory(true);
  w.initReaderImport(&r);
  // PDF/A forbids encryption: an output to be encrypted claims nothing.
  const bool pdfa = p.preservePDFA && r.isPDFA && !p.encrypt;
  if (pdfa) {
    w.setPDFA(true);
    w.setPDFA_part(r.PDFA_part);
    w.setPDFA_conformance(p.PDFAConformanceLevel.empty() ? r.PDFA_conformance : p.PDFAConformanceLevel);
  }
  w.writeHeader();
  stage = rewrite_rc::Pages;
  const int32_t pages = r.getNumberOfPages();
  for (int32_t page = 1; page <= pages && !w.Aborted(); ++page) w.importPageObjects(&r, page, nullptr, false);
  w.flushBuffer();
  abortCheck();

  stage = rewrite_rc::OutputIntent;
  if (pdfa && !copyOutputIntent(r, w)) w.setPDFA(false);
  stage = rewrite_rc::DocInfo;
  const RawByteString creationDate = copyInputInfo(r, w);
  stage = rewrite_rc::Producer;
  if (!producer.empty()) w.Producer = producer;
  if (!creationDate.empty()) w.CreationDateStr = creationDate;
  stage = rewrite_rc::ViewerPrefs;
  applyInputViewerSettings(r, w, p);
  abortCheck();

  stage = rewrite_rc::Names;
  w.importNames(&r, false);
  abortCheck();
  if (!p.removeAnnotations) {
    stage = rewrite_rc::Annots;
    w.importAnnotations(&r, false, false, false);
    abortCheck();
  }
  if (!p.removeTaggedInfo) {
    stage = rewrite_rc::Tagged;
    w.importTaggedInfo(&r, true, false, false);
    abortCheck();
  }
  if (!p.removePageLabels) {
    stage = rewrite_rc::Labels;
    w.importPageLabels(&r);
    abortCheck();
  }
  if (!p.removeLayers) {
    stage = rewrite_rc::Layers;
    w.importLayers(&r);
    abortCheck();
  }
  if (!p.removeArticleThreads) {
    stage = rewrite_rc::Threads;
    w.importArticleThreads(&r);
    abortCheck();
  }
  if (!p.doNotImportOriginal) {
    stage = rewrite_rc::Outlines;
    w.importOutlines(&r, false, "", p.fixZoom, false, -1);
  }
  stage = rewrite_rc::Form;
  if (!p.removeAcroForms) w.importAcroForm(&r, false);
  // The input's open page stands unless the options name another.
  if (p.openAtPage < 2) p.openAtPage = getOpenActionPage(&r);
  abortCheck();
  stage = rewrite_rc::CatalogEntries;
  w.importCatalogEntries(&r, p.importSignature);
  w.auxXref.clear();

  stage = rewrite_rc::OptionSettings;
  applyOptionViewerSettings(w, p);
  stage = rewrite_rc::OpenAction;
  applyOptionOpenAction(w, p);
  stage = rewrite_rc::Attachment;
  if (!p.fileToAttach.empty() && fileExists(p.fileToAttach)) {
    TAttachmentRead attachment = readFileToAttach(p.fileToAttach);
    if (attachment.failure.empty()) w.embedFileData(attachment.name, attachment.data);
  }
  writeOutputSequence(w, stage, {}, rewrite_rc::InfoDict);
  // The signature object is named by its number in the file the second
  // pass reads.
  if (p.importSignature && p.signObjNum > 0) {
    const auto& map = w.FOLD_NEW_NUMBERS;
    const size_t old = static_cast<size_t>(p.signObjNum);
    p.signObjNum = old < map.size() && map[old] > 0 ? map[old] : -1;
  }
  if (w.Aborted()) {
    r.Abort();
    throw EPDFError("The job was aborted");
  }
}

void setupOutput(TPDFWriter& w, TPDFReader& r, TMERGEparams& p) {
  if (!p.Ver.empty()) {
    w.setPDFVersion(p.Ver);
  } else if (compareVersions(parseVersion(w.PDFVersion(), w.PDFExtensionLevel()),
                             parseVersion(r.PDFVersion(), r.FExtensionLevel)) < 0) {
    // The writer's own version stays unless the input's is greater; object
    // streams and the cipher raise it further when the file is written.
    RawByteString v = r.PDFVersion();
    if (r.FExtensionLevel > 0) v += "_" + std::to_string(r.FExtensionLevel);
    w.setPDFVersion(v);
  }
  if (p.preservePDFA && r.isPDFA && !p.encrypt) {
    p.COS = false;
    w.setPDFA(true);
    w.setPDFA_part(r.PDFA_part);
    w.setPDFA_conformance(r.PDFA_conformance);
    // With PDFA set the writer takes the part's version, whatever is asked.
    w.setPDFVersion("1.4");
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

using rewrite_impl::applyDocumentSettings;
using rewrite_impl::setupOutput;
using rewrite_impl::signatureBookkeeping;

int32_t rewritePDF(const UnicodeString& inFile, const UnicodeString& outFile, TMERGEparams& params,
                   TNotifyRecord& notify, TRewriteSource source, const RawByteString& producer,
                   const TRewritePlace& place) {
  if (!fileExists(inFile)) return rewrite_rc::InputMissing;
  TObjectHeap heap;
  TObjectScope scope(heap);
  int32_t stage = rewrite_rc::Open;
  UnicodeString finalName;
  UnicodeString plainFile;
  std::unique_ptr<TPDFReader> reader;
  std::unique_ptr<TPDFWriter> writer;
  bool aborted = false;
  try {
    try {
      reader = std::make_unique<TPDFReader>(inFile, params.User, false, -1, false, 1);
    } catch (const EPDFError& e) {  // the file itself; any other failure is the job's, below
      notify.ErrorMessage = exceptionReason(e);
      // A refused password is told apart from an unreadable file.
      return std::string_view(e.what()).find("Bad user password") != std::string_view::npos ? rewrite_rc::Password
                                                                                            : rewrite_rc::Open;
    }
    if (!reader->Catalog) {
      return reader->isEncrypted() && reader->hasUserPassword() ? rewrite_rc::Password : rewrite_rc::Open;
    }
    stage = rewrite_rc::PageCount;
    if (reader->getNumberOfPages() <= 0) return rewrite_rc::PageCount;

    if (source == TRewriteSource::Original) {
      // The plain file holds the input's content unencrypted: a private,
      // nameless one.
      stage = rewrite_rc::WriterSetup;
      TTempFile tmp = createPrivateFile();
      ::close(tmp.fd);
      plainFile = tmp.path;
      applyDocumentSettings(*reader, plainFile, params, stage, notify, producer);
      stage = rewrite_rc::FreeReader;
      reader.reset();
      stage = rewrite_rc::Open;
      reader = std::make_unique<TPDFReader>(plainFile, "", false, -1, false, 1);
      if (!reader->Catalog || reader->getNumberOfPages() <= 0) throw EPDFError("The rewritten document cannot be read");
    }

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
    // The mode of a replaced file comes from the placing check, like its
    // owner: a look of its own here could see another file than the check.
    if (place) {
      const UnicodeString placing = finalName;
      finalName.clear();  // placed or removed by place
      place(placing);
    } else {
      placeOutput(finalName, outFile, 0);
    }
    if (!plainFile.empty()) deleteFileQuiet(plainFile);
    return rewrite_rc::OK;
  } catch (const std::exception& e) {
    notify.ErrorMessage = exceptionReason(e);
  } catch (...) {
  }
  try {
    if (writer && writer->Aborted()) aborted = true;
    if (reader && reader->Aborted()) aborted = true;
    writer.reset();
    reader.reset();
  } catch (...) {
  }
  if (!finalName.empty()) deleteFileQuiet(finalName);
  if (!plainFile.empty()) deleteFileQuiet(plainFile);
  return aborted ? rewrite_rc::Aborted : stage;
}
