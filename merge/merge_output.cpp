// The writer of a merge job: creation, options, document settings after the
// last input, and writing the file.
#include "codepage.h"
#include "merge_job.h"
#include "merge_target.h"
#include "merge_text.h"
#include "temp_files.h"

namespace {

RawByteString versionText(const TVersion& v) {
  // Appended piece by piece: GCC 12 warns (wrongly) about operator+ chains
  // of temporaries here at -O2.
  RawByteString t = std::to_string(v.major);
  t += '.';
  t += std::to_string(v.minor);
  if (v.ext > 0) {
    t += '_';
    t += std::to_string(v.ext);
  }
  return t;
}

const char* zoomText(int32_t magn) {
  switch (magn) {
    case 1: return "actualsize";
    case 2: return "fitwindow";
    case 3: return "fitwidth";
    case 4: return "fitheight";
    case 5: return "fitvisible";
    default: return nullptr;
  }
}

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

}  // namespace

void mergeApplyCipherVersion(TMergeJob& job) {
  const TMERGEparams& p = job.p;
  if (!p.encrypt || p.Lin || p.encryptKeyLength < 128) return;
  TPDFWriter& w = *job.writer;
  TVersion needed{1, 4, 0};
  if (p.aes) needed = {1, 6, 0};
  if (p.encryptKeyLength == 256) needed = {1, 7, 3};
  if (p.encryptKeyLength == 257) needed = {1, 7, 8};
  const TVersion current = parseVersion(w.PDFVersion(), w.PDFExtensionLevel());
  // Only ever raised: a file that declares more than the cipher needs keeps it.
  if (compareVersions(current, needed) < 0) w.setPDFVersion(versionText(needed));
}

void mergeCreateWriter(TMergeJob& job) {
  job.targetName = createTempBeside(job.outFile);
  job.writer = std::make_unique<TPDFWriter>(job.targetName, false, true, 1);
  if (!job.p.Ver.empty()) job.writer->setPDFVersion(job.p.Ver);
}

void mergeWriterOptions(TMergeJob& job) {
  TPDFWriter& w = *job.writer;
  const TMERGEparams& p = job.p;
  w.setCompressObjects(p.COS && !p.Lin);
  w.setRemoveAnnotations(p.removeAnnotations);
  w.setRemoveAcroForms(p.removeAcroForms);
  w.setRemoveArticleThreads(p.removeArticleThreads);
  w.setRemovePageLabels(p.removePageLabels);
  w.setRemoveNamedDests(p.removeNamedDests);
  w.setRemoveTaggedInfo(p.removeTaggedInfo);
  w.setRemoveEmbeddedFiles(p.removeEmbeddedFiles);
  w.setRemoveLayers(p.removeLayers);
  w.setRemoveDuplicates(p.removeDuplicates);
  if (p.encrypt && !p.Lin) {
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
    mergeApplyCipherVersion(job);
  }
  if (!p.bookmarksFile.empty() && fileExists(p.bookmarksFile))
    job.bookmarks = std::make_unique<TFileStream>(p.bookmarksFile, TFileStream::Mode::Read);
}

void mergeDocumentSettings(TMergeJob& job) {
  TPDFWriter& w = *job.writer;
  TMERGEparams& p = job.p;
  if (!p.docTitle.empty()) w.Title = pdfTextString(p.docTitle);
  if (!p.docAuthor.empty()) w.Author = pdfTextString(p.docAuthor);
  if (!p.docKeywords.empty()) w.Keywords = pdfTextString(p.docKeywords);
  if (!p.docSubject.empty()) w.Subject = pdfTextString(p.docSubject);
  if (!p.originTool.empty()) w.Creator = pdfTextString(p.originTool);
  if (!p.customDocInfo.empty()) w.CustomDocInfo = p.customDocInfo;

  static const TPDFPageLayout layouts[] = {plSinglePage, plOneColumn, plTwoPageLeft, plTwoColumnLeft, plTwoPageRight,
                                           plTwoColumnRight};
  if (p.pageLayout.size() == 1 && p.pageLayout[0] >= '1' && p.pageLayout[0] <= '6')
    w.PageLayout = layouts[p.pageLayout[0] - '1'];
  if (p.pageMode.size() == 1 && p.pageMode[0] >= '1' && p.pageMode[0] <= '6')
    w.PageMode = static_cast<TPDFPageMode>(p.pageMode[0] - '0');

  if (p.hideToolbar) w.ViewerPreferences |= vpBit(vpHideToolbar);
  if (p.hideMenuBar) w.ViewerPreferences |= vpBit(vpHideMenubar);
  if (p.hideWindowUI) w.ViewerPreferences |= vpBit(vpHideWindowUI);
  if (p.fitWindow) w.ViewerPreferences |= vpBit(vpFitWindow);
  if (p.centerWindow) w.ViewerPreferences |= vpBit(vpCenterWindow);
  if (p.displayDocTitle == "true") w.ViewerPreferences |= vpBit(vpDisplayDocTitle);

  RawByteString action = "page=" + std::to_string(p.openAtPage > 1 ? p.openAtPage : 1);
  if (p.openMagn <= 0) p.openMagn = w.OpenMagn;
  if (p.openMagn > 0) {
    const char* z = zoomText(p.openMagn);
    action += z ? RawByteString(" zoom=") + z : " zoom=" + std::to_string(p.openMagn);
  }
  if (!(p.openAtPage == 1 && p.openMagn == 0)) {
    const int32_t num = w.addAction(actPage, -1, action, true);
    if (w.Catalog && num > 0) w.Catalog->addItem("OpenAction", TPDFIndirectObject::createIndirect(num));
  }

  if (!p.fileToAttach.empty() && fileExists(p.fileToAttach)) w.embedFile(p.fileToAttach);

  if (p.preservePDFA && job.pdfaSnapshot) {
    p.COS = false;
    w.setPDFA(true);
    w.setOutputIntent(job.outputIntentSnapshot);
    w.setPDFVersion("1.4");
  }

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
  TPDFWriter& w = *job.writer;
  job.result = merge_rc::InfoDict;
  w.createInfo(true);
  job.result = merge_rc::Catalog;
  w.createCatalog();
  job.result = merge_rc::Objects;
  w.writeObjects();
  job.result = merge_rc::Xref;
  w.writeXrefTable(false);
  w.flushBuffer();
  if (job.p.importSignature && job.p.signObjNum > 0) signatureBookkeeping(job);
  job.result = merge_rc::Trailer;
  w.writeTrailer();
  job.result = merge_rc::Close;
  w.closeFileStream();
}
