// The decoders' output ceiling, one process-wide setting.
#include <atomic>

#include "pdf_filters.h"

namespace {
// Starts at kDefaultDecodeLimit; each read and write is one atomic step, so any thread sees either
// the old value or the new one.
std::atomic<int64_t> gDecodeLimit{kDefaultDecodeLimit};
}

int64_t getDecodeOutputLimit() { return gDecodeLimit.load(std::memory_order_relaxed); }

void setDecodeOutputLimit(int64_t limit) {
  // Zero or a negative number restores the default, e.g. -5 stores kDefaultDecodeLimit.
  gDecodeLimit.store(limit > 0 ? limit : kDefaultDecodeLimit, std::memory_order_relaxed);
}

int64_t effectiveDecodeLimit(int64_t maxOutput) {
  // Any maxOutput of 0 or more wins, 0 included, so only a negative value reads the shared
  // setting.
  return maxOutput >= 0 ? maxOutput : getDecodeOutputLimit();
}

void raiseDecodeLimit(const char* filter, int64_t limit) {
  throw EDecodeLimit(std::string(filter) + ": decoded data exceed the limit of " +
                     std::to_string(limit) + " bytes");
}
