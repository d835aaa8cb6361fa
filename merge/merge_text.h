// The merge's producer text and build number.
#pragma once

#include "data_types.h"

// "Junctor v4.4 build N" (or without the build part when there is none).
RawByteString mergeProducerText();
// The library's build number text; empty when none was compiled in.
UnicodeString mergeBuildNumberText();
