// Input specifications: the merge's input list cut into entries, one entry
// parsed into file name, page list, password and bookmark title, and the
// name and page-list helpers the split's specification reads with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "data_types.h"

// A page list longer than this is cut: ranges such as "1-2000000000" must not
// turn into billions of entries (pages past the input's end import nothing).
constexpr size_t kMaxPageListItems = 1000000;

// Tells whether a name (as written in the list) names an existing file.
using FileExistsFn = std::function<bool(const UnicodeString& name)>;

// Cuts the input list into entries, in order. ")+" and ".pdf+" separate
// entries; a "+" that is part of an existing file's name survives. Empty
// entries are kept (they name no file). The ".pdf" of a "+"-joined name keeps
// its case. A trailing line break adds no entry.
TWideStringArray cutInputList(const UnicodeString& inFiles, const FileExistsFn& exists);

// Parses one entry "name.pdf(1,3-5,0,U:password,B:title)". Pages are appended
// to `pages` (an empty result becomes [0]); password and title are emptied
// first. Returns the file name in the case written.
UnicodeString parseMergeFileSpec(const UnicodeString& spec, TIntegerArray& pages,
                                 UnicodeString& password, UnicodeString& title);

// End (exclusive) of the file name in a specification "name.pdf(list)":
// behind the last ".pdf" (any case) followed by "(" (blanks between allowed)
// or the end; when there is none, behind the last character that is one of
// ".pdf".
size_t nameEnd(const std::string& spec);

// True when the entry is one that parseMergeFileSpec reads (holds ".pdf" in any case).
bool isPdfSpec(const UnicodeString& entry);

// Trims blanks and control characters at both ends.
UnicodeString trimEntry(const UnicodeString& s);
