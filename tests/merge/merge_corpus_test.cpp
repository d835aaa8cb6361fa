// Real files of the shared corpus merged in groups of 20, in manifest order.
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/corpus_manifest.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"

namespace fs = std::filesystem;

namespace {

// check holds the manifest's qpdf check result for the source: rows with 2 are never read, and 3
// marks a source whose own check already warns.
struct Row {
  std::string file, password;
  int pages = 0;
  int check = 0;
};

std::vector<Row> readManifest(const fs::path& manifest) {
  std::vector<Row> rows;
  for (const std::vector<std::string>& col : corpus_manifest::readManifestColumns(manifest.string())) {
    // Column 0 is the file, 2 its password, 3 its page count ("NA" when unknown) and 8 the check
    // result.
    if (col.size() < 9 || col[3] == "NA" || col[8] == "2") continue;  // qpdf cannot read it either
    // A password the input-list syntax cannot carry is left out.
    if (col[2].find_first_of(",)\"") != std::string::npos) continue;
    rows.push_back(Row{col[0], col[2], std::stoi(col[3]), std::stoi(col[8])});
  }
  return rows;
}

}  // namespace

TEST(MergeCorpus, GroupsOfTwentyKeepEveryPage) {
  const fs::path corpus = fs::path(JT_SHARED_DIR) / "corpus";
  if (!fs::exists(corpus / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const auto rows = readManifest(corpus / "manifest.tsv");
  ASSERT_FALSE(rows.empty());
  mt::TempDir out;
  // The last group may be shorter: with 45 rows the groups start at 0, 20 and 40, the last holding
  // 5 rows.
  for (size_t start = 0; start < rows.size(); start += 20) {
    std::string list, names;
    int pages = 0;
    bool sourceWarns = false;
    for (size_t i = start; i < std::min(rows.size(), start + 20); ++i) {
      const Row& r = rows[i];
      list += mt::wholeFileEntry((corpus / "files" / r.file).string(), r.password) + "\n";
      names += r.file + " ";
      pages += r.pages;
      sourceWarns |= r.check == 3;
    }
    SCOPED_TRACE("group from row " + std::to_string(start + 1) + ": " + names);
    TMERGEparams p;
    initMergeParams(p);
    // Even with bad inputs skipped, the page count below still expects every row's pages, so a
    // skipped input shows as a shortfall.
    p.SkipErrors = true;
    TNotifyRecord notify;
    // Groups are numbered from 1: the group starting at row index 40 writes group3.pdf.
    const std::string target = out / ("group" + std::to_string(start / 20 + 1) + ".pdf");
    struct Failure : TMergeObserver {
      std::string file, message;
      // Keeps the last input started, so a failure names the file being read when the job failed.
      void inputStarting(const UnicodeString& f) override { file = f; }
      void jobFailed(const UnicodeString& m) override { message = m; }
    } observer;
    const int rc = mergeFiles(list, target, "", p, notify, &observer);
    EXPECT_EQ(rc, 0) << observer.file << ": " << observer.message;
    if (rc != 0) continue;
    const int check = mt::qpdfCheck(target);
    // A warning result of 3 passes only when some source in this group warned too.
    EXPECT_TRUE(check == 0 || (check == 3 && sourceWarns)) << "qpdf --check gave " << check;
    EXPECT_EQ(mt::pageCount(target), pages);
  }
}
