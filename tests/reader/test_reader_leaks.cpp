// Hostile inputs that once leaked: a page walk failing part-way, and
// generation numbers in the range reserved for the writer's own records.
#include <gtest/gtest.h>

#include "pdf_exception.h"
#include "reader_fixture.h"
#include "test_xref_builder.h"

namespace {

// Page 3 with resources that reach object 9 only through objects 6..8, so the
// walk has collected them when it meets 9: it sits in object stream 10 at an
// index the stream's header does not reach, and the header does not list it.
std::string brokenDeepInResources() {
  xreftest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 10 10] >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources 6 0 R >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R /Resources 6 0 R >>");
  b.obj(5, "<< /Length 3 >>\nstream\nq Q\nendstream");
  b.obj(6, "<< /ExtGState << /G 7 0 R >> /Font << /F 8 0 R >> /Other 4 0 R >>");
  b.obj(7, "<< /Type /ExtGState /Next [8 0 R (text) [1 2 3]] >>");
  b.obj(8, "<< /Type /Font /Deep 9 0 R /Names [(a) (b)] >>");
  b.obj(10, "<< /Type /ObjStm /N 1 /First 5 /Length 10 >>\nstream\n11 0 << >>\nendstream");
  std::vector<xreftest::StmEntry> entries{{0, 0, 0, 65535}};
  for (int n = 1; n <= 8; ++n) entries.push_back({n, 1, b.offsets[n], 0});
  entries.push_back({9, 2, 10, 3});
  entries.push_back({10, 1, b.offsets[10], 0});
  entries.push_back({11, 2, 10, 0});
  entries.push_back({12, 1, b.size(), 0});
  b.xrefStream(12, entries, "/Size 13 /Root 1 0 R");
  return b.data;
}

}  // namespace

TEST_F(ReaderTest, FailedPageWalkReleasesWhatItCollected) {
  for (int32_t memUsage : {0, 1}) {
    SCOPED_TRACE(memUsage);
    auto r = openBytes(brokenDeepInResources(), "", false, -1, false, memUsage);
    r->auxXref.assign(static_cast<size_t>(r->getLastObjectNumber()) + 1, 255);
    EXPECT_THROW(r->readPageObjectsIntoArray(1), EPDFError);

    // The page handed in stays with its holder, whole.
    TPDFDictionary* page = r->getPageObject(1);
    ASSERT_NE(page, nullptr);
    r->auxXref.assign(static_cast<size_t>(r->getLastObjectNumber()) + 1, 255);
    EXPECT_THROW(r->readPageObjectsIntoArray(page, TEnumModeSet{}, TSubsetFontInfoA{}), EPDFError);
    EXPECT_FALSE(page->isDestroyed());
    EXPECT_NE(page->ValueByName("Contents"), nullptr);
  }
}

// Generations from 1000 up mark records arrays leave to their owner; one read
// from a file must not carry the mark, or freeing its container leaks it.
TEST_F(ReaderTest, ParsedGenerationsNeverCarryTheWritersMark) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 10 10] >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /X [5 1000 R 6 65535 R] >> >>");
  for (auto [n, gen] : {std::pair{5, "1000"}, std::pair{6, "65535"}, std::pair{7, "4000000000"}}) {
    b.offsets[n] = static_cast<int64_t>(b.body.size());
    b.raw(std::to_string(n) + " " + gen +
          " obj\n[ (s) [1 [2]] << /K [3] >> 5 1000 R 9 99999 R /N 4.5 true null ]\nendobj\n");
  }
  auto r = openBytes(b.finish());
  for (int32_t n : {5, 6, 7}) {
    SCOPED_TRACE(n);
    TPDFObject* obj = r->getPDFObject(n, true);
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(obj->getType(), PDF_ARRAY);
    EXPECT_LT(obj->generationNumber(), 1000);
    auto* a = static_cast<TPDFArray*>(obj);
    ASSERT_EQ(a->itemCount(), 9);
    for (int32_t i = 0; i < a->itemCount(); ++i) EXPECT_LT(a->getItems(i)->generationNumber(), 1000);
    destroyPDFObject(obj);  // frees every item: nothing is left to leak
  }
  // The references in the page's resources as well.
  TPDFDictionary* page = r->getPageObject(1);
  ASSERT_NE(page, nullptr);
  auto* res = page->ValueByName("Resources");
  ASSERT_NE(res, nullptr);
  auto* x = static_cast<TPDFDictionary*>(res)->ValueByName("X");
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->getType(), PDF_ARRAY);
  for (TPDFObject* it : static_cast<TPDFArray*>(x)->FArray) EXPECT_LT(it->generationNumber(), 1000);
}
