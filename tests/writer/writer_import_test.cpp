// Pages imported from generated inputs into new files: the output must pass
// qpdf --check, keep page count and boxes, and render like its sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <memory>

#include "pdf_exception.h"
#include "pdf_reader.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "writer_test_support.h"

namespace {

// The two fonts' BaseFont names are counted in the outputs to prove a shared font is written once.
const char* kFontHelv = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
const char* kFontTimes = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";

// The fill sits inside q/Q so its colour does not carry over to the text. color is three numbers
// as text, for example "1 0 0".
std::string content(const std::string& color, const std::string& label) {
  return "q " + color + " rg 20 20 120 60 re f Q BT /F1 18 Tf 30 120 Td (" + label + ") Tj ET";
}

// Three pages; two of them take MediaBox, Rotate and Resources from an
// intermediate page-tree node, the third from the root.
std::string fixtureInherited() {
  // The references assume each object's number is its position in the list, counting from 1.
  // Object 7's "/Unused [99 0 R]" points past the ten objects; the output must turn it into null.
  // Page 5 also has its own CropBox.
  return wt::buildPdf(
      {
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 3 /MediaBox [0 0 300 200] >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 300] "
          "/Rotate 90 /Resources << /Font << /F1 6 0 R >> >> >>",
          "<< /Type /Page /Parent 3 0 R /Contents 8 0 R >>",
          "<< /Type /Page /Parent 3 0 R /Contents 9 0 R /CropBox [10 10 190 290] >>",
          kFontHelv,
          "<< /Type /Page /Parent 2 0 R /Contents 10 0 R /Resources << /Font << /F1 6 0 R >> "
          "/Unused [99 0 R] >> >>",
          wt::streamObj("", content("1 0 0", "Inherited A1")),
          wt::streamObj("", content("0 1 0", "Inherited A2")),
          wt::streamObj("", content("0 0 1", "Root box A3")),
      },
      1);
}

// Two pages sharing one font; the second has a Flate content stream, an
// image and a link annotation.
std::string fixtureSharedFont() {
  std::string img;
  // 16 pixels of 3 bytes give the 48 bytes a 4x4 DeviceRGB image at 8 bits needs.
  for (int i = 0; i < 16; ++i) img += (i % 2) ? std::string("\xFF\x00\x00", 3) : std::string("\x00\x00\xFF", 3);
  // Font 5 is referenced by both pages. Page 4's content is compressed here with zlib, and its
  // link annotation targets page 3.
  return wt::buildPdf(
      {
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 250 250] /Resources << /Font << /F1 5 0 R >> >> "
          "/Contents 6 0 R >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 250 250] /Resources << /Font << /F1 5 0 R >> "
          "/XObject << /Im1 8 0 R >> >> /Contents 7 0 R /Annots [9 0 R] >>",
          kFontTimes,
          wt::streamObj("", content("0.5 0.2 0.8", "Shared B1")),
          wt::streamObj("/Filter /FlateDecode",
                        wt::zlibCompress(content("0.9 0.6 0.1", "Shared B2") + " q 80 0 0 80 150 150 cm /Im1 Do Q")),
          wt::streamObj("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8",
                        img),
          "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border [0 0 0] /Dest [3 0 R /Fit] >>",
      },
      1);
}

class WriterImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body.
    if (!wt::haveTool("qpdf") || !wt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf/pdftoppm missing";
    a = wt::outPath("fixture_inherited.pdf");
    b = wt::outPath("fixture_shared.pdf");
    wt::writeFile(a, fixtureInherited());
    wt::writeFile(b, fixtureSharedFont());
    // Both fixtures must pass qpdf themselves, so each test starts from accepted inputs.
    ASSERT_EQ(wt::qpdfCheck(a), 0);
    ASSERT_EQ(wt::qpdfCheck(b), 0);
  }
  std::string a, b;
  TObjectHeap heap;
  TObjectScope scope{heap};
};

std::string pageBoxes(const std::string& pdf, int page) {
  // Only the size, rotation, MediaBox and CropBox lines of the one page are kept.
  return wt::run("pdfinfo -box -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                 wt::shellQuote(pdf) + " | grep -E '^Page +[0-9]+ +(size|rot|MediaBox|CropBox)'")
      .output;
}

TEST_F(WriterImport, PagesOfTwoInputsKeepBoxesAndRendering) {
  const std::string out = wt::outPath("import_two_inputs.pdf");
  auto ra = std::make_unique<TPDFReader>(a, "", false, -1, false, 1);
  auto rb = std::make_unique<TPDFReader>(b, "", false, -1, false, 1);
  TWritePagesOptions pagesOnly;
  pagesOnly.documentParts = false;  // the page import alone
  // Three pages of a plus two of b give five.
  int32_t pages = writePagesToFile({{ra.get(), {}}, {rb.get(), {}}}, out, pagesOnly);
  ra.reset();
  rb.reset();
  ASSERT_EQ(pages, 5);
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  EXPECT_EQ(wt::qpdfPages(out), 5);

  struct Src {
    std::string file;
    int page;
  };
  // srcs[i] is the source of output page i + 1.
  const Src srcs[] = {{a, 1}, {a, 2}, {a, 3}, {b, 1}, {b, 2}};
  for (int i = 0; i < 5; ++i) {
    std::string want = pageBoxes(srcs[i].file, srcs[i].page);
    std::string got = pageBoxes(out, i + 1);
    // The page numbers in pdfinfo's lines differ; compare what follows them.
    auto strip = [](std::string s) {
      std::string r;
      for (size_t p = 0; p < s.size();) {
        size_t e = s.find('\n', p);
        std::string line = s.substr(p, e == std::string::npos ? std::string::npos : e - p);
        // Searching from index 5 skips "Page " and its number, landing on the first of s, M, C or
        // r. For example, "Page    3 size: ..." keeps "size: ...".
        size_t k = line.find_first_of("sMCr", 5);
        r += line.substr(k == std::string::npos ? 0 : k) + "\n";
        if (e == std::string::npos) break;
        p = e + 1;
      }
      return r;
    };
    EXPECT_EQ(strip(got), strip(want)) << "page " << i + 1;
    std::string pa = wt::renderPage(srcs[i].file, srcs[i].page);
    std::string pb = wt::renderPage(out, i + 1);
    ASSERT_FALSE(pa.empty());
    EXPECT_TRUE(pa == pb) << "page " << i + 1 << " renders differently";
  }
  std::string data = wt::readFile(out);
  // The shared font is written once; the annotation waits for its import,
  // and its reserved Annots number holds an empty array meanwhile.
  EXPECT_EQ(wt::countOf(data, "/BaseFont/Times-Roman"), 1u);
  EXPECT_EQ(wt::countOf(data, "/BaseFont/Helvetica"), 1u);
  EXPECT_EQ(wt::countOf(data, "/Subtype/Link"), 0u);
  // This matches an object whose whole body is an empty array: the placeholder for b's page 2
  // annotations.
  EXPECT_EQ(wt::countOf(data, "obj\r\n[]\r\nendobj"), 1u);
  // A reference beyond the input's numbers is not left pointing elsewhere.
  EXPECT_NE(data.find("/Unused[null]"), std::string::npos);
  // Stream data copied as is: the Flate stream stays compressed.
  EXPECT_EQ(wt::countOf(data, "/Filter/FlateDecode"), 1u);
}

TEST_F(WriterImport, CrossReferenceStreamOutput) {
  const std::string out = wt::outPath("import_xref_stream.pdf");
  auto ra = std::make_unique<TPDFReader>(a, "", false, -1, false, 1);
  TWritePagesOptions opt;
  opt.compressObjects = true;
  // The single input a has three pages.
  ASSERT_EQ(writePagesToFile({{ra.get(), {}}}, out, opt), 3);
  ra.reset();
  std::string data = wt::readFile(out);
  // With object compression requested, the output must have no trailer keyword anywhere; its
  // cross-reference must be a stream.
  EXPECT_EQ(wt::countOf(data, "trailer"), 0u);
  EXPECT_NE(data.find("/Type/XRef"), std::string::npos);
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  for (int p = 1; p <= 3; ++p) EXPECT_EQ(wt::renderPage(a, p), wt::renderPage(out, p)) << p;
}

TEST_F(WriterImport, SamePageTwiceSharesResources) {
  const std::string out = wt::outPath("import_twice.pdf");
  auto rb = std::make_unique<TPDFReader>(b, "", false, -1, false, 1);
  // Pages 2, 1 and 2 of b, in that order. The image and Times font must still be written only
  // once.
  int32_t pages = writePagesToFile({{rb.get(), {2, 1, 2}}}, out);
  rb.reset();
  ASSERT_EQ(pages, 3);
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  std::string data = wt::readFile(out);
  EXPECT_EQ(wt::countOf(data, "/Subtype/Image"), 1u);
  EXPECT_EQ(wt::countOf(data, "/BaseFont/Times-Roman"), 1u);
  EXPECT_EQ(wt::renderPage(out, 1), wt::renderPage(out, 3));
  EXPECT_EQ(wt::renderPage(b, 1), wt::renderPage(out, 2));
}

// The queueing page import: nothing is written before writeObjects, the
// same page twice shares its resources, and the pages render as their
// sources without their annotations.
TEST_F(WriterImport, QueuedPageImportWritesAtWriteObjects) {
  const std::string out = wt::outPath("import_queued.pdf");
  auto rb = std::make_unique<TPDFReader>(b, "", false, -1, false, 1);
  {
    TPDFWriter w(out, false, true, 1);
    w.initReaderImport(rb.get());
    w.writeHeader();
    // The header is flushed before measuring, so the size counts its bytes.
    w.flushBuffer();
    const auto headerSize = std::filesystem::file_size(out);
    for (int page : {2, 1, 2}) w.addPageObjects(rb.get(), page, false);
    w.flushBuffer();
    // After three queued pages and another flush, the file is still only the header, yet the
    // writer already reports three pages.
    EXPECT_EQ(std::filesystem::file_size(out), headerSize);
    EXPECT_EQ(w.getNumberOfPages(), 3);
    // endReaderImport comes before finishOutput, which writes the output.
    w.endReaderImport();
    finishOutput(w);
  }
  rb.reset();
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  EXPECT_EQ(wt::qpdfPages(out), 3);
  const std::string data = wt::readFile(out);
  EXPECT_EQ(wt::countOf(data, "/Subtype/Image"), 1u);
  EXPECT_EQ(wt::countOf(data, "/BaseFont/Times-Roman"), 1u);
  EXPECT_EQ(wt::countOf(data, "/Subtype/Link"), 0u);
  // Every reference names a written object (the input's page-tree nodes are
  // not among them).
  for (size_t at = data.find(" 0 R"); at != std::string::npos; at = data.find(" 0 R", at + 1)) {
    size_t from = at;
    while (from > 0 && std::isdigit(static_cast<unsigned char>(data[from - 1]))) --from;
    const std::string num = data.substr(from, at - from);
    // The leading newline keeps "10" from matching inside "110 0 obj".
    EXPECT_NE(data.find("\n" + num + " 0 obj"), std::string::npos) << num << " 0 R";
  }
  EXPECT_EQ(wt::renderPage(b, 2), wt::renderPage(out, 1));
  EXPECT_EQ(wt::renderPage(b, 1), wt::renderPage(out, 2));
  EXPECT_EQ(wt::renderPage(out, 1), wt::renderPage(out, 3));
}

// The split engine hands in a page dictionary it prepared itself and picks
// a subset of pages.
TEST_F(WriterImport, PreparedPageDictionaryAndPageSubset) {
  const std::string out = wt::outPath("import_prepared.pdf");
  auto ra = std::make_unique<TPDFReader>(a, "", false, -1, false, 1);
  {
    TPDFWriter w(out, false, true, 1);
    w.initReaderImport(ra.get());
    w.writeHeader();
    // The copy of a's page 3 gets Rotate 180 and becomes output page 1. a's page 1 follows as
    // output page 2.
    auto* prepared = static_cast<TPDFDictionary*>(copyPDFObject(ra->getPageObject(3)));
    ASSERT_TRUE(prepared);
    prepared->addNumberItem("Rotate", 180);
    w.importPageObjects(ra.get(), 3, prepared, false);  // the import takes it over
    w.importPageObjects(ra.get(), 1, nullptr, false);
    EXPECT_EQ(w.PrevPages, 0);
    finishOutput(w);
  }
  // importedPages is indexed from 0: entry 2 is page 3, marked even though it came in through the
  // prepared dictionary, and entry 1 is page 2, never imported.
  EXPECT_FALSE(ra->importedPages.at(1));
  EXPECT_TRUE(ra->importedPages.at(2));
  ra.reset();
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  // pdfinfo must report a rotation of 180 for output page 1.
  EXPECT_NE(pageBoxes(out, 1).find("rot:   180"), std::string::npos) << pageBoxes(out, 1);
  EXPECT_EQ(wt::renderPage(a, 1), wt::renderPage(out, 2));
}

TEST_F(WriterImport, AnnotsAreSetAsideWithReservedNumbers) {
  TPDFWriter w(wt::outPath("annots_records.pdf"), false, true, 1);
  auto rb = std::make_unique<TPDFReader>(b, "", false, -1, false, 1);
  w.initReaderImport(rb.get());
  w.writeHeader();
  w.importPageObjects(rb.get(), 1, nullptr, false);
  w.importPageObjects(rb.get(), 2, nullptr, false);
  // Page 1 of b has no Annots, so its page 2 is the only one that gives a record.
  ASSERT_EQ(w.OldAnnotsObjects.size(), 1u);
  EXPECT_EQ(w.OldAnnotsObjects[0].page, 2);
  EXPECT_GT(w.OldAnnotsObjects[0].objNumber, 0);
  ASSERT_TRUE(w.OldAnnotsObjects[0].objs);
  EXPECT_EQ(w.OldAnnotsObjects[0].objs->getType(), PDF_ARRAY);
  EXPECT_EQ(w.getNumberOfPages(), 2);
  // Both pages of b are marked as imported, at indices 0 and 1.
  EXPECT_TRUE(rb->importedPages.at(0));
  EXPECT_TRUE(rb->importedPages.at(1));

  // With removeAnnotations nothing is set aside and no number reserved.
  TPDFWriter w2(wt::outPath("annots_removed.pdf"), false, true, 1);
  w2.setRemoveAnnotations(true);
  w2.initReaderImport(rb.get());
  w2.writeHeader();
  w2.importPageObjects(rb.get(), 2, nullptr, false);
  EXPECT_TRUE(w2.OldAnnotsObjects.empty());
}

TEST_F(WriterImport, StructParentsShiftedIntoTheMergedTree) {
  const std::string in = wt::outPath("structparents.pdf");
  // The single page has StructParents 0.
  wt::writeFile(in, wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /StructParents 0 >>"},
                                 1));
  auto r = std::make_unique<TPDFReader>(in, "", false, -1, false, 1);
  const std::string out = wt::outPath("structparents_out.pdf");
  TWritePagesOptions opt;
  opt.configure = [](TPDFWriter& w) {
    w.StructTreeRoot = TPDFDictionary::createDictionary();
    // A struct tree root and next key 12 are set before the import, so the page's key 0 is
    // expected to come out as 12.
    w.ParentTreeNextKey = 12;
  };
  writePagesToFile({{r.get(), {}}}, out, opt);
  EXPECT_NE(wt::readFile(out).find("/StructParents 12"), std::string::npos);
}

// An error while one object of a page is written fails the import instead
// of leaving a page without its resources.
TEST(WriterImportFaults, ObjectErrorFailsThePageImport) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  TPDFWriter w(wt::outPath("object_error.pdf"), false, true, 1);
  w.writeHeader();
  // Nesting far deeper than any parsed file: the serialiser refuses it.
  TPDFArray* deep = TPDFArray::createArray();
  deep->setObjectNumber(2);
  TPDFArray* cur = deep;
  // 2000 nested arrays hang below object 2, which the page reaches through "2 0 R".
  for (int i = 0; i < 2000; ++i) {
    TPDFArray* next = TPDFArray::createArray();
    cur->addItem(next);
    cur = next;
  }
  TPDFDictionary* page = TPDFDictionary::createDictionary();
  page->setObjectNumber(1);
  page->addNameItem("Type", "Page");
  page->addItem("Deep", TPDFIndirectObject::createIndirect(2));
  TPDFObjectsArray list{page, deep};
  EXPECT_THROW(w.importPageObjects(list, -1, false, false, false, nullptr), EPDFError);
  // freeAndNilSafe nulls each list entry after freeing it.
  for (TPDFObject*& o : list) freeAndNilSafe(o);
}

TEST(WriterDiskStreams, CopiesExactlyLengthBytes) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  const std::string src = wt::outPath("backing.bin");
  // The stream pointer 6 skips "HEADER", so data starts at "0123456789". The rest of the file
  // after that is 27 bytes.
  wt::writeFile(src, "HEADER0123456789TAIL-NEVER-COPIED");
  struct Case {
    int64_t length;  // -1: no Length entry
    bool readerDocument;
    std::string data;
  };
  const Case cases[] = {{10, true, "0123456789"},
                        {0, true, ""},
                        {-1, true, ""},                                // no Length in an input: nothing
                        {-1, false, "0123456789TAIL-NEVER-COPIED"},  // own swap file: the rest of it
                        {1000, true, "0123456789TAIL-NEVER-COPIED"}};  // never past the file's end
  // Each case writes its own writer to the same path. writeHeader is never called, so the file
  // holds only the object.
  for (const Case& c : cases) {
    TPDFWriter w(wt::outPath("disk_stream.pdf"), false, true, 1);
    TPDFStream* s = TPDFStream::createStream();
    s->setObjectNumber(1);
    s->FLocation = src;
    s->FStreamPointer = 6;
    s->FStreamType = DISK_STM;
    s->FReaderDocument = c.readerDocument;
    if (c.length >= 0) {
      s->Attributes()->addNumberItem("Length", c.length);
    } else {
      // removeItem drops any Length entry, so the writer has none to follow.
      s->Attributes()->removeItem("Length", true);
    }
    w.writePDFObject(s, false, true);
    w.closeFileStream();
    // The written Length is the count actually copied. Asking for 1000 yields 27, the bytes left
    // before the end of the file.
    std::string expected = "1 0 obj\r\n<</Length " + std::to_string(c.data.size()) + ">>stream\r\n" + c.data +
                           "\r\nendstream\r\nendobj\r\n";
    EXPECT_EQ(wt::readFile(wt::outPath("disk_stream.pdf")), expected) << c.length;
  }
}

TEST_F(WriterImport, IncrementalUpdateIsACompleteRevision) {
  const std::string out = wt::outPath("incremental.pdf");
  auto rb = std::make_unique<TPDFReader>(b, "", false, -1, false, 1);
  {
    TPDFWriter w(out, false, true, 1);
    w.initReaderImport(rb.get());
    w.writeHeader();
    // The first revision is complete: pages, an Info dictionary titled "First", a catalog,
    // objects, xref table and trailer.
    for (int p = 1; p <= 2; ++p) w.importPageObjects(rb.get(), p, nullptr, false);
    w.Title = "First";
    w.createInfo(true);
    w.createCatalog();
    w.writeObjects();
    w.writeXrefTable();
    w.writeTrailer();
    // The update: a new Info dictionary under the same number and one new object.
    TPDFObjectsList update;
    TPDFDictionary* info = TPDFDictionary::createDictionary();
    info->setObjectNumber(w.Info->objectNumber());
    info->addItem("Title", TPDFString::createString("Updated"));
    // The check further down relies on getLastObjectNumber and MaxObject naming the same number,
    // so this reference reaches extra.
    info->addItem("Extra", TPDFIndirectObject::createIndirect(w.getLastObjectNumber()));
    TPDFDictionary* extra = TPDFDictionary::createDictionary();
    extra->setObjectNumber(w.MaxObject());
    extra->addItem("Note", TPDFString::createString("appended"));
    update.addObject(info);
    update.addObject(extra);
    w.incrementalUpdate(&update);
    w.closeFileStream();
  }
  rb.reset();
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  // The appended trailer's Prev entry links back to the first revision.
  EXPECT_NE(wt::run("qpdf --show-object=trailer " + out).output.find("/Prev"), std::string::npos);
  auto r = std::make_unique<TPDFReader>(out, "", false, -1, false, 1);
  EXPECT_EQ(r->getNumberOfPages(), 2);
  TPDFObject* infoRef = r->Trailer->ValueByName("Info");
  auto* info = dynamic_cast<TPDFDictionary*>(r->getDirectPDFObject(infoRef, false));
  ASSERT_TRUE(info);
  TPDFString* title = info->PDFStringByName("Title");
  ASSERT_TRUE(title);
  // The reader takes Info from the newest trailer, so the title is the updated one.
  EXPECT_EQ(title->Value(), "Updated");
  auto* extra = dynamic_cast<TPDFDictionary*>(r->getDirectPDFObject(info->ValueByName("Extra"), false));
  ASSERT_TRUE(extra);
  ASSERT_TRUE(extra->PDFStringByName("Note"));
  EXPECT_EQ(extra->PDFStringByName("Note")->Value(), "appended");
}

TEST_F(WriterImport, FailedJobLeavesNoFile) {
  const std::string out = wt::outPath("aborted.pdf");
  auto ra = std::make_unique<TPDFReader>(a, "", false, -1, false, 1);
  TWritePagesOptions opt;
  opt.configure = [](TPDFWriter& w) {
    w.OnEventChange() = [](TPDFDocument* d) {
      // The handler aborts the job as soon as page 2 is announced, after page 1 has started.
      if (d->StatusMessage() == "Adding page 2") d->Abort();
    };
  };
  EXPECT_THROW(writePagesToFile({{ra.get(), {}}}, out, opt), EPDFError);
  // readFile must find nothing at the output path after the failed job.
  EXPECT_TRUE(wt::readFile(out).empty());
}

}  // namespace
