#include "scratch_arena.h"

#include <algorithm>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define JT_SCRATCH_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JT_SCRATCH_POISON 1
#endif
#endif
#ifdef JT_SCRATCH_POISON
#include <sanitizer/asan_interface.h>
#define SCRATCH_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define SCRATCH_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define SCRATCH_POISON(p, n) ((void)(p), (void)(n))
#define SCRATCH_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
constexpr size_t kFirstBlock = 64 * 1024;
constexpr size_t kAlign = alignof(std::max_align_t);
}  // namespace

TScratchArena::~TScratchArena() {
  for (const Block& b : blocks_) {
    SCRATCH_UNPOISON(b.data, b.size);
    ::operator delete(b.data, std::align_val_t(kAlign));
  }
}

void* TScratchArena::do_allocate(size_t bytes, size_t align) {
  if (bytes == 0) bytes = 1;
  for (;;) {
    if (current_ < blocks_.size()) {
      Block& b = blocks_[current_];
      // The address is what must be aligned: a block itself is aligned only
      // to max_align_t, so a larger alignment needs padding of its own.
      const uintptr_t base = reinterpret_cast<uintptr_t>(b.data);
      const size_t at = size_t((base + offset_ + align - 1) / align * align - base);
      if (at <= b.size && bytes <= b.size - at) {
        offset_ = at + bytes;
        SCRATCH_UNPOISON(b.data + at, bytes);
        return b.data + at;
      }
      if (current_ + 1 < blocks_.size() && blocks_[current_ + 1].size >= bytes + align) {
        ++current_;
        offset_ = 0;
        continue;
      }
    }
    // A new block at least as large as everything held so far, so that a
    // step's needs settle into few blocks after the first inputs.
    size_t size = std::max(kFirstBlock, reservedBytes());
    while (size < bytes + align) size *= 2;
    auto* data = static_cast<std::byte*>(::operator new(size, std::align_val_t(kAlign)));
    SCRATCH_POISON(data, size);
    // Placed right after the block being filled: blocks past it that were
    // too small stay for later, smaller steps.
    const size_t at = current_ < blocks_.size() ? current_ + 1 : blocks_.size();
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(at), Block{data, size});
    current_ = at;
    offset_ = 0;
  }
}

void TScratchArena::rewind() noexcept {
  for (size_t i = 0; i < blocks_.size() && i <= current_; ++i) SCRATCH_POISON(blocks_[i].data, blocks_[i].size);
  current_ = 0;
  offset_ = 0;
}

size_t TScratchArena::reservedBytes() const {
  size_t n = 0;
  for (const Block& b : blocks_) n += b.size;
  return n;
}

size_t TScratchArena::usedBytes() const {
  if (blocks_.empty()) return 0;
  size_t n = offset_;
  for (size_t i = 0; i < current_ && i < blocks_.size(); ++i) n += blocks_[i].size;
  return n;
}
