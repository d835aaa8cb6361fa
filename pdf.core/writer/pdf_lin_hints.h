// The hint tables of linearized output: the page offset table, the shared
// object table and the outline table, packed into the hint stream's data.
#pragma once

#include <cstdint>
#include <vector>

#include "data_types.h"

// Bits, most significant first, bytes filled from bit 7.
class TBitWriter {
 public:
  // Writes the low `width` bits of v; width 0 writes nothing. Raises
  // EPDFError when v does not fit.
  void put(uint64_t v, int32_t width);
  // Pads a partial byte with 0 bits.
  void align();
  const RawByteString& data() const { return data_; }
  size_t size() const { return data_.size(); }

 private:
  RawByteString data_;
  int32_t used_ = 0;  // bits of the last byte in use, 0 when none
};

// 0 for 0, else the position of the highest set bit plus one.
int32_t hintBitCount(uint64_t v);

// What the tables state. Offsets are the offsets as if the hint stream were
// absent.
struct TLinHintInput {
  std::vector<int32_t> pageObjects;             // objects per page
  std::vector<int64_t> pageLengths;             // bytes per page
  std::vector<std::vector<int32_t>> pageShared; // shared-table entries per page
  int64_t firstPageOffset = 0;                  // offset of the first page object
  int32_t sharedFirstObj = 0;                   // first object of the shared run, 0 none
  int64_t sharedFirstOffset = 0;
  int32_t firstPageEntries = 0;                 // shared-table entries of the first page
  std::vector<int64_t> sharedLengths;           // every shared-table entry
  bool outlines = false;
  int32_t outlineObj = 0;
  int64_t outlineOffset = 0;
  int32_t outlineCount = 0;
  int64_t outlineLength = 0;
};

struct TLinHintTables {
  RawByteString data;          // the decoded stream data
  int64_t sharedOffset = 0;    // S
  int64_t outlineOffset = -1;  // O, -1 without an outline table
};

// Raises EPDFError when a value cannot be written or an entry index is out
// of range.
TLinHintTables encodeHintTables(const TLinHintInput& in);
