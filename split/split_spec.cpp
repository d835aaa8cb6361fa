/*
 * Parses the page list that may follow a file name in parentheses, and answers whether a page is
 * selected by such a list. ListReader scans the list once. It turns numbers and ranges into
 * entries of pages and reads "U:" and "B:" values into the password and bookmark attributes; in
 * the text dialect it also reads "{...}" groups into sizes. In the byte dialect an empty or
 * unreadable item adds a 0. A 0 entry stands for every page after the entry before it, which both
 * isPageSelected and TPageSelection follow, and an empty result becomes a single 0.
 */
#include "split_spec.h"

#include <algorithm>

#include "input_spec.h"

namespace {

// The next character of the list and its position after it: a whole UTF-8
// sequence for text (attribute values keep the low 8 bits of the character),
// one byte for byte strings.
uint32_t nextChar(const std::string& s, size_t& i, bool utf8) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (!utf8 || b < 0x80) return b;
  // The lead byte gives the count of continuation bytes; a stray continuation byte (more 0) is
  // returned as it is. For "é" (C3 A9), cp starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  uint32_t cp = more == 3 ? (b & 0x07) : more == 2 ? (b & 0x0F) : (b & 0x1F);
  if (more == 0) return b;
  // Decoding stops early at the end of the string or at a byte that is not a continuation, leaving
  // the character short.
  for (; more > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; --more)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

struct ListReader {
  bool ansi;              // the pages option's dialect
  int32_t pageLimit;      // ranges are cut to it (appendPageRange)
  // Set when the spec holds "{range}": each item's page count then goes to rangeCounts for
  // braceGroup to copy into sizes.
  bool wholeRanges = false;
  TIntegerArray& pages;
  TIntegerArray* sizes;   // nil for the byte dialect
  RawByteString& password;
  RawByteString& bookmark;
  // Digits of the item being read.
  std::string number;
  // First page of a pending range; 0 when none.
  int32_t rangeStart = 0;
  TIntegerArray rangeCounts;

  void endItem() {
    // The item's count is that of the pages it names, not of those left
    // after cutting: a part as long as a range running past the end still
    // takes every page that follows.
    int64_t count = 0;
    int32_t v = 0;
    const bool isNum = pageListNumber(number, v);
    // "2-5" adds pages 2 to 5 and counts 4, "5-2" counts 0, "3-" without an end reads as 3-3, and
    // "3-0" adds 3 and a 0 entry (every page after 3) and counts 2.
    if (rangeStart > 0) {
      const int32_t end = isNum ? v : rangeStart;
      if (end == 0) {
        appendPageEntry(pages, rangeStart);
        appendPageEntry(pages, 0);
        count = 2;
      } else {
        appendPageRange(pages, rangeStart, end, pageLimit);
        count = std::max<int64_t>(0, int64_t(end) - rangeStart + 1);
      }
      rangeStart = 0;
    } else if (isNum) {
      appendPageEntry(pages, v);
      count = 1;
    } else if (ansi) {
      appendPageEntry(pages, 0);  // an empty or unreadable item is a 0 here
      count = 1;
    }
    if (wholeRanges) appendPageEntry(rangeCounts, static_cast<int32_t>(count));
    number.clear();
  }

  // Reads a brace group from just behind "{"; returns the position behind
  // its closing character.
  size_t braceGroup(const std::string& s, size_t i) {
    // sizes is refilled by each group, so the last group read decides it. A "," or ";" adds the
    // digits before it as a size, or 1 when they do not read as a number; the last size is added
    // only when readable.
    sizes->clear();
    std::string n;
    while (i < s.size()) {
      const char ch = s[i];
      if (ch == '}' || ch == ')') {
        ++i;
        break;
      }
      if (ch >= '0' && ch <= '9') {
        n += ch;
      } else if (ch == ',' || ch == ';') {
        int32_t v = 1;
        if (!pageListNumber(n, v)) v = 1;
        appendPageEntry(*sizes, v);
        n.clear();
      } else if (wholeRanges && s.compare(i, 5, "range") == 0) {
        *sizes = rangeCounts;
        i += 5;
        continue;
      }
      ++i;
    }
    int32_t v = 0;
    if (pageListNumber(n, v)) appendPageEntry(*sizes, v);
    return i;
  }

  void read(const std::string& s, size_t from) {
    size_t i = from;
    while (i < s.size()) {
      const char ch = s[i];
      if (ch >= '0' && ch <= '9') {
        number += ch;
        ++i;
      } else if (ch == '-') {
        int32_t v = 0;
        rangeStart = pageListNumber(number, v) ? v : 1;  // 0: no range after all
        number.clear();
        ++i;
      } else if (ch == ',' || ch == '.' || ch == ';' || ch == ':' || ch == ')' || (ch == '{' && !ansi)) {
        endItem();
        ++i;
        if (ch == ')') return;
        if (ch == '{') i = braceGroup(s, i);
      } else if (ch == 'U' || ch == 'u' || ch == 'B' || ch == 'b') {
        // A U or B that is not followed by ":" ends the reading of the list.
        if (i + 1 >= s.size() || s[i + 1] != ':') return;
        RawByteString& value = (ch == 'U' || ch == 'u') ? password : bookmark;
        bool quoted = false;
        size_t k = i + 2;
        // Quotes only switch whether "," and ")" end the value, and they stay in it. A ")" that
        // ends a value is consumed here and does not end the list.
        while (k < s.size()) {
          const char v = s[k];
          if (!quoted && (v == ',' || v == ')')) {
            ++k;  // the ending character goes with the value
            break;
          }
          if (v == '"') quoted = !quoted;
          value += static_cast<char>(nextChar(s, k, !ansi) & 0xFF);
        }
        i = k;
      } else {
        ++i;
      }
    }
  }
};

bool hasListPart(const std::string& spec) {
  const size_t o = spec.rfind('(');
  const size_t c = spec.rfind(')');
  // A list follows the name only when the last ")" comes after the last "(".
  return o != std::string::npos && c != std::string::npos && c >= o;
}

}  // namespace

UnicodeString parseFileSpec(const UnicodeString& spec, TIntegerArray& pages, TIntegerArray& sizes,
                            RawByteString& passwordAttr, RawByteString& bookmarkAttr, int32_t pageLimit) {
  passwordAttr.clear();
  bookmarkAttr.clear();
  UnicodeString name = spec;
  if (hasListPart(spec)) {
    const size_t end = nameEnd(spec);
    name = spec.substr(0, end);
    // sizes is filled only through brace groups, which only the text dialect reads.
    ListReader reader{false, pageLimit, false, pages, &sizes, passwordAttr, bookmarkAttr, {}, 0, {}};
    reader.wholeRanges = spec.find("{range}", end) != std::string::npos;
    reader.read(spec, end);
  }
  // An empty list becomes the single entry 0, which selects every page.
  if (pages.empty()) pages.push_back(0);
  return name;
}

void parseFileSpecAnsi(const RawByteString& spec, RawByteString& name, TIntegerArray& pages,
                       RawByteString& passwordAttr, RawByteString& bookmarkAttr, int32_t pageLimit) {
  passwordAttr.clear();
  bookmarkAttr.clear();
  name = spec;
  if (hasListPart(spec)) {
    const size_t end = nameEnd(spec);
    name = spec.substr(0, end);
    // The byte dialect has no sizes: "{" is no separator there and is skipped.
    ListReader reader{true, pageLimit, false, pages, nullptr, passwordAttr, bookmarkAttr, {}, 0, {}};
    reader.read(spec, end);
  }
  if (pages.empty()) pages.push_back(0);
}

bool isPageSelected(int32_t page, const TIntegerArray& pages) {
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i] == page) return true;
    // A 0 entry selects every page above the entry before it, or every page when it comes first:
    // with 2,5,0, pages 2 and 5 and any above 5 are selected.
    if (pages[i] == 0 && page > (i == 0 ? 0 : pages[i - 1])) return true;
  }
  return false;
}

TPageSelection::TPageSelection(const TIntegerArray& pages) {
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i] == 0) {
      // Each 0 lowers openAfter_ to its bound. lastNeeded_ becomes -1 once any 0 appears and stays
      // there; until then it rises to the largest listed page.
      openAfter_ = std::min<int64_t>(openAfter_, i == 0 ? 0 : pages[i - 1]);
      lastNeeded_ = -1;
    } else {
      sorted_.push_back(pages[i]);
      if (lastNeeded_ >= 0) lastNeeded_ = std::max(lastNeeded_, pages[i]);
    }
  }
  // Sorted and without duplicates so that contains can use a binary search.
  std::sort(sorted_.begin(), sorted_.end());
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
}

bool TPageSelection::contains(int32_t page) const {
  // A page above the lowest open bound is always in; at or below it, only listed pages are.
  if (page > openAfter_) return true;
  return std::binary_search(sorted_.begin(), sorted_.end(), page);
}

bool isPageCountList(const std::string& v) {
  // At least one digit is needed, and besides digits only commas, hyphens, spaces and tabs pass,
  // so "5,1,3" passes and "5;1" does not.
  bool digit = false;
  for (char ch : v) {
    if (ch >= '0' && ch <= '9') digit = true;
    else if (ch != ',' && ch != '-' && ch != ' ' && ch != '\t') return false;
  }
  return digit;
}

std::string pageCountListRefusal(const std::string& who, const std::string& v) {
  return who + " needs numbers of pages per part (\"10\" or \"5,1,3\"), not \"" + v + "\"";
}
