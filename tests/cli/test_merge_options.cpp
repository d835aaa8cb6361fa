#include <gtest/gtest.h>

#include <filesystem>

#include "merge_options.h"
#include "pdf_crypt.h"

using namespace cli;

namespace {
const std::string kProg = "/opt/junctor/bin/junctorline";

TMergeCommand parse(std::vector<std::string> args, bool* ok = nullptr) {
  TMergeCommand cmd;
  bool r = parseMergeCommandLine(TParamWords(kProg, std::move(args)), cmd);
  if (ok) *ok = r;
  return cmd;
}
}  // namespace

TEST(MergeOptions, FilesAndFolder) {
  auto c = parse({"a.pdf+b.pdf(1,3)", "Out.PDF", "-LIN"});
  EXPECT_EQ(c.inFiles, "a.pdf+b.pdf(1,3)");
  EXPECT_EQ(c.outFile, "Out.PDF");
  EXPECT_EQ(c.baseDir, std::filesystem::current_path().string() + "/");
  EXPECT_TRUE(c.params.Lin);

  // An option as word 2 empties the output and still takes effect.
  c = parse({"a.pdf", "-lin"});
  EXPECT_EQ(c.outFile, "");
  EXPECT_TRUE(c.params.Lin);
}

TEST(MergeOptions, FlagTable) {
  struct Case {
    const char* word;
    bool TMERGEparams::*field;
  };
  const Case cases[] = {
      {"-skip", &TMERGEparams::SkipErrors},
      {"-verbose", &TMERGEparams::Verbose},
      {"-taggedinfo", &TMERGEparams::removeTaggedInfo},
      {"-removeTaggedInfo", &TMERGEparams::removeTaggedInfo},
      {"-annot", &TMERGEparams::removeAnnotations},
      {"-removeacroforms", &TMERGEparams::removeAcroForms},
      {"-labels", &TMERGEparams::removePageLabels},
      {"-nameddests", &TMERGEparams::removeNamedDests},
      {"-layers", &TMERGEparams::removeLayers},
      {"-embedded", &TMERGEparams::removeEmbeddedFiles},
      {"-articlethreads", &TMERGEparams::removeArticleThreads},
      {"-noorig", &TMERGEparams::doNotImportOriginal},
      {"-createnew", &TMERGEparams::createNewBookmarks},
      {"-pdfa", &TMERGEparams::preservePDFA},
      {"-cos", &TMERGEparams::COS},
      {"-onlyembedded", &TMERGEparams::encryptOnlyAttachments},
      {"-hidemenubar", &TMERGEparams::hideMenuBar},
      {"-hidetoolbar", &TMERGEparams::hideToolbar},
      {"-hidewindowui", &TMERGEparams::hideWindowUI},
      {"-fitwindow", &TMERGEparams::fitWindow},
      {"-centerwindow", &TMERGEparams::centerWindow},
      {"-optimize", &TMERGEparams::removeDuplicates},
      {"-fixzoom", &TMERGEparams::fixZoom},
      {"-renameduplicate", &TMERGEparams::renameDuplicateFormFields},
      {"-deleteaftermerging", &TMERGEparams::deleteFilesAfterMerging},
  };
  for (const auto& c : cases) {
    auto cmd = parse({"in.pdf", "out.pdf", c.word});
    EXPECT_TRUE(cmd.params.*c.field) << c.word;
    // Whole words only.
    cmd = parse({"in.pdf", "out.pdf", std::string(c.word) + "x"});
    EXPECT_EQ(cmd.params.*c.field, TMERGEparams{}.*c.field) << c.word;
  }
}

TEST(MergeOptions, ValuesKeepTheirCase) {
  auto c = parse({"in.pdf", "out.pdf", "-TITLE", "My Title", "-author", "Ann", "-u", "Secret",
                  "-attach", "/x/File.txt", "-pm", "UseOutlines", "-ver", "1.7_3"});
  EXPECT_EQ(c.params.docTitle, "My Title");
  EXPECT_EQ(c.params.docAuthor, "Ann");
  EXPECT_EQ(c.params.User, "Secret");
  EXPECT_EQ(c.params.fileToAttach, "/x/File.txt");
  EXPECT_EQ(c.params.pageMode, "UseOutlines");
  EXPECT_EQ(c.params.Ver, "1.7_3");
}

TEST(MergeOptions, MemAndTemp) {
  const std::pair<std::vector<std::string>, int> mem[] = {
      {{"-mem", "lo"}, 0}, {{"-MEM", "High"}, 2}, {{"-usemem", "5"}, 5},
      {{"-memuse", "abc"}, 1}, {{"-mem"}, 1}};
  for (const auto& [words, expected] : mem) {
    std::vector<std::string> args{"in.pdf", "out.pdf"};
    args.insert(args.end(), words.begin(), words.end());
    TMergeCommand cmd;
    cmd.params.memUsage = 7;
    parseMergeCommandLine(TParamWords(kProg, args), cmd);
    EXPECT_EQ(cmd.params.memUsage, expected);
  }
  auto c = parse({"in.pdf", "out.pdf", "-tmp", "  /var/tmp/x \t"});
  EXPECT_EQ(c.tempFolderSetting, "/var/tmp/x");
  EXPECT_TRUE(c.tempFolderSet);
}

TEST(MergeOptions, OpenPageAndMagnification) {
  EXPECT_EQ(parse({"i", "o", "-openpage", "0"}).params.openAtPage, 1);
  EXPECT_EQ(parse({"i", "o", "-openpage", "-5"}).params.openAtPage, 1);
  EXPECT_EQ(parse({"i", "o", "-openpage", "7"}).params.openAtPage, 7);
  EXPECT_EQ(parse({"i", "o", "-openmagn", "-3"}).params.openMagn, 0);
  bool ok = true;
  auto c = parse({"i", "o", "-lin", "-openpage", "x", "-cos"}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(c.params.Lin);   // applied before the failing word
  EXPECT_FALSE(c.params.COS);  // not read after it
  // A number followed by more is no number: the page is not taken from it.
  ok = true;
  c = parse({"i", "o", "-openpage", "3x"}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(c.parseFailure, "-openpage needs a whole number, not \"3x\"");
  EXPECT_EQ(c.params.openAtPage, TMergeCommand().params.openAtPage);
}

TEST(MergeOptions, OppositeOptionsLaterWins) {
  auto c = parse({"i", "o", "-createpage", "-nopage"});
  EXPECT_TRUE(c.params.createNewBookmarks);
  EXPECT_FALSE(c.params.createPageBookmarks);
  c = parse({"i", "o", "-nopage", "-createpage"});
  EXPECT_TRUE(c.params.createPageBookmarks);
  EXPECT_EQ(parse({"i", "o", "-createportfolio", "-noportfolio"}).params.createCollection, 0);
  EXPECT_EQ(parse({"i", "o", "-nocollection", "-createpackage"}).params.createCollection, 1);
}

TEST(MergeOptions, PasswordsAndEncryption) {
  // A password that reads like an option is only a password.
  auto c = parse({"i", "o", "-u", "-lin"});
  EXPECT_EQ(c.params.User, "-lin");
  EXPECT_FALSE(c.params.Lin);
  // The last word as a value option does nothing.
  c = parse({"i", "o", "-owner"});
  EXPECT_FALSE(c.params.encrypt);
  // Key-length switches alone do not encrypt.
  c = parse({"i", "o", "-rc4"});
  EXPECT_FALSE(c.params.encrypt);
  EXPECT_EQ(c.params.encryptKeyLength, 128);
  // AES-256 passwords are UTF-8 wherever the switch stands.
  const std::string pwd = "p\xC3\xA4ss";  // "päss"
  auto before = parse({"i", "o", "-aes256", "-owner", pwd});
  auto after = parse({"i", "o", "-owner", pwd, "-aes256"});
  EXPECT_TRUE(before.params.encrypt);
  EXPECT_EQ(before.params.ownerPwd, pwd);
  EXPECT_EQ(after.params.ownerPwd, pwd);
  EXPECT_EQ(after.params.encryptKeyLength, 256);
  // 128-bit keys take the ANSI code page bytes.
  auto rc4 = parse({"i", "o", "-user", pwd});
  EXPECT_EQ(rc4.params.userPwd, std::string("p\xE4ss"));
  auto r6 = parse({"i", "o", "-user", "x", "-aes256r6"});
  EXPECT_EQ(r6.params.encryptKeyLength, 257);
  EXPECT_TRUE(r6.params.aes);
  auto perms = parse({"i", "o", "-perms", "pc"});
  EXPECT_TRUE(perms.params.encrypt);
  EXPECT_EQ(perms.params.perms, "pc");
  EXPECT_FALSE(parse({"i", "o", "-nometa"}).params.encryptMeta);
}

TEST(MergeOptions, OptionsAccumulateAcrossParses) {
  TMergeCommand cmd;
  parseMergeCommandLine(TParamWords(kProg, {"a.pdf", "out.pdf", "-cos"}), cmd);
  parseMergeCommandLine(TParamWords::fromListLine(kProg, "b.pdf -lin"), cmd);
  EXPECT_EQ(cmd.inFiles, "b.pdf");
  EXPECT_EQ(cmd.outFile, "");  // "-lin" stood in place 2
  EXPECT_TRUE(cmd.params.COS);
  EXPECT_TRUE(cmd.params.Lin);
}

// A word that is no option, no option's value and neither of the two names
// stops the parse, so the job that would overwrite a file never runs; an
// option word that is unknown, or a value option without its value, is
// skipped with a warning.
TEST(MergeOptions, StrayWordsStopAndUnknownOptionsWarn) {
  struct Case {
    std::vector<std::string> words;
    const char* stray;  // empty: the parse succeeds
    const char* after;  // the unknown option before the stray word
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {{"a.pdf", "b.pdf", "merged.pdf"}, "merged.pdf", "", {}},
      {{"a.pdf", "o.pdf", "-cos", "c.pdf", "-lin"}, "c.pdf", "", {}},
      {{"a.pdf", "-lin", "o.pdf"}, "o.pdf", "", {}},  // word 2 was an option
      {{"a.pdf", "-title", "X", "out.pdf"}, "out.pdf", "", {}},
      {{"a.pdf", "o.pdf", "-titel", "X"}, "X", "-titel", {"-titel is no option: ignored"}},
      {{"a.pdf", "o.pdf", "--cos", "-cso"}, "", "", {"--cos is no option: ignored", "-cso is no option: ignored"}},
      {{"a.pdf", "o.pdf", "-owner"}, "", "", {"-owner needs a value: ignored"}},
      {{"a.pdf", "-x"}, "", "", {"-x is no option: ignored"}},
      {{"a.pdf", "o.pdf", "-u", "-lin", "-title", "t.pdf", "-mem"}, "", "", {}},  // values, whatever they read like
      {{"-cos", "o.pdf"}, "", "", {}},  // word 1 is the input list whatever it holds
      {{"a.pdf", "o.pdf", "", "-lin"}, "", "", {}},  // an empty argument says nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    bool ok = false;
    const TMergeCommand cmd = parse(c.words, &ok);
    EXPECT_EQ(ok, *c.stray == '\0');
    EXPECT_EQ(cmd.notes.strayWord, c.stray);
    EXPECT_EQ(cmd.notes.strayAfter, c.after);
    EXPECT_EQ(cmd.notes.warnings, c.warnings);
    if (*c.stray == '\0') continue;
    // The reason names the word and says how inputs are given.
    EXPECT_NE(cmd.parseFailure.find("\"" + std::string(c.stray) + "\" is neither an option"), std::string::npos)
        << cmd.parseFailure;
    // After an option in place 2 the stray word was meant as the output.
    const bool outputAfterOption = c.words[1][0] == '-';
    EXPECT_NE(cmd.parseFailure.find(outputAfterOption ? "the output file is the second word, before any option"
                                    : *c.after == '\0' ? "inputs are joined with \"+\""
                                                       : "it follows " + std::string(c.after) + ", which is no option"),
              std::string::npos)
        << cmd.parseFailure;
    if (outputAfterOption) {
      EXPECT_EQ(cmd.parseFailure.find("inputs are joined"), std::string::npos);
    }
  }
  // "-owner" without a value switches nothing on.
  EXPECT_FALSE(parse({"a.pdf", "o.pdf", "-owner"}).params.encrypt);
}

// Every value an option cannot take is warned about, in one line naming the
// option and the value; what the option then does stays as it was.
TEST(MergeOptions, ValuesAnOptionCannotTakeAreWarnedAbout) {
  struct Case {
    std::vector<std::string> words;
    std::string warning;  // empty: the value is taken, no warning
  };
  const Case cases[] = {
      {{"-pl", "7"}, "-pl 7 is no page layout (1 to 6, or SinglePage, OneColumn, TwoPageLeft, TwoColumnLeft, "
                     "TwoPageRight, TwoColumnRight): it is not used"},
      {{"-pl", "x"}, "-pl x is no page layout"},
      {{"-pl", "twocolumnLEFT"}, ""},
      {{"-pl", "0"}, ""},
      {{"-pm", "9"}, "-pm 9 is no page mode (0 to 6, or UseNone, UseOutlines, UseThumbs, UseOC, UseAttachments, "
                     "FullScreen): it is not used"},
      {{"-pm", "UseOutlines"}, ""},
      {{"-pm", "6"}, ""},
      {{"-ver", "9"}, "-ver 9 is not a PDF version (2 to 7, or 1.x or 2.x): the output gets the default version "
                      "1.5, not the inputs'"},
      {{"-ver", "1.7"}, ""},
      {{"-perms", "pXq"}, "-perms pXq holds characters that name no right (X; the rights are the lower-case letters "
                          "pcsaiedq): they deny nothing"},
      {{"-perms", "P C"}, "-perms \"P C\" holds characters that name no right (P C;"},
      {{"-perms", "pcsaiedq"}, ""},
      {{"-perms", "111011111011"}, ""},
      {{"-mem", "lots"}, "-mem lots is neither lo, hi nor a number: 1 is used"},
      {{"-mem", "HI"}, ""},
      {{"-openpage", "0"}, "-openpage 0 is below 1: the output opens at page 1"},
      {{"-openpage", "3"}, ""},
      {{"-openmagn", "-2"}, "-openmagn -2 is below 0: the output opens at its default magnification"},
      {{"-openmagn", "150"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    std::vector<std::string> words{"a.pdf", "o.pdf"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    words.push_back("-cos");  // the walk goes on after a warned value
    bool ok = false;
    const TMergeCommand cmd = parse(words, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(cmd.params.COS);
    if (c.warning.empty()) {
      EXPECT_TRUE(cmd.notes.warnings.empty()) << cmd.notes.warnings.front();
    } else {
      ASSERT_EQ(cmd.notes.warnings.size(), 1u);
      EXPECT_EQ(cmd.notes.warnings[0].rfind(c.warning, 0), 0u) << cmd.notes.warnings[0];
    }
  }
  // The values are kept as the option takes them: the writer decides.
  EXPECT_EQ(parse({"a.pdf", "o.pdf", "-pl", "7"}).params.pageLayout, "7");
  EXPECT_EQ(parse({"a.pdf", "o.pdf", "-perms", "pXq"}).params.perms, "pXq");
}
