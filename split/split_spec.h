// The input specification of a split job, "name.pdf(list)", and the pages
// option that uses the same list syntax.
//
// A list selects pages ("1-3,5,9-0": 0 stands for every page after the entry
// before it) and may carry group sizes in braces ("1-12{2,3}", "{range}").
// Ranges are cut to the page limit given (the document's page count, once it
// is known) and expanding stops past kMaxPageListItems entries, so no text can
// make a list of billions of pages; pageListTooLong tells a list cut short.
#pragma once

#include <cstdint>
#include <vector>

#include "data_types.h"
#include "input_spec.h"

// Reads a specification. Returns the file name (ending at its ".pdf"); pages
// and sizes are appended to (the caller passes them empty); the "U:" and "B:"
// attribute values are emptied first. An empty page list becomes [0]. Never
// raises.
UnicodeString parseFileSpec(const UnicodeString& spec, TIntegerArray& pages, TIntegerArray& sizes,
                            RawByteString& passwordAttr, RawByteString& bookmarkAttr,
                            int32_t pageLimit = kNoPageLimit);

// The same grammar on bytes, without brace groups; an empty item gives 0
// ("5,,3" gives 5, 0, 3). The split reads its pages option as
// "test.pdf(" + pages + ")", with the document's page count as the limit: no
// part can be longer, nor can more parts than pages be made.
void parseFileSpecAnsi(const RawByteString& spec, RawByteString& name, TIntegerArray& pages,
                       RawByteString& passwordAttr, RawByteString& bookmarkAttr,
                       int32_t pageLimit = kNoPageLimit);

// Whether a pages option is numbers of pages per part: digits, with commas
// (or the dash of a range) between them and blanks around them. The console
// program's -p and the split object's pages both take only such a text.
bool isPageCountList(const std::string& v);
// Why `who` ("-p", "pages") refuses v.
std::string pageCountListRefusal(const std::string& who, const std::string& v);

// An entry equal to page selects it; a 0 selects every page after the entry
// before it (every page when it comes first).
bool isPageSelected(int32_t page, const TIntegerArray& pages);

// isPageSelected for one list, built once: each test costs a lookup, not a
// scan of the list.
class TPageSelection {
 public:
  explicit TPageSelection(const TIntegerArray& pages);
  bool contains(int32_t page) const;
  // The largest page the list names, or -1 when it holds a 0 (open to the end).
  int32_t lastPageNeeded() const { return lastNeeded_; }

 private:
  std::vector<int32_t> sorted_;  // the explicit entries, ascending, unique
  int64_t openAfter_ = INT64_MAX;  // pages above this are selected
  int32_t lastNeeded_ = 0;
};
