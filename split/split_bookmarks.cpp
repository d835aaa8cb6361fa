// Page groups from the outline: one group per item of the split level, each
// running up to the page before the next such item.
#include <algorithm>
#include <unordered_set>

#include "pdf_reader_internal.h"
#include "pdf_text_strings.h"
#include "split_job.h"
#include "split_text.h"

namespace {

// Pushed onto the open group by an item shallower than the split level to close that group: later
// deeper items no longer extend it, and finishBookmarkGroups cuts the group at the mark.
constexpr int32_t kEndMark = -1;


// Drops a final ".pdf" in any letter case, so "Part.PDF" becomes "Part"; a name shorter than four
// characters is returned as it is.
UnicodeString stripPdfEnding(const UnicodeString& name) {
  if (name.size() < 4) return name;
  const std::string tail = split_text::lowerAscii(name.substr(name.size() - 4));
  return tail == ".pdf" ? name.substr(0, name.size() - 4) : name;
}

}  // namespace

// Returns a 1-based page number, or 0 when first is null, names no known page, or falls outside
// 1..pageCount. A reference is mapped through the page tree's original references. A number is a
// 0-based index, so with 10 pages 0 gives page 1, 9 gives 10, and 10 gives 0.
int32_t destinationPage(TPDFReader& r, TPDFObject* first, int32_t pageCount) {
  if (!first) return 0;
  int64_t page = 0;
  if (first->getType() == PDF_REFERENCE) {
    page = r.PageRefs ? r.PageRefs->getOrigRefPage(first) : 0;
  } else if (auto* n = asNumber(first)) {
    // A page index read from the file: any value, the largest too.
    if (n->Value() >= 0 && n->Value() < pageCount) page = n->Value() + 1;
  }
  // The page reached through a reference is bounded here too.
  return page >= 1 && page <= pageCount ? static_cast<int32_t>(page) : 0;
}

// The page of an outline item: its destination resolved to an explicit array whose first entry
// names the page; 0 when there is none.
int32_t getBookmarkPage(TPDFReader& r, TPDFDictionary* item, int32_t pageCount) {
  TPDFArray* a = explicitDestination(&r, getOutlineItemDestination(&r, item));
  return a ? destinationPage(r, a->getItems(0), pageCount) : 0;
}

// Builds job.groups while walking the outline. With level 1, item A at page 1 and item B at page
// 5: A opens {1}, then B, being later, fills A's group to {1,2,3,4} and opens {5}. Items deeper
// than the level extend the open group up to their page, and finishBookmarkGroups adds the tail.
void collectBookmarkGroups(TSplitJob& job) {
  TPDFReader& r = *job.reader;
  if (!r.OutlinesObjects || !r.Outlines) return;
  const int32_t level = job.p.BkLevel;
  // Only indirect references are followed, through the outline objects the reader collected;
  // anything else ends that branch.
  auto collected = [&](TPDFObject* ref) -> TPDFDictionary* {
    if (!ref || ref->getType() != PDF_REFERENCE) return nullptr;
    return asDictionary(r.OutlinesObjects->objByNum(ref->objectNumber()));
  };

  auto& groups = job.groups;
  auto lastEntry = [&]() { return groups.back().back(); };
  // A group stays open until kEndMark is its last entry.
  auto isOpen = [&]() { return !groups.empty() && (groups.back().empty() || lastEntry() != kEndMark); };
  auto appendRange = [&](int32_t from, int32_t to) {
    for (int32_t p = from; p <= to; ++p) groups.back().push_back(p);
  };

  // Depth first, children before the next sibling; every item once.
  std::unordered_set<int32_t> visited;
  // Next is pushed before First, so an item's children are popped before its next sibling.
  std::vector<std::pair<TPDFDictionary*, int32_t>> stack;
  if (TPDFDictionary* first = collected(r.Outlines->ValueByName("First"))) stack.emplace_back(first, 1);
  while (!stack.empty()) {
    auto [item, depth] = stack.back();
    stack.pop_back();
    // An item reached twice, as through a Next or First link that loops, is skipped, so a damaged
    // outline cannot make the walk endless.
    if (!visited.insert(item->objectNumber()).second) continue;
    if (r.Aborted()) throw EPDFError("Aborted");

    auto* titleString = asString(resolvedIn(r, item->ValueByName("Title")));
    const UnicodeString title = titleString ? decodePDFTextString(titleString->Value()) : "Empty bookmark name";
    const int32_t n = getBookmarkPage(r, item, job.pageCount);
    job.deepestLevel = std::max(job.deepestLevel, depth);

    // Each item of the split level either starts a group or, when its page is not after the last
    // page held, leaves its pages in the current group.
    if (depth == level) {
      if (n > 0) job.levelHasPage = true;
      const UnicodeString name = replaceInvalidFileChars(title, job.p.replChar);
      if (groups.empty()) {
        job.titles = {title};
        job.bkNames.addFirst(name);
        groups.push_back({n});
      } else if (!isOpen()) {
        groups.back().pop_back();
        groups.push_back({n});
        job.titles.push_back(title);
        job.bkNames.addUnique(name);
      } else if (lastEntry() < n) {
        job.titles.push_back(title);
        job.bkNames.addUnique(name);
        appendRange(lastEntry() + 1, n - 1);
        groups.push_back({n});
      } else if (title == job.p.BkToExtract && job.unstartedChapter.empty()) {
        job.unstartedChapter =
            n < 1 ? UnicodeString("it points to no page")
                  : "its page " + std::to_string(n) + " is not after page " + std::to_string(lastEntry()) +
                        ", which the part of \"" + job.titles.back() + "\" already holds, so its pages stay in that part";
      }
    } else if (depth < level) {
      // A shallower item ends the current chapter: the chapter takes the pages up to the one
      // before n and is then closed. With a single group, or with an item that has no page,
      // nothing is closed.
      if (n > 0 && groups.size() >= 2 && isOpen()) {
        appendRange(lastEntry() + 1, n - 1);
        groups.back().push_back(kEndMark);
      }
    } else if (isOpen() && lastEntry() < n) {
      // Deeper items only extend an open group, up to and including their own page; a page before
      // the last one held adds nothing.
      appendRange(lastEntry() + 1, n);
    }

    if (TPDFDictionary* next = collected(item->ValueByName("Next"))) stack.emplace_back(next, depth);
    if (TPDFDictionary* child = collected(item->ValueByName("First"))) stack.emplace_back(child, depth + 1);
  }
}

void finishBookmarkGroups(TSplitJob& job) {
  auto& groups = job.groups;
  TWideStringArray& names = job.bkNames.names();
  const bool extracting = !job.p.BkToExtract.empty();
  // The group the walk ended in runs to the end of the document unless an
  // item closed it; taken alone it keeps those pages too.
  const bool endedOpen = groups.empty() || std::find(groups.back().begin(), groups.back().end(), kEndMark) ==
                                               groups.back().end();
  // Without a title to extract, the last group always gets the tail; when extracting, it gets the
  // tail only if the last match is the final group.
  bool lastKept = !extracting;
  if (extracting) {
    T2IntegerArray keptGroups;
    TWideStringArray keptTitles, keptNames;
    // Keeps every group whose title matches; when an output file name is given, only the first
    // match is kept, under that single name.
    for (size_t i = 0; i < groups.size() && i < job.titles.size(); ++i) {
      if (job.titles[i] != job.p.BkToExtract) continue;
      lastKept = i + 1 == groups.size();
      keptGroups.push_back(groups[i]);
      keptTitles.push_back(job.titles[i]);
      if (i < names.size()) keptNames.push_back(names[i]);
      if (!job.p.BkOutputFileName.empty()) {
        keptNames.assign(1, replaceInvalidFileChars(stripPdfEnding(job.p.BkOutputFileName), job.p.replChar));
        break;
      }
    }
    // The job has nothing to write; say which title was not found rather
    // than only that no page is left.
    if (keptGroups.empty()) {
      job.result = split_rc::NoPages;
      if (!job.unstartedChapter.empty())
        throw EPDFError("No pages to split! The bookmark \"" + job.p.BkToExtract + "\" of level " +
                        std::to_string(job.p.BkLevel) + " in " + job.inFile + " starts no part: " +
                        job.unstartedChapter);
      throw EPDFError("No pages to split! No bookmark of level " + std::to_string(job.p.BkLevel) + " in " +
                      job.inFile + " has the title \"" + job.p.BkToExtract + "\"");
    }
    groups = std::move(keptGroups);
    job.titles = std::move(keptTitles);
    names = std::move(keptNames);
  }
  // endedOpen was taken before the marks are erased, so a group that was closed still gets no
  // tail.
  for (auto& g : groups) {
    const auto mark = std::find(g.begin(), g.end(), kEndMark);
    g.erase(mark, g.end());
  }
  // A split by bookmarks that found no item of its level to cut at makes
  // one part of the whole document: the user asked for parts, so say why.
  if (!extracting && !job.levelHasPage) {
    const std::string level = std::to_string(job.p.BkLevel);
    job.obs.partWarning(job.inFile, groups.empty()
                                        ? "the outline has no bookmark of level " + level + " (its deepest level is " +
                                              std::to_string(job.deepestLevel) + "): the whole document is one part"
                                        : "no bookmark of level " + level +
                                              " points to a page: the whole document is one part");
  }
  // With no group at all, {0} is added. The tail loop then fills pages 1..pageCount, and the 0 is
  // removed below, which makes the whole document one part.
  if (groups.empty()) groups.push_back({0});
  if (endedOpen && lastKept) {
    TIntegerArray& g = groups.back();
    // Starts after the last page held, so a group {5} in a 10-page document gets 6..10; a last
    // entry below 1 starts the fill at page 1.
    for (int32_t p = g.empty() ? 1 : std::max(g.back(), 0) + 1; p <= job.pageCount; ++p) g.push_back(p);
  }
  // Removes the 0 of items without a page and any other entry below 1.
  for (auto& g : groups) std::erase_if(g, [](int32_t p) { return p < 1; });
}
