// An array indexed by object number whose memory follows the slots written,
// not its length: a file that names object 5,000,000 and holds twenty objects
// keeps the pages of twenty slots. Slots never written read as T{}.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <set>
#include <vector>

template <class T>
class TSparseSlots {
 public:
  static constexpr size_t kPageBits = 10;
  static constexpr size_t kPageSlots = size_t(1) << kPageBits;  // even: an xref pair shares a page

  // A slot of a non-const table: reads never allocate, a write of a value
  // other than T{} allocates the slot's page.
  class Ref {
   public:
    Ref(TSparseSlots& table, size_t i) : table_(table), i_(i) {}
    operator T() const { return table_.get(i_); }
    T operator->() const { return table_.get(i_); }
    Ref& operator=(T v) {
      table_.set(i_, v);
      return *this;
    }
    Ref& operator=(const Ref& other) { return *this = static_cast<T>(other); }

   private:
    TSparseSlots& table_;
    size_t i_;
  };

  TSparseSlots() = default;
  TSparseSlots(const TSparseSlots& other) { *this = other; }
  TSparseSlots(TSparseSlots&&) noexcept = default;
  TSparseSlots& operator=(TSparseSlots&&) noexcept = default;
  TSparseSlots& operator=(const TSparseSlots& other) {
    if (this == &other) return *this;
    size_ = other.size_;
    pages_.clear();
    held_.clear();
    pages_.resize(other.pages_.size());
    for (size_t p : other.held_) {
      if (!other.pages_[p]) continue;
      held_.insert(p);
      pages_[p] = std::make_unique<T[]>(kPageSlots);
      std::copy(other.pages_[p].get(), other.pages_[p].get() + kPageSlots, pages_[p].get());
    }
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    pages_.clear();
    held_.clear();
    size_ = 0;
  }
  // New slots read as fill; slots cut off are gone.
  void resize(size_t n, T fill = T{}) {
    const size_t old = size_;
    if (n < size_) {
      const size_t keep = (n + kPageSlots - 1) >> kPageBits;
      if (pages_.size() > keep) {
        pages_.resize(keep);
        held_.erase(held_.lower_bound(keep), held_.end());
      }
      const size_t cut = n & (kPageSlots - 1);  // first slot cut off in the page that holds n
      if (cut != 0 && pages_.size() == keep && pages_.back())
        std::fill(pages_.back().get() + cut, pages_.back().get() + kPageSlots, T{});
    }
    size_ = n;
    if (fill != T{})
      for (size_t i = old; i < n; ++i) set(i, fill);
  }
  void assign(size_t n, T fill = T{}) {
    clear();
    resize(n, fill);
  }

  T operator[](size_t i) const { return get(i); }
  Ref operator[](size_t i) { return Ref(*this, i); }
  T get(size_t i) const {
    const size_t p = i >> kPageBits;
    return p < pages_.size() && pages_[p] ? pages_[p][i & (kPageSlots - 1)] : T{};
  }
  void set(size_t i, T v) {
    const size_t p = i >> kPageBits;
    if (p >= pages_.size()) {
      if (v == T{}) return;
      pages_.resize(p + 1);
    }
    if (!pages_[p]) {
      if (v == T{}) return;
      held_.insert(p);  // first: a page that exists is always listed
      pages_[p] = std::make_unique<T[]>(kPageSlots);  // value-initialised
    }
    pages_[p][i & (kPageSlots - 1)] = v;
  }

  // The first slot at or after i that a held page keeps (size() when none):
  // the slots skipped all read T{}, so a walk over what was ever set costs
  // the pages held, not the table's length, however far apart they lie.
  size_t nextHeld(size_t i) const {
    for (auto it = held_.lower_bound(i >> kPageBits); it != held_.end(); ++it) {
      if (!pages_[*it]) continue;  // listed, but its allocation failed
      return std::min(std::max(i, *it << kPageBits), size_);
    }
    return size_;
  }

  // Pages that hold memory: what the table costs beyond its page index.
  size_t pagesHeld() const {
    size_t held = 0;
    for (size_t p : held_) held += pages_[p] != nullptr;
    return held;
  }
  // Calls f(index, slot) for every slot of the pages held, in order; the
  // slots of other pages are T{}. f may change the slot it is given, not the
  // table's size.
  template <class F>
  void forEachHeld(F&& f) {
    for (size_t p : held_) {
      if (!pages_[p]) continue;
      const size_t base = p << kPageBits;
      for (size_t k = 0; k < kPageSlots && base + k < size_; ++k) f(base + k, pages_[p][k]);
    }
  }

 private:
  std::vector<std::unique_ptr<T[]>> pages_;  // page p holds slots [p * kPageSlots, (p + 1) * kPageSlots)
  std::set<size_t> held_;                    // the pages allocated, in order
  size_t size_ = 0;
};
