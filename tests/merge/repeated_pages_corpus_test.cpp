// Corpus files whose first pages inherit a box or their rotation from the
// page tree, merged with a page list that names a page again ("2,1,2", or
// "1,1" for one page): every output page has its source page's size,
// rotation and boxes as pdfinfo reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/corpus_manifest.h"
#include "inherited_pages.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_reader.h"

namespace fs = std::filesystem;

// Named, not anonymous: batched (unity) compilation puts files together.
namespace repeated_pages_corpus_test {

// Whether one of the listed pages lacks a box or its rotation and a node of
// the page tree above it gives one. Unreadable files are not candidates.
bool inheritsGeometry(const std::string& file, const std::vector<int>& pages) {
  try {
    TPDFReader r(file, "", false, -1, false, 1);
    for (int p : pages) {
      TPDFDictionary* page = r.getPageObject(p);
      if (!page) return false;
      for (const char* key : {"MediaBox", "CropBox", "Rotate"}) {
        if (page->indexOfKey(key) >= 0) continue;
        TPDFDictionary* node = page;
        for (int depth = 0; depth < 64; ++depth) {
          node = asDictionary(r.getDirectPDFObject(node->ValueByName("Parent"), false));
          if (!node || node == page) break;
          if (node->indexOfKey(key) >= 0) return true;
        }
      }
    }
  } catch (const std::exception&) {
  }
  return false;
}

TEST(RepeatedPagesCorpus, EveryRepeatHasItsSourcePagesGeometry) {
  const fs::path corpus = fs::path(JT_SHARED_DIR) / "corpus";
  if (!fs::exists(corpus / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  if (!mt::haveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo is needed";
  mt::TempDir dir;
  int merged = 0;
  for (const auto& col : corpus_manifest::readManifestColumns((corpus / "manifest.tsv").string())) {
    // Files qpdf reads, needing no password, small enough to stay quick.
    if (col.size() < 9 || col[3] == "NA" || col[8] == "2" || !col[2].empty()) continue;
    if (std::stoll(col[1]) > 2000000 || col[0].find_first_of("(),+") != std::string::npos) continue;
    const int pages = std::stoi(col[3]);
    if (pages < 1) continue;
    const std::vector<int> list = pages >= 2 ? std::vector<int>{2, 1, 2} : std::vector<int>{1, 1};
    const std::string file = (corpus / "files" / col[0]).string();
    if (!inheritsGeometry(file, list)) continue;
    SCOPED_TRACE(col[0]);
    const std::vector<std::string> source = ip::geometry(file);
    const std::string out = dir / "out.pdf";
    TMERGEparams m;
    initMergeParams(m);
    TNotifyRecord notify;
    const std::string entry = file + (pages >= 2 ? "(2,1,2)" : "(1,1)");
    ASSERT_EQ(mergeFiles(entry, out, "", m, notify, nullptr), 0);
    ++merged;
    const std::vector<std::string> got = ip::geometry(out);
    ASSERT_EQ(got.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      const size_t src = static_cast<size_t>(list[i]) - 1;
      if (src >= source.size()) continue;
      EXPECT_EQ(got[i], source[src]) << "output page " << i + 1;
    }
  }
  // The corpus has such files: a filter that took none would test nothing.
  EXPECT_GT(merged, 0);
}

}  // namespace repeated_pages_corpus_test
