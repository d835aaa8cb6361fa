// Corpus files with attachments or links, written in consecutive pairs with
// every document-level import: the output must pass qpdf --check as well as
// its sources do.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "../common/corpus_manifest.h"
#include "pdf_reader.h"
#include "pdf_write_pages.h"
#include "writer_test_support.h"

namespace {

struct Row {
  std::string file, check;
};

// Unencrypted files that qpdf reads without errors and that have
// attachments (manifest) or link annotations (seen in their bytes).
std::vector<Row> linkedFiles(const std::string& dir) {
  std::vector<Row> rows;
  for (const std::vector<std::string>& col : corpus_manifest::readManifestColumns(dir + "/manifest.tsv")) {
    if (col.size() < 14 || col[4] != "0" || col[8] == "2") continue;
    bool take = col[13] != "0";
    if (!take) {
      const std::string data = wt::readFile(dir + "/files/" + col[0]);
      take = data.find("/Subtype/Link") != std::string::npos || data.find("/Subtype /Link") != std::string::npos;
    }
    if (take) rows.push_back({col[0], col[8]});
  }
  return rows;
}

TEST(Imports1Corpus, PairsWithAttachmentsOrLinksPassQpdfCheck) {
  const std::string dir = std::string(JT_SHARED_DIR) + "/corpus";
  if (!std::ifstream(dir + "/manifest.tsv")) GTEST_SKIP() << "no corpus at " << dir;
  if (!wt::haveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::vector<Row> rows = linkedFiles(dir);
  ASSERT_FALSE(rows.empty());
  const std::string out = wt::outPath("imports1_corpus_pair.pdf");
  int pairs = 0;
  for (size_t i = 0; i + 1 < rows.size(); i += 2) {
    const Row& a = rows[i];
    const Row& b = rows[i + 1];
    SCOPED_TRACE(a.file + " + " + b.file);
    try {
      writeFilesToFile({dir + "/files/" + a.file, dir + "/files/" + b.file}, out);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ++pairs;
    const int status = wt::qpdfCheck(out);
    // Warnings only where a source has them too.
    const bool sourceWarns = a.check == "3" || b.check == "3";
    EXPECT_TRUE(status == 0 || (status == 3 && sourceWarns)) << wt::run("qpdf --check " + out).output;
  }
  std::cout << "imports1 corpus: " << rows.size() << " files, " << pairs << " pairs written\n";
}

}  // namespace
