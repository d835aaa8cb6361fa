// The places of unpacked portfolio members within one folder: a member with
// an order number k goes to slot k (a taken slot moves it and the later
// slots up by one), others are appended. Order numbers come from the file,
// so a run of empty slots is one entry holding its length: order
// 2,147,483,647 costs one entry, not two billion.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace portfolio {

class TMemberSlots {
 public:
  // Puts value at slot k (see above).
  void put(uint64_t k, const std::string& value) {
    if (k >= size_) {
      if (k > size_) segs_.push_back({k - size_, false, {}});
      segs_.push_back({1, true, value});
      size_ = k + 1;
      return;
    }
    uint64_t start = 0;
    for (auto it = segs_.begin(); it != segs_.end(); ++it) {
      if (k >= start + it->count) {
        start += it->count;
        continue;
      }
      if (it->filled) {
        segs_.insert(it, {1, true, value});  // the later slots move up
        ++size_;
        return;
      }
      // Inside a run of empty slots: split it around slot k.
      const uint64_t before = k - start, after = it->count - before - 1;
      auto at = it;
      if (before > 0) segs_.insert(at, {before, false, {}});
      *at = {1, true, value};
      if (after > 0) segs_.insert(std::next(at), {after, false, {}});
      return;
    }
  }
  void append(const std::string& value) {
    segs_.push_back({1, true, value});
    ++size_;
  }
  // The values of the taken slots in slot order.
  std::vector<std::string> values() const {
    std::vector<std::string> out;
    for (const Seg& s : segs_)
      if (s.filled) out.push_back(s.value);
    return out;
  }
  uint64_t size() const { return size_; }

 private:
  struct Seg {
    uint64_t count;
    bool filled;
    std::string value;
  };
  std::list<Seg> segs_;
  uint64_t size_ = 0;
};

}  // namespace portfolio
