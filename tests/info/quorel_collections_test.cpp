// Fonts, pages and outline items of "Scrutar.Quorel" as value objects.
#include <chrono>

#include "info_fixtures.h"

using namespace qauto;
using it::InfoTest;

namespace {

struct FontRow {
  std::string name, type, encoding;
  bool embedded, subset;
  bool operator==(const FontRow&) const = default;
};
std::ostream& operator<<(std::ostream& os, const FontRow& f) {
  return os << f.name << "|" << f.type << "|" << f.encoding << "|" << f.embedded << "|" << f.subset;
}

class Collections : public InfoTest {
 protected:
  std::vector<FontRow> fonts(IDispatchObj* q) {
    std::vector<FontRow> rows;
    const int32_t n = get(q, "FontCount").i4();
    for (int32_t i = 1; i <= n; ++i) {
      Variant f = item(q, "Fonts", i);
      IDispatchObj* d = f.dispatch();
      rows.push_back({getProperty(d, "Name").bstr(), getProperty(d, "FontType").bstr(),
                      getProperty(d, "Encoding").bstr(), getProperty(d, "Embedded").boolVal() != 0,
                      getProperty(d, "Subset").boolVal() != 0});
    }
    return rows;
  }
};

}  // namespace

TEST_F(Collections, FontList) {
  it::DocSpec d;
  d.pages = 3;
  d.pageExtra = "/Resources 10 0 R";
  d.catalogExtra = "/AcroForm << /Font << /FF 30 0 R >> /DR << /Font << /DR1 31 0 R >> >> >>";
  d.extra = {
      // pages 1 and 2 share one resource dictionary; page 3 has its own below
      {10, "<< /Font << /A 11 0 R /B 12 0 R /C 13 0 R /D 14 0 R /E 16 0 R /F 17 0 R /G 18 0 R /H 19 0 R "
           "/I 20 0 R /J 21 0 R /K 22 0 R /L 23 0 R /M 24 0 R /N 32 0 R >> >>"},
      // standard Type1 without descriptor: "WinAnsi"
      {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      // TrueType with a descriptor: the name of step 5 stays
      {12, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /Encoding /WinAnsiEncoding "
           "/FontDescriptor 15 0 R >>"},
      // the same font unsubsetted: listed once, with the first one's flag
      {13, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding "
           "/FontDescriptor 25 0 R >>"},
      // Type0 with a CIDFontType2 descendant
      {14, "<< /Type /Font /Subtype /Type0 /BaseFont /XYZABC+Gothic-Identity-H /Encoding /Identity-H "
           "/DescendantFonts [26 0 R] >>"},
      {15, "<< /Type /FontDescriptor /FontName /ABCDEF+Arial /FontFile2 27 0 R >>"},
      // seven bytes ending in "+" stay whole
      {16, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+ >>"},
      // Encoding as a dictionary, and as a reference
      {17, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [32 /space] >> >>"},
      {18, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding 28 0 R >>"},
      // descriptor without FontName: named by its BaseFont
      {19, "<< /Type /Font /Subtype /Type1 /BaseFont /Named /FontDescriptor << /Flags 32 >> >>"},
      // Type3 without BaseFont and descriptor
      {20, "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] >>"},
      // upper case before lower case
      {21, "<< /Type /Font /Subtype /Type1 /BaseFont /arial >>"},
      // not a dictionary: nothing
      {22, "42"},
      {23, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /MacRomanEncoding >>"},
      {24, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
      {25, "<< /Type /FontDescriptor /FontName /Arial >>"},
      {26, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /XYZABC+Gothic /FontDescriptor 29 0 R >>"},
      {27, "stream:|font program"},
      {28, "/WinAnsiEncoding"},
      {29, "<< /Type /FontDescriptor /FontName /XYZABC+Gothic /FontFile2 27 0 R >>"},
      // the form's Font entry wins over its DR
      {30, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"},
      {31, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"},
      // the same font program under another resource name
      {32, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
  };
  auto q = create();
  ASSERT_EQ(open(q.get(), write("fonts.pdf", it::makeDoc(d))), 0);
  const std::vector<FontRow> expected = {
      {"", "Type3", "Custom", false, false},
      {"ABCDEF+", "Type1", "Custom", false, false},
      {"Arial", "TrueType", "WinAnsiEncoding", true, true},
      {"Arial", "TrueType", "WinAnsiEncoding", false, false},
      {"Courier", "Type1", "Custom", false, false},
      {"Courier", "Type1", "MacRoman", false, false},
      {"Gothic", "CIDFontType2", "Identity-H", true, true},
      {"Helvetica", "Type1", "WinAnsi", false, false},
      {"Named", "Type1", "Custom", false, false},
      {"Times-Roman", "Type1", "Custom", false, false},
      {"ZapfDingbats", "Type1", "Custom", false, false},
      {"arial", "Type1", "Custom", false, false},
  };
  EXPECT_EQ(fonts(q.get()), expected);
  // The same object on every read; out of range is nil with S_OK.
  EXPECT_EQ(item(q.get(), "Fonts", 1).dispatch(), item(q.get(), "Fonts", 1).dispatch());
  for (int32_t bad : {0, -1, static_cast<int32_t>(expected.size()) + 1}) {
    Variant v = item(q.get(), "Fonts", bad);
    EXPECT_EQ(v.vt(), VT_DISPATCH);
    EXPECT_EQ(v.dispatch(), nullptr) << bad;
  }
}

namespace {

// pdffonts' rows: one per font object; -1 when it cannot read the file.
int pdffontsRows(const std::string& file) {
  std::string out;
  if (mt::run("pdffonts " + mt::shellQuote(file) + " 2>/dev/null", &out) != 0) return -1;
  int lines = 0;
  for (char c : out) lines += c == '\n';
  return lines - 2;  // the heading and the rule
}

}  // namespace

// A descriptor whose FontName is not a name (a string, as CJK files write
// it, a number, a reference to a string, or none) leaves the font its
// BaseFont; different font objects never fold into one entry for want of a
// name, while one font object reached again is listed once. pdffonts counts
// the same font objects.
TEST_F(Collections, FontsWhoseDescriptorNameIsNoName) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Page 2 inherits the tree's fonts: the second Type 3 font, and the first
  // once more under two names.
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] "
           "/Resources << /Font << /T1 30 0 R /T2 31 0 R /T1again 30 0 R >> >> >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F0 10 0 R /F1 11 0 R /F2 12 0 R "
           "/F3 13 0 R /F5 15 0 R /T1 30 0 R >> >> >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R >>");
  b.obj(10, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+MSGothic /FontDescriptor 20 0 R >>");
  b.obj(11, "<< /Type /Font /Subtype /TrueType /BaseFont /MSMincho /FontDescriptor 21 0 R >>");
  b.obj(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Numbered /FontDescriptor 22 0 R >>");
  b.obj(13, "<< /Type /Font /Subtype /Type0 /BaseFont /Song-Identity-H /Encoding /Identity-H "
            "/DescendantFonts [14 0 R] >>");
  b.obj(14, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Song /FontDescriptor 23 0 R "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>");
  // a FontName that is a name still names the font
  b.obj(15, "<< /Type /Font /Subtype /TrueType /BaseFont /Both /FontDescriptor << /FontName /Described >> >>");
  b.obj(20, "<< /Type /FontDescriptor /FontName (MS Gothic) /FontFile2 24 0 R >>");
  b.obj(21, "<< /Type /FontDescriptor /FontName 25 0 R >>");
  b.obj(22, "<< /Type /FontDescriptor /FontName 7 >>");
  b.obj(23, "<< /Type /FontDescriptor /Flags 4 >>");
  b.stream(24, "", "font program");
  b.obj(25, "(MS Mincho)");
  // two Type 3 fonts alike: no name anywhere
  b.obj(30, "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /CharProcs << >> /Encoding 32 0 R >>");
  b.obj(31, "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /CharProcs << >> /Encoding 32 0 R >>");
  b.obj(32, "<< /Differences [] >>");
  const std::string file = write("nameless.pdf", b.finish());
  auto q = create();
  ASSERT_EQ(open(q.get(), file), 0);
  const std::vector<FontRow> expected = {
      {"", "Type3", "Custom", false, false},
      {"", "Type3", "Custom", false, false},
      {"Described", "TrueType", "Custom", false, false},
      {"MSGothic", "TrueType", "Custom", true, true},
      {"MSMincho", "TrueType", "Custom", false, false},
      {"Numbered", "Type1", "Custom", false, false},
      {"Song", "CIDFontType2", "Identity-H", false, false},
  };
  EXPECT_EQ(fonts(q.get()), expected);
  if (mt::haveTool("pdffonts")) {
    EXPECT_EQ(pdffontsRows(file), static_cast<int>(expected.size()));
  }
}

// A font pass that raises on a damaged object gives no Font objects, and the
// count stays 0 until the document is opened again.
TEST_F(Collections, FailedFontPassCreatesNoFonts) {
  it::DocSpec d;
  d.pages = 2;
  d.pageExtra = "/Resources << /Font << /F1 10 0 R /F2 11 0 R >> >>";
  d.extra = {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
             {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Broken /FontDescriptor 12 0 R >>"}};
  auto q = create();
  ASSERT_EQ(open(q.get(), write("badfont.pdf", it::makeDocWithBrokenObject(d, 12))), 0);
  EXPECT_EQ(get(q.get(), "FontCount").i4(), 0);
  EXPECT_EQ(get(q.get(), "FontCount").i4(), 0);
  EXPECT_EQ(item(q.get(), "Fonts", 1).dispatch(), nullptr);
}

TEST_F(Collections, DocumentWithoutPagesOrFormHasNoFonts) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  auto q = create();
  ASSERT_EQ(open(q.get(), write("empty.pdf", b.finish())), 0);
  EXPECT_EQ(get(q.get(), "FontCount").i4(), 0);
  EXPECT_EQ(get(q.get(), "PageCount").i4(), 0);
}

TEST_F(Collections, PagesAndBoxes) {
  it::DocSpec d;
  d.pages = 4;
  d.pagesExtra = "/MediaBox [0 0 612 792] /Rotate 90";
  d.extra.clear();
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 612 792] /Rotate 90 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [600 800 10 20] /CropBox [50 60 300 400] /Rotate -90 >>");
  b.obj(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /UserUnit 2 /Rotate 450 >>");
  b.obj(6, "<< /Type /Page /Parent 2 0 R /CropBox [10.5 20.25 30 40] /Rotate 180 >>");
  auto q = create();
  ASSERT_EQ(open(q.get(), write("boxes.pdf", b.finish())), 0);
  struct Row {
    int32_t page, rotation;
    float mb[4], cb[4];
  } rows[] = {
      {1, 90, {0, 0, 612, 792}, {0, 0, 612, 792}},
      {2, 270, {10, 20, 600, 800}, {50, 60, 300, 400}},
      {3, 90, {0, 0, 200, 400}, {0, 0, 200, 400}},
      {4, 180, {0, 0, 612, 792}, {10.5f, 20.25f, 30, 40}},
  };
  const char* sides[] = {"Left", "Top", "Right", "Bottom"};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.page);
    Variant p = item(q.get(), "Pages", r.page);
    ASSERT_NE(p.dispatch(), nullptr);
    EXPECT_EQ(getProperty(p.dispatch(), "Rotation").i4(), r.rotation);
    Variant mb = getProperty(p.dispatch(), "MediaBox");
    Variant cb = getProperty(p.dispatch(), "CropBox");
    for (int s = 0; s < 4; ++s) {
      EXPECT_FLOAT_EQ(getProperty(mb.dispatch(), sides[s]).r4(), r.mb[s]) << sides[s];
      EXPECT_FLOAT_EQ(getProperty(cb.dispatch(), sides[s]).r4(), r.cb[s]) << sides[s];
    }
  }
  // Two reads give two separate objects with equal values.
  Variant a = item(q.get(), "Pages", 2), b2 = item(q.get(), "Pages", 2);
  ASSERT_NE(a.dispatch(), b2.dispatch());
  putProperty(getProperty(a.dispatch(), "MediaBox").dispatch(), "Left", Variant(1));
  EXPECT_FLOAT_EQ(getProperty(getProperty(a.dispatch(), "MediaBox").dispatch(), "Left").r4(), 1.0f);
  EXPECT_FLOAT_EQ(getProperty(getProperty(b2.dispatch(), "MediaBox").dispatch(), "Left").r4(), 10.0f);
  EXPECT_EQ(item(q.get(), "Pages", 0).dispatch(), nullptr);
  EXPECT_EQ(item(q.get(), "Pages", 5).dispatch(), nullptr);
}

// A page's UserUnit scales its crop box as it scales its media box, whether
// the page holds the boxes or inherits them; UserUnit itself belongs to the
// page and is not inherited. A UserUnit that is no positive number is the
// default 1, so no box shrinks to nothing or turns over. The boxes of page 1
// come the same through the font pass, which reads that page first.
TEST_F(Collections, UserUnitScalesHeldAndInheritedBoxesAlike) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 /MediaBox [0 0 400 500] "
           "/CropBox [0 0 300 400] /UserUnit 5 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /UserUnit 3 >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R /UserUnit 3 /MediaBox [0 0 400 500] /CropBox [0 0 300 400] >>");
  b.obj(5, "<< /Type /Page /Parent 2 0 R >>");
  b.obj(6, "<< /Type /Page /Parent 2 0 R /UserUnit 0 >>");
  b.obj(7, "<< /Type /Page /Parent 2 0 R /UserUnit -2 /MediaBox [0 0 400 500] /CropBox [0 0 300 400] >>");
  b.obj(8, "<< /Type /Page /Parent 2 0 R /UserUnit (2) >>");
  const std::string file = write("units.pdf", b.finish());
  struct Row {
    int32_t page;
    float mb[2], cb[2];  // right, bottom
  } rows[] = {
      {1, {1200, 1500}, {900, 1200}},  // inherits both boxes
      {2, {1200, 1500}, {900, 1200}},  // holds both
      {3, {400, 500}, {300, 400}},     // no UserUnit of its own
      {4, {400, 500}, {300, 400}},     // UserUnit 0, boxes inherited
      {5, {400, 500}, {300, 400}},     // UserUnit -2, boxes held
      {6, {400, 500}, {300, 400}},     // UserUnit not a number
  };
  for (bool fontsFirst : {false, true}) {
    SCOPED_TRACE(fontsFirst ? "fonts read first" : "pages only");
    auto q = create();
    ASSERT_EQ(open(q.get(), file), 0);
    if (fontsFirst) {
      EXPECT_EQ(get(q.get(), "FontCount").i4(), 0);
    }
    for (const auto& r : rows) {
      SCOPED_TRACE(r.page);
      Variant p = item(q.get(), "Pages", r.page);
      ASSERT_NE(p.dispatch(), nullptr);
      Variant mb = getProperty(p.dispatch(), "MediaBox");
      Variant cb = getProperty(p.dispatch(), "CropBox");
      EXPECT_FLOAT_EQ(getProperty(mb.dispatch(), "Right").r4(), r.mb[0]);
      EXPECT_FLOAT_EQ(getProperty(mb.dispatch(), "Bottom").r4(), r.mb[1]);
      EXPECT_FLOAT_EQ(getProperty(cb.dispatch(), "Right").r4(), r.cb[0]);
      EXPECT_FLOAT_EQ(getProperty(cb.dispatch(), "Bottom").r4(), r.cb[1]);
      for (const Variant* box : {&mb, &cb}) {
        EXPECT_FLOAT_EQ(getProperty(box->dispatch(), "Left").r4(), 0);
        EXPECT_FLOAT_EQ(getProperty(box->dispatch(), "Top").r4(), 0);
      }
    }
  }
}

// A page tree that claims far more pages than it holds: nothing is kept for
// the pages in between, the font pass stops at the pages that exist, and the
// count is the pages the tree holds.
TEST_F(Collections, HostilePageCountCostsNothing) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 8000000 /MediaBox [0 0 10 10] >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F 4 0 R >> >> >>");
  b.obj(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  auto q = create();
  ASSERT_EQ(open(q.get(), write("claims.pdf", b.finish())), 0);
  EXPECT_EQ(get(q.get(), "PageCount").i4(), 1);
  EXPECT_EQ(get(q.get(), "FontCount").i4(), 1);
  EXPECT_NE(item(q.get(), "Pages", 1).dispatch(), nullptr);
}

// A root Count that the tree does not bear out: the pages the tree holds,
// each of them readable.
TEST_F(Collections, PageCountIsThePagesTheTreeHolds) {
  const struct {
    const char* name;
    std::string count;
    std::string kids;
    int32_t pages;
  } cases[] = {
      {"Count 0 over one page", "0", "[3 0 R]", 1},
      {"Count 8 over one page", "8", "[3 0 R]", 1},
      {"no Count over two pages", "", "[3 0 R 5 0 R]", 2},
      {"Count 1 over two pages in a subtree", "1", "[4 0 R]", 2},
      {"Count 3 without a readable leaf", "3", "[6 0 R 7 0 R]", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids " + c.kids + (c.count.empty() ? "" : " /Count " + c.count) +
                 " /MediaBox [0 0 10 10] >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R >>");
    b.obj(4, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 5 0 R] /Count 2 >>");
    b.obj(5, "<< /Type /Page /Parent 2 0 R >>");
    b.obj(6, "<< /Type /Pages /Parent 2 0 R >>");
    b.obj(7, "(not a page)");
    auto q = create();
    ASSERT_EQ(open(q.get(), write("count.pdf", b.finish())), 0);
    ASSERT_EQ(get(q.get(), "PageCount").i4(), c.pages);
    for (int32_t p = 1; p <= c.pages; ++p) EXPECT_NE(item(q.get(), "Pages", p).dispatch(), nullptr) << p;
    EXPECT_EQ(item(q.get(), "Pages", c.pages + 1).dispatch(), nullptr);
  }
}

// A name's "#xx" escapes stand for bytes: the font list holds the names
// those bytes make.
TEST_F(Collections, FontNamesStandForTheirEscapes) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 10 10] >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /A 4 0 R /B 5 0 R /C 6 0 R >> >> >>");
  b.obj(4, "<< /Type /Font /Subtype /True#54ype /BaseFont /Times#20New#20Roman /Encoding /WinAnsi#45ncoding >>");
  // an escaped "+" still marks a subset
  b.obj(5, "<< /Type /Font /Subtype /TrueType /BaseFont /X /FontDescriptor 7 0 R >>");
  // "#" without two hex digits after it is a byte of the name
  b.obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Odd#zz#4 >>");
  b.obj(7, "<< /Type /FontDescriptor /FontName /ABCDEF#2bArial#2DBold >>");
  auto q = create();
  ASSERT_EQ(open(q.get(), write("escapes.pdf", b.finish())), 0);
  EXPECT_EQ(fonts(q.get()), (std::vector<FontRow>{{"Arial-Bold", "TrueType", "Custom", false, true},
                                                  {"Odd#zz#4", "Type1", "Custom", false, false},
                                                  {"Times New Roman", "TrueType", "WinAnsi", false, false}}));
}

// 100,000 distinct fonts on one page: duplicates are found by hash and the
// sort is n log n (a quadratic pass would run for hours).
TEST_F(Collections, ManyFontsOnOnePage) {
  constexpr int kFonts = 100000;
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 10 10] >>");
  std::string fontDict = "<< ";
  for (int i = 0; i < kFonts; ++i)
    fontDict += "/F" + std::to_string(i) + " << /Type /Font /Subtype /Type1 /BaseFont /N" +
                std::to_string((i * 7919) % kFonts) + " >> ";
  fontDict += "/Dup << /Type /Font /Subtype /Type1 /BaseFont /N0 >> >>";
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font " + fontDict + " >> >>");
  auto q = create();
  ASSERT_EQ(open(q.get(), write("many.pdf", b.finish())), 0);
  ASSERT_EQ(get(q.get(), "FontCount").i4(), kFonts);
  EXPECT_EQ(getProperty(item(q.get(), "Fonts", 1).dispatch(), "Name").bstr(), "N0");
  EXPECT_EQ(getProperty(item(q.get(), "Fonts", 2).dispatch(), "Name").bstr(), "N1");
  EXPECT_EQ(getProperty(item(q.get(), "Fonts", kFonts).dispatch(), "Name").bstr(), "N99999");
}

// Outline items only, each once: the actions, file specifications and
// destination arrays reached from them are no items. An item's Dest is read
// from its own destination or its GoTo action alike.
TEST_F(Collections, Bookmarks) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 10 10] >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R >>");
  b.obj(10, "<< /Type /Outlines /First 11 0 R /Last 24 0 R /Count 6 >>");
  b.obj(11, "<< /Title (One) /Parent 10 0 R /Next 12 0 R /Dest [3 0 R /Fit] >>");
  b.obj(12, "<< /Title <FEFF0054006F0077> /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /Dest [1 /XYZ 0 0 0] "
            "/First 16 0 R /Last 19 0 R >>");
  b.obj(13, "<< /Title 20 0 R /Parent 10 0 R /Prev 12 0 R /Next 14 0 R /Dest [2 0 R /Fit] >>");
  b.obj(14, "<< /Title (Named) /Parent 10 0 R /Prev 13 0 R /Next 15 0 R /Dest (chapter1) >>");
  b.obj(15, "<< /Title (Action) /Parent 10 0 R /Prev 14 0 R /A 17 0 R /Next 24 0 R >>");
  b.obj(16, "<< /Title (Kid) /Parent 12 0 R /Dest /named#20one /Next 18 0 R >>");
  // a GoTo action with a Next action of its own: neither is an item
  b.obj(17, "<< /S /GoTo /D [4 0 R /Fit] /Next 21 0 R >>");
  b.obj(18, "<< /Title (Direct action) /Parent 12 0 R /Prev 16 0 R /Next 19 0 R "
            "/A << /S /GoTo /D (chapter2) >> >>");
  b.obj(19, "<< /Title (Elsewhere) /Parent 12 0 R /Prev 18 0 R /Dest 22 0 R "
            "/A << /S /GoToR /F 23 0 R /D [0 /Fit] >> >>");
  b.obj(20, "(Three)");
  b.obj(21, "<< /S /URI /URI (http://example.com/) >>");
  b.obj(22, "[4 0 R /Fit]");
  b.obj(23, "<< /Type /Filespec /F (other.pdf) >>");
  // a remote action goes to no page of this document
  b.obj(24, "<< /Title (Remote) /Parent 10 0 R /Prev 15 0 R /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >>");
  auto q = create();
  ASSERT_EQ(open(q.get(), write("outline.pdf", b.finish())), 0);
  ASSERT_EQ(get(q.get(), "hasBookmarks").boolVal(), VARIANT_TRUE);
  struct Row {
    std::string title, dest;
    int32_t objNum, prev, next, first, last, parent;
  };
  // Walk order: depth first, entries in stored order, so the Next chain of
  // the top level comes before the kids of its second item.
  const std::vector<Row> expected = {
      {"One", "1", 11, -1, 2, -1, -1, -1},
      {"Tow", "1", 12, 1, 3, 7, 9, -1},
      {"Three", "-1", 13, 2, 4, -1, -1, -1},
      {"Named", "chapter1", 14, 3, 5, -1, -1, -1},
      {"Action", "2", 15, 4, 6, -1, -1, -1},
      {"Remote", "", 24, 5, -1, -1, -1, -1},
      {"Kid", "named one", 16, -1, 8, -1, -1, 2},
      {"Direct action", "chapter2", 18, 7, 9, -1, -1, 2},
      // a Dest given by reference is read, and before the item's action
      {"Elsewhere", "2", 19, 8, -1, -1, -1, 2},
  };
  ASSERT_EQ(get(q.get(), "BookmarkCount").i4(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i + 1);
    Variant bm = item(q.get(), "Bookmark", static_cast<int32_t>(i + 1));
    IDispatchObj* d = bm.dispatch();
    ASSERT_NE(d, nullptr);
    const Row& r = expected[i];
    EXPECT_EQ(getProperty(d, "Title").bstr(), r.title);
    EXPECT_EQ(getProperty(d, "Dest").bstr(), r.dest);
    EXPECT_EQ(getProperty(d, "objNum").i4(), r.objNum);
    EXPECT_EQ(getProperty(d, "Prev").i4(), r.prev);
    EXPECT_EQ(getProperty(d, "Next").i4(), r.next);
    EXPECT_EQ(getProperty(d, "First").i4(), r.first);
    EXPECT_EQ(getProperty(d, "Last").i4(), r.last);
    EXPECT_EQ(getProperty(d, "Parent").i4(), r.parent);
  }
  EXPECT_EQ(item(q.get(), "Bookmark", 1).dispatch(), item(q.get(), "Bookmark", 1).dispatch());
  EXPECT_EQ(item(q.get(), "Bookmark", 10).dispatch(), nullptr);
}

// Links of a damaged outline form a cycle, back to the root too: the
// collection is still finite, each item once, and the root is no item.
TEST_F(Collections, CyclicOutlineIsFinite) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 10 10] >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R >>");
  b.obj(10, "<< /Type /Outlines /First 11 0 R /Last 12 0 R >>");
  b.obj(11, "<< /Title (A) /Next 12 0 R /First 12 0 R >>");
  b.obj(12, "<< /Title (B) /Next 11 0 R /First 10 0 R /Last 10 0 R >>");
  auto q = create();
  ASSERT_EQ(open(q.get(), write("cycle.pdf", b.finish())), 0);
  ASSERT_EQ(get(q.get(), "BookmarkCount").i4(), 2);
  Variant second = item(q.get(), "Bookmark", 2);
  EXPECT_EQ(getProperty(second.dispatch(), "Next").i4(), 1);
  EXPECT_EQ(getProperty(second.dispatch(), "First").i4(), -1);
  EXPECT_EQ(getProperty(second.dispatch(), "Last").i4(), -1);
  EXPECT_EQ(getProperty(item(q.get(), "Bookmark", 1).dispatch(), "First").i4(), 2);
}
