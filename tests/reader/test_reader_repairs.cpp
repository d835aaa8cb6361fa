// Damaged and unusual files that other readers open, each a small fixture in
// tests/fixtures/reader/repairs (make.py there writes them): page counts and
// decoded data are checked against qpdf where it reads the file too.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "pdf_reader.h"

namespace {

std::string fixture(const std::string& name) {
  return std::string(JT_SOURCE_DIR) + "/tests/fixtures/reader/repairs/" + name;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string runCmd(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool haveQpdf() {
  static const bool have = std::system("qpdf --version >/dev/null 2>&1") == 0;
  return have;
}

// qpdf's page count, -1 when it cannot read the pages.
int qpdfPages(const std::string& path) {
  const std::string out = runCmd("qpdf --show-npages '" + path + "' 2>/dev/null");
  int n = -1;
  return std::sscanf(out.c_str(), "%d", &n) == 1 ? n : -1;
}

std::string qpdfStreamData(const std::string& path, int obj) {
  return runCmd("qpdf --show-object=" + std::to_string(obj) + " --filtered-stream-data '" + path +
                "' 2>/dev/null");
}

class ReaderRepairs : public ::testing::Test {
 protected:
  ReaderRepairs() : scope_(heap_) {}
  // The merge engine's arguments.
  std::unique_ptr<TPDFReader> open(const std::string& name) {
    return std::make_unique<TPDFReader>(fixture(name), "", false, -1, false, 1);
  }
  TObjectHeap heap_;
  TObjectScope scope_;
};

}  // namespace

TEST_F(ReaderRepairs, PageCountsAgreeWithQpdf) {
  struct Case {
    const char* file;
    int pages;
    const char* qpdfDiffers;  // why qpdf is no oracle for this file, or nullptr
  } cases[] = {
      // Xref streams decoded through the whole filter chain; the pages sit in
      // an object stream, so only the stream's entries reach them.
      {"xref-stream-hex-flate.pdf", 2, nullptr},
      {"xref-stream-run-length.pdf", 2, nullptr},
      {"xref-stream-filter-null.pdf", 2, nullptr},
      // Tables read without error that reach no catalog: rebuilt.
      {"prev-names-itself.pdf", 3, nullptr},
      {"subsection-past-the-cap.pdf", 2, "qpdf looks for /Root in the table it read and gives up"},
      // Damaged trailers.
      {"trailer-damaged.pdf", 2, nullptr},
      {"no-trailer-catalog.pdf", 2, "qpdf needs a trailer dictionary to recover a file"},
      {"object-stream-header-contradicts.pdf", 1, nullptr},
      {"stream-parameters.pdf", 1, nullptr},
      {"object-header-damaged.pdf", 2, "qpdf counts the missing page object as a page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = fixture(c.file);
    if (haveQpdf()) {
      if (c.qpdfDiffers) EXPECT_NE(qpdfPages(path), c.pages) << c.qpdfDiffers;
      else EXPECT_EQ(qpdfPages(path), c.pages);
    }
    std::unique_ptr<TPDFReader> r;
    ASSERT_NO_THROW(r = open(c.file));
    EXPECT_EQ(r->getNumberOfPages(), c.pages);
    for (int32_t p = 1; p <= r->getNumberOfPages(); ++p) EXPECT_NE(r->getPageObject(p), nullptr) << p;
    // The reader over bytes takes the same road.
    std::unique_ptr<TPDFReader> m;
    try {
      m = TPDFReader::CreateFromMemory(readFile(path));
    } catch (const EPDFError& e) {
      FAIL() << e.what();
    }
    EXPECT_EQ(m->getNumberOfPages(), c.pages);
  }
}

TEST_F(ReaderRepairs, RebuiltTablesTakeTheNewestObjects) {
  // The update that named itself as Prev rotated page 3; the rebuild keeps
  // the later copy of object 5.
  auto r = open("prev-names-itself.pdf");
  ASSERT_EQ(r->getNumberOfPages(), 3);
  EXPECT_EQ(r->getPageRotation(3), 90);
  EXPECT_EQ(r->getPageRotation(1), 0);
}

TEST_F(ReaderRepairs, DamagedTrailerKeepsWhatMatters) {
  // qpdf keeps Root 1 0 R, Info 5 0 R and the ID of this trailer.
  auto r = open("trailer-damaged.pdf");
  ASSERT_NE(r->Trailer, nullptr);
  for (auto [key, num] : {std::pair{"Root", 1}, std::pair{"Info", 5}}) {
    TPDFObject* v = r->Trailer->ValueByName(key);
    ASSERT_NE(v, nullptr) << key;
    EXPECT_EQ(v->getType(), PDF_REFERENCE) << key;
    EXPECT_EQ(v->objectNumber(), num) << key;
  }
  auto* id = r->Trailer->ValueByName("ID");
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(id->getType(), PDF_ARRAY);
  EXPECT_EQ(static_cast<TPDFArray*>(id)->itemCount(), 2);
  auto* info = r->getDirectPDFObject(r->Trailer->ValueByName("Info"), false);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->getType(), PDF_DICTIONARY);
}

TEST_F(ReaderRepairs, ObjectStreamHeaderDecidesByNumber) {
  // The header's first pair names the stream itself: object 3 is found by
  // its number, object 7 (not in the header) is missing, as qpdf shows.
  auto r = open("object-stream-header-contradicts.pdf");
  TPDFObject* page = r->getPDFObject(3, false);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->getType(), PDF_DICTIONARY);
  EXPECT_EQ(getTypeName(static_cast<TPDFDictionary*>(page)), "Page");
  EXPECT_EQ(r->getPDFObject(7, false), nullptr);
  if (haveQpdf()) {
    EXPECT_EQ(runCmd("qpdf --show-object=7 '" + fixture("object-stream-header-contradicts.pdf") + "' 2>/dev/null"),
              "null\n");
  }
}

TEST_F(ReaderRepairs, StreamDataAgreeWithQpdf) {
  const std::string rows = "0 0 m 200 200 l S\n0 0 m 200 200 l S\n0 0 m 200 200 l S\n0 0 m 200 200 l S\n";
  struct Case {
    int obj;
    const char* what;
    std::string data;
  } cases[] = {
      {5, "PNG predictor with DecodeParms by reference", rows},
      {7, "DecodeParms array holding a reference", rows},
      {8, "Identity crypt filter before Flate", "identity crypt filter"},
      {9, "crypt filter without parameters", "crypt filter without parameters"},
      {10, "LZW stopped by a bad code after a clear", "AB"},
  };
  const std::string path = fixture("stream-parameters.pdf");
  auto r = open("stream-parameters.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* s = r->getPDFObject(c.obj, false);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->getType(), PDF_STREAM);
    EXPECT_EQ(r->getStreamBytes(static_cast<TPDFStream*>(s)), c.data);
    if (haveQpdf()) {
      EXPECT_EQ(qpdfStreamData(path, c.obj), c.data);
    }
  }
  // The page's own Rotate by reference (pdfinfo reports 90 as well).
  EXPECT_EQ(r->getPageRotation(1), 90);
  // XMP facts read through a crypt filter.
  EXPECT_TRUE(r->isPDFA);
  EXPECT_EQ(r->PDFA_part, "2");
  EXPECT_EQ(r->PDFA_conformance, "B");
}

TEST_F(ReaderRepairs, IdentityCryptFilterKeepsDataInTheClear) {
  // An encrypted file whose update adds a stream under the Identity crypt
  // filter: it is not decrypted, whatever the file's stream cipher.
  const std::string path = fixture("encrypted-identity-crypt.pdf");
  auto r = open("encrypted-identity-crypt.pdf");
  ASSERT_TRUE(r->isEncrypted());
  EXPECT_EQ(r->getNumberOfPages(), 1);
  auto* s = r->getPDFObject(5, false);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->getType(), PDF_STREAM);
  EXPECT_EQ(r->getStreamBytes(static_cast<TPDFStream*>(s)), "stored in the clear");
  if (haveQpdf()) {
    EXPECT_EQ(qpdfStreamData(path, 5), "stored in the clear");
  }
}

TEST_F(ReaderRepairs, DamagedObjectHeaderIsAMissingObject) {
  auto r = open("object-header-damaged.pdf");
  EXPECT_EQ(r->getPDFObject(4, false), nullptr);
  ASSERT_EQ(r->getNumberOfPages(), 2);
  EXPECT_EQ(r->getPageObject(2)->objectNumber(), 5);
}

TEST_F(ReaderRepairs, ShortConstructorsReadPartially) {
  // (file, password, memUsage) and (file, memUsage): partial reading, memory
  // mode 1, no signature search; the page list is read on first use.
  std::unique_ptr<TPDFReader> readers[] = {
      std::make_unique<TPDFReader>(fixture("prev-names-itself.pdf"), "", 0),
      std::make_unique<TPDFReader>(fixture("prev-names-itself.pdf"), 0),
  };
  for (auto& r : readers) {
    EXPECT_TRUE(r->partialRead());
    EXPECT_EQ(r->MemUsage(), 1);
    ASSERT_NE(r->getPageObject(3), nullptr);
    EXPECT_EQ(r->getNumberOfPages(), 3);
    EXPECT_EQ(r->getPageRotation(3), 90);
  }
}
