// The optional external zlib library. When the module that holds the engine
// starts, a zlib library placed in the install folder or the library folder
// (else the system's libz.so.1) is loaded and Flate runs through its entry
// points until the module ends; without one Flate runs on the linked zlib.
// Both give the same bytes.
//
// Threading: the library is loaded and released only while the module starts
// and ends, before and after any engine call; Flate calls on any thread read
// the entry points without locks.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "data_types.h"

// The zlib entry points Flate calls.
struct TZlibCalls {
  int (*inflateInit_)(z_streamp, const char*, int);
  int (*inflate)(z_streamp, int);
  int (*inflateEnd)(z_streamp);
  int (*deflateInit_)(z_streamp, int, const char*, int);
  int (*deflate)(z_streamp, int);
  int (*deflateEnd)(z_streamp);
};

// The version text announced to the library's initialisation calls.
inline constexpr const char* kZlibCallVersion = "1.2.8";

// Looks for the library and binds its entry points; nothing when one is
// loaded already. Candidates in order, each only when the file exists:
// libz.so.1 and libz.so in the install folder, then in the library folder
// (each only by an absolute path, and only a file no other user may change:
// one that another may is passed over with a line on standard error);
// last libz.so.1 by name through the system's search. A library lacking one
// of the entry points of TZlibCalls is passed over.
void loadZlibLibrary();
// Releases the loaded library; Flate is back on the linked zlib.
void unloadZlibLibrary();
bool zlibLibraryLoaded();
// The name the loaded library was loaded by (a path, or "libz.so.1" for the
// system's), empty when none is.
std::string zlibLibraryName();

// The linked zlib's entry points.
const TZlibCalls& linkedZlibCalls();

// Flate's deflate (level index 0..3) through the loaded library; empty when
// no library is loaded or its initialisation fails.
RawByteString compressThroughLibrary(const char* data, size_t length, int levelIndex);
// Flate's tolerant inflate through the loaded library: damaged or truncated
// data yield what could be inflated. A sizeEstimate above 0 replaces the
// first buffer size; maxOutput as for flateDecode. Empty when no library is
// loaded or its initialisation fails.
RawByteString decompressThroughLibrary(const char* data, size_t length, int64_t sizeEstimate,
                                       int64_t maxOutput = -1);
// The same tolerant inflate over the linked zlib.
RawByteString tolerantDecompress(const char* data, size_t length, int64_t sizeEstimate, int64_t maxOutput = -1);

// The module lifetime: the first start loads, the last end unloads. A
// library holding the engine calls these from its load and unload code, a
// program holds a TZlibModuleUse in main.
void zlibModuleStarting() noexcept;
void zlibModuleEnding();

class TZlibModuleUse {
 public:
  TZlibModuleUse() { zlibModuleStarting(); }
  ~TZlibModuleUse() { zlibModuleEnding(); }
  TZlibModuleUse(const TZlibModuleUse&) = delete;
  TZlibModuleUse& operator=(const TZlibModuleUse&) = delete;
};
