// Shell heaps, the one destruction routine and the free routines built on it.
#include <algorithm>
#include <mutex>
#include <new>

#include "pdf_types.h"
#include "thread_slot.h"

namespace {

std::mutex& sharedHeapMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

TObjectHeap::~TObjectHeap() { release(); }

void TObjectHeap::release() noexcept {
  std::vector<std::unique_ptr<TPDFObject*[]>> blocks;
  size_t count = 0;
  {
    std::unique_lock<std::mutex> lock(sharedHeapMutex(), std::defer_lock);
    if (shared_) lock.lock();
    blocks.swap(blocks_);
    std::swap(count, count_);
  }
  // In reverse, so that the free lists hand the cells out again in the
  // order they were retired, which is close to address order.
  for (size_t i = count; i-- > 0;) delete blocks[i / kShellBlock][i % kShellBlock];
  // The next input retires about as many shells again: its blocks are ready.
  if (!shared_ && blocks_.empty()) blocks_.swap(blocks);
}

void TObjectHeap::retire(TPDFObject* shell) noexcept {
  auto keep = [this](TPDFObject* o) {
    const size_t block = count_ / kShellBlock;
    if (block == blocks_.size()) blocks_.push_back(std::make_unique_for_overwrite<TPDFObject*[]>(kShellBlock));
    blocks_[block][count_ % kShellBlock] = o;
    ++count_;
  };
  // Out of memory (destruction runs while a failed allocation unwinds) the
  // shell is left where it is: it must outlive what may still point to it,
  // and no room is left to list it. A shell's worth of memory is lost rather
  // than the process.
  try {
    if (shared_) {
      std::lock_guard<std::mutex> lock(sharedHeapMutex());
      keep(shell);
    } else {
      keep(shell);
    }
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Shell memory. Sizes up to kMaxPooled bytes are served from per-thread free
// lists filled from large blocks; the blocks are never returned to the
// system (a job's next input reuses them). A thread that ends hands its free
// cells to a process-wide spare store that other threads draw from, so
// threads that come and go do not leak. Sanitizer builds use the general
// allocator, so that a stale pointer is still caught there.
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolShells = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPoolShells = false;
#else
constexpr bool kPoolShells = true;
#endif
#else
constexpr bool kPoolShells = true;
#endif

constexpr std::size_t kGrain = 8;
constexpr std::size_t kMaxPooled = 256;
constexpr std::size_t kClasses = kMaxPooled / kGrain + 1;
constexpr std::size_t kBlock = 256 * 1024;

struct FreeCell {
  FreeCell* next;
};

std::size_t sizeClass(std::size_t size) { return (size + kGrain - 1) / kGrain; }

struct SpareStore {
  std::mutex m;
  FreeCell* lists[kClasses] = {};
};

// Never destroyed: shells may still be freed during static destruction. Made
// in place, not allocated: a thread's pool may first reach it from its
// destructor as the thread ends, when memory may have run out.
SpareStore& spareStore() {
  alignas(SpareStore) static unsigned char storage[sizeof(SpareStore)];
  static SpareStore* s = new (storage) SpareStore();
  return *s;
}

// Puts the list `first` in front of `head`. An empty `head` takes it whole:
// a thread that ends hands over millions of cells, and walking them costs a
// cache miss each.
void pushList(FreeCell*& head, FreeCell* first) {
  if (!first) return;
  if (!head) {
    head = first;
    return;
  }
  FreeCell* last = first;
  while (last->next) last = last->next;
  last->next = head;
  head = first;
}

struct ShellPool {
  FreeCell* lists[kClasses] = {};
  char* bump = nullptr;
  std::size_t left = 0;
  bool spareSeen = false;  // the spare store has been drawn on for the current block

  void* take(std::size_t c) {
    if (FreeCell* cell = lists[c]) {
      lists[c] = cell->next;
      // Cells freed by an earlier input are long out of the cache: fetch
      // the next one while this one is being filled.
      if (cell->next) __builtin_prefetch(cell->next, 1);
      return cell;
    }
    const std::size_t bytes = c * kGrain;
    if (left < bytes) {
      if (!spareSeen) {
        spareSeen = true;
        SpareStore& spare = spareStore();
        std::lock_guard<std::mutex> lock(spare.m);
        for (std::size_t i = 1; i < kClasses; ++i) {
          pushList(lists[i], spare.lists[i]);
          spare.lists[i] = nullptr;
        }
        if (FreeCell* cell = lists[c]) {
          lists[c] = cell->next;
          return cell;
        }
      }
      // The tail of the old block goes to the free lists, not to waste.
      while (left >= kGrain) {
        std::size_t tc = std::min(sizeClass(left + 1) - 1, kClasses - 1);
        auto* cell = reinterpret_cast<FreeCell*>(bump);
        cell->next = lists[tc];
        lists[tc] = cell;
        bump += tc * kGrain;
        left -= tc * kGrain;
      }
      bump = static_cast<char*>(::operator new(kBlock));
      left = kBlock;
      spareSeen = false;
    }
    void* p = bump;
    bump += bytes;
    left -= bytes;
    return p;
  }

  void give(void* p, std::size_t c) {
    auto* cell = static_cast<FreeCell*>(p);
    cell->next = lists[c];
    lists[c] = cell;
  }

  ~ShellPool();
};

ShellPool::~ShellPool() {
  while (left >= kGrain) {
    std::size_t tc = std::min(sizeClass(left + 1) - 1, kClasses - 1);
    give(bump, tc);
    bump += tc * kGrain;
    left -= tc * kGrain;
  }
  SpareStore& spare = spareStore();
  std::lock_guard<std::mutex> lock(spare.m);
  for (std::size_t i = 1; i < kClasses; ++i) {
    pushList(spare.lists[i], lists[i]);
    lists[i] = nullptr;
  }
}

// A thread's part of the heap machinery, in one slot so that an allocation
// looks it up once. Made by the thread's first object, scope or release;
// without memory for it, allocations are served from the spare store and a
// release leaves its object (lost memory rather than the process).
struct HeapThread {
  TObjectHeap* active = nullptr;  // the innermost TObjectScope's heap
  // Destruction is iterative: while one destroy runs on this thread, the
  // children that containers release are queued instead of recursing.
  bool destroying = false;
  bool deleteShells = false;  // set by discardPDFObject for the destruction it runs
  // The queue outlives each destruction: an import runs hundreds of
  // thousands of small ones, each of which would otherwise allocate it anew.
  std::vector<TPDFObject*> queue;
  ShellPool pool;
};

// At namespace scope, not function-local: allocation looks it up without a
// guard. An allocation during static initialisation, before it is made,
// finds no state and is served from the spare store.
ThreadSlot<HeapThread> gHeapSlot;

ThreadSlot<HeapThread>& heapSlot() { return gHeapSlot; }

// From the spare store, for a thread that has no pool.
void* takeSpare(std::size_t c) {
  {
    SpareStore& spare = spareStore();
    std::lock_guard<std::mutex> lock(spare.m);
    if (FreeCell* cell = spare.lists[c]) {
      spare.lists[c] = cell->next;
      return cell;
    }
  }
  return ::operator new(c * kGrain);  // never given back: it joins the free lists
}

void giveSpare(void* p, std::size_t c) {
  SpareStore& spare = spareStore();
  std::lock_guard<std::mutex> lock(spare.m);
  auto* cell = static_cast<FreeCell*>(p);
  cell->next = spare.lists[c];
  spare.lists[c] = cell;
}

}  // namespace

TObjectHeap& TObjectHeap::current() {
  if (HeapThread* t = heapSlot().peek(); t && t->active) return *t->active;
  // Intentionally leaked: objects destroyed during static destruction of
  // other modules must still find a heap.
  static TObjectHeap* fallback = [] {
    auto* h = new TObjectHeap();
    h->shared_ = true;
    return h;
  }();
  return *fallback;
}

TObjectScope::TObjectScope(TObjectHeap& heap) {
  HeapThread& t = heapSlot().obtain();
  previous_ = t.active;
  t.active = &heap;
}

TObjectScope::~TObjectScope() {
  if (HeapThread* t = heapSlot().peek()) t->active = previous_;
}

void* TPDFObject::operator new(std::size_t size) {
  if (!kPoolShells || size > kMaxPooled) return ::operator new(size);
  const std::size_t c = sizeClass(size);
  ThreadSlot<HeapThread>& slot = heapSlot();
  HeapThread* t = slot.peek();
  if (__builtin_expect(!t, 0)) t = slot.tryObtain();
  if (t) return t->pool.take(c);
  return takeSpare(c);
}

void TPDFObject::operator delete(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (!kPoolShells || size > kMaxPooled) {
    ::operator delete(p, size);
    return;
  }
  const std::size_t c = sizeClass(size);
  // A thread without a pool (its pool went as it ended) gives to the spare
  // store rather than make one.
  if (HeapThread* t = heapSlot().peek()) t->pool.give(p, c);
  else giveSpare(p, c);
}

TPDFObject::TPDFObject() = default;

void destroyPDFObject(TPDFObject* obj) noexcept {
  if (!obj || obj->FDestroyed) return;
  // Out of memory (for the thread's state, or for the queue to grow) an
  // object is left undestroyed, its memory lost rather than the process
  // (this runs while a failed allocation unwinds, and may not throw).
  HeapThread* t = heapSlot().tryObtain();
  if (!t) return;
  std::vector<TPDFObject*>& pending = t->queue;
  try {
    pending.push_back(obj);
  } catch (...) {
    return;
  }
  if (t->destroying) return;
  t->destroying = true;
  TObjectHeap& heap = TObjectHeap::current();
  // LIFO keeps the release order of one container's children close to
  // position order while bounding the stack to one frame.
  while (!pending.empty()) {
    TPDFObject* o = pending.back();
    pending.pop_back();
    if (o->FDestroyed) continue;
    o->FDestroyed = true;
    size_t before = pending.size();
    o->releaseContents();
    o->RefCount = -1;
    // Children queued by this object are handled in their position order.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(before), pending.end());
    if (t->deleteShells) delete o;
    else heap.retire(o);
  }
  t->destroying = false;
}

void discardPDFObject(TPDFObject* obj) noexcept {
  HeapThread* t = heapSlot().tryObtain();
  if (!t) return;  // left, as above
  // Inside another destruction the object joins that one's queue and is
  // retired like its neighbours.
  if (t->destroying) {
    destroyPDFObject(obj);
    return;
  }
  t->deleteShells = true;
  destroyPDFObject(obj);
  t->deleteShells = false;
}

void abandonPDFObject(TPDFObject* obj) noexcept {
  if (!obj) return;
  // Intentionally leaked, and held from a global so that leak checkers see
  // the trees as reachable rather than lost.
  static std::mutex m;
  static auto* kept = new std::vector<TPDFObject*>();
  std::lock_guard<std::mutex> lock(m);
  try {
    kept->push_back(obj);
  } catch (...) {
    // No memory for one more pointer: the tree is lost all the same.
  }
}

void freeAndNilSafe(TPDFObject*& obj) noexcept {
  TPDFObject* o = obj;
  obj = nullptr;
  destroyPDFObject(o);
}

void freePDFObject(TPDFObject*& obj) noexcept {
  TPDFObject* o = obj;
  obj = nullptr;
  if (o && o->RefCount >= 0) destroyPDFObject(o);
}

void cleanObjectCache(TPDFDocument* doc, TPDFObject* obj) noexcept {
  if (!doc || !obj) return;
  int32_t n = obj->objectNumber();
  if (n > 0 && static_cast<size_t>(n) < doc->xrefObj.size() && doc->xrefObj[n] == obj)
    doc->xrefObj[n] = nullptr;
}

void freeCachedObject(TPDFDictionary* dict, TPDFDocument* doc) noexcept {
  if (!dict || dict->RefCount < 0) return;
  destroyPDFObject(dict);
  cleanObjectCache(doc, dict);
}
