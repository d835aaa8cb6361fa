// Updated, linearized-then-updated and cut-short files merge whole: every
// page and outline item, on its page, reaches the output.
#include <gtest/gtest.h>

#include "common/update_fixtures.h"
#include "merge_whole_file.h"
#include "qpdf_json.h"

TEST(MergeUpdatedFiles, EveryPageAndOutlineItemArrives) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::TempDir dir;
  for (const update_fixtures::Row& row : update_fixtures::kRows) {
    SCOPED_TRACE(row.file);
    const std::string out = dir / row.file;
    ASSERT_EQ(mt::mergeWholeFile(update_fixtures::path(row), "", out), 0);
    EXPECT_EQ(mt::qpdfCheck(out), 0);
    const qjson::Doc doc(out);
    EXPECT_EQ(doc.pages().size(), static_cast<size_t>(row.pages));
    update_fixtures::expectOutline(doc.outline());
  }
}
