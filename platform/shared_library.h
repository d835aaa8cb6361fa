// Libraries loaded at run time: a handle per load, entry points by name.
// Handles are counted by the system: every successful loadSharedLibrary needs
// one freeSharedLibrary.
#pragma once

#include <string>

// The library at path (a name without "/" goes through the system's search
// order); nullptr when it cannot be loaded. Its symbols stay private to it.
void* loadSharedLibrary(const std::string& path);
// The entry point name of a loaded library, or nullptr.
void* sharedLibrarySymbol(void* library, const char* name);
void freeSharedLibrary(void* library);
