/*
 * Wraps dlopen, dlsym and dlclose; an empty path or null handle gives nullptr or does nothing.
 */
#include "shared_library.h"

#include <dlfcn.h>

void* loadSharedLibrary(const std::string& path) {
  if (path.empty()) return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* sharedLibrarySymbol(void* library, const char* name) {
  return library != nullptr ? dlsym(library, name) : nullptr;
}

void freeSharedLibrary(void* library) {
  if (library != nullptr) dlclose(library);
}
