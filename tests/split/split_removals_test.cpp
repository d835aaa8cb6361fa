// The form and embedded-file removals of a split take the part away whole
// from every part: no widget or field, no embedded file by any road, and no
// reference left naming what is gone; without them everything stays.
#include <gtest/gtest.h>

#include <fstream>

#include "common/case_name.h"
#include "removed_parts.h"
#include "split_test_util.h"

namespace {

struct SplitRemovalCase {
  const char* label;
  bool formInput;  // else the input with files
  bool forms;
  bool embedded;
  bool lin;
};

class SplitRemovals : public ::testing::TestWithParam<SplitRemovalCase> {};

TEST_P(SplitRemovals, LeaveNothingOfTheRemovedPartInAnyPart) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const SplitRemovalCase& c = GetParam();
  mt::TempDir dir;
  std::ofstream(dir / "in.pdf", std::ios::binary) << (c.formInput ? rp::formPdf() : rp::attachmentsPdf());
  TSPLITparams p = st::defaults();
  p.pages = "1";
  p.removeTaggedInfo = false;  // the structure tree is one of the roads
  p.removeAcroForms = c.forms;
  p.removeEmbeddedFiles = c.embedded;
  p.Lin = c.lin;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);

  rp::Census total;
  for (const char* part : {"in-1.pdf", "in-2.pdf"}) {
    SCOPED_TRACE(part);
    const std::string file = dir / part;
    EXPECT_EQ(rp::qpdfJsonStatus(file), 0);
    EXPECT_EQ(mt::qpdfCheck(file), 0);
    EXPECT_EQ(mt::pageCount(file), 1);
    const rp::Census got = rp::census(file);
    if (!c.lin) {
      EXPECT_EQ(got.unreachable, 0);
    }
    total.widgets += got.widgets;
    total.fields += got.fields;
    total.objectRefs += got.objectRefs;
    total.embeddedFiles += got.embeddedFiles;
    total.fileEntries += got.fileEntries;
    total.attachments += got.attachments;
    total.links += got.links;
    total.notes += got.notes;
  }
  // The link of each input and its note stay whatever is removed.
  EXPECT_EQ(total.links, 1);
  EXPECT_EQ(total.notes, 1);
  if (c.forms) {
    EXPECT_EQ(total.widgets, 0);
    EXPECT_EQ(total.fields, 0);
    EXPECT_EQ(total.objectRefs, 0);
  } else if (c.formInput) {
    // Fields reset by an action of another page come along as well.
    EXPECT_GE(total.widgets, 3);
    EXPECT_GE(total.fields, 2);
  }
  if (c.embedded) {
    EXPECT_EQ(total.embeddedFiles, 0);
    EXPECT_EQ(total.fileEntries, 0);
    EXPECT_EQ(total.attachments, 0);
  } else if (!c.formInput) {
    EXPECT_GE(total.embeddedFiles, 6);
    EXPECT_EQ(total.attachments, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitRemovals,
    ::testing::Values(SplitRemovalCase{"form as is", true, false, false, false},
                      SplitRemovalCase{"form without forms", true, true, false, false},
                      SplitRemovalCase{"form without forms linearized", true, true, false, true},
                      SplitRemovalCase{"files as is", false, false, false, false},
                      SplitRemovalCase{"files without files", false, false, true, false},
                      SplitRemovalCase{"files without files linearized", false, false, true, true},
                      SplitRemovalCase{"files without both", false, true, true, false}),
    [](const ::testing::TestParamInfo<SplitRemovalCase>& i) { return mt::caseName(i.param.label); });

}  // namespace
