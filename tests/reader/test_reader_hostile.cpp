// Hostile input: each file must open or fail with EPDFError, and walking its
// pages and objects must end without a crash, a hang or a huge allocation.
#include <gtest/gtest.h>

#include "reader_fixture.h"

namespace {

std::string be(int64_t v, int width) {
  std::string s(static_cast<size_t>(width), '\0');
  for (int i = width - 1; i >= 0; --i, v >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
  return s;
}

// One xref stream at the end of a small file; `dict` completes its dictionary.
std::string xrefStreamFile(const std::string& dict, const std::string& entries,
                           const std::string& length = "") {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R >>");
  int64_t pos = static_cast<int64_t>(b.body.size());
  b.raw("4 0 obj\n<< /Type /XRef /Root 1 0 R " + dict + " /Length " +
        (length.empty() ? std::to_string(entries.size()) : length) + " >>\nstream\n" + entries +
        "\nendstream\nendobj\nstartxref\n" + std::to_string(pos) + "\n%%EOF\n");
  return b.body;
}

}  // namespace

class HostileInput : public ReaderTest {
 protected:
  // Opens, walks every page and loads every object; true when it opened.
  bool survive(const std::string& bytes) {
    std::unique_ptr<TPDFReader> r;
    try {
      r = openBytes(bytes);
    } catch (const EPDFError&) {
      return false;
    }
    for (int32_t p = 1; p <= std::min(r->getNumberOfPages(), 10000); ++p) {
      TPDFDictionary* d = r->getPageObject(p);
      if (!d) continue;
      r->getPageSize(d);
      r->getPageCropBox(d);
      r->getPageRotation(d);
    }
    for (int32_t n = 0; n < r->getLastObjectNumber(); ++n) {
      try {
        TPDFObject* o = r->getPDFObject(n, false);
        if (o && o->getType() == PDF_STREAM) r->getStreamBytes(static_cast<TPDFStream*>(o));
      } catch (const EPDFError&) {
      }
    }
    getOpenActionPage(r.get());
    return true;
  }
};

TEST_F(HostileInput, DeepNestingIsAParseError) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Deep 3 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.obj(3, std::string(100000, '['));
  b.obj(4, std::string(50000, '<') );
  auto bytes = b.finish();
  EXPECT_TRUE(survive(bytes));
  auto r = openBytes(bytes);
  EXPECT_EQ(r->getPDFObject(3, false), nullptr);
}

TEST_F(HostileInput, AbsurdSizesAndCounts) {
  {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R >>");
    std::string bytes = b.finish("/Root 1 0 R /Size 2147483647");
    EXPECT_TRUE(survive(bytes));
    auto r = openBytes(bytes);
    EXPECT_LT(r->getLastObjectNumber(), 1000);
    EXPECT_EQ(r->getNumberOfPages(), 1);
  }
  // Object headers with negative and huge numbers for the rebuild scan.
  std::string scan =
      "%PDF-1.4\n-5 0 obj\n<< >>\nendobj\n99999999999 0 obj\n<< >>\nendobj\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
      "trailer\n<< /Root 1 0 R >>\nstartxref\n999999\n%%EOF\n";
  EXPECT_TRUE(survive(scan));
}

TEST_F(HostileInput, BrokenXrefStreams) {
  std::string three = be(0, 1) + be(0, 4) + be(0, 2);
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"negative Index", xrefStreamFile("/Size 5 /W [1 4 2] /Index [-3 2]", three + three)},
      {"truncated data", xrefStreamFile("/Size 50 /W [1 4 2]", three)},
      {"zero widths, huge Index", xrefStreamFile("/Size 5 /W [0 0 0] /Index [0 2000000000]", "")},
      {"width above 8", xrefStreamFile("/Size 5 /W [1 9 2]", three)},
      {"negative width", xrefStreamFile("/Size 5 /W [1 -4 2]", three)},
      {"Length beyond the end", xrefStreamFile("/Size 5 /W [1 4 2]", three, "99999999")},
      {"Length negative", xrefStreamFile("/Size 5 /W [1 4 2]", three, "-7")},
      {"Prev to itself", xrefStreamFile("/Size 5 /W [1 4 2] /Prev 0", three)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    survive(c.file);
  }
}

TEST_F(HostileInput, SelfReferringLengthsAndObjectStreams) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] >>");
  b.stream(5, "", "q Q", "6 0 R");
  b.stream(6, "", "q Q", "5 0 R");
  b.stream(7, "/Type /ObjStm /N 1 /First 4", "8 0 9 0 R", "8 0 R");
  auto bytes = b.finish();
  EXPECT_TRUE(survive(bytes));
  auto r = openBytes(bytes);
  EXPECT_EQ(r->getPageContent(1), "q Q \nq Q \n");
}

TEST_F(HostileInput, PrevLoopsInClassicSections) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R >>");
  size_t xrefPos = b.body.size();
  std::string self = b.finish("/Root 1 0 R /Prev " + std::to_string(xrefPos));
  EXPECT_TRUE(survive(self));
  auto r = openBytes(self);
  EXPECT_EQ(r->getNumberOfPages(), 1);
}

TEST_F(HostileInput, TruncatedFilesAtEveryTenthByte) {
  std::string full = simplePdf(2);
  for (size_t len = 0; len < full.size(); len += 10) survive(full.substr(0, len));
}

TEST_F(HostileInput, ObjectHeaderDamagedBeyondRepairIsAMissingPage) {
  // Page 4's header lacks its keyword and no intact copy exists: the object
  // is missing, the walk skips it, and the document opens with the page left.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R >>");
  b.offsets[4] = static_cast<int64_t>(b.body.size());
  b.raw("4 0 xyz\n<< /Type /Page /Parent 2 0 R >>\nendobj\n");
  auto r = openBytes(b.finish());
  EXPECT_EQ(r->getNumberOfPages(), 1);
  EXPECT_EQ(r->getPDFObject(4, false), nullptr);
}
