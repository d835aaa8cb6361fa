// Runs the built junctorline program on PDFs made here.
#include <gtest/gtest.h>

#include <fstream>

#include "merge_console.h"
#include "merge_fixtures.h"

namespace {

const std::string kProgram = std::string(JT_BINARY_DIR) + "/cli/junctorline";

int junctorline(const std::string& args, std::string* out = nullptr) {
  int status = mt::run(mt::shellQuote(kProgram) + " " + args, out);
  return cli::resultFromRunStatus(status);
}

class Junctorline : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    a_ = dir_ / "a.pdf";
    b_ = dir_ / "b.pdf";
    mt::makePdf(a_, mt::pdf(3, 1, true));
    mt::makePdf(b_, mt::pdf(2, 2));
  }
  mt::TempDir dir_;
  std::string a_, b_;
};

}  // namespace

TEST_F(Junctorline, SingleModeMergesPageListsAndSetsInfo) {
  std::string out = dir_ / "out.pdf";
  std::string text;
  ASSERT_EQ(junctorline(mt::shellQuote(a_ + "(3,1)+" + b_) + " " + mt::shellQuote(out) +
                            " -title 'Merged -lin' -v",
                        &text),
            0)
      << text;
  EXPECT_NE(text.find("Merging " + a_ + " - "), std::string::npos);
  EXPECT_NE(text.find("Total merging time: "), std::string::npos);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  EXPECT_EQ(mt::pageCount(out), 4);
  auto src = mt::renderPages(a_);
  auto merged = mt::renderPages(out);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0], src[2]);
  EXPECT_EQ(merged[1], src[0]);
  EXPECT_NE(mt::qdfText(out).find("Merged -lin"), std::string::npos);
}

TEST_F(Junctorline, ListModeRunsEachLine) {
  std::string list = dir_ / "jobs.txt";
  std::ofstream(list) << "\"" << a_ << "\" \"" << (dir_ / "o1.pdf") << "\" -cos\n"
                      << "\"" << b_ << "+" << a_ << "(2)\" \"" << (dir_ / "o2.pdf") << "\"\n";
  std::string text;
  EXPECT_EQ(junctorline(mt::shellQuote(list), &text), 0) << text;
  EXPECT_EQ(mt::pageCount(dir_ / "o1.pdf"), 3);
  EXPECT_EQ(mt::pageCount(dir_ / "o2.pdf"), 3);
  EXPECT_EQ(mt::qpdfCheck(dir_ / "o1.pdf"), 0);
  EXPECT_EQ(mt::qpdfCheck(dir_ / "o2.pdf"), 0);
}

TEST_F(Junctorline, FailingInputLeavesNoOutput) {
  std::string bad = dir_ / "bad.pdf";
  std::ofstream(bad) << "not a pdf at all";
  std::string out = dir_ / "out.pdf";
  std::string text;
  EXPECT_EQ(junctorline(mt::shellQuote(bad + "+" + a_) + " " + mt::shellQuote(out), &text), -2);
  EXPECT_NE(text.find("invalid PDF document"), std::string::npos);
  EXPECT_NE(text.find("There was an error during merging!"), std::string::npos);
  EXPECT_FALSE(std::ifstream(out).good());

  // With -skip the bad input is passed over.
  EXPECT_EQ(junctorline(mt::shellQuote(bad + "+" + a_) + " " + mt::shellQuote(out) + " -skip", &text), 0)
      << text;
  EXPECT_NE(text.find("invalid PDF document - skipping"), std::string::npos);
  EXPECT_EQ(mt::pageCount(out), 3);
}

TEST_F(Junctorline, NoArgumentsShowUsageAndExitMinusOne) {
  std::string text;
  EXPECT_EQ(junctorline("", &text), -1);
  EXPECT_NE(text.find("Usage: Junctorline.exe"), std::string::npos);
}

TEST_F(Junctorline, RelativeNamesAreTakenFromTheCurrentDirectory) {
  std::string text;
  int status = mt::run("cd " + mt::shellQuote(dir_.path().string()) + " && " + mt::shellQuote(kProgram) +
                           " 'b.pdf+a.pdf(1)' rel.pdf",
                       &text);
  EXPECT_EQ(cli::resultFromRunStatus(status), 0) << text;
  EXPECT_EQ(mt::pageCount(dir_ / "rel.pdf"), 3);
}

TEST_F(Junctorline, PortfolioBuiltThenUnpacked) {
  const std::string notes = dir_ / "notes.txt";
  std::ofstream(notes) << "not a PDF\n";
  const std::string port = dir_ / "port.pdf", text = dir_ / "text.pdf", out = dir_ / "out.pdf";
  std::string shown;
  // A text file first: no reader opens before the first member.
  ASSERT_EQ(junctorline(mt::shellQuote(notes + "+" + a_ + "+" + b_) + " " + mt::shellQuote(text) +
                            " -createportfolio -v",
                        &shown),
            0)
      << shown;
  EXPECT_EQ(mt::qpdfCheck(text), 0);
  std::string listed;
  mt::run("qpdf --list-attachments " + mt::shellQuote(text), &listed);
  for (const char* key : {"notes.txt -> ", "a.pdf -> ", "b.pdf -> "}) EXPECT_NE(listed.find(key), std::string::npos);
  // A text member cannot be merged page by page.
  EXPECT_EQ(junctorline(mt::shellQuote(text) + " " + mt::shellQuote(out) + " -noportfolio"), -2);
  junctorline(mt::shellQuote(text) + " " + mt::shellQuote(out) + " -noportfolio -v", &shown);
  EXPECT_NE(shown.find("Error code=-205"), std::string::npos) << shown;
  EXPECT_FALSE(std::ifstream(out).good());
  // PDF members are.
  ASSERT_EQ(junctorline(mt::shellQuote(a_ + "+" + b_) + " " + mt::shellQuote(port) + " -createportfolio"), 0);
  ASSERT_EQ(junctorline(mt::shellQuote(port) + " " + mt::shellQuote(out) + " -noportfolio"), 0);
  EXPECT_EQ(mt::pageCount(out), 5);
}
