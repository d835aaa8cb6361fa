// Per-thread state made by its first use, where a failure can be answered.
//
// The toolkit keeps no `thread_local`: in a library a host loads, the loader
// allocates thread-local storage at its first use on each thread, and the
// first use of one with a destructor registers that destructor by
// allocating; the C library ends the process when either allocation fails.
// A slot here is a pthread key: reading it never allocates, and the state is
// made by the caller's first use, so running out of memory is the caller's
// std::bad_alloc (obtain) or null (tryObtain). The state is deleted when its
// thread ends.
//
// Declare a slot as a function-local static (static initialisation order),
// or at namespace scope where its users cope with finding no state before it
// is made (zero-initialised, it has no key). It is never deleted: objects
// released during static destruction may still reach it, and the automation
// libraries stay loaded once loaded (-z nodelete), so the key's destructor is
// never code that went away.
#pragma once

#include <pthread.h>

#include <memory>
#include <new>

template <class T>
class ThreadSlot {
 public:
  ThreadSlot() noexcept : ok_(pthread_key_create(&key_, &destroy) == 0) {}
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // The calling thread's state, or null when it has none yet.
  T* peek() const noexcept { return ok_ ? static_cast<T*>(pthread_getspecific(key_)) : nullptr; }

  // The calling thread's state, made now if need be: std::bad_alloc (or
  // what T's constructor throws) when it cannot be.
  T& obtain() {
    if (T* t = peek()) return *t;
    if (!ok_) throw std::bad_alloc();
    std::unique_ptr<T> t(new T());
    // Fails (ENOMEM) when the C library must allocate to hold the value.
    if (pthread_setspecific(key_, t.get()) != 0) throw std::bad_alloc();
    return *t.release();
  }

  // The same, null when it cannot be made.
  T* tryObtain() noexcept {
    if (T* t = peek()) return t;
    try {
      return &obtain();
    } catch (...) {
      return nullptr;
    }
  }

 private:
  static void destroy(void* p) noexcept { delete static_cast<T*>(p); }
  pthread_key_t key_{};
  bool ok_;
};
