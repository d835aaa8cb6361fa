// Updated, linearized-then-updated and cut-short files split whole: their
// outline gives the parts, and the parts hold every page.
#include <gtest/gtest.h>

#include <filesystem>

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
