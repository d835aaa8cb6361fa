// The one real-number formatter of the engine and the locale-free parsers.
#include "pdf_numbers.h"

#include <cfenv>
#include <charconv>
#include <cmath>

#include "pdf_types.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

// Trims blanks and one leading "+"; from_chars rejects both.
std::string_view numberCore(const RawByteString& s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  std::string_view v(s.data() + b, e - b);
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  return v;
}

}  // namespace

int64_t parsePDFInteger(const RawByteString& s, int64_t def, bool* ok) {
  std::string_view v = numberCore(s);
  int64_t r = 0;
  bool good = false;
  if (!v.empty() && v[0] != '+') {
    auto res = std::from_chars(v.data(), v.data() + v.size(), r, 10);
    good = res.ec == std::errc() && res.ptr == v.data() + v.size();
  }
  if (ok) *ok = good;
  return good ? r : def;
}

double parsePDFReal(const RawByteString& s, double def, bool* ok) {
  std::string_view v = numberCore(s);
  bool good = false;
  double r = 0;
  // Only digits, one sign and "." may appear: this rules out inf, nan, hex
  // floats and exponents, which from_chars would otherwise accept.
  bool shapeOk = !v.empty() && v[0] != '+';
  bool digit = false;
  for (size_t i = 0; shapeOk && i < v.size(); ++i) {
    char c = v[i];
    if (c >= '0' && c <= '9') digit = true;
    else if (!(c == '.' || (c == '-' && i == 0))) shapeOk = false;
  }
  if (shapeOk && digit) {
    auto res = std::from_chars(v.data(), v.data() + v.size(), r, std::chars_format::fixed);
    good = res.ec == std::errc() && res.ptr == v.data() + v.size() && std::isfinite(r);
  }
  if (ok) *ok = good;
  return good ? r : def;
}

void appendInt64(RawByteString& out, int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

namespace {

// "0.#####" (see appendReal), without the point kept for large values.
void appendRealDigits(RawByteString& out, double v) {
  if (!std::isfinite(v) || v == 0) {
    out += '0';
    return;
  }
  // "0.#####", except that a magnitude below 0.01 keeps 5 significant digits
  // (five decimals would turn 1/65536 into 0.00002 and anything smaller to 0).
  int decimals = 5;
  double mag = std::fabs(v);
  if (mag < 0.01) {
    char sci[32];
    auto r = std::to_chars(sci, sci + sizeof sci, mag, std::chars_format::scientific, 4);
    std::string_view t(sci, static_cast<size_t>(r.ptr - sci));
    int exp = 0;
    size_t epos = t.find('e');
    std::from_chars(t.data() + epos + 1 + (t[epos + 1] == '+' ? 1 : 0), t.data() + t.size(), exp);
    decimals = 4 - exp;
    if (decimals < 5) decimals = 5;
  }
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) {
    out += '0';
    return;
  }
  char* end = res.ptr;
  char* dot = nullptr;
  for (char* p = buf; p < end; ++p)
    if (*p == '.') { dot = p; break; }
  if (dot) {
    while (end > dot && (end[-1] == '0')) --end;
    if (end - 1 == dot) --end;
  }
  std::string_view text(buf, static_cast<size_t>(end - buf));
  if (text == "-0") text = "0";  // a negative value that rounds to zero
  out.append(text);
}

// A whole real past the integer range of readers (32 bits, the PDF's own
// limit) keeps a decimal point: without it the digits read as an integer
// that overflows, which strict readers refuse.
void keepPoint(RawByteString& out, size_t start, double v) {
  if (!std::isfinite(v) || !(std::fabs(v) > 2147483647.0)) return;
  if (out.find('.', start) == RawByteString::npos) out += ".0";
}

}  // namespace

void appendReal(RawByteString& out, double v) {
  const size_t start = out.size();
  appendRealDigits(out, v);
  keepPoint(out, start, v);
}

namespace {

// appendExactReal for the common case, a value below 1e9 that up to six
// decimals give exactly; false for anything else. Same text as the general
// conversion, at a fraction of its cost: below 1e9 a double's spacing is
// under 1e-6, so at most one decimal of k <= 6 places reads back as v, and
// the smallest such k is the shortest form. The product mag * 10^k is off
// by far less than 0.5 from that decimal's digits, and m / 10^k is the
// correctly rounded reading of them (under the default rounding mode only).
bool appendShortFixed(RawByteString& out, double v) {
  static constexpr double kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  const double mag = std::fabs(v);
  if (!(mag < 1e9) || std::fegetround() != FE_TONEAREST) return false;
  for (int k = 0; k <= 6; ++k) {
    const double p = kPow10[k];
    const double scaled = std::nearbyint(mag * p);
    if (scaled / p != mag) continue;
    auto m = static_cast<uint64_t>(scaled);
    char buf[32];
    char* const end = buf + sizeof buf;
    char* b = end;
    for (int i = 0; i < k; ++i) {
      *--b = static_cast<char>('0' + m % 10);
      m /= 10;
    }
    if (k > 0) *--b = '.';
    do {
      *--b = static_cast<char>('0' + m % 10);
      m /= 10;
    } while (m);
    if (v < 0) *--b = '-';
    out.append(b, end);
    return true;
  }
  return false;
}

}  // namespace

void appendExactReal(RawByteString& out, double v) {
  if (!std::isfinite(v) || v == 0) {
    out += '0';
    return;
  }
  if (appendShortFixed(out, v)) return;
  // The fixed notation of a finite double has at most 309 integer digits or
  // about 330 decimals.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (res.ec != std::errc()) {
    appendReal(out, v);
    return;
  }
  const size_t start = out.size();
  out.append(buf, res.ptr);
  keepPoint(out, start, v);
}

RawByteString formatReal(double v) {
  RawByteString s;
  appendReal(s, v);
  return s;
}
