// PDF dates ("D:YYYYMMDDHHmmSS+HH'mm'"), XMP dates and free-form date text.
// Date-times are local TDateTime values (days since 1899-12-30); time-zone
// offsets come from the system's zone data for the moment in question.
#pragma once

#include <functional>

#include "data_types.h"

// With the offset of the zone at that wall-clock time; the second form with
// the offset given (seconds east of UTC).
RawByteString dateTimeToPDFDate(TDateTime local);
RawByteString dateTimeToPDFDate(TDateTime local, long offsetSeconds);
// Never fails: an unreadable date goes to parseFreeDate, then to now.
TDateTime pdfDateToDateTime(const RawByteString& pdfDate);
// A date or nothing: a PDF date, whose trailing fields may be left out
// ("D:2023", "D:202303"...; month and day then 1, time parts 0), or else a
// free-form date that names at least a year, a month and a day. A zone (Z or
// an offset) is converted to local time. False for anything else; the
// current time is never taken for a missing part.
bool tryPdfDateToDateTime(const RawByteString& pdfDate, TDateTime& out);
// Empty for anything that is not a "D:" date of at least 16 bytes.
RawByteString pdfDateToXMPDate(const RawByteString& pdfDate);

// A document's date as it is written: the wall-clock parts and the zone the
// text names. The one reading of the dates a document carries; every
// consumer (the local time, the XMP form) converts from it.
struct TWrittenDate {
  enum Zone { kNone, kUTC, kOffset };
  // The last part the text gives. A PDF date gives every part (those it
  // leaves out have their start values); a free-form date may stop at the
  // day or the minute, and the parts after it hold start values only.
  enum Extent { kDay, kMinute, kSecond };
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  Zone zone = kNone;
  int offsetMinutes = 0;  // east of UTC, for kOffset
  Extent extent = kSecond;
  RawByteString fraction;  // digits of a decimal fraction of the second, as written
};
// The reading behind tryPdfDateToDateTime: text-string bytes (a byte order
// mark is decoded) or UTF-8 text. A PDF date; an ISO 8601 date
// ("2026-01-02", "2026-01-02T03:04", "2026-01-02T03:04:05.5+05:30"); or
// free-form text naming a year, a month and a day and maybe a time of
// hours and minutes (and seconds). False when the text is no date, or when
// it cannot be read whole (an hour alone, "03:04:05Z" outside the ISO form,
// a number that finds no place).
bool readWrittenDate(const RawByteString& text, TWrittenDate& out);
// "YYYY-MM-DD", "T" and the time as far as the text gives it ("hh:mm",
// "hh:mm:ss" and any fraction), and the zone as written ("Z", "+hh:mm" or
// none); empty when the text is no date.
RawByteString dateTextToXMPDate(const RawByteString& text);
// Never fails: values that form no valid date give now.
TDateTime parseFreeDate(const RawByteString& text);

// The clock behind "now" (local time). Tests replace it; an empty function
// restores the system clock. Returns the previous clock.
using TDateClock = std::function<TDateTime()>;
TDateClock setDateClock(TDateClock clock);
// The moment behind "now" when no date clock is set, in milliseconds since
// 1970-01-01 UTC: tests replace it, an empty function restores the system's.
using TMomentClock = std::function<int64_t()>;
TMomentClock setMomentClock(TMomentClock clock);
TDateTime nowLocal();
// "Now" with the offset of the moment itself: in the hour that repeats when
// daylight saving ends, the wall-clock time alone names two moments.
struct TNow {
  TDateTime local = 0;
  long offsetSeconds = 0;  // east of UTC
};
TNow nowWithOffset();
RawByteString nowPDFDate();

// Broken-down date-time <-> TDateTime (proleptic Gregorian, no time zone).
struct TDateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
bool tryEncodeDateTime(const TDateParts& p, TDateTime& out);  // false when invalid
TDateParts decodeDateTime(TDateTime dt);
