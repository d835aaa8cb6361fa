#include "split_naming.h"

#include "pdf_text_strings.h"
#include "split_text.h"

namespace {

std::string foldAscii(const std::string& s) { return split_text::lowerAscii(s); }

// The no-"%" form of numberFileName.
UnicodeString withPartNumber(const UnicodeString& name, const std::string& suffix) {
  const size_t dot = name.rfind('.');
  const UnicodeString stem = dot == std::string::npos ? name : name.substr(0, dot);
  return stem + "-" + suffix + ".pdf";
}

bool unusable(const UnicodeString& name) { return name.empty() || name == "." || name == ".."; }

}  // namespace

UnicodeString numberFileName(const UnicodeString& name, int32_t n, const UnicodeString& extra) {
  const std::string number = std::to_string(n);
  if (name.find('%') == std::string::npos) return withPartNumber(name, extra + number);
  UnicodeString result = split_text::replaceAll(name, "%d", number);
  for (int32_t k = 1; k <= 99 && result.find('%') != std::string::npos; ++k) {
    std::string pattern = "%";
    pattern += std::to_string(k);
    pattern += 'd';
    result = split_text::replaceAll(result, pattern, zeroPadIntUnicode(n, k));
  }
  return result;
}

UnicodeString replaceInvalidFileChars(const UnicodeString& text, const UnicodeString& replacement) {
  static const char* const kInvalid[] = {"/", "\\", ":", "*", "?", "<", ">", "\xC2\x85", "|"};
  const bool makesPath = replacement.find('/') != std::string::npos || replacement.find('\0') != std::string::npos;
  const std::string with = makesPath ? std::string() : replacement;
  UnicodeString result = text;
  for (const char* c : kInvalid) result = split_text::replaceAll(result, c, with);
  for (int c = 0; c < 0x20; ++c) result = split_text::replaceAll(result, std::string(1, static_cast<char>(c)), with);
  return result;
}

void TBookmarkNames::addFirst(const UnicodeString& name) {
  names_.push_back(name);
  folded_.insert(foldAscii(name));
}

UnicodeString TBookmarkNames::addUnique(const UnicodeString& name) {
  // The slot of the new name counts as taken while it is still empty.
  // An empty name stays empty: the part is numbered instead.
  if (name.empty()) {
    names_.push_back(name);
    return name;
  }
  auto taken = [&](const std::string& candidate) { return folded_.count(foldAscii(candidate)) > 0; };
  UnicodeString candidate = name;
  for (int64_t i = 1; taken(candidate); ++i) candidate = name + std::to_string(i);
  names_.push_back(candidate);
  folded_.insert(foldAscii(candidate));
  return candidate;
}

TWideStringArray makeOutputNames(const TPartNaming& naming, const T2IntegerArray& groups,
                                 const TWideStringArray& bookmarkNames) {
  TWideStringArray result;
  result.reserve(groups.size());
  std::unordered_set<std::string> given;
  const bool byBookmark = naming.bookmarkNames && bookmarkNames.size() == groups.size();
  const UnicodeString& tmpl = naming.templateName;
  for (size_t i = 0; i < groups.size(); ++i) {
    const int32_t part = static_cast<int32_t>(i + 1);
    UnicodeString name;
    if (byBookmark) {
      const UnicodeString& bn = bookmarkNames[i];
      if (!unusable(bn)) name = tmpl.find("%bn") != std::string::npos ? split_text::replaceAll(tmpl, "%bn", bn) : bn + ".pdf";
    } else {
      name = tmpl;
      if (!naming.unnumbered) {
        if (name.find("%origpagenum%") != std::string::npos) {
          const int32_t first = groups[i].empty() ? 0 : groups[i].front();
          name = split_text::replaceAll(name, "%origpagenum%", std::to_string(first));
        } else {
          name = numberFileName(name, part, "");
        }
      }
    }
    if (unusable(name)) name = withPartNumber(unusable(tmpl) ? UnicodeString("part") : split_text::replaceAll(tmpl, "%bn", ""),
                                              std::to_string(part));
    if (given.count(name)) {
      const UnicodeString base = name;
      name = withPartNumber(base, std::to_string(part));
      for (int32_t k = 1; given.count(name); ++k) name = withPartNumber(base, std::to_string(part) + "-" + std::to_string(k));
    }
    given.insert(name);
    result.push_back(std::move(name));
  }
  return result;
}
