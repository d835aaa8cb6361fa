// Hostile input: each file must open or fail with EPDFError, and walking its
// pages and objects must end without a crash, a hang or a huge allocation.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

// A few objects under one huge number: the location table and the object
// cache hold pages for the objects there are, through every way a number
// reaches the table, and walking every number up to the highest adds none.
TEST_F(HostileInput, HugeNumbersCostOnlyTheObjectsThere) {
  constexpr int64_t kHigh = 5000000;
  const std::string high = std::to_string(kHigh);
  auto base = [] {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /High " + std::to_string(kHigh) + " 0 R >>");
    return b;
  };
  // Found by the rebuild's scan: the table's offset is wrong.
  std::string scanned = base().body + high + " 0 obj\n(high)\nendobj\n" +
                        "trailer\n<< /Root 1 0 R >>\nstartxref\n999999\n%%EOF\n";
  // Named by a classic subsection of its own.
  std::string classic;
  {
    PdfBuilder b = base();
    const int64_t highAt = static_cast<int64_t>(b.body.size());
    b.raw(high + " 0 obj\n(high)\nendobj\n");
    auto entry = [](int64_t offset) {
      char line[32];
      std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offset));
      return std::string(line);
    };
    classic = b.body + "xref\n0 4\n0000000000 65535 f \n" + entry(b.offsets[1]) + entry(b.offsets[2]) +
              entry(b.offsets[3]) + high + " 1\n" + entry(highAt) + "trailer\n<< /Size " +
              std::to_string(kHigh + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(b.body.size()) +
              "\n%%EOF\n";
  }
  // Named by an xref stream's Index.
  std::string stream;
  {
    PdfBuilder b = base();
    const int64_t highAt = static_cast<int64_t>(b.body.size());
    b.raw(high + " 0 obj\n(high)\nendobj\n");
    const int64_t xrefAt = static_cast<int64_t>(b.body.size());
    std::string entries = be(0, 1) + be(0, 4) + be(0, 2);
    for (int n = 1; n <= 3; ++n) entries += be(1, 1) + be(b.offsets[n], 4) + be(0, 2);
    entries += be(1, 1) + be(xrefAt, 4) + be(0, 2) + be(1, 1) + be(highAt, 4) + be(0, 2);
    b.raw("4 0 obj\n<< /Type /XRef /Root 1 0 R /Size " + std::to_string(kHigh + 1) +
          " /W [1 4 2] /Index [0 5 " + high + " 1] /Length " + std::to_string(entries.size()) +
          " >>\nstream\n" + entries + "\nendstream\nendobj\nstartxref\n" + std::to_string(xrefAt) +
          "\n%%EOF\n");
    stream = b.body;
  }
  std::ostringstream fixture;
  fixture << std::ifstream(JT_SOURCE_DIR "/tests/fixtures/writer/fuzz/hostile-sparse-xref-without-pages.pdf",
                           std::ios::binary)
                 .rdbuf();
  struct Case {
    const char* name;
    std::string file;
    int64_t highest;  // an object there that must load
  } cases[] = {
      {"rebuild scan", scanned, kHigh},
      {"classic subsection", classic, kHigh},
      {"xref stream Index", stream, kHigh},
      {"trailer Size only", base().finish("/Root 1 0 R /Size " + std::to_string(kHigh + 1)), 3},
      {"damaged fixture", fixture.str(), 5358979},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    auto r = openBytes(c.file);
    EXPECT_NE(r->getPDFObject(static_cast<int32_t>(c.highest), false), nullptr);
    EXPECT_GE(r->getLastObjectNumber(), c.highest + 1);
    for (int32_t n = 0; n < r->getLastObjectNumber(); ++n) r->getPDFObject(n, true);
    r->readAllPDFObj();
    // A page of the table per stretch of numbers in use, not one per 1024
    // numbers up to the highest.
    EXPECT_LE(r->xref.pagesHeld(), 4u);
    EXPECT_LE(r->xrefObj.pagesHeld(), 4u);
  }
}

// Walks over every object (the page tree's rebuild, loading all objects) skip
// the stretches no table lists and still find what lies past them: here the
// only pages, far up, naming a page-tree root that is not there, or found
// under a Pages dictionary of their own past an empty stretch.
TEST_F(HostileInput, WalksOverEveryObjectReachPastEmptyStretches) {
  constexpr int32_t kHigh = 3000000;
  const std::string high = std::to_string(kHigh), higher = std::to_string(kHigh + 5000);
  const std::string missingRoot = "1 0 obj\n<< /Type /Catalog /Pages 7 0 R >>\nendobj\n" + high +
                                  " 0 obj\n<< /Type /Page /Parent 7 0 R >>\nendobj\n" + higher +
                                  " 0 obj\n<< /Type /Page /Parent 7 0 R >>\nendobj\n";
  const std::string ownRoot = "1 0 obj\n<< /Type /Catalog /Pages 7 >>\nendobj\n" + high +
                              " 0 obj\n<< /Type /Pages /Kids [" + higher + " 0 R] /Count 1 >>\nendobj\n" + higher +
                              " 0 obj\n<< /Type /Page /Parent " + high + " 0 R >>\nendobj\n";
  const std::pair<const char*, std::string> cases[] = {{"root rebuilt from its pages", missingRoot},
                                                       {"a Pages dictionary far up", ownRoot}};
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    // No table at all: the rebuild's scan lists the objects.
    auto r = openBytes("%PDF-1.7\n" + body + "trailer\n<< /Root 1 0 R >>\n%%EOF\n");
    ASSERT_GE(r->getNumberOfPages(), 1);
    TPDFDictionary* page = r->getPageObject(1);
    ASSERT_NE(page, nullptr);
    // The stretch below is skipped a page of the table at a time.
    const int32_t next = r->nextListedObject(1024);
    EXPECT_GT(next, kHigh - 1024);
    EXPECT_LE(next, kHigh);
    EXPECT_EQ(r->nextListedObject(r->getLastObjectNumber()), r->getLastObjectNumber());
    r->readAllPDFObj();
    EXPECT_NE(asDictionary(r->xrefObj[static_cast<size_t>(kHigh + 5000)]), nullptr);
  }
}
