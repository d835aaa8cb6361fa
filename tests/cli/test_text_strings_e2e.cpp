// Titles a file holds as single-byte text (PDFDocEncoding, where 80-9F are
// not the ANSI code page's characters) read the same in the viewers' tools
// after a merge and a split, and name the split's parts as they read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "merge_fixtures.h"

namespace {

const std::string kMerge = std::string(JT_BINARY_DIR) + "/cli/junctorline";
const std::string kSplit = std::string(JT_BINARY_DIR) + "/cli/partivaline";

// The Title line of pdfinfo, as UTF-8.
std::string pdfinfoTitle(const std::string& file) {
  std::string out;
  mt::run("pdfinfo -enc UTF-8 " + mt::shellQuote(file) + " 2>/dev/null", &out);
  const size_t at = out.find("Title:");
  if (at == std::string::npos) return {};
  const size_t from = out.find_first_not_of(' ', at + 6);
  return out.substr(from, out.find('\n', from) - from);
}

std::string xmp(const std::string& file) {
  std::string out;
  mt::run("pdfinfo -meta " + mt::shellQuote(file) + " 2>/dev/null", &out);
  return out;
}

class TextStringsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mt::haveTool("qpdf") || !mt::haveTool("pdfinfo")) GTEST_SKIP() << "qpdf or pdfinfo missing";
    mt::PdfSpec spec = mt::pdf(3, 1);
    spec.title = "\x80Potato \x85 \x9D";
    spec.outlineTree = {{"\x80Potato", 1, {}}, {"Chips \x85 \x93x", 2, {}, "goto"}, {"\xA0 Mash", 3, {}}};
    source_ = dir_ / "source.pdf";
    mt::makePdf(source_, spec);
  }
  mt::TempDir dir_;
  std::string source_;
  // As viewers show them.
  const std::string title_ = "\xE2\x80\xA2Potato \xE2\x80\x93 \xC5\xA1";
  const std::vector<std::string> items_ = {"\xE2\x80\xA2Potato", "Chips \xE2\x80\x93 \xEF\xAC\x81x",
                                           "\xE2\x82\xAC Mash"};
};

}  // namespace

TEST_F(TextStringsE2E, TheOraclesReadTheSource) {
  EXPECT_EQ(pdfinfoTitle(source_), title_);
  EXPECT_EQ(mt::outlineTitles(source_), items_);
}

TEST_F(TextStringsE2E, AMergeKeepsWhatViewersShow) {
  const std::string out = dir_ / "merged.pdf";
  std::string text;
  ASSERT_EQ(mt::run(mt::shellQuote(kMerge) + " " + mt::shellQuote(source_) + " " + mt::shellQuote(out) + " 2>&1",
                    &text),
            0)
      << text;
  EXPECT_EQ(pdfinfoTitle(out), title_);
  EXPECT_NE(xmp(out).find(">" + title_ + "<"), std::string::npos) << xmp(out);
  const auto titles = mt::outlineTitles(out);
  for (const std::string& t : items_) EXPECT_NE(std::find(titles.begin(), titles.end(), t), titles.end()) << t;
}

TEST_F(TextStringsE2E, ASplitNamesPartsAsViewersShowTheTitles) {
  const std::string folder = dir_ / "parts";
  std::filesystem::create_directory(folder);
  std::string text;
  ASSERT_EQ(mt::run(mt::shellQuote(kSplit) + " " + mt::shellQuote(source_) + " " + mt::shellQuote(folder + "/") +
                        " -b -bn 2>&1",
                    &text),
            0)
      << text;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> want;
  for (const std::string& t : items_) want.push_back(t + ".pdf");
  std::sort(want.begin(), want.end());
  ASSERT_EQ(names, want);
  const std::string part = folder + "/" + items_[1] + ".pdf";
  EXPECT_EQ(mt::pageCount(part), 1);
  EXPECT_EQ(pdfinfoTitle(part), title_);
  EXPECT_NE(xmp(part).find(">" + title_ + "<"), std::string::npos) << xmp(part);
  const auto titles = mt::outlineTitles(part);
  EXPECT_NE(std::find(titles.begin(), titles.end(), items_[1]), titles.end());
}

// A title given on the command line whose characters PDFDocEncoding has at
// other bytes (a no-break space is the euro sign there) reads as given.
TEST_F(TextStringsE2E, AGivenTitleReadsAsGiven) {
  const std::string out = dir_ / "titled.pdf";
  const std::string given = "Soup\xC2\xA0" "du\xC2\xA0jour \xC3\xA9t\xC3\xA9";
  std::string text;
  ASSERT_EQ(mt::run(mt::shellQuote(kMerge) + " " + mt::shellQuote(source_) + " " + mt::shellQuote(out) +
                        " -title " + mt::shellQuote(given) + " 2>&1",
                    &text),
            0)
      << text;
  EXPECT_EQ(pdfinfoTitle(out), given);
}
