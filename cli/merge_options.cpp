#include "merge_options.h"

#include "option_walk.h"
#include "temp_files.h"

namespace cli {

namespace {

const TOptionTable<TMergeCommand>& mergeOptionTable() {
  static const TOptionTable<TMergeCommand> table = [] {
    TOptionTable<TMergeCommand> t;
    TOptionTableBuilder<TMergeCommand, TMERGEparams> b(t);
    using Apply = TOptionTableBuilder<TMergeCommand, TMERGEparams>::Apply;
    auto flag = [&b](std::initializer_list<const char*> names, std::function<void(TMERGEparams&)> f) {
      b.flag(names, std::move(f));
    };
    auto value = [&b](std::initializer_list<const char*> names, Apply f) { b.value(names, std::move(f)); };
    auto text = [&b](std::initializer_list<const char*> names, UnicodeString TMERGEparams::*f) { b.text(names, f); };
    auto ansi = [&b](std::initializer_list<const char*> names, RawByteString TMERGEparams::*f, bool encrypts) {
      b.ansi(names, f, encrypts);
    };
    auto password = [&b](const char* name, RawByteString TMERGEparams::*f) { b.password(name, f); };
    text({"-u"}, &TMERGEparams::User);
    ansi({"-ver"}, &TMERGEparams::Ver, false);
    flag({"-lin"}, [](TMERGEparams& p) { p.Lin = true; });
    flag({"-skip"}, [](TMERGEparams& p) { p.SkipErrors = true; });
    flag({"-v", "-verbose"}, [](TMERGEparams& p) { p.Verbose = true; });
    b.mem({"-mem", "-memuse", "-usemem"});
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
      if (!parseWholeInt(v, n)) return false;
      c.params.openAtPage = n < 1 ? 1 : n;
      return true;
    });
    value({"-openmagn"}, [](TMergeCommand& c, const std::string& v, const TParamWords&) {
      int32_t n;
      if (!parseWholeInt(v, n)) return false;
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
  return walkOptions<TMergeCommand>(words, cmd, mergeOptionTable(),
                                    [](TMergeCommand& c, int index, const std::string& word) {
                                      if (index == 1) c.inFiles = word;
                                      if (index == 2) c.outFile = (!word.empty() && word[0] == '-') ? std::string() : word;
                                    });
}

}  // namespace cli
