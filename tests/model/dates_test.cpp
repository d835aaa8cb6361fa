// PDF dates, XMP dates and free-form date text, with fixed zones and clock.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "pdf_dates.h"

namespace {

TDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTime v = 0;
  EXPECT_TRUE(tryEncodeDateTime({y, mo, d, h, mi, s, 0}, v));
  return v;
}

class DatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    hadTz = tz != nullptr;
    if (tz) savedTz = tz;
    // "Now" is fixed: 14 March 2023, 09:08:07.
    previous = setDateClock([] { return dt(2023, 3, 14, 9, 8, 7); });
  }
  void TearDown() override {
    setDateClock(previous);
    if (hadTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  static std::string show(TDateTime v) {
    TDateParts p = decodeDateTime(v);
    char buf[40];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
             p.minute, p.second);
    return buf;
  }

  bool hadTz = false;
  std::string savedTz;
  TDateClock previous;
};

}  // namespace

TEST_F(DatesTest, DateTimeRoundTrip) {
  TDateTime v = dt(1899, 12, 30);
  EXPECT_DOUBLE_EQ(v, 0.0);
  EXPECT_DOUBLE_EQ(dt(1970, 1, 1), 25569.0);
  EXPECT_EQ(show(dt(2024, 2, 29, 23, 59, 59)), "2024-02-29 23:59:59");
  TDateTime bad = 0;
  EXPECT_FALSE(tryEncodeDateTime({2023, 2, 29, 0, 0, 0, 0}, bad));
  EXPECT_FALSE(tryEncodeDateTime({2023, 1, 1, 24, 0, 0, 0}, bad));
}

TEST_F(DatesTest, PDFDateOffsetsFromTheZoneData) {
  struct Case {
    const char* tz;
    TDateTime when;
    const char* text;
  } cases[] = {
      {"UTC", dt(2024, 1, 22, 21, 24, 16), "D:20240122212416+00'00'"},
      {"Etc/GMT-1", dt(2024, 1, 22, 21, 24, 16), "D:20240122212416+01'00'"},
      {"America/St_Johns", dt(2024, 1, 22, 21, 24, 16), "D:20240122212416-03'30'"},
      {"America/St_Johns", dt(2024, 7, 1, 12, 0, 0), "D:20240701120000-02'30'"},
      {"Australia/Sydney", dt(2024, 1, 22, 8, 0, 0), "D:20240122080000+11'00'"},  // summer
      {"Australia/Sydney", dt(2024, 7, 22, 8, 0, 0), "D:20240722080000+10'00'"},
      {"Europe/Berlin", dt(2024, 7, 22, 8, 0, 0), "D:20240722080000+02'00'"},
      {"Asia/Kolkata", dt(2024, 7, 22, 8, 0, 0), "D:20240722080000+05'30'"},
  };
  for (auto& c : cases) {
    zone(c.tz);
    EXPECT_EQ(dateTimeToPDFDate(c.when), c.text) << c.tz;
  }
}

// In the hour that repeats when daylight saving ends, "now" carries the
// offset of the moment itself: the same wall-clock time is written once with
// the summer offset and once with the winter one.
TEST_F(DatesTest, NowInTheRepeatedHourCarriesItsMomentsOffset) {
  setDateClock({});
  struct Case {
    const char* tz;
    int64_t unixMs;
    const char* text;
  } cases[] = {
      {"Europe/Berlin", 1729989000000, "D:20241027023000+02'00'"},  // 00:30 UTC
      {"Europe/Berlin", 1729992600000, "D:20241027023000+01'00'"},  // 01:30 UTC
      {"America/New_York", 1730611800000, "D:20241103013000-04'00'"},
      {"America/New_York", 1730615400000, "D:20241103013000-05'00'"},
      {"Australia/Sydney", 1712417400000, "D:20240407023000+11'00'"},
      {"Australia/Sydney", 1712421000123, "D:20240407023000+10'00'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.text);
    zone(c.tz);
    const int64_t ms = c.unixMs;
    const TMomentClock old = setMomentClock([ms] { return ms; });
    EXPECT_EQ(nowPDFDate(), c.text);
    const TNow now = nowWithOffset();
    EXPECT_EQ(dateTimeToPDFDate(now.local, now.offsetSeconds), c.text);
    EXPECT_EQ(show(nowLocal()), show(now.local));
    setMomentClock(old);
  }
}

// Zones at the edges of what the system accepts: an offset of a day or
// more (TZ=UTC+24; glibc takes hours up to 24) cannot be written as one, so
// the moment is written in UTC; an offset with seconds moves the clock time.
// Every text reads back as the moment it was taken at.
TEST_F(DatesTest, NowInZonesAtTheEdgesNamesItsMoment) {
  setDateClock({});
  const int64_t ms = 1700000000000;  // 2023-11-14 22:13:20 UTC
  const TMomentClock old = setMomentClock([ms] { return ms; });
  struct Case {
    const char* tz;
    const char* text;
  } cases[] = {
      {"UTC", "D:20231114221320+00'00'"},
      {"UTC+24", "D:20231114221320+00'00'"},
      {"UTC-24", "D:20231114221320+00'00'"},
      {"UTC-25", "D:20231114221320+00'00'"},
      {"<-2430>+24:30", "D:20231114221320+00'00'"},
      {"UTC+23:59:59", "D:20231113221420-23'59'"},
      {"UTC+3:30", "D:20231114184320-03'30'"},
      {"UTC-13:45", "D:20231115115820+13'45'"},
      {"<+1445>-14:45", "D:20231115125820+14'45'"},
      {"UTC-0:00:30", "D:20231114221320+00'00'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    zone(c.tz);
    const RawByteString text = nowPDFDate();
    EXPECT_EQ(text, c.text);
    TWrittenDate d;
    ASSERT_TRUE(readWrittenDate(text, d));
    TDateTime utc = 0;
    ASSERT_TRUE(tryEncodeDateTime({d.year, d.month, d.day, d.hour, d.minute, d.second, 0}, utc));
    utc -= d.offsetMinutes / 1440.0;
    EXPECT_EQ(show(utc), "2023-11-14 22:13:20");
  }
  setMomentClock(old);
}

// One reading of a document's date for every consumer: the local time, the
// XMP form and the info object agree, and text that is no date is no date
// to any of them.
TEST_F(DatesTest, OneReadingForEveryConsumer) {
  zone("Europe/Berlin");
  auto utf16 = [](const std::string& ascii) {
    std::string s = "\xFE\xFF";
    for (char ch : ascii) {
      s += '\0';
      s += ch;
    }
    return s;
  };
  auto utf16le = [](const std::string& ascii) {
    std::string s = "\xFF\xFE";
    for (char ch : ascii) {
      s += ch;
      s += '\0';
    }
    return s;
  };
  auto utf8 = [](const std::string& ascii) { return "\xEF\xBB\xBF" + ascii; };
  struct Case {
    std::string text;
    const char* xmp;    // empty: no date
    const char* local;
  } cases[] = {
      // Every text-string form: the mark is read, whichever it is.
      {utf8("D:20240131093000+05'30'"), "2024-01-31T09:30:00+05:30", "2024-01-31 05:00:00"},
      {utf16le("D:20240131093000Z"), "2024-01-31T09:30:00Z", "2024-01-31 10:30:00"},
      // A free-form date keeps the parts it gives, and gets none it does not.
      {"2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z", "2026-01-02 04:04:05"},
      {utf8("2026-01-02T03:04:05-05:00"), "2026-01-02T03:04:05-05:00", "2026-01-02 09:04:05"},
      {"2026-01-02T03:04:05.25+0530", "2026-01-02T03:04:05.25+05:30", "2026-01-01 22:34:05"},
      {"2026-01-02 03:04Z", "2026-01-02T03:04Z", "2026-01-02 04:04:00"},
      {"2026-01-02T03:04", "2026-01-02T03:04", "2026-01-02 03:04:00"},
      {"2026-01-02", "2026-01-02", "2026-01-02 12:00:00"},
      {utf16le("2026-01-02"), "2026-01-02", "2026-01-02 12:00:00"},
      {"01/02/2026", "2026-01-02", "2026-01-02 12:00:00"},
      {"Jan 2, 2026", "2026-01-02", "2026-01-02 12:00:00"},
      {"01/02/2026 10:30", "2026-01-02T10:30", "2026-01-02 10:30:00"},
      // Text that cannot be read whole is no date.
      {"01/02/2026 03:04:05Z", "", ""},
      {"2026-01-02T03", "", ""},
      {"2026-01-02T03:04:05+5", "", ""},
      {"01/02/2026 3:", "", ""},
      {"2026-02-30", "", ""},
      {"D:20240131093000+01'00'", "2024-01-31T09:30:00+01:00", "2024-01-31 09:30:00"},
      {utf16("D:20240131093000+05'30'"), "2024-01-31T09:30:00+05:30", "2024-01-31 05:00:00"},
      {utf16("D:20240131093000Z"), "2024-01-31T09:30:00Z", "2024-01-31 10:30:00"},
      {"D:20240131093000Z00'00'", "2024-01-31T09:30:00Z", "2024-01-31 10:30:00"},
      {"D:2024", "2024-01-01T00:00:00", "2024-01-01 00:00:00"},
      // An ISO-like date behind "D:": its dashes are no zone.
      {"D:2026-01-02 03:04:05", "2026-01-02T03:04:05", "2026-01-02 03:04:05"},
      {utf16("D:2026-01-02 03:04:05"), "2026-01-02T03:04:05", "2026-01-02 03:04:05"},
      {"01/31/2024 09:30:00", "2024-01-31T09:30:00", "2024-01-31 09:30:00"},
      {"D:20240131093000-24'00'", "", ""},  // no hour 24 in an offset
      {"D:2026-02-30", "", ""},
      {"D:20240131093000+05'30'x", "", ""},
      {"D:yesterday", "", ""},
      {utf16("D:yesterday"), "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dateTextToXMPDate(c.text), c.xmp);
    TDateTime v = 0;
    const bool read = tryPdfDateToDateTime(c.text, v);
    EXPECT_EQ(read, *c.local != 0);
    if (read) {
      EXPECT_EQ(show(v), c.local);
    }
  }
}

TEST_F(DatesTest, PDFDateToXMPDate) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"D:20240122212416+01'00'", "2024-01-22T21:24:16+01:00"},
      {"D:20240122212416-03'30'", "2024-01-22T21:24:16-03:30"},
      {"D:20240122212416+01'00", "2024-01-22T21:24:16+01:00"},  // final apostrophe missing
      {"D:20240122212416Z", "2024-01-22T21:24:16Z"},
      {"D:20240122212416Z00'00'", "2024-01-22T21:24:16Z"},
      {"D:20240122212416", "2024-01-22T21:24:16"},
      {"  D:20240122212416  ", "2024-01-22T21:24:16"},
      {"D:2024012221241", ""},  // 15 bytes
      {"20240122212416", ""},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(pdfDateToXMPDate(c.in), c.out) << c.in;
  // A UTF-16 text string is decoded first.
  std::string utf16 = "\xFE\xFF";
  for (char ch : std::string("D:20240122212416Z")) {
    utf16 += '\0';
    utf16 += ch;
  }
  EXPECT_EQ(pdfDateToXMPDate(utf16), "2024-01-22T21:24:16Z");
}

TEST_F(DatesTest, PDFDateToDateTime) {
  zone("Australia/Sydney");  // +11:00 in January
  struct Case {
    const char* in;
    const char* local;
  } cases[] = {
      {"D:20240122212416+01'00'", "2024-01-23 07:24:16"},  // 20:24:16 UTC
      {"D:20240122212416+01'00", "2024-01-23 07:24:16"},
      {"D:20240122212416-03'30'", "2024-01-23 11:54:16"},  // 00:54:16 UTC
      {"D:20240122212416Z", "2024-01-23 08:24:16"},
      {"D:20240122212416Z00'00'", "2024-01-23 08:24:16"},
      {"20240122212416", "2024-01-22 21:24:16"},  // no zone: local as written
      {"D:20240122212416", "2024-01-22 21:24:16"},
      {"D:2024", "2023-03-14 12:00:00"},  // too short: the free parser, today at noon
      {"D:20241322212416", "2023-03-14 12:00:00"},  // no month 13: the free parser
      {"garbage", "2023-03-14 12:00:00"},
  };
  for (auto& c : cases) EXPECT_EQ(show(pdfDateToDateTime(c.in)), c.local) << c.in;
}

TEST_F(DatesTest, ParseFreeDate) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2020-12-25T10:30:00", "2020-12-25 10:30:00"},
      {"Jan 5, 2020", "2020-01-05 12:00:00"},
      {"05/03/2020", "2020-05-03 12:00:00"},
      {"25/12/20", "2023-12-20 12:00:00"},  // the last value of 13+ replaces the day
      {"5 Jan 2020", "2020-01-14 12:00:00"},  // a digit before any month is ignored
      {"", "2023-03-14 12:00:00"},
      {"20201225103000", "2020-12-25 10:30:00"},
      {"dec 1 99", "1999-12-01 12:00:00"},  // 32 or more: a year, 51-99 in the 1900s
      {"1.2.49 7:5", "2049-03-14 07:05:00"},  // one-digit tokens before a month are ignored
      {"12/1/49", "2049-12-01 12:00:00"},
      {"31/02/2020", "2023-03-14 09:08:07"},  // no such day: now
      {"Mar 3 2021 T 10:11:12", "2021-03-03 10:11:12"},
  };
  for (auto& c : cases) EXPECT_EQ(show(parseFreeDate(c.in)), c.out) << c.in;
}

// A date or nothing: shortened PDF dates are read with the missing parts at
// their start values, and nothing that is not a date gives "now".
TEST_F(DatesTest, TryPdfDateReadsDatesOnly) {
  zone("Europe/Berlin");  // UTC+1 in winter, +2 in summer
  struct Case {
    const char* text;
    const char* local;  // empty: not a date
  } cases[] = {
      {"D:20230315123456Z", "2023-03-15 13:34:56"},
      {"D:20230715123456Z", "2023-07-15 14:34:56"},
      {"D:20230315123456+05'30'", "2023-03-15 08:04:56"},
      {"D:20230315123456-03'00", "2023-03-15 16:34:56"},
      {"D:20230315123456+0530", "2023-03-15 08:04:56"},
      {"D:20230315123456+01", "2023-03-15 12:34:56"},
      {"D:20230315123456", "2023-03-15 12:34:56"},
      {"20230315123456", "2023-03-15 12:34:56"},
      {"D:2023", "2023-01-01 00:00:00"},
      {"D:202303", "2023-03-01 00:00:00"},
      {"D:20230315", "2023-03-15 00:00:00"},
      {"D:2023031516", "2023-03-15 16:00:00"},
      {"D:202303151617", "2023-03-15 16:17:00"},
      {"D:20230315Z", "2023-03-15 01:00:00"},
      {"  D:20230315000000  ", "2023-03-15 00:00:00"},
      {"2023-03-15", "2023-03-15 12:00:00"},
      {"15 Mar 2023 10:11:12", "2023-03-15 10:11:12"},
      {"2017124", ""},
      {"D:20231", ""},
      {"D:20231315", ""},
      {"D:20230230", ""},
      {"D:20230315123456+25'00'", ""},
      {"Mar 2023", ""},
      {"garbage", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    TDateTime v = -1;
    const bool ok = tryPdfDateToDateTime(c.text, v);
    EXPECT_EQ(ok, *c.local != 0) << c.text;
    if (ok && *c.local) {
      EXPECT_EQ(show(v), c.local) << c.text;
    }
  }
}
