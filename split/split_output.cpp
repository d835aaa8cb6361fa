// One part of a split job: a writer of its own imports the group's pages and
// the document-level parts that belong to them, and writes the file.
#include <unistd.h>

#include "job_text.h"
#include "output_settings.h"
#include "pdf_rewrite.h"
#include "split_job.h"
#include "temp_files.h"

#ifndef PARTIVA_BUILD_NUMBER
#define PARTIVA_BUILD_NUMBER "1"
#endif

namespace {

void createWriter(TSplitJob& job, const UnicodeString& outFile) {
  TPDFReader& r = *job.reader;
  TSPLITparams& p = job.p;
  if (p.Lin) {
    // The part lies unencrypted in this file until the rewrite: a private,
    // nameless one, so that not even a killed job leaves it behind.
    TTempFile tmp = createPrivateFile();
    ::close(tmp.fd);
    job.writerFile = tmp.path;
  } else {
    job.writerFile = createTempBeside(outFile);
  }
  job.writer = std::make_unique<TPDFWriter>(job.writerFile, false, true, 1);
  const RawByteString& v = r.PDFVersion();
  if (p.Ver.empty() && v != "1.0" && v != "1.1" && v != "1.2" && v != "1.3") {
    p.Ver = v;
    if (r.PDFExtensionLevel() > 0) p.Ver += " " + std::to_string(r.PDFExtensionLevel());
  }
  if (!p.Ver.empty()) job.writer->setPDFVersion(p.Ver);
  if (!r.auxXref.empty()) std::fill(r.auxXref.begin(), r.auxXref.end(), 0xFF);
  // The page-label import counts only this part's pages.
  r.importedPages.clear();
}

void importPages(TSplitJob& job) {
  TPDFReader& r = *job.reader;
  TPDFWriter& w = *job.writer;
  const bool fixLinks = job.p.FixLinks && !job.p.removeAnnotations;
  for (int32_t page : job.groups[static_cast<size_t>(job.current)]) {
    if (w.Aborted()) break;
    TPDFDictionary* pageDict = nullptr;
    if (fixLinks) {
      job.result = split_rc::FixLinks;
      pageDict = fixPageLinks(job, page);
    }
    job.result = split_rc::PageImport;
    try {
      w.importPageObjects(&r, page, pageDict, false);
    } catch (...) {
      freeAndNilSafe(pageDict);
      throw;
    }
    freeAndNilSafe(pageDict);  // a copy or a temporary page: ours
    ++job.imported;
    job.obs.pageImported(page);
  }
}

void documentParts(TSplitJob& job) {
  TPDFReader& r = *job.reader;
  TPDFWriter& w = *job.writer;
  const TSPLITparams& p = job.p;
  job.result = split_rc::Names;
  w.importNames(&r, true);
  job.abortCheck();
  if (!p.removeTaggedInfo) {
    job.result = split_rc::Tagged;
    w.importTaggedInfo(&r, job.fullFile, true, true);
    job.abortCheck();
  }
  if (!p.removeAnnotations) {
    job.result = split_rc::Annots;
    // Destinations are checked with -fixlinks too: a link into another part
    // opens that part by now (a remote destination, which stays as it is),
    // and one to a page no part holds leads nowhere and goes, as without it.
    w.importAnnotations(&r, false, false, false);
    job.abortCheck();
  }
  if (!p.removePageLabels) {
    job.result = split_rc::Labels;
    w.importPageLabels(&r);
    job.abortCheck();
  }
  if (!p.removeLayers) {
    job.result = split_rc::Layers;
    w.importLayers(&r);
    job.abortCheck();
  }
  if (!p.removeArticleThreads) {
    job.result = split_rc::Threads;
    w.importArticleThreads(&r);
    job.abortCheck();
  }
  if (!p.removeOutlines) {
    job.result = split_rc::Outlines;
    w.importOutlines(&r, false, "", false, true, -1);
  }
  if (!p.removeAcroForms) {
    job.result = split_rc::Form;
    w.importAcroForm(&r, false);
    job.abortCheck();
  }
}

}  // namespace

UnicodeString splitBuildNumberText() { return PARTIVA_BUILD_NUMBER; }

RawByteString splitProducerText() {
  return producerText("Partiva PDF toolkit", kSplitVersionMajor, kSplitVersionMinor, splitBuildNumberText());
}

int32_t writePart(TSplitJob& job, const UnicodeString& outFile) {
  TPDFReader& r = *job.reader;
  TSPLITparams& p = job.p;
  job.imported = 0;

  job.result = split_rc::WriterCreate;
  createWriter(job, outFile);
  TPDFWriter& w = *job.writer;

  job.result = split_rc::WriterOptions;
  w.initReaderImport(&r);
  w.planPageImport(&r, job.groups[static_cast<size_t>(job.current)]);
  applyWriterOptions(w, p);
  // The merge's record has no such switch (its new bookmarks must stay): the
  // split's removal of the input's outline reaches its writer here.
  w.setRemoveOutlines(p.removeOutlines);
  // The part claims PDF/A only with an intent to carry, and never encrypted
  // (linearized parts are encrypted by the rewrite step): PDF/A forbids it.
  const bool pdfa = p.preservePDFA && job.isPDFA && !p.encrypt && hasUsableOutputIntent(r);
  if (p.preservePDFA && job.isPDFA && p.encrypt)
    job.obs.partWarning(outFile, "written without PDF/A marks: the output is encrypted, which PDF/A forbids");
  // A PDF/A-1 file may hold no object streams.
  if (pdfa && r.PDFA_part == "1") w.setCompressObjects(false);

  job.result = split_rc::Header;
  w.writeHeader();

  importPages(job);
  job.result = split_rc::PageImport;
  job.fullFile = job.imported == job.pageCount;
  w.flushBuffer();

  job.result = split_rc::DocInfo;
  RawByteString modDate;
  const RawByteString creationDate = copyInputInfo(r, w, p.keepModDate ? &modDate : nullptr);

  job.result = split_rc::OutputIntent;
  if (pdfa) {
    w.setPDFA(true);
    w.setPDFA_part(r.PDFA_part);
    w.setPDFA_conformance(r.PDFA_conformance);
    if (!copyOutputIntent(r, w)) w.setPDFA(false);
  }

  job.result = split_rc::ViewerSettings;
  w.Producer = splitProducerText();
  if (!creationDate.empty()) w.CreationDateStr = creationDate;
  if (!modDate.empty()) w.ModDateStr = modDate;
  applyInputViewerSettings(r, w, p);

  if (p.FixLinks && !p.removeAnnotations) {
    job.result = split_rc::FixLinks;
    fixDocumentActions(job);
  }
  documentParts(job);

  job.result = split_rc::CatalogEntries;
  w.importCatalogEntries(&r, false);

  job.result = split_rc::DocSettings;
  const std::string pastEnd = openPagePastEndWarning(p.openAtPage, w.getNumberOfPages());
  if (!pastEnd.empty()) job.obs.partWarning(outFile, pastEnd);
  applyOptionDocumentSettings(w, p);
  if (p.noMetaData) freeAndNilSafe(w.MetaData);

  writeOutputSequence(w, job.result);

  int32_t partResult = split_rc::OK;
  if (w.Aborted()) partResult = split_rc::Aborted;
  else if (w.getNumberOfPages() <= 0) partResult = split_rc::EmptyPart;
  job.writer.reset();
  return partResult;
}
