// Date conversions. Offsets use tm_gmtoff of the local time in question,
// which follows the zone's own rules (southern-hemisphere daylight saving
// and historical changes included).
#include "pdf_dates.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>

#include "codepage.h"
#include "pdf_text_strings.h"

namespace {

constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a day number
constexpr int64_t kMsPerDay = 86400000;

// Days from 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysInMonth(int y, int m) {
  static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : dm[m - 1];
}

std::mutex& clockMutex() {
  static std::mutex m;
  return m;
}
TDateClock& clockSlot() {
  static TDateClock c;
  return c;
}

TMomentClock& momentSlot() {
  static TMomentClock c;
  return c;
}

// The system's "now", or the moment clock's: local wall-clock time and the
// offset of that very moment.
TNow momentNow(const TMomentClock& clock) {
  int64_t ms = 0;
  if (clock) {
    ms = clock();
  } else {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  const int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  time_t t = static_cast<time_t>(secs);
  tm lt{};
  TNow now;
  if (!localtime_r(&t, &lt)) return now;
  TDateParts p{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
               std::min(lt.tm_sec, 59), static_cast<int>(ms - secs * 1000)};
  tryEncodeDateTime(p, now.local);
  now.offsetSeconds = lt.tm_gmtoff;
  return now;
}

// Seconds east of UTC at a local wall-clock time; false when unknown.
bool localOffsetSeconds(const TDateParts& p, long& offset) {
  tm t{};
  t.tm_year = p.year - 1900;
  t.tm_mon = p.month - 1;
  t.tm_mday = p.day;
  t.tm_hour = p.hour;
  t.tm_min = p.minute;
  t.tm_sec = p.second;
  t.tm_isdst = -1;
  errno = 0;
  if (mktime(&t) == static_cast<time_t>(-1) && errno == EOVERFLOW) return false;
  offset = t.tm_gmtoff;
  return true;
}

// A UTC date-time as local time of the system's zone at that moment.
TDateTime utcToLocal(TDateTime utc) {
  double ms = std::round((utc - kUnixEpochDays) * kMsPerDay);
  time_t secs = static_cast<time_t>(std::floor(ms / 1000.0));
  tm lt{};
  if (!localtime_r(&secs, &lt)) return utc;
  return utc + static_cast<double>(lt.tm_gmtoff) / 86400.0;
}

void put2(RawByteString& s, int v) {
  s += static_cast<char>('0' + (v / 10) % 10);
  s += static_cast<char>('0' + v % 10);
}

bool allDigits(const std::u16string& s, size_t pos, size_t len) {
  if (pos + len > s.size()) return false;
  for (size_t i = pos; i < pos + len; ++i)
    if (s[i] < u'0' || s[i] > u'9') return false;
  return true;
}

int digitsValue(const std::u16string& s, size_t pos, size_t len) {
  int v = 0;
  for (size_t i = pos; i < pos + len; ++i) v = v * 10 + (s[i] - u'0');
  return v;
}

std::u16string trim16(const std::u16string& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

RawByteString trimBytes(const RawByteString& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

bool digitsOnly(const RawByteString& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int monthIndex(const RawByteString& tok) {
  static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  RawByteString low = tok;
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (int m = 0; m < 12; ++m)
    if (low == months[m]) return m;
  return -1;
}

int intDef(const RawByteString& s, int def) {
  if (!digitsOnly(s) || s.size() > 9) return def;
  return std::stoi(s);
}

}  // namespace

bool tryEncodeDateTime(const TDateParts& p, TDateTime& out) {
  if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > daysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999)
    return false;
  int64_t days = daysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) +
                 kUnixEpochDays;
  int64_t ms = ((static_cast<int64_t>(p.hour) * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond;
  // Days before 1899-12-30 keep a positive time fraction, as TDateTime does.
  double frac = static_cast<double>(ms) / kMsPerDay;
  out = days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
  return true;
}

TDateParts decodeDateTime(TDateTime dt) {
  TDateParts p;
  double whole = std::trunc(dt);
  double frac = std::fabs(dt - whole);
  int64_t ms = static_cast<int64_t>(std::llround(frac * kMsPerDay));
  int64_t days = static_cast<int64_t>(whole);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += dt >= 0 ? 1 : -1;
  }
  civilFromDays(days - kUnixEpochDays, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

TDateClock setDateClock(TDateClock clock) {
  std::lock_guard<std::mutex> lock(clockMutex());
  TDateClock prev = std::move(clockSlot());
  clockSlot() = std::move(clock);
  return prev;
}

TMomentClock setMomentClock(TMomentClock clock) {
  std::lock_guard<std::mutex> lock(clockMutex());
  TMomentClock prev = std::move(momentSlot());
  momentSlot() = std::move(clock);
  return prev;
}

TNow nowWithOffset() {
  TMomentClock moment;
  {
    std::lock_guard<std::mutex> lock(clockMutex());
    if (clockSlot()) {
      // A wall-clock time alone: its offset is the zone's at that time.
      TNow now{clockSlot()(), 0};
      if (!localOffsetSeconds(decodeDateTime(now.local), now.offsetSeconds)) now.offsetSeconds = 0;
      return now;
    }
    moment = momentSlot();
  }
  return momentNow(moment);
}

TDateTime nowLocal() { return nowWithOffset().local; }

RawByteString dateTimeToPDFDate(TDateTime local) {
  long offset = 0;
  if (!localOffsetSeconds(decodeDateTime(local), offset)) offset = 0;  // no zone data: +00'00'
  return dateTimeToPDFDate(local, offset);
}

RawByteString nowPDFDate() {
  const TNow now = nowWithOffset();
  return dateTimeToPDFDate(now.local, now.offsetSeconds);
}

RawByteString dateTimeToPDFDate(TDateTime local, long offset) {
  // An offset is written as hours 00 to 23 and minutes. A zone a day or
  // more away from UTC (the system takes TZ=UTC+24) has its moment written
  // in UTC; the seconds of an offset (historical zones) move the clock time
  // instead. Either way the text names the same moment.
  const long written = offset <= -86400 || offset >= 86400 ? 0 : offset / 60 * 60;
  if (written != offset) local -= static_cast<double>(offset - written) / 86400.0;
  offset = written;
  TDateParts p = decodeDateTime(local);
  long bias = -offset / 60;  // minutes, UTC = local + bias
  RawByteString s = "D:";
  int y = p.year < 0 ? 0 : p.year;
  put2(s, y / 100);
  put2(s, y % 100);
  put2(s, p.month);
  put2(s, p.day);
  put2(s, p.hour);
  put2(s, p.minute);
  put2(s, p.second);
  s += bias > 0 ? '-' : '+';
  long a = bias < 0 ? -bias : bias;
  put2(s, static_cast<int>(a / 60));
  s += '\'';
  put2(s, static_cast<int>(a % 60));
  s += '\'';
  return s;
}

RawByteString pdfDateToXMPDate(const RawByteString& pdfDate) {
  const RawByteString s = trimBytes(unicodeToAnsi(decodeTextString(pdfDate)));
  if (s.size() < 16 || s.compare(0, 2, "D:") != 0) return {};
  return dateTextToXMPDate(pdfDate);
}

TDateTime pdfDateToDateTime(const RawByteString& pdfDate) {
  std::u16string w = trim16(utf8ToUtf16(decodeTextString(pdfDate)));
  size_t p = w.size() >= 2 && w[0] == u'D' && w[1] == u':' ? 2 : 0;
  if (w.size() >= p + 14 && allDigits(w, p, 14)) {
    TDateParts d{digitsValue(w, p, 4),      digitsValue(w, p + 4, 2),  digitsValue(w, p + 6, 2),
                 digitsValue(w, p + 8, 2),  digitsValue(w, p + 10, 2), digitsValue(w, p + 12, 2)};
    TDateTime dt = 0;
    if (tryEncodeDateTime(d, dt)) {
      char16_t z = w.size() > p + 14 ? w[p + 14] : 0;
      if (z == u'Z') return utcToLocal(dt);
      // "+HH'mm'" (the final apostrophe may be missing).
      if ((z == u'+' || z == u'-') && w.size() >= p + 20) {
        if (allDigits(w, p + 15, 2) && allDigits(w, p + 18, 2)) {
          int minutes = digitsValue(w, p + 15, 2) * 60 + digitsValue(w, p + 18, 2);
          double shift = static_cast<double>(minutes) / 1440.0;
          return utcToLocal(z == u'+' ? dt - shift : dt + shift);
        }
        return parseFreeDate(pdfDate);
      }
      return dt;  // no zone: local time as written
    }
  }
  return parseFreeDate(pdfDate);
}

namespace {

// The fields a free-form date names; empty fields were not found.
struct TFreeDateFields {
  RawByteString year, month, day, hour, minute, second;
  // False when a number found no place ("2026-01-02T03": the "03"), or a
  // time token holds a part that is no number of one or two digits ("05Z")
  // or more than three parts: the text cannot be read whole.
  bool whole = true;
};

TFreeDateFields freeDateFields(const RawByteString& text) {
  UnicodeString decoded = decodeTextString(text);
  RawByteString s = trimBytes(decoded).empty() ? text : trimBytes(unicodeToAnsi(decoded));
  for (char& c : s)
    if (c == '-' || c == '.' || c == ',') c = '/';
  size_t t = s.find('T');
  if (t != RawByteString::npos) {
    bool blankBefore = t > 0 && s[t - 1] == ' ';
    bool blankAfter = t + 1 < s.size() && s[t + 1] == ' ';
    if (!blankBefore && !blankAfter) s[t] = ' ';
  }

  RawByteString year, month, day, hour, minute, second;
  bool whole = true;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '/') ++j;
    RawByteString tok = s.substr(i, j - i);
    i = j + 1;
    if (tok.empty()) continue;
    if (tok.size() == 14 && digitsOnly(tok)) {
      year = tok.substr(0, 4);
      month = tok.substr(4, 2);
      day = tok.substr(6, 2);
      hour = tok.substr(8, 2);
      minute = tok.substr(10, 2);
      second = tok.substr(12, 2);
    } else if (tok.size() == 4 && digitsOnly(tok)) {
      year = tok;
    } else if (tok.size() == 3 && monthIndex(tok) >= 0) {
      month = std::to_string(monthIndex(tok) + 1);
    } else if (tok.size() == 2 && digitsOnly(tok)) {
      int n = std::stoi(tok);
      if (n >= 32) year = tok;
      else if (n >= 13) day = tok;
      else if (month.empty()) month = tok;
      else if (day.empty()) day = tok;
      else if (year.empty()) year = tok;
      else whole = false;
    } else if (tok.size() == 1 && digitsOnly(tok)) {
      if (!month.empty()) day = tok;
    } else if (tok.find(':') != RawByteString::npos) {
      size_t parts = 1;
      for (size_t a = 0;; ++parts) {
        const size_t b = std::min(tok.find(':', a), tok.size());
        const RawByteString part = tok.substr(a, b - a);
        if (part.size() < 1 || part.size() > 2 || !digitsOnly(part)) whole = false;
        if (b == tok.size()) break;
        a = b + 1;
      }
      if (parts > 3) whole = false;
      RawByteString* slots[] = {&hour, &minute, &second};
      int turn = 0;
      size_t a = 0;
      while (a <= tok.size() && turn < 3) {
        size_t b = tok.find(':', a);
        if (b == RawByteString::npos) b = tok.size();
        RawByteString part = tok.substr(a, b - a);
        if (part.size() == 1 || part.size() == 2) *slots[turn++] = part;
        a = b + 1;
      }
    }
  }

  return TFreeDateFields{year, month, day, hour, minute, second, whole};
}

// The parts of a free-form date; missing date parts come from `fill`.
bool freeDateToDateTime(const TFreeDateFields& f, const TDateParts& fill, TDateTime& out) {
  const RawByteString &year = f.year, &month = f.month, &day = f.day, &hour = f.hour, &minute = f.minute,
                      &second = f.second;
  const TDateParts& now = fill;
  TDateParts d;
  d.year = intDef(year, now.year);
  if (!year.empty() && digitsOnly(year) && d.year < 100) d.year += d.year <= 50 ? 2000 : 1900;
  d.month = intDef(month, now.month);
  d.day = intDef(day, now.day);
  d.hour = intDef(hour, 12);
  d.minute = intDef(minute, 0);
  d.second = intDef(second, 0);
  return tryEncodeDateTime(d, out);
}

// "HH'mm'", "HH'mm", "HHmm" or "HH" after the sign; minutes of the offset.
bool readZoneOffset(const std::u16string& w, size_t pos, int& minutes) {
  if (!allDigits(w, pos, 2)) return false;
  int h = digitsValue(w, pos, 2), m = 0;
  pos += 2;
  if (pos < w.size() && w[pos] == u'\'') ++pos;
  if (allDigits(w, pos, 2)) {
    m = digitsValue(w, pos, 2);
    pos += 2;
    if (pos < w.size() && w[pos] == u'\'') ++pos;
  }
  if (pos != w.size() || h > 23 || m > 59) return false;
  minutes = h * 60 + m;
  return true;
}

// An ISO 8601 date from pos to the end of w: YYYY-MM-DD, maybe followed by
// "T" (or a blank) and hh:mm, then :ss and a fraction, and after a time "Z"
// or an offset +hh:mm (+hhmm, +hh). Only the parts written are given.
bool readIsoDate(const std::u16string& w, size_t pos, TWrittenDate& out) {
  auto at = [&w](size_t i, char16_t c) { return i < w.size() && w[i] == c; };
  if (!allDigits(w, pos, 4) || !at(pos + 4, u'-') || !allDigits(w, pos + 5, 2) || !at(pos + 7, u'-') ||
      !allDigits(w, pos + 8, 2))
    return false;
  TWrittenDate d;
  d.year = digitsValue(w, pos, 4);
  d.month = digitsValue(w, pos + 5, 2);
  d.day = digitsValue(w, pos + 8, 2);
  d.extent = TWrittenDate::kDay;
  d.hour = 12;  // the free-form reading's hour for a day alone
  size_t i = pos + 10;
  if (i < w.size()) {
    if (!at(i, u'T') && !at(i, u' ')) return false;
    ++i;
    if (!allDigits(w, i, 2) || !at(i + 2, u':') || !allDigits(w, i + 3, 2)) return false;
    d.hour = digitsValue(w, i, 2);
    d.minute = digitsValue(w, i + 3, 2);
    d.extent = TWrittenDate::kMinute;
    i += 5;
    if (at(i, u':')) {
      if (!allDigits(w, i + 1, 2)) return false;
      d.second = digitsValue(w, i + 1, 2);
      d.extent = TWrittenDate::kSecond;
      i += 3;
      if (at(i, u'.') || at(i, u',')) {
        const size_t from = ++i;
        while (allDigits(w, i, 1)) ++i;
        if (i == from) return false;
        d.fraction = utf16ToUtf8(w.substr(from, i - from));
      }
    }
    if (at(i, u'Z')) {
      d.zone = TWrittenDate::kUTC;
      ++i;
    } else if (at(i, u'+') || at(i, u'-')) {
      const bool east = w[i] == u'+';
      if (!allDigits(w, i + 1, 2)) return false;
      const int h = digitsValue(w, i + 1, 2);
      int m = 0;
      i += 3;
      const bool colon = at(i, u':');
      if (colon) ++i;
      if (allDigits(w, i, 2)) {
        m = digitsValue(w, i, 2);
        i += 2;
      } else if (colon) {
        return false;
      }
      if (h > 23 || m > 59) return false;
      d.zone = TWrittenDate::kOffset;
      d.offsetMinutes = east ? h * 60 + m : -(h * 60 + m);
    }
    if (i != w.size()) return false;
  }
  TDateTime check = 0;
  if (!tryEncodeDateTime(TDateParts{d.year, d.month, d.day, d.hour, d.minute, d.second}, check)) return false;
  out = d;
  return true;
}

}  // namespace

TDateTime parseFreeDate(const RawByteString& text) {
  TDateTime dt = 0;
  if (!freeDateToDateTime(freeDateFields(text), decodeDateTime(nowLocal()), dt)) return nowLocal();
  return dt;
}

bool readWrittenDate(const RawByteString& text, TWrittenDate& out) {
  std::u16string w = trim16(utf8ToUtf16(decodeTextString(text)));
  const size_t p = w.size() >= 2 && w[0] == u'D' && w[1] == u':' ? 2 : 0;
  size_t digits = 0;
  while (p + digits < w.size() && w[p + digits] >= u'0' && w[p + digits] <= u'9') ++digits;
  if (digits >= 4 && digits <= 14 && digits % 2 == 0) {
    TWrittenDate d;
    d.year = digitsValue(w, p, 4);
    int* fields[] = {&d.month, &d.day, &d.hour, &d.minute, &d.second};
    for (size_t i = 4, k = 0; i < digits; i += 2, ++k) *fields[k] = digitsValue(w, p + i, 2);
    const size_t zone = p + digits;
    bool zoneRead = true;
    int minutes = 0;
    const char16_t z = zone < w.size() ? w[zone] : 0;
    if (z == u'+' || z == u'-') zoneRead = readZoneOffset(w, zone + 1, minutes);
    else if (z != 0 && z != u'Z') zoneRead = digits == 14;  // a full date followed by stray text stays local
    TDateTime check = 0;
    if (zoneRead && tryEncodeDateTime(TDateParts{d.year, d.month, d.day, d.hour, d.minute, d.second}, check)) {
      if (z == u'Z') d.zone = TWrittenDate::kUTC;
      if (z == u'+' || z == u'-') {
        d.zone = TWrittenDate::kOffset;
        d.offsetMinutes = z == u'+' ? minutes : -minutes;
      }
      out = d;
      return true;
    }
  }
  // A full PDF date whose zone cannot be read names no moment.
  if (digits >= 14) return false;
  // A "D:" in front ("D:2026-01-02 03:04:05") is the PDF prefix, not a time.
  if (readIsoDate(w, p, out)) return true;
  // Free-form text, which must name a year, a month and a day, and may name
  // a time of hours and minutes (and seconds).
  const RawByteString rest = p == 2 ? utf16ToUtf8(w.substr(2)) : text;
  const TFreeDateFields f = freeDateFields(rest);
  if (f.year.empty() || f.month.empty() || f.day.empty() || !f.whole) return false;
  TWrittenDate::Extent extent = TWrittenDate::kSecond;
  if (f.hour.empty() && f.minute.empty() && f.second.empty()) extent = TWrittenDate::kDay;
  else if (f.hour.empty() || f.minute.empty()) return false;  // an hour alone names no time
  else if (f.second.empty()) extent = TWrittenDate::kMinute;
  TDateTime dt = 0;
  if (!freeDateToDateTime(f, TDateParts{}, dt)) return false;
  const TDateParts parts = decodeDateTime(dt);
  TWrittenDate d;
  d.year = parts.year;
  d.month = parts.month;
  d.day = parts.day;
  d.hour = parts.hour;
  d.minute = parts.minute;
  d.second = parts.second;
  d.extent = extent;
  out = d;
  return true;
}

bool tryPdfDateToDateTime(const RawByteString& pdfDate, TDateTime& out) {
  TWrittenDate d;
  if (!readWrittenDate(pdfDate, d)) return false;
  TDateTime dt = 0;
  if (!tryEncodeDateTime(TDateParts{d.year, d.month, d.day, d.hour, d.minute, d.second}, dt)) return false;
  if (d.zone == TWrittenDate::kUTC) dt = utcToLocal(dt);
  else if (d.zone == TWrittenDate::kOffset) dt = utcToLocal(dt - static_cast<double>(d.offsetMinutes) / 1440.0);
  out = dt;
  return true;
}

RawByteString dateTextToXMPDate(const RawByteString& text) {
  TWrittenDate d;
  if (!readWrittenDate(text, d)) return {};
  RawByteString r;
  put2(r, d.year / 100);
  put2(r, d.year % 100);
  // Only the parts the text gives: XMP dates may stop at the day or the minute.
  const int parts = d.extent == TWrittenDate::kDay ? 2 : d.extent == TWrittenDate::kMinute ? 4 : 5;
  const std::pair<char, int> fields[] = {{'-', d.month}, {'-', d.day}, {'T', d.hour}, {':', d.minute}, {':', d.second}};
  for (int k = 0; k < parts; ++k) {
    r += fields[k].first;
    put2(r, fields[k].second);
  }
  if (d.extent == TWrittenDate::kSecond && !d.fraction.empty()) r += "." + d.fraction;
  if (d.zone == TWrittenDate::kUTC) {
    r += 'Z';
  } else if (d.zone == TWrittenDate::kOffset) {
    const int a = std::abs(d.offsetMinutes);
    r += d.offsetMinutes < 0 ? '-' : '+';
    put2(r, a / 60);
    r += ':';
    put2(r, a % 60);
  }
  return r;
}
