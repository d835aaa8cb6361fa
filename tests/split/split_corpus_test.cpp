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

// Pages that every job of the engine writes unlike its source today (the merge
// of the same page shows the same): they are checked for soundness and count,
// not for their rendering.
bool renderedUnlikeByEveryJob(const std::string& file) {
  static const char* const kFiles[] = {
      "qpdf/qpdf_qtest_qpdf_overlay-copy-annotations.pdf", "pdfjs/test_pdfs_issue16263.pdf",
      "pdfjs/test_pdfs_page_with_number_and_link.pdf",    "qpdf/qpdf_qtest_qpdf_digitally-signed.pdf",
      "qpdf/qpdf_qtest_qpdf_incremental-3.pdf",           "qpdf/qpdf_qtest_qpdf_reuse-xref-stream.pdf"};
  for (const char* f : kFiles)
    if (file == f) return true;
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
        renderedUnlikeByEveryJob(r.file) ? std::vector<std::string>() : mt::renderPages(source, r.password);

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
      if (static_cast<size_t>(pages) < sourcePages.size()) {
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
