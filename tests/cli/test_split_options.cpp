// The split program's command line: every option word and its effect, the
// chapter word, and the fallbacks that never fail the parse.
#include <gtest/gtest.h>

#include <filesystem>

#include "pdf_crypt.h"
#include "split_console.h"
#include "split_options.h"

using namespace cli;

namespace {
const std::string kSplitProg = "/opt/junctor/bin/partivaline";

// Parses in the parser's default mode, starting from a given command, so a test can preset a field
// and see whether a word changed it; a refused parse counts as a test failure.
TSplitCommand parseSplit(std::vector<std::string> args, TSplitCommand cmd = {}) {
  EXPECT_TRUE(parseSplitCommandLine(TParamWords(kSplitProg, std::move(args)), cmd));
  return cmd;
}
}  // namespace

TEST(SplitOptions, NamesAndFolder) {
  // The page-range suffix stays part of the input word, and option words match in any letter case,
  // as "-LIN" shows.
  auto c = parseSplit({"Book.pdf(1-12{2,3})", "Parts/", "-LIN"});
  EXPECT_EQ(c.inFile, "Book.pdf(1-12{2,3})");
  EXPECT_EQ(c.outPath, "Parts/");
  // With no folder given in the words, baseDir is the current folder with a trailing "/".
  EXPECT_EQ(c.baseDir, std::filesystem::current_path().string() + "/");
  EXPECT_TRUE(c.params.Lin);
  c = parseSplit({"book.pdf", "-lin"});  // an option as word 2 empties the output and still counts
  EXPECT_EQ(c.outPath, "");
  EXPECT_TRUE(c.params.Lin);
}

TEST(SplitOptions, FlagTable) {
  struct Case {
    const char* word;
    // A pointer to a bool member lets one loop check every flag word against its own field.
    bool TSPLITparams::*field;
    bool value;
  };
  // Several spellings reach the same field; "-addtaggedinfo", "-parsetagged" and "-nometa" clear
  // their field, while all the others set it.
  const Case cases[] = {
      {"-removetagged", &TSPLITparams::removeTaggedInfo, true},
      {"-RemoveTaggedInfo", &TSPLITparams::removeTaggedInfo, true},
      {"-addtaggedinfo", &TSPLITparams::removeTaggedInfo, false},
      {"-parsetagged", &TSPLITparams::removeTaggedInfo, false},
      {"-noannots", &TSPLITparams::removeAnnotations, true},
      {"-annotations", &TSPLITparams::removeAnnotations, true},
      {"-bookmarks", &TSPLITparams::removeOutlines, true},
      {"-out", &TSPLITparams::removeOutlines, true},
      {"-nooutlines", &TSPLITparams::removeOutlines, true},
      {"-noforms", &TSPLITparams::removeAcroForms, true},
      {"-nopagelabels", &TSPLITparams::removePageLabels, true},
      {"-dests", &TSPLITparams::removeNamedDests, true},
      {"-nolayers", &TSPLITparams::removeLayers, true},
      {"-embeddedfiles", &TSPLITparams::removeEmbeddedFiles, true},
      {"-articlethreads", &TSPLITparams::removeArticleThreads, true},
      {"-meta", &TSPLITparams::noMetaData, true},
      {"-b", &TSPLITparams::BkSplit, true},
      {"-bn", &TSPLITparams::BkNames, true},
      {"-hidemenubar", &TSPLITparams::hideMenuBar, true},
      {"-hidetoolbar", &TSPLITparams::hideToolbar, true},
      {"-hidewindowui", &TSPLITparams::hideWindowUI, true},
      {"-fitwindow", &TSPLITparams::fitWindow, true},
      {"-centerwindow", &TSPLITparams::centerWindow, true},
      {"-onlyattach", &TSPLITparams::encryptOnlyAttachments, true},
      {"-nometa", &TSPLITparams::encryptMeta, false},
      {"-pdfa", &TSPLITparams::preservePDFA, true},
      {"-moddate", &TSPLITparams::keepModDate, true},
      {"-cos", &TSPLITparams::COS, true},
      {"-fixlink", &TSPLITparams::FixLinks, true},
      {"-verbose", &TSPLITparams::Verbose, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    TSplitCommand start;
    // The field starts at the opposite value, so the check proves that the word set it and that
    // the result is not simply a default.
    start.params.*c.field = !c.value;
    auto got = parseSplit({"in.pdf", "out/", c.word}, start);
    EXPECT_EQ(got.params.*c.field, c.value);
  }
}

// Each value option takes the next word as its value.
TEST(SplitOptions, ValueTable) {
  auto c = parseSplit({"in.pdf", "out/", "-u", "Secret", "-ver", "1.7", "-p", "5,1,3", "-pm", "UseOutlines", "-pl",
                  "3", "-author", "A\xC3\xBC", "-subject", "S", "-title", "T", "-keywords", "K", "-creator", "C",
                  "-perms", "pc", "-linkformat", "http://x/%fn?page=%d", "-replchar", "\xE2\x82\xAC" "xyz"});
  EXPECT_EQ(c.params.User, "Secret");
  EXPECT_EQ(c.params.Ver, "1.7");
  EXPECT_EQ(c.params.pages, "5,1,3");
  EXPECT_EQ(c.params.pageMode, "UseOutlines");
  EXPECT_EQ(c.params.pageLayout, "3");
  EXPECT_EQ(c.params.docAuthor, "A\xC3\xBC");
  EXPECT_EQ(c.params.docSubject, "S");
  EXPECT_EQ(c.params.docTitle, "T");
  EXPECT_EQ(c.params.docKeywords, "K");
  EXPECT_EQ(c.params.originTool, "C");
  EXPECT_EQ(c.params.perms, "pc");
  // "-perms" on its own turns encryption on.
  EXPECT_TRUE(c.params.encrypt);
  EXPECT_EQ(c.params.LinksFormat, "http://x/%fn?page=%d");
  EXPECT_EQ(c.params.replChar, "\xE2\x82\xAC");  // a whole character, never a byte of one

  struct Mem {
    std::vector<std::string> words;
    int32_t expected;
  };
  // Memory words: "High" gives 2, "lo" gives 0, and a number is taken as given; a missing or
  // unreadable value gives 1. "-memuse" and "-usemem" are spellings of "-mem".
  for (const auto& m : {Mem{{"-mem", "High"}, 2}, Mem{{"-memuse", "lo"}, 0}, Mem{{"-usemem", "5"}, 5},
                        Mem{{"-mem"}, 1}, Mem{{"-mem", "x"}, 1}}) {
    std::vector<std::string> words{"in.pdf", "out/"};
    words.insert(words.end(), m.words.begin(), m.words.end());
    EXPECT_EQ(parseSplit(words).params.memUsage, m.expected);
  }
}

// "-b:" or "-B:" sets BkSplit and the title; after "=" comes the file name, with one trailing
// ".pdf" in any case removed ("out.PDF" gives "out", "a.pdf.pdf" gives "a.pdf"), and any other
// extension kept.
TEST(SplitOptions, ChapterWord) {
  struct Case {
    std::vector<std::string> words;
    const char* title;
    const char* file;
  };
  const Case cases[] = {
      {{"-b:Contents"}, "Contents", "keep"},
      {{"-b:Contents=out.PDF"}, "Contents", "out"},
      {{"-B:Part One=a.pdf.pdf"}, "Part One", "a.pdf"},
      {{"-b:Chapter=notes.txt"}, "Chapter", "notes.txt"},
      {{"-b:"}, "", "keep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    TSplitCommand start;
    // "keep" is preset so that a chapter word without "=" can be seen to leave the earlier name
    // alone.
    start.params.BkOutputFileName = "keep";
    std::vector<std::string> words{"in.pdf", "out/"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    auto got = parseSplit(words, start);
    EXPECT_TRUE(got.params.BkSplit);
    EXPECT_EQ(got.params.BkToExtract, c.title);
    EXPECT_EQ(got.params.BkOutputFileName, c.file);
  }
}

// A value below range leaves its field as it was: BkLevel stays 3, openAtPage stays 1 and openMagn
// stays 0; a level of 0 is accepted, as are page 7 and magnification 150.
TEST(SplitOptions, NumbersOutOfRangeFallBack) {
  struct Case {
    std::vector<std::string> words;
    int32_t level, page, magn;
  };
  const Case cases[] = {
      {{"-bl", "-1"}, 3, 1, 0},         {{"-bl", "0"}, 0, 1, 0},
      {{"-openpage", "-4"}, 3, 1, 0},   {{"-openpage", "7"}, 3, 7, 0},
      {{"-openmagn", "-2"}, 3, 1, 0},   {{"-openmagn", "150"}, 3, 1, 150},
  };
  for (const auto& c : cases) {
    TSplitCommand start;
    // BkLevel starts at 3, so a refused level is seen to keep the earlier value while "0" is seen
    // to replace it.
    start.params.BkLevel = 3;
    std::vector<std::string> words{"in.pdf", "out/"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    words.push_back("-b");  // the value word is consumed, the next one still counts
    auto got = parseSplit(words, start);
    EXPECT_EQ(got.params.BkLevel, c.level);
    EXPECT_EQ(got.params.openAtPage, c.page);
    EXPECT_EQ(got.params.openMagn, c.magn);
    EXPECT_TRUE(got.params.BkSplit);
  }
}

// Two parses into one command: words from the first line remain unless the second line sets them
// again, and fromListLine splits a list-file line into words.
TEST(SplitOptions, AccumulatesAcrossParses) {
  TSplitCommand cmd;
  ASSERT_TRUE(parseSplitCommandLine(TParamWords(kSplitProg, {"a.pdf", "o/", "-linkformat", "f-%d", "-removetagged"}), cmd));
  ASSERT_TRUE(parseSplitCommandLine(TParamWords::fromListLine(kSplitProg, "b.pdf p/ -linkformat nodigit -v"), cmd));
  EXPECT_EQ(cmd.inFile, "b.pdf");
  EXPECT_EQ(cmd.params.LinksFormat, "");  // a value without %d empties an earlier one
  EXPECT_TRUE(cmd.params.removeTaggedInfo);
  EXPECT_TRUE(cmd.params.Verbose);
}

// Passwords are encoded only once the whole line has been read, so "-aes256" before or after
// "-owner" yields the same bytes, encoded for key length 256, and encryption is turned on.
TEST(SplitOptions, PasswordsFollowTheKeyLengthOfTheWholeLine) {
  auto before = parseSplit({"in.pdf", "out/", "-aes256", "-owner", "\xC3\xBC" "ber"});
  auto after = parseSplit({"in.pdf", "out/", "-owner", "\xC3\xBC" "ber", "-aes256"});
  EXPECT_EQ(before.params.ownerPwd, after.params.ownerPwd);
  EXPECT_EQ(after.params.ownerPwd, encodePassword("\xC3\xBC" "ber", 256));
  EXPECT_TRUE(after.params.encrypt);
  auto r6 = parseSplit({"in.pdf", "out/", "-user", "pw", "-aes256r6"});
  // "-aes256r6" stores key length 257, and the user password is encoded for 257.
  EXPECT_EQ(r6.params.encryptKeyLength, 257);
  EXPECT_EQ(r6.params.userPwd, encodePassword("pw", 257));
  // A value option as the last word does nothing; "-u" takes "-lin" as its value.
  auto last = parseSplit({"in.pdf", "out/", "-owner"});
  // "-owner" as the last word has no value, so encryption stays off.
  EXPECT_FALSE(last.params.encrypt);
  auto u = parseSplit({"in.pdf", "out/", "-u", "-lin"});
  EXPECT_EQ(u.params.User, "-lin");
  EXPECT_FALSE(u.params.Lin);
}

// The words only the split object's hand-off sends change the record on that
// route alone: typed by a user (on the command line or in a list file) they
// are unknown words, skipped like any other.
TEST(SplitOptions, HandoffWordsAreNotUserWords) {
  // In User mode the four hand-off words are unknown, and each is warned about; the parse then
  // stops at "x=y", the title word's value, as a stray word, so "-lin" is never read. In Handoff
  // mode the title is "x=y", and the file "c.pdf" loses its ".pdf".
  const std::vector<std::string> words = {"in.pdf",      "out/", kHandoffEncrypt, kHandoffKeyLength40,
                                          kHandoffEncryptMeta, kHandoffChapterTitle, "x=y", kHandoffChapterFile,
                                          "c.pdf",       "-lin"};
  struct Outcome {
    TParseMode mode;
    bool encrypt;
    int32_t keyLength;
    bool encryptMeta, bkSplit;
    const char* title;
    const char* file;
  };
  for (const Outcome& o : {Outcome{TParseMode::User, false, 128, false, false, "", ""},
                           Outcome{TParseMode::Handoff, true, 40, true, true, "x=y", "c"}}) {
    SCOPED_TRACE(o.mode == TParseMode::User ? "user" : "hand-off");
    TSplitCommand cmd;
    initSplitParams(cmd.params);
    const bool user = o.mode == TParseMode::User;
    // Typed by a user, the chapter word's value is a stray word: nothing runs.
    EXPECT_EQ(parseSplitCommandLine(TParamWords(kSplitProg, words), cmd, o.mode), !user);
    EXPECT_EQ(cmd.notes.strayWord, user ? "x=y" : "");
    EXPECT_EQ(cmd.notes.warnings.size(), user ? 4u : 0u);
    EXPECT_EQ(cmd.params.encrypt, o.encrypt);
    // 128 is the key length set by initSplitParams, left untouched when the hand-off words are
    // only warned about.
    EXPECT_EQ(cmd.params.encryptKeyLength, o.keyLength);
    EXPECT_EQ(cmd.params.encryptMeta, o.encryptMeta);
    EXPECT_EQ(cmd.params.BkSplit, o.bkSplit);
    EXPECT_EQ(cmd.params.BkToExtract, o.title);
    EXPECT_EQ(cmd.params.BkOutputFileName, o.file);
    EXPECT_EQ(cmd.params.Lin, !user);  // the hand-off's walk goes on past them
  }
}

// A numeric option whose value is no number stops the parse with the reason,
// as on the merge program: nothing is split with a value the user did not
// mean. The object's page counts still reach its split as it holds them.
TEST(SplitOptions, NonNumbersAreRefused) {
  struct Case {
    std::vector<std::string> words;
    const char* reason;
  };
  const Case cases[] = {
      {{"-p", "abc"}, "-p needs numbers of pages per part (\"10\" or \"5,1,3\"), not \"abc\""},
      {{"-p", "3x"}, "-p needs numbers of pages per part (\"10\" or \"5,1,3\"), not \"3x\""},
      {{"-openpage", "abc"}, "-openpage needs a whole number, not \"abc\""},
      {{"-openmagn", "x"}, "-openmagn needs a whole number, not \"x\""},
      {{"-bl", "x"}, "-bl needs a whole number, not \"x\""},
      // A number followed by more is no number: nothing of it is taken.
      {{"-bl", "2x"}, "-bl needs a whole number, not \"2x\""},
      {{"-openpage", "3x"}, "-openpage needs a whole number, not \"3x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    // "-cos" before the bad value and "-lin" after it show that the parse stops at the refused
    // value: words read earlier keep their effect, and later ones are not read.
    std::vector<std::string> words{"in.pdf", "out/", "-cos"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    words.push_back("-lin");
    TSplitCommand cmd;
    EXPECT_FALSE(parseSplitCommandLine(TParamWords(kSplitProg, words), cmd));
    EXPECT_EQ(cmd.parseFailure, c.reason);
    EXPECT_TRUE(cmd.params.COS);   // before the value: applied
    EXPECT_FALSE(cmd.params.Lin);  // after it: not read
  }
  // "-p" accepts one count, a comma list, blanks around the numbers and "0", and each is stored as
  // the exact text given.
  for (const char* pages : {"10", "5,1,3", " 2, 4 ", "0"})
    EXPECT_EQ(parseSplit({"in.pdf", "out/", "-p", pages}).params.pages, pages);
  TSplitCommand handoff;
  // In Handoff mode the same "abc" is neither checked nor refused; it is stored as given.
  EXPECT_TRUE(parseSplitCommandLine(TParamWords(kSplitProg, {"in.pdf", "out/", "-p", "abc"}), handoff,
                                    TParseMode::Handoff));
  EXPECT_EQ(handoff.params.pages, "abc");
}

// As on the merge program: a stray word stops the parse (no split may run),
// unknown option words and value options without a value are warned about.
TEST(SplitOptions, StrayWordsStopAndUnknownOptionsWarn) {
  struct Case {
    std::vector<std::string> words;
    const char* stray;
    std::vector<std::string> warnings;
  };
  // A third name is stray; the "X" after the unknown "-titel" is stray; "-p" as the last word only
  // warns; an option in place 2 makes "parts/" stray. Out-of-range values warn without stopping
  // the parse, and in the last case the second "-replchar" and the valid "-linkformat" add no
  // warning.
  const Case cases[] = {
      {{"book.pdf", "parts/", "more.pdf"}, "more.pdf", {}},
      {{"book.pdf", "parts/", "-titel", "X"}, "X", {"-titel is no option: ignored"}},
      {{"book.pdf", "parts/", "-b:Part One=one.pdf", "-bn", "--lin"}, "", {"--lin is no option: ignored"}},
      {{"book.pdf", "parts/", "-b:Part One", "-p"}, "", {"-p needs a value: ignored"}},
      {{"book.pdf", "-u", "pw", "parts/"}, "parts/", {}},
      {{"book.pdf", "parts/", "-bl", "-1", "-replchar", "xy", "-linkformat", "f.pdf", "-pl", "9", "-ver", "x"},
       "",
       {"-bl -1 is below 0: the bookmark level is left as it was", "-replchar xy is more than one character: only x "
        "is used", "-linkformat f.pdf holds no %d: it is not used (links lead to the parts' files)",
        "-pl 9 is no page layout (1 to 6, or SinglePage, OneColumn, TwoPageLeft, TwoColumnLeft, TwoPageRight, "
        "TwoColumnRight): it is not used",
        "-ver x is not a PDF version (2 to 7, or 1.x or 2.x): the output gets the default version 1.5, not the "
        "inputs'"}},
      {{"book.pdf", "parts/", "-replchar", "/", "-replchar", "\xC3\xA9", "-bl", "2", "-linkformat", "p%d.pdf"},
       "",
       {"-replchar / cannot stand in a file name: invalid characters are removed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    TSplitCommand cmd;
    // The parse succeeds exactly when no stray word was met.
    EXPECT_EQ(parseSplitCommandLine(TParamWords(kSplitProg, c.words), cmd), *c.stray == '\0');
    EXPECT_EQ(cmd.notes.strayWord, c.stray);
    EXPECT_EQ(cmd.notes.warnings, c.warnings);
    if (*c.stray != '\0') {
      // rfind with position 0 checks that the reason begins with the quoted stray word.
      EXPECT_EQ(cmd.parseFailure.rfind("\"" + std::string(c.stray) + "\" is neither an option", 0), 0u)
          << cmd.parseFailure;
      // After an option in place 2 the stray word was meant as the output.
      const bool afterOption = c.words[1][0] == '-';
      // The hint about the second word is checked both ways: it must appear when place 2 held an
      // option, and be absent otherwise.
      EXPECT_EQ(cmd.parseFailure.find("the output folder or name is the second word, before any option") !=
                    std::string::npos,
                afterOption)
          << cmd.parseFailure;
    }
  }
}
