// The binary resources of the portfolio cover page: a 576 x 360 gray
// baseline JPEG and a three-component ICC profile, already Flate-compressed.
// Both are made by tools/make_portfolio_cover_assets.py.
#pragma once

#include <cstddef>

namespace portfolio_assets {

extern const unsigned char kCoverJpeg[];
extern const size_t kCoverJpegSize;
extern const unsigned char kCoverIccFlate[];
extern const size_t kCoverIccFlateSize;

}  // namespace portfolio_assets
