// Runs `meanwhile` once, at the first output placed in its scope, between the
// placing check and the rename: where another process could change the
// output's name while a job puts its output in place.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "output_target.h"

namespace mt {

class PlacingHook {
 public:
  explicit PlacingHook(std::function<void(const std::string& outFile)> meanwhile) : meanwhile_(std::move(meanwhile)) {
    setBeforePlacingHook([this](const std::string& outFile) {
      if (ran_) return;
      ran_ = true;
      meanwhile_(outFile);
    });
  }
  ~PlacingHook() { setBeforePlacingHook({}); }
  PlacingHook(const PlacingHook&) = delete;
  PlacingHook& operator=(const PlacingHook&) = delete;

  bool ran() const { return ran_; }

 private:
  std::function<void(const std::string&)> meanwhile_;
  bool ran_ = false;
};

}  // namespace mt
