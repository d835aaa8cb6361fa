// Finding, binding and releasing the external zlib library.
#include "zlib_library.h"

#include <atomic>
#include <mutex>

#include "config.h"
#include "shared_library.h"
#include "temp_files.h"

namespace {

const TZlibCalls kLinkedCalls = {&::inflateInit_, &::inflate,   &::inflateEnd,
                                 &::deflateInit_, &::deflate,   &::deflateEnd};

struct TLoaded {
  void* handle = nullptr;
  TZlibCalls calls{};
  std::string name;
};

// Changed only under the mutex, at module start and end; Flate reads the
// pointer alone.
std::mutex gMutex;
TLoaded gLoaded;
std::atomic<const TZlibCalls*> gCalls{&kLinkedCalls};
int gModuleUses = 0;

template <typename Fn>
bool bind(void* handle, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(sharedLibrarySymbol(handle, name));
  return out != nullptr;
}

// Loads name and binds every entry point Flate calls; false (and nothing
// kept) when it cannot be loaded or lacks one of them.
bool tryLoad(const std::string& name) {
  void* handle = loadSharedLibrary(name);
  if (handle == nullptr) return false;
  TZlibCalls c{};
  if (!bind(handle, "inflateInit_", c.inflateInit_) || !bind(handle, "inflate", c.inflate) ||
      !bind(handle, "inflateEnd", c.inflateEnd) || !bind(handle, "deflateInit_", c.deflateInit_) ||
      !bind(handle, "deflate", c.deflate) || !bind(handle, "deflateEnd", c.deflateEnd)) {
    freeSharedLibrary(handle);
    return false;
  }
  gLoaded.handle = handle;
  gLoaded.calls = c;
  gLoaded.name = name;
  gCalls.store(&gLoaded.calls);
  return true;
}

bool tryFolder(const std::string& folder) {
  if (folder.empty()) return false;
  for (const char* file : {"libz.so.1", "libz.so"}) {
    const std::string path = withTrailingSlash(folder) + file;
    if (regularFileExists(path) && tryLoad(path)) return true;
  }
  return false;
}

void unloadLocked() {
  gCalls.store(&kLinkedCalls);
  freeSharedLibrary(gLoaded.handle);
  gLoaded = TLoaded{};
}

}  // namespace

void loadZlibLibrary() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gLoaded.handle != nullptr) return;
  if (tryFolder(getInstallDir()) || tryFolder(getLibsDir())) return;
  tryLoad("libz.so.1");
}

void unloadZlibLibrary() {
  std::lock_guard<std::mutex> lock(gMutex);
  unloadLocked();
}

bool zlibLibraryLoaded() { return gCalls.load() != &kLinkedCalls; }

std::string zlibLibraryName() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLoaded.name;
}

const TZlibCalls& zlibCalls() { return *gCalls.load(std::memory_order_acquire); }

void zlibModuleStarting() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gModuleUses++ > 0) return;
  }
  loadZlibLibrary();
}

void zlibModuleEnding() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gModuleUses == 0 || --gModuleUses > 0) return;
  unloadLocked();
}
