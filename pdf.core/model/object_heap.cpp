// Shell heaps, the one destruction routine and the free routines built on it.
#include <algorithm>
#include <mutex>

#include "pdf_types.h"

namespace {

thread_local TObjectHeap* tl_activeHeap = nullptr;

std::mutex& sharedHeapMutex() {
  static std::mutex m;
  return m;
}

// Destruction is iterative: while one destroy runs on this thread, the
// children that containers release are queued here instead of recursing.
thread_local bool tl_destroying = false;
thread_local std::vector<TPDFObject*>* tl_pending = nullptr;
// Set by discardPDFObject for the destruction it runs.
thread_local bool tl_deleteShells = false;

}  // namespace

TObjectHeap::~TObjectHeap() {
  for (TPDFObject* shell : shells_) delete shell;
}

TObjectHeap& TObjectHeap::current() {
  if (tl_activeHeap) return *tl_activeHeap;
  // Intentionally leaked: objects destroyed during static destruction of
  // other modules must still find a heap.
  static TObjectHeap* fallback = [] {
    auto* h = new TObjectHeap();
    h->shared_ = true;
    return h;
  }();
  return *fallback;
}

void TObjectHeap::retire(TPDFObject* shell) {
  if (shared_) {
    std::lock_guard<std::mutex> lock(sharedHeapMutex());
    shells_.push_back(shell);
  } else {
    shells_.push_back(shell);
  }
}

TObjectScope::TObjectScope(TObjectHeap& heap) : previous_(tl_activeHeap) { tl_activeHeap = &heap; }
TObjectScope::~TObjectScope() { tl_activeHeap = previous_; }

TPDFObject::TPDFObject() = default;

void destroyPDFObject(TPDFObject* obj) noexcept {
  if (!obj || obj->FDestroyed) return;
  if (tl_destroying) {
    tl_pending->push_back(obj);
    return;
  }
  std::vector<TPDFObject*> pending;
  tl_destroying = true;
  tl_pending = &pending;
  TObjectHeap& heap = TObjectHeap::current();
  pending.push_back(obj);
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
    if (tl_deleteShells) delete o;
    else heap.retire(o);
  }
  tl_pending = nullptr;
  tl_destroying = false;
}

void discardPDFObject(TPDFObject* obj) noexcept {
  // Inside another destruction the object joins that one's queue and is
  // retired like its neighbours.
  if (tl_destroying) {
    destroyPDFObject(obj);
    return;
  }
  tl_deleteShells = true;
  destroyPDFObject(obj);
  tl_deleteShells = false;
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
