#include "input_spec.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string lowerAsciiCopy(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = lowerAscii(c);
  return r;
}

bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Splits at LF; a CR before the LF belongs to the break. A final break ends
// the last line without starting another.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

// Replaces every ".pdf+" (any case) by the matched ".pdf" and a line break.
std::string breakAfterPdfPlus(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 16);
  size_t i = 0;
  while (i < s.size()) {
    if (i + 5 <= s.size() && s[i] == '.' && lowerAscii(s[i + 1]) == 'p' && lowerAscii(s[i + 2]) == 'd' &&
        lowerAscii(s[i + 3]) == 'f' && s[i + 4] == '+') {
      out.append(s, i, 4);
      out += "\r\n";
      i += 5;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string replaceAll(const std::string& s, const std::string& from, const std::string& to) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

int32_t numberValue(const std::string& digits, bool& isNumber) {
  isNumber = !digits.empty();
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(v);
}

}  // namespace

void appendPageEntry(TIntegerArray& pages, int32_t page) {
  if (pages.size() <= kMaxPageListItems) pages.push_back(page);
}

void appendPageRange(TIntegerArray& pages, int64_t from, int64_t to, int32_t pageLimit) {
  const int64_t last = std::min(to, std::max<int64_t>(from, pageLimit));
  for (int64_t p = from; p <= last && pages.size() <= kMaxPageListItems; ++p) pages.push_back(static_cast<int32_t>(p));
}

bool pageListTooLong(const TIntegerArray& pages) { return pages.size() > kMaxPageListItems; }

std::string pageListTooLongReason(int32_t pageLimit) {
  std::string reason = "the page list names more than " + std::to_string(kMaxPageListItems) + " pages";
  if (pageLimit != kNoPageLimit)
    reason += ", even with its ranges cut to the document's " + std::to_string(pageLimit) + " pages";
  return reason + "; give fewer or shorter ranges";
}

size_t nameEnd(const std::string& spec) {
  const std::string lower = lowerAsciiCopy(spec);
  for (size_t pos = lower.rfind(".pdf"); pos != std::string::npos;
       pos = pos == 0 ? std::string::npos : lower.rfind(".pdf", pos - 1)) {
    size_t after = pos + 4;
    if (after == lower.size() || lower[after] == '(') return after;
    // a blank between the name and its list is allowed as well
    size_t k = after;
    while (k < lower.size() && lower[k] == ' ') ++k;
    if (k < lower.size() && lower[k] == '(') return after;
  }
  size_t last = lower.find_last_of(".pdf");
  return last == std::string::npos ? 0 : last + 1;
}

UnicodeString trimEntry(const UnicodeString& s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlankOrControl(s[b])) ++b;
  while (e > b && isBlankOrControl(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool isPdfSpec(const UnicodeString& entry) { return lowerAsciiCopy(entry).find(".pdf") != std::string::npos; }

TWideStringArray cutInputList(const UnicodeString& inFiles, const FileExistsFn& exists) {
  std::string text = replaceAll(inFiles, ")+", ")\r\n");
  text = breakAfterPdfPlus(text);
  if (text.find('+') != std::string::npos) {
    std::string rebuilt;
    bool firstLine = true;
    for (const std::string& raw : splitLines(text)) {
      std::string line = trimEntry(raw);
      std::string piece;
      if (line.find('+') == std::string::npos || (exists && exists(line))) {
        piece = line;
      } else {
        size_t start = 0;
        for (;;) {
          size_t plus = line.find('+', start);
          bool lastPart = plus == std::string::npos;
          std::string part = trimEntry(line.substr(start, lastPart ? std::string::npos : plus - start));
          piece += part;
          if (!part.empty() && exists && exists(part)) {
            if (!lastPart) piece += "\r\n";
          } else if (!lastPart) {
            piece += '+';
          }
          if (lastPart) break;
          start = plus + 1;
        }
      }
      if (!firstLine) rebuilt += "\r\n";
      rebuilt += piece;
      firstLine = false;
    }
    text = rebuilt;
  }
  return splitLines(text);
}

UnicodeString parseMergeFileSpec(const UnicodeString& spec, TIntegerArray& pages, UnicodeString& password,
                                 UnicodeString& title, int32_t pageLimit) {
  password.clear();
  title.clear();
  const size_t o = spec.rfind('(');
  const size_t c = spec.rfind(')');
  UnicodeString name = spec;
  if (o != std::string::npos && c != std::string::npos && c > o) {
    const size_t e = nameEnd(spec);
    name = spec.substr(0, e);
    std::string number;
    int32_t rangeStart = 0;
    auto endItem = [&] {
      bool isNum = false;
      int32_t v = numberValue(number, isNum);
      if (rangeStart > 0) {
        int32_t end = isNum ? v : rangeStart;
        if (end == 0) {
          appendPageEntry(pages, rangeStart);
          appendPageEntry(pages, 0);
        } else {
          appendPageRange(pages, rangeStart, end, pageLimit);
        }
        rangeStart = 0;
      } else if (isNum) {
        appendPageEntry(pages, v);
      }
      number.clear();
    };
    for (size_t i = e; i < spec.size(); ++i) {
      const char ch = spec[i];
      if (ch >= '0' && ch <= '9') {
        number += ch;
      } else if (ch == '-') {
        bool isNum = false;
        int32_t v = numberValue(number, isNum);
        rangeStart = isNum ? v : 1;
        number.clear();
      } else if (ch == ',' || ch == '.' || ch == ';' || ch == ':' || ch == ')') {
        endItem();
        if (ch == ')') break;
      } else if (ch == 'U' || ch == 'u' || ch == 'B' || ch == 'b') {
        if (i + 1 >= spec.size() || spec[i + 1] != ':') break;
        std::string value;
        bool quoted = false;
        size_t k = i + 2;
        for (; k < spec.size(); ++k) {
          const char v = spec[k];
          if (v == '"') quoted = !quoted;
          else if (!quoted && (v == ',' || v == ')')) break;
          value += v;
        }
        (ch == 'U' || ch == 'u' ? password : title) += value;
        i = k;  // the separator that ended the value is passed over
      }
    }
  }
  if (pages.empty()) pages.push_back(0);
  return name;
}
