#include <gtest/gtest.h>

#include "console_words.h"
#include "exit_codes.h"
#include "merge_console.h"

using namespace cli;

TEST(ConsoleWords, WordRuleTable) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"prog \"/my files/a.pdf\" out.pdf", {"prog", "/my files/a.pdf", "out.pdf"}},
      {"prog x \"\" y", {"prog", "x", "y"}},
      {"prog \"\" x", {"prog", "x"}},
      {"prog \"unclosed rest  of text", {"prog", "unclosed rest  of text"}},
      {"prog x \"", {"prog", "x"}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"\t prog\x01x\ny ", {"prog", "x", "y"}},
      {std::string("prog a\0b", 8), {"prog", "a"}},
      {"prog caf\xC3\xA9 \xE2\x82\xAC", {"prog", "caf\xC3\xA9", "\xE2\x82\xAC"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitParamWords(c.text), c.words) << c.text;
}

TEST(ConsoleWords, ParamWordsFromArgvAndListLines) {
  const std::string prog = "/opt/junctor/bin/junctorline";
  TParamWords w(prog, {"a.pdf", "b.pdf", "-lin"});
  EXPECT_EQ(w.paramWordCount(), 3);
  EXPECT_EQ(w.paramWord(0), prog);
  EXPECT_EQ(w.paramWord(1), "a.pdf");
  EXPECT_EQ(w.paramWord(5), "");

  // A line that starts with the program itself: its first word is word 0.
  auto l1 = TParamWords::fromListLine(prog, "JunctorLine \"a b.pdf\" out.pdf");
  EXPECT_EQ(l1.paramWordCount(), 2);
  EXPECT_EQ(l1.paramWord(1), "a b.pdf");
  // The program as the usage screens spell it, in any case, with or without a
  // folder, the folder also written with backslashes.
  for (const char* line : {"Junctorline.exe a.pdf out.pdf", "JUNCTORLINE.EXE a.pdf out.pdf",
                           "/usr/local/bin/junctorline.Exe a.pdf out.pdf",
                           "\"C:\\Program Files\\Junctor\\Junctorline.exe\" a.pdf out.pdf",
                           "D:\\tools\\junctorline a.pdf out.pdf"}) {
    auto l = TParamWords::fromListLine(prog, line);
    EXPECT_EQ(l.paramWordCount(), 2) << line;
    EXPECT_EQ(l.paramWord(1), "a.pdf") << line;
  }
  // Names that only begin or end like the program's are inputs.
  for (const char* line : {"junctorline.exe.pdf out.pdf", "junctorline.pdf out.pdf", "xjunctorline out.pdf",
                           ".exe out.pdf", "C:\\Junctorline.exe\\a.pdf out.pdf", "C:\\in\\junctorline.pdf out.pdf"})
    EXPECT_EQ(TParamWords::fromListLine(prog, line).paramWordCount(), 2) << line;
  EXPECT_EQ(TParamWords::fromListLine("/opt/bin/partivaline", "Partivaline.exe book.pdf").paramWord(1), "book.pdf");
  // A path or title that merely contains the program's name never shifts words.
  auto l2 = TParamWords::fromListLine(prog, "/data/junctorline-input.pdf out.pdf -title junctorline");
  EXPECT_EQ(l2.paramWordCount(), 4);
  EXPECT_EQ(l2.paramWord(1), "/data/junctorline-input.pdf");
  EXPECT_EQ(l2.paramWord(0), prog);
}

TEST(ConsoleWords, ElapsedTicksWraps) {
  EXPECT_EQ(elapsedTicks(4294967290u, 5u), 11u);
  EXPECT_EQ(elapsedTicks(100u, 350u), 250u);
}

TEST(ExitCodes, FoldingAndEightBitStatus) {
  const std::pair<int, int> folds[] = {{0, 0},       {-1, -1},     {-99, -99},   {-100, -1},
                                       {-199, -1},   {-205, -2},   {-300, -3},   {-450, -4},
                                       {-599, -5},   {-600, -600}, {-777, -777}, {5, 5}};
  for (auto [code, folded] : folds) EXPECT_EQ(foldExitCode(code), folded) << code;
  // What a non-verbose run can end with survives the 8-bit exit status.
  for (int code : {0, -1, -2, -3, -4, -5, -9, -99, -777})
    EXPECT_EQ(resultFromRunStatus(toExitStatus(code)), code == -9 ? -777 : code) << code;
  // What the runner reports beyond an exit status: a killed program has no
  // result of its own, and none of these may read as a stage code.
  const std::pair<int, int> outcomes[] = {{RUN_SIGNAL_BASE + 11, -1}, {RUN_SIGNAL_BASE + 9, -1},
                                          {RUN_SIGNAL_BASE + 15, -1}, {RUN_SIGNAL_BASE + 6, -1},
                                          {RUN_ABORTED, -777},        {RUN_START_FAILED, -1}};
  for (auto [status, result] : outcomes) EXPECT_EQ(resultFromRunStatus(status), result) << status;
}
