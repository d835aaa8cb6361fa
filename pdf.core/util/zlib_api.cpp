#include "zlib_api.h"

// The system zlib is linked in; there is no external library to look for.
// The names stay so that the Flate code reads as it does everywhere else.
void loadZlibLibrary() {}
void unloadZlibLibrary() {}
bool zlibLibraryLoaded() { return false; }

bool compressThroughLibrary(const uint8_t*, int64_t, int32_t, RawByteString& out) {
  out.clear();
  return false;
}

bool decompressThroughLibrary(const uint8_t*, int64_t, int64_t, RawByteString& out) {
  out.clear();
  return false;
}
