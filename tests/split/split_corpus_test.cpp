// Real files of the shared corpus split into single pages, and those with
// outlines also by their top-level bookmarks: the parts pass qpdf --check no
// worse than their source, hold every page once, and render like it.
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/corpus_manifest.h"
#include "split_test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr int kShards = 8;

struct Row {
  std::string file, password;
  int pages = 0;
  int check = 0;
  int outlines = 0;
};

// Pages whose part renders unlike the source page for a reason the file or
// the job gives; they are checked for soundness and count, not for their
// rendering. Page 0 stands for every page.
struct UnlikePage {
  const char* file;
  int page;
  const char* reason;
};
constexpr UnlikePage kRenderedUnlike[] = {
    {"qpdf/qpdf_qtest_qpdf_digitally-signed.pdf", 0,
     "a signed signature field is not copied (its signature would not hold for the new file), "
     "nor its widget, which draws the signature's appearance"},
    {"qpdf/qpdf_qtest_qpdf_incremental-3.pdf", 0,
     "the file's last update frees object 4, the page's content stream: the page is blank, as "
     "qpdf reads it too; a viewer that rebuilds the file still finds the deleted object"},
    {"pdfjs/test_pdfs_page_with_number_and_link.pdf", 1,
     "its link goes to a page of another part and is dropped, since links are not fixed here "
     "(with FixLinks the part renders like the page); the link draws a border"},
};

bool renderedUnlike(const std::string& file, int page) {
  for (const UnlikePage& u : kRenderedUnlike)
    if (file == u.file && (u.page == 0 || u.page == page)) return true;
  return false;
}

fs::path corpusDir() { return fs::path(JT_SHARED_DIR) / "corpus"; }

std::vector<Row> readRows() {
  std::vector<Row> rows;
  for (const auto& col : corpus_manifest::readManifestColumns((corpusDir() / "manifest.tsv").string())) {
    if (col.size() < 12 || col[3] == "NA" || col[8] == "2") continue;  // qpdf cannot read it either
    rows.push_back(Row{col[0], col[2], std::stoi(col[3]), std::stoi(col[8]), std::stoi(col[11])});
  }
  return rows;
}

std::vector<std::string> partsOf(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;  // in-2 before in-10
  });
  return names;
}

class SplitCorpus : public ::testing::TestWithParam<int> {};

TEST_P(SplitCorpus, PartsAreSoundAndComplete) {
  if (!fs::exists(corpusDir() / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << corpusDir();
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  const auto rows = readRows();
  ASSERT_FALSE(rows.empty());
  for (size_t i = static_cast<size_t>(GetParam()); i < rows.size(); i += kShards) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.file);
    const std::string source = (corpusDir() / "files" / r.file).string();
    const std::vector<std::string> sourcePages =
        renderedUnlike(r.file, 0) ? std::vector<std::string>() : mt::renderPages(source, r.password);

    mt::TempDir single;
    TSPLITparams p = st::defaults();
    p.User = r.password;
    const int32_t rc = st::split(source, single.path().string() + "/in.pdf", "", p);
    if (r.pages == 0) {
      EXPECT_EQ(rc, -3);  // "No pages to split!"
      continue;
    }
    ASSERT_EQ(rc, 0);
    int pages = 0;
    const auto parts = partsOf(single.path());
    for (const std::string& part : parts) {
      const int check = mt::qpdfCheck(part);
      EXPECT_TRUE(check == 0 || (check == 3 && r.check == 3)) << part << ": qpdf --check gave " << check;
      const std::vector<std::string> got = mt::renderPages(part);
      ASSERT_EQ(got.size(), 1u) << part;
      if (static_cast<size_t>(pages) < sourcePages.size() && !renderedUnlike(r.file, pages + 1)) {
        EXPECT_TRUE(got[0] == sourcePages[static_cast<size_t>(pages)]) << part << " renders unlike page " << pages + 1;
      }
      ++pages;
    }
    EXPECT_EQ(pages, r.pages);

    if (r.outlines == 0) continue;
    mt::TempDir chapters;
    p.BkSplit = true;
    // A file whose outline has no item at the top level still gives one part.
    ASSERT_EQ(st::split(source, chapters.path().string() + "/", "", p), 0);
    int bkPages = 0;
    for (const std::string& part : partsOf(chapters.path())) {
      const int check = mt::qpdfCheck(part);
      EXPECT_TRUE(check == 0 || (check == 3 && r.check == 3)) << part << ": qpdf --check gave " << check;
      bkPages += mt::pageCount(part);
    }
    EXPECT_GT(bkPages, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, SplitCorpus, ::testing::Range(0, kShards));

}  // namespace
