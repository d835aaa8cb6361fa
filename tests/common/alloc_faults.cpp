/*
 * Replaces the global allocation operators, libcrypto's memory functions and pthread_setspecific
 * with counting versions that can be made to fail on demand, and lets TInputFile fail a chosen
 * read. A test or a program's start arms a failure by number through the ft functions, runs the
 * code under test, then reads back the counts and whether the armed failure was hit. Counters are
 * shared atomics with relaxed order, so counts across threads are totals, not a sequence.
 * armAllocFailure resets the slot target, so armSlotFailure must come after it.
 */
#include "common/alloc_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "input_file.h"

namespace {

// Allocation counting is on only while g_armed is set; g_failAt is the 1-based number of the
// allocation to fail, with 0 failing none.
std::atomic<bool> g_armed{false};
std::atomic<bool> g_crypto{false};
std::atomic<bool> g_fromThen{false};
std::atomic<uint64_t> g_failAt{0};
std::atomic<uint64_t> g_count{0};
std::atomic<bool> g_hit{false};

// Stores of a thread's state: counted, marked (a fixed table: the hook may
// not allocate) and failed on demand.
constexpr size_t kMaxMarks = 256;
std::atomic<uint64_t> g_slotFailAt{0};
std::atomic<uint64_t> g_slots{0};
std::atomic<bool> g_slotHit{false};
std::atomic<uint64_t> g_marks[kMaxMarks];

std::atomic<uint64_t> g_readFailAt{0};
std::atomic<uint64_t> g_reads{0};
std::atomic<int> g_readErr{0};
std::atomic<bool> g_readHit{false};

// Counts every allocation while armed and fails the at-th; with fromThen also each one after. For
// at=3: without fromThen only the 3rd fails, with it the 3rd, 4th, 5th and so on.
bool failThisOne() {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  const uint64_t n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint64_t at = g_failAt.load(std::memory_order_relaxed);
  if (at == 0 || n < at || (n > at && !g_fromThen.load(std::memory_order_relaxed))) return false;
  g_hit.store(true, std::memory_order_relaxed);
  return true;
}

void* allocate(std::size_t n) noexcept {
  if (failThisOne()) return nullptr;
  // A zero-byte new must still return a distinct non-null pointer, so it asks malloc for one byte.
  return std::malloc(n ? n : 1);
}

void* allocateAligned(std::size_t n, std::align_val_t align) noexcept {
  if (failThisOne()) return nullptr;
  std::size_t a = static_cast<std::size_t>(align);
  // posix_memalign rejects alignments below sizeof(void*), so smaller requests are raised to it.
  if (a < sizeof(void*)) a = sizeof(void*);
  void* p = nullptr;
  return ::posix_memalign(&p, a, n ? n : 1) == 0 ? p : nullptr;
}

void* cryptoMalloc(std::size_t n, const char*, int) {
  // libcrypto's allocations share the same count, but only when armed with crypto; otherwise they
  // pass straight through uncounted.
  if (g_crypto.load(std::memory_order_relaxed) && failThisOne()) return nullptr;
  return std::malloc(n);
}
void* cryptoRealloc(void* p, std::size_t n, const char*, int) {
  if (g_crypto.load(std::memory_order_relaxed) && failThisOne()) return nullptr;
  return std::realloc(p, n);
}
void cryptoFree(void* p, const char*, int) { std::free(p); }

// Before anything of libcrypto's is allocated: it takes the functions only
// then. First of this program's start-up, so that a program armed from its
// start (fault_program_main.cpp) counts libcrypto's allocations too.
bool g_cryptoHooked = false;
__attribute__((constructor(101))) void hookCrypto() {
  g_cryptoHooked = CRYPTO_set_mem_functions(&cryptoMalloc, &cryptoRealloc, &cryptoFree) == 1;
}

// Writes the counts without allocating (the program may be out of memory).
const char* g_countsFile = nullptr;
// Writes a first line of allocation, read and slot counts, then one line per slot mark for at most
// the first 256 slots.
void writeCounts() {
  const int fd = ::open(g_countsFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char text[64];
  const uint64_t slots = g_slots.load();
  int len = std::snprintf(text, sizeof text, "%llu %llu %llu\n", static_cast<unsigned long long>(g_count.load()),
                          static_cast<unsigned long long>(g_reads.load()), static_cast<unsigned long long>(slots));
  if (len > 0) (void)!::write(fd, text, static_cast<size_t>(len));
  for (uint64_t i = 0; i < slots && i < kMaxMarks; ++i) {
    len = std::snprintf(text, sizeof text, "%llu\n", static_cast<unsigned long long>(g_marks[i].load()));
    if (len > 0) (void)!::write(fd, text, static_cast<size_t>(len));
  }
  ::close(fd);
}

}  // namespace

// Memory that runs out while a failure unwinds may be lost rather than freed
// (a release step that finds no room to queue an object leaves it), so the
// sweeps do not look for leaks.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
// Also when the caller's ASAN_OPTIONS ask for leak detection.
extern "C" int __lsan_is_turned_off() { return 1; }

// The array forms forward here, so an array allocation counts once; only the throwing forms turn a
// failure into std::bad_alloc.
void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = allocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return ::operator new(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateAligned(n, a);
}
// Every allocation above comes from malloc or posix_memalign, so each delete form releases with
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

// Stands in for the C library's: the toolkit's per-thread slots and
// libcrypto's thread state are stored here.
extern "C" int pthread_setspecific(pthread_key_t key, const void* value) {
  using Store = int (*)(pthread_key_t, const void*);
  // Looked up once on first call; RTLD_NEXT finds the C library's own version behind this one.
  static const Store real = reinterpret_cast<Store>(::dlsym(RTLD_NEXT, "pthread_setspecific"));
  // Only non-null stores are counted; each records the allocation count at that moment, and the
  // slot-th store returns ENOMEM without storing anything.
  if (value && g_armed.load(std::memory_order_relaxed)) {
    const uint64_t n = g_slots.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n <= kMaxMarks) g_marks[n - 1].store(g_count.load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (n == g_slotFailAt.load(std::memory_order_relaxed)) {
      g_slotHit.store(true, std::memory_order_relaxed);
      return ENOMEM;
    }
  }
  return real(key, value);
}

namespace ft {

void armAllocFailure(uint64_t at, bool fromThen, bool crypto) {
  // Disarming first keeps allocations from being counted while the counters are reset, and g_armed
  // is set last so counting starts from zero.
  disarmAllocFailure();
  g_slots = 0;
  g_slotHit = false;
  g_count = 0;
  g_hit = false;
  g_failAt = at;
  g_fromThen = fromThen;
  // Asking for crypto counting has no effect if the start-up hook failed to install the functions.
  g_crypto = crypto && g_cryptoHooked;
  g_armed = true;
}

void disarmAllocFailure() {
  g_armed = false;
  g_crypto = false;
  g_slotFailAt = 0;
}

void armSlotFailure(uint64_t at) { g_slotFailAt = at; }
uint64_t slotsCounted() { return g_slots.load(); }
bool slotFailureHit() { return g_slotHit.load(); }

std::vector<uint64_t> slotMarks() {
  std::vector<uint64_t> marks;
  for (uint64_t i = 0; i < g_slots.load() && i < kMaxMarks; ++i) marks.push_back(g_marks[i].load());
  return marks;
}

uint64_t allocationsCounted() { return g_count.load(); }
bool allocFailureHit() { return g_hit.load(); }

// Reads are counted from 1; the callback returns 0 for all reads but the at-th, which gets the
// stored error number.
void armReadFailure(uint64_t at, int err) {
  g_reads = 0;
  g_readHit = false;
  g_readFailAt = at;
  g_readErr = err;
  TInputFile::setReadFailure([](const UnicodeString&, int64_t, size_t) {
    const uint64_t n = g_reads.fetch_add(1) + 1;
    if (n != g_readFailAt.load()) return 0;
    g_readHit = true;
    return g_readErr.load();
  });
}

void disarmReadFailure() { TInputFile::setReadFailure({}); }
uint64_t readsCounted() { return g_reads.load(); }
bool readFailureHit() { return g_readHit.load(); }

void armFromEnvironment() {
  // Registering writeCounts at exit lets a separate process report its counts to the test through
  // this file.
  if (const char* f = std::getenv("JT_FAULT_COUNTS"); f && *f) {
    g_countsFile = f;
    std::atexit(&writeCounts);
  }
  if (const char* r = std::getenv("JT_FAIL_READ"); r && *r) armReadFailure(std::strtoull(r, nullptr, 10), EIO);
  const char* slot = std::getenv("JT_FAIL_SLOT");
  if (const char* a = std::getenv("JT_FAIL_ALLOC"); a && *a) {
    char* end = nullptr;
    const uint64_t at = std::strtoull(a, &end, 10);
    // A trailing '+' after the number, as in "12+", fails the 12th allocation and every one after.
    armAllocFailure(at, end && *end == '+');
  } else if (g_countsFile || (slot && *slot)) {
    // Counting alone needs the hooks armed, so arming at 0 counts without failing any allocation.
    armAllocFailure(0, false);
  }
  // Comes after arming the allocation failure, which would otherwise clear the slot target.
  if (slot && *slot) armSlotFailure(std::strtoull(slot, nullptr, 10));
}

}  // namespace ft
