// Cross-reference reading: classic sections, incremental chains, xref
// streams, hybrid files, the repair scan, and hostile tables.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/misplaced_startxref.h"
#include "merge_fixtures.h"
#include "pdf_exception.h"
#include "pdf_reader.h"
#include "pdf_xref.h"
#include "reader/test_xref_builder.h"

using xreftest::PdfBuilder;
using xreftest::StmEntry;
using xreftest::XrefRun;

namespace {

std::string catalog() { return "<< /Type /Catalog /Pages 2 0 R >>"; }
std::string pages() { return "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"; }
std::string page() { return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"; }

PdfBuilder classicFile() {
  PdfBuilder b;
  b.obj(1, catalog());
  b.obj(2, pages());
  b.obj(3, page());
  b.classic({{0, -1}, {1, b.offsets[1]}, {2, b.offsets[2]}, {3, b.offsets[3]}}, "/Size 4 /Root 1 0 R");
  return b;
}

TEST(Xref, ClassicSection) {
  PdfBuilder b = classicFile();
  XrefRun r(b.data);
  r.readOnly();
  EXPECT_EQ(r.table.objectCount(), 4);
  EXPECT_EQ(r.slot(0), -1);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(r.slot(n), b.offsets[n]) << n;
    EXPECT_EQ(r.slot(n, 1), 0);
  }
  ASSERT_NE(r.table.Trailer, nullptr);
  EXPECT_EQ(r.trailerInt("Size"), 4);
  EXPECT_EQ(r.table.startXref, static_cast<int64_t>(b.data.find("xref\n")));
  EXPECT_FALSE(r.table.hasObjStmMark);
  EXPECT_EQ(r.status, std::vector<std::string>{"Reading xref table"});
}

TEST(Xref, IncrementalUpdateNewestWins) {
  PdfBuilder b = classicFile();
  const int64_t firstXref = b.data.find("xref\n");
  const int64_t old2 = b.offsets[2];
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.obj(4, page());
  b.classic({{2, b.offsets[2]}, {4, b.offsets[4]}}, "/Size 5 /Root 1 0 R /Prev " + std::to_string(firstXref));
  XrefRun r(b.data);
  r.readOnly();
  EXPECT_NE(r.slot(2), old2);
  EXPECT_EQ(r.slot(2), b.offsets[2]);
  EXPECT_EQ(r.slot(1), b.offsets[1]);  // only in the old section
  EXPECT_EQ(r.slot(4), b.offsets[4]);
  EXPECT_EQ(r.trailerInt("Size"), 5);  // the newest trailer
  EXPECT_EQ(r.trailerInt("Prev"), firstXref);
}

TEST(Xref, FreeListHeadNumberedOne) {
  PdfBuilder b;
  b.obj(1, catalog());
  b.obj(2, pages());
  b.obj(3, page());
  const int64_t at = b.size();
  b.data += "xref\n1 4\n" + PdfBuilder::entry(-1) + PdfBuilder::entry(b.offsets[1]) + PdfBuilder::entry(b.offsets[2]) +
            PdfBuilder::entry(b.offsets[3]) + "trailer\n<< /Size 4 /Root 1 0 R >>\n";
  b.startxref(at);
  XrefRun r(b.data);
  r.readOnly();
  EXPECT_EQ(r.slot(0), -1);
  EXPECT_EQ(r.slot(1), b.offsets[1]);
  EXPECT_EQ(r.slot(3), b.offsets[3]);
}

TEST(Xref, ShiftedOffsetsAreRepairedBySectionShift) {
  PdfBuilder b = classicFile();
  std::string junk(100, 'j');
  XrefRun r(junk + b.data);
  r.readOnly();
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(r.slot(n), b.offsets[n] + 100) << n;
}

// "xref" found past a startxref that points into the body moves every
// entry by a distance that means nothing: such a section is no table, and
// the rebuild reads the file. A section whose entries are all displaced by
// the same amount (junk before the header) is read with its shift, and a
// correct file is never rebuilt.
TEST(Xref, StartxrefAtEveryKindOfPlace) {
  mt::TempDir dir;
  for (const misplaced_startxref::File& f : misplaced_startxref::files()) {
    SCOPED_TRACE(f.name);
    XrefRun r(f.bytes);
    ASSERT_NO_THROW(r.open());
    EXPECT_EQ(!r.readError.empty(), f.rebuilt) << r.readError;
    TObjectHeap heap;
    TObjectScope scope(heap);
    std::unique_ptr<TPDFReader> reader;
    ASSERT_NO_THROW(reader = TPDFReader::CreateFromMemory(f.bytes));
    EXPECT_EQ(reader->getNumberOfPages(), f.pages);
    for (int32_t p = 1; p <= reader->getNumberOfPages(); ++p) EXPECT_NE(reader->getPageObject(p), nullptr) << p;
    if (f.qpdfReads && mt::haveTool("qpdf")) {
      std::ofstream(dir / f.name, std::ios::binary) << f.bytes;
      EXPECT_EQ(mt::recoveredPageCount(dir / f.name), f.pages) << "qpdf";
    }
  }
}

TEST(Xref, PrevLoopsEnd) {
  // Prev naming its own section.
  PdfBuilder a = classicFile();
  const int64_t at = a.data.find("xref\n");
  a.data = a.data.substr(0, a.data.find("trailer"));
  a.data += "trailer\n<< /Size 4 /Root 1 0 R /Prev " + std::to_string(at) + " >>\n";
  a.startxref(at);
  XrefRun r(a.data);
  r.readOnly();
  EXPECT_EQ(r.slot(3), a.offsets[3]);

  // Two sections naming each other.
  PdfBuilder b;
  b.obj(1, catalog());
  b.obj(2, pages());
  const int64_t firstAt = b.size();
  // The second section's offset is known only after writing the first; the
  // placeholder keeps the length fixed.
  b.classic({{0, -1}, {1, b.offsets[1]}, {2, b.offsets[2]}}, "/Size 3 /Root 1 0 R /Prev 0000000000", false);
  b.obj(3, page());
  const int64_t secondAt = b.classic({{3, b.offsets[3]}}, "/Size 4 /Root 1 0 R /Prev " + std::to_string(firstAt));
  char num[16];
  snprintf(num, sizeof num, "%010lld", static_cast<long long>(secondAt));
  b.data.replace(b.data.find("/Prev 0000000000") + 6, 10, num);
  XrefRun loop(b.data);
  loop.readOnly();
  EXPECT_EQ(loop.slot(1), b.offsets[1]);
  EXPECT_EQ(loop.slot(3), b.offsets[3]);
}

PdfBuilder xrefStreamFile(bool flate) {
  PdfBuilder b;
  b.obj(1, catalog());
  b.obj(2, pages());
  // Object 3 lives in object stream 4 at index 0.
  b.obj(4, "<< /Type /ObjStm /N 1 /First 4 /Length 60 >>\nstream\n3 0 " + page() + "\nendstream");
  b.xrefStream(5,
               {{0, 0, 0, 65535},
                {1, 1, b.offsets[1], 0},
                {2, 1, b.offsets[2], 0},
                {3, 2, 4, 0},
                {4, 1, b.offsets[4], 0},
                {5, 1, b.size(), 0}},
               "/Size 6 /Root 1 0 R", flate);
  return b;
}

TEST(Xref, XrefStreamEntriesAndObjectStreams) {
  for (bool flate : {false, true}) {
    PdfBuilder b = xrefStreamFile(flate);
    XrefRun r(b.data);
    r.open();
    EXPECT_EQ(r.readError, "") << flate;
    EXPECT_EQ(r.table.objectCount(), 6);
    EXPECT_EQ(r.slot(0), -1);
    EXPECT_EQ(r.slot(1), b.offsets[1]);
    EXPECT_EQ(r.slot(3), 0);     // index in the object stream
    EXPECT_EQ(r.slot(3, 1), 4);  // the object stream's number
    EXPECT_EQ(r.slot(5), -1);    // the xref stream itself is never loaded
    ASSERT_NE(r.table.Trailer, nullptr);
    EXPECT_EQ(r.trailerInt("Size"), 6);
    EXPECT_EQ(r.table.Trailer->PDFNameByName("Type")->Value(), "XRef");
    EXPECT_TRUE(r.table.FIsCOS);
    ASSERT_EQ(r.table.objStmMark.size(), 1u);
    EXPECT_EQ(r.table.objStmMark.at(4), b.offsets[4]);
  }
}

TEST(Xref, XrefStreamChainAndStreamOverClassic) {
  // Two xref streams linked by Prev.
  PdfBuilder b = xrefStreamFile(true);
  const int64_t firstStm = b.offsets[5];
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Updated true >>");
  b.xrefStream(6, {{2, 1, b.offsets[2], 0}, {6, 1, b.size(), 0}},
               "/Size 7 /Root 1 0 R /Prev " + std::to_string(firstStm));
  XrefRun r(b.data);
  r.open();
  EXPECT_EQ(r.readError, "");
  EXPECT_EQ(r.slot(2), b.offsets[2]);
  EXPECT_EQ(r.slot(1), b.offsets[1]);
  EXPECT_EQ(r.slot(3, 1), 4);
  EXPECT_EQ(r.trailerInt("Size"), 7);

  // An update saved as an xref stream on top of a classic file.
  PdfBuilder c = classicFile();
  const int64_t classicAt = c.data.find("xref\n");
  c.obj(4, page());
  c.xrefStream(5, {{4, 1, c.offsets[4], 0}, {5, 1, c.size(), 0}},
               "/Size 6 /Root 1 0 R /Prev " + std::to_string(classicAt));
  XrefRun s(c.data);
  s.open();
  EXPECT_EQ(s.readError, "");
  EXPECT_EQ(s.slot(1), c.offsets[1]);  // from the classic section
  EXPECT_EQ(s.slot(4), c.offsets[4]);  // from the stream
  EXPECT_EQ(s.trailerInt("Size"), 6);
}

TEST(Xref, UpdateReusingTheNumberOfAnOlderXrefStream) {
  // The update gives number 5, the first section's xref stream, to a new
  // object: the older stream's "never loaded" rule must not free it again.
  PdfBuilder b = xrefStreamFile(true);
  const int64_t firstStm = b.offsets[5];
  b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>");
  b.xrefStream(6, {{5, 1, b.offsets[5], 0}, {6, 1, b.size(), 0}},
               "/Size 7 /Root 1 0 R /Prev " + std::to_string(firstStm));
  XrefRun r(b.data);
  r.open();
  EXPECT_EQ(r.readError, "");
  EXPECT_EQ(r.slot(5), b.offsets[5]);
  EXPECT_EQ(r.slot(6), -1);  // the newest stream is still never loaded
  EXPECT_EQ(r.slot(3, 1), 4);

  // A newer section that names the older stream itself still leaves it unloaded.
  PdfBuilder c = xrefStreamFile(true);
  const int64_t stm = c.offsets[5];
  c.xrefStream(6, {{5, 1, stm, 0}, {6, 1, c.size(), 0}}, "/Size 7 /Root 1 0 R /Prev " + std::to_string(stm));
  XrefRun s(c.data);
  s.open();
  EXPECT_EQ(s.readError, "");
  EXPECT_EQ(s.slot(5), -1);
}

TEST(Xref, HybridFile) {
  PdfBuilder b;
  b.obj(1, catalog());
  b.obj(2, pages());
  b.obj(3, page());
  b.obj(6, "<< /Type /ObjStm /N 2 /First 8 /Length 10 >>\nstream\n0123456789\nendstream");
  // The stream knows objects 4 and 5 in object stream 6, and calls 3 compressed.
  const int64_t stm = b.xrefStream(7, {{3, 2, 6, 0}, {4, 2, 6, 0}, {5, 2, 6, 1}}, "/Size 8", true, 4, 2, false);
  // The classic table lists 4 as free and leaves 5 out.
  b.classic({{0, -1}, {1, b.offsets[1]}, {2, b.offsets[2]}, {3, b.offsets[3]}, {4, -1}, {6, b.offsets[6]}},
            "/Size 8 /Root 1 0 R /XRefStm " + std::to_string(stm));
  XrefRun r(b.data);
  r.open();
  EXPECT_EQ(r.readError, "");
  EXPECT_EQ(r.slot(3), b.offsets[3]);  // classic entries win
  EXPECT_EQ(r.slot(4), -1);            // listed as free stays free
  EXPECT_EQ(r.slot(5), 1);             // only the stream has it
  EXPECT_EQ(r.slot(5, 1), 6);
  EXPECT_EQ(r.table.objStmMark.at(6), b.offsets[6]);
  EXPECT_EQ(r.trailerInt("XRefStm"), stm);  // the classic trailer, not the stream's
}

TEST(Xref, RebuildAfterBrokenStartxref) {
  PdfBuilder b;
  b.obj(1, catalog());
  b.obj(2, "<< /Old true >>");
  b.obj(3, page(), 1);
  b.obj(2, pages());          // same generation later in the file: wins
  const int64_t gen1 = b.offsets[3];
  b.obj(3, "<< /Gen0 true >>");  // lower generation after a higher one: ignored
  b.data += "trailer\n<< /Size 4 /Root 1 0 R /Marker 1 >>\n";
  b.data += "trailer\n<< /Size 4 /NoRoot true >>\n";
  b.data += "startxref\n999999\n%%EOF\n";
  XrefRun r(b.data);
  r.open();
  EXPECT_NE(r.readError, "");
  EXPECT_EQ(r.slot(1), b.offsets[1]);
  EXPECT_EQ(r.slot(2), b.offsets[2]);
  EXPECT_EQ(r.slot(3), gen1);
  EXPECT_EQ(r.trailerInt("Marker"), 1);  // the last trailer with Root
  EXPECT_EQ(r.status.back(), "Rebuilding xref table");
}

TEST(Xref, RebuildKeepsSlotsTheFailedReadingStored) {
  // The xref stream is read, then its broken Prev chain fails the reading;
  // the rebuild keeps the compressed entries it cannot find by scanning.
  PdfBuilder b = xrefStreamFile(false);
  std::string d = b.data;
  d.replace(d.find("/Size 6 /Root"), 13, "/Size 6 /Prev 3 /Root");
  d += "trailer\n<< /Size 6 /Root 1 0 R >>\n";
  XrefRun r(d);
  r.open();
  EXPECT_EQ(r.slot(1), b.offsets[1]);
  EXPECT_EQ(r.slot(3, 1), 4);
}

TEST(Xref, ReadErrors) {
  struct Case {
    std::string data;
    std::string message;  // prefix
  } cases[] = {
      {"%PDF-1.4\nstartxref x\n%%EOF", "readXref startxref is not followed by a number"},
      // No section at the offset: the forward search for "xref" ends in the
      // "startxref" keyword, which is no section either.
      {"%PDF-1.4\n1 0 obj\n<<>>\nendobj\nstartxref\n9\n%%EOF", "readXrefSection"},
      {"%PDF-1.4\n1 0 obj\n<<>>\nendobj\nstartxref\n9\n%%EOF\n" + std::string(2000, ' '), "readXrefSection"},
      {"%PDF-1.4\nxref\n/A 1\ntrailer\n<</Size 1>>\nstartxref\n9\n%%EOF",
       "readXrefSection Object number of the first object in this xref subsection not found"},
      {"%PDF-1.4\nxref\n0 x\ntrailer\n<</Size 1>>\nstartxref\n9\n%%EOF",
       "readXrefSection Number of entries in this xref subsection not found"},
      {"%PDF-1.4\nxref\n0 1\n0000000000 65535 x\r\ntrailer\n<</Size 1>>\nstartxref\n9\n%%EOF",
       "readXrefSection Invalid cross-reference entry in this xref subsection"},
      // A count the rest of the file cannot hold fails like a bad entry.
      {"%PDF-1.4\nxref\n0 99999999\n0000000000 65535 f\r\ntrailer\n<</Size 1>>\nstartxref\n9\n%%EOF",
       "readXrefSection Invalid cross-reference entry in this xref subsection"},
      {"%PDF-1.4\nxref\n0 1\n0000000000 65535 f\r\ntrailer\n<</NoSize 1>>\nstartxref\n9\n%%EOF",
       "readXrefSection Invalid trailer dictionary"},
  };
  for (const auto& c : cases) {
    XrefRun r(c.data);
    try {
      r.readOnly();
      ADD_FAILURE() << "no error: " << c.data;
    } catch (const EPDFError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what() << " for " << c.data;
      EXPECT_NE(std::string(e.what()).find(" at file pointer "), std::string::npos);
    }
    EXPECT_EQ(r.table.Trailer, nullptr);  // a failed reading leaves no trailer
  }
}

TEST(Xref, XrefStreamOnlyFileIsRebuiltFromItsNewestStream) {
  // No trailer dictionary anywhere and a broken startxref: the newest xref
  // stream stands in for the trailer, and its entries still place object 3
  // inside object stream 4, where the scan cannot see it.
  PdfBuilder b = xrefStreamFile(true);
  std::string d = b.data;
  d.replace(d.rfind("startxref\n") + 10, std::to_string(b.offsets[5]).size(), "1");
  XrefRun r(d);
  r.open();
  EXPECT_NE(r.readError, "");
  EXPECT_EQ(r.trailerInt("Size"), 6);
  EXPECT_EQ(r.slot(1), b.offsets[1]);
  EXPECT_EQ(r.slot(3), 0);
  EXPECT_EQ(r.slot(3, 1), 4);
  EXPECT_EQ(r.slot(5), -1);  // the xref stream itself
}

TEST(Xref, RebuildWithoutAnyTrailerTakesTheLastCatalog) {
  // Neither a trailer nor an xref stream: the last object of Type Catalog
  // becomes the Root; with no catalog either, the rebuild fails.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Old true >>");
  b.obj(2, pages());
  b.obj(7, "<< /Type /Catalog /Pages 2 0 R >>");
  b.data += "startxref\n1\n%%EOF\n";
  XrefRun r(b.data);
  r.open();
  ASSERT_NE(r.table.Trailer, nullptr);
  TPDFObject* root = r.table.Trailer->ValueByName("Root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->getType(), PDF_REFERENCE);
  EXPECT_EQ(root->objectNumber(), 7);

  PdfBuilder none;
  none.obj(2, pages());
  none.data += "startxref\n1\n%%EOF\n";
  XrefRun r2(none.data);
  try {
    r2.open();
    ADD_FAILURE();
  } catch (const EPDFError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("rebuildXref Trailer not found. at file pointer", 0), 0u) << e.what();
  }
}

TEST(Xref, HostileTablesStayBounded) {
  // Absurd sizes and numbers must neither allocate nor loop without bound.
  const std::string root = "/Root 1 0 R";
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"huge Size", "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<</Size 99999999999 " + root + ">>\n"},
      {"negative Size", "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<</Size -5 " + root + ">>\n"},
      {"subsection past the cap", "xref\n8388608 2\n0000000017 00000 n\r\n0000000017 00000 n\r\ntrailer\n<</Size 3 " + root + ">>\n"},
      {"subsection at the int64 limit", "xref\n9223372036854775807 2\n0000000017 00000 n\r\n0000000017 00000 n\r\ntrailer\n<</Size 3 " + root + ">>\n"},
      {"stream Index at the int64 limit", "1 0 obj\n<</Type/XRef/Size 3/W[1 1 1]/Index[9223372036854775807 2]/Length 6>>stream\n\x01\x09\x00\x01\x09\x00\nendstream\nendobj\n"},
      {"stream W above 8", "1 0 obj\n<</Type/XRef/Size 3/W[9 1 1]/Length 3>>stream\nabc\nendstream\nendobj\n"},
      {"stream W negative", "1 0 obj\n<</Type/XRef/Size 3/W[1 -1 1]/Length 3>>stream\nabc\nendstream\nendobj\n"},
      {"stream W all zero", "1 0 obj\n<</Type/XRef/Size 99999999/W[0 0 0]/Length 0>>stream\n\nendstream\nendobj\n"},
      {"stream huge Index", "1 0 obj\n<</Type/XRef/Size 3/W[1 1 1]/Index[0 2000000000 5 -3 -7 2]/Length 6>>stream\n\x01\x09\x00\x01\x09\x00\nendstream\nendobj\n"},
      {"stream Prev loop", "1 0 obj\n<</Type/XRef/Size 3/W[1 1 1]/Prev 9/Length 3>>stream\n\x01\x09\x00\nendstream\nendobj\n"},
      {"stream Size past the cap", "1 0 obj\n<</Type/XRef/Size 2000000000/W[1 1 1]/Index[0 1]/Length 3>>stream\n\x01\x09\x00\nendstream\nendobj\n"},
      {"rebuild with huge numbers", "99999999999 0 obj\n<<>>\nendobj\n8388608 0 obj\n<<>>\nendobj\n-4 0 obj\n<<>>\nendobj\ntrailer\n<<" + root + ">>\n"},
  };
  for (const auto& c : cases) {
    std::string d = "%PDF-1.5\n" + c.body + "startxref\n9\n%%EOF\n";
    XrefRun r(d);
    try {
      r.open();
    } catch (const EPDFError&) {
      // refusing is fine; the bounds are what is tested
    }
    EXPECT_LE(r.table.xref.size(), 2u * 8388608u) << c.name;
    EXPECT_LE(r.table.xref.size(), 64u) << c.name;
  }
}

}  // namespace
