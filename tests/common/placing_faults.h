// Makes a placing's system calls answer as a file system would (see
// setPlacingFaults) within its scope, however the test leaves it.
#pragma once

#include <utility>
#include <vector>

#include "temp_files.h"

namespace mt {

class PlacingFaults {
 public:
  explicit PlacingFaults(std::vector<TPlacingFault> faults) { setPlacingFaults(std::move(faults)); }
  ~PlacingFaults() { setPlacingFaults({}); }
  PlacingFaults(const PlacingFaults&) = delete;
  PlacingFaults& operator=(const PlacingFaults&) = delete;
};

}  // namespace mt
