// Updated, linearized-then-updated and cut-short files split whole: their
// outline gives the parts, and the parts hold every page; so do files whose
// startxref points anywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/misplaced_startxref.h"
#include "common/update_fixtures.h"
#include "split_test_util.h"

TEST(SplitUpdatedFiles, BookmarksGiveThePartsOfEveryPage) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  for (const update_fixtures::Row& row : update_fixtures::kRows) {
    SCOPED_TRACE(row.file);
    mt::TempDir dir;
    TSPLITparams p = st::defaults();
    p.BkSplit = true;
    p.BkLevel = 1;
    ASSERT_EQ(st::split(update_fixtures::path(row), dir / "part.pdf", dir.path().string(), p), 0);
    // The three chapters start on pages 1, 5 and 8; updates add pages at the end.
    const std::vector<std::string> parts = dir.names();
    ASSERT_EQ(parts, (std::vector<std::string>{"part-1.pdf", "part-2.pdf", "part-3.pdf"}));
    EXPECT_EQ(mt::pageCount(dir / "part-1.pdf"), 4);
    EXPECT_EQ(mt::pageCount(dir / "part-2.pdf"), 3);
    EXPECT_EQ(mt::pageCount(dir / "part-3.pdf"), row.pages - 7);
  }
}

// A startxref at every kind of place: one part per page, each opening with
// its page and content, as qpdf reads the file.
TEST(SplitUpdatedFiles, MisplacedStartxrefGivesEveryPage) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
  for (const misplaced_startxref::File& f : misplaced_startxref::files()) {
    SCOPED_TRACE(f.name);
    mt::TempDir dir;
    const std::string in = dir / "in.pdf";
    std::ofstream(in, std::ios::binary) << f.bytes;
    TSPLITparams p = st::defaults();
    p.pages = "1";
    ASSERT_EQ(st::split(in, dir / "part.pdf", dir.path().string(), p), 0);
    for (int page = 1; page <= f.pages; ++page) {
      const std::string part = dir / ("part-" + std::to_string(page) + ".pdf");
      EXPECT_EQ(mt::qpdfCheck(part), 0) << page;
      EXPECT_EQ(mt::pageCount(part), 1) << page;
      EXPECT_NE(mt::pageText(part, 1).find(misplaced_startxref::pageWord(f.pages == 1 ? 0 : page)), std::string::npos)
          << page;
    }
    EXPECT_EQ(dir.names().size(), static_cast<size_t>(f.pages) + 1) << "a part per page beside the input";
  }
}
