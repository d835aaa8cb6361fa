// Real files of the shared corpus through portfolios: groups of ten built
// into a portfolio and unpacked again, and the corpus files with attachments
// made into portfolios.
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/corpus_manifest.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "portfolio_fixtures.h"
#include "temp_files.h"

namespace fs = std::filesystem;

namespace {

// Root of the shared corpus. Each test here skips when its manifest.tsv is absent, so a checkout
// without the corpus still passes.
const fs::path kCorpus = fs::path(JT_SHARED_DIR) / "corpus";

// Runs one merge job with the given createCollection and user password, and returns mergeFiles'
// code. When failure is given, it receives the observer's message, which stays empty if the job
// never reported a failure. The output folder is passed as an empty string.
int runMerge(const std::string& list, const std::string& out, int createCollection, std::string* failure = nullptr,
             const std::string& password = "") {
  TMERGEparams p;
  initMergeParams(p);
  p.createCollection = static_cast<int16_t>(createCollection);
  p.User = password;
  // Keeps only the last jobFailed message, because each call replaces the text.
  struct Failure : TMergeObserver {
    std::string message;
    void jobFailed(const UnicodeString& m) override { message = m; }
  } observer;
  TNotifyRecord notify;
  const int rc = mergeFiles(list, out, "", p, notify, &observer);
  if (failure) *failure = observer.message;
  return rc;
}

class PortfolioCorpus : public ::testing::Test {
 protected:
  // Skips the test instead of failing it when the corpus or any needed tool is missing. It then
  // points the job's temporary files into the test's own folder, so scratchEmpty can check that
  // nothing was left behind.
  void SetUp() override {
    if (!fs::exists(kCorpus / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << kCorpus;
    for (const char* tool : {"qpdf", "pdftoppm", "python3"})
      if (!mt::haveTool(tool)) GTEST_SKIP() << tool << " is needed";
    fs::create_directories(dir.path() / "tmp");
    setConfiguredTempDir((dir.path() / "tmp").string());
  }
  // Resets the temporary folder so no later test writes into this test's removed folder.
  void TearDown() override { setConfiguredTempDir(""); }
  bool scratchEmpty() const { return mt::holdsNoTemporaryFile(dir / "tmp"); }
  mt::TempDir dir;
};

TEST_F(PortfolioCorpus, GroupsOfTenUnpackToTheirPages) {
  struct Row {
    std::string file;
    int pages;
  };
  std::vector<Row> rows;
  for (const auto& c : corpus_manifest::readManifestColumns((kCorpus / "manifest.tsv").string())) {
    // Keeps rows with at least nine columns whose ninth and fifth columns are "0" and whose fourth
    // column holds a positive page count. "NA" and empty values are dropped before stoi runs on
    // that column.
    if (c.size() < 9 || c[8] != "0" || c[4] != "0" || c[3] == "NA" || c[3].empty() || std::stoi(c[3]) <= 0)
      continue;
    rows.push_back({c[0], std::stoi(c[3])});
  }
  ASSERT_FALSE(rows.empty());
  // Merges the rows in groups of ten, and the last group may be smaller: 23 rows give groups
  // starting at rows 0, 10 and 20, with 10, 10 and 3 files.
  for (size_t start = 0; start < rows.size(); start += 10) {
    std::string list;
    int pages = 0;
    for (size_t i = start; i < std::min(rows.size(), start + 10); ++i) {
      list += (kCorpus / "files" / rows[i].file).string() + "(0)\n";
      pages += rows[i].pages;
    }
    SCOPED_TRACE("group from row " + std::to_string(start + 1));
    const std::string port = dir / "port.pdf", out = dir / "out.pdf";
    std::string failure;
    // The first job builds a portfolio (createCollection 1) and the second unpacks it (0). The
    // unpacked result must hold the group's summed page count, and the first failing job stops the
    // test with its message.
    ASSERT_EQ(runMerge(list, port, 1, &failure), 0) << failure;
    EXPECT_EQ(mt::qpdfCheck(port), 0);
    ASSERT_EQ(runMerge(port, out, 0, &failure), 0) << failure;
    EXPECT_EQ(mt::qpdfCheck(out), 0);
    EXPECT_EQ(mt::pageCount(out), pages);
    EXPECT_TRUE(scratchEmpty());
    // Only the first group is also merged directly and rendered, which keeps the rendering cost to
    // one group.
    if (start == 0) {
      // The unpacked portfolio gives the pages of merging the files directly.
      std::string direct = dir / "direct.pdf";
      ASSERT_EQ(runMerge(list, direct, 0), 0);
      EXPECT_TRUE(mt::renderPages(out) == mt::renderPages(direct));
    }
  }
}

// The corpus files that carry attachments, given a Collection by qpdf: their
// members are no PDF files, so unpacking them ends the job.
TEST_F(PortfolioCorpus, AttachmentFilesAsPortfolios) {
  struct Case {
    const char* file;
    const char* password;
  };
  const Case cases[] = {{"qpdf/examples_qtest_attach-file_output.pdf", ""},
                        {"qpdf/examples_qtest_overlay-page_annotations.pdf", ""},
                        {"qpdf/libtests_qtest_logger_attach.pdf", ""},
                        {"qpdf/qpdf_qtest_qpdf_add-attachments-2.pdf", ""},
                        {"qpdf/qpdf_qtest_qpdf_annotations-rotated-270.pdf", ""},
                        {"qpdf/qpdf_qtest_qpdf_nontrivial-crypt-filter.pdf", "asdfqwer"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string src = (kCorpus / "files" / c.file).string();
    if (!fs::exists(src)) continue;
    const std::string port = dir / "port.pdf", out = dir / "out.pdf";
    // Wraps the source in a Collection whose View is /D, with no extra objects. A password is
    // passed only for the encrypted case.
    ASSERT_TRUE(pt::addCollectionWithQpdf(src, port, R"({"/View": "/D"})", "", c.password));
    // Imported into a portfolio: the same attachments with the same bytes.
    const std::string pw = c.password[0] ? std::string(" --password=") + c.password : std::string();
    std::string srcList, outList;
    mt::run("qpdf --list-attachments" + pw + " " + mt::shellQuote(src), &srcList);
    ASSERT_EQ(runMerge(port + (c.password[0] ? std::string("(0,U:") + c.password + ")" : std::string()), out, 1,
                       nullptr, c.password),
              0);
    EXPECT_EQ(mt::qpdfCheck(out), 0);
    mt::run("qpdf --list-attachments " + mt::shellQuote(out), &outList);
    // Takes the text between the start of a line and its " -> ". For a line "a.txt -> 5,0" it
    // gives "a.txt".
    auto keys = [](const std::string& listing) {
      std::vector<std::string> k;
      size_t at = 0;
      while ((at = listing.find(" -> ", at)) != std::string::npos) {
        const size_t start = listing.rfind('\n', at);
        k.push_back(listing.substr(start == std::string::npos ? 0 : start + 1,
                                   at - (start == std::string::npos ? 0 : start + 1)));
        at += 4;
      }
      return k;
    };
    const auto srcKeys = keys(srcList);
    ASSERT_FALSE(srcKeys.empty()) << srcList;
    // The output must list the same attachment names in the same order as the source, and each
    // attachment's bytes are compared below.
    EXPECT_EQ(keys(outList), srcKeys);
    for (const auto& k : srcKeys) {
      std::string a, b;
      mt::run("qpdf" + pw + " --show-attachment=" + mt::shellQuote(k) + " " + mt::shellQuote(src), &a);
      mt::run("qpdf --show-attachment=" + mt::shellQuote(k) + " " + mt::shellQuote(out), &b);
      EXPECT_TRUE(a == b) << k;
    }
    // Removes the first job's output, so the check after the unpacking job shows that this job
    // wrote no file.
    fs::remove(out);
    EXPECT_EQ(runMerge(port + (c.password[0] ? std::string("(0,U:") + c.password + ")" : std::string()), out, 0,
                       nullptr, c.password),
              -205);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(scratchEmpty());
  }
}

}  // namespace
