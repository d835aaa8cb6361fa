// The split object's words for the console program, and their way back
// through the program's parser.
#include <gtest/gtest.h>

#include <functional>

#include "pdf_crypt.h"
#include "split_console.h"
#include "split_options.h"

namespace {

using Words = std::vector<std::string>;

// Builds the hand-off words for "book.pdf" from a TSPLITparams at its own defaults, after the
// lambda has changed it, so each case names only the fields it alters; the output folder is "out/"
// unless a case passes another.
Words splitWords(const std::function<void(TSPLITparams&)>& set, const std::string& out = "out/") {
  TSPLITparams p;
  set(p);
  return buildSplitWords("book.pdf", out, p);
}

// Parses the words back as the console program gets them from the split object, in Handoff mode,
// so the words only the hand-off sends are honoured rather than warned about.
cli::TSplitCommand readBack(const Words& words) {
  cli::TSplitCommand cmd;
  initSplitParams(cmd.params);
  // Because these start values differ from TSPLITparams' own, a field that comes back equal to the
  // TSPLITparams default was carried by a word: for example, removeTaggedInfo starts false here,
  // so a true result can only come from "-removetagged".
  cmd.params.replChar = "_";  // the program's own start values
  cmd.params.removeTaggedInfo = false;
  // A refused parse is recorded as a test failure, but the partly filled command is still
  // returned, so the checks after it still run and report.
  EXPECT_TRUE(cli::parseSplitCommandLine(cli::TParamWords("/usr/bin/partivaline", words), cmd, cli::TParseMode::Handoff));
  return cmd;
}

}  // namespace

TEST(SplitHandoff, WordsOfTheRecord) {
  struct Case {
    const char* label;
    std::function<void(TSPLITparams&)> set;
    Words words;
  };
  // Each case lists the exact words in order: the input and the folder come first; "-bl" is left
  // out when BkLevel is -1; a title holding "=" cannot ride in "-b:title=file", so it goes as the
  // "-bktitle" and "-bkfile" pairs; an empty pageMode drops "-pm"; and a false removeTaggedInfo
  // drops "-removetagged".
  const Case cases[] = {
      {"defaults", [](TSPLITparams&) {},
       {"book.pdf", "out/", "-removetagged", "-bl", "1", "-openpage", "1", "-pm", "0", "-mem", "1"}},
      {"level -1", [](TSPLITparams& p) { p.BkLevel = -1; },
       {"book.pdf", "out/", "-removetagged", "-openpage", "1", "-pm", "0", "-mem", "1"}},
      {"chapter", [](TSPLITparams& p) { p.BkToExtract = "Part A"; p.BkLevel = 0; },
       {"book.pdf", "out/", "-removetagged", "-b:Part A", "-bl", "0", "-openpage", "1", "-pm", "0", "-mem", "1"}},
      {"chapter with file",
       [](TSPLITparams& p) { p.BkToExtract = "Part A"; p.BkOutputFileName = "chapter"; p.BkSplit = true; },
       {"book.pdf", "out/", "-removetagged", "-b:Part A=chapter", "-bl", "1", "-openpage", "1", "-pm", "0", "-mem",
        "1"}},
      {"title holding =", [](TSPLITparams& p) { p.BkToExtract = "x=y"; p.BkOutputFileName = "f"; },
       {"book.pdf", "out/", "-removetagged", "-bktitle", "x=y", "-bkfile", "f", "-bl", "1", "-openpage", "1", "-pm",
        "0", "-mem", "1"}},
      {"bookmarks, pages, no tags",
       [](TSPLITparams& p) { p.BkSplit = true; p.removeTaggedInfo = false; p.pages = "5,1"; p.pageMode = ""; },
       {"book.pdf", "out/", "-b", "-bl", "1", "-openpage", "1", "-p", "5,1", "-mem", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The vectors are compared whole, so an extra word, a missing word or a change of order all
    // fail the case.
    EXPECT_EQ(splitWords(c.set), c.words);
  }
  // No encryption word at all without encryption.
  const Words clear = splitWords([](TSPLITparams& p) {
    // Owner password, permissions and attachment-only encryption are set while encrypt stays
    // false, so none of them may produce a word.
    p.ownerPwd = "o";
    p.perms = "p";
    p.encryptOnlyAttachments = true;
  });
  for (const char* w : {"-owner", "-perms", "-onlyattach", "-nometa", "-rc4", "-encrypt"})
    EXPECT_EQ(std::find(clear.begin(), clear.end(), w), clear.end()) << w;
  // A folder that begins with "-" travels as it is: the hand-off's names are names.
  EXPECT_EQ(splitWords([](TSPLITparams&) {}, "-parts/")[1], "-parts/");
}

TEST(SplitHandoff, HostileValuesComeBackUnchanged) {
  TSPLITparams p;
  p.docTitle = "Title \"quoted\" -lin partivaline";
  p.docAuthor = " spaced  author ";
  p.User = "-cos";
  p.BkToExtract = "A=B \"C\" -v";
  p.BkOutputFileName = "file name";
  p.LinksFormat = "http://x/%fn?page=%d -lin";
  p.replChar = "-";
  p.pages = "3,2";
  p.FixLinks = true;
  p.openMagn = 150;
  p.memUsage = 2;
  // The input holds blanks, a double quote, the program's name and a page-range suffix, and the
  // folder begins with "-"; both must come back as the input and the output rather than being
  // split up or read as options.
  const auto cmd = readBack(buildSplitWords("/dir with partivaline/b\"ook.pdf(1-4)", "-parts/x", p));
  EXPECT_EQ(cmd.inFile, "/dir with partivaline/b\"ook.pdf(1-4)");
  EXPECT_EQ(cmd.outPath, "-parts/x");
  EXPECT_EQ(cmd.params.docTitle, p.docTitle);
  EXPECT_EQ(cmd.params.docAuthor, p.docAuthor);
  EXPECT_EQ(cmd.params.User, p.User);
  EXPECT_FALSE(cmd.params.COS);
  EXPECT_FALSE(cmd.params.Lin);
  EXPECT_FALSE(cmd.params.Verbose);
  // BkSplit was never set on p, yet it comes back true: the chapter title word sets it on the
  // parse side.
  EXPECT_TRUE(cmd.params.BkSplit);
  EXPECT_EQ(cmd.params.BkToExtract, p.BkToExtract);
  EXPECT_EQ(cmd.params.BkOutputFileName, p.BkOutputFileName);
  EXPECT_EQ(cmd.params.LinksFormat, p.LinksFormat);
  EXPECT_EQ(cmd.params.replChar, "-");
  EXPECT_EQ(cmd.params.pages, "3,2");
  EXPECT_TRUE(cmd.params.FixLinks);
  EXPECT_EQ(cmd.params.openMagn, 150);
  EXPECT_EQ(cmd.params.memUsage, 2);
  EXPECT_TRUE(cmd.params.removeTaggedInfo);
}

// Cases cover RC4 and AES, key lengths 40, 128, 256 and 257, and metadata encryption on and off,
// each with and without passwords.
TEST(SplitHandoff, EveryEncryptionChoiceComesBack) {
  struct Case {
    bool aes;
    int32_t keyLength;
    bool meta;
  };
  const Case cases[] = {{false, 40, false}, {false, 40, true},  {false, 128, false}, {true, 128, true},
                        {true, 256, false}, {true, 257, true}};
  for (const auto& c : cases) {
    for (bool withPasswords : {true, false}) {
      SCOPED_TRACE(std::to_string(c.keyLength) + (c.aes ? " aes" : " rc4") + (withPasswords ? " pw" : " none"));
      TSPLITparams p;
      p.encrypt = true;
      p.aes = c.aes;
      p.encryptKeyLength = c.keyLength;
      p.encryptMeta = c.meta;
      THandoffPasswords texts;
      if (withPasswords) {
        texts = {"\xC3\xB6wner \xE2\x82\xAC", "us\"er"};  // a character above U+00FF
        p.ownerPwd = encodePassword(texts.owner, c.keyLength);
        p.userPwd = encodePassword(texts.user, c.keyLength);
        p.perms = "pc";
      }
      // The plain texts go to the builder, while p carries them encoded for the key length; equal
      // passwords after the parse show that the parse encodes the texts again for the key length
      // carried by the words.
      const auto cmd = readBack(buildSplitWords("in.pdf", "o/", p, texts));
      EXPECT_TRUE(cmd.params.encrypt);
      EXPECT_EQ(cmd.params.aes, c.aes);
      EXPECT_EQ(cmd.params.encryptKeyLength, c.keyLength);
      EXPECT_EQ(cmd.params.encryptMeta, c.meta);
      EXPECT_EQ(cmd.params.ownerPwd, p.ownerPwd);
      EXPECT_EQ(cmd.params.userPwd, p.userPwd);
      EXPECT_EQ(cmd.params.perms, p.perms);
    }
  }
}
