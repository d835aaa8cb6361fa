// Removal of marked-content sections from content streams: what a viewer
// hides under a named mark ("/OC /name BDC ... EMC") is taken out, while the
// state the hidden operators leave behind (graphics state, colours, text
// state, clipping) stays, so the content after the section draws as before.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "data_types.h"

class THiddenContentFilter {
 public:
  explicit THiddenContentFilter(std::set<RawByteString> marks) : marks_(std::move(marks)) {}

  // Filters the next stream of one page's content (streams of an array are
  // one content: a section may go on into the next one). Returns the new
  // bytes; changed tells whether anything was removed.
  RawByteString filter(const RawByteString& data, bool& changed);

 private:
  std::set<RawByteString> marks_;
  // One entry per open BMC/BDC: whether it opened a hidden section.
  std::vector<bool> sections_;
  size_t hiddenOpen_ = 0;
  // Path construction seen while hidden, waiting for its painting operator;
  // clipping says a W or W* came with it.
  RawByteString pendingPath_;
  bool clipping_ = false;
};
