/*
 * Turns the split program's command words into a TSplitCommand, and lists the warnings a parsed
 * command earns. Two static option tables map lower-cased words onto TSPLITparams fields: the user
 * table, and a hand-off table copied from it that adds the automation object's words and takes
 * "-p" unchecked. parseSplitCommandLine resets the command and walks its words with one of the
 * tables, passing "-b:" words to chapterWord. A stray word becomes failure text in parseFailure.
 * splitOptionWarnings reads the parsed command and reports temp-folder warnings and settings a
 * bookmark split leaves without effect.
 */
#include "split_options.h"

#include <new>

#include "option_walk.h"
#include "split_console.h"
#include "split_spec.h"
#include "temp_files.h"
#include "temp_folder_warning.h"

namespace cli {

namespace {

// A name ending in ".pdf" (any case) loses that ending.
std::string withoutPdfExtension(std::string name) {
  // Only the last four bytes are lowered, so "Report.PDF" becomes "Report"; a name that is just
  // ".pdf" becomes empty.
  if (name.size() >= 4 && lowerWord(name.substr(name.size() - 4)) == ".pdf") name.resize(name.size() - 4);
  return name;
}

// The first character of a UTF-8 text, whole.
std::string firstCharacter(const std::string& s) {
  if (s.empty()) return {};
  const unsigned char lead = static_cast<unsigned char>(s[0]);
  // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
  // four, and anything else one; for "é" the lead 0xC3 gives 2.
  size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (len > s.size()) len = s.size();
  // A following byte that is not 10xxxxxx means a broken sequence, and only the first byte is
  // kept; a sequence cut off by the end of the text is kept as far as it goes.
  for (size_t i = 1; i < len; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return s.substr(0, 1);
  return s.substr(0, len);
}

const TOptionTable<TSplitCommand>& splitOptionTable() {
  // Built once, on the first call; splitHandoffOptionTable copies it, so every user word also
  // works in a hand-off.
  static const TOptionTable<TSplitCommand> table = [] {
    TOptionTable<TSplitCommand> t;
    TOptionTableBuilder<TSplitCommand, TSPLITparams> b(t);
    using P = TSPLITparams;
    b.text({"-u"}, &P::User);
    b.ansi({"-ver"}, &P::Ver, false, &checkVersion);
    b.flag({"-lin"}, [](P& p) { p.Lin = true; });
    // All three spellings are Mem entries, so they take the next word even at the end of the line.
    b.mem({"-mem", "-memuse", "-usemem"});
    b.flag({"-removetagged", "-removetaggedinfo"}, [](P& p) { p.removeTaggedInfo = true; });
    // These set the same field as "-removetagged"; with both on one line, the later word wins, as
    // flags apply in walk order.
    b.flag({"-processtagged", "-processtaggedinfo", "-parsetagged", "-parsetaggedinfo", "-addtagged",
            "-addtaggedinfo"},
           [](P& p) { p.removeTaggedInfo = false; });
    // Every name in each of these lists switches its removal on; no word in the table switches one
    // off.
    b.flag({"-removeannotations", "-annotations", "-noannots", "-annots", "-annot"},
           [](P& p) { p.removeAnnotations = true; });
    b.flag({"-removeoutlines", "-outlines", "-nooutlines", "-bookmarks", "-nobookmarks", "-out"},
           [](P& p) { p.removeOutlines = true; });
    b.flag({"-removeforms", "-removeacroforms", "-noacroforms", "-noforms", "-forms"},
           [](P& p) { p.removeAcroForms = true; });
    b.flag({"-removepagelabels", "-pagelabels", "-nopagelabels", "-labels"},
           [](P& p) { p.removePageLabels = true; });
    b.flag({"-removedests", "-removenameddests", "-nameddests", "-dests"}, [](P& p) { p.removeNamedDests = true; });
    b.flag({"-removelayers", "-nolayers", "-layers"}, [](P& p) { p.removeLayers = true; });
    b.flag({"-removeembeddedfiles", "-removeembedded", "-embeddedfiles", "-embedded"},
           [](P& p) { p.removeEmbeddedFiles = true; });
    b.flag({"-removearticlethreads", "-articlethreads"}, [](P& p) { p.removeArticleThreads = true; });
    b.flag({"-meta"}, [](P& p) { p.noMetaData = true; });
    b.flag({"-b"}, [](P& p) { p.BkSplit = true; });
    b.flag({"-bn"}, [](P& p) { p.BkNames = true; });
    // A negative level leaves the level as it was; a word that is no number
    // is refused like every numeric value.
    b.value(
        {"-bl"},
        [](TSplitCommand& c, const std::string& v, const TParamWords&) {
          int32_t n;
          // "-bl abc" stops the whole parse with the wholeNumberValue text; "-bl -2" parses,
          // leaves BkLevel alone, and the check below adds a warning.
          if (!wholeNumberValue("-bl", v, c.parseFailure, n)) return false;
          if (n >= 0) c.params.BkLevel = n;
          return true;
        },
        [](const std::string& v) {
          int32_t n;
          return parseWholeInt(v, n) && n < 0 ? std::string("is below 0: the bookmark level is left as it was")
                                              : std::string();
        });
    b.value({"-p"}, [](TSplitCommand& c, const std::string& v, const TParamWords&) {
      // A refused list stops the parse with pageCountListRefusal's text; the hand-off table
      // replaces this entry with an unchecked one.
      if (!isPageCountList(v)) {
        c.parseFailure = pageCountListRefusal("-p", v);
        return false;
      }
      c.params.pages = unicodeToAnsi(v);
      return true;
    });
    b.flag({"-hidemenubar"}, [](P& p) { p.hideMenuBar = true; });
    b.flag({"-hidetoolbar"}, [](P& p) { p.hideToolbar = true; });
    b.flag({"-hidewindowui"}, [](P& p) { p.hideWindowUI = true; });
    b.flag({"-fitwindow"}, [](P& p) { p.fitWindow = true; });
    b.flag({"-centerwindow"}, [](P& p) { p.centerWindow = true; });
    b.ansi({"-pm"}, &P::pageMode, false, &checkPageMode);
    b.ansi({"-pl"}, &P::pageLayout, false, &checkPageLayout);
    b.value(
        {"-openpage"},
        [](TSplitCommand& c, const std::string& v, const TParamWords&) {
          int32_t n;
          if (!wholeNumberValue("-openpage", v, c.parseFailure, n)) return false;
          // Values below 1 are raised to 1: "-openpage -3" stores 1, and checkOpenPage adds its
          // warning.
          c.params.openAtPage = n < 1 ? 1 : n;
          return true;
        },
        &checkOpenPage);
    b.value(
        {"-openmagn"},
        [](TSplitCommand& c, const std::string& v, const TParamWords&) {
          int32_t n;
          if (!wholeNumberValue("-openmagn", v, c.parseFailure, n)) return false;
          // "-openmagn -50" stores 0, the default magnification, and checkOpenMagn warns.
          c.params.openMagn = n < 0 ? 0 : n;
          return true;
        },
        &checkOpenMagn);
    b.text({"-author"}, &P::docAuthor);
    b.text({"-subject"}, &P::docSubject);
    b.text({"-title"}, &P::docTitle);
    b.text({"-keywords"}, &P::docKeywords);
    b.text({"-creator"}, &P::originTool);
    // The encoding uses the key length keyLengthForPasswords finds on the whole line, so an
    // "-aes256" typed after "-owner" still decides how the password is encoded.
    b.password("-owner", &P::ownerPwd);
    b.password("-user", &P::userPwd);
    // Permissions also switch encryption on; the text is stored as typed, and letters naming no
    // right only cause a warning.
    b.ansi({"-perms"}, &P::perms, true, &checkPermissions);
    b.flag({"-onlyattachment", "-onlyattachments", "-onlyattach", "-onlyembedded"},
           [](P& p) { p.encryptOnlyAttachments = true; });
    b.flag({"-nometa", "-donotencryptmeta"}, [](P& p) { p.encryptMeta = false; });
    b.flag({"-rc4"}, [](P& p) { p.encryptKeyLength = 128; p.aes = false; });
    b.flag({"-aes", "-aes128"}, [](P& p) { p.encryptKeyLength = 128; p.aes = true; });
    b.flag({"-aes256"}, [](P& p) { p.encryptKeyLength = 256; p.aes = true; });
    // 257 is the same value keyLengthForPasswords gives for these two words, so the passwords are
    // encoded for the key length this flag sets.
    b.flag({"-aes256v2", "-aes256r6"}, [](P& p) { p.encryptKeyLength = 257; p.aes = true; });
    // Both words are accepted and change nothing, so they draw no "is no option" warning.
    b.flag({"-noopenssl", "-no_opensll"}, [](P&) {});
    b.value(
        {"-replchar"},
        [](TSplitCommand& c, const std::string& v, const TParamWords&) {
          // Only the first UTF-8 character is stored, whole; an empty value stores an empty text.
          c.params.replChar = firstCharacter(v);
          return true;
        },
        [](const std::string& v) {
          const std::string first = firstCharacter(v);
          // A slash would make a path: the characters are removed instead.
          if (first == "/") return std::string("cannot stand in a file name: invalid characters are removed");
          // "-replchar ab" stores "a" and warns that only "a" is used.
          if (first.size() < v.size()) return "is more than one character: only " + first + " is used";
          return std::string();
        });
    b.flag({"-pdfa"}, [](P& p) { p.preservePDFA = true; });
    b.flag({"-keepmoddate", "-moddate"}, [](P& p) { p.keepModDate = true; });
    b.flag({"-cos"}, [](P& p) { p.COS = true; });
    b.flag({"-fixlink", "-fixlinks"}, [](P& p) { p.FixLinks = true; });
    b.value(
        {"-linkformat", "-linksformat"},
        [](TSplitCommand& c, const std::string& v, const TParamWords&) {
          // A format without "%d" is stored empty: "-linkformat part.pdf" stores "" and warns,
          // while "part%d.pdf" is kept as typed.
          c.params.LinksFormat = v.find("%d") != std::string::npos ? v : std::string();
          return true;
        },
        [](const std::string& v) {
          return v.find("%d") != std::string::npos
                     ? std::string()
                     : std::string("holds no %d: it is not used (links lead to the parts' files)");
        });
    b.flag({"-v", "-verbose"}, [](P& p) { p.Verbose = true; });
    return t;
  }();
  return table;
}

// The user words, and the words only the split object's hand-off uses
// (split_console.h): its encryption words and a chapter title holding "=".
const TOptionTable<TSplitCommand>& splitHandoffOptionTable() {
  static const TOptionTable<TSplitCommand> table = [] {
    TOptionTable<TSplitCommand> t = splitOptionTable();
    TOptionTableBuilder<TSplitCommand, TSPLITparams> b(t);
    b.handoffEncryption();
    // The object's page counts go to the split as the object holds them, as
    // its in-process route reads them.
    t.erase("-p");
    // The erase above is needed because emplace keeps an existing key: without it, the user's
    // checked "-p" entry would stay.
    b.ansi({"-p"}, &TSPLITparams::pages, false);
    // A chapter title from the hand-off may hold "=", which a "-b:" word would split at; it
    // switches the bookmark split on, as chapterWord does.
    b.value({kHandoffChapterTitle}, [](TSplitCommand& c, const std::string& v, const TParamWords&) {
      c.params.BkSplit = true;
      c.params.BkToExtract = v;
      return true;
    });
    b.value({kHandoffChapterFile}, [](TSplitCommand& c, const std::string& v, const TParamWords&) {
      c.params.BkOutputFileName = withoutPdfExtension(v);
      return true;
    });
    return t;
  }();
  return table;
}

// "-b:title[=file]": the chapter to extract, and the name of its file.
bool chapterWord(TSplitCommand& cmd, const std::string& lowered, const std::string& word) {
  // The prefix is tested on the lowered word, but title and file name come from the word as typed,
  // so their case is kept.
  if (lowered.rfind(kChapterPrefix, 0) != 0) return false;
  cmd.params.BkSplit = true;
  const std::string rest = word.substr(3);
  const size_t eq = rest.find('=');
  // Splits at the first "=": "-b:Intro=ch1.pdf" extracts "Intro" into the file name "ch1"; without
  // "=", the whole rest is the title and the file name is left as it was.
  if (eq != std::string::npos) cmd.params.BkOutputFileName = withoutPdfExtension(rest.substr(eq + 1));
  cmd.params.BkToExtract = rest.substr(0, eq);
  return true;
}

}  // namespace

std::vector<std::string> splitOptionWarnings(const TSplitCommand& cmd) {
  std::vector<std::string> out;
  const TSPLITparams& p = cmd.params;
  // Temp-folder warnings come for every command; the checks after this one concern only a bookmark
  // split.
  out = tempFolderWarnings({});
  if (!p.BkSplit) return out;
  // A chapter's file name is only used with -bn, so without it the name is reported as having no
  // effect.
  if (!p.BkToExtract.empty() && !p.BkOutputFileName.empty() && !p.BkNames)
    out.push_back("the file name " + p.BkOutputFileName + ".pdf of " + kChapterPrefix + p.BkToExtract +
                  " has no effect without -bn: the part is numbered as usual");
  TIntegerArray pages, sizes;
  RawByteString password, bookmark;
  // The name only: a password in the list must not reach the screen.
  const std::string name = parseFileSpec(cmd.inFile, pages, sizes, password, bookmark);
  // Any page list other than the single entry 0, or any part sizes, draws the warning.
  if (pages != TIntegerArray{0} || !sizes.empty())
    out.push_back("the page list of " + name + " has no effect with -b: the bookmarks split the whole document");
  // "-p 0" still names the parts (one unnumbered name); other sizes are not used.
  const std::string sizesGiven = trimEntry(p.pages);
  // Both "-p 0" and an empty or blank value draw no warning.
  if (!sizesGiven.empty() && sizesGiven != "0")
    out.push_back("-p " + sizesGiven + " has no effect with -b: the bookmarks make the parts");
  return out;
}

bool parseSplitCommandLine(const TParamWords& words, TSplitCommand& cmd, TParseMode mode) {
  // Names without a folder are taken from the current directory, as for the
  // merge program.
  cmd.baseDir = withTrailingSlash(getWorkingDir());
  // Both fields are reset, so a command reused for the next list-file line carries no failure or
  // notes from the line before.
  cmd.parseFailure.clear();
  cmd.notes = {};
  try {
    if (walkCommandLine<TSplitCommand>(words, cmd, mode, splitOptionTable(), splitHandoffOptionTable(),
                                       &TSplitCommand::inFile, &TSplitCommand::outPath, cmd.notes, &chapterWord))
      return true;
  } catch (const std::bad_alloc&) {
    // Running out of memory goes up to the program's outer guard, which tells it as "out of
    // memory"; any other exception from an option becomes this command's failure text.
    throw;  // the machine's failure, told as the program's, never as words refused
  } catch (const std::exception& e) {
    cmd.parseFailure = e.what();
    return false;
  }
  // A false walk without a stray word stopped at a refused value, whose apply step already set
  // parseFailure.
  if (!cmd.notes.strayWord.empty())
    cmd.parseFailure = strayWordFailure(cmd.notes, "the input file nor the output folder",
                                        "partivaline splits one file, and a name holding blanks goes in double quotes",
                                        "the output folder or name");
  return false;
}

}  // namespace cli
