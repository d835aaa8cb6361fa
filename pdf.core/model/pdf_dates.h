// PDF dates ("D:YYYYMMDDHHmmSS+HH'mm'"), XMP dates and free-form date text.
// Date-times are local TDateTime values (days since 1899-12-30); time-zone
// offsets come from the system's zone data for the moment in question.
#pragma once

#include <functional>

#include "data_types.h"

RawByteString dateTimeToPDFDate(TDateTime local);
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
// Never fails: values that form no valid date give now.
TDateTime parseFreeDate(const RawByteString& text);

// The clock behind "now" (local time). Tests replace it; an empty function
// restores the system clock. Returns the previous clock.
using TDateClock = std::function<TDateTime()>;
TDateClock setDateClock(TDateClock clock);
TDateTime nowLocal();

// Broken-down date-time <-> TDateTime (proleptic Gregorian, no time zone).
struct TDateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
bool tryEncodeDateTime(const TDateParts& p, TDateTime& out);  // false when invalid
TDateParts decodeDateTime(TDateTime dt);
