// Updated, linearized-then-updated and cut-short files merge whole: every
// page and outline item, on its page, reaches the output; so do files whose
// startxref points anywhere.
#include <gtest/gtest.h>

#include <fstream>

#include "common/misplaced_startxref.h"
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

// A startxref at every kind of place: the merge takes every page of the
// file, each with its own content, as qpdf reads them.
TEST(MergeUpdatedFiles, MisplacedStartxrefKeepsEveryPage) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
  mt::TempDir dir;
  for (const misplaced_startxref::File& f : misplaced_startxref::files()) {
    SCOPED_TRACE(f.name);
    const std::string in = dir / f.name;
    std::ofstream(in, std::ios::binary) << f.bytes;
    if (f.qpdfReads) {
      EXPECT_EQ(mt::recoveredPageCount(in), f.pages) << "qpdf";
    }
    const std::string out = dir / ("out-" + f.name);
    ASSERT_EQ(mt::mergeWholeFile(in, "", out), 0);
    EXPECT_EQ(mt::qpdfCheck(out), 0);
    ASSERT_EQ(mt::pageCount(out), f.pages);
    for (int p = 1; p <= f.pages; ++p)
      EXPECT_NE(mt::pageText(out, p).find(misplaced_startxref::pageWord(f.pages == 1 ? 0 : p)), std::string::npos) << p;
  }
}
