// Object access: cache, references, offset repair, stream lengths, object streams.
#include <gmock/gmock.h>
#include <fstream>
#include <gtest/gtest.h>

#include "merge_fixtures.h"
#include "pdf_filters.h"
#include "reader_fixture.h"

using ::testing::HasSubstr;

namespace {

std::string withCatalog(PdfBuilder& b) {
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  return {};
}

// Big-endian field of `width` bytes.
std::string be(int64_t v, int width) {
  std::string s(static_cast<size_t>(width), '\0');
  for (int i = width - 1; i >= 0; --i, v >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
  return s;
}

// A file whose objects 3..(3+count-1) live in object stream S = count + 3,
// located by an uncompressed xref stream (W [1 4 2]) numbered S + 1.
// indexShift moves every xref index past the header, as a damaged update does;
// padding blanks follow each object.
std::string objStmFile(int count, bool compress = true, int indexShift = 0, size_t padding = 0) {
  PdfBuilder b;
  const int stm = count + 3;
  std::string header, bodies;
  for (int i = 0; i < count; ++i) {
    header += std::to_string(3 + i) + " " + std::to_string(bodies.size()) + " ";
    bodies += "<< /Index " + std::to_string(i) + " /S (text" + std::to_string(i) + ") >>\n";
    bodies.append(padding, ' ');
  }
  std::string data = header + bodies;
  int64_t first = static_cast<int64_t>(header.size());
  if (compress) data = flateEncode(data, 3);
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.stream(stm,
           "/Type /ObjStm /N " + std::to_string(count) + " /First " + std::to_string(first) +
               (compress ? " /Filter /FlateDecode" : ""),
           data);
  const int size = stm + 2;
  std::string entries;
  for (int n = 0; n < size; ++n) {
    if (n == 1 || n == 2 || n == stm)
      entries += be(1, 1) + be(b.offsets[n], 4) + be(0, 2);
    else if (n >= 3 && n < 3 + count)
      entries += be(2, 1) + be(stm, 4) + be(n - 3 + indexShift, 2);
    else
      entries += be(0, 1) + be(0, 4) + be(0, 2);
  }
  int64_t xrefPos = static_cast<int64_t>(b.body.size());
  b.raw(std::to_string(stm + 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
        " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(entries.size()) + " >>\nstream\n" +
        entries + "\nendstream\nendobj\n");
  b.raw("startxref\n" + std::to_string(xrefPos) + "\n%%EOF\n");
  return b.body;
}

}  // namespace

TEST_F(ReaderTest, CacheIdentityAndTemporaryLoads) {
  PdfBuilder b;
  withCatalog(b);
  b.obj(7, "<< /A 1 >>");
  auto r = openBytes(b.finish());
  TPDFObject* a = r->getPDFObject(7, false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(r->getPDFObject(7, false), a);
  EXPECT_EQ(r->xrefObj[7], a);
  r->xrefObj[7] = nullptr;
  r->addPDFObject(a, true);
  TPDFObject* t = r->getPDFObject(8, true);
  EXPECT_EQ(t, nullptr);
  // A temporary load of an uncached object leaves the slot empty.
  TPDFObjectsArray keep{a};
  r->xrefObj[7] = nullptr;
  TPDFObject* temp = r->getPDFObject(7, true);
  ASSERT_NE(temp, nullptr);
  EXPECT_NE(temp, a);
  EXPECT_EQ(r->xrefObj[7], nullptr);
  destroyPDFObject(temp);
  releaseObjectsArray(keep, r.get());
  EXPECT_TRUE(keep.empty());
}

TEST_F(ReaderTest, ReferenceChainsDanglingAndCycles) {
  PdfBuilder b;
  withCatalog(b);
  b.obj(3, "4 0 R");
  b.obj(4, "5 0 R");
  b.obj(5, "42");
  b.obj(6, "7 0 R");
  b.obj(7, "6 0 R");
  b.obj(8, "[3 0 R 99 0 R 9 0 R 6 0 R]");
  auto r = openBytes(b.finish());
  auto* arr = static_cast<TPDFArray*>(r->getPDFObject(8, false));
  ASSERT_NE(arr, nullptr);
  for (bool temporary : {false, true}) {
    SCOPED_TRACE(temporary);
    TPDFObject* n = r->getDirectPDFObject(arr->getItems(0), temporary);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getType(), PDF_NUMBER);
    EXPECT_EQ(static_cast<TPDFNumber*>(n)->Value(), 42);
    if (temporary) destroyPDFObject(n);
    EXPECT_EQ(r->getDirectPDFObject(arr->getItems(1), temporary), nullptr);  // beyond the table
    EXPECT_EQ(r->getDirectPDFObject(arr->getItems(2), temporary), nullptr);  // free entry
    TPDFObject* cyc = r->getDirectPDFObject(arr->getItems(3), temporary);
    ASSERT_NE(cyc, nullptr);
    EXPECT_EQ(cyc->getType(), PDF_REFERENCE);
    if (temporary && cyc != arr->getItems(3)) destroyPDFObject(cyc);
  }
}

// Object 0 heads the free list: even a table that lists it in use names no
// object by it, so a reference to it is a reference to a missing object.
TEST_F(ReaderTest, ObjectZeroIsNeverAnObject) {
  const std::string body = "%PDF-1.7\n0 0 obj\n<< /Foo 1 >>\nendobj\n";
  PdfBuilder b(body);
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Extra 0 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  std::string bytes = b.finish();
  // List object 0 in use at its real offset.
  const size_t at = bytes.find("0000000000 65535 f ");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 19, "0000000009 00000 n ");
  auto r = openBytes(bytes);
  EXPECT_EQ(r->getPDFObject(0, false), nullptr);
  EXPECT_EQ(r->getPDFObject(0, true), nullptr);
  EXPECT_EQ(r->getDirectPDFObject(r->Catalog->ValueByName("Extra"), false), nullptr);
  EXPECT_EQ(r->getDirectPDFObject(r->Catalog->ValueByName("Extra"), true), nullptr);
}

TEST_F(ReaderTest, WrongOffsetsAreFoundAndRepaired) {
  PdfBuilder b;
  withCatalog(b);
  b.obj(12, "<< /Name /Twelve >>");
  b.raw("\r13 0 obj\n<< /Name /Thirteen >>\nendobj\n");
  int64_t off13 = static_cast<int64_t>(b.body.find("\r13 0 obj")) + 1;
  b.offsets[13] = off13 - 5;  // points into the previous object
  b.offsets[12] -= 10;
  auto r = openBytes(b.finish());
  auto* d12 = asDictionaryForTest(r->getPDFObject(12, false));
  ASSERT_NE(d12, nullptr);
  EXPECT_EQ(static_cast<TPDFName*>(d12->ValueByName("Name"))->Value(), "Twelve");
  EXPECT_EQ(r->xref[2 * 12], b.offsets[12] + 10);
  auto* d13 = asDictionaryForTest(r->getPDFObject(13, false));
  ASSERT_NE(d13, nullptr);
  EXPECT_EQ(r->xref[2 * 13], off13);
}

TEST_F(ReaderTest, ParseErrorsLeaveTheObjectAbsent) {
  PdfBuilder b;
  withCatalog(b);
  b.obj(3, "<< /A 1 /B >>");
  b.obj(4, "<< /Producer Alpha Beta (x) >>");
  b.obj(5, std::string(2000, '['));
  auto r = openBytes(b.finish());
  EXPECT_EQ(r->getPDFObject(3, false), nullptr);
  auto* d4 = asDictionaryForTest(r->getPDFObject(4, false));
  ASSERT_NE(d4, nullptr);
  ASSERT_EQ(d4->ItemCount(), 1);
  EXPECT_EQ(d4->getItems(0).Key, "Producer Alpha Beta");
  EXPECT_EQ(r->getPDFObject(5, false), nullptr);
}

TEST_F(ReaderTest, StreamLengthsAreCheckedAndRepaired) {
  PdfBuilder b;
  withCatalog(b);
  const std::string data = "0123456789abcdefghij";
  b.obj(3, "<< /Length 20 >>\nstream\r\n" + data + "\r\nendstream");     // right, CRLF
  b.stream(4, "", data, "10");                                            // 10 short
  b.stream(5, "", data, "9 0 R");                                         // Length elsewhere
  b.obj(9, "20");
  b.obj(6, "<< /Length 6 0 R >>\nstream\n" + data + "\nendstream");     // refers to itself
  b.obj(7, "<< /Length 3 >>\nstream\n" + data + "\nendobj\n8 0 obj\n(x)");  // no endstream
  auto r = openBytes(b.finish());
  struct Case {
    int n;
    const char* expect;
  } cases[] = {{3, "0123456789abcdefghij"}, {4, "0123456789abcdefghij"},
               {5, "0123456789abcdefghij"}, {6, "0123456789abcdefghij"},
               {7, "0123456789abcdefghij"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    auto* s = dynamic_cast<TPDFStream*>(r->getPDFObject(c.n, false));
    ASSERT_NE(s, nullptr);
    TPDFObject* len = s->Attributes()->ValueByName("Length");
    ASSERT_NE(len, nullptr);
    EXPECT_EQ(len->getType(), PDF_NUMBER);
    // Length ends up direct and last.
    EXPECT_EQ(s->Attributes()->getItems(s->Attributes()->ItemCount() - 1).Key, "Length");
    EXPECT_EQ(r->getStreamBytes(s), c.expect);
  }
}

TEST_F(ReaderTest, ObjectStreamsAreDecodedOnce) {
  auto r = openBytes(objStmFile(100));
  EXPECT_TRUE(r->isCOS());
  for (int n = 3; n < 103; ++n) {
    auto* d = asDictionaryForTest(r->getPDFObject(n, false));
    ASSERT_NE(d, nullptr) << n;
    EXPECT_EQ(d->objectNumber(), n);
    EXPECT_EQ(static_cast<TPDFNumber*>(d->ValueByName("Index"))->Value(), n - 3);
    // Strings inside object streams carry no number of their own.
    EXPECT_EQ(d->ValueByName("S")->objectNumber(), -1);
  }
  EXPECT_GT(r->CachedObjStmSize, 0);
  EXPECT_LT(r->CachedObjStmSize, 10000);
}

// An object stream too large for the memory cache is inflated once, however
// many objects are taken from it: after the first object, the stream's data
// in the file are destroyed, and every other object still comes back (a
// stream inflated again would give nothing). The decoded data are not held
// in memory.
TEST_F(ReaderTest, AnObjectStreamLargerThanTheCacheIsInflatedOnce) {
  constexpr int kCount = 10;
  const std::string bytes = objStmFile(kCount, true, 0, (size_t(128) << 20) / kCount);
  const size_t dataAt = bytes.find("stream\n", bytes.find("/Type /ObjStm")) + 7;
  const size_t dataEnd = bytes.find("\nendstream", dataAt);
  ASSERT_LT(bytes.size(), 1u << 20);
  const std::string path = writeTemp(bytes);
  TPDFReader r(path, "", false, -1, false, 1);
  for (int n = 3; n < 3 + kCount; ++n) {
    SCOPED_TRACE(n);
    auto* d = asDictionaryForTest(r.getPDFObject(n, false));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<TPDFNumber*>(d->ValueByName("Index"))->Value(), n - 3);
    if (n == 3) {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(dataAt));
      const std::string zeros(dataEnd - dataAt, '\0');
      f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
      ASSERT_TRUE(f.good());
    }
  }
  EXPECT_EQ(r.CachedObjStmSize, 0);
}

// Overwrites the given ranges of a file with zeros: data inflated from there
// afterwards give nothing.
void destroyRanges(const std::string& path, const std::vector<std::pair<size_t, size_t>>& ranges) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [from, to] : ranges) {
    f.seekp(static_cast<std::streamoff>(from));
    const std::string zeros(to - from, '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  ASSERT_TRUE(f.good());
}

// Objects taken from object streams in turn, more of them than the memory
// cache holds: once every stream was inflated, their data in the file are
// destroyed, and every object still comes back, the streams the memory cache
// let go served from the spill file. The page tree is read on demand, so the
// test takes the objects itself.
TEST_F(ReaderTest, ObjectStreamsTakenInTurnAreInflatedOnceEach) {
  constexpr int kStreams = 3, kPages = 30;
  const std::string path = writeTemp("");
  const auto ranges = mt::makeObjStmPdf(path, kStreams, kPages, size_t(30) << 20);
  TPDFReader r(path, "", true, -1, false, 1);
  auto pageHeight = [&](int page) -> int64_t {
    auto* d = asDictionaryForTest(r.getPDFObject(3 + page, false));
    auto* box = d ? dynamic_cast<TPDFArray*>(d->ValueByName("MediaBox")) : nullptr;
    auto* h = box ? dynamic_cast<TPDFNumber*>(box->getItems(3)) : nullptr;
    return h ? h->Value() : -1;
  };
  for (int page = 0; page < kStreams; ++page) ASSERT_EQ(pageHeight(page), 100 + page);
  destroyRanges(path, ranges);
  for (int page = kStreams; page < kPages; ++page) EXPECT_EQ(pageHeight(page), 100 + page) << page;
  EXPECT_LE(r.CachedObjStmSize, kObjStmCacheLimit);
}

// With more decoded object-stream data than the memory cache and the spill
// file's budget (twice the decode limit) hold together, a stream let go is
// not inflated again: its objects raise the decode limit's failure, while
// the streams still held serve theirs.
TEST_F(ReaderTest, AnObjectStreamLetGoIsNotInflatedAgain) {
  constexpr int kStreams = 12;
  struct LimitGuard {
    LimitGuard() { setDecodeOutputLimit(int64_t(8) << 20); }
    ~LimitGuard() { setDecodeOutputLimit(0); }
  } limit;
  const std::string path = writeTemp("");
  const auto ranges = mt::makeObjStmPdf(path, kStreams, 2 * kStreams, size_t(7) << 20);
  {
    TPDFReader r(path, "", true, -1, false, 1);
    for (int page = 0; page < kStreams; ++page)
      ASSERT_NE(r.getPDFObject(3 + page, false), nullptr) << page;
    destroyRanges(path, ranges);
    int served = 0, refused = 0;
    for (int page = kStreams; page < 2 * kStreams; ++page) {
      SCOPED_TRACE(page);
      try {
        TPDFObject* o = r.getPDFObject(3 + page, false);
        ASSERT_NE(o, nullptr);  // an inflation of the destroyed data gives nothing
        ++served;
      } catch (const EPDFError& e) {
        EXPECT_THAT(e.what(), HasSubstr("object streams: decoded data exceed the limit of " +
                                        std::to_string(int64_t(16) << 20) + " bytes"));
        ++refused;
        // Asked again, the same answer, without inflating.
        EXPECT_THROW(r.getPDFObject(3 + page, false), EPDFError);
      }
    }
    EXPECT_GE(refused, 1);
    EXPECT_GE(served, 9);  // those the memory cache holds at least
  }
}

TEST_F(ReaderTest, ObjectStreamWithTooFewPairsFails) {
  auto r = openBytes(objStmFile(3, false));
  TPDFObject* s = r->getPDFObject(6, false);
  ASSERT_NE(s, nullptr);
  EXPECT_THROW(r->readObjStm(static_cast<TPDFStream*>(s), 3), EPDFError);
  EXPECT_EQ(r->readObjStm(static_cast<TPDFStream*>(s), -1), nullptr);
  TPDFObject* o = r->readObjStm(static_cast<TPDFStream*>(s), 2);
  ASSERT_NE(o, nullptr);
  destroyPDFObject(o);
}

// An xref index beyond the stream's header: the object is found by its
// number when the header lists it; the bare index lookup still fails.
TEST_F(ReaderTest, ObjectStreamIndexPastHeaderFindsObjectByNumber) {
  auto r = openBytes(objStmFile(2, false, 1));
  auto* d = asDictionaryForTest(r->getPDFObject(4, false));  // index 2 of 2 pairs
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->objectNumber(), 4);
  EXPECT_EQ(static_cast<TPDFNumber*>(d->ValueByName("Index"))->Value(), 1);
  TPDFObject* s = r->getPDFObject(5, false);
  ASSERT_NE(s, nullptr);
  EXPECT_THROW(r->readObjStm(static_cast<TPDFStream*>(s), 2), EPDFError);
}

// A header whose generation is not a number: the object is looked for
// elsewhere in the file and, not found, is missing rather than an error.
TEST_F(ReaderTest, DamagedGenerationIsSearchedThenMissing) {
  for (bool laterCopy : {false, true}) {
    SCOPED_TRACE(laterCopy);
    PdfBuilder b;
    withCatalog(b);
    b.offsets[3] = static_cast<int64_t>(b.body.size());
    b.raw("3 x obj\n(broken)\nendobj\n");
    if (laterCopy) b.raw("3 0 obj\n(found)\nendobj\n");
    auto r = openBytes(b.finish());
    TPDFObject* o = nullptr;
    EXPECT_NO_THROW(o = r->getPDFObject(3, false));
    if (laterCopy) {
      ASSERT_NE(o, nullptr);
      ASSERT_EQ(o->getType(), PDF_STRING);
      EXPECT_EQ(static_cast<TPDFString*>(o)->FValue, "found");
    } else {
      EXPECT_EQ(o, nullptr);
    }
  }
}

TEST_F(ReaderTest, UnsupportedFilterIsReported) {
  PdfBuilder b;
  withCatalog(b);
  b.stream(3, "/Filter /Bogus", "abc");
  auto r = openBytes(b.finish());
  auto* s = static_cast<TPDFStream*>(r->getPDFObject(3, false));
  ASSERT_NE(s, nullptr);
  try {
    r->getStreamBytes(s);
    ADD_FAILURE() << "decoded";
  } catch (const EPDFError& e) {
    EXPECT_THAT(e.what(), HasSubstr("getStreamBytes: The filter Bogus is not supported."));
  }
}

TEST_F(ReaderTest, CacheGrowthAndRelease) {
  auto r = openBytes(simplePdf(1));
  const int32_t before = r->getLastObjectNumber();
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  d->setObjectNumber(500);
  r->addPDFObject(d, true);
  EXPECT_EQ(r->getLastObjectNumber(), 501);
  EXPECT_GT(501, before);
  TPDFDictionary* other = TPDFDictionary::createDictionary();
  other->setObjectNumber(500);
  r->addPDFObject(other, true);  // the slot keeps its object
  EXPECT_EQ(r->xrefObj[500], d);
  destroyPDFObject(other);

  TPDFDictionary* shared = TPDFDictionary::createDictionary();
  shared->RefCount = 2;
  TPDFObjectsArray objs{r->xrefObj[500], shared};
  releaseObjectsArray(objs, r.get());
  EXPECT_EQ(r->xrefObj[500], nullptr);
  EXPECT_EQ(shared->RefCount, 1);
  shared->RefCount = 0;
  destroyPDFObject(shared);
}

TEST(ReaderHelpers, EqualFirstBytesAndPrefix) {
  EXPECT_TRUE(equalFirstBytes("abcdef", "abcxyz", 3));
  EXPECT_FALSE(equalFirstBytes("abcdef", "abd", 3));
  EXPECT_FALSE(equalFirstBytes("ab", "abc", 3));  // too short is never equal
  EXPECT_TRUE(bytesStartWith("%PDF-1.4", "%PDF-"));
  EXPECT_FALSE(bytesStartWith("%PD", "%PDF-"));
}
