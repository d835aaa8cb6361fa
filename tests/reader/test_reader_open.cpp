// Opening files: header, cross-reference repair, catalog facts, release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reader_fixture.h"

using ::testing::HasSubstr;

// simplePdf(3) numbers its pages 3 to 5, so page 1 is object 3 and page 3 is object 5; a page
// number past the count gives null rather than an error.
TEST_F(ReaderTest, OpensSimpleFileAndReadsFacts) {
  auto r = openBytes(simplePdf(3));
  EXPECT_EQ(r->getNumberOfPages(), 3);
  EXPECT_EQ(r->PDFVersion(), "1.7");
  EXPECT_FALSE(r->isEncrypted());
  EXPECT_FALSE(r->isLinearized());
  ASSERT_NE(r->Catalog, nullptr);
  ASSERT_NE(r->RootPages, nullptr);
  EXPECT_EQ(r->getLastObjectNumber(), 6);
  TPDFDictionary* p1 = r->getPageObject(1);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1->objectNumber(), 3);
  EXPECT_EQ(r->getPageObject(3)->objectNumber(), 5);
  EXPECT_EQ(r->getPageObject(4), nullptr);
}

// A reader built from memory caches every object when it opens: objects 1 to 4 already sit in
// xrefObj, though none was asked for.
TEST_F(ReaderTest, MemoryReaderLoadsEveryObject) {
  auto r = TPDFReader::CreateFromMemory(simplePdf(2));
  EXPECT_EQ(r->getNumberOfPages(), 2);
  EXPECT_TRUE(r->loadAllPDFStreamsToMemory());
  EXPECT_EQ(r->FileName(), "MEMORY");
  for (int n = 1; n <= 4; ++n) EXPECT_NE(r->xrefObj[n], nullptr) << n;
}

TEST_F(ReaderTest, WrongStartxrefIsRebuiltByScan) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >>");
  // The second argument to finish gives a startxref that reaches no table, so the page can only be
  // found by scanning the file; MediaBox 0 0 100 200 must come back as right 100 and bottom 200.
  auto r = openBytes(b.finish("/Root 1 0 R", 7));
  EXPECT_EQ(r->getNumberOfPages(), 1);
  TPDFRect box = r->getPageSize(1);
  EXPECT_FLOAT_EQ(box.right, 100);
  EXPECT_FLOAT_EQ(box.bottom, 200);
}

// Each case must throw, and its message must contain the expected part: a file with no header, one
// with an object but no table or trailer to rebuild from, and a root number with no object behind
// it.
TEST_F(ReaderTest, FailuresRaiseWithTheirReason) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"no header", "hello world, no pdf here", "invalid PDF document!"},
      {"nothing to rebuild", "%PDF-1.4\n1 0 obj << >> endobj\n", "Xref rebuild failed: "},
      {"root not a dictionary", PdfBuilder().finish("/Root 9 0 R"), "Root"},
  };
  for (const auto& c : cases) {
    try {
      // Opening without an exception is itself a failure.
      openBytes(c.bytes);
      ADD_FAILURE() << c.name << ": opened";
    } catch (const EPDFError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.expected)) << c.name;
    }
  }
}

TEST_F(ReaderTest, MissingFileRaises) {
  EXPECT_THROW(TPDFReader("/nonexistent/dir/none.pdf", "", false, -1, false, 1), EPDFError);
}

// Only the lower-case extension selects the FDF path; an upper-case .FDF is read as PDF and
// rejected at its %FDF header.
TEST_F(ReaderTest, FdfExtensionIsCaseSensitive) {
  std::string fdf = "%FDF-1.2\n1 0 obj << /FDF << >> >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  std::string upper = writeTemp(fdf, ".FDF");
  try {
    TPDFReader r(upper, "", false, -1, false, 1);
    ADD_FAILURE() << "an .FDF file is read as PDF";
  } catch (const EPDFError& e) {
    EXPECT_THAT(e.what(), HasSubstr("invalid PDF document!"));
  }
  std::string lower = writeTemp(fdf, ".fdf");
  // Here either outcome passes, as long as any error is not the FDF-header rejection.
  try {
    TPDFReader r(lower, "", false, -1, false, 1);
  } catch (const EPDFError& e) {
    EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("invalid FDF document!")));
  }
}

TEST_F(ReaderTest, CatalogFactsExtensionsPdfaCollectionLayersSignature) {
  PdfBuilder b;
  b.obj(1,
        "<< /Type /Catalog /Pages 2 0 R /Extensions << /ADBE << /BaseVersion /1.7 "
        "/ExtensionLevel 3 >> >> /Collection << /View /D >> /OutputIntents [4 0 R] "
        "/Metadata 5 0 R /OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >> "
        "/AcroForm << /Fields [[7 0 R]] >> >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R >>");
  b.obj(4, "<< /Type /OutputIntent /S /GTS_PDFA1 >>");
  b.stream(5, "/Type /Metadata /Subtype /XML",
           "<x pdfaid:part=\"1\" pdfaid:conformance='B'/>");
  b.obj(6, "<< /Type /OCG /Name (hidden) >>");
  b.obj(7, "<< /Type /Annot /FT /Sig /V 8 0 R >>");
  b.obj(8, "<< /Contents <00> /ByteRange [0 1 2 3] >>");
  // checkIfSigned is needed for isSigned; the signature field is found even though it sits in an
  // array nested inside Fields, and the PDF/A part and conformance are read whichever quote style
  // the metadata uses.
  auto r = openBytes(b.finish("/Root 1 0 R"), "", false, -1, /*checkIfSigned*/ true);
  EXPECT_EQ(r->PDFVersion(), "1.7");
  EXPECT_EQ(r->PDFExtensionLevel(), 3);
  EXPECT_TRUE(r->isCollection());
  EXPECT_TRUE(r->isPDFA);
  EXPECT_EQ(r->PDFA_part, "1");
  EXPECT_EQ(r->PDFA_conformance, "B");
  ASSERT_NE(r->OCGs, nullptr);
  ASSERT_NE(r->OFFLayers, nullptr);
  EXPECT_EQ(r->OFFLayers->itemCount(), 1);
  EXPECT_TRUE(r->isSigned());
}

// Object 2 does not exist; pages 3 and 4 name it as their parent, so the root is rebuilt as object
// 2 with those two pages, while page 5, whose parent is 9, is left out.
TEST_F(ReaderTest, MissingPagesRootIsRebuiltFromPageParents) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] >>");
  b.obj(5, "<< /Type /Page /Parent 9 0 R >>");
  auto r = openBytes(b.finish());
  ASSERT_NE(r->RootPages, nullptr);
  EXPECT_EQ(r->RootPages->objectNumber(), 2);
  EXPECT_EQ(r->getNumberOfPages(), 2);
  EXPECT_FLOAT_EQ(r->getPageSize(2).right, 20);
}

// The catalog names object 50 as its page root, past every number the file holds; it is still
// found, with object 2 as its one page.
TEST_F(ReaderTest, RootNumberBeyondTheCacheIsOwnedByTheReader) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 50 0 R >>");
  b.obj(2, "<< /Type /Page /Parent 50 0 R >>");
  auto r = openBytes(b.finish());
  ASSERT_NE(r->RootPages, nullptr);
  EXPECT_EQ(r->getNumberOfPages(), 1);
  // Released with the reader; the sanitizer build reports any leak.
}

TEST_F(ReaderTest, DestroyingNeverTouchesTheInputFile) {
  std::string path = writeTemp(simplePdf(1) , ".tmp");
  {
    TPDFReader r(path, "", false, -1, false, 1);
    r.getPageObject(1);
  }
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good());
}
