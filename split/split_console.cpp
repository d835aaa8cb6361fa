#include "split_console.h"

#include "codepage.h"

namespace {

// The program clears a word 2 that begins with "-": such a relative name
// travels as "./-name".
std::string outputWord(const std::string& outPath) {
  return !outPath.empty() && outPath[0] == '-' ? "./" + outPath : outPath;
}

}  // namespace

std::vector<std::string> buildSplitWords(const UnicodeString& inFile, const UnicodeString& outPath,
                                         const TSPLITparams& p, const TMergeHandoffPasswords& pwds) {
  std::vector<std::string> w{inFile, outputWord(outPath)};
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
  sw(p.removeAnnotations, "-annots");
  sw(p.removeAcroForms, "-forms");
  sw(p.removePageLabels, "-labels");
  sw(p.removeLayers, "-layers");
  sw(p.removeNamedDests, "-dests");
  sw(p.removeArticleThreads, "-articlethreads");
  sw(p.removeTaggedInfo, "-removetagged");
  sw(p.removeEmbeddedFiles, "-embedded");
  sw(p.removeOutlines, "-bookmarks");
  sw(p.noMetaData, "-meta");
  if (!p.BkToExtract.empty()) {
    // "-b:" cuts its word at the first "=": a title holding one travels in
    // words of its own.
    if (p.BkToExtract.find('=') == std::string::npos) {
      w.push_back("-b:" + p.BkToExtract + (p.BkOutputFileName.empty() ? "" : "=" + p.BkOutputFileName));
    } else {
      val(true, "-bktitle", p.BkToExtract);
      val(!p.BkOutputFileName.empty(), "-bkfile", p.BkOutputFileName);
    }
  }
  sw(p.BkToExtract.empty() && p.BkSplit, "-b");
  sw(p.BkNames, "-bn");
  val(p.BkLevel >= 0, "-bl", std::to_string(p.BkLevel));
  sw(p.keepModDate, "-moddate");
  sw(p.FixLinks, "-fixlinks");
  if (p.encrypt) {
    appendHandoffEncryption(w, p.aes, p.encryptKeyLength, p.encryptMeta, p.encryptOnlyAttachments, p.ownerPwd,
                            p.userPwd, p.perms, pwds);
  }
  sw(p.hideMenuBar, "-hidemenubar");
  sw(p.hideToolbar, "-hidetoolbar");
  sw(p.hideWindowUI, "-hidewindowui");
  sw(p.fitWindow, "-fitwindow");
  sw(p.centerWindow, "-centerwindow");
  val(p.openAtPage > 0, "-openpage", std::to_string(p.openAtPage));
  val(p.openMagn != 0, "-openmagn", std::to_string(p.openMagn));
  val(!p.pageMode.empty(), "-pm", ansiToUnicode(p.pageMode));
  val(!p.pageLayout.empty(), "-pl", ansiToUnicode(p.pageLayout));
  val(!p.docAuthor.empty(), "-author", p.docAuthor);
  val(!p.docTitle.empty(), "-title", p.docTitle);
  val(!p.docSubject.empty(), "-subject", p.docSubject);
  val(!p.docKeywords.empty(), "-keywords", p.docKeywords);
  val(!p.originTool.empty(), "-creator", p.originTool);
  sw(p.COS, "-cos");
  sw(p.preservePDFA, "-pdfa");
  val(!p.pages.empty(), "-p", ansiToUnicode(p.pages));
  val(!p.replChar.empty(), "-replchar", p.replChar);
  val(!p.LinksFormat.empty(), "-linkformat", p.LinksFormat);
  val(true, "-mem", std::to_string(p.memUsage));
  return w;
}

std::optional<int32_t> buildSplitCommandLine(const UnicodeString& inFile, const UnicodeString& outPath,
                                             const TSPLITparams& params, const UnicodeString& programPath,
                                             const TMergeHandoffPasswords& pwds) {
  return runMergeConsole(programPath, buildSplitWords(inFile, outPath, params, pwds));
}
