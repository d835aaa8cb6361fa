#include "input_spec.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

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


}  // namespace

bool pageListNumber(const std::string& digits, int32_t& value) {
  if (digits.empty()) return false;
  int64_t v = 0;
  for (char c : digits) v = std::min<int64_t>(v * 10 + (c - '0'), std::numeric_limits<int32_t>::max());
  value = static_cast<int32_t>(v);
  return true;
}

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

int64_t pagesListed(const TIntegerArray& pages, int32_t pageCount) {
  int64_t count = 0;
  int32_t lastPage = 0;
  for (size_t i = 0; i < pages.size() && count <= static_cast<int64_t>(kMaxPageListItems); ++i) {
    const int32_t n = pages[i];
    if (n > 0) {
      lastPage = n;
      if (n <= pageCount) {
        ++count;
      } else if (i == 0) {
        lastPage = pageCount;
        ++count;
      }
    } else {
      count += std::max(0, pageCount - lastPage);
    }
  }
  return count;
}

std::string pageListTooManyPagesReason(int32_t pageCount) {
  return "the page list asks for more than " + std::to_string(kMaxPageListItems) + " pages of the document's " +
         std::to_string(pageCount) + " (a 0 counts every page after the number before it); give fewer entries";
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

UnicodeString inputsFolder(const UnicodeString& firstName, const UnicodeString& baseDir) {
  UnicodeString path = firstName;
  if (firstName.find('/') == std::string::npos && !baseDir.empty())
    path = baseDir.back() == '/' ? baseDir + firstName : baseDir + "/" + firstName;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? UnicodeString() : path.substr(0, slash + 1);
}

UnicodeString inputPath(const UnicodeString& name, const UnicodeString& inputsFolder) {
  return name.find('/') != std::string::npos ? name : inputsFolder + name;
}

UnicodeString entryFileName(const UnicodeString& entry) {
  const UnicodeString trimmed = trimEntry(entry);
  if (!isPdfSpec(trimmed)) return trimmed;
  TIntegerArray pages;
  UnicodeString password, title;
  return parseMergeFileSpec(trimmed, pages, password, title);
}

namespace {

// A name joined across "+" signs is looked for over at most this many of
// them, only while it could be a path at all, and for at most so many names
// in one list: a line of thousands of "+" costs look-ups in proportion to its
// parts, as it did before names could hold "+".
constexpr size_t kMaxPlusInName = 8;
constexpr size_t kMaxJoinedNameBytes = 4096;
constexpr size_t kMaxJoinedLookups = 65536;

bool endsAsEntry(const std::string& part) {
  if (!part.empty() && part.back() == ')') return true;
  return part.size() >= 4 && lowerAsciiCopy(part.substr(part.size() - 4)) == ".pdf";
}

class TInputListCutter {
 public:
  TInputListCutter(const UnicodeString& baseDir, const FileExistsFn& exists) : baseDir_(baseDir), exists_(exists) {}

  void cutLine(const std::string& line) {
    line_ = &line;
    plus_.clear();
    for (size_t at = line.find('+'); at != std::string::npos; at = line.find('+', at + 1)) plus_.push_back(at);
    const size_t last = plus_.size();
    found_.assign(last + 1, kUnknown);
    // The whole line naming a file wins over any cut of it.
    if (last == 0 || (line.size() <= kMaxJoinedNameBytes && names(text(0, last), !haveFirst_, last))) {
      add(text(0, last));
      return;
    }
    for (size_t i = 0; i <= last;) {
      if (i == last && text(i, i).empty()) break;  // a "+" ending the line
      const size_t end = existingFrom(i);
      if (end != kNone) {
        add(text(i, end));
        i = end + 1;
        continue;
      }
      // Nothing between two signs is no entry, however many signs stand
      // in a row.
      if (text(i, i).empty()) {
        ++i;
        continue;
      }
      // A part that names no file: it takes in the parts after it only while
      // they name none either, so a missing name never hides an input that
      // exists, and stops where it ends as an entry does.
      size_t j = i;
      while (j < last && !endsAsEntry(text(j, j))) {
        // Before the first entry is known, later parts are looked for in
        // the folder this one would give.
        if (!haveFirst_ && span(i, j) <= kMaxJoinedNameBytes)
          setFolder(inputsFolder(entryFileName(text(i, j)), baseDir_));
        if (existingFrom(j + 1) != kNone) break;
        ++j;
      }
      add(text(i, j));
      i = j + 1;
    }
  }

  TWideStringArray entries;

 private:
  static constexpr size_t kUnknown = static_cast<size_t>(-1);
  static constexpr size_t kNone = static_cast<size_t>(-2);

  // Parts i to j of the line with the "+" signs between them, trimmed.
  std::string text(size_t i, size_t j) const {
    const size_t b = i == 0 ? 0 : plus_[i - 1] + 1;
    const size_t e = j == plus_.size() ? line_->size() : plus_[j];
    return trimEntry(line_->substr(b, e - b));
  }

  size_t span(size_t i, size_t j) const {
    const size_t b = i == 0 ? 0 : plus_[i - 1] + 1;
    return (j == plus_.size() ? line_->size() : plus_[j]) - b;
  }

  // The entry names an existing file where the merge will look for it; the
  // first entry is looked for in its own folder. Parts joined count only when
  // the name holds every "+" that joins them: "a.pdf + x (2)" is a.pdf's
  // page 2 to the merge, not a name with a "+".
  bool names(const std::string& entry, bool first, size_t joins = 0) const {
    if (!exists_) return false;
    const UnicodeString name = entryFileName(entry);
    if (name.empty() || static_cast<size_t>(std::count(name.begin(), name.end(), '+')) < joins) return false;
    return exists_(inputPath(name, first ? inputsFolder(name, baseDir_) : folder_));
  }

  // The last part of the entry from part s on that names an existing file;
  // kNone when there is none. An existing part that ends as an entry does is
  // taken as it is; otherwise the longest name joined across "+" wins.
  size_t existingFrom(size_t s) {
    const bool first = !haveFirst_ && s == 0;
    if (!first && found_[s] != kUnknown) return found_[s];
    const std::string part = text(s, s);
    const bool exists = names(part, first);
    size_t found = exists && endsAsEntry(part) ? s : kNone;
    for (size_t m = std::min(plus_.size(), s + kMaxPlusInName); found == kNone && m > s; --m) {
      if (span(s, m) > kMaxJoinedNameBytes || joinedLookups_ >= kMaxJoinedLookups) continue;
      ++joinedLookups_;
      if (names(text(s, m), first, m - s)) found = m;
    }
    if (found == kNone && exists) found = s;
    if (!first) found_[s] = found;
    return found;
  }

  void setFolder(const UnicodeString& folder) {
    if (folder == folder_) return;
    folder_ = folder;
    std::fill(found_.begin(), found_.end(), kUnknown);  // looked up elsewhere
  }

  void add(const std::string& entry) {
    entries.push_back(entry);
    if (haveFirst_) return;
    haveFirst_ = true;
    setFolder(inputsFolder(entryFileName(entry), baseDir_));
  }

  const UnicodeString baseDir_;
  const FileExistsFn& exists_;
  UnicodeString folder_;
  bool haveFirst_ = false;
  size_t joinedLookups_ = 0;
  const std::string* line_ = nullptr;
  std::vector<size_t> plus_;
  std::vector<size_t> found_;
};

}  // namespace

TWideStringArray cutInputList(const UnicodeString& inFiles, const UnicodeString& baseDir,
                              const FileExistsFn& exists) {
  TInputListCutter cutter(baseDir, exists);
  for (const std::string& line : splitLines(inFiles)) cutter.cutLine(line);
  return std::move(cutter.entries);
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
      int32_t v = 0;
      const bool isNum = pageListNumber(number, v);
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
        int32_t v = 0;
        rangeStart = pageListNumber(number, v) ? v : 1;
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
