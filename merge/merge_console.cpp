#include "merge_console.h"

#include "codepage.h"
#include "exit_codes.h"
#include "process.h"

namespace {

UnicodeString passwordText(const UnicodeString& original, const RawByteString& bytes, int32_t keyLength) {
  if (!original.empty()) return original;
  return keyLength >= 256 ? bytes : ansiToUnicode(bytes);
}

}  // namespace

std::vector<std::string> buildMergeWords(const UnicodeString& inFiles, const UnicodeString& outFile,
                                         const TMERGEparams& p, const TMergeHandoffPasswords& pwds) {
  std::vector<std::string> w{inFiles, outFile};
  auto sw = [&w](bool cond, const char* word) {
    if (cond) w.emplace_back(word);
  };
  auto val = [&w](bool cond, const char* word, const std::string& value) {
    if (cond) {
      w.emplace_back(word);
      w.push_back(value);
    }
  };
  val(!p.Ver.empty(), "-ver", ansiToUnicode(p.Ver));
  sw(p.Lin, "-lin");
  val(!p.User.empty(), "-u", p.User);
  sw(p.SkipErrors, "-skip");
  val(!p.fileToAttach.empty(), "-attach", p.fileToAttach);
  sw(p.removeAnnotations, "-annots");
  sw(p.removeAcroForms, "-forms");
  sw(p.removePageLabels, "-labels");
  sw(p.removeLayers, "-layers");
  sw(p.removeNamedDests, "-dests");
  sw(p.removeArticleThreads, "-articlethreads");
  sw(p.removeTaggedInfo, "-removetagged");
  sw(p.removeEmbeddedFiles, "-embedded");
  sw(p.doNotImportOriginal, "-noorig");
  // The user words "-createpage" and "-bookmarks" also switch on new
  // bookmarks; the hand-off sets each field alone.
  sw(p.createNewBookmarks, "-createnew");
  sw(p.createPageBookmarks, kHandoffPageBookmarks);
  val(!p.bookmarksFile.empty(), kHandoffBookmarksFile, p.bookmarksFile);
  if (p.encrypt) {
    appendHandoffEncryption(w, p.aes, p.encryptKeyLength, p.encryptMeta, p.encryptOnlyAttachments, p.ownerPwd,
                            p.userPwd, p.perms, pwds);
  }
  sw(p.hideMenuBar, "-hidemenubar");
  sw(p.hideToolbar, "-hidetoolbar");
  sw(p.hideWindowUI, "-hidewindowui");
  sw(p.fitWindow, "-fitwindow");
  sw(p.centerWindow, "-centerwindow");
  // The user words raise a page below 1 to 1 and a zoom below 0 to 0; the
  // record's own value goes through, the in-process route reads it as it is.
  val(p.openAtPage > 0, "-openpage", std::to_string(p.openAtPage));
  val(p.openAtPage <= 0, kHandoffOpenPage, std::to_string(p.openAtPage));
  val(p.openMagn > 0, "-openmagn", std::to_string(p.openMagn));
  val(p.openMagn < 0, kHandoffOpenMagn, std::to_string(p.openMagn));
  val(!p.pageMode.empty(), "-pm", ansiToUnicode(p.pageMode));
  val(!p.pageLayout.empty(), "-pl", ansiToUnicode(p.pageLayout));
  val(!p.docAuthor.empty(), "-author", p.docAuthor);
  val(!p.docTitle.empty(), "-title", p.docTitle);
  val(!p.docSubject.empty(), "-subject", p.docSubject);
  val(!p.docKeywords.empty(), "-keywords", p.docKeywords);
  val(!p.originTool.empty(), "-creator", p.originTool);
  sw(p.COS, "-cos");
  sw(p.preservePDFA, "-pdfa");
  sw(p.removeDuplicates, "-duplicates");
  sw(p.fixZoom, "-fixzoom");
  sw(p.renameDuplicateFormFields, "-renameduplicatefields");
  sw(p.createCollection == 0, "-nocollection");
  sw(p.createCollection == 1, "-createcollection");
  val(true, "-mem", std::to_string(p.memUsage));
  return w;
}

void appendHandoffEncryption(std::vector<std::string>& w, bool aes, int32_t keyLength, bool encryptMeta,
                             bool onlyAttachments, const RawByteString& ownerPwd, const RawByteString& userPwd,
                             const RawByteString& perms, const TMergeHandoffPasswords& pwds) {
  auto sw = [&w](bool cond, const char* word) {
    if (cond) w.emplace_back(word);
  };
  auto val = [&w](bool cond, const char* word, const std::string& value) {
    if (cond) {
      w.emplace_back(word);
      w.push_back(value);
    }
  };
  // Encryption itself must reach the program even without passwords or
  // permissions, or the console route would write a clear file.
  w.emplace_back(kHandoffEncrypt);
  // The key-length switch goes first, so the program converts the password
  // texts for the same key length as the record.
  if (aes) {
    sw(keyLength == 256, "-aes256");
    sw(keyLength == 257, "-aes256v2");
    sw(keyLength != 256 && keyLength != 257, "-aes");
  } else {
    sw(keyLength == 40, kHandoffKeyLength40);
    sw(keyLength != 40, "-rc4");
  }
  val(!ownerPwd.empty(), "-owner", passwordText(pwds.owner, ownerPwd, keyLength));
  val(!userPwd.empty(), "-user", passwordText(pwds.user, userPwd, keyLength));
  sw(!encryptMeta, "-nometa");
  sw(encryptMeta, kHandoffEncryptMeta);
  sw(onlyAttachments, "-onlyattach");
  val(!perms.empty(), "-perms", ansiToUnicode(perms));
}

std::optional<int32_t> runMergeConsole(const std::string& programPath, const std::vector<std::string>& words) {
  const int status = runAndWait(programPath, {kWordsOnStdin}, nullptr, joinNulWords(words));
  if (status == RUN_START_FAILED) return std::nullopt;
  return cli::resultFromRunStatus(status);
}

std::optional<int32_t> buildMergeCommandLine(const UnicodeString& inFiles, const UnicodeString& outFile,
                                             const TMERGEparams& params, const UnicodeString& programPath,
                                             const TMergeHandoffPasswords& pwds) {
  return runMergeConsole(programPath, buildMergeWords(inFiles, outFile, params, pwds));
}
