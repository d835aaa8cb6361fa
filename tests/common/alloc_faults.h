// Failures of the machine on demand, for the sweeps that fail a job's Nth
// allocation or Nth read of an input. alloc_faults.cpp replaces the global
// operator new and delete in every form and hands libcrypto the same
// allocator, so it must be linked as an object of the test program (never
// through a static library, which would leave the replacement out). Armed,
// every allocation is counted and the chosen one fails (std::bad_alloc, or a
// null pointer where the caller asked for one); disarmed, allocations cost
// one relaxed load more.
#pragma once

#include <cstdint>
#include <vector>

namespace ft {

// Counting starts afresh. at: the 1-based number of the allocation that
// fails (0: none, only counted); fromThen: that one and every later one
// fail. crypto: libcrypto's allocations count (and fail) too.
void armAllocFailure(uint64_t at, bool fromThen, bool crypto = true);
void disarmAllocFailure();
// Allocations counted since armed.
uint64_t allocationsCounted();
// An allocation was failed since armed.
bool allocFailureHit();

// Per-thread state made by a thread's first use (the toolkit's slots,
// libcrypto's) is held with pthread_setspecific, which the hook stands in for
// in the program it is linked into: while allocations are armed, each call
// that stores a state is counted and the allocation count at that moment is
// marked, so that a sweep can fail the allocations around every first use.
// at: the 1-based number of the call that fails with ENOMEM, as the C
// library fails it when it has no memory to hold the value (0: none). Reset
// by armAllocFailure and disarmAllocFailure.
void armSlotFailure(uint64_t at);
uint64_t slotsCounted();
bool slotFailureHit();
// The allocation counts at which a state was stored since armed, in order.
std::vector<uint64_t> slotMarks();

// Counting of reads of input files starts afresh: the at-th (1-based; 0
// none, only counted) fails with err as the system would fail it.
void armReadFailure(uint64_t at, int err);
void disarmReadFailure();
uint64_t readsCounted();
bool readFailureHit();

// For a program built with the hook: arms from the environment at the start
// of main. JT_FAIL_ALLOC="N" fails the Nth allocation, "N+" the Nth and all
// later ones ("0" counts only); JT_FAIL_READ="N" fails the Nth read of an
// input with EIO; JT_FAIL_SLOT="N" fails the Nth store of a thread's state.
// JT_FAULT_COUNTS names a file that gets "allocations reads stores" and then
// the stores' marks when the program exits.
void armFromEnvironment();

// Arms for the life of the scope.
class AllocFailure {
 public:
  AllocFailure(uint64_t at, bool fromThen, bool crypto = true) { armAllocFailure(at, fromThen, crypto); }
  ~AllocFailure() { disarmAllocFailure(); }
  AllocFailure(const AllocFailure&) = delete;
  AllocFailure& operator=(const AllocFailure&) = delete;
};

class ReadFailure {
 public:
  ReadFailure(uint64_t at, int err) { armReadFailure(at, err); }
  ~ReadFailure() { disarmReadFailure(); }
  ReadFailure(const ReadFailure&) = delete;
  ReadFailure& operator=(const ReadFailure&) = delete;
};

}  // namespace ft
