// Damage other readers recover from, recovered here too: a stray word in a
// font dictionary keeps the font and the page its text; a catalog whose Pages
// is the page itself takes page lists as it takes the whole file.
#include <gtest/gtest.h>

#include <string>

#include "../writer/writer_test_support.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "raw_pdf.h"

namespace {

std::string textPage(const std::string& fontDict, const std::string& text) {
  const std::string content = "BT /F1 24 Tf 20 50 Td (" + text + ") Tj ET";
  return rawPdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R"
                     " /Resources << /Font << /F1 5 0 R >> >> >>",
                     wt::streamObj("", content), fontDict});
}

int merge(const mt::TempDir& dir, const std::string& inputs, const std::string& out) {
  TMERGEparams p;
  initMergeParams(p);
  TNotifyRecord notify;
  return mergeFiles(inputs, dir / out, dir.path().string(), p, notify, nullptr);
}

}  // namespace

TEST(MergeRecoveredStructures, StrayWordInAFontDictionaryKeepsTheFont) {
  if (!mt::haveTool("pdftotext") || !mt::haveTool("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  mt::TempDir dir;
  const char* fonts[] = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica Bold /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica,Unicode MS /FirstChar 32 /LastChar 126"
      " /Encoding /WinAnsiEncoding >>",
  };
  int n = 0;
  for (const char* font : fonts) {
    SCOPED_TRACE(font);
    const std::string in = "in" + std::to_string(n++) + ".pdf";
    wt::writeFile(dir / in, textPage(font, "Stray words"));
    ASSERT_NE(mt::pageText(dir / in, 1).find("Stray words"), std::string::npos) << "the input as a viewer reads it";
    for (const std::string& entry : {in, in + "(1)"}) {
      SCOPED_TRACE(entry);
      ASSERT_EQ(merge(dir, entry, "out.pdf"), 0);
      EXPECT_NE(mt::pageText(dir / "out.pdf", 1).find("Stray words"), std::string::npos);
      const std::string qdf = mt::qdfText(dir / "out.pdf");
      EXPECT_NE(qdf.find("/BaseFont /Helvetica"), std::string::npos) << qdf;
      EXPECT_NE(qdf.find("/Encoding /WinAnsiEncoding"), std::string::npos) << qdf;
    }
  }
}

TEST(MergeRecoveredStructures, PagesThatIsAPageTakesPageLists) {
  if (!mt::haveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  mt::TempDir dir;
  const std::string content = "BT /F1 24 Tf 20 50 Td (Pages is a page) Tj ET";
  wt::writeFile(dir / "in.pdf",
                rawPdfText({"<< /Type /Catalog /Pages 2 0 R >>",
                            "<< /Type /Page /MediaBox [0 0 300 100] /Contents 3 0 R"
                            " /Resources << /Font << /F1 4 0 R >> >> >>",
                            wt::streamObj("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  const std::pair<const char*, int> lists[] = {{"in.pdf", 1}, {"in.pdf(1)", 1}, {"in.pdf(1,1)", 2}, {"in.pdf(1-1)", 1}};
  for (const auto& [entry, pages] : lists) {
    SCOPED_TRACE(entry);
    ASSERT_EQ(merge(dir, entry, "out.pdf"), 0);
    ASSERT_EQ(mt::pageCount(dir / "out.pdf"), pages);
    for (int page = 1; page <= pages; ++page)
      EXPECT_NE(mt::pageText(dir / "out.pdf", page).find("Pages is a page"), std::string::npos) << page;
  }
}
