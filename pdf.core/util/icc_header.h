// The facts a PDF file needs from an ICC profile's fixed 128-byte header.
#pragma once

#include <cstdint>

#include "data_types.h"

// The colour components of the profile's colour space (header bytes 16 to
// 19): 1 for GRAY, 3 for RGB, 4 for CMYK; 0 for any other space or a header
// too short to tell.
inline int32_t iccHeaderComponents(const RawByteString& profile) {
  if (profile.size() < 20) return 0;
  const RawByteString space = profile.substr(16, 4);
  if (space == "GRAY") return 1;
  if (space == "RGB ") return 3;
  if (space == "CMYK") return 4;
  return 0;
}
