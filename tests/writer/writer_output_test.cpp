// Byte-exact output of the writer: object text, frames, header, cross-reference
// table, trailer, and the version, numbering and page-tree rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <memory>

#include "pdf_dates.h"
#include "pdf_exception.h"
#include "pdf_write_pages.h"
#include "pdf_parser.h"
#include "pdf_writer.h"
#include "streams.h"
#include "writer_test_support.h"

namespace {

using wt::outputOf;

// Short factories so each case table below fits one value per entry. num takes 64-bit integers and
// real takes doubles, which the writer formats by its real-number rules.
TPDFObject* num(int64_t v) { return TPDFNumber::createNumber(v); }
TPDFObject* real(double v) { return TPDFNumber::createRealNumber(v); }
TPDFObject* name(const char* v) { return TPDFName::createName(v); }
TPDFObject* ref(int32_t n) { return TPDFIndirectObject::createIndirect(n); }

// Items are added in list order, and arr({}) yields an empty array that is written as "[]".
TPDFArray* arr(std::initializer_list<TPDFObject*> items) {
  TPDFArray* a = TPDFArray::createArray();
  for (TPDFObject* o : items) a->addItem(o);
  return a;
}

// Keys are added in list order, and the expected texts show the writer keeps that order, for
// example Type, Parent, MediaBox.
TPDFDictionary* dict(std::initializer_list<std::pair<const char*, TPDFObject*>> items) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  for (auto& [k, v] : items) d->addItem(k, v);
  return d;
}

// Renders one object and then frees it, so callers must not touch the object afterwards. Passing
// onlyObject false adds the "n 0 obj ... endobj" frame, as FramesAndStreams shows.
std::string text(TPDFWriter& w, TPDFObject* o, bool onlyObject = true) {
  std::string out;
  w.getObjectContent(o, false, onlyObject, false, out);
  freePDFObject(o);
  return out;
}

// Members are destroyed in reverse order, so the writer goes first while the heap and its scope
// are still alive. createVirtual gives an in-memory writer whose bytes outputOf reads back.
class WriterOutput : public ::testing::Test {
 protected:
  TObjectHeap heap;
  TObjectScope scope{heap};
  std::unique_ptr<TPDFWriter> w = TPDFWriter::createVirtual();
};

TEST_F(WriterOutput, ObjectTextOfEveryKind) {
  struct Case {
    TPDFObject* obj;
    std::string expected;
  };
  // Thirty-three bytes is exactly one line's worth, so the expected text below has all 66 hex
  // digits on one line and then one CRLF before the closing bracket.
  TPDFString* hex33 = TPDFString::createString(std::string(33, '\xAB'), true);
  std::string hexExpected = "<" + [] {
    std::string s;
    for (int i = 0; i < 33; ++i) s += "AB";
    return s;
  }() + "\r\n>";  // a line end after every 33 bytes
  // One row per object kind plus the edge cases: reals are cut to six significant digits unless
  // created from read text, literal strings escape parentheses, backslash and control characters,
  // and names escape space, slash and percent as #XX.
  std::vector<Case> cases = {
      {TPDFBoolean::createBoolean(true), "true"},
      {TPDFBoolean::createBoolean(false), "false"},
      {num(42), "42"},
      {num(-7), "-7"},
      {num(5000000000LL), "5000000000"},  // 64-bit values are written whole
      {real(0.5), "0.5"},
      {real(3.0), "3"},
      {real(1.23456789), "1.23457"},
      {TPDFNumber::createNumber(std::string("1.23456789")), "1.23456789"},  // read reals keep their digits
      {TPDFString::createString("a(b)c\\\r\n\t\b\f"), "(a\\(b\\)c\\\\\\r\\n\\t\\b\\f)"},
      {TPDFString::createString("\x01\xFF", true), "<01FF>"},
      {hex33, hexExpected},
      {name("A B/C%D"), "/A#20B#2FC#25D"},
      {name("Read#20As"), "/Read#20As"},  // names read from files keep their bytes
      {arr({}), "[]"},
      {dict({}), "<<>>"},
      {TPDFNull::createNull(), "null"},
      {ref(12), "12 0 R"},
      {TPDFLiteral::createString("[1 2]"), "[1 2]"},
      // A damaged file's stray word or token where a value belongs.
      {dict({{"Met0", TPDFLiteral::createString(PDF_KEYWORD_LITERAL, "R")}, {"Lang", TPDFString::createString("en")}}),
       "<</Met0 null/Lang(en)>>"},
      {arr({num(1), TPDFLiteral::createString(-TOKEN_ARRAY_END, ""), num(2)}), "[1 null 2]"},
      {dict({{"Type", name("Page")}, {"Parent", ref(3)}, {"MediaBox", arr({num(0), num(0), num(612), num(792)})}}),
       "<</Type/Page/Parent 3 0 R/MediaBox[0 0 612 792]>>"},
      {arr({ref(4), name("XYZ"), num(0), num(792), TPDFNull::createNull()}), "[4 0 R/XYZ 0 792 null]"},
      {arr({TPDFString::createString("x"), num(1), arr({num(2)}), dict({{"K", TPDFString::createString("v")}})}),
       "[(x) 1[2]<</K(v)>>]"},
  };
  // text() frees each object after rendering it, so the table releases every case even when an
  // expectation fails.
  for (auto& c : cases) EXPECT_EQ(text(*w, c.obj), c.expected);
}

// Framed output wraps the body in "N 0 obj\r\n", "\r\nendobj\r\n" with the object's own number.
TEST_F(WriterOutput, FramesAndStreams) {
  TPDFDictionary* d = dict({{"A", num(1)}});
  d->setObjectNumber(7);
  EXPECT_EQ(text(*w, d, false), "7 0 obj\r\n<</A 1>>\r\nendobj\r\n");

  // A stream with no content still gets /Length 0 and an empty line between the stream and
  // endstream keywords.
  TPDFStream* s = TPDFStream::createStream();
  s->setObjectNumber(8);
  EXPECT_EQ(text(*w, s, false), "8 0 obj\r\n<</Length 0>>stream\r\n\r\nendstream\r\nendobj\r\n");

  // DecodeParms without Filter goes; Length states the data written.
  TPDFStream* s2 = TPDFStream::createStream();
  s2->setObjectNumber(9);
  s2->setStreamContent(std::string("abc"));
  s2->Attributes()->addItem("DecodeParms", dict({{"Predictor", num(12)}}));
  // This Length of 99 is stale on purpose: the expected output shows 3, the size of "abc".
  s2->Attributes()->addNumberItem("Length", 99);
  EXPECT_EQ(text(*w, s2, false), "9 0 obj\r\n<</Length 3>>stream\r\nabc\r\nendstream\r\nendobj\r\n");
}

// "1.7_8" splits into base version 1.7 and extension level 8. The level is kept for the catalog's
// Extensions entry, not for the header.
TEST_F(WriterOutput, HeaderCarriesOnlyTheBaseVersion) {
  w->setPDFVersion("1.7_8");
  w->writeHeader();
  EXPECT_EQ(outputOf(*w), "%PDF-1.7\r\n%\xE2\xE3\xCF\xD3\r\n");
  EXPECT_EQ(w->PDFExtensionLevel(), 8);
  EXPECT_EQ(w->fileID.size(), 70u);  // [<32 hex><32 hex>]
}

TEST(WriterVersion, SetPDFVersionTable) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  struct Case {
    const char* in;
    const char* version;
    int level;
  };
  const Case cases[] = {{"1.7_3", "1.7", 3}, {"1.7 8", "1.7", 8}, {"1.7x3", "1.7", 3}, {"1.8", "1.7", 3},
                        {"4", "1.4", 0},     {"2.0", "2.0", 0},   {"1.0", "1.5", 0},   {"0.9", "1.5", 0},
                        {"2.9", "1.5", 0},   {"1.4", "1.4", 0},   {"", "1.5", 0},      {"1.6", "1.6", 0}};
  auto w = TPDFWriter::createVirtual();
  // One writer serves every row, so each row also checks that an earlier level does not linger;
  // for example, "4" right after "1.8" must give level 0.
  for (const Case& c : cases) {
    w->setPDFVersion(c.in);
    EXPECT_EQ(w->PDFVersion(), c.version) << c.in;
    EXPECT_EQ(w->PDFExtensionLevel(), c.level) << c.in;
  }
  // PDF/A: the part decides, the level stays.
  w->setPDFVersion("1.7_3");
  w->setPDFA(true);
  w->setPDFA_part("2");
  // PDF/A part 2 overrides a requested 1.4 with 1.7 and keeps the level 3 from before.
  w->setPDFVersion("1.4");
  EXPECT_EQ(w->PDFVersion(), "1.7");
  EXPECT_EQ(w->PDFExtensionLevel(), 3);
  w->setPDFA_part("1");
  // Part 1 pins 1.4 even when 2.0 is asked for.
  w->setPDFVersion("2.0");
  EXPECT_EQ(w->PDFVersion(), "1.4");
}

TEST_F(WriterOutput, WholeSmallDocumentByteExact) {
  w->setPDFVersion("1.4");
  // A fixed ID and fixed dates make the whole file byte-exact.
  w->fileID = "[<00112233445566778899AABBCCDDEEFF><FFEEDDCCBBAA99887766554433221100>]";
  // Without metadata, only three objects are written: Info as 1, Catalog as 2 and Pages as 3.
  freeAndNilSafe(w->MetaData);
  w->CreationDateStr = "D:20240122212416+01'00'";
  w->ModDateStr = "D:20240122212416+01'00'";
  w->writeHeader();
  // Info is created before the catalog, which is why it gets number 1. The expected text shows
  // Pages (3) written ahead of Catalog (2).
  w->createInfo(true);
  w->createCatalog();
  w->writeObjects();
  w->writeXrefTable();
  w->writeTrailer();

  std::string header = "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n";
  std::string o1 = "1 0 obj\r\n<</CreationDate(D:20240122212416+01'00')/ModDate(D:20240122212416+01'00')>>\r\nendobj\r\n";
  std::string o3 = "3 0 obj\r\n<</Count 0/Type/Pages/Kids[]>>\r\nendobj\r\n";
  std::string o2 = "2 0 obj\r\n<</Type/Catalog/Pages 3 0 R>>\r\nendobj\r\n";
  // Each cross-reference line is a ten-digit zero-padded offset, generation 00000 and "n", with
  // CRLF.
  auto entry = [](size_t off) {
    char b[32];
    std::snprintf(b, sizeof b, "%010zu 00000 n\r\n", off);
    return std::string(b);
  };
  // Offsets run in file order: off1 is the header's 17 bytes (10 for the version line, 7 for the
  // marker line). Entries, however, are listed by number, so entry(off2) comes before entry(off3)
  // even though object 3 is earlier in the file.
  size_t off1 = header.size(), off3 = off1 + o1.size(), off2 = off3 + o3.size();
  size_t xref = off2 + o2.size();
  // "0 4" covers the free entry 0 plus three objects, matching /Size 4, and startxref points at
  // the "xref" keyword.
  std::string expected = header + o1 + o3 + o2 + "xref\r\n0 4\r\n0000000000 65535 f\r\n" + entry(off1) +
                         entry(off2) + entry(off3) +
                         "trailer\r\n<<\r\n/Size 4\r\n/Root 2 0 R\r\n/Info 1 0 R\r\n/ID " + w->fileID +
                         "\r\n>>\r\nstartxref\r\n" + std::to_string(xref) + "\r\n%%EOF\r\n";
  EXPECT_EQ(outputOf(*w), expected);

  // Each step runs once.
  w->createCatalog();
  w->writeObjects();
  w->writeXrefTable();
  w->writeTrailer();
  EXPECT_EQ(outputOf(*w), expected);
}

// The trailer needs the cross-reference step to have run first.
TEST_F(WriterOutput, TrailerWaitsForTheCrossReferenceStep) {
  freeAndNilSafe(w->MetaData);
  w->writeHeader();
  w->createInfo(true);
  w->createCatalog();
  w->writeObjects();
  size_t before = outputOf(*w).size();
  w->writeTrailer();  // before the xref step: nothing, flag stays clear
  EXPECT_EQ(outputOf(*w).size(), before);
  // The flag stays clear, so a later writeTrailer can still produce the trailer.
  EXPECT_FALSE(w->step_writeTrailer);
  w->writeXrefTable();
  w->writeTrailer();
  EXPECT_TRUE(w->step_writeTrailer);
}

// The path includes the process id so parallel runs do not share a file.
TEST(WriterLinearizing, CrossReferenceStepRefusesALinearizingWriter) {
  TObjectHeap heap;
  TObjectScope scope{heap};
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("jt-lin-xref-" + std::to_string(::getpid()) + ".pdf");
  {
    // The inner block destroys the writer, closing its file, before the file is removed.
    TPDFWriter lw(out.string(), true, true, 1);
    // The cross-reference step must throw EPDFError for this writer.
    EXPECT_THROW(lw.writeXrefTable(), EPDFError);
  }
  std::filesystem::remove(out);
}

// After Abort, the remaining output steps must each add zero bytes.
TEST_F(WriterOutput, AbortStopsTheOutputSteps) {
  freeAndNilSafe(w->MetaData);
  w->writeHeader();
  w->createInfo(true);
  w->createCatalog();
  size_t before = outputOf(*w).size();
  w->Abort();
  w->writeObjects();
  w->writeXrefTable();
  w->writeTrailer();
  EXPECT_EQ(outputOf(*w).size(), before);
}

// A bit length of 0 is 0 and 256 needs 9 bits. The encoders write the low bytes big-endian and pad
// to the left with zeros; width 0 gives an empty string, and width 10 gives nine zero bytes then
// 01.
TEST(WriterHelpers, BitLengthsAndBigEndianFields) {
  EXPECT_EQ(bitLength32(0), 0);
  EXPECT_EQ(bitLength32(1), 1);
  EXPECT_EQ(bitLength32(255), 8);
  EXPECT_EQ(bitLength32(256), 9);
  EXPECT_EQ(bitLength32(0xFFFFFFFFu), 32);
  EXPECT_EQ(bitLength64(uint64_t(1) << 32), 33);
  EXPECT_EQ(encodeBigEndian32(258, 3), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(encodeBigEndian32(258, 0), "");
  EXPECT_EQ(encodeBigEndian32(0x01020304, 6), std::string("\x00\x00\x01\x02\x03\x04", 6));
  EXPECT_EQ(encodeBigEndian64(0x0102030405ULL, 5), std::string("\x01\x02\x03\x04\x05", 5));
  EXPECT_EQ(encodeBigEndian64(1, 10), std::string(9, '\0') + "\x01");
}

// Ten-digit offset plus " 00000 n" plus CRLF makes 20 bytes.
TEST(WriterHelpers, CrossReferenceLinesAreTwentyBytesForTenDigitOffsets) {
  EXPECT_EQ(xrefEntryLine(0), "0000000000 00000 n\r\n");
  EXPECT_EQ(xrefEntryLine(17), "0000000017 00000 n\r\n");
  EXPECT_EQ(xrefEntryLine(1234567890), "1234567890 00000 n\r\n");
  EXPECT_EQ(xrefEntryLine(9999999999LL), "9999999999 00000 n\r\n");
  // Beyond ten digits, or negative, the line is as wide as it must be.
  EXPECT_EQ(xrefEntryLine(12345678901LL), "12345678901 00000 n\r\n");
  // A minus sign takes one of the ten columns, leaving nine digits.
  EXPECT_EQ(xrefEntryLine(-5), "-000000005 00000 n\r\n");
}

// Each byte outside the regular name characters, including "#" itself and each byte of a multibyte
// UTF-8 sequence, becomes # plus two uppercase hex digits. Names read from files, by contrast,
// keep their "#" sequences as they are.
TEST(WriterHelpers, NamesFromOutsideTextReadBackAsTheSameBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"Plain", "Plain"},
      {"My Key#1", "My#20Key#231"},
      {"a/b(c)<d>[e]{f}%g", "a#2Fb#28c#29#3Cd#3E#5Be#5D#7Bf#7D#25g"},
      {"caf\xC3\xA9", "caf#C3#A9"},
      {"\x7F\x01", "#7F#01"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(escapeNameFromText(in), out) << in;
}

TEST_F(WriterOutput, NumberingAndRegistry) {
  // The counter hands out 1, 2, 3 on successive calls.
  EXPECT_EQ(w->getLastObjectNumber(), 1);
  EXPECT_EQ(w->getLastObjectNumber(), 2);
  EXPECT_EQ(w->getLastObjectNumber(), 3);
  TPDFDictionary* d = dict({});
  d->setObjectNumber(40);
  // Registering number 40 pushes the counter past it, so the next number is 41.
  w->addPDFObject(d, true);
  EXPECT_EQ(w->getLastObjectNumber(), 41);
  EXPECT_TRUE(w->isObjectInObjectsArray(40));
  // Already registered: the registry keeps the first, the counter still rises.
  TPDFDictionary* d2 = dict({});
  d2->setObjectNumber(40);
  // The registry keeps d, so d2 is not taken over and the test frees it.
  w->addPDFObject(d2, true);
  EXPECT_EQ(w->ObjectsArray()[40], d);
  freePDFObject(d2);

  // After growing the table, entries -2, -4 and 100 count as present. Slot 8, left as grown, does
  // not, nor does 0, nor 99 beyond the table.
  w->growXrefTable(10);
  w->XrefTable()[5] = -2;
  w->XrefTable()[6] = -4;
  w->XrefTable()[7] = 100;
  EXPECT_TRUE(w->isObjectInXrefTable(5));
  EXPECT_TRUE(w->isObjectInXrefTable(6));
  EXPECT_TRUE(w->isObjectInXrefTable(7));
  EXPECT_FALSE(w->isObjectInXrefTable(8));
  EXPECT_FALSE(w->isObjectInXrefTable(0));
  EXPECT_FALSE(w->isObjectInXrefTable(99));

  // Renumbering map: assigned on first use, smallest input number found back.
  w->FOLD_NEW_NUMBERS.assign(10, -1);
  int32_t a = w->getNewObjectNumber(5);
  // A second request for the same input number returns the number from the first.
  EXPECT_EQ(w->getNewObjectNumber(5), a);
  EXPECT_EQ(w->lookupNewObjectNumber(5), a);
  EXPECT_EQ(w->lookupNewObjectNumber(6), -1);
  EXPECT_EQ(w->lookupNewObjectNumber(0), -1);
  EXPECT_EQ(w->lookupNewObjectNumber(500), -1);
  // Now both 3 and 5 map to a, and the reverse lookup gives the smaller, 3.
  w->FOLD_NEW_NUMBERS[3] = a;
  EXPECT_EQ(w->lookupOldObjectNumber(a), 3);
  EXPECT_EQ(w->lookupOldObjectNumber(9999), -1);
  // 50 lies past the ten-slot map, so the map is extended before assigning.
  int32_t b = w->getNewObjectNumber(50);  // the map grows
  EXPECT_GT(b, a);
  // Input -1 is never remembered, so each call gets a fresh number.
  EXPECT_NE(w->getNewObjectNumber(-1), w->getNewObjectNumber(-1));
}

// The reverse map is kept up to date as numbers are given and moved, with
// lookups between the steps: each answer is what a scan of the whole map
// would give (the smallest input number of an output number).
TEST_F(WriterOutput, ReverseNumbersFollowEveryChange) {
  // Prepares the renumbering maps, here with no reader attached.
  w->initReaderImport(nullptr);
  // The reference answer is a linear scan from 0 upward, so its first hit is the smallest input
  // number.
  auto scan = [&](int32_t out) {
    for (size_t old = 0; old < w->FOLD_NEW_NUMBERS.size(); ++old)
      if (w->FOLD_NEW_NUMBERS[old] == out) return static_cast<int32_t>(old);
    return -1;
  };
  // Compares the maintained reverse lookup against the scan for every output number named.
  auto agree = [&](const char* step, std::initializer_list<int32_t> outs) {
    for (int32_t out : outs) EXPECT_EQ(w->lookupOldObjectNumber(out), scan(out)) << step << ", output " << out;
  };
  const int32_t a = w->getNewObjectNumber(7);
  agree("first number", {a});
  const int32_t b = w->getNewObjectNumber(30);  // past the map's end: it grows
  agree("second number", {a, b});
  w->mapObjectNumber(4, a);  // a smaller input number for a
  agree("smaller input number", {a, b});
  w->mapObjectNumber(9, a);  // a larger one changes nothing
  agree("larger input number", {a, b});
  w->mapObjectNumber(4, b);  // 4 moves on: 7 stands for a again
  agree("number moved", {a, b});
  w->mapObjectNumber(7, b);
  w->mapObjectNumber(9, b);  // nothing stands for a any more
  agree("all moved", {a, b});
  EXPECT_EQ(w->lookupOldObjectNumber(a), -1);
  EXPECT_EQ(w->lookupOldObjectNumber(b), 4);
}

// With no pages, page 1 gets the default 612 by 792 box.
TEST_F(WriterOutput, PageSizesDefaultAndNormalised) {
  EXPECT_EQ(w->getPageSize(1).right, 612);
  // A reversed MediaBox must come back normalised: left 0, top 0, right 300, bottom 400.
  TPDFDictionary* page = dict({{"Type", name("Page")}, {"MediaBox", arr({num(300), num(400), num(0), num(0)})}});
  page->setObjectNumber(w->getLastObjectNumber());
  w->addToPagesArray(page, -1);
  // Three entries are not a valid box, so page 2 falls back to the default width 612.
  TPDFDictionary* page2 = dict({{"Type", name("Page")}, {"MediaBox", arr({num(1), num(2), num(3)})}});
  page2->setObjectNumber(w->getLastObjectNumber());
  w->addToPagesArray(page2, 5);  // beyond the page count: appended
  EXPECT_EQ(w->getNumberOfPages(), 2);
  TPDFRect r = w->getPageSize(1);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 400);
  EXPECT_EQ(w->getPageSize(2).right, 612);
  // Page 0 and page 3 lie outside the two pages and get the default height 792.
  EXPECT_EQ(w->getPageSize(0).bottom, 792);
  EXPECT_EQ(w->getPageSize(3).bottom, 792);
  // Adding to the pages array did not take ownership here, so the test frees both.
  freePDFObject(page);
  freePDFObject(page2);
}

// A number may be written only once; later objects with that number are dropped.
TEST_F(WriterOutput, SameObjectIsWrittenOnce) {
  w->writeHeader();
  TPDFDictionary* d = dict({{"A", num(1)}});
  d->setObjectNumber(w->getLastObjectNumber());
  w->writePDFObject(d, false, false);
  size_t size = outputOf(*w).size();
  TPDFDictionary* again = dict({{"B", num(2)}});
  again->setObjectNumber(d->objectNumber());
  w->writePDFObject(again, false, true);  // freed, not written
  EXPECT_EQ(outputOf(*w).size(), size);
  TPDFDictionary* unnumbered = dict({});
  w->writePDFObject(unnumbered, false, true);  // number -1: neither written nor freed
  EXPECT_EQ(outputOf(*w).size(), size);
  EXPECT_FALSE(unnumbered->isDestroyed());
  freePDFObject(unnumbered);
  freePDFObject(d);
}

TEST_F(WriterOutput, QueuedObjectsWaitForWriteObjects) {
  // With direct write off, writePDFObject queues instead of writing.
  w->setDirectWrite(false);
  freeAndNilSafe(w->MetaData);
  w->writeHeader();
  TPDFDictionary* d = dict({{"Queued", TPDFBoolean::createBoolean(true)}});
  d->setObjectNumber(w->getLastObjectNumber());
  w->writePDFObject(d, false, true);  // queued; the queue owns it
  // Nothing queued appears in the output until writeObjects drains the queue.
  EXPECT_EQ(wt::countOf(outputOf(*w), "Queued"), 0u);
  w->createInfo(true);
  w->createCatalog();
  w->writeObjects();
  EXPECT_EQ(wt::countOf(outputOf(*w), "/Queued true"), 1u);
}

// An unshared object goes as writePDFObject (o, False, True) would send it,
// but once written its shells are deleted at once instead of being retired.
TEST_F(WriterOutput, UnsharedObjectsAreWrittenAndDeletedOrKeptWhereTheWriterKeepsThem) {
  w->writeHeader();
  // Shell count before writing, so deletion can be told apart from retiring.
  const size_t before = heap.shellCount();
  TPDFDictionary* d = dict({{"Unshared", arr({num(1), name("N")})}});
  const int32_t n = w->getLastObjectNumber();
  d->setObjectNumber(n);
  w->writeUnshared(d);
  EXPECT_EQ(wt::countOf(outputOf(*w), "<</Unshared[1/N]>>"), 1u);
  EXPECT_EQ(heap.shellCount(), before);  // deleted, not retired

  TPDFDictionary* again = dict({{"Again", num(2)}});
  again->setObjectNumber(n);
  // The number is already written, so the object is dropped and the shell count returns to the
  // baseline.
  w->writeUnshared(again);  // that number is written: dropped, as with freeObj
  EXPECT_EQ(wt::countOf(outputOf(*w), "Again"), 0u);
  EXPECT_EQ(heap.shellCount(), before);

  TPDFDictionary* unnumbered = dict({});
  w->writeUnshared(unnumbered);  // number -1: neither written nor freed
  EXPECT_FALSE(unnumbered->isDestroyed());
  freePDFObject(unnumbered);

  // With direct write off the queue takes it, and writes it at the end.
  w->setDirectWrite(false);
  freeAndNilSafe(w->MetaData);
  TPDFDictionary* queued = dict({{"Queued", TPDFBoolean::createBoolean(true)}});
  queued->setObjectNumber(w->getLastObjectNumber());
  w->writeUnshared(queued);
  EXPECT_FALSE(queued->isDestroyed());
  w->createInfo(true);
  w->createCatalog();
  w->writeObjects();
  EXPECT_EQ(wt::countOf(outputOf(*w), "/Queued true"), 1u);
}

// The size is that of the text getObjectContent gives, framed or bare.
TEST_F(WriterOutput, ObjectSizeFramedAndBare) {
  TPDFDictionary* d = dict({{"Type", name("Test")}, {"Kids", arr({ref(3), num(7)})}});
  d->setObjectNumber(12);
  std::string framed, bare;
  w->getObjectContent(d, false, false, false, framed);
  w->getObjectContent(d, false, true, false, bare);
  EXPECT_EQ(w->getObjectSize(d, false, false), static_cast<int64_t>(framed.size()));
  EXPECT_EQ(w->getObjectSize(d, false, true), static_cast<int64_t>(bare.size()));
  // The frame adds 10 bytes for "12 0 obj\r\n" and 10 for "\r\nendobj\r\n", 20 in all.
  EXPECT_EQ(framed.size() - bare.size(), std::string("12 0 obj\r\n").size() + std::string("\r\nendobj\r\n").size());
  // Measuring writes nothing.
  w->writeHeader();
  const size_t before = outputOf(*w).size();
  EXPECT_GT(w->getObjectSize(d, false, false), 0);
  EXPECT_EQ(outputOf(*w).size(), before);
  freePDFObject(d);
}

// Written in order; with freeObjs the array gives up every element: freed
// when written, left to the queue when queued.
TEST_F(WriterOutput, ObjectsArrayWrittenInOrderAndFreed) {
  w->writeHeader();
  TPDFObjectsArray none;
  // An empty array writes nothing, so start marks where the next batch begins.
  w->writePDFObjectsArray(none, true);
  const size_t start = outputOf(*w).size();
  auto numbered = [&](const char* key) {
    TPDFDictionary* d = dict({{key, num(1)}});
    d->setObjectNumber(w->getLastObjectNumber());
    return d;
  };
  // Covers a null slot, which is skipped, and an unnumbered object, which is not written. After
  // the call, every slot is null, the unnumbered one included.
  TPDFObjectsArray objs = {numbered("First"), nullptr, numbered("Second"), dict({{"Unnumbered", num(1)}})};
  w->writePDFObjectsArray(objs, true);
  const std::string out = outputOf(*w).substr(start);
  EXPECT_LT(out.find("/First 1"), out.find("/Second 1"));
  EXPECT_EQ(out.find("Unnumbered"), std::string::npos);
  for (TPDFObject* o : objs) EXPECT_EQ(o, nullptr);

  // Kept when freeObjs is off.
  TPDFObjectsArray kept = {numbered("Third")};
  // With freeObjs false, the element is written but stays in its slot for the caller to free.
  w->writePDFObjectsArray(kept, false);
  ASSERT_NE(kept[0], nullptr);
  EXPECT_NE(outputOf(*w).find("/Third 1"), std::string::npos);
  freePDFObject(kept[0]);

  // Queued: the queue owns the element, written by writeObjects.
  w->setDirectWrite(false);
  freeAndNilSafe(w->MetaData);
  TPDFObjectsArray queued = {numbered("Queued")};
  const int32_t n = queued[0]->objectNumber();
  w->writePDFObjectsArray(queued, true);
  EXPECT_EQ(queued[0], nullptr);
  // The queued object is registered in ObjectsArray at its own number.
  ASSERT_GT(static_cast<int32_t>(w->ObjectsArray().size()), n);
  ASSERT_NE(w->ObjectsArray()[n], nullptr);
  w->createInfo(true);
  w->createCatalog();
  w->writeObjects();
  EXPECT_EQ(wt::countOf(outputOf(*w), "/Queued 1"), 1u);
}

// 250 pages give three nodes of 100, 100 and 50 under the root; the file is
// checked by qpdf.
TEST(WriterPageTree, TwoLevelsOfAtMostHundredKids) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  const std::string path = wt::outPath("pagetree250.pdf");
  {
    // Writes to a real file so that an outside checker can open the finished document.
    TPDFWriter w(path, false, true, 1);
    w.writeHeader();
    // One content stream is shared by all 250 pages through a reference.
    TPDFStream* content = TPDFStream::createStream();
    content->setObjectNumber(w.getLastObjectNumber());
    content->setStreamContent(std::string("0 0 1 rg 10 10 50 50 re f"));
    const int32_t contentNum = content->objectNumber();
    w.writePDFObject(content, false, true);
    for (int i = 0; i < 250; ++i) {
      // Widths 100 + i make every page's MediaBox different.
      TPDFDictionary* page = dict({{"Type", name("Page")},
                                   {"MediaBox", arr({num(0), num(0), num(100 + i), num(100)})},
                                   {"Contents", ref(contentNum)}});
      page->setObjectNumber(w.getLastObjectNumber());
      w.addToPagesArray(page, -1);
      // Each page goes into both the flat pages array and the tree, then is written.
      w.addToPagesTree(page);
      w.writePDFObject(page, false, true);
    }
    finishOutput(w);
  }
  std::string out = wt::readFile(path);
  // Two full nodes, one node of 50 and the root counting all 250.
  EXPECT_EQ(wt::countOf(out, "/Count 100"), 2u);
  EXPECT_EQ(wt::countOf(out, "/Count 50"), 1u);
  EXPECT_EQ(wt::countOf(out, "/Count 250"), 1u);
  // The byte counts above run everywhere; the structural check needs the external tool.
  if (!wt::haveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  EXPECT_EQ(wt::qpdfCheck(path), 0) << wt::run("qpdf --check " + path).output;
  EXPECT_EQ(wt::qpdfPages(path), 250);
}

TEST_F(WriterOutput, CatalogViewerSettingsAndExtensions) {
  w->setPDFVersion("1.7_3");
  freeAndNilSafe(w->MetaData);
  // These settings become catalog entries in the order shown below, after the preset OpenAction.
  w->PageMode = pmUseOutlines;
  w->PageLayout = plTwoColumnLeft;
  w->ViewerPreferences = vpBit(vpFitWindow) | vpBit(vpHideToolbar);
  w->Catalog->addItem("OpenAction", arr({ref(4), name("Fit")}));
  w->writeHeader();
  w->createInfo(true);
  w->createCatalog();
  std::string out = outputOf(*w);
  // Expects ViewerPreferences to list HideToolbar before FitWindow, and level 3 to produce the
  // ADBE extension entry with base version 1.7.
  EXPECT_NE(out.find("<</OpenAction[4 0 R/Fit]/Type/Catalog/Pages 3 0 R/PageMode/UseOutlines/PageLayout/TwoColumnLeft"
                     "/ViewerPreferences<</HideToolbar true/FitWindow true>>"
                     "/Extensions<</ADBE<</BaseVersion/1.7/ExtensionLevel 3>>>>>>"),
            std::string::npos)
      << out;
}

TEST_F(WriterOutput, CustomInformationEntries) {
  freeAndNilSafe(w->MetaData);
  w->Title = "Report";
  // The Title property wins over a custom "Title" entry, an empty key is skipped, and other keys
  // are escaped as by escapeNameFromText.
  w->CustomDocInfo = {{"Title", "ignored"}, {"My Key#1", "v1"}, {"", "skipped"}, {"Dept", "R&D"}};
  w->writeHeader();
  w->createInfo(true);
  std::string out = outputOf(*w);
  EXPECT_NE(out.find("/Title(Report)"), std::string::npos);
  EXPECT_EQ(out.find("ignored"), std::string::npos);
  EXPECT_NE(out.find("/My#20Key#231(v1)"), std::string::npos);
  EXPECT_NE(out.find("/Dept(R&D)"), std::string::npos);
  EXPECT_EQ(out.find("skipped"), std::string::npos);
}

TEST_F(WriterOutput, OutputWriteErrorsPropagate) {
  // Writes to /dev/full fail for lack of space, so buffered data cannot reach the device.
  TPDFWriter full("/dev/full", false, true, 1);
  full.writeHeader();
  // About 400 KB of writes, then an explicit flush, make sure at least one real write is attempted
  // and its error surfaces as EPDFWriteError.
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) full.writeString(std::string(4096, 'x'));
        full.flushBuffer();
      },
      EPDFWriteError);
}

TEST_F(WriterOutput, MemoryWriterWithoutNameFailsToClose) {
  w->writeHeader();
  // The in-memory writer has no file name, so closing throws EPDFError.
  EXPECT_THROW(w->closeFileStream(), EPDFError);
  // The destructor of a writer that never closed swallows the same error.
  auto other = TPDFWriter::createVirtual();
  // This writer is left unclosed, so the test passes only if its destructor does not throw at
  // scope end.
  other->writeHeader();
}

}  // namespace
