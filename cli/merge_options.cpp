/*
 * Turns merge command-line words into a TMergeCommand and lists warnings about the options it ends
 * up with. Two option tables are each built once on first use: the user table, and a hand-off
 * table that starts as a copy of the user table and adds words only the hand-off uses.
 * parseMergeCommandLine resets the per-parse results and gives both tables to walkCommandLine.
 * mergeOptionWarnings is meant to run after a parse; it only reads the command and returns the
 * lines, leaving the writing to the caller.
 */
#include "merge_options.h"

#include "merge_console.h"
#include "option_walk.h"
#include "temp_files.h"
#include "temp_folder_warning.h"

namespace cli {

namespace {

// A value that must be a whole number; when it is none, the parse stops and
// says why.
bool wholeNumber(const char* option, const std::string& value, TMergeCommand& c, int32_t& n) {
  // A failure is written into c.parseFailure, which is what parseMergeCommandLine's caller reads
  // to explain a false return.
  return wholeNumberValue(option, value, c.parseFailure, n);
}

// The static is built by the lambda on the first call only, and C++ makes that one-time
// initialisation thread-safe; later calls return the same table.
const TOptionTable<TMergeCommand>& mergeOptionTable() {
  static const TOptionTable<TMergeCommand> table = [] {
    TOptionTable<TMergeCommand> t;
    TOptionTableBuilder<TMergeCommand, TMERGEparams> b(t);
    using Apply = TOptionTableBuilder<TMergeCommand, TMERGEparams>::Apply;
    // These lambdas only shorten the builder calls below; each one forwards to the builder of the
    // same name.
    auto flag = [&b](std::initializer_list<const char*> names, std::function<void(TMERGEparams&)> f) {
      b.flag(names, std::move(f));
    };
    auto value = [&b](std::initializer_list<const char*> names, Apply f, TValueCheck check = {}) {
      b.value(names, std::move(f), std::move(check));
    };
    auto text = [&b](std::initializer_list<const char*> names, UnicodeString TMERGEparams::*f) { b.text(names, f); };
    auto ansi = [&b](std::initializer_list<const char*> names, RawByteString TMERGEparams::*f, bool encrypts,
                     TValueCheck check = {}) { b.ansi(names, f, encrypts, std::move(check)); };
    auto password = [&b](const char* name, RawByteString TMERGEparams::*f) { b.password(name, f); };
    // Words that choose how to encrypt, remembered so that a choice without
    // encryption can be warned about.
    auto choice = [&t](std::initializer_list<const char*> names, void (*f)(TMERGEparams&)) {
      // Each alias gets its own entry that captures its own spelling, so encryptionChoiceWord
      // holds the word as typed (for example "-aes128" rather than "-aes"); a later choice word
      // overwrites an earlier one.
      for (const char* n : names)
        t.emplace(n, TOption<TMergeCommand>{OptionKind::Flag,
                                            [f, n](TMergeCommand& c, const std::string&, const TParamWords&) {
                                              f(c.params);
                                              c.encryptionChoiceWord = n;
                                              return true;
                                            },
                                            {}});
    };
    text({"-u"}, &TMERGEparams::User);
    ansi({"-ver"}, &TMERGEparams::Ver, false, &checkVersion);
    flag({"-lin"}, [](TMERGEparams& p) { p.Lin = true; });
    flag({"-skip"}, [](TMERGEparams& p) { p.SkipErrors = true; });
    flag({"-v", "-verbose"}, [](TMERGEparams& p) { p.Verbose = true; });
    b.mem({"-mem", "-memuse", "-usemem"});
    // The folder is kept on the command rather than in params, and tempFolderSet stays true even
    // when trimming leaves an empty value; mergeOptionWarnings uses the flag to tell "-tmp" given
    // from "-tmp" absent.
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
    // Both this word and the -no words below assign createCollection outright, so whichever is
    // applied last decides.
    flag({"-createportfolio", "-createpackage", "-createcollection"},
         [](TMERGEparams& p) { p.createCollection = 1; });
    flag({"-noportfolio", "-nopackage", "-nocollection"}, [](TMERGEparams& p) { p.createCollection = 0; });
    flag({"-noorig"}, [](TMERGEparams& p) { p.doNotImportOriginal = true; });
    // The -no words each clear one field, while -createpage sets both, so the order matters:
    // "-createpage -nonew" leaves page bookmarks on and new bookmarks off.
    flag({"-nopage"}, [](TMERGEparams& p) { p.createPageBookmarks = false; });
    flag({"-nonew"}, [](TMERGEparams& p) { p.createNewBookmarks = false; });
    flag({"-createnew"}, [](TMERGEparams& p) { p.createNewBookmarks = true; });
    flag({"-createpage"}, [](TMERGEparams& p) {
      p.createNewBookmarks = true;
      p.createPageBookmarks = true;
    });
    // Naming a bookmarks file also switches new bookmarks on, even after an earlier "-nonew".
    value({"-bookmarks"}, [](TMergeCommand& c, const std::string& v, const TParamWords&) {
      c.params.createNewBookmarks = true;
      c.params.bookmarksFile = v;
      return true;
    });
    flag({"-pdfa"}, [](TMERGEparams& p) { p.preservePDFA = true; });
    flag({"-cos"}, [](TMERGEparams& p) { p.COS = true; });
    password("-owner", &TMERGEparams::ownerPwd);
    password("-user", &TMERGEparams::userPwd);
    // encrypts is true only here among the ansi words; the first warning in mergeOptionWarnings
    // names -perms, together with -owner and -user, as what switches encryption on.
    ansi({"-perms"}, &TMERGEparams::perms, true, &checkPermissions);
    choice({"-onlyattachment", "-onlyattach", "-onlyattachments", "-onlyembedded"},
           [](TMERGEparams& p) { p.encryptOnlyAttachments = true; });
    choice({"-nometa", "-donotencryptmeta"}, [](TMERGEparams& p) { p.encryptMeta = false; });
    choice({"-rc4"}, [](TMERGEparams& p) { p.encryptKeyLength = 128; p.aes = false; });
    choice({"-aes", "-aes128"}, [](TMERGEparams& p) { p.encryptKeyLength = 128; p.aes = true; });
    choice({"-aes256"}, [](TMERGEparams& p) { p.encryptKeyLength = 256; p.aes = true; });
    choice({"-aes256v2", "-aes256r6"}, [](TMERGEparams& p) { p.encryptKeyLength = 257; p.aes = true; });
    // Both spellings are accepted and change nothing in params.
    flag({"-noopenssl", "-no_opensll"}, [](TMERGEparams&) {});
    flag({"-hidemenubar"}, [](TMERGEparams& p) { p.hideMenuBar = true; });
    flag({"-hidetoolbar"}, [](TMERGEparams& p) { p.hideToolbar = true; });
    flag({"-hidewindowui"}, [](TMERGEparams& p) { p.hideWindowUI = true; });
    flag({"-fitwindow"}, [](TMERGEparams& p) { p.fitWindow = true; });
    flag({"-centerwindow"}, [](TMERGEparams& p) { p.centerWindow = true; });
    ansi({"-pm"}, &TMERGEparams::pageMode, false, &checkPageMode);
    ansi({"-pl"}, &TMERGEparams::pageLayout, false, &checkPageLayout);
    value(
        {"-openpage"},
        [](TMergeCommand& c, const std::string& v, const TParamWords&) {
          int32_t n;
          if (!wholeNumber("-openpage", v, c, n)) return false;
          // Values below 1 are raised to 1 (for example "-openpage -5" opens at page 1); a value
          // that is not a whole number returns false, leaving parseFailure set by wholeNumber.
          c.params.openAtPage = n < 1 ? 1 : n;
          return true;
        },
        &checkOpenPage);
    value(
        {"-openmagn"},
        [](TMergeCommand& c, const std::string& v, const TParamWords&) {
          int32_t n;
          if (!wholeNumber("-openmagn", v, c, n)) return false;
          // Negative magnifications become 0, so "-openmagn -3" stores 0.
          c.params.openMagn = n < 0 ? 0 : n;
          return true;
        },
        &checkOpenMagn);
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

// The user words, and the words only the merge object's hand-off uses
// (merge_console.h): fields whose user words set more than the field, and
// values the user words clamp.
const TOptionTable<TMergeCommand>& mergeHandoffOptionTable() {
  static const TOptionTable<TMergeCommand> table = [] {
    // The hand-off table copies every user word, so hand-off command lines accept all of them as
    // well.
    TOptionTable<TMergeCommand> t = mergeOptionTable();
    TOptionTableBuilder<TMergeCommand, TMERGEparams> b(t);
    // Unlike -openpage and -openmagn, these numbers are stored without clamping, so a hand-off
    // value of 0 for the open page stays 0.
    auto number = [&b](const char* name, int32_t TMERGEparams::*field) {
      b.value({name}, [name, field](TMergeCommand& c, const std::string& v, const TParamWords&) {
        int32_t n;
        if (!wholeNumber(name, v, c, n)) return false;
        c.params.*field = n;
        return true;
      });
    };
    b.handoffEncryption();
    // This sets only page bookmarks, whereas -createpage also switches new bookmarks on.
    b.flag({kHandoffPageBookmarks}, [](TMERGEparams& p) { p.createPageBookmarks = true; });
    // This stores the file name without touching createNewBookmarks, unlike the user word
    // -bookmarks.
    b.text({kHandoffBookmarksFile}, &TMERGEparams::bookmarksFile);
    number(kHandoffOpenPage, &TMERGEparams::openAtPage);
    number(kHandoffOpenMagn, &TMERGEparams::openMagn);
    return t;
  }();
  return table;
}

}  // namespace

// Only baseDir, parseFailure and notes are reset here; params, the temporary folder and
// encryptionChoiceWord carry over, which is how a list file's lines build on the command line.
bool parseMergeCommandLine(const TParamWords& words, TMergeCommand& cmd, TParseMode mode) {
  // Names without a folder are taken from the current directory: on Linux the
  // program's own folder is a system folder, not where users keep their files.
  cmd.baseDir = withTrailingSlash(getWorkingDir());
  // Clearing these stops a failure or stray word from an earlier list line from being reported
  // again for this one.
  cmd.parseFailure.clear();
  cmd.notes = {};
  if (walkCommandLine<TMergeCommand>(words, cmd, mode, mergeOptionTable(), mergeHandoffOptionTable(),
                                     &TMergeCommand::inFiles, &TMergeCommand::outFile, cmd.notes))
    return true;
  // A false return without a stray word keeps the reason the failing value already wrote into
  // parseFailure.
  if (!cmd.notes.strayWord.empty())
    cmd.parseFailure = strayWordFailure(cmd.notes, "the input list nor the output file",
                                        "inputs are joined with \"+\" into one word (\"a.pdf+b.pdf\" out.pdf)",
                                        "the output file");
  return false;
}

std::vector<std::string> mergeOptionWarnings(const TMergeCommand& cmd) {
  const TMERGEparams& p = cmd.params;
  std::vector<std::string> out;
  // encryptionChoiceWord is never cleared between parses, so a choice word from an earlier list
  // line still triggers this warning on a later line that encrypts nothing.
  if (!p.encrypt && !cmd.encryptionChoiceWord.empty())
    out.push_back("warning: " + cmd.encryptionChoiceWord +
                  " has no effect without -owner, -user or -perms: the output is not encrypted");
  // Both cases need encryption on, -perms given and no owner password; the message depends on
  // whether a user password exists.
  if (p.encrypt && !p.perms.empty() && p.ownerPwd.empty())
    out.push_back(p.userPwd.empty()
                      ? "warning: -perms without -owner: the owner password is empty, so anyone can "
                        "open the output with every right"
                      : "warning: -perms without -owner: the user password is also the owner password, "
                        "so whoever opens the output has every right");
  // Attachments alone open with one password, the owner's: a user password
  // becomes it when there is no owner password, else it is not used.
  if (p.encrypt && p.encryptOnlyAttachments && !p.userPwd.empty() && p.userPwd != p.ownerPwd)
    out.push_back(p.ownerPwd.empty()
                      ? "warning: -onlyattach with -user: the user password is also the owner password, so "
                        "whoever opens the attachments has every right"
                      : "warning: -onlyattach with -user: the attachments open with the owner password; the user "
                        "password is not used");
  // A file option naming a folder, or a file with a slash after its name, is
  // told as such: "does not exist" would send the user looking for a file
  // that is there.
  auto missingFile = [&](const char* what, const UnicodeString& name, const char* effect) {
    // An empty name means the option was not given, so nothing is warned about.
    if (name.empty() || fileExists(name)) return;
    // The folder test comes before the slash test, so a name that is an existing folder is
    // reported as a folder even if it also ends in a slash.
    const char* why = directoryExists(name)        ? " is a folder, not a file: "
                      : namesFileWithSlash(name) ? " names a file with a slash after it: "
                                                 : " does not exist: ";
    out.push_back("warning: " + std::string(what) + " " + name + why + effect);
  };
  missingFile("the bookmarks file", p.bookmarksFile, "no titles are read from it");
  missingFile("the file to attach", p.fileToAttach, "nothing is attached");
  // A temporary folder that cannot be used gives way to the system's: the one
  // the job will take, which need not be TMPDIR (a file, or a folder that
  // cannot be made or written, gives way to /tmp).
  for (const auto& w : tempFolderWarnings(cmd.tempFolderSet ? cmd.tempFolderSetting : std::string()))
    out.push_back("warning: " + w);
  return out;
}

}  // namespace cli
