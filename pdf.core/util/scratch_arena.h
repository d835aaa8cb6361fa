// Working memory of one import step: the lookup tables a step builds and
// drops again for every input. They come from blocks the arena keeps across
// inputs, so a job that holds a large output in the general heap does not
// also scatter thousands of short-lived table nodes through it; the blocks
// are rewound, not freed, when the outermost scope of a step ends.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <vector>

class TScratchArena : public std::pmr::memory_resource {
 public:
  TScratchArena() = default;
  ~TScratchArena() override;
  TScratchArena(const TScratchArena&) = delete;
  TScratchArena& operator=(const TScratchArena&) = delete;

  // While any scope is open the arena only grows; the last scope to close
  // rewinds it, so everything allocated inside is gone from then on.
  class Scope {
   public:
    explicit Scope(TScratchArena& arena) : arena_(arena) { ++arena_.depth_; }
    ~Scope() {
      if (--arena_.depth_ == 0) arena_.rewind();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    TScratchArena& arena_;
  };

  size_t reservedBytes() const;   // held in blocks, used or not
  size_t blockCount() const { return blocks_.size(); }
  size_t usedBytes() const;       // handed out since the last rewind

 private:
  void* do_allocate(size_t bytes, size_t align) override;
  void do_deallocate(void*, size_t, size_t) override {}  // released by the rewind
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
  void rewind() noexcept;

  struct Block {
    std::byte* data;
    size_t size;
  };
  std::vector<Block> blocks_;  // in order of use
  size_t current_ = 0;         // block being filled
  size_t offset_ = 0;          // bytes used in it
  int depth_ = 0;
};
