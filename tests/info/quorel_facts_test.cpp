// The facts of "Scrutar.Quorel": one small fixture per group, each read
// through the object created by program identifier.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/text_string_forms.h"
#include "common/update_fixtures.h"

#include "info_fixtures.h"
#include "scrutar_object.h"

using namespace qauto;
using it::InfoTest;

namespace {

// One row of expectAll: the member to read and the value it must hold; the value's variant type
// also picks which accessor the comparison uses.
struct Expect {
  const char* member;
  Variant value;
};

// Each test builds small PDFs, opens them through one object, and reads members by name; SetUp
// pins the zone and locale so that date text comes out in the ISO form unless a test changes them.
class QuorelFacts : public InfoTest {
 protected:
  // The type is asserted before the switch so that the matching accessor is compared. Because
  // ASSERT_EQ returns from this void helper, the first row with a wrong type ends the check of
  // every later row. Types other than VT_I4, VT_BOOL and VT_BSTR fail the row, so a row must be
  // built from one of these three.
  void expectAll(IDispatchObj* q, const std::vector<Expect>& rows) {
    for (const auto& r : rows) {
      SCOPED_TRACE(r.member);
      Variant v = get(q, r.member);
      ASSERT_EQ(v.vt(), r.value.vt());
      switch (v.vt()) {
        case VT_I4: EXPECT_EQ(v.i4(), r.value.i4()); break;
        case VT_BOOL: EXPECT_EQ(v.boolVal(), r.value.boolVal()); break;
        case VT_BSTR: EXPECT_EQ(v.bstr(), r.value.bstr()); break;
        default: FAIL() << "unexpected type";
      }
    }
  }
  void SetUp() override {
    InfoTest::SetUp();
    // UTC and the C locale give text such as 12:34:56 for a Z time; tzset is needed so the C
    // library rereads TZ after setenv.
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
    tzset();
  }
  void TearDown() override {
    // LC_ALL is removed because DateTextFollowsLcTime sets it per case; without this a later test
    // would read dates in that locale's form.
    unsetenv("LC_ALL");
    InfoTest::TearDown();
  }
};

}  // namespace

// A fresh object with no document still answers every fact, with counts of 0 and the given start
// values.
TEST_F(QuorelFacts, NewObjectReadsTheStartValues) {
  auto q = create();
  expectAll(q.get(), {{"PDFPermissions", Variant("pcsaiedq")},
                      {"isMetadataEncrypted", Variant(true)},
                      {"openMagnification", Variant(100)},
                      {"openAtPage", Variant(1)},
                      {"PageCount", Variant(0)},
                      {"FontCount", Variant(0)},
                      {"BookmarkCount", Variant(0)},
                      {"PDFExtensionLevel", Variant("")},
                      {"PDFVersion", Variant("")},
                      {"isEncrypted", Variant(false)},
                      {"versionMajor", Variant(4)},
                      {"versionMinor", Variant(2)}});
  // The full version is "4.2 build " followed by versionBUILD; the next check keeps an empty build
  // text from passing this one.
  EXPECT_EQ(get(q.get(), "version").bstr(), "4.2 build " + get(q.get(), "versionBUILD").bstr());
  EXPECT_FALSE(get(q.get(), "versionBUILD").bstr().empty());
  // With no document, asking for page 1 gives a VT_DISPATCH holding null, not an error.
  Variant page = item(q.get(), "Pages", 1);
  EXPECT_EQ(page.vt(), VT_DISPATCH);
  EXPECT_EQ(page.dispatch(), nullptr);
}

TEST_F(QuorelFacts, ViewerSettings) {
  it::DocSpec d;
  // The XYZ zoom 1.5 reads as openMagnification 150 (1.5 × 100); the preferences dictionary sits
  // in object 10 behind a reference.
  d.catalogExtra = "/ViewerPreferences 10 0 R /OpenAction [3 0 R /XYZ 0 0 1.5]";
  d.pages = 2;
  // CenterWindow holds the number 1, which is not the Boolean true, so it reads False like the
  // referenced HideMenubar.
  d.extra = {{10, "<< /HideToolbar true /HideMenubar 11 0 R /HideWindowUI false /FitWindow true "
                  "/CenterWindow 1 /DisplayDocTitle true >>"},
             {11, "true"}};
  auto q = create();
  // open returns 0 for a readable PDF, as OpenCodes lists.
  ASSERT_EQ(open(q.get(), write("viewer.pdf", it::makeDoc(d))), 0);
  // A reference to a Boolean, a number and false leave the fact False.
  expectAll(q.get(), {{"hideToolbar", Variant(true)},
                      {"hideMenuBar", Variant(false)},
                      {"hideWindowUI", Variant(false)},
                      {"fitWindow", Variant(true)},
                      {"centerWindow", Variant(false)},
                      {"openMagnification", Variant(150)},
                      {"openAtPage", Variant(1)},
                      {"PageCount", Variant(2)}});

  // No OpenAction: magnification 0 once a catalog was read.
  it::DocSpec plain;
  // The same object is reopened, so every fact from viewer.pdf must be replaced: hideToolbar goes
  // from True back to False.
  ASSERT_EQ(open(q.get(), write("plain.pdf", it::makeDoc(plain))), 0);
  expectAll(q.get(), {{"openMagnification", Variant(0)}, {"openAtPage", Variant(1)}, {"hideToolbar", Variant(false)}});
}

// Layout and mode names map to numbers and are matched without regard to case (singlepage and
// USENONE both give 1); a string, a reference or an unknown name gives 0.
TEST_F(QuorelFacts, LayoutAndModeNames) {
  struct Case {
    const char* entries;
    int32_t layout, mode;
  } cases[] = {
      {"/PageLayout /TwoPageLeft /PageMode /UseOC", 5, 4},
      {"/PageLayout /TwoColumnRight /PageMode /FullScreen", 4, 6},
      {"/PageLayout /singlepage /PageMode /USENONE", 1, 1},
      {"/PageLayout /OneColumn /PageMode /UseOutlines", 2, 2},
      {"/PageLayout /TwoColumnLeft /PageMode /UseThumbs", 3, 3},
      {"/PageLayout /TwoPageRight /PageMode /UseAttachments", 6, 5},
      {"/PageLayout (TwoPageLeft) /PageMode 10 0 R", 0, 0},
      {"/PageLayout /Unknown /PageMode /UseNoneX", 0, 0},
  };
  auto q = create();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    it::DocSpec d;
    d.catalogExtra = c.entries;
    // Object 10 holds the valid name /UseOC, yet the mode written as "10 0 R" expects 0, so a
    // reference here is not followed.
    d.extra = {{10, "/UseOC"}};
    // One object is reopened for every case, so each case also checks that the previous case's
    // numbers are dropped, e.g. 6 and 5 becoming 0 and 0.
    ASSERT_EQ(open(q.get(), write("layout" + std::to_string(n++) + ".pdf", it::makeDoc(d))), 0);
    EXPECT_EQ(get(q.get(), "pageLayout").i4(), c.layout);
    EXPECT_EQ(get(q.get(), "pageMode").i4(), c.mode);
  }
}

TEST_F(QuorelFacts, InfoStringsAndDates) {
  it::DocSpec d;
  // The Info dictionary is reached from the trailer, not the catalog.
  d.trailerExtra = "/Info 10 0 R";
  // Title follows one reference; Subject follows two (12 to 13) and reads empty; Keywords is a
  // name, not a string, and reads empty. Author is a UTF-16 string with a byte order mark, and its
  // trailing blank is kept. The creation time has Z, so it shows with its time; the modification
  // time is exactly midnight and shows as a date alone.
  d.extra = {{10, "<< /Title 11 0 R /Subject 12 0 R /Keywords /Name /Author <FEFF004A00FC0072006700650020> "
                  "/Creator (Maker \\351) /Producer (Prod) /CreationDate (D:20230315123456Z) "
                  "/ModDate (D:20230316000000) >>"},
             {11, "(The title)"},
             {12, "13 0 R"},
             {13, "(through two references)"}};
  auto q = create();
  ASSERT_EQ(open(q.get(), write("info.pdf", it::makeDoc(d))), 0);
  expectAll(q.get(), {{"documentTitle", Variant("The title")},
                      {"documentSubject", Variant("")},
                      {"documentKeywords", Variant("")},
                      {"documentAuthor", Variant("J\xC3\xBCrge ")},
                      {"documentCreator", Variant("Maker \xC3\xA9")},
                      {"documentProducer", Variant("Prod")},
                      {"creationDate", Variant("2023-03-15 12:34:56")},
                      {"modifiedDate", Variant("2023-03-16")}});
}

// Single-byte text strings that the file holds are PDFDocEncoding, as
// viewers read them (80-9F are not the ANSI code page's characters), in the
// Info values and the outline titles alike.
TEST_F(QuorelFacts, TextStringsReadAsViewersReadThem) {
  // Each literal becomes one outline item's title; the first two also serve as the Info Title and
  // Author. Unmarked UTF-8 bytes are read one byte at a time, so each byte becomes its own
  // character; a UTF-8 mark makes the rest pass through unchanged.
  const struct {
    const char* name;
    std::string literal;  // string object as written
    std::string text;
  } cases[] = {
      {"80-9F", "(\x80Potato \x85 \x93x \x9D)", "\xE2\x80\xA2Potato \xE2\x80\x93 \xEF\xAC\x81x \xC5\xA1"},
      {"A0 is the euro sign", "(\xA0 5)", "\xE2\x82\xAC 5"},
      {"no character there", "(\x7F\x9F\xAD)", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"accents below the blank", "(a\x18 \x1F)", "a\xCB\x98 \xCB\x9C"},
      {"Latin-1 range", "(Maker \\351)", "Maker \xC3\xA9"},
      {"UTF-8 bytes without a mark", "(A\xC3\xA9)", "A\xC3\x83\xC2\xA9"},
      {"UTF-8 with its mark", "(\xEF\xBB\xBF" "A\xC3\xA9)", "A\xC3\xA9"},
      {"UTF-16", "<FEFF00E920AC>", "\xC3\xA9\xE2\x82\xAC"},
  };
  it::DocSpec d;
  d.trailerExtra = "/Info 10 0 R";
  d.catalogExtra = "/Outlines 20 0 R";
  // Only cases 0 and 1 go into the Info dictionary; every case goes into the outline.
  d.extra = {{10, "<< /Title " + cases[0].literal + " /Author " + cases[1].literal + " >>"},
             {20, "<< /Type /Outlines /First 21 0 R /Last " + std::to_string(20 + std::size(cases)) + " 0 R >>"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int n = 21 + static_cast<int>(i);
    // Items form a chain with both links: Prev from the second item on, Next up to the one before
    // the last, and each has Parent 20.
    std::string item = "<< /Title " + cases[i].literal + " /Parent 20 0 R";
    if (i > 0) item += " /Prev " + std::to_string(n - 1) + " 0 R";
    if (i + 1 < std::size(cases)) item += " /Next " + std::to_string(n + 1) + " 0 R";
    d.extra.push_back({n, item + " >>"});
  }
  auto q = create();
  ASSERT_EQ(open(q.get(), write("texts.pdf", it::makeDoc(d))), 0);
  EXPECT_EQ(get(q.get(), "documentTitle").bstr(), cases[0].text);
  EXPECT_EQ(get(q.get(), "documentAuthor").bstr(), cases[1].text);
  // Every item must be counted before the titles are checked, or item indices past the count would
  // not match their cases.
  ASSERT_EQ(get(q.get(), "BookmarkCount").i4(), static_cast<int32_t>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Bookmark items are numbered from 1, so case i is item i + 1.
    EXPECT_EQ(getProperty(item(q.get(), "Bookmark", static_cast<int32_t>(i + 1)).dispatch(), "Title").bstr(),
              cases[i].text);
  }
}

// A version is a digit, a dot and a digit; a header that names none reads as
// an unreadable version does.
TEST_F(QuorelFacts, VersionOfTheHeader) {
  const struct {
    const char* header;
    const char* version;
  } cases[] = {{"%PDF-1.7\n", "1.7"},  {"%PDF-2.0\r\n", "2.0"}, {"%PDF-1.\n", "1.5"},
               {"%PDF-1.\r\n", "1.5"}, {"%PDF-1.x\n", "1.5"},   {"%PDF-.7\n", "1.5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    it::DocSpec d;
    // Each header is followed by a comment line of bytes above 127, so the version is read from
    // the first line alone.
    d.header = std::string(c.header) + "%\xE2\xE3\xCF\xD3\n";
    auto q = create();
    ASSERT_EQ(open(q.get(), write("version.pdf", it::makeDoc(d))), 0);
    // Every header without a digit, a dot and a digit reads 1.5, including one whose minor digit
    // is missing.
    EXPECT_EQ(get(q.get(), "PDFVersion").bstr(), c.version);
  }
}

// A time is shifted into the TZ zone: 12:34:56Z reads 13:34:56 in Berlin. In Kolkata, 18:30Z lands
// on local midnight and shows as a date alone. "D:" with only a year fills the rest as the first
// day at midnight; text without "D:" that does not parse is empty.
TEST_F(QuorelFacts, DatesFollowTheZoneAndAreEmptyWhenUnreadable) {
  struct Case {
    const char* tz;
    const char* date;
    const char* text;
  } cases[] = {
      {"UTC", "D:20230315123456Z", "2023-03-15 12:34:56"},
      {"Europe/Berlin", "D:20230315123456Z", "2023-03-15 13:34:56"},
      {"Asia/Kolkata", "D:20230314183000Z", "2023-03-15"},  // midnight local time
      {"UTC", "D:2023", "2023-01-01"},
      {"UTC", "2017124", ""},
      {"UTC", "garbage", ""},
  };
  auto q = create();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    // tzset after each setenv makes the new zone take effect for this case; the last case sets UTC
    // again.
    setenv("TZ", c.tz, 1);
    tzset();
    it::DocSpec d;
    d.trailerExtra = "/Info 10 0 R";
    d.extra = {{10, std::string("<< /CreationDate (") + c.date + ") >>"}};
    ASSERT_EQ(open(q.get(), write("date" + std::to_string(n++) + ".pdf", it::makeDoc(d))), 0);
    EXPECT_EQ(get(q.get(), "creationDate").bstr(), c.text);
    // These files carry no ModDate, so it must read empty rather than repeat the creation date.
    EXPECT_EQ(get(q.get(), "modifiedDate").bstr(), "");
  }
}

// Both dates in every text-string form, and free-form dates, read as one
// reader reads them: a byte order mark (UTF-8 too) is decoded, a zone is
// followed, and text that cannot be read whole is no date.
TEST_F(QuorelFacts, DatesInEveryTextStringForm) {
  using mt::TextForm;
  // The offset +05'30' moves 03:04:05 back by 5 h 30 min to 21:34:05 on the previous day in UTC. A
  // free-form date with no time reads as noon, so it shows 12:00:00. A slash date is read month
  // first; with a time added it no longer parses whole and reads empty.
  struct Case {
    TextForm form;
    const char* date;
    const char* text;
  } cases[] = {
      {TextForm::PDFDoc, "D:20260102030405+05'30'", "2026-01-01 21:34:05"},
      {TextForm::Utf8, "D:20260102030405+05'30'", "2026-01-01 21:34:05"},
      {TextForm::Utf16BE, "D:20260102030405+05'30'", "2026-01-01 21:34:05"},
      {TextForm::Utf16LE, "D:20260102030405+05'30'", "2026-01-01 21:34:05"},
      {TextForm::Utf8, "2026-01-02T03:04:05+01:00", "2026-01-02 02:04:05"},
      {TextForm::PDFDoc, "2026-01-02T03:04:05Z", "2026-01-02 03:04:05"},
      {TextForm::PDFDoc, "2026-01-02", "2026-01-02 12:00:00"},
      {TextForm::PDFDoc, "01/02/2026", "2026-01-02 12:00:00"},
      {TextForm::PDFDoc, "01/02/2026 03:04:05Z", ""},
      {TextForm::Utf8, "garbage", ""},
  };
  auto q = create();
  int n = 0;
  for (const auto& c : cases) {
    // textStringToken writes the same date as a string token in the chosen form, so one expected
    // text covers all four forms.
    const std::string token = mt::textStringToken(c.form, c.date);
    SCOPED_TRACE(token);
    it::DocSpec d;
    d.trailerExtra = "/Info 10 0 R";
    // Both keys get the same token so that the creation path and the modification path are each
    // checked.
    d.extra = {{10, "<< /CreationDate " + token + " /ModDate " + token + " >>"}};
    ASSERT_EQ(open(q.get(), write("forms" + std::to_string(n++) + ".pdf", it::makeDoc(d))), 0);
    EXPECT_EQ(get(q.get(), "creationDate").bstr(), c.text);
    EXPECT_EQ(get(q.get(), "modifiedDate").bstr(), c.text);
  }
}

// The date text follows LC_TIME; the C and POSIX locales (two-digit years)
// get ISO forms.
TEST_F(QuorelFacts, DateTextFollowsLcTime) {
  it::DocSpec d;
  d.trailerExtra = "/Info 10 0 R";
  d.extra = {{10, "<< /CreationDate (D:20230315123456Z) /ModDate (D:20230316) >>"}};
  // One file serves every locale; only the environment changes between the opens.
  const std::string file = write("lc.pdf", it::makeDoc(d));
  struct Case {
    const char* locale;
    const char* created;
    const char* modified;
  } cases[] = {
      {"C", "2023-03-15 12:34:56", "2023-03-16"},
      {"POSIX", "2023-03-15 12:34:56", "2023-03-16"},
      {"C.UTF-8", "2023-03-15 12:34:56", "2023-03-16"},
      {"de_DE.UTF-8", "15.03.2023 12:34:56", "16.03.2023"},
      {"en_US.UTF-8", "03/15/2023 12:34:56 PM", "03/16/2023"},
  };
  auto q = create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // This only probes whether the locale exists for LC_TIME; the probe is freed at once and the
    // test reads through LC_ALL.
    locale_t l = newlocale(LC_TIME_MASK, c.locale, static_cast<locale_t>(0));
    if (!l) continue;  // not installed here
    freelocale(l);
    // LC_ALL takes priority over LC_TIME, so it alone decides the form; the file is opened again
    // under each locale before the dates are read.
    setenv("LC_ALL", c.locale, 1);
    ASSERT_EQ(open(q.get(), file), 0);
    EXPECT_EQ(get(q.get(), "creationDate").bstr(), c.created);
    EXPECT_EQ(get(q.get(), "modifiedDate").bstr(), c.modified);
  }
}

// A catalog key counts when it is present even if its value is null, except that Outlines needs an
// item. Metadata counts only as a stream: a dictionary gives False, and a stream that fails to
// decode gives True with empty text. Unencrypted files give every permission letter and no
// encryption type.
TEST_F(QuorelFacts, CatalogFlagsAndMetadata) {
  const std::string xmp = "<x:xmpmeta>Gr\xC3\xBC\xC3\x9F" "e</x:xmpmeta>";
  struct Case {
    const char* name;
    std::string catalog;
    std::vector<std::pair<int, std::string>> extra;
    std::vector<Expect> expect;
    // Entries written ahead of the catalog's Type, so that a flag must be found when its key comes
    // first.
    std::string lead = "";  // catalog entries before its Type
  } cases[] = {
      {"flags present, null included",
       "/AcroForm null /Outlines 10 0 R /StructTreeRoot null /Metadata 11 0 R",
       {{10, "<< /Type /Outlines >>"}, {11, "stream:/Type /Metadata /Subtype /XML|" + xmp}},
       {{"hasAcroForms", Variant(true)},
        {"hasBookmarks", Variant(false)},  // an outline without an item
        {"isTagged", Variant(true)},
        {"hasMetadata", Variant(true)},
        {"Metadata", Variant(xmp)},
        {"BookmarkCount", Variant(0)}}},
      {"metadata as a dictionary",
       "/Metadata 11 0 R",
       {{11, "<< /Type /Metadata >>"}},
       {{"hasAcroForms", Variant(false)},
        {"hasBookmarks", Variant(false)},
        {"isTagged", Variant(false)},
        {"hasMetadata", Variant(false)},
        {"Metadata", Variant("")}}},
      {"metadata that fails to decode",
       "/Metadata 11 0 R",
       {{11, "stream:/Filter /FlateDecode|not flate data"}},
       {{"hasMetadata", Variant(true)}, {"Metadata", Variant("")}}},
      // The first key of the catalog counts as any other.
      {"structure tree first",
       "",
       {{10, "<< /Type /StructTreeRoot >>"}},
       {{"isTagged", Variant(true)}, {"hasAcroForms", Variant(false)}},
       "/StructTreeRoot 10 0 R"},
      {"form first",
       "",
       {},
       {{"hasAcroForms", Variant(true)}, {"isTagged", Variant(false)}},
       "/AcroForm << /Fields [] >>"},
      {"outlines null",
       "/Outlines null",
       {},
       {{"hasBookmarks", Variant(false)}, {"BookmarkCount", Variant(0)}}},
      {"unencrypted",
       "",
       {},
       {{"isEncrypted", Variant(false)},
        {"PDFPermissions", Variant("pcsaiedq")},
        {"isMetadataEncrypted", Variant(true)},
        {"PDFEncryptionType", Variant("")},
        {"PDFVersion", Variant("1.7")},
        {"PDFExtensionLevel", Variant("0")},
        {"isLinearized", Variant(false)},
        {"isSigned", Variant(false)}}},
      {"extension level",
       "/Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >> >>",
       {},
       {{"PDFVersion", Variant("1.7")}, {"PDFExtensionLevel", Variant("3")}}},
  };
  auto q = create();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    it::DocSpec d;
    d.catalogLead = c.lead;
    d.catalogExtra = c.catalog;
    d.extra = c.extra;
    // One object serves every case, so a later case's False flags also prove that the earlier
    // case's True flags were cleared.
    ASSERT_EQ(open(q.get(), write("flags" + std::to_string(n++) + ".pdf", it::makeDoc(d))), 0);
    expectAll(q.get(), c.expect);
  }
}

// Each code of openPDF; nothing is left behind in the work folder.
TEST_F(QuorelFacts, OpenCodes) {
  auto q = create();
  // Codes: 1 when the path is not an openable regular file, 2 when the file is read but is no
  // usable PDF, 0 on success.
  const std::string good = write("good.pdf", it::makeDoc({}));
  const std::string text = write("notes.txt", "just some text\n");
  const std::string full = it::makeDoc({});
  // The first 30 bytes of a valid document, cut before its catalog, so the open fails with 2
  // rather than 1.
  const std::string cut = write("cut.pdf", full.substr(0, 30));
  const std::string fifo = work / "pipe";
  // A FIFO must be refused with 1; an open that waited for a writer would hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = work / "link.pdf";
  std::filesystem::create_symlink(good, link);
  std::string withNul = good;
  // The NUL is placed just before ".pdf", inside the name, and the whole name must be refused with
  // 1.
  withNul.insert(withNul.size() - 4, std::string(1, '\0'));
  // Listed before any open so that the final check catches any file an open leaves in the work
  // folder.
  const auto before = work.names();
  struct Case {
    const char* name;
    std::string path;
    int32_t ret;
  } cases[] = {
      {"missing", work / "missing.pdf", 1},
      {"folder", work.path().string(), 1},
      {"fifo", fifo, 1},
      {"device", "/dev/null", 1},
      {"name with NUL", withNul, 1},
      {"text file", text, 2},
      {"cut before its catalog", cut, 2},
      {"link to a PDF", link, 0},
      {"PDF", good, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open(q.get(), c.path), c.ret);
  }
  EXPECT_EQ(work.names(), before);
}

// A failed open keeps the earlier facts and sets the two password flags only
// for a password failure.
TEST_F(QuorelFacts, FailedOpenKeepsTheEarlierFacts) {
  // The encrypted copy needs qpdf, so without it the test is skipped.
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  it::DocSpec d;
  d.pages = 3;
  d.trailerExtra = "/Info 10 0 R";
  d.extra = {{10, "<< /Title (First) >>"}};
  const std::string first = write("first.pdf", it::makeDoc(d));
  // qpdfTransform returns an empty path on failure, which the next line checks.
  const std::string locked =
      it::qpdfTransform(first, work / "locked.pdf", "--encrypt user owner 128 --use-aes=y --");
  ASSERT_FALSE(locked.empty());
  auto q = create();
  ASSERT_EQ(open(q.get(), first), 0);
  EXPECT_EQ(open(q.get(), work / "missing.pdf"), 1);
  EXPECT_EQ(get(q.get(), "documentTitle").bstr(), "First");
  EXPECT_EQ(get(q.get(), "isEncrypted").boolVal(), VARIANT_FALSE);
  // The three-argument open passes a password; a wrong one returns 22. The title and page count of
  // the earlier file stay, while isEncrypted and hasOpenPassword now describe the locked file.
  // FontCount and the page items, which need an open document, are gone.
  EXPECT_EQ(open(q.get(), locked, "wrong"), 22);
  EXPECT_EQ(get(q.get(), "documentTitle").bstr(), "First");
  EXPECT_EQ(get(q.get(), "isEncrypted").boolVal(), VARIANT_TRUE);
  EXPECT_EQ(get(q.get(), "hasOpenPassword").boolVal(), VARIANT_TRUE);
  EXPECT_EQ(get(q.get(), "PageCount").i4(), 3);
  EXPECT_EQ(get(q.get(), "FontCount").i4(), 0);
  EXPECT_EQ(item(q.get(), "Pages", 1).dispatch(), nullptr);
}

TEST_F(QuorelFacts, ClosedDocumentKeepsFactsAndReadPages) {
  it::DocSpec d;
  d.pages = 3;
  d.catalogExtra = "/Outlines 20 0 R";
  // Every page carries font 21 in its resources, and it is counted once: FontCount 1.
  d.pageExtra = "/Resources << /Font << /F1 21 0 R >> >>";
  d.extra = {{20, "<< /Type /Outlines /First 22 0 R /Last 22 0 R >>"},
             {21, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
             {22, "<< /Title (Only) /Parent 20 0 R >>"}};
  auto q = create();
  ASSERT_EQ(open(q.get(), write("closing.pdf", it::makeDoc(d))), 0);
  ASSERT_EQ(get(q.get(), "FontCount").i4(), 1);
  ASSERT_EQ(get(q.get(), "BookmarkCount").i4(), 1);
  ASSERT_NE(item(q.get(), "Pages", 2).dispatch(), nullptr);
  // getImageInfo returns -1 for this image and also closes the PDF; closePDF is then run on an
  // already closed document and must give the same answers. Counts read from the document drop to
  // 0, PageCount stays, and only pages read before closing are still served.
  for (const char* closer : {"getImageInfo", "closePDF"}) {
    SCOPED_TRACE(closer);
    if (std::string(closer) == "getImageInfo")
      EXPECT_EQ(callMethod(q.get(), closer, {Variant("x.png"), Variant("")}).i4(), -1);
    else
      callMethod(q.get(), closer, {});
    EXPECT_EQ(get(q.get(), "FontCount").i4(), 0);
    EXPECT_EQ(get(q.get(), "BookmarkCount").i4(), 0);
    EXPECT_EQ(get(q.get(), "PageCount").i4(), 3);
    EXPECT_NE(item(q.get(), "Pages", 2).dispatch(), nullptr);  // read before: from the cache
    EXPECT_EQ(item(q.get(), "Pages", 3).dispatch(), nullptr);  // never read
  }
  // getImageWidthHeight returns -1 with either three arguments or one.
  EXPECT_EQ(callMethod(q.get(), "getImageWidthHeight", {Variant("x.png"), Variant(0), Variant(0)}).i4(), -1);
  EXPECT_EQ(callMethod(q.get(), "getImageWidthHeight", {Variant("x.png")}).i4(), -1);
}

// hasBookmarks and BookmarkCount answer by one rule, whichever is read
// first; once the document is closed, or another fails to open, neither has
// any bookmark.
TEST_F(QuorelFacts, HasBookmarksOnlyWithAnItemToList) {
  // With a fresh object per run, each case is checked in both read orders, and then after
  // closePDF, and after a good reopen followed by a failed open. Unlike the title in
  // FailedOpenKeepsTheEarlierFacts, bookmarks do not survive the failed open.
  struct Case {
    const char* name;
    std::string outlines;  // object 20
    std::vector<std::pair<int, std::string>> extra;
    int32_t count;
  } cases[] = {
      {"no First", "<< /Type /Outlines /Count 0 >>", {}, 0},
      {"First names a missing object", "<< /Type /Outlines /First 40 0 R /Last 40 0 R >>", {}, 0},
      {"First names a number", "<< /Type /Outlines /First 21 0 R >>", {{21, "7"}}, 0},
      {"First names the root", "<< /Type /Outlines /First 20 0 R /Last 20 0 R >>", {}, 0},
      {"First names a page", "<< /Type /Outlines /First 3 0 R /Last 3 0 R >>", {}, 0},
      {"First written in place", "<< /Type /Outlines /First << /Title (Inline) >> >>", {}, 0},
      {"one item", "<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>",
       {{21, "<< /Title (Only) /Parent 20 0 R /Dest [3 0 R /Fit] >>"}}, 1},
      {"two items, one a dead link", "<< /Type /Outlines /First 21 0 R /Last 22 0 R >>",
       {{21, "<< /Title (A) /Parent 20 0 R /Next 22 0 R >>"}, {22, "<< /Title (B) /Parent 20 0 R /Next 41 0 R >>"}},
       2},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (bool countFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (countFirst ? ", count read first" : ""));
      it::DocSpec d;
      d.catalogExtra = "/Outlines 20 0 R";
      d.extra = c.extra;
      d.extra.push_back({20, c.outlines});
      auto q = create();
      ASSERT_EQ(open(q.get(), write("outline" + std::to_string(n++) + ".pdf", it::makeDoc(d))), 0);
      int32_t count = -1;
      // When countFirst is true, the count is read before hasBookmarks, so that neither read can
      // depend on the other having run first.
      if (countFirst) count = get(q.get(), "BookmarkCount").i4();
      const bool has = get(q.get(), "hasBookmarks").boolVal() != 0;
      if (!countFirst) count = get(q.get(), "BookmarkCount").i4();
      EXPECT_EQ(count, c.count);
      EXPECT_EQ(has, c.count > 0);
      callMethod(q.get(), "closePDF", {});
      EXPECT_EQ(get(q.get(), "hasBookmarks").boolVal(), VARIANT_FALSE);
      EXPECT_EQ(get(q.get(), "BookmarkCount").i4(), 0);
      // n was already raised for this run, so n - 1 names the file just written.
      ASSERT_EQ(open(q.get(), work / ("outline" + std::to_string(n - 1) + ".pdf")), 0);
      EXPECT_EQ(open(q.get(), work / "missing.pdf"), 1);
      EXPECT_EQ(get(q.get(), "hasBookmarks").boolVal(), VARIANT_FALSE);
      EXPECT_EQ(get(q.get(), "BookmarkCount").i4(), 0);
    }
  }
}

namespace {

// Reads the file in binary so that the byte count matches the size used for L.
std::string readAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// pdfinfo's word on whether a file is linearized ("Optimized: yes").
int pdfinfoOptimized(const std::string& file) {
  std::string out;
  if (mt::run("pdfinfo " + mt::shellQuote(file) + " 2>/dev/null", &out) != 0) return -1;
  const size_t at = out.find("Optimized:");
  if (at == std::string::npos) return -1;
  // find returns npos when "yes" is absent, and npos is never less, so the result is 0. When the
  // line has no newline, the right side is npos, and a "yes" anywhere after the key counts.
  return out.find("yes", at) < out.find('\n', at) ? 1 : 0;
}

}  // namespace

// A file is linearized while its first object is a linearization dictionary
// whose L is the file's length: every way L can disagree, on a file qpdf
// linearized, on files updated after linearization, and on a handmade file.
// pdfinfo agrees on each.
TEST_F(QuorelFacts, LinearizedWhileLengthIsTheFilesLength) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  it::DocSpec d;
  d.pages = 2;
  const std::string lin = it::qpdfTransform(write("plain.pdf", it::makeDoc(d)), work / "lin.pdf", "--linearize");
  ASSERT_FALSE(lin.empty());
  const std::string bytes = readAll(lin);
  // The L entry must be in the first kilobyte, within the first object.
  const size_t at = bytes.find("/L ");
  ASSERT_NE(at, std::string::npos);
  ASSERT_LT(at, 1024u);
  // width is the number of digits after "/L ", so replacing 3 + width bytes swaps the key and
  // value without moving any later byte.
  const size_t digits = at + 3, width = bytes.find_first_not_of("0123456789", digits) - digits;
  const int64_t length = std::stoll(bytes.substr(digits, width));
  ASSERT_EQ(length, static_cast<int64_t>(bytes.size()));
  // If L were all nines, the "past the end" case would equal the original and test nothing.
  ASSERT_NE(std::to_string(length), std::string(width, '9'));
  // The file with its L entry (key and value) replaced by text of the same
  // width, so that every offset stays where it was.
  auto withL = [&](const std::string& entry) {
    std::string b = bytes;
    std::string e = entry;
    e.resize(3 + width, ' ');
    b.replace(at, 3 + width, e);
    return b;
  };
  // Zero-pads v to the original width, e.g. width 5 and v 1233 give "/L 01233", so the entry's
  // size is kept.
  auto padded = [&](int64_t v) {
    std::string t = std::to_string(v);
    return "/L " + std::string(width > t.size() ? width - t.size() : 0, '0') + t;
  };
  // Handmade: the linearization dictionary first, its L set to the length.
  it::DocSpec h;
  // The ten-zero placeholder is overwritten with the length, padded to ten digits, e.g. 712
  // becomes 0000000712, so the file's size does not change.
  h.header = "%PDF-1.7\n99 0 obj\n<< /Linearized 1 /L 0000000000 /N 1 >>\nendobj\n";
  std::string handmade = it::makeDoc(h);
  const std::string size = std::to_string(handmade.size());
  handmade.replace(handmade.find("0000000000"), 10, std::string(10 - size.size(), '0') + size);
  it::DocSpec comment;
  // The key and L appear only in a comment, with no linearization dictionary, so the file must
  // read as not linearized.
  comment.header = "%PDF-1.7\n% /Linearized 1 /L 0\n";

  struct Case {
    const char* name;
    std::string file;
    bool linearized;
    bool pdfinfoAgrees = true;
  } cases[] = {
      {"as qpdf wrote it", bytes, true},
      {"L one byte short", withL(padded(length - 1)), false},
      {"L past the end", withL("/L " + std::string(width, '9')), false},
      {"L not a number", withL("/L (x)"), false},
      {"L missing", withL("/X 0"), false},
      {"bytes appended", bytes + "% appended\n", false},
      {"handmade", handmade, true},
      {"the key only in a comment", it::makeDoc(comment), false},
      // L counts from the header, as qpdf counts it; pdfinfo counts the junk
      {"bytes before the header", "junk\n" + bytes, true, false},
  };
  auto q = create();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = write("lin" + std::to_string(n++) + ".pdf", c.file);
    ASSERT_EQ(open(q.get(), file), 0);
    EXPECT_EQ(get(q.get(), "isLinearized").boolVal() != 0, c.linearized);
    // pdfinfo is checked only where it counts as qpdf does and only when it is installed.
    if (c.pdfinfoAgrees && mt::haveTool("pdfinfo")) {
      EXPECT_EQ(pdfinfoOptimized(file), c.linearized ? 1 : 0);
    }
  }
  // Linearized, then updated: L stands for the first revision only.
  for (const update_fixtures::Row& row : update_fixtures::kRows) {
    // rfind at position 0 is a prefix test, selecting the update fixtures whose names begin with
    // "linearized-".
    if (std::string(row.file).rfind("linearized-", 0) != 0) continue;
    SCOPED_TRACE(row.file);
    const std::string file = update_fixtures::path(row);
    ASSERT_EQ(open(q.get(), file), 0);
    EXPECT_EQ(get(q.get(), "isLinearized").boolVal(), VARIANT_FALSE);
    if (mt::haveTool("pdfinfo")) {
      EXPECT_EQ(pdfinfoOptimized(file), 0);
    }
  }
}

// The same answers through the host a client scripts the object with.
TEST_F(QuorelFacts, HostReadsTheAnswers) {
  // The host takes '!' followed by a method name to call it, and '?' followed by a member name to
  // read it, and prints one "name=value" line for each.
  const std::string host = JT_BINARY_DIR "/tools/install/qauto_host";
  if (!std::filesystem::exists(host) || !mt::haveTool("qpdf")) GTEST_SKIP() << "qauto_host or qpdf missing";
  it::DocSpec d;
  d.catalogExtra = "/Outlines 20 0 R";
  d.pageExtra = "/Resources << /Font << /A 21 0 R /B 22 0 R /C 23 0 R >> >>";
  // Two Type3 fonts share encoding object 24; together with the TrueType font, FontCount reads 3.
  // An outline root with no First gives no bookmarks.
  d.extra = {{20, "<< /Type /Outlines /Count 0 >>"},
             {21, "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /CharProcs << >> /Encoding 24 0 R >>"},
             {22, "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /CharProcs << >> /Encoding 24 0 R >>"},
             {23, "<< /Type /Font /Subtype /TrueType /BaseFont /Gothic /FontDescriptor "
                  "<< /Type /FontDescriptor /FontName (Gothic) >> >>"},
             {24, "<< /Differences [] >>"}};
  // An empty user password with printing denied: the object opens without a password, and the
  // permissions read csaied where an unencrypted file reads pcsaiedq.
  const std::string r2 = it::qpdfTransform(write("plain.pdf", it::makeDoc(d)), work / "r2.pdf",
                                           "--allow-weak-crypto --encrypt '' owner 40 --print=n --");
  ASSERT_FALSE(r2.empty());
  const std::string updated = update_fixtures::path(update_fixtures::kRows[2]);
  // The check ties kRows[2] to the linearized and updated fixture, so a reordered table fails here
  // instead of testing the wrong file.
  ASSERT_NE(updated.find("linearized-classic.pdf"), std::string::npos);
  std::string out;
  ASSERT_EQ(mt::run(mt::shellQuote(host) + " Scrutar.Quorel '!openPDF' " + mt::shellQuote(updated) +
                        " '?isLinearized' '!openPDF' " + mt::shellQuote(r2) +
                        " '?PDFPermissions' '?hasBookmarks' '?BookmarkCount' '?FontCount'",
                    &out),
            0);
  EXPECT_EQ(out,
            "openPDF=0\nisLinearized=false\nopenPDF=0\nPDFPermissions=csaied\nhasBookmarks=false\n"
            "BookmarkCount=0\nFontCount=3\n");
}
