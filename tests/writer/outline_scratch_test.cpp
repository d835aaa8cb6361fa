// The outline import's lookup tables live in the writer's working memory:
// after each input it is rewound, and once the first inputs have sized it a
// merge of many inputs takes no further memory for them. The merged outline
// stays whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imports2_fixtures.h"
#include "pdf_reader.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "writer_test_support.h"

namespace {

TEST(OutlineImportScratch, TablesAreReusedAcrossInputsAndTheOutlineIsWhole) {
  constexpr int kInputs = 12;
  std::vector<std::string> files;
  for (int i = 0; i < kInputs; ++i) {
    i2::DocParts p;
    p.tag = "T" + std::to_string(i);
    p.pages = 3;
    files.push_back(wt::outPath("scratch_in" + std::to_string(i) + ".pdf"));
    wt::writeFile(files.back(), i2::buildDoc(p));
  }
  const std::string out = wt::outPath("scratch_out.pdf");
  std::vector<size_t> reserved;
  {
    TObjectHeap heap;
    TObjectScope scope(heap);
    TPDFWriter w(out, false, true, 1);
    for (int i = 0; i < kInputs; ++i) {
      TPDFReader r(files[i], "", false, -1, false, 1);
      w.initReaderImport(&r);
      if (i == 0) {
        w.setPDFVersion(r.PDFVersion());
        w.writeHeader();
      }
      for (int32_t p = 1; p <= r.getNumberOfPages(); ++p) w.importPageObjects(&r, p, nullptr, false);
      w.importAnnotations(&r, false, false, false);
      w.importOutlines(&r, i % 2 == 1, "", false, false, i % 3);
      EXPECT_EQ(w.scratch().usedBytes(), 0u) << "input " << i;
      reserved.push_back(w.scratch().reservedBytes());
    }
    finishOutput(w);
  }
  EXPECT_GT(reserved.front(), 0u);
  // Inputs of the same size: after the first few, nothing new is reserved.
  for (int i = 3; i < kInputs; ++i) EXPECT_EQ(reserved[i], reserved[2]) << "input " << i;

  if (!wt::haveTool("qpdf") || !wt::haveTool("python3")) GTEST_SKIP() << "qpdf or python3 missing";
  EXPECT_EQ(wt::qpdfCheck(out), 0);
  EXPECT_EQ(i2::outlineCountFaults(out), "");
  const std::string s = i2::outlineSummary(out);
  for (int i = 0; i < kInputs; ++i) {
    const std::string chapter = "T" + std::to_string(i) + " Chapter@" + std::to_string(3 * i + 1);
    EXPECT_NE(s.find(chapter), std::string::npos) << chapter << " in " << s;
  }
}

}  // namespace
