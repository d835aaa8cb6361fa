// Input specifications: the merge's input list cut into entries, one entry
// parsed into file name, page list, password and bookmark title, and the
// name and page-list helpers the split's specification reads with.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "data_types.h"

// Most entries a page list expands to. A range is first cut to the pages that
// can select something (see appendPageRange), so a list reaches this only when
// it names that many pages of the document itself. Expanding stops one entry
// past the bound, which pageListTooLong then tells: no entry is dropped
// unnoticed.
constexpr size_t kMaxPageListItems = 1000000;

// The page limit while the document's page count is not known: no range is cut.
constexpr int32_t kNoPageLimit = INT32_MAX;

// Appends the pages from..to (none when to < from), cut to
// from..max(from, pageLimit): pages past the document's last select nothing,
// while the range's first number keeps its meaning (a first entry past the
// end stands for the last page in a merge). Stops one entry past
// kMaxPageListItems.
void appendPageRange(TIntegerArray& pages, int64_t from, int64_t to, int32_t pageLimit);

// A page list's number (digits only) as an Integer; false when empty. A
// number too long for one is the largest: past the last page, however long.
bool pageListNumber(const std::string& digits, int32_t& value);

// Appends one entry unless the list is already past kMaxPageListItems.
void appendPageEntry(TIntegerArray& pages, int32_t page);

// True when expanding stopped at kMaxPageListItems: the list lacks entries.
bool pageListTooLong(const TIntegerArray& pages);

// Why a list is refused when it is too long even with its ranges cut to
// pageLimit pages ("the page list names more than ... pages ...").
std::string pageListTooLongReason(int32_t pageLimit);

// How many pages a merge imports for the list from a document of pageCount
// pages: a positive entry one (none past the last page, unless it comes
// first), a 0 every page after the most recent positive entry. Counting stops
// once past kMaxPageListItems: a few 0s over a long document must not run
// the import for millions of pages.
int64_t pagesListed(const TIntegerArray& pages, int32_t pageCount);

// Why a list is refused whose pages, counted as pagesListed counts them,
// pass the bound.
std::string pageListTooManyPagesReason(int32_t pageCount);

// Tells whether a file exists at a path where the merge would open an input.
using FileExistsFn = std::function<bool(const UnicodeString& path)>;

// The folder, with a trailing "/", in which inputs named without a folder are
// looked for: that of the first entry's file name, resolved against baseDir
// when the name gives none; empty when neither gives one.
UnicodeString inputsFolder(const UnicodeString& firstName, const UnicodeString& baseDir);

// Where the merge looks for an entry's file name: a name with a folder as it
// is written, any other in the inputs' folder.
UnicodeString inputPath(const UnicodeString& name, const UnicodeString& inputsFolder);

// The file name of an entry as the merge reads it: trimmed, and parsed when
// it holds ".pdf".
UnicodeString entryFileName(const UnicodeString& entry);

// Cuts the input list into entries, in order, each trimmed. Line breaks and
// "+" separate entries, with or without blanks beside the "+". A line that
// names an existing file is taken whole, "+" and all; within a line, an
// existing part that ends as an entry does (".pdf" in any case, or ")") is
// taken alone, and otherwise the longest existing name joined across "+"
// from where the entry starts. A part that names no file is joined to the
// next only while that next one starts no existing name and the part does
// not end as an entry does. Existence is tested where the merge will look
// (inputPath, with the first entry's folder). An empty line is an entry
// naming no file; nothing between "+" signs (however many stand in a row), a
// "+" that ends a line, or a trailing line break, adds none.
TWideStringArray cutInputList(const UnicodeString& inFiles, const UnicodeString& baseDir,
                              const FileExistsFn& exists);

// Parses one entry "name.pdf(1,3-5,0,U:password,B:title)". Pages are appended
// to `pages` (an empty result becomes [0]); password and title are emptied
// first. Ranges are cut to pageLimit (appendPageRange). Returns the file name
// in the case written.
UnicodeString parseMergeFileSpec(const UnicodeString& spec, TIntegerArray& pages,
                                 UnicodeString& password, UnicodeString& title,
                                 int32_t pageLimit = kNoPageLimit);

// End (exclusive) of the file name in a specification "name.pdf(list)":
// behind the last ".pdf" (any case) followed by "(" (blanks between allowed)
// or the end; when there is none, behind the last character that is one of
// ".pdf".
size_t nameEnd(const std::string& spec);

// True when the entry is one that parseMergeFileSpec reads (holds ".pdf" in any case).
bool isPdfSpec(const UnicodeString& entry);

// Trims blanks and control characters at both ends.
UnicodeString trimEntry(const UnicodeString& s);
