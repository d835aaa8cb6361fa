/*
 * Turns a TMERGEparams record into the console program's word list and runs it. The words begin
 * with the input list and the output name. After them comes one switch, or switch and value, for
 * each option that is set, in a fixed order, and helper calls add the removal, encryption, window
 * and document-info words. buildMergeCommandLine hands the words to runConsoleHandoff.
 */
#include "merge_console.h"

#include "codepage.h"

std::vector<std::string> buildMergeWords(const UnicodeString& inFiles, const UnicodeString& outFile,
                                         const TMERGEparams& p, const THandoffPasswords& pwds) {
  std::vector<std::string> w{inFiles, outFile};
  const THandoffWords h{w};
  h.val(!p.Ver.empty(), "-ver", ansiToUnicode(p.Ver));
  h.sw(p.Lin, "-lin");
  h.val(!p.User.empty(), "-u", p.User);
  h.sw(p.SkipErrors, "-skip");
  h.val(!p.fileToAttach.empty(), "-attach", p.fileToAttach);
  appendHandoffRemovals(h, p);
  h.sw(p.doNotImportOriginal, "-noorig");
  // The user words "-createpage" and "-bookmarks" also switch on new
  // bookmarks; the hand-off sets each field alone.
  h.sw(p.createNewBookmarks, "-createnew");
  h.sw(p.createPageBookmarks, kHandoffPageBookmarks);
  h.val(!p.bookmarksFile.empty(), kHandoffBookmarksFile, p.bookmarksFile);
  // The encryption words go out only when encrypt is set. They carry the encoded bytes and the
  // client's own password texts.
  if (p.encrypt) {
    appendHandoffEncryption(w, p.aes, p.encryptKeyLength, p.encryptMeta, p.encryptOnlyAttachments, p.ownerPwd,
                            p.userPwd, p.perms, pwds);
  }
  appendHandoffWindowSwitches(h, p);
  // The user words raise a page below 1 to 1 and a zoom below 0 to 0; the
  // record's own value goes through, the in-process route reads it as it is.
  h.val(p.openAtPage > 0, "-openpage", std::to_string(p.openAtPage));
  h.val(p.openAtPage <= 0, kHandoffOpenPage, std::to_string(p.openAtPage));
  h.val(p.openMagn > 0, "-openmagn", std::to_string(p.openMagn));
  h.val(p.openMagn < 0, kHandoffOpenMagn, std::to_string(p.openMagn));
  h.val(!p.pageMode.empty(), "-pm", ansiToUnicode(p.pageMode));
  h.val(!p.pageLayout.empty(), "-pl", ansiToUnicode(p.pageLayout));
  appendHandoffDocumentInfo(h, p);
  h.sw(p.COS, "-cos");
  h.sw(p.preservePDFA, "-pdfa");
  h.sw(p.removeDuplicates, "-duplicates");
  h.sw(p.fixZoom, "-fixzoom");
  h.sw(p.renameDuplicateFormFields, "-renameduplicatefields");
  // Any createCollection other than 0 or 1 emits neither word.
  h.sw(p.createCollection == 0, "-nocollection");
  h.sw(p.createCollection == 1, "-createcollection");
  // Sent on every call, even for the default memUsage.
  h.val(true, "-mem", std::to_string(p.memUsage));
  return w;
}

std::optional<int32_t> buildMergeCommandLine(const UnicodeString& inFiles, const UnicodeString& outFile,
                                             const TMERGEparams& params, const UnicodeString& programPath,
                                             const THandoffPasswords& pwds) {
  const THandoffOutputs out = THandoffOutputs::file(outFile);
  return runConsoleHandoff(programPath, buildMergeWords(inFiles, outFile, params, pwds), out);
}
