// Dates as people read them: the LC_TIME locale of the environment, read
// without changing the process locale.
#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "pdf_dates.h"
#include "pdf_info.h"

namespace {

// The locale name that newlocale(LC_TIME_MASK, "") resolves.
std::string timeLocaleName() {
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

// The C and POSIX forms have a two-digit year; those locales get ISO forms.
bool isPlainLocale(const std::string& name) {
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

}  // namespace

UnicodeString formatUserDateTime(TDateTime local) {
  const TDateParts p = decodeDateTime(local);
  tm t{};
  t.tm_year = p.year - 1900;
  t.tm_mon = p.month - 1;
  t.tm_mday = p.day;
  t.tm_hour = p.hour;
  t.tm_min = p.minute;
  t.tm_sec = p.second;
  t.tm_isdst = -1;
  // Weekday and day of the year, for formats that name them.
  tm norm = t;
  if (timegm(&norm) != static_cast<time_t>(-1)) {
    t.tm_wday = norm.tm_wday;
    t.tm_yday = norm.tm_yday;
  }
  const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;

  std::string dateFmt = "%Y-%m-%d", timeFmt = "%H:%M:%S";
  locale_t loc = static_cast<locale_t>(0);
  if (!isPlainLocale(timeLocaleName())) {
    loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc) {
      const char* d = nl_langinfo_l(D_FMT, loc);
      const char* tf = nl_langinfo_l(T_FMT, loc);
      if (d && *d) dateFmt = d;
      if (tf && *tf) timeFmt = tf;
    }
  }
  const std::string fmt = midnight ? dateFmt : dateFmt + " " + timeFmt;
  char buf[256];
  size_t n = loc ? strftime_l(buf, sizeof buf, fmt.c_str(), &t, loc) : strftime(buf, sizeof buf, fmt.c_str(), &t);
  if (loc) freelocale(loc);
  return UnicodeString(buf, n);
}

UnicodeString pdfDateText(const RawByteString& pdfDate) {
  TDateTime dt = 0;
  if (!tryPdfDateToDateTime(pdfDate, dt)) return {};
  return formatUserDateTime(dt);
}
