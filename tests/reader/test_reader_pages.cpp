// The page list and the page accessors.
#include <gtest/gtest.h>

#include "reader_fixture.h"

namespace {

// Root 2 with the given Count and kids text, pages as given.
std::string treeFile(const std::string& rootBody, const std::map<int, std::string>& objs) {
  // Object 1 is always the catalog and object 2 the root Pages node. The extra objects follow in
  // ascending number, because std::map iterates its keys in order, and every case below numbers
  // them from 3.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, rootBody);
  for (const auto& [n, body] : objs) b.obj(n, body);
  return b.finish();
}

// Gives the body of a Kids array: leaves(3, 3) is "3 0 R 4 0 R 5 0 R ", trailing space included,
// which callers wrap in brackets.
std::string leaves(int from, int count, int parent = 2) {
  (void)parent;
  std::string k;
  for (int i = 0; i < count; ++i) k += std::to_string(from + i) + " 0 R ";
  return k;
}

// Maps each number from `from` to from + count - 1 onto a Page dictionary whose Parent is
// `parent`, so pageObjects(3, 2) gives objects 3 and 4 under root 2.
std::map<int, std::string> pageObjects(int from, int count, int parent = 2) {
  std::map<int, std::string> m;
  for (int i = 0; i < count; ++i)
    m[from + i] = "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R >>";
  return m;
}

}  // namespace

// When leaves exist, their number wins over Count: Count 10 with 12 leaves gives 12, a missing or
// zero Count gives 3, and Count 2147483647 with one leaf gives 1. Count 5 with an empty Kids keeps
// 5 page slots, none of which has a dictionary.
TEST_F(ReaderTest, PageCountReconciliation) {
  struct Case {
    const char* name;
    std::string root;
    std::map<int, std::string> objs;
    // The reader's page limit, -1 in all cases but one, where 2 keeps Count 10 as the page count
    // but fills only the first two slots.
    int32_t maxPage;
    // In the cycle case the root lists node 3 and leaf 4, and node 3 lists the root again and leaf
    // 4, so an expected 2 fits a walk that skips the revisited root and counts leaf 4 once per
    // Kids entry. An empty Kids makes a Type Page dictionary a node, so only object 4 counts.
    int32_t expectedCount;
    int32_t filled;  // pages with a dictionary
  } cases[] = {
      {"Count 10, 12 leaves", "<< /Type /Pages /Count 10 /Kids [" + leaves(3, 12) + "] >>",
       pageObjects(3, 12), -1, 12, 12},
      {"Count 0, 3 leaves", "<< /Type /Pages /Count 0 /Kids [" + leaves(3, 3) + "] >>",
       pageObjects(3, 3), -1, 3, 3},
      {"no Count, 3 leaves", "<< /Type /Pages /Kids [" + leaves(3, 3) + "] >>", pageObjects(3, 3),
       -1, 3, 3},
      {"Count 5, no leaf", "<< /Type /Pages /Count 5 /Kids [] >>", {{3, "<< >>"}, {4, "<< >>"},
       {5, "<< >>"}, {6, "<< >>"}, {7, "<< >>"}}, -1, 5, 0},
      {"limit 2 of 10", "<< /Type /Pages /Count 10 /Kids [" + leaves(3, 10) + "] >>",
       pageObjects(3, 10), 2, 10, 2},
      {"Kids [] with Type Page is no page",
       "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>",
       {{3, "<< /Type /Page /Kids [] >>"}, {4, "<< /Type /Page >>"}}, -1, 1, 1},
      {"leaf without Type is a page", "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>",
       {{3, "<< /Parent 2 0 R >>"}, {4, "<< /Type /Page >>"}}, -1, 2, 2},
      {"direct dictionary in Kids is a page of its own number",
       "<< /Type /Pages /Count 2 /Kids [<< /Type /Page >> 3 0 R] >>",
       {{3, "<< /Type /Page >>"}}, -1, 2, 2},
      {"direct Pages node in Kids", "<< /Type /Pages /Count 2 /Kids [<< /Type /Pages /Kids [3 0 R 4 0 R] >>] >>",
       {{3, "<< /Type /Page >>"}, {4, "<< /Type /Page >>"}}, -1, 2, 2},
      {"Kids cycle", "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R] >>",
       {{3, "<< /Type /Pages /Kids [2 0 R 4 0 R] >>"}, {4, "<< /Type /Page >>"}}, -1, 2, 2},
      {"hostile Count", "<< /Type /Pages /Count 2147483647 /Kids [3 0 R] >>",
       {{3, "<< /Type /Page >>"}}, -1, 1, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments after the bytes are the password, partial reading off and the page limit.
    auto r = openBytes(treeFile(c.root, c.objs), "", false, c.maxPage);
    EXPECT_EQ(r->getNumberOfPages(), c.expectedCount);
    int32_t filled = 0;
    // Counts the slots that got a page reference; the others answer null.
    for (int32_t p = 1; p <= r->getNumberOfPages(); ++p)
      if (r->PageRefs->getPageOrigRef(p)) ++filled;
    EXPECT_EQ(filled, c.filled);
  }
}

TEST_F(ReaderTest, SharedSubtreesDoNotMultiplyTheWalk) {
  // Each level lists the next one twice: 40 levels would be 2^40 visits.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Count 4 is not trusted: the expected 2 is the two Kids entries of node 42, which both name
  // object 43.
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 4 >>");
  for (int n = 3; n < 43; ++n)
    b.obj(n, "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R " + std::to_string(n + 1) +
                 " 0 R] >>");
  b.obj(43, "<< /Type /Page >>");
  auto r = openBytes(b.finish());
  // Every Pages node is entered once; its leaf is listed once per Kids entry.
  EXPECT_EQ(r->getNumberOfPages(), 2);
}

// With partial reading the reference list stays empty after opening, yet the count and the
// page-to-number lookup still answer, so neither may rely on refsn being filled.
TEST_F(ReaderTest, PartialReadingAndMemoryModeZero) {
  auto bytes = simplePdf(4);
  {
    auto r = openBytes(bytes, "", /*partial*/ true);
    EXPECT_TRUE(r->PageRefs->refsn.empty());
    EXPECT_EQ(r->getNumberOfPages(), 4);
    EXPECT_EQ(r->getPageNumFromObj(r->getPageObject(3)), 3);
  }
  {
    auto r = openBytes(bytes, "", false, -1, false, /*memUsage*/ 0);
    EXPECT_EQ(r->getNumberOfPages(), 4);
    // Leaves were loaded only for the walk.
    for (int n = 3; n <= 6; ++n) EXPECT_EQ(r->xrefObj[n], nullptr);
    // The second argument asks for a dictionary the caller owns. It is not cached at xrefObj[4],
    // and the test frees it with destroyPDFObject.
    TPDFDictionary* temp = r->getPageObject(2, true);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(r->xrefObj[4], nullptr);
    destroyPDFObject(temp);
  }
}

// Page numbers below 1 (0 and -5) fall back to the first page, object 3. For a dictionary that is
// no page, or for null, getPageNumFromObj gives -1, while getOrigRefPage answers 0 for null; the
// two reference lookups invert each other for page 3.
TEST_F(ReaderTest, PageNumberLookups) {
  auto r = openBytes(simplePdf(3));
  EXPECT_EQ(r->getPageObject(0)->objectNumber(), 3);
  EXPECT_EQ(r->getPageObject(-5)->objectNumber(), 3);
  EXPECT_EQ(r->getPageNumFromObj(r->getPageObject(2)), 2);
  EXPECT_EQ(r->getPageNumFromObj(r->Catalog), -1);
  EXPECT_EQ(r->getPageNumFromObj(nullptr), -1);
  EXPECT_EQ(r->PageRefs->getOrigRefPage(nullptr), 0);
  EXPECT_EQ(r->PageRefs->getOrigRefPage(r->PageRefs->getPageOrigRef(3)), 3);
}

TEST_F(ReaderTest, AttributesComeFromTheNearestAncestor) {
  // Root 2 -> intermediate 3 -> pages 4 (own values), 5 (inherits).
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2,
        "<< /Type /Pages /Kids [3 0 R] /Count 3 /MediaBox [0 0 1000 1000] /Rotate 180 "
        "/Resources << /Font << /R 9 0 R >> >> >>");
  b.obj(3,
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R 6 0 R] /MediaBox [612 792 0 0] "
        "/Rotate 90 /CropBox [10 10 50 50] /Resources 7 0 R >>");
  b.obj(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 100] /Rotate -90 /UserUnit 2 "
        "/CropBox [0 0 100] /Resources << >> >>");
  b.obj(5, "<< /Type /Page /Parent 3 0 R /UserUnit 2 >>");
  b.obj(6, "<< /Type /Page /Parent 6 0 R /Rotate 450 >>");  // its own Parent: a cycle
  b.obj(7, "<< /Font << /F1 8 0 R >> >>");
  b.obj(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.obj(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  auto r = openBytes(b.finish());

  // Page 1 uses its own values: a MediaBox right edge of 100 times UserUnit 2 gives 200, and
  // Rotate -90 is brought into range as 270.
  TPDFRect own = r->getPageSize(1);
  EXPECT_FLOAT_EQ(own.right, 200);  // UserUnit 2
  EXPECT_EQ(r->getPageRotation(1), 270);
  TPDFRect crop3 = r->getPageCropBox(1);  // three numbers: zero rectangle
  EXPECT_FLOAT_EQ(crop3.right, 0);

  // Page 2 takes MediaBox [612 792 0 0] from node 3 rather than the root. The corners are put in
  // order, then doubled by the page's UserUnit to 1224 and 1584.
  TPDFRect inherited = r->getPageSize(2);  // intermediate node, normalised, scaled
  EXPECT_FLOAT_EQ(inherited.left, 0);
  EXPECT_FLOAT_EQ(inherited.right, 1224);
  EXPECT_FLOAT_EQ(inherited.bottom, 1584);
  TPDFRect crop = r->getPageCropBox(2);  // inherited, scaled by the page's UserUnit like the media box
  EXPECT_FLOAT_EQ(crop.right, 100);
  // Node 3's Rotate 90 beats the root's 180, and at 90 degrees getPageSizeWithRotation swaps the
  // two extents.
  EXPECT_EQ(r->getPageRotation(2), 90);
  TPDFRect rotated = r->getPageSizeWithRotation(2);
  EXPECT_FLOAT_EQ(rotated.right, 1584);
  EXPECT_FLOAT_EQ(rotated.bottom, 1224);

  TPDFDictionary* p2 = r->getPageObject(2);
  TPDFObject* res = p2->ValueByName("Resources");
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->getType(), PDF_REFERENCE);  // a reference stays a reference
  EXPECT_EQ(res->objectNumber(), 7);
  TPDFDictionary* fonts = r->getPageFontsObjects(p2, nullptr);
  ASSERT_NE(fonts, nullptr);
  EXPECT_NE(fonts->ValueByName("F1"), nullptr);

  // Page 3 names itself as Parent: the walk ends, the root's values apply.
  EXPECT_EQ(r->getPageRotation(3), 90);
  // Size 1000 is the root's MediaBox, not node 3's box. The rotation of 90 above matches the
  // page's own Rotate 450 less one full turn, since the root's value is 180.
  EXPECT_FLOAT_EQ(r->getPageSize(3).right, 1000);
}

TEST_F(ReaderTest, RootValuesApplyToEveryPage) {
  // Both pages inherit the root's Rotate 180 and its 400-unit height.
  auto r = openBytes(simplePdf(2, "/MediaBox [0 0 300 400] /Rotate 180"));
  for (int p = 1; p <= 2; ++p) {
    EXPECT_EQ(r->getPageRotation(p), 180);
    EXPECT_FLOAT_EQ(r->getPageSize(p).bottom, 400);
  }
}

// The two streams of an array are each followed by " \n", giving "q \nQ \n"; a single stream
// reference comes back as its bytes alone.
TEST_F(ReaderTest, PageContentJoinsStreams) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
  b.stream(5, "", "q");
  b.stream(6, "", "Q");
  auto r = openBytes(b.finish());
  EXPECT_EQ(r->getPageContent(1), "q \nQ \n");
  EXPECT_EQ(r->getPageContent(2), "q");
}

// A BM given as a name makes page 1 transparent, but the same mode inside an array on page 2 does
// not. Page 3 becomes transparent through form 7, reached from resources 6, even though the form's
// resources name 7 again, so the search has to stop on repeats.
TEST_F(ReaderTest, BlendModesMakeAPageTransparent) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /ExtGState << /G << /BM /Multiply >> >> >> >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R /Resources << /ExtGState << /G << /BM [/Multiply] >> >> >> >>");
  b.obj(5, "<< /Type /Page /Parent 2 0 R /Resources 6 0 R >>");
  // A form whose resources use Screen and name the page's resources again.
  b.obj(6, "<< /XObject << /X 7 0 R >> >>");
  b.stream(7, "/Type /XObject /Subtype /Form /Resources << /XObject << /Y 7 0 R >> /ExtGState << /S << /BM /Screen >> >> >>", "");
  auto r = openBytes(b.finish());
  EXPECT_TRUE(r->isPageTransparent(1));
  EXPECT_FALSE(r->isPageTransparent(2));
  EXPECT_TRUE(r->isPageTransparent(3));
  // The search leaves no .useBM key in the page's resource dictionary.
  EXPECT_LT(r->getPageResourceObjects(r->getPageObject(1))->indexOfKey(".useBM"), 0);
}
