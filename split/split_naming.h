// Names of the parts of a split job: numbering, characters that a file name
// cannot hold, names made unique, and the output name of every group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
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

// The longest file name, in bytes, that the file system of folder holds
// (NAME_MAX; 255 where it does not say). An empty folder is the current one.
size_t fileNameMax(const UnicodeString& folder);

// The first maxBytes bytes of name or fewer: never part of a UTF-8 character.
UnicodeString cutToBytes(const UnicodeString& name, size_t maxBytes);

// The bytes a bookmark name may take so that its part's name fits in nameMax:
// what the template leaves around each "%bn", or what ".pdf" leaves. No limit
// when the template's own text does not fit: the user's name fails as given.
size_t bookmarkNameRoom(const UnicodeString& templateName, size_t nameMax);

// The bookmark names of one job, unique when A-Z are compared in lower case.
class TBookmarkNames {
 public:
  // Names are cut to this many bytes, the number that makes one unique
  // included (the part's name must fit in its folder).
  void setMaxBytes(size_t maxBytes) { maxBytes_ = maxBytes; }
  // The first name is taken as it is (cut).
  void addFirst(const UnicodeString& name);
  // name (cut), else that name + "1", "2", ..., cut again to leave room for
  // the number: the first one not yet taken; added. A name that is or comes
  // out empty is added as it is (its part gets a number).
  UnicodeString addUnique(const UnicodeString& name);
  const TWideStringArray& names() const { return names_; }
  TWideStringArray& names() { return names_; }

 private:
  TWideStringArray names_;
  std::unordered_set<std::string> folded_;
  size_t maxBytes_ = std::numeric_limits<size_t>::max();
};

// What the output names depend on.
struct TPartNaming {
  UnicodeString templateName;    // file-name part of the output path
  bool bookmarkNames = false;    // BkSplit and BkNames
  bool unnumbered = false;       // pages is exactly "0"
  size_t nameMax = 0;            // a name made from a title that gets its part
                                 // number is cut to this many bytes; 0: not cut
};

// One file name (without folder) per group. Bookmark naming applies when
// asked for and there are as many names as groups. A name that comes out
// empty, "." or ".." is numbered instead, and a name already given to an
// earlier part gets its part number, so no part replaces another (a name made
// from a bookmark title cut again to hold it).
TWideStringArray makeOutputNames(const TPartNaming& naming, const T2IntegerArray& groups,
                                 const TWideStringArray& bookmarkNames);
