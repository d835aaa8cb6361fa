// The sparse table's walk: nextHeld finds the pages written however far apart
// they lie, and follows copies, cuts and regrowth.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sparse_slots.h"

namespace {

using Slots = TSparseSlots<int64_t>;
constexpr size_t kPage = Slots::kPageSlots;

// Every slot a walk by nextHeld visits that holds a value.
std::vector<size_t> walk(const Slots& t) {
  std::vector<size_t> found;
  for (size_t i = t.nextHeld(0); i < t.size(); i = t.nextHeld(i + 1))
    if (t[i] != 0) found.push_back(i);
  return found;
}

}  // namespace

TEST(SparseSlots, WalkFindsWhatWasWrittenThroughCopiesAndCuts) {
  const size_t far = size_t(1) << 31;  // 2^21 pages apart
  Slots t;
  t.resize(far + 10);
  t[far + 3] = 7;
  t[5] = 1;
  t[kPage * 3 + 1] = 2;
  t[kPage * 3 + 9] = 0;  // a zero write allocates nothing more
  EXPECT_EQ(t.pagesHeld(), 3u);
  EXPECT_EQ(walk(t), (std::vector<size_t>{5, kPage * 3 + 1, far + 3}));
  // Past the last held page the walk ends at the table's size.
  EXPECT_EQ(t.nextHeld(far - kPage), far - (far % kPage));
  EXPECT_EQ(t.nextHeld(far + 4), far + 4);
  EXPECT_EQ(t.nextHeld(far + 10), far + 10);

  Slots copy = t;
  EXPECT_EQ(walk(copy), walk(t));

  // Cut below the far page: its page is gone from the walk too, and the
  // table grown again reads zero there until written.
  t.resize(kPage * 4);
  EXPECT_EQ(walk(t), (std::vector<size_t>{5, kPage * 3 + 1}));
  EXPECT_EQ(t.nextHeld(kPage * 3 + 2), kPage * 3 + 2);
  t.resize(far + 10);
  EXPECT_EQ(t.nextHeld(kPage * 4), far + 10);
  t[far] = 9;
  EXPECT_EQ(walk(t), (std::vector<size_t>{5, kPage * 3 + 1, far}));
  // The copy kept what it was given.
  EXPECT_EQ(walk(copy), (std::vector<size_t>{5, kPage * 3 + 1, far + 3}));

  t.clear();
  EXPECT_EQ(t.nextHeld(0), 0u);
  EXPECT_TRUE(walk(t).empty());
}
