// Every corpus file that opens: all pages into a new file, which must pass
// qpdf --check (warnings only where the source has them too), keep the page
// count and, for a sample, render like the source.
#include <gtest/gtest.h>

#include <memory>

#include "../common/corpus_manifest.h"
#include "pdf_reader.h"
#include "pdf_write_pages.h"
#include "writer_test_support.h"

namespace {

struct Row {
  std::string file, password, pages, check, encrypted;
};

std::vector<Row> manifest(const std::string& dir) {
  std::vector<Row> rows;
  for (const std::vector<std::string>& col : corpus_manifest::readManifestColumns(dir + "/manifest.tsv")) {
    if (col.size() < 9) continue;
    rows.push_back({col[0], col[2], col[3], col[8], col[4]});
  }
  return rows;
}

TEST(WriterCorpus, AllPagesIntoNewFiles) {
  const std::string dir = std::string(JT_SHARED_DIR) + "/corpus";
  std::vector<Row> rows = manifest(dir);
  if (rows.empty()) GTEST_SKIP() << "no corpus at " << dir;
  if (!wt::haveTool("qpdf") || !wt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf/pdftoppm missing";

  int opened = 0, written = 0, clean = 0, rendered = 0, sameRender = 0;
  std::vector<std::string> problems, refused;
  const std::string out = wt::outPath("corpus_out.pdf");
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const std::string in = dir + "/files/" + row.file;
    TObjectHeap heap;
    TObjectScope scope(heap);
    std::unique_ptr<TPDFReader> r;
    try {
      r = std::make_unique<TPDFReader>(in, row.password, false, -1, false, 1);
      if (r->hasUserPassword() || !r->Catalog) continue;
    } catch (const std::exception&) {
      continue;  // a file the reader refuses is not this test's concern
    }
    ++opened;
    const int32_t inPages = r->getNumberOfPages();
    try {
      TWritePagesOptions pagesOnly;  // the document-level imports are the merge job's to check
      pagesOnly.documentParts = false;
      writePagesToFile({{r.get(), {}}}, out, pagesOnly);
      ++written;
    } catch (const std::exception& e) {
      // Reading errors met on the way pass on as the job's error; only a
      // source that qpdf itself had to repair may end that way.
      (row.check == "0" ? problems : refused).push_back(row.file + ": " + e.what());
      continue;
    }
    r.reset();
    const int status = wt::qpdfCheck(out);
    // Warnings only where the source has them; errors only where the source
    // has them too (its damaged stream data is copied as it is).
    if (status == 0 || (status == 3 && row.check == "3") || (status == 2 && row.check == "2")) {
      ++clean;
    } else {
      problems.push_back(row.file + ": qpdf --check " + std::to_string(status) + " (source " + row.check + ")");
    }
    const int outPages = wt::qpdfPages(out);
    if (outPages != inPages) {
      problems.push_back(row.file + ": pages " + std::to_string(outPages) + " vs " + std::to_string(inPages));
    }
    // A sample renders like its source (first page, low resolution).
    if (i % 6 == 0 && inPages > 0 && row.check != "2") {
      std::string src = wt::renderPage(in, 1, 20, row.password);
      if (!src.empty()) {
        ++rendered;
        if (src == wt::renderPage(out, 1, 20)) {
          ++sameRender;
        } else {
          problems.push_back(row.file + ": page 1 renders differently");
        }
      }
    }
  }
  std::cout << "corpus: " << rows.size() << " files, " << opened << " opened, " << written << " written, "
            << clean << " passed qpdf --check, " << sameRender << "/" << rendered << " sampled pages render alike\n";
  for (const std::string& p : refused) std::cout << "  refused (damaged source): " << p << "\n";
  for (const std::string& p : problems) std::cout << "  " << p << "\n";
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(written + static_cast<int>(refused.size()), opened);
}

}  // namespace
