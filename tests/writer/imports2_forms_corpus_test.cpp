// Corpus files with forms, written in consecutive pairs: the output's field
// tree must be the one the merge rules give from the two sources.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../common/corpus_manifest.h"
#include "pdf_write_pages.h"
#include "writer_test_support.h"

namespace formtree {
struct Tree {
  std::string fields;
  std::string qpdfNames;
};
Tree treeOf(const std::string& pdf);
std::string expectedTree(const std::vector<std::string>& sources);
}  // namespace formtree

namespace {

// Unencrypted files with fields that qpdf reads without complaint, in
// manifest order.
std::vector<std::string> formFiles(const std::string& dir) {
  std::vector<std::string> files;
  for (const std::vector<std::string>& col : corpus_manifest::readManifestColumns(dir + "/manifest.tsv")) {
    if (col.size() < 13 || col[4] != "0" || col[8] != "0" || col[12].empty() || col[12] == "0" ||
        col[12] == "NA")
      continue;
    files.push_back(dir + "/files/" + col[0]);
  }
  return files;
}

TEST(Imports2FormsCorpus, PairsGiveTheMergedFieldTree) {
  const std::string dir = std::string(JT_SHARED_DIR) + "/corpus";
  if (!std::ifstream(dir + "/manifest.tsv")) GTEST_SKIP() << "no corpus at " << dir;
  if (!wt::haveTool("qpdf") || !wt::haveTool("python3")) GTEST_SKIP() << "qpdf/python3 missing";
  const std::vector<std::string> files = formFiles(dir);
  ASSERT_GE(files.size(), 2u);
  // A handful of pairs keeps the run short; they cover several producers.
  constexpr size_t kMaxPairs = 6;
  const std::string out = wt::outPath("i2_forms_corpus_pair.pdf");
  size_t pairs = 0;
  for (size_t i = 0; i + 1 < files.size() && pairs < kMaxPairs; i += 2, ++pairs) {
    const std::vector<std::string> pair = {files[i], files[i + 1]};
    SCOPED_TRACE(pair[0] + " + " + pair[1]);
    try {
      writeFilesToFile({pair[0], pair[1]}, out);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
    const std::string expected = formtree::expectedTree(pair);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(formtree::treeOf(out).fields, expected);
  }
}

}  // namespace
