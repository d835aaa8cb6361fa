// The writer of a merge job: creation, options, document settings after the
// last input, and writing the file.
#include <string>

#include "attachment_file.h"
#include "codepage.h"
#include "merge_pdfa_claim.h"
#include "job_text.h"
#include "merge_job.h"
#include "output_settings.h"
#include "output_target.h"
#include "temp_files.h"

namespace {

void signatureBookkeeping(TMergeJob& job) {
  TPDFWriter& w = *job.writer;
  TMERGEparams& p = job.p;
  const auto& map = w.FOLD_NEW_NUMBERS;
  if (p.signObjNum <= 0 || static_cast<size_t>(p.signObjNum) >= map.size()) return;
  const int32_t n = map[static_cast<size_t>(p.signObjNum)];
  if (n <= 0) return;  // the signature object was not carried into the output
  p.signObjNum = n;
  if (static_cast<size_t>(n) < w.XrefTable().size())
    p.signObjPos = static_cast<int32_t>(static_cast<uint32_t>(w.XrefTable()[static_cast<size_t>(n)]) +
                                        static_cast<uint32_t>(w.LinOffset()));
  if (static_cast<size_t>(n) < w.XrefTableLen().size()) p.signObjLen = w.XrefTableLen()[static_cast<size_t>(n)];
  if (w.Catalog) {
    p.signCatalogNum = w.Catalog->objectNumber();
    std::string text;
    w.getObjectContent(w.Catalog, false, false, false, text);
    p.signCatalogStr = text;
  }
}

// -pdfa: the output claims what every input claims, at the level they all
// meet and the output keeps, or it carries no PDF/A marks and the job says
// why. Inputs of which none claims PDF/A leave nothing to say.
void settlePdfaClaim(TMergeJob& job) {
  TPDFWriter& w = *job.writer;
  TMERGEparams& p = job.p;
  TMergePdfaClaim& claim = job.pdfa;
  if (!p.preservePDFA || p.createCollection == 1 || !claim.taken()) return;
  if (p.encrypt) claim.refuse("the output is encrypted, which PDF/A forbids");
  if (claim.holds() && pdfaPartVersion(claim.part()) != job.headerVersion)
    claim.refuse("the output's header was written as %PDF-" + job.headerVersion + " before its PDF/A inputs");
  if (!claim.holds()) {
    mergePdfaWriterOff(job);
    job.pdfaIntent.clear();
    if (claim.anyClaimed()) job.obs.outputWarning(job.outFile, "written without PDF/A marks: " + claim.reason());
    return;
  }
  // The structure tree the writer writes (createCatalog's own test).
  if (!w.StructTreeRoot || !w.StructObjectsList || w.StructObjectsList->ItemCount() == 0)
    claim.outputWithoutStructure();
  p.COS = false;
  w.setPDFA(true);
  w.setPDFA_part(claim.part());
  w.setPDFA_conformance(p.PDFAConformanceLevel.empty() ? claim.conformance() : p.PDFAConformanceLevel);
  w.setPDFVersion(pdfaPartVersion(claim.part()));
  addOutputIntent(w, job.pdfaIntent);
}

}  // namespace

bool mergePdfaWanted(const TMERGEparams& p) {
  // A portfolio's members are attached, not merged, and its cover page
  // cannot be PDF/A; PDF/A forbids encryption.
  return p.preservePDFA && p.createCollection != 1 && !p.encrypt;
}

void mergePdfaWriterOff(TMergeJob& job) {
  TPDFWriter& w = *job.writer;
  if (!w.PDFA()) return;
  w.setPDFA(false);
  if (!job.versionBeforePdfa.empty()) w.setPDFVersion(job.versionBeforePdfa);
  // A part-1 claim switched object streams off; without it -cos holds again
  // for what is still to be written (the catalog then declares the version
  // they need when the header was written lower).
  const bool objectStreams = job.p.COS && !job.p.Lin;
  if (objectStreams && !w.CompressObjects()) {
    w.setCompressObjects(true);
    w.settleVersion(true);
  }
}

void mergeApplyCipherVersion(TMergeJob& job) {
  const TMERGEparams& p = job.p;
  if (!p.encrypt || p.Lin) return;
  raiseVersionForCipher(*job.writer, p.encryptKeyLength, p.aes, p.encryptMeta);
}

void mergeCreateWriter(TMergeJob& job) {
  job.targetName = createTempBeside(job.outFile);
  job.writer = std::make_unique<TPDFWriter>(job.targetName, false, true, 1);
  if (!job.p.Ver.empty()) job.writer->setPDFVersion(job.p.Ver);
}

void mergeWriterOptions(TMergeJob& job) {
  TPDFWriter& w = *job.writer;
  const TMERGEparams& p = job.p;
  applyWriterOptions(w, p);
  w.setRemoveDuplicates(p.removeDuplicates);
  if (!p.bookmarksFile.empty() && fileExists(p.bookmarksFile))
    job.bookmarks = std::make_unique<TStreamLineReader>(
        std::make_unique<TFileStream>(p.bookmarksFile, TFileStream::Mode::Read), p.bookmarksFile);
}

void mergeProtectionOptions(TMergeJob& job) {
  // Idempotent: the removals keep their values, and compression and
  // encryption follow Lin as it is now.
  applyWriterOptions(*job.writer, job.p);
}

void mergeDocumentSettings(TMergeJob& job) {
  TPDFWriter& w = *job.writer;
  TMERGEparams& p = job.p;
  if (!p.customDocInfo.empty()) w.CustomDocInfo = p.customDocInfo;
  const std::string pastEnd = openPagePastEndWarning(p.openAtPage, w.getNumberOfPages());
  if (!pastEnd.empty()) job.obs.outputWarning(job.outFile, pastEnd);
  applyOptionDocumentSettings(w, p);

  // A missing file was warned about before the job; one that cannot be read
  // is told here, and nothing is attached for it.
  if (!p.fileToAttach.empty() && fileExists(p.fileToAttach)) {
    TAttachmentRead attachment = readFileToAttach(p.fileToAttach);
    if (attachment.failure.empty())
      w.embedFileData(attachment.name, attachment.data);
    else
      job.obs.outputWarning(p.fileToAttach, "the file to attach " + attachment.failure + ": nothing is attached");
  }

  settlePdfaClaim(job);

  // A version raised after the header was written (a later input's) is
  // declared in the catalog, so the file states what it holds.
  if (!job.headerVersion.empty() && w.Catalog) {
    const TVersion now = parseVersion(w.PDFVersion(), 0);
    const TVersion header = parseVersion(job.headerVersion, 0);
    if (compareVersions(now, header) > 0)
      w.Catalog->addNameItem("Version", std::to_string(now.major) + "." + std::to_string(now.minor));
  }
}

void mergeWriteOutput(TMergeJob& job) {
  writeOutputSequence(*job.writer, job.result, [&] {
    job.writer->flushBuffer();
    if (job.p.importSignature && job.p.signObjNum > 0) signatureBookkeeping(job);
  });
}
