// Shapes of real files other readers keep, kept here too: a stray word in a
// font dictionary keeps the font and the page its text; a catalog whose Pages
// is the page itself takes page lists as it takes the whole file; a checked
// box merged with itself, its fields joined, shows its mark in both copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A one-page in.pdf merged with itself into out.pdf: both pages render as
// the input's page does.
void mergeWithItselfDrawsBothCopies(const mt::TempDir& dir) {
  ASSERT_EQ(merge(dir, "in.pdf+in.pdf", "out.pdf"), 0);
  const std::vector<std::string> in = mt::renderPages(dir / "in.pdf");
  const std::vector<std::string> out = mt::renderPages(dir / "out.pdf");
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0] == in[0]) << "first copy";
  EXPECT_TRUE(out[1] == in[0]) << "second copy";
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

// A check box whose field holds the value and the appearance characteristics
// (its widget with or without Parent, or field and widget in one), merged
// with itself under NeedAppearances: the joined widgets carry the state in
// both copies, for viewers that draw from the value and for qpdf.
TEST(MergeRecoveredStructures, JoinedCheckBoxShowsItsMarkInBothCopies) {
  if (!mt::haveTool("pdftoppm") || !mt::haveTool("qpdf")) GTEST_SKIP() << "pdftoppm or qpdf missing";
  const std::string widget = "/Type /Annot /Subtype /Widget /Rect [40 40 60 60] /F 4 /AS /Yes"
                             " /AP << /N << /Yes 4 0 R /Off 5 0 R >> >>";
  const std::string field = "/FT /Btn /T (box) /V /Yes /DA (0 0 1 rg /ZaDi 0 Tf) /MK << /CA (8) >>";
  struct Case {
    const char* name;
    std::vector<std::string> objects;  // from object 7 on
    const char* annots;
  } cases[] = {
      {"widget under the field", {"<< " + field + " /Kids [8 0 R] >>", "<< " + widget + " /Parent 7 0 R >>"},
       "8 0 R"},
      {"widget without Parent", {"<< " + field + " /Kids [8 0 R] >>", "<< " + widget + " >>"}, "8 0 R"},
      {"field and widget in one", {"<< " + field + " " + widget + " >>"}, "7 0 R"},
  };
  mt::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] /NeedAppearances true"
        " /DR << /Font << /ZaDi 6 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [") + c.annots + "] >>",
        wt::streamObj("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 0 0 20 20 re f"),
        wt::streamObj("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "1 0 0 RG 1 1 18 18 re S"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"};
    objs.insert(objs.end(), c.objects.begin(), c.objects.end());
    wt::writeFile(dir / "in.pdf", rawPdfText(objs));
    ASSERT_NO_FATAL_FAILURE(mergeWithItselfDrawsBothCopies(dir));
    std::string json;
    ASSERT_EQ(mt::run("qpdf --json=2 --json-key=acroform " + mt::shellQuote(dir / "out.pdf"), &json), 0);
    size_t widgets = 0;
    for (size_t at = json.find("\"appearancestate\""); at != std::string::npos;
         at = json.find("\"appearancestate\"", at + 1)) {
      ++widgets;
      const std::string on = "\"appearancestate\": \"/Yes\"";
      EXPECT_EQ(json.compare(at, on.size(), on), 0) << json;
    }
    EXPECT_EQ(widgets, 2u) << json;
    size_t values = 0;
    for (size_t at = json.find("\"value\": \"/Yes\""); at != std::string::npos; at = json.find("\"value\": \"/Yes\"", at + 1))
      ++values;
    EXPECT_EQ(values, 2u) << json;
  }
}

// The shape a form writer leaves after setting buttons: a check box field
// listing a widget that names no Parent, a radio group whose nameless branch
// lists one more such widget, the form's resources shared and indirect. Joined
// with itself, the second copy must keep its widgets as the input had them: a
// Parent added on the way makes viewers rebuild the box from the field under
// NeedAppearances, and it is drawn empty.
TEST(MergeRecoveredStructures, JoinedWidgetsWithoutParentStayAsTheInputHadThem) {
  if (!mt::haveTool("pdftoppm") || !mt::haveTool("qpdf")) GTEST_SKIP() << "pdftoppm or qpdf missing";
  const std::string da = "/DA (0.18039 0.20392 0.21176 rg /ZaDi 0 Tf) /DR << /Font << /ZaDi 6 0 R >> >>";
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 12.05 12.05] /Resources 4 0 R";
  const std::string check = "/Tx BMC q BT 0.18039 0.20392 0.21176 rg /ZaDi 12.05 Tf 1.9 1.9 Td (8) Tj ET Q EMC";
  const std::string dot = "/Tx BMC 0.18 0.2 0.21 rg 6 8.4 m 8.45 8.4 8.45 3.55 6 3.55 c 3.6 3.55 3.6 8.4 6 8.4 c f* EMC";
  const std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /DR 4 0 R /Fields [9 0 R 12 0 R] /NeedAppearances true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 4 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] /Resources 4 0 R /Contents 16 0 R"
      " /Annots [10 0 R 13 0 R 15 0 R] >>",
      "<< /Font 5 0 R /ProcSet [/PDF /Text] >>",
      "<< /F1 7 0 R /F2 8 0 R /F3 7 0 R /F4 8 0 R /ZaDi 6 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      // 9: the check box field, 10 its widget without Parent, 11 the widget's on state
      "<< " + da + " /DV /Off /FT /Btn /Kids [10 0 R] /MK << /CA (8) >> /T (checkbox1) /V /Yup >>",
      "<< /Type /Annot /Subtype /Widget /AP << /N << /Off 17 0 R /Yup 11 0 R >> >> /AS /Yup /F 4"
      " /Rect [40 80 52.05 92.05] >>",
      wt::streamObj(form, check),
      // 12: the radio group, 13 a widget under it, 14 a nameless branch holding 15 without Parent
      "<< /DV /1 /FT /Btn /Ff 49152 /Kids [13 0 R 14 0 R] /T (r1) /V /2 >>",
      "<< /Type /Annot /Subtype /Widget /AP << /N << /1 18 0 R /Off 17 0 R >> >> /AS /Off " + da +
          " /F 4 /FT /Btn /MK << /CA (l) >> /Parent 12 0 R /Rect [40 50 52.05 62.05] >>",
      "<< " + da + " /FT /Btn /Kids [15 0 R] /MK << /CA (l) >> /Parent 12 0 R >>",
      "<< /Type /Annot /Subtype /Widget /AP << /N << /2 18 0 R /Off 17 0 R >> >> /AS /2 /F 4"
      " /Rect [40 20 52.05 32.05] >>",
      wt::streamObj("", "q 1.2 w 0 0 0 RG 40 80 12.05 12.05 re S Q BT /F1 12 Tf 60 82 Td (checkbox1) Tj ET"),
      wt::streamObj(form, "/Tx BMC EMC"),
      wt::streamObj(form, dot)};
  mt::TempDir dir;
  wt::writeFile(dir / "in.pdf", rawPdfText(objs));
  ASSERT_NO_FATAL_FAILURE(mergeWithItselfDrawsBothCopies(dir));
  // The check box field holds its widget by Kids alone, in the input and in
  // both copies (qpdf shows such a field with no parent).
  auto unlinked = [](const std::string& file) {
    std::string json;
    EXPECT_EQ(mt::run("qpdf --json=2 --json-key=acroform " + mt::shellQuote(file), &json), 0);
    size_t n = 0;
    for (size_t at = json.find("\"parent\": null"); at != std::string::npos; at = json.find("\"parent\": null", at + 1))
      ++n;
    return n;
  };
  ASSERT_EQ(unlinked(dir / "in.pdf"), 1u);
  EXPECT_EQ(unlinked(dir / "out.pdf"), 2u);
}
