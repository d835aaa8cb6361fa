// The import steps' working memory: tables built inside a scope come from
// blocks the arena keeps, the outermost scope rewinds them, and the same
// work again takes no new block.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "scratch_arena.h"

#if defined(__SANITIZE_ADDRESS__)
#define ARENA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARENA_TEST_ASAN 1
#endif
#endif
#ifdef ARENA_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// One step's worth of tables: a map and a vector of n entries.
const void* fillTables(TScratchArena& arena, int n) {
  std::pmr::unordered_map<int32_t, int64_t> byNum(&arena);
  std::pmr::vector<int32_t> order(&arena);
  for (int i = 0; i < n; ++i) {
    byNum[i * 7] = i;
    order.push_back(i);
  }
  EXPECT_EQ(byNum.size(), static_cast<size_t>(n));
  EXPECT_EQ(byNum.at(7 * (n - 1)), n - 1);
  return order.data();
}

TEST(ScratchArena, OutermostScopeRewindsAndTheBlocksServeTheNextStep) {
  TScratchArena arena;
  const void* firstData = nullptr;
  size_t reserved = 0, blocks = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    {
      TScratchArena::Scope outer(arena);
      const void* data = fillTables(arena, 20000);
      {
        TScratchArena::Scope inner(arena);
        const size_t used = arena.usedBytes();
        fillTables(arena, 100);
        EXPECT_GT(arena.usedBytes(), used);
      }
      // The inner scope's end leaves the outer step's tables alone.
      EXPECT_GT(arena.usedBytes(), 0u);
      if (round == 1) {
        reserved = arena.reservedBytes();
        blocks = arena.blockCount();
        firstData = data;
      } else if (round > 1) {
        // The same work lands in the same memory: nothing new is taken.
        EXPECT_EQ(arena.reservedBytes(), reserved);
        EXPECT_EQ(arena.blockCount(), blocks);
        EXPECT_EQ(data, firstData);
      }
    }
    EXPECT_EQ(arena.usedBytes(), 0u);
  }
  EXPECT_GT(reserved, 0u);
}

TEST(ScratchArena, AllocationsKeepTheirAlignmentAndLargeOnesGetABlock) {
  TScratchArena arena;
  TScratchArena::Scope scope(arena);
  // Past alignof(max_align_t) too: the blocks themselves are aligned less.
  for (size_t align : {1u, 2u, 8u, 16u, 64u, 256u, 4096u}) {
    for (size_t bytes : {1u, 3u, 24u, 1000u}) {
      void* p = arena.allocate(bytes, align);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << bytes << " " << align;
    }
  }
  // Far larger than the first block.
  auto* big = static_cast<unsigned char*>(arena.allocate(1u << 20, 16));
  big[0] = 1;
  big[(1u << 20) - 1] = 2;
  EXPECT_GE(arena.reservedBytes(), size_t(1) << 20);
  // A block made for one request fits it at any alignment.
  void* wide = arena.allocate(3u << 20, 4096);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 4096, 0u);
  static_cast<unsigned char*>(wide)[(3u << 20) - 1] = 3;
}

#ifdef ARENA_TEST_ASAN
TEST(ScratchArena, MemoryIsPoisonedOnceItsStepEnds) {
  TScratchArena arena;
  int32_t* cell = nullptr;
  {
    TScratchArena::Scope scope(arena);
    cell = static_cast<int32_t*>(arena.allocate(sizeof(int32_t), alignof(int32_t)));
    *cell = 5;
    EXPECT_FALSE(__asan_address_is_poisoned(cell));
  }
  // A table that outlived its step would be caught here by the sanitizer.
  EXPECT_TRUE(__asan_address_is_poisoned(cell));
}
#endif

}  // namespace
