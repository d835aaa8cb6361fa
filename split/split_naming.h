// Names of the parts of a split job: numbering, characters that a file name
// cannot hold, names made unique, and the output name of every group.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "data_types.h"

// Without "%": the extension becomes "-" + extra + n + ".pdf" ("in.pdf", 3 ->
// "in-3.pdf"). With "%": every "%d" becomes n, then "%<k>d" (k 1..99) n
// zero-padded to k digits ("part%3d.pdf", 7 -> "part007.pdf").
UnicodeString numberFileName(const UnicodeString& name, int32_t n, const UnicodeString& extra);

// Replaces "/", "\", ":", "*", "?", "<", ">", U+0085, "|" (in this order) and
// then NUL and the control characters by replacement. A replacement that
// holds "/" or NUL would make a path, so these characters are removed then.
UnicodeString replaceInvalidFileChars(const UnicodeString& text, const UnicodeString& replacement);

// The bookmark names of one job, unique when A-Z are compared in lower case.
class TBookmarkNames {
 public:
  // The first name is taken as it is.
  void addFirst(const UnicodeString& name);
  // name, else name + "1", "2", ...: the first one not yet taken; added. An
  // empty name is added as it is (its part gets a number).
  UnicodeString addUnique(const UnicodeString& name);
  const TWideStringArray& names() const { return names_; }
  TWideStringArray& names() { return names_; }

 private:
  TWideStringArray names_;
  std::unordered_set<std::string> folded_;
};

// What the output names depend on.
struct TPartNaming {
  UnicodeString templateName;    // file-name part of the output path
  bool bookmarkNames = false;    // BkSplit and BkNames
  bool unnumbered = false;       // pages is exactly "0"
};

// One file name (without folder) per group. Bookmark naming applies when
// asked for and there are as many names as groups. A name that comes out
// empty, "." or ".." is numbered instead, and a name already given to an
// earlier part gets its part number, so no part replaces another.
TWideStringArray makeOutputNames(const TPartNaming& naming, const T2IntegerArray& groups,
                                 const TWideStringArray& bookmarkNames);
