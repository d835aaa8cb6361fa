#include "merge_options.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <unordered_map>

#include "codepage.h"
#include "pdf_crypt.h"
#include "temp_files.h"

namespace cli {

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A whole decimal integer, optional sign; anything else is no integer.
bool parseInt(const std::string& s, int32_t& out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

std::string trimControls(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}


enum class Kind { Flag, Value, Mem };
struct Option {
  Kind kind;
  // Returns false when the value does not parse.
  std::function<bool(TMergeCommand&, const std::string& value, const TParamWords&)> apply;
};

int keyLengthForPasswords(const TParamWords& words, int current) {
  int len = current;
  for (int i = 1; i <= words.paramWordCount(); ++i)
    if (lower(words.paramWord(i)) == "-aes256") len = 256;
  for (int i = 1; i <= words.paramWordCount(); ++i) {
    std::string w = lower(words.paramWord(i));
    if (w == "-aes256v2" || w == "-aes256r6") len = 257;
  }
  return len;
}

const std::unordered_map<std::string, Option>& optionTable() {
  static const std::unordered_map<std::string, Option> table = [] {
    std::unordered_map<std::string, Option> t;
    auto flag = [&t](std::initializer_list<const char*> names, std::function<void(TMERGEparams&)> f) {
      for (const char* n : names)
        t.emplace(n, Option{Kind::Flag, [f](TMergeCommand& c, const std::string&, const TParamWords&) {
                              f(c.params);
                              return true;
                            }});
    };
    auto value = [&t](std::initializer_list<const char*> names,
                      std::function<bool(TMergeCommand&, const std::string&, const TParamWords&)> f) {
      for (const char* n : names) t.emplace(n, Option{Kind::Value, f});
    };
    auto text = [&value](std::initializer_list<const char*> names, UnicodeString TMERGEparams::*field) {
      value(names, [field](TMergeCommand& c, const std::string& v, const TParamWords&) {
        c.params.*field = v;
        return true;
      });
    };
    auto ansi = [&value](std::initializer_list<const char*> names, RawByteString TMERGEparams::*field,
                         bool encrypts) {
      value(names, [field, encrypts](TMergeCommand& c, const std::string& v, const TParamWords&) {
        c.params.*field = unicodeToAnsi(v);
        if (encrypts) c.params.encrypt = true;
        return true;
      });
    };
    auto password = [&value](const char* name, RawByteString TMERGEparams::*field) {
      value({name}, [field](TMergeCommand& c, const std::string& v, const TParamWords& w) {
        c.params.encryptKeyLength = keyLengthForPasswords(w, c.params.encryptKeyLength);
        c.params.*field = encodePassword(v, c.params.encryptKeyLength);
        c.params.encrypt = true;
        return true;
      });
    };

    text({"-u"}, &TMERGEparams::User);
    ansi({"-ver"}, &TMERGEparams::Ver, false);
    flag({"-lin"}, [](TMERGEparams& p) { p.Lin = true; });
    flag({"-skip"}, [](TMERGEparams& p) { p.SkipErrors = true; });
    flag({"-v", "-verbose"}, [](TMERGEparams& p) { p.Verbose = true; });
    for (const char* n : {"-mem", "-memuse", "-usemem"})
      t.emplace(n, Option{Kind::Mem, [](TMergeCommand& c, const std::string& v, const TParamWords&) {
                            std::string l = lower(v);
                            int32_t m = 1;
                            if (l == "lo" || l == "low") m = 0;
                            else if (l == "hi" || l == "high") m = 2;
                            else if (!parseInt(v, m)) m = 1;
                            c.params.memUsage = m;
                            return true;
                          }});
    value({"-tmp", "-temp", "-tmpdir", "-tempdir"},
          [](TMergeCommand& c, const std::string& v, const TParamWords&) {
            c.tempFolderSetting = trimControls(v);
            c.tempFolderSet = true;
            return true;
          });
    // "-taggedinfo" is what the usage screen lists, so it is accepted too.
    flag({"-removetagged", "-removetaggedinfo", "-taggedinfo"},
         [](TMERGEparams& p) { p.removeTaggedInfo = true; });
    flag({"-removeannotations", "-annotations", "-annots", "-annot"},
         [](TMERGEparams& p) { p.removeAnnotations = true; });
    flag({"-removeforms", "-removeacroforms", "-forms"}, [](TMERGEparams& p) { p.removeAcroForms = true; });
    flag({"-removepagelabels", "-pagelabels", "-labels"}, [](TMERGEparams& p) { p.removePageLabels = true; });
    flag({"-removedests", "-removenameddests", "-nameddests", "-dests"},
         [](TMERGEparams& p) { p.removeNamedDests = true; });
    flag({"-removelayers", "-layers"}, [](TMERGEparams& p) { p.removeLayers = true; });
    flag({"-removeembeddedfiles", "-removeembedded", "-embeddedfiles", "-embedded"},
         [](TMERGEparams& p) { p.removeEmbeddedFiles = true; });
    flag({"-removearticlethreads", "-articlethreads"}, [](TMERGEparams& p) { p.removeArticleThreads = true; });
    flag({"-createportfolio", "-createpackage", "-createcollection"},
         [](TMERGEparams& p) { p.createCollection = 1; });
    flag({"-noportfolio", "-nopackage", "-nocollection"}, [](TMERGEparams& p) { p.createCollection = 0; });
    flag({"-noorig"}, [](TMERGEparams& p) { p.doNotImportOriginal = true; });
    flag({"-nopage"}, [](TMERGEparams& p) { p.createPageBookmarks = false; });
    flag({"-nonew"}, [](TMERGEparams& p) { p.createNewBookmarks = false; });
    flag({"-createnew"}, [](TMERGEparams& p) { p.createNewBookmarks = true; });
    flag({"-createpage"}, [](TMERGEparams& p) {
      p.createNewBookmarks = true;
      p.createPageBookmarks = true;
    });
    value({"-bookmarks"}, [](TMergeCommand& c, const std::string& v, const TParamWords&) {
      c.params.createNewBookmarks = true;
      c.params.bookmarksFile = v;
      return true;
    });
    flag({"-pdfa"}, [](TMERGEparams& p) { p.preservePDFA = true; });
    flag({"-cos"}, [](TMERGEparams& p) { p.COS = true; });
    password("-owner", &TMERGEparams::ownerPwd);
    password("-user", &TMERGEparams::userPwd);
    ansi({"-perms"}, &TMERGEparams::perms, true);
    flag({"-onlyattachment", "-onlyattach", "-onlyattachments", "-onlyembedded"},
         [](TMERGEparams& p) { p.encryptOnlyAttachments = true; });
    flag({"-nometa", "-donotencryptmeta"}, [](TMERGEparams& p) { p.encryptMeta = false; });
    flag({"-rc4"}, [](TMERGEparams& p) { p.encryptKeyLength = 128; p.aes = false; });
    // Words of the merge object's hand-off: a 40-bit key, encrypted metadata and
    // encryption with neither passwords nor permissions must reach the program
    // as well.
    flag({"-rc4-40"}, [](TMERGEparams& p) { p.encryptKeyLength = 40; p.aes = false; });
    flag({"-encrypt"}, [](TMERGEparams& p) { p.encrypt = true; });
    flag({"-encryptmeta"}, [](TMERGEparams& p) { p.encryptMeta = true; });
    flag({"-aes", "-aes128"}, [](TMERGEparams& p) { p.encryptKeyLength = 128; p.aes = true; });
    flag({"-aes256"}, [](TMERGEparams& p) { p.encryptKeyLength = 256; p.aes = true; });
    flag({"-aes256v2", "-aes256r6"}, [](TMERGEparams& p) { p.encryptKeyLength = 257; p.aes = true; });
    flag({"-noopenssl", "-no_opensll"}, [](TMERGEparams&) {});
    flag({"-hidemenubar"}, [](TMERGEparams& p) { p.hideMenuBar = true; });
    flag({"-hidetoolbar"}, [](TMERGEparams& p) { p.hideToolbar = true; });
    flag({"-hidewindowui"}, [](TMERGEparams& p) { p.hideWindowUI = true; });
    flag({"-fitwindow"}, [](TMERGEparams& p) { p.fitWindow = true; });
    flag({"-centerwindow"}, [](TMERGEparams& p) { p.centerWindow = true; });
    ansi({"-pm"}, &TMERGEparams::pageMode, false);
    ansi({"-pl"}, &TMERGEparams::pageLayout, false);
    value({"-openpage"}, [](TMergeCommand& c, const std::string& v, const TParamWords&) {
      int32_t n;
      if (!parseInt(v, n)) return false;
      c.params.openAtPage = n < 1 ? 1 : n;
      return true;
    });
    value({"-openmagn"}, [](TMergeCommand& c, const std::string& v, const TParamWords&) {
      int32_t n;
      if (!parseInt(v, n)) return false;
      c.params.openMagn = n < 0 ? 0 : n;
      return true;
    });
    text({"-author"}, &TMERGEparams::docAuthor);
    text({"-subject"}, &TMERGEparams::docSubject);
    text({"-title"}, &TMERGEparams::docTitle);
    text({"-keywords"}, &TMERGEparams::docKeywords);
    text({"-creator"}, &TMERGEparams::originTool);
    text({"-attach"}, &TMERGEparams::fileToAttach);
    flag({"-duplicate", "-removeduplicates", "-optimize", "-duplicates"},
         [](TMERGEparams& p) { p.removeDuplicates = true; });
    flag({"-fixzoom"}, [](TMERGEparams& p) { p.fixZoom = true; });
    flag({"-renameduplicatefields", "-renameduplicate"},
         [](TMERGEparams& p) { p.renameDuplicateFormFields = true; });
    flag({"-delaftermerging", "-deleteaftermerging"},
         [](TMERGEparams& p) { p.deleteFilesAfterMerging = true; });
    return t;
  }();
  return table;
}

}  // namespace

bool parseMergeCommandLine(const TParamWords& words, TMergeCommand& cmd) {
  // Names without a folder are taken from the current directory: on Linux the
  // program's own folder is a system folder, not where users keep their files.
  cmd.baseDir = withTrailingSlash(getWorkingDir());
  const auto& table = optionTable();
  const int count = words.paramWordCount();
  int i = 1;
  while (i <= count) {
    const std::string word = words.paramWord(i);
    if (i == 1) cmd.inFiles = word;
    if (i == 2) cmd.outFile = (!word.empty() && word[0] == '-') ? std::string() : word;
    auto it = table.find(lower(word));
    if (it == table.end()) {
      ++i;
      continue;
    }
    const Option& opt = it->second;
    if (opt.kind == Kind::Flag) {
      opt.apply(cmd, {}, words);
      ++i;
    } else if (opt.kind == Kind::Mem) {
      opt.apply(cmd, i < count ? words.paramWord(i + 1) : std::string(), words);
      i += 2;
    } else if (i < count) {
      if (!opt.apply(cmd, words.paramWord(i + 1), words)) return false;
      i += 2;
    } else {
      ++i;  // a value option as the last word does nothing
    }
  }
  return true;
}

}  // namespace cli
