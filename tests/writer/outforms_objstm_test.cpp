// Object streams and the cross-reference stream: packing rules, the stream's
// header and First, 200 objects per stream, records for every number, and
// whole files that qpdf checks and lists as compressed.
#include <gtest/gtest.h>

#include <map>

#include "outforms_fixture.h"
#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "streams.h"
#include "writer_test_support.h"

namespace {

using wt::outputOf;

// The decoded data of every "/Type/ObjStm" stream in the text, in order.
std::vector<std::string> objectStreamData(const std::string& text) {
  // Each stream is found by its "/Type/ObjStm" marker. The data between the next "stream\r\n" and
  // the following "\r\nendstream" is inflated. If either delimiter is missing, the scan stops and
  // returns what it has collected so far.
  std::vector<std::string> out;
  size_t p = 0;
  while ((p = text.find("/Type/ObjStm", p)) != std::string::npos) {
    // The search starts at the marker, so the stream keyword found is the one after that
    // dictionary. Only CRLF line ends around the data are recognised.
    size_t s = text.find("stream\r\n", p);
    size_t e = text.find("\r\nendstream", s);
    if (s == std::string::npos || e == std::string::npos) break;
    // Adding 8 skips the eight characters of "stream\r\n". The length e - s - 8 ends just before
    // the CRLF that precedes "endstream".
    out.push_back(flateDecode(text.substr(s + 8, e - s - 8)));
    // Resuming at the end of this stream's data keeps the same marker from being found again.
    p = e;
  }
  return out;
}

// The K entry makes the dictionary non-empty, which packing requires. A Type name is added only
// when one is given, so tests can build page or signature dictionaries with it.
TPDFDictionary* smallDict(int32_t num, const char* type = nullptr) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  if (type) d->addNameItem("Type", type);
  d->addNumberItem("K", num);
  d->setObjectNumber(num);
  return d;
}

// Members are destroyed in reverse order: the writer first, then the scope, then the heap it was
// built on. SetUp leaves each test with compression on and the header already written.
class OutformsObjStm : public ::testing::Test {
 protected:
  TObjectHeap heap;
  TObjectScope scope{heap};
  std::unique_ptr<TPDFWriter> w = TPDFWriter::createVirtual();
  void SetUp() override {
    w->setCompressObjects(true);
    w->writeHeader();
  }
};

TEST_F(OutformsObjStm, HeaderOffsetsAndFirstFollowTheObjectTexts) {
  // The test expects the object stream itself to take number 12, one past this maximum; the Parent
  // check below relies on that.
  w->setMaxObject(11);
  TPDFDictionary* a = TPDFDictionary::createDictionary();  // "<</A 1>>": 8 bytes
  a->addNumberItem("A", 1);
  a->setObjectNumber(10);
  TPDFArray* b = TPDFArray::createArray();
  b->addItem(TPDFNumber::createNumber(7));
  b->setObjectNumber(11);
  w->writePDFObject(a, false, true);
  w->writePDFObject(b, false, true);
  // The queued objects reach the output only when the stream is flushed here, before the text is
  // read back.
  w->flushObjectStream(false);
  const std::string text = outputOf(*w);
  auto data = objectStreamData(text);
  ASSERT_EQ(data.size(), 1u);
  // The header "10 0 11 8 " is ten characters, hence First 10. Object 11 starts at offset 8
  // because "<</A 1>>" is 8 bytes. The object texts follow with no separator.
  EXPECT_EQ(data[0], "10 0 11 8 <</A 1>>[7]");
  EXPECT_NE(text.find("/N 2"), std::string::npos);
  EXPECT_NE(text.find("/First 10"), std::string::npos);
  // The packed objects are recorded, not written.
  EXPECT_EQ(w->XrefTable()[10], -2);
  EXPECT_EQ(w->XrefTable()[11], -2);
  // Each packed object gets a record holding its Index within the stream (0 for object 10, 1 for
  // object 11) and its Parent, the stream's number.
  TPDFObject* rec = w->FIgnoreObjectsList->objByNum(11);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(static_cast<TPDFDictionary*>(rec)->PDFNumberByName("Index")->Value(), 1);
  EXPECT_EQ(static_cast<TPDFDictionary*>(rec)->PDFNumberByName("Parent")->Value(), 12);
  // No standalone "10 0 obj" header appears, because that object's text exists only inside the
  // stream.
  EXPECT_EQ(text.find("10 0 obj"), std::string::npos);
}

TEST_F(OutformsObjStm, TwoHundredObjectsPerStream) {
  w->setMaxObject(450);
  // 450 packable objects, so the chunking limit is crossed twice.
  for (int32_t n = 1; n <= 450; ++n) w->writePDFObject(smallDict(n), false, true);
  w->flushObjectStream(false);
  const std::string text = outputOf(*w);
  std::vector<long> counts;
  size_t pos = 0;
  // numberAfter moves pos just past each number it reads, so every pass picks up the next "/N "
  // value. The loop ends when none is left (LONG_MIN). 450 objects give 200 + 200 + 50.
  for (long n; (n = outforms::numberAfter(text, "/N ", pos, &pos)) != LONG_MIN;) counts.push_back(n);
  EXPECT_EQ(counts, (std::vector<long>{200, 200, 50}));
  auto data = objectStreamData(text);
  ASSERT_EQ(data.size(), 3u);
  // The first two streams take objects 1 to 400. The third stream's header therefore starts with
  // object 401 at offset 0, followed by the start of object 402's number.
  EXPECT_EQ(data[2].substr(0, 8), "401 0 40");
}

TEST_F(OutformsObjStm, OnlyNonEmptyDictionariesAndArraysArePacked) {
  w->setMaxObject(20);
  w->Catalog->setObjectNumber(1);
  w->Catalog->addNameItem("Type", "Catalog");
  // The catalog is refused even though it is a non-empty dictionary.
  EXPECT_FALSE(w->addToObjectStream(w->Catalog));
  TPDFDictionary* empty = TPDFDictionary::createDictionary();
  empty->setObjectNumber(2);
  TPDFArray* emptyArr = TPDFArray::createArray();
  emptyArr->setObjectNumber(3);
  TPDFStream* stm = TPDFStream::createStream();
  stm->setObjectNumber(4);
  TPDFObject* number = TPDFNumber::createNumber(5);
  number->setObjectNumber(5);
  // An empty dictionary, an empty array, a stream and a bare number are all refused. The test
  // frees each one itself afterwards.
  for (TPDFObject* o : {static_cast<TPDFObject*>(empty), static_cast<TPDFObject*>(emptyArr),
                        static_cast<TPDFObject*>(stm), number}) {
    EXPECT_FALSE(w->addToObjectStream(o));
    freePDFObject(o);
  }
  // Page and signature dictionaries are packed unless the output is linearized.
  TPDFDictionary* page = smallDict(6, "Page");
  TPDFDictionary* sig = smallDict(7, "Sig");
  EXPECT_TRUE(w->addToObjectStream(page));
  EXPECT_TRUE(w->addToObjectStream(sig));
  // The same object twice is packed once.
  EXPECT_FALSE(w->addToObjectStream(page));
  freeAndNilSafe(page);
  freeAndNilSafe(sig);
  // The Encrypt dictionary stays a plain object.
  TPDFDictionary* enc = smallDict(8);
  // Registering enc as the encryption object is what sets it apart; an equal dictionary from
  // smallDict is otherwise accepted, as page and sig show.
  w->setEncryptionObj(enc);
  EXPECT_FALSE(w->addToObjectStream(enc));
  // PDF/A-1 output has no object streams.
  w->setPDFA(true);
  w->setPDFA_part("1");
  // later is an ordinary non-empty dictionary like those accepted above, so its refusal comes from
  // the PDF/A-1 setting alone.
  TPDFDictionary* later = smallDict(9);
  EXPECT_FALSE(w->addToObjectStream(later));
  freeAndNilSafe(later);
}

// Entries of qpdf --show-xref: object number -> the line's text.
std::map<int, std::string> qpdfXref(const std::string& pdf, const std::string& password = "") {
  // A line counts only when it starts with digits that run right up to "/0: ". For example, "12/0:
  // abc" gives m[12] = "abc". Lines for other generations are ignored.
  std::map<int, std::string> m;
  std::string cmd = "qpdf --show-xref ";
  if (!password.empty()) cmd += "--password=" + wt::shellQuote(password) + " ";
  wt::CmdResult r = wt::run(cmd + wt::shellQuote(pdf));
  size_t p = 0;
  while (p < r.output.size()) {
    size_t e = r.output.find('\n', p);
    if (e == std::string::npos) e = r.output.size();
    const std::string line = r.output.substr(p, e - p);
    const size_t sep = line.find("/0: ");
    if (sep != std::string::npos && sep > 0 &&
        line.find_first_not_of("0123456789") == sep) {
      m[std::stoi(line.substr(0, sep))] = line.substr(sep + 4);
    }
    // On a last line without a newline, e equals the size, so p passes the end and the loop stops.
    p = e + 1;
  }
  return m;
}

TEST(OutformsObjStmFile, CompressedOutputChecksListsPackedObjectsAndIsSmaller) {
  if (!wt::haveTool("qpdf") || !wt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  TObjectHeap heap;
  TObjectScope scope(heap);
  const std::string src = wt::outPath("outforms_cos_src.pdf");
  wt::writeFile(src, outforms::twoPageSource("1.5"));
  const std::string classic = wt::outPath("outforms_cos_classic.pdf");
  const std::string packed = wt::outPath("outforms_cos_packed.pdf");
  // Four copies of the input, so there is something to pack.
  ASSERT_EQ(writeFilesToFile({src, src, src, src}, classic), 8);
  TWritePagesOptions opts;
  opts.compressObjects = true;
  ASSERT_EQ(writeFilesToFile({src, src, src, src}, packed, opts), 8);

  EXPECT_EQ(wt::qpdfCheck(packed), 0) << wt::run("qpdf --check " + packed).output;
  const std::string raw = wt::readFile(packed);
  // With neither a trailer keyword nor a classic xref section present, the cross-reference can
  // only be a stream.
  EXPECT_EQ(raw.find("\r\ntrailer"), std::string::npos);
  EXPECT_EQ(raw.find("\r\nxref\r\n"), std::string::npos);
  EXPECT_LT(raw.size(), wt::readFile(classic).size());

  // W: one byte of type, as many bytes as the xref stream's own offset needs,
  // two of index; Index covers every number from 0 to Size - 1.
  size_t afterW = 0;
  // afterW lands just past the middle width, where " 2]" must follow.
  const long w2 = outforms::numberAfter(raw, "/W[1 ", 0, &afterW);
  ASSERT_NE(w2, LONG_MIN);
  EXPECT_EQ(raw.substr(afterW, 3), " 2]");
  const long startxref = outforms::numberAfter(raw, "startxref\r\n");
  ASSERT_GT(startxref, 0);
  long need = 0;
  // This counts the bytes the offset needs. For 70000: 70000 → 273 → 1 → 0 gives 3. The max with 1
  // covers an offset of zero.
  for (long v = startxref; v; v >>= 8) ++need;
  EXPECT_EQ(w2, std::max(need, 1L));
  const long size = outforms::numberAfter(raw, "/Size ");
  ASSERT_GT(size, 0);
  EXPECT_NE(raw.find("/Index[0 " + std::to_string(size) + "]"), std::string::npos);

  auto xref = qpdfXref(packed);
  int compressed = 0, uncompressed = 0;
  for (auto& [n, line] : xref) {
    // rfind with position 0 matches only at the start of the line, so it works as a prefix test.
    if (line.rfind("compressed; stream", 0) == 0) ++compressed;
    if (line.rfind("uncompressed; offset", 0) == 0) ++uncompressed;
  }
  EXPECT_GT(compressed, 10);
  EXPECT_GT(uncompressed, 0);
  ASSERT_FALSE(xref.empty());
  // The highest listed object number must stay below Size.
  EXPECT_LT(xref.rbegin()->first, size);

  // Pages render like the classic output, and our reader reads every object.
  for (int page : {1, 8}) EXPECT_EQ(wt::renderPage(packed, page), wt::renderPage(classic, page));
  TPDFReader r(packed, "", false, -1, false, 1);
  ASSERT_EQ(r.getNumberOfPages(), 8);
  EXPECT_TRUE(r.isCOS());
  for (int p = 1; p <= 8; ++p) EXPECT_FALSE(r.getPageContent(p).empty());
  for (auto& [n, line] : xref) {
    // Only entries stored inside object streams are checked, so the reader must resolve objects
    // from packed data.
    if (line.rfind("compressed;", 0) != 0) continue;
    SCOPED_TRACE(n);
    EXPECT_NE(r.getPDFObject(n, false), nullptr);
  }
}

}  // namespace
