// A page that names the page-tree root (under a key of its own, or inside
// PieceInfo) takes the root into its import list. The reader still reads the
// root for the pages after it, which inherit their Resources from it: the
// merge (the file twice in one job, so the second input follows the first's
// release, plain and linearized) and the rewrite step keep every page's text.
// The inputs are the split fuzzer's findings.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_rewrite.h"

TEST(MergeRootNamedByPage, EveryPageKeepsItsInheritedResources) {
  if (!mt::haveTool("pdftotext") || !mt::haveTool("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::filesystem::path fixtures = std::filesystem::path(JT_SOURCE_DIR) / "tests/fixtures/split/fuzz";
  for (const char* name : {"split-uaf-inherited-resources.pdf", "split-uaf-pieceinfo.pdf"}) {
    SCOPED_TRACE(name);
    const std::string file = (fixtures / name).string();
    mt::TempDir dir;
    const std::string twice = mt::wholeFileEntry(file, "") + "+" + mt::wholeFileEntry(file, "");
    TMERGEparams m;
    initMergeParams(m);
    TNotifyRecord notify;
    ASSERT_EQ(mergeFiles(twice, dir / "merged.pdf", "", m, notify, nullptr), 0);
    m.Lin = true;
    ASSERT_EQ(mergeFiles(twice, dir / "merged-lin.pdf", "", m, notify, nullptr), 0);
    TMERGEparams r;
    initMergeParams(r);
    ASSERT_EQ(rewritePDF(file, dir / "rewritten.pdf", r, notify), 0);
    const std::pair<const char*, int> outputs[] = {{"merged.pdf", 4}, {"merged-lin.pdf", 4}, {"rewritten.pdf", 2}};
    for (const auto& [out, pages] : outputs) {
      ASSERT_EQ(mt::pageCount(dir / out), pages) << out;
      for (int page = 1; page <= pages; ++page)
        EXPECT_NE(mt::pageText(dir / out, page).find("Hello page"), std::string::npos) << out << " page " << page;
    }
  }
}
