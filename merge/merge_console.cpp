#include "merge_console.h"

#include <unistd.h>

#include <climits>
#include <cstdint>

#include "codepage.h"
#include "process.h"

namespace {

std::string absoluteName(const std::string& name) {
  size_t b = name.find_first_not_of(" \t");
  if (name.empty() || b == std::string::npos || name[b] == '/') return name;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return name;
  return std::string(cwd) + "/" + name.substr(b);
}

UnicodeString passwordText(const UnicodeString& original, const RawByteString& bytes, int32_t keyLength) {
  if (!original.empty()) return original;
  return keyLength >= 256 ? bytes : ansiToUnicode(bytes);
}

}  // namespace

std::vector<std::string> buildMergeWords(const UnicodeString& inFiles, const UnicodeString& outFile,
                                         const TMERGEparams& p, const TMergeHandoffPasswords& pwds) {
  std::vector<std::string> w{absoluteName(inFiles), absoluteName(outFile)};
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
  sw(p.createNewBookmarks, "-createnew");
  sw(p.createPageBookmarks, "-createpage");
  val(!p.bookmarksFile.empty(), "-bookmarks", p.bookmarksFile);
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
  w.emplace_back("-encrypt");
  // The key-length switch goes first, so the program converts the password
  // texts for the same key length as the record.
  if (aes) {
    sw(keyLength == 256, "-aes256");
    sw(keyLength == 257, "-aes256v2");
    sw(keyLength != 256 && keyLength != 257, "-aes");
  } else {
    sw(keyLength == 40, "-rc4-40");
    sw(keyLength != 40, "-rc4");
  }
  val(!ownerPwd.empty(), "-owner", passwordText(pwds.owner, ownerPwd, keyLength));
  val(!userPwd.empty(), "-user", passwordText(pwds.user, userPwd, keyLength));
  sw(!encryptMeta, "-nometa");
  sw(encryptMeta, "-encryptmeta");
  sw(onlyAttachments, "-onlyattach");
  val(!perms.empty(), "-perms", ansiToUnicode(perms));
}

std::optional<int32_t> runMergeConsole(const std::string& programPath, const std::vector<std::string>& words) {
  std::string payload;
  for (const auto& word : words) {
    payload += word;
    payload += '\0';
  }
  const int status = runAndWait(programPath, {kWordsOnStdin}, nullptr, payload);
  if (status == RUN_START_FAILED) return std::nullopt;
  return resultFromExitStatus(status);
}

int32_t resultFromExitStatus(int status) {
  const int8_t b = static_cast<int8_t>(status & 0xFF);
  return b == static_cast<int8_t>(-777 & 0xFF) ? -777 : b;
}

std::optional<int32_t> buildMergeCommandLine(const UnicodeString& inFiles, const UnicodeString& outFile,
                                             const TMERGEparams& params, const UnicodeString& programPath,
                                             const TMergeHandoffPasswords& pwds) {
  return runMergeConsole(programPath, buildMergeWords(inFiles, outFile, params, pwds));
}
