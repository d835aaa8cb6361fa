// RunLengthDecode in both directions.
#include <algorithm>

#include "filters_internal.h"
#include "interrupts.h"
#include "pdf_filters.h"

RawByteString runLengthDecode(const RawByteString& data, int64_t maxOutput) {
  const int64_t limit = effectiveDecodeLimit(maxOutput);
  RawByteString out;
  const size_t n = data.size();
  size_t i = 0;
  uint32_t runs = 0;
  while (i < n) {
    // Each run gives up to 128 bytes: a stop is heard every few megabytes.
    if ((++runs & 0xFFFF) == 0) stopIfInterrupted();
    const unsigned L = uint8_t(data[i++]);
    if (L == 128) break;
    if (L < 128) {
      const size_t take = std::min<size_t>(L + 1, n - i);  // a cut run keeps what is there
      if (int64_t(out.size() + take) > limit) raiseDecodeLimit("runLengthDecode", limit);
      out.append(data, i, take);
      i += take;
    } else {
      if (i >= n) break;
      const size_t count = 257 - L;
      if (int64_t(out.size() + count) > limit) raiseDecodeLimit("runLengthDecode", limit);
      out.append(count, data[i++]);
    }
  }
  return out;
}

RawByteString runLengthEncode(const RawByteString& data) {
  RawByteString out;
  const size_t n = data.size();
  out.reserve(n + n / 128 + 2);
  size_t i = 0;
  while (i < n) {
    if (i + 1 < n && data[i] == data[i + 1]) {
      size_t run = 2;
      while (run < 128 && i + run < n && data[i + run] == data[i]) ++run;
      out.push_back(static_cast<char>(257 - run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    // A literal run stops before a byte that equals its successor: that pair
    // starts the next repeat run.
    size_t start = i;
    size_t len = 1;
    ++i;
    while (len < 128 && i < n && !(i + 1 < n && data[i] == data[i + 1])) {
      ++len;
      ++i;
    }
    out.push_back(static_cast<char>(len - 1));
    out.append(data, start, len);
  }
  out.push_back(static_cast<char>(128));
  return out;
}
