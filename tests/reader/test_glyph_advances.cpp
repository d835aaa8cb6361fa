// How far a font's glyphs move the text position, and what a hidden
// text-showing operator leaves in its place: the same move, drawing nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pdf_glyph_advances.h"
#include "reader_fixture.h"

namespace {

struct AdvanceCase {
  const char* label;
  std::string font;  // object 10; object 11 is its descendant or descriptor
  std::string related;
  std::string str;
  TTextSpacing spacing;
  std::optional<double> advance;  // nothing: the font gives no advances
  bool vertical = false;
};

class GlyphAdvancesTest : public ReaderTest {};

TEST_F(GlyphAdvancesTest, AdvancesFollowEachKindOfFont) {
  const std::string id = "/Type /Font /Subtype /Type0 /DescendantFonts [11 0 R] /Encoding ";
  const AdvanceCase cases[] = {
      // A(500) B(300) space and C (MissingWidth 100): 10 at size 10, Tc 1
      // on each of four, Tw 2 on the space; halved by Tz 50.
      {"simple", "<< /Type /Font /Subtype /TrueType /FirstChar 65 /LastChar 66 /Widths [500 300] "
                 "/FontDescriptor 11 0 R >>",
       "<< /Type /FontDescriptor /MissingWidth 100 >>", "AB C", {10, 1, 2, 0.5}, 8.0},
      // 250 + 750 + 400 + DW 900 twice: no word spacing on a two-byte code 32.
      {"identityH", "<< " + id + "/Identity-H >>", "<< /Subtype /CIDFontType2 /W [1 [250 750] 10 20 400] /DW 900 >>",
       std::string("\0\1\0\2\0\x0f\0\x20\0\x63", 10), {10, 1, 5, 1}, 37.0},
      {"identityHDefaultWidth", "<< " + id + "/Identity-H >>", "<< /Subtype /CIDFontType2 >>",
       std::string("\0\1", 2), {10, 0, 0, 2}, 20.0},
      // Down the page: w1y -500 for CID 5, DW2's -1000 for 6; no scaling.
      {"identityV", "<< " + id + "/Identity-V >>", "<< /Subtype /CIDFontType0 /W2 [5 [-500 250 880]] /DW2 [880 -1000] >>",
       std::string("\0\5\0\6", 4), {10, 1, 0, 0.5}, -13.0, true},
      // Glyph widths in glyph space through FontMatrix: 50 * 0.01.
      {"type3", "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /Widths [50] >>", "null",
       "AA", {10, 0, 0, 1}, 10.0},
      {"courier", "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>", "null", "ab", {10, 0, 0, 1}, 12.0},
      {"standardWithoutWidths", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "null", "ab",
       {10, 0, 0, 1}, std::nullopt},
      {"otherCMap", "<< " + id + "/UniJIS-UCS2-H >>", "<< /Subtype /CIDFontType0 >>", "ab", {10, 0, 0, 1},
       std::nullopt},
      // Hostile entries read as far as they make sense.
      {"hostileWidths", "<< /Type /Font /Subtype /Type1 /FirstChar -5 /Widths [-3 (x) 7 0 R] >>", "null",
       std::string("\0\1\2", 3), {10, 0, 0, 1}, -0.03},
      {"hostileW", "<< " + id + "/Identity-H >>", "<< /W [3 [1 2] 70000 9 9 [] 4 -1 [5]] >>",
       std::string("\0\3\0\4", 4), {1, 0, 0, 1}, 0.003},
  };
  for (const AdvanceCase& c : cases) {
    SCOPED_TRACE(c.label);
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.obj(10, c.font);
    b.obj(11, c.related);
    auto r = openBytes(b.finish());
    const std::optional<TGlyphAdvances> g = TGlyphAdvances::read(*r, r->getPDFObject(10, false));
    ASSERT_EQ(g.has_value(), c.advance.has_value());
    if (!g) continue;
    EXPECT_EQ(g->vertical(), c.vertical);
    EXPECT_NEAR(g->advance(c.str, c.spacing), *c.advance, 1e-9);
  }
}

TEST_F(GlyphAdvancesTest, AdjustmentsExpressTheAdvance) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.obj(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  auto r = openBytes(b.finish());
  const std::optional<TGlyphAdvances> g = TGlyphAdvances::read(*r, r->getPDFObject(10, false));
  ASSERT_TRUE(g);
  // 12 units at size 10 scaled by a half: -12 / (10 * 0.5) thousands.
  EXPECT_EQ(g->asAdjustment(12, {10, 0, 0, 0.5}), -2400.0);
  EXPECT_EQ(g->asAdjustment(0, {0, 0, 0, 1}), 0.0);
  // A size of 0 with spacing alone moves what no adjustment can express.
  EXPECT_EQ(g->asAdjustment(3, {0, 1, 0, 1}), std::nullopt);
  EXPECT_EQ(g->asAdjustment(1e300, {1, 0, 0, 1}), std::nullopt);
}

// Hidden text in a page's content: a TJ of one number moves the text
// position as the text did; the spacing and lines the operators set stay.
TEST_F(GlyphAdvancesTest, HiddenTextLeavesItsAdvance) {
  struct Case {
    const char* label;
    std::string content;
    std::string kept;  // the output without blanks, tokens one space apart
  } cases[] = {
      {"Tj", "BT /F 10 Tf /OC /oc1 BDC (AB) Tj EMC (A) Tj ET", "BT /F 10 Tf [-800] TJ (A) Tj ET"},
      {"TJ with adjustments", "BT /F 10 Tf /OC /oc1 BDC [(A) 200 (B)] TJ EMC ET", "BT /F 10 Tf [-600] TJ ET"},
      {"spacing and scaling", "BT /F 10 Tf 1 Tc 2 Tw 50 Tz /OC /oc1 BDC (A A) Tj EMC ET",
       "BT /F 10 Tf 1 Tc 2 Tw 50 Tz [-1750] TJ ET"},
      {"next line", "BT /F 10 Tf /OC /oc1 BDC (A) ' EMC ET", "BT /F 10 Tf T* [-500] TJ ET"},
      {"spacing set by the operator", "BT /F 10 Tf /OC /oc1 BDC 2 1 (A A) \" EMC ET",
       "BT /F 10 Tf 2 Tw 1 Tc T* [-1750] TJ ET"},
      {"state restored by Q", "BT /F 10 Tf q 5 Tc Q /OC /oc1 BDC (A) Tj EMC ET", "BT /F 10 Tf q 5 Tc Q [-500] TJ ET"},
      {"unknown font", "BT /G 10 Tf /OC /oc1 BDC (A) Tj EMC ET", "BT /G 10 Tf ET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F 5 0 R >> >> /Contents [4 0 R] >>");
    b.stream(4, "", c.content);
    // Widths: space 250, A 500, B 300.
    std::string widths = "250";
    for (int i = 33; i < 65; ++i) widths += " 0";
    widths += " 500 300";
    b.obj(5, "<< /Type /Font /Subtype /Type1 /FirstChar 32 /LastChar 66 /Widths [" + widths + "] >>");
    auto r = openBytes(b.finish());
    r->deletePageMarkedContent(r->getPageObject(1), "oc1");
    auto* s = static_cast<TPDFStream*>(r->getPDFObject(4, false));
    std::string out, word;
    for (char ch : r->getStreamBytes(s) + " ") {
      if (ch == ' ' || ch == '\n') {
        if (!word.empty()) out += (out.empty() ? "" : " ") + word;
        word.clear();
      } else {
        word += ch;
      }
    }
    EXPECT_EQ(out, c.kept);
  }
}

}  // namespace
