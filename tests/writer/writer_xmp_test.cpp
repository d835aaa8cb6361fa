// The XMP packet: fixed frame, escaped UTF-8 values, declared prefixes, valid
// element names and dates naming the same instant as the Info dates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <tuple>

#include "pdf_dates.h"
#include "pdf_metadata.h"
#include "pdf_writer.h"
#include "writer_test_support.h"

namespace {

// Members are built in declaration order and destroyed in reverse order, so the writer is created
// after the heap and scope and destroyed before them.
class WriterXmp : public ::testing::Test {
 protected:
  TObjectHeap heap;
  TObjectScope scope{heap};
  std::unique_ptr<TPDFWriter> w = TPDFWriter::createVirtual();
};

TEST(WriterXmpDates, InfoDatesKeepTheirInstant) {
  // An offset keeps its sign and its minutes; missing month, day and time default to the first of
  // the month at midnight; "Z00'00'" reduces to Z; an offset of -24 hours gives no date at all.
  const std::pair<const char*, const char*> cases[] = {
      {"D:20240131093000+01'00'", "2024-01-31T09:30:00+01:00"},
      {"D:20240131093000+01'00", "2024-01-31T09:30:00+01:00"},  // closing apostrophe missing
      {"D:20240131093000-03'30'", "2024-01-31T09:30:00-03:30"},
      {"D:20240131093000Z", "2024-01-31T09:30:00Z"},
      {"D:20240131093000Z00'00'", "2024-01-31T09:30:00Z"},
      {"D:20240131093000", "2024-01-31T09:30:00"},
      {"20240131093000+05'45'", "2024-01-31T09:30:00+05:45"},
      {"D:2024", "2024-01-01T00:00:00"},
      {"D:202402", "2024-02-01T00:00:00"},
      {"01/31/2024 09:30:00", "2024-01-31T09:30:00"},
      {"D:2026-01-02 03:04:05", "2026-01-02T03:04:05"},  // its dashes are no zone
      // Not a date: nothing, never another date.
      {"D:yesterday", ""},
      {"D:20240131093000-24'00'", ""},
      {"", ""},
  };
  // The input is printed with a failure so the failing case can be found.
  for (auto& [in, out] : cases) EXPECT_EQ(infoDateToXmpDate(in), out) << in;
}

// The dates a job keeps from its input: a UTF-16 date is the packet's date
// too; one that cannot be read is left out of the packet, and under PDF/A
// (which wants both to agree) out of the Info dictionary as well.
TEST(WriterXmpDates, KeptDatesAndTheirPacket) {
  // "D:20240131093000Z" as UTF-16BE after a byte order mark: 2 + 17 × 2 = 36 bytes. The length
  // must be given because the text holds zero bytes.
  const std::string utf16("\xFE\xFF\0D\0:\0" "2\0" "0\0" "2\0" "4\0" "0\0" "1\0" "3\0" "1\0" "0\0" "9\0"
                          "3\0" "0\0" "0\0" "0\0Z", 36);
  struct Case {
    std::string kept;
    bool pdfa;
    const char* xmp;  // empty: no CreateDate
    bool inInfo;
  } cases[] = {
      {utf16, false, "2024-01-31T09:30:00Z", true},
      {utf16, true, "2024-01-31T09:30:00Z", true},
      {"D:2026-01-02 03:04:05", true, "2026-01-02T03:04:05", true},
      {"D:yesterday", false, "", true},
      {"D:yesterday", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept + (c.pdfa ? " pdfa" : ""));
    // Each case gets its own heap, scope and writer, so PDF/A and date settings cannot carry over
    // to the next case.
    TObjectHeap heap;
    TObjectScope scope{heap};
    auto w = TPDFWriter::createVirtual();
    w->setPDFA(c.pdfa);
    w->CreationDateStr = c.kept;
    w->createInfo(false);
    const RawByteString x = buildXmpPacket(w.get());
    // An empty expected string marks the case in which no CreateDate may appear; *c.xmp tests its
    // first character.
    if (*c.xmp) {
      EXPECT_NE(x.find(std::string("<xmp:CreateDate>") + c.xmp + "</xmp:CreateDate>"), std::string::npos) << x;
    } else {
      EXPECT_EQ(x.find("<xmp:CreateDate>"), std::string::npos) << x;
    }
    EXPECT_NE(x.find("<xmp:ModifyDate>"), std::string::npos);  // the writer's own date
    TPDFString* info = w->Info->PDFStringByName("CreationDate");
    // Only the unreadable date under PDF/A is expected to be missing from Info; in every other
    // case the entry stays.
    EXPECT_EQ(info != nullptr, c.inInfo);
    if (info) {
      // The kept date is expected byte for byte, UTF-16 included.
      EXPECT_EQ(info->Value(), c.kept);
    }
  }
}

TEST(WriterXmpNames, CustomNamesBecomeValidXmlNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Dept", "Dept"}, {"My Key", "My_Key"}, {"1st", "_1st"}, {"a:b<c>", "a_b_c_"}, {"", "_"},
      {"caf\xC3\xA9", "caf__"}, {"x.y-z_1", "x.y-z_1"}};
  for (auto& [in, out] : cases) EXPECT_EQ(xmlNameFromText(in), out) << in;
  // All five XML special characters are escaped, both quote kinds included.
  EXPECT_EQ(xmlEscape("a\"b&c'd<e>f"), "a&quot;b&amp;c&apos;d&lt;e&gt;f");
}

TEST_F(WriterXmp, PacketFrameAndValues) {
  int id = 0;
  // Each call returns 16 bytes of 0x11 times the call count. The expectations below take the first
  // call's bytes (0x11) for the InstanceID and the second call's bytes (0x22) for the DocumentID.
  w->documentIdSource = [&id] { return std::string(16, static_cast<char>(0x11 * ++id)); };
  w->Title = "Tom & Jerry";
  // Bytes FE FF, then 00 41 and 00 E9: 'A' and é, expected in the packet as the UTF-8 bytes
  // "A\xC3\xA9".
  w->Author = std::string("\xFE\xFF\x00" "A\x00" "\xE9", 6);  // UTF-16BE with byte order mark
  w->Producer = "Engine";
  w->CreationDateStr = "D:20240131093000+01'00'";
  // The entry with an empty name is expected to be dropped, its value included.
  w->CustomDocInfo = {{"Project Name", "X<1>"}, {"", "skipped"}};
  w->createInfo(false);
  RawByteString x = buildXmpPacket(w.get());
  // rfind from position 0 can only match at the start, so this checks that the packet begins with
  // the header.
  EXPECT_EQ(x.rfind("<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n", 0), 0u);
  // The packet must end with two lines of 72 spaces of padding and a writable ('w') end marker.
  const std::string tail = "</x:xmpmeta>\n" + std::string(72, ' ') + "\n" + std::string(72, ' ') +
                           "\n<?xpacket end='w'?>";
  ASSERT_GE(x.size(), tail.size());
  EXPECT_EQ(x.substr(x.size() - tail.size()), tail);
  EXPECT_NE(x.find("<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Tom &amp; Jerry</rdf:li></rdf:Alt></dc:title>"),
            std::string::npos);
  EXPECT_NE(x.find("<dc:creator><rdf:Seq><rdf:li>A\xC3\xA9</rdf:li></rdf:Seq></dc:creator>"), std::string::npos);
  EXPECT_NE(x.find("<pdf:Producer>Engine</pdf:Producer>"), std::string::npos);
  EXPECT_NE(x.find("<xmp:CreateDate>2024-01-31T09:30:00+01:00</xmp:CreateDate>"), std::string::npos);
  // With no modification date given, MetadataDate is expected to equal the creation date.
  EXPECT_NE(x.find("<xmp:MetadataDate>2024-01-31T09:30:00+01:00</xmp:MetadataDate>"), std::string::npos);
  // The custom entry: its prefix is declared and its name is an XML name.
  EXPECT_NE(x.find("xmlns:pdfx='http://ns.adobe.com/pdfx/1.3/'"), std::string::npos);
  EXPECT_NE(x.find("<pdfx:Project_Name>X&lt;1&gt;</pdfx:Project_Name>"), std::string::npos);
  EXPECT_EQ(x.find("skipped"), std::string::npos);
  // The 16 identifier bytes are expected as hexadecimal in groups of 8-4-4-4-12 after "uuid:".
  EXPECT_NE(x.find("<xmpMM:DocumentID>uuid:22222222-2222-2222-2222-222222222222</xmpMM:DocumentID>"),
            std::string::npos);
  EXPECT_NE(x.find("<xmpMM:InstanceID>uuid:11111111-1111-1111-1111-111111111111</xmpMM:InstanceID>"),
            std::string::npos);
  // Without setPDFA, no PDF/A identification may appear.
  EXPECT_EQ(x.find("pdfaid"), std::string::npos);
  // Every element is there even without a value.
  EXPECT_NE(x.find("<pdf:Keywords></pdf:Keywords>"), std::string::npos);
  EXPECT_NE(x.find("<xmp:CreatorTool></xmp:CreatorTool>"), std::string::npos);
}

TEST_F(WriterXmp, ModificationDateMatchesTheInfoEntry) {
  // setDateClock returns the clock in use, which is put back once the packet is built so that
  // later tests see the real time again.
  TDateClock old = setDateClock([] {
    TDateParts p;
    p.year = 2024;
    p.month = 7;
    p.day = 14;
    p.hour = 10;
    p.minute = 11;
    p.second = 12;
    TDateTime t = 0;
    tryEncodeDateTime(p, t);
    return t;
  });
  // A new writer is needed because the fixture's writer was created before the clock was replaced.
  auto fresh = TPDFWriter::createVirtual();  // dates taken now
  fresh->createInfo(false);
  RawByteString x = buildXmpPacket(fresh.get());
  setDateClock(old);
  TPDFString* mod = fresh->Info->PDFStringByName("ModDate");
  ASSERT_TRUE(mod);
  // Only "D:" and the 14 digits are compared; the offset after them depends on the local zone.
  EXPECT_EQ(mod->Value().substr(0, 16), "D:20240714101112");
  EXPECT_NE(x.find("<xmp:ModifyDate>" + infoDateToXmpDate(mod->Value()) + "</xmp:ModifyDate>"), std::string::npos);
  EXPECT_NE(x.find("<xmp:ModifyDate>2024-07-14T10:11:12"), std::string::npos);
}

// Dates taken in the hour that repeats when daylight saving ends carry the
// offset of their moment, in Info and XMP alike.
TEST_F(WriterXmp, DatesInTheRepeatedHourCarryTheirMomentsOffset) {
  const char* tz = getenv("TZ");
  const std::string savedTz = tz ? tz : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // Two moments 3,600,000 ms apart: 1729989000000 is 00:30 UTC and 1729992600000 is 01:30 UTC on
  // 2024-10-27. Both read 02:30 in Berlin, the first at +02:00 before the clocks go back and the
  // second at +01:00 after.
  for (const auto& [ms, text, xmp] : {std::tuple<int64_t, const char*, const char*>{
                                          1729989000000, "D:20241027023000+02'00'", "2024-10-27T02:30:00+02:00"},
                                      {1729992600000, "D:20241027023000+01'00'", "2024-10-27T02:30:00+01:00"}}) {
    SCOPED_TRACE(text);
    const int64_t moment = ms;
    // The moment clock is fixed for the writer's creation and the packet, then restored.
    const TMomentClock old = setMomentClock([moment] { return moment; });
    auto fresh = TPDFWriter::createVirtual();
    fresh->createInfo(false);
    const RawByteString x = buildXmpPacket(fresh.get());
    setMomentClock(old);
    // Both Info dates come from the same moment, so both must carry that moment's offset.
    for (const char* key : {"CreationDate", "ModDate"}) {
      TPDFString* date = fresh->Info->PDFStringByName(key);
      ASSERT_TRUE(date) << key;
      EXPECT_EQ(date->Value(), text) << key;
    }
    EXPECT_NE(x.find(std::string("<xmp:ModifyDate>") + xmp + "</xmp:ModifyDate>"), std::string::npos) << x;
  }
  if (tz) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(WriterXmp, PdfAIdentificationAndExtensionSchema) {
  w->setPDFA(true);
  w->setPDFA_part("2");
  w->setPDFA_conformance("U");
  // Under PDF/A no custom entry may reach the packet.
  w->CustomDocInfo = {{"Hidden", "no custom entries in PDF/A"}};
  w->createInfo(false);
  RawByteString x = buildXmpPacket(w.get());
  EXPECT_NE(x.find("xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='2' pdfaid:conformance='U'/>"),
            std::string::npos);
  EXPECT_EQ(x.find("Hidden"), std::string::npos);
  // The exact indentation of the extension schema lines is part of what is checked.
  EXPECT_NE(x.find(std::string(12, ' ') + "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\""),
            std::string::npos);
  EXPECT_NE(x.find(std::string(27, ' ') + "<pdfaProperty:name>conformance</pdfaProperty:name>"), std::string::npos);
  EXPECT_NE(x.find(std::string(6, ' ') + "</rdf:Description>\n</rdf:RDF>"), std::string::npos);
}

TEST_F(WriterXmp, MetadataStreamInTheCatalog) {
  // Header, Info with its metadata stream, then the catalog, flushed so the memory stream holds
  // everything.
  w->writeHeader();
  w->createInfo(true);
  w->createCatalog();
  w->flushBuffer();
  TPDFDictionary* d = w->MetaData->Attributes();
  EXPECT_EQ(getTypeName(d), "Metadata");
  EXPECT_EQ(getSubtypeName(d), "XML");
  // No Filter: the packet is stored uncompressed.
  EXPECT_FALSE(d->ValueByName("Filter"));
  std::string out = dynamic_cast<TMemoryStream*>(w->FS.get())->data();
  // The catalog must point at the metadata object by its own number.
  EXPECT_NE(out.find("/Metadata " + std::to_string(w->MetaData->objectNumber()) + " 0 R"), std::string::npos);
  EXPECT_NE(out.find("<</Length "), std::string::npos);
  // The packet is followed by CRLF before "endstream".
  EXPECT_NE(out.find("<?xpacket end='w'?>\r\nendstream"), std::string::npos);
}

}  // namespace
