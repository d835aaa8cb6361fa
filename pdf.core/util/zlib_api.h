// The optional external zlib library. On Linux the engine links the system
// zlib, so no external library is ever loaded: the loader finds none and Flate
// always runs on the linked zlib (decoding gives the same bytes either way).
#pragma once

#include <cstdint>

#include "data_types.h"

void loadZlibLibrary();
void unloadZlibLibrary();
// Whether an external library is loaded (always false here).
bool zlibLibraryLoaded();
// Through the external library; with none loaded they return false and leave
// out empty, so callers use the linked zlib.
bool compressThroughLibrary(const uint8_t* in, int64_t inLength, int32_t levelIndex,
                            RawByteString& out);
bool decompressThroughLibrary(const uint8_t* in, int64_t inLength, int64_t sizeEstimate,
                              RawByteString& out);
