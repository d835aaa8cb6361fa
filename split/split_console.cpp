/*
 * Turns a split option record into the console program's words and runs that program.
 * buildSplitWords starts with the input and output names, then appends words in a fixed order
 * through the THandoffWords helper h (built on the same vector w) or by pushing to w directly.
 * buildSplitCommandLine works out the folder the parts land in and passes the words and that
 * folder to runConsoleHandoff.
 */
#include "split_console.h"

#include "codepage.h"
#include "temp_files.h"

std::vector<std::string> buildSplitWords(const UnicodeString& inFile, const UnicodeString& outPath,
                                         const TSPLITparams& p, const THandoffPasswords& pwds) {
  std::vector<std::string> w{inFile, outPath};
  const THandoffWords h{w};
  h.val(!p.Ver.empty(), "-ver", ansiToUnicode(p.Ver));
  h.sw(p.Lin, "-lin");
  h.val(!p.User.empty(), "-u", p.User);
  appendHandoffRemovals(h, p);
  h.sw(p.removeOutlines, "-bookmarks");
  h.sw(p.noMetaData, "-meta");
  if (!p.BkToExtract.empty()) {
    // "-b:" cuts its word at the first "=": a title holding one travels in
    // words of its own.
    if (p.BkToExtract.find('=') == std::string::npos) {
      w.push_back("-b:" + p.BkToExtract + (p.BkOutputFileName.empty() ? "" : "=" + p.BkOutputFileName));
    } else {
      h.val(true, kHandoffChapterTitle, p.BkToExtract);
      h.val(!p.BkOutputFileName.empty(), kHandoffChapterFile, p.BkOutputFileName);
    }
  }
  // The plain "-b" switch goes out only when no chapter title was given, so "-b" never travels
  // beside "-b:" or the title words.
  h.sw(p.BkToExtract.empty() && p.BkSplit, "-b");
  h.sw(p.BkNames, "-bn");
  // A negative BkLevel sends no "-bl"; 0 is sent. For example, BkLevel 2 yields "-bl" "2".
  h.val(p.BkLevel >= 0, "-bl", std::to_string(p.BkLevel));
  h.sw(p.keepModDate, "-moddate");
  h.sw(p.FixLinks, "-fixlinks");
  if (p.encrypt) {
    appendHandoffEncryption(w, p.aes, p.encryptKeyLength, p.encryptMeta, p.encryptOnlyAttachments, p.ownerPwd,
                            p.userPwd, p.perms, pwds);
  }
  appendHandoffWindowSwitches(h, p);
  h.val(p.openAtPage > 0, "-openpage", std::to_string(p.openAtPage));
  h.val(p.openMagn != 0, "-openmagn", std::to_string(p.openMagn));
  h.val(!p.pageMode.empty(), "-pm", ansiToUnicode(p.pageMode));
  h.val(!p.pageLayout.empty(), "-pl", ansiToUnicode(p.pageLayout));
  appendHandoffDocumentInfo(h, p);
  h.sw(p.COS, "-cos");
  h.sw(p.preservePDFA, "-pdfa");
  h.val(!p.pages.empty(), "-p", ansiToUnicode(p.pages));
  h.val(!p.replChar.empty(), "-replchar", p.replChar);
  h.val(!p.LinksFormat.empty(), "-linkformat", p.LinksFormat);
  // "-mem" is sent on every call, so a memUsage of 0 reaches the program too.
  h.val(true, "-mem", std::to_string(p.memUsage));
  return w;
}

std::optional<int32_t> buildSplitCommandLine(const UnicodeString& inFile, const UnicodeString& outPath,
                                             const TSPLITparams& params, const UnicodeString& programPath,
                                             const THandoffPasswords& pwds) {
  // The parts go into outPath when it is a folder, else into its folder part
  // (the current directory for a name without one).
  std::string folder = outPath;
  if (!directoryExists(folder)) {
    // For example, "out/part.pdf" gives "out/", and "part.pdf" gives the empty folder.
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  }
  const THandoffOutputs parts = THandoffOutputs::folder(folder);
  return runConsoleHandoff(programPath, buildSplitWords(inFile, outPath, params, pwds), parts);
}
