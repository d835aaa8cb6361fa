/*
 * Builds the file name of each part of a split job. numberFileName fills "%d" and "%<k>d"
 * placeholders or adds "-n" before ".pdf", and replaceInvalidFileChars takes out characters a file
 * name cannot hold. fileNameMax, cutToBytes and bookmarkNameRoom keep names within the folder's
 * byte limit without splitting a UTF-8 character. TBookmarkNames cuts bookmark titles to a set
 * byte count and makes them unique with A-Z case ignored. makeOutputNames turns the template and
 * those titles into one name per group, numbering names that come out empty, "." or "..", or that
 * were already given.
 */
#include "split_naming.h"

#include <unistd.h>

#include "pdf_text_strings.h"
#include "split_text.h"

namespace {

// The key under which folded_ stores names, so names that differ only in A-Z case count as the
// same.
std::string foldAscii(const std::string& s) { return split_text::lowerAscii(s); }

// The no-"%" form of numberFileName.
UnicodeString withPartNumber(const UnicodeString& name, const std::string& suffix) {
  // Only the last dot starts the extension, so "a.b.pdf" with "2" gives "a.b-2.pdf"; a name
  // without a dot keeps all of it and still gains ".pdf".
  const size_t dot = name.rfind('.');
  const UnicodeString stem = dot == std::string::npos ? name : name.substr(0, dot);
  return stem + "-" + suffix + ".pdf";
}

// withPartNumber, with the stem cut so that the whole fits in nameMax (0:
// not cut). A stem cut away entirely still leaves the number.
UnicodeString withPartNumberIn(const UnicodeString& name, const std::string& suffix, size_t nameMax) {
  const UnicodeString numbered = withPartNumber(name, suffix);
  if (nameMax == 0 || numbered.size() <= nameMax) return numbered;
  const size_t dot = name.rfind('.');
  const UnicodeString stem = dot == std::string::npos ? name : name.substr(0, dot);
  // added is what the suffix brings beyond the stem: "Chapter.pdf" with "3" gives "Chapter-3.pdf",
  // 13 bytes, stem 7, added 6; with nameMax 10 the stem is cut to 4 bytes, giving "Chap-3.pdf".
  const size_t added = numbered.size() - stem.size();
  // When the suffix alone reaches nameMax, cutting the stem cannot help, so the uncut name is
  // returned.
  if (added >= nameMax) return numbered;
  return cutToBytes(stem, nameMax - added) + "-" + suffix + ".pdf";
}

// Names that cannot be a file of their own: empty, the current folder or the parent folder.
bool unusable(const UnicodeString& name) { return name.empty() || name == "." || name == ".."; }

// Returned by bookmarkNameRoom when no cut is to be made.
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
// Fallback when pathconf gives no positive limit.
constexpr size_t kDefaultNameMax = 255;

}  // namespace

UnicodeString numberFileName(const UnicodeString& name, int32_t n, const UnicodeString& extra) {
  const std::string number = std::to_string(n);
  // Without "%", extra goes before the number: "in.pdf" with extra "b" and n 4 gives "in-b4.pdf".
  if (name.find('%') == std::string::npos) return withPartNumber(name, extra + number);
  UnicodeString result = split_text::replaceAll(name, "%d", number);
  // Widths are tried from 1 upward and the loop stops as soon as no "%" remains; a "%" that
  // matches no pattern keeps it running up to 99.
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

size_t fileNameMax(const UnicodeString& folder) {
  // pathconf gives -1 on error or when the file system sets no limit; both cases fall back to 255.
  const long max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<size_t>(max) : kDefaultNameMax;
}

UnicodeString cutToBytes(const UnicodeString& name, size_t maxBytes) {
  if (name.size() <= maxBytes) return name;
  // end starts at the first byte that would be dropped; stepping back over continuation bytes
  // (10xxxxxx) ends the cut before the character they belong to. For "aé" (61 C3 A9) and maxBytes
  // 2, end moves from A9 to C3, leaving "a".
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

size_t bookmarkNameRoom(const UnicodeString& templateName, size_t nameMax) {
  const size_t uses = templateName.empty() ? 0 : split_text::countOf(templateName, "%bn");
  // Without "%bn" the title is the whole name plus ".pdf", hence nameMax - 4.
  if (uses == 0) return nameMax > 4 ? nameMax - 4 : kNoLimit;  // name + ".pdf"
  // Each "%bn" gets an equal share of what the template's other text leaves: "%bn_%bn.pdf" (11
  // bytes, 2 uses) has 5 fixed bytes, so with nameMax 255 each title gets (255 - 5) / 2 = 125
  // bytes.
  const size_t fixed = templateName.size() - 3 * uses;
  return fixed < nameMax ? (nameMax - fixed) / uses : kNoLimit;
}

void TBookmarkNames::addFirst(const UnicodeString& name) {
  const UnicodeString cut = cutToBytes(name, maxBytes_);
  names_.push_back(cut);
  folded_.insert(foldAscii(cut));
}

UnicodeString TBookmarkNames::addUnique(const UnicodeString& uncut) {
  // Cut first, so that names alike up to the cut are told apart by their
  // numbers. The slot of the new name counts as taken while it is still
  // empty. An empty name stays empty: the part is numbered instead.
  const UnicodeString name = cutToBytes(uncut, maxBytes_);
  if (name.empty()) {
    names_.push_back(name);
    return name;
  }
  auto taken = [&](const std::string& candidate) { return folded_.count(foldAscii(candidate)) > 0; };
  UnicodeString candidate = name;
  // With maxBytes_ 5, "Chapter" is cut to "Chapt"; if that is taken, the next tries are "Chap1",
  // "Chap2" and so on, each stem cut again to leave room for the digits. When maxBytes_ is no
  // larger than the digits, the candidate is the number alone.
  for (int64_t i = 1; taken(candidate); ++i) {
    const std::string number = std::to_string(i);
    candidate = cutToBytes(name, maxBytes_ > number.size() ? maxBytes_ - number.size() : 0) + number;
  }
  names_.push_back(candidate);
  folded_.insert(foldAscii(candidate));
  return candidate;
}

TWideStringArray makeOutputNames(const TPartNaming& naming, const T2IntegerArray& groups,
                                 const TWideStringArray& bookmarkNames) {
  TWideStringArray result;
  result.reserve(groups.size());
  std::unordered_set<std::string> given;
  // Titles are used only when there is exactly one per group; otherwise every part is named from
  // the template.
  const bool byBookmark = naming.bookmarkNames && bookmarkNames.size() == groups.size();
  const UnicodeString& tmpl = naming.templateName;
  for (size_t i = 0; i < groups.size(); ++i) {
    const int32_t part = static_cast<int32_t>(i + 1);
    UnicodeString name;
    bool fromTitle = false;
    if (byBookmark) {
      const UnicodeString& bn = bookmarkNames[i];
      // An unusable title leaves name empty, so it takes the numbered fallback below.
      fromTitle = !unusable(bn);
      // A template holding "%bn" takes the title at each "%bn"; otherwise the title plus ".pdf" is
      // the whole name.
      if (fromTitle) name = tmpl.find("%bn") != std::string::npos ? split_text::replaceAll(tmpl, "%bn", bn) : bn + ".pdf";
    } else {
      name = tmpl;
      if (!naming.unnumbered) {
        if (name.find("%origpagenum%") != std::string::npos) {
          // The first page of the group names the part; an empty group gives 0.
          const int32_t first = groups[i].empty() ? 0 : groups[i].front();
          name = split_text::replaceAll(name, "%origpagenum%", std::to_string(first));
        } else {
          name = numberFileName(name, part, "");
        }
      }
    }
    // Fallback: the template with every "%bn" removed, or "part" when the template itself is
    // unusable, numbered with the part, so part 3 without a template becomes "part-3.pdf".
    if (unusable(name)) name = withPartNumber(unusable(tmpl) ? UnicodeString("part") : split_text::replaceAll(tmpl, "%bn", ""),
                                              std::to_string(part));
    // given compares exact strings, not folded ones. A repeated "a.pdf" as part 2 becomes
    // "a-2.pdf", then "a-2-1.pdf", "a-2-2.pdf" and so on while those are taken.
    if (given.count(name)) {
      const UnicodeString base = name;
      // Only names made from titles are cut to nameMax so that they can hold the added number.
      const size_t cutTo = fromTitle ? naming.nameMax : 0;
      name = withPartNumberIn(base, std::to_string(part), cutTo);
      for (int32_t k = 1; given.count(name); ++k)
        name = withPartNumberIn(base, std::to_string(part) + "-" + std::to_string(k), cutTo);
    }
    given.insert(name);
    result.push_back(std::move(name));
  }
  return result;
}
