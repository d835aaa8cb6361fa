// Real files of the shared corpus merged in groups of 20 into linearized
// output, classic and with object streams by turns.
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/corpus_manifest.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_rewrite.h"

namespace fs = std::filesystem;

// Named, not anonymous: batched (unity) compilation puts files together.
namespace lin_corpus_test {

// One kept manifest row: the file name under files/, its password (empty when there is none), its
// page count, and the qpdf check result the manifest records for the source file; the tests read a
// 3 there as "the source already warns".
struct Row {
  std::string file, password;
  int pages = 0;
  int check = 0;
};

// Turns manifest columns into rows and skips short rows and rows whose page count is NA; std::stoi
// throws on a page or check column that is not a number, so a malformed manifest fails the test
// instead of being passed over.
std::vector<Row> readRows(const fs::path& manifest) {
  std::vector<Row> rows;
  for (const std::vector<std::string>& col : corpus_manifest::readManifestColumns(manifest.string())) {
    if (col.size() < 9 || col[3] == "NA" || col[8] == "2") continue;  // qpdf cannot read it either
    if (col[2].find_first_of(",)\"") != std::string::npos) continue;  // not expressible in the list
    rows.push_back(Row{col[0], col[2], std::stoi(col[3]), std::stoi(col[8])});
  }
  return rows;
}

TEST(LinCorpus, GroupsOfTwentyPassTheLinearizationCheck) {
  const fs::path corpus = fs::path(JT_SHARED_DIR) / "corpus";
  if (!fs::exists(corpus / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const auto rows = readRows(corpus / "manifest.tsv");
  ASSERT_FALSE(rows.empty());
  mt::TempDir out;
  // Groups start at rows 0, 20, 40 and so on, and the last group takes what is left: 45 rows give
  // groups of 20, 20 and 5.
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
    // Groups alternate by index: group 1 (start 0) is classic, group 2 (start 20) uses object
    // streams, and so on, so both output forms see corpus files.
    const bool cos = (start / 20) % 2 == 1;
    SCOPED_TRACE(std::string(cos ? "object streams" : "classic") + ", group from row " +
                 std::to_string(start + 1) + ": " + names);
    TMERGEparams p;
    initMergeParams(p);
    p.SkipErrors = true;
    p.Lin = true;
    p.COS = cos;
    TNotifyRecord notify;
    const std::string target = out / ("group" + std::to_string(start / 20 + 1) + ".pdf");
    const int rc = mergeFiles(list, target, "", p, notify);
    EXPECT_EQ(rc, 0) << notify.ErrorMessage;
    // The merge failure has already been reported, and checking an output that may not exist would
    // only add noise.
    if (rc != 0) continue;
    std::string text;
    EXPECT_EQ(mt::run("qpdf --check-linearization " + mt::shellQuote(target) + " 2>&1", &text), 0) << text;
    EXPECT_NE(text.find("no linearization errors"), std::string::npos) << text;
    const int check = mt::qpdfCheck(target);
    // A check result of 3 passes only when some file in the group already has 3 in the manifest;
    // any other nonzero result fails.
    EXPECT_TRUE(check == 0 || (check == 3 && sourceWarns)) << "qpdf --check gave " << check;
    // The merged page count must equal the manifest counts summed over the group, so a dropped or
    // duplicated page shows up here.
    EXPECT_EQ(mt::pageCount(target), pages);
    // Each output is removed so the temporary folder does not grow with every group.
    fs::remove(target);
  }
}

TEST(LinCorpus, EveryFileRewrittenAlone) {
  const fs::path corpus = fs::path(JT_SHARED_DIR) / "corpus";
  if (!fs::exists(corpus / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const auto rows = readRows(corpus / "manifest.tsv");
  mt::TempDir out;
  int written = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // Odd rows use object streams and even rows use classic output, so each row gets one form.
    const bool cos = i % 2 == 1;
    SCOPED_TRACE(r.file + (cos ? " (object streams)" : ""));
    TMERGEparams p;
    initMergeParams(p);
    p.Lin = true;
    p.COS = cos;
    // The manifest password is passed as the user password for encrypted sources.
    p.User = r.password;
    TNotifyRecord notify;
    const std::string target = out / "out.pdf";
    const int rc = rewritePDF((corpus / "files" / r.file).string(), target, p, notify);
    if (rc != 0) {
      // Refused inputs leave nothing behind.
      EXPECT_TRUE(out.names().empty()) << rc;
      continue;
    }
    ++written;
    std::string text;
    EXPECT_EQ(mt::run("qpdf --check-linearization " + mt::shellQuote(target) + " 2>&1", &text), 0) << text;
    const int check = mt::qpdfCheck(target);
    EXPECT_TRUE(check == 0 || (check == 3 && r.check == 3)) << "qpdf --check gave " << check;
    EXPECT_EQ(mt::pageCount(target), r.pages);
    fs::remove(target);
  }
  // At least one file must be written; otherwise a run that refused every input would pass.
  EXPECT_GT(written, 0);
}

}  // namespace lin_corpus_test
