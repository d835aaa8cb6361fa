// Finding, binding and releasing the external zlib library.
#include "zlib_library.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "automation_trust.h"

#include "config.h"
#include "filters_internal.h"
#include "shared_library.h"
#include "temp_files.h"

namespace {

const TZlibCalls* linkedCalls() {
  static const TZlibCalls calls = {&::inflateInit_, &::inflate, &::inflateEnd,
                                   &::deflateInit_, &::deflate, &::deflateEnd};
  return &calls;
}

struct TState {
  // Changed only under the mutex, at module start and end; Flate reads the
  // pointer alone.
  std::mutex mutex;
  void* handle = nullptr;
  TZlibCalls calls{};
  std::string name;
  // The descriptor a library of the install was loaded through: the loader
  // knows the library by it, so it stays open while the library is loaded.
  int fd = -1;
  std::atomic<const TZlibCalls*> current{linkedCalls()};
  int moduleUses = 0;
};

// Made on first use: a module's own load code may come before this file's
// static objects are set up. Made during that code, it is destroyed after
// the module's unload code has run.
TState& state() {
  static TState s;
  return s;
}

// The loaded library's entry points; nil when none is loaded.
const TZlibCalls* libraryCalls() {
  const TZlibCalls* calls = state().current.load(std::memory_order_acquire);
  return calls == linkedCalls() ? nullptr : calls;
}

template <typename Fn>
bool bind(void* handle, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(sharedLibrarySymbol(handle, name));
  return out != nullptr;
}

// Binds every entry point Flate calls of the loaded library (name, loaded
// through fd or by its name when fd is -1) and keeps it; false (and the
// library released) when it lacks one of them.
bool keep(void* handle, const std::string& name, int fd) {
  TZlibCalls c{};
  if (!bind(handle, "inflateInit_", c.inflateInit_) || !bind(handle, "inflate", c.inflate) ||
      !bind(handle, "inflateEnd", c.inflateEnd) || !bind(handle, "deflateInit_", c.deflateInit_) ||
      !bind(handle, "deflate", c.deflate) || !bind(handle, "deflateEnd", c.deflateEnd)) {
    freeSharedLibrary(handle);
    return false;
  }
  TState& st = state();
  st.handle = handle;
  st.calls = c;
  st.name = name;
  st.fd = fd;
  st.current.store(&st.calls);
  return true;
}

// Only an absolute folder of the install counts, and only a library no other
// user may change: the current directory, or a file someone else can write,
// never decides what code runs in the process. The file is opened once and
// loaded through that descriptor, so the file checked is the one loaded.
bool tryFolder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return false;
  for (const char* file : {"libz.so.1", "libz.so"}) {
    const std::string path = withTrailingSlash(folder) + file;
    qauto::TrustedFile library = qauto::openTrusted(path);
    if (library.refused()) {
      std::fprintf(stderr, "The zlib library %s is not loaded: %s\n", path.c_str(), library.why().c_str());
      continue;
    }
    std::string why;
    void* handle = qauto::loadTrustedLibrary(library, why);
    if (handle != nullptr && keep(handle, path, library.fd())) {
      (void)library.release();
      return true;
    }
  }
  return false;
}

void unloadLocked() {
  TState& st = state();
  st.current.store(linkedCalls());
  freeSharedLibrary(st.handle);
  if (st.fd >= 0) ::close(st.fd);
  st.fd = -1;
  st.handle = nullptr;
  st.calls = TZlibCalls{};
  st.name.clear();
}

}  // namespace

void loadZlibLibrary() {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (state().handle != nullptr) return;
  if (tryFolder(lookUpInstallDir()) || tryFolder(lookUpLibsDir())) return;
  if (void* handle = loadSharedLibrary("libz.so.1")) (void)keep(handle, "libz.so.1", -1);
}

void unloadZlibLibrary() {
  std::lock_guard<std::mutex> lock(state().mutex);
  unloadLocked();
}

bool zlibLibraryLoaded() { return state().current.load() != linkedCalls(); }

std::string zlibLibraryName() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().name;
}

const TZlibCalls& linkedZlibCalls() { return *linkedCalls(); }

RawByteString compressThroughLibrary(const char* data, size_t length, int levelIndex) {
  const TZlibCalls* lib = libraryCalls();
  return lib ? deflateWith(*lib, data, length, levelIndex) : RawByteString();
}

RawByteString decompressThroughLibrary(const char* data, size_t length, int64_t sizeEstimate, int64_t maxOutput) {
  const TZlibCalls* lib = libraryCalls();
  return lib ? inflateWith(*lib, data, length, sizeEstimate, maxOutput) : RawByteString();
}

RawByteString tolerantDecompress(const char* data, size_t length, int64_t sizeEstimate, int64_t maxOutput) {
  return inflateWith(*linkedCalls(), data, length, sizeEstimate, maxOutput);
}

void zlibModuleStarting() noexcept {
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (state().moduleUses++ > 0) return;
  }
  // It runs as a library loads, where nothing may abort: memory that runs
  // out while the library is looked for leaves Flate on the linked zlib,
  // which gives the same bytes.
  try {
    loadZlibLibrary();
  } catch (...) {
  }
}

void zlibModuleEnding() {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (state().moduleUses == 0 || --state().moduleUses > 0) return;
  unloadLocked();
}
