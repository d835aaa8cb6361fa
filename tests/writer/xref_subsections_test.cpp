// The classic cross-reference table in subsections: the split rule at both
// thresholds, and whole files written through the optimizing step, read back
// by qpdf and rendered like the one-section file.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "pdf_reader.h"
#include "pdf_writer.h"
#include "streams.h"
#include "writer_test_support.h"

namespace {

// Only a writer writing to memory yields text; any other stream gives an empty string.
std::string written(TPDFWriter& w) {
  w.flushBuffer();
  auto* mem = dynamic_cast<TMemoryStream*>(w.FS.get());
  return mem ? mem->data() : std::string();
}

// One in-use entry of 20 bytes: a ten-digit offset, generation 00000, "n" and CRLF.
std::string used(int64_t offset) {
  char b[32];
  std::snprintf(b, sizeof b, "%010lld 00000 n\r\n", static_cast<long long>(offset));
  return b;
}
// The free entry for object 0, generation 65535.
const std::string kFree = "0000000000 65535 f\r\n";

TEST(XrefSubsections, FreeRunsSplitAtTheThreshold) {
  struct Case {
    const char* what;
    TInt64Array xref;
    bool splitAtEveryFreeRun;
    std::string expected;  // after "xref\r\n"
  };
  // The index is the object number and the value its offset; 0 marks a number that was not
  // written, and slot 0 stands for the free head.
  const TInt64Array gap = {0, 100, 200, 300, 0, 0, 600};  // objects 1-3 and 6
  // With splitAtEveryFreeRun false, a free run shorter than five stays as free lines and object 0
  // is listed; a run of five or more, or a free stretch from 0 to 4, ends the subsection instead.
  const Case cases[] = {
      {"every free run ends a subsection; 0 is not listed", gap, true,
       "1 3\r\n" + used(100) + used(200) + used(300) + "6 1\r\n" + used(600)},
      {"short free runs stay as free lines; 0 is listed", gap, false,
       "0 7\r\n" + kFree + used(100) + used(200) + used(300) + kFree + kFree + used(600)},
      {"no gap, split", {0, 10, 20, 30, 40, 50}, true,
       "1 5\r\n" + used(10) + used(20) + used(30) + used(40) + used(50)},
      {"no gap, threshold 5", {0, 10, 20, 30, 40, 50}, false,
       "0 6\r\n" + kFree + used(10) + used(20) + used(30) + used(40) + used(50)},
      {"numbers 0 to 4 free", {0, 0, 0, 0, 0, 50, 60}, false, "5 2\r\n" + used(50) + used(60)},
      {"a run of five splits", {0, 10, 0, 0, 0, 0, 0, 70}, false,
       "0 2\r\n" + kFree + used(10) + "7 1\r\n" + used(70)},
      {"a short run at the end stays", {0, 10, 0}, false, "0 3\r\n" + kFree + used(10) + kFree},
      {"a run at the end ends the table", {0, 10, 0}, true, "1 1\r\n" + used(10)},
      {"nothing written", {0, 0}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TObjectHeap heap;
    TObjectScope scope{heap};
    std::unique_ptr<TPDFWriter> w = TPDFWriter::createVirtual();
    // Ten bytes come first, so the table does not start at offset 0 and startXref must record that
    // offset.
    w->writeString("0123456789");
    const size_t before = written(*w).size();
    w->writeXrefSubsections(c.xref, c.splitAtEveryFreeRun);
    EXPECT_EQ(written(*w).substr(before), "xref\r\n" + c.expected);
    // startXref is the offset at which "xref" begins.
    EXPECT_EQ(w->startXref, static_cast<int64_t>(before));
  }
  // An empty table writes nothing, not even the keyword.
  TObjectHeap heap;
  TObjectScope scope{heap};
  std::unique_ptr<TPDFWriter> w = TPDFWriter::createVirtual();
  w->writeString("abc");
  // An empty table still sets startXref to the current offset, 3 here.
  w->writeXrefSubsections({}, true);
  EXPECT_EQ(written(*w), "abc");
  EXPECT_EQ(w->startXref, 3);
}

// Pages 1 and 3 of a three-page input, with numbers reserved and left
// unwritten between them so the table has gaps.
void writeWithGaps(const std::string& in, const std::string& out, bool optimize) {
  TObjectHeap heap;
  TObjectScope scope{heap};
  TPDFReader r(in, "", false, -1, false, 1);
  TPDFWriter w(out, false, true, 1);
  w.initReaderImport(&r);
  w.writeHeader();
  w.importPageObjects(&r, 1, nullptr, false);
  // Three numbers are reserved and never written between the two pages, leaving a gap in the
  // table.
  for (int i = 0; i < 3; ++i) w.getLastObjectNumber();
  w.importPageObjects(&r, 3, nullptr, false);
  w.getLastObjectNumber();
  w.createInfo(true);
  w.createCatalog();
  w.writeObjects();
  // The same input goes through both table forms, so the two outputs differ only in their tables.
  w.writeXrefTable(optimize);
  w.writeTrailer();
  w.closeFileStream();
}

TEST(XrefSubsections, OptimizedTableReadsLikeTheOneSectionTable) {
  // Both tools serve as oracles; without them the test is skipped.
  if (!wt::haveTool("qpdf") || !wt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  // Catalog 1, page tree 2, pages 3 to 5, font 6 and contents 7 to 9, each page showing its own
  // number.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>"};
  for (int p = 0; p < 3; ++p)
    objs.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(7 + p) +
                   " 0 R /Resources << /Font << /F1 6 0 R >> >> >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int p = 0; p < 3; ++p)
    objs.push_back(wt::streamObj("", "BT /F1 30 Tf 20 100 Td (Page " + std::to_string(p + 1) + ") Tj ET"));
  const std::string in = wt::outPath("xref_subsections_in.pdf");
  wt::writeFile(in, wt::buildPdf(objs, 1));
  const std::string plain = wt::outPath("xref_subsections_plain.pdf");
  const std::string optimized = wt::outPath("xref_subsections_optimized.pdf");
  writeWithGaps(in, plain, false);
  writeWithGaps(in, optimized, true);

  const std::string text = wt::readFile(optimized);
  // The last table preceded by CRLF; adding 8 skips "\r\nxref\r\n".
  const size_t xref = text.rfind("\r\nxref\r\n");
  ASSERT_NE(xref, std::string::npos);
  // Only written objects are listed, in subsections the reserved numbers
  // end; object 0 is not listed.
  std::istringstream table(text.substr(xref + 8, text.find("trailer", xref) - xref - 8));
  std::vector<std::pair<int, int>> heads;
  int entries = 0;
  for (std::string line; std::getline(table, line);) {
    // After getline drops the '\n', an in-use entry is 19 characters ending in " 00000 n\r"; any
    // other line must be a subsection head of two numbers.
    if (line.size() == 19 && line.compare(10, 9, " 00000 n\r") == 0) {
      ++entries;
    } else {
      int first = 0, count = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &first, &count), 2) << line;
      heads.emplace_back(first, count);
    }
  }
  ASSERT_GE(heads.size(), 2u);
  EXPECT_EQ(heads.front().first, 1);
  int listed = 0;
  for (size_t i = 0; i < heads.size(); ++i) {
    listed += heads[i].second;
    if (i > 0) {
      // Each subsection must start past the end of the one before, so a gap lies between them.
      EXPECT_GT(heads[i].first, heads[i - 1].first + heads[i - 1].second) << "a gap between subsections";
    }
  }
  // The counts in the heads must add up to the entry lines found.
  EXPECT_EQ(listed, entries);
  // The optimized table holds no free entry at all, object 0's included.
  EXPECT_EQ(wt::countOf(text.substr(xref), " 65535 f"), 0u);

  // qpdf takes the table (the missing free head of the list is no error to
  // it), and the pages are those of the one-section file.
  EXPECT_EQ(wt::qpdfCheck(optimized), 0) << wt::run("qpdf --check " + wt::shellQuote(optimized)).output;
  // Only pages 1 and 3 were imported.
  EXPECT_EQ(wt::qpdfPages(optimized), 2);
  for (int page = 1; page <= 2; ++page) {
    const std::string got = wt::renderPage(optimized, page);
    EXPECT_FALSE(got.empty());
    // Each page must render pixel for pixel like the one-section file.
    EXPECT_EQ(got, wt::renderPage(plain, page)) << "page " << page;
  }
}

}  // namespace
