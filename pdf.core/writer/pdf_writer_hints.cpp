// Hint table packing of linearized output.
#include <algorithm>

#include "pdf_exception.h"
#include "pdf_lin_hints.h"

// Writes the low width bits of v from the highest down, filling each byte from its top bit and
// appending a zero byte whenever used_ is 0. Example: put(5, 3) on an empty writer gives one byte
// 0xA0 with used_ 3. A width of 0 or less writes nothing, so a 0-bit field costs nothing.
void TBitWriter::put(uint64_t v, int32_t width) {
  if (width <= 0) return;
  // A value needing more bits than width throws; width 64 takes any value.
  if (width > 64 || (width < 64 && (v >> width) != 0)) {
    throw EPDFError("Hint table value " + std::to_string(v) + " does not fit in " + std::to_string(width) +
                    " bits");
  }
  for (int32_t b = width - 1; b >= 0; --b) {
    if (used_ == 0) data_ += '\0';
    if ((v >> b) & 1u) data_.back() = static_cast<char>(static_cast<unsigned char>(data_.back()) | (0x80u >> used_));
    used_ = (used_ + 1) & 7;
  }
}

// The next put starts a new byte; the padding bits stay zero.
void TBitWriter::align() { used_ = 0; }

// Bits needed to hold v: 0 gives 0, 5 gives 3, 8 gives 4.
int32_t hintBitCount(uint64_t v) {
  int32_t n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Named, not anonymous: batched (unity) compilation puts files together.
namespace linhints_impl {

uint64_t nonNegative(int64_t v) {
  if (v < 0) throw EPDFError("Negative value in a hint table");
  return static_cast<uint64_t>(v);
}

}  // namespace linhints_impl

using linhints_impl::nonNegative;

TLinHintTables encodeHintTables(const TLinHintInput& in) {
  const size_t npages = in.pageObjects.size();
  // At least one page is required and every per-page vector must match pageObjects in length, so
  // the minmax_element iterators below point at elements.
  if (npages == 0 || in.pageLengths.size() != npages || in.pageShared.size() != npages) {
    throw EPDFError("Hint tables need one record per page");
  }
  const int64_t entries = static_cast<int64_t>(in.sharedLengths.size());
  if (in.firstPageEntries > entries) throw EPDFError("Hint tables: more first-page entries than entries");

  const auto [minObj, maxObj] = std::minmax_element(in.pageObjects.begin(), in.pageObjects.end());
  const auto [minLen, maxLen] = std::minmax_element(in.pageLengths.begin(), in.pageLengths.end());
  size_t greatestShared = 0;
  for (const auto& ids : in.pageShared) {
    greatestShared = std::max(greatestShared, ids.size());
    for (int32_t id : ids) {
      if (id < 0 || id >= entries) throw EPDFError("Hint tables: shared entry out of range");
    }
  }
  // Widths come from value ranges: pageObjects {3, 5, 10} span 7, so 3 bits each, written as 0, 2
  // and 7 after the least value 3.
  const int32_t bitsObj = hintBitCount(nonNegative(*maxObj - *minObj));
  const int32_t bitsLen = hintBitCount(nonNegative(*maxLen - *minLen));
  const int32_t bitsShared = hintBitCount(greatestShared);
  // Sized from the entry count itself: 4 entries give 3 bits, enough for ids 0 to 3.
  const int32_t bitsId = hintBitCount(static_cast<uint64_t>(entries));

  TLinHintTables out;
  TBitWriter w;
  // Page offset table header.
  w.put(nonNegative(*minObj), 32);
  w.put(nonNegative(in.firstPageOffset), 32);
  w.put(static_cast<uint64_t>(bitsObj), 16);
  w.put(nonNegative(*minLen), 32);
  w.put(static_cast<uint64_t>(bitsLen), 16);
  w.put(0, 32);                                  // least content offset
  w.put(0, 16);
  w.put(nonNegative(*minLen), 32);               // least content length
  w.put(static_cast<uint64_t>(bitsLen), 16);
  w.put(static_cast<uint64_t>(bitsShared), 16);
  w.put(static_cast<uint64_t>(bitsId), 16);
  w.put(static_cast<uint64_t>(bitsId), 16);      // numerator bits
  w.put(8, 16);                                  // denominator
  // Per-page sequences, each from a byte boundary.
  for (size_t i = 0; i < npages; ++i) w.put(nonNegative(in.pageObjects[i] - *minObj), bitsObj);
  w.align();
  for (size_t i = 0; i < npages; ++i) w.put(nonNegative(in.pageLengths[i] - *minLen), bitsLen);
  w.align();
  for (size_t i = 0; i < npages; ++i) w.put(in.pageShared[i].size(), bitsShared);
  w.align();
  for (size_t i = 0; i < npages; ++i) {
    for (int32_t id : in.pageShared[i]) w.put(static_cast<uint64_t>(id), bitsId);
  }
  w.align();
  for (size_t i = 0; i < npages; ++i) {
    // One zero numerator per shared reference, each bitsId wide.
    for (size_t k = 0; k < in.pageShared[i].size(); ++k) w.put(0, bitsId);
  }
  w.align();
  // Content offsets take 0 bits; content lengths repeat the page lengths.
  for (size_t i = 0; i < npages; ++i) w.put(nonNegative(in.pageLengths[i] - *minLen), bitsLen);
  w.align();

  // Shared object table.
  out.sharedOffset = static_cast<int64_t>(w.size());
  // sharedOffset above is an exact byte position in data because the last sequence ended with
  // align. With no shared entries both bounds stay 0, bitsGroup is 0 and the length and signature
  // loops write nothing.
  int64_t minGroup = 0, maxGroup = 0;
  if (entries > 0) {
    const auto [mn, mx] = std::minmax_element(in.sharedLengths.begin(), in.sharedLengths.end());
    minGroup = *mn;
    maxGroup = *mx;
  }
  const int32_t bitsGroup = hintBitCount(nonNegative(maxGroup - minGroup));
  // A shared first object of 0 or less writes zero for both it and its offset.
  w.put(static_cast<uint64_t>(in.sharedFirstObj > 0 ? in.sharedFirstObj : 0), 32);
  w.put(in.sharedFirstObj > 0 ? nonNegative(in.sharedFirstOffset) : 0, 32);
  w.put(nonNegative(in.firstPageEntries), 32);
  w.put(static_cast<uint64_t>(entries), 32);
  w.put(0, 16);  // one object per group
  w.put(nonNegative(minGroup), 32);
  w.put(static_cast<uint64_t>(bitsGroup), 16);
  for (int64_t len : in.sharedLengths) w.put(nonNegative(len - minGroup), bitsGroup);
  w.align();
  for (int64_t k = 0; k < entries; ++k) w.put(0, 1);  // no MD5 signatures
  w.align();

  if (in.outlines) {
    // Like sharedOffset, a byte position in data, exact after the align above.
    out.outlineOffset = static_cast<int64_t>(w.size());
    w.put(nonNegative(in.outlineObj), 32);
    w.put(nonNegative(in.outlineOffset), 32);
    w.put(nonNegative(in.outlineCount), 32);
    w.put(nonNegative(in.outlineLength), 32);
  }
  out.data = w.data();
  return out;
}
