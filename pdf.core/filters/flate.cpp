// Flate through the external zlib library while one is loaded, else through
// the linked zlib; the same buffer sizes and growth either way.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "filters_internal.h"
#include "pdf_filters.h"
#include "zlib_library.h"

int flateLevelFromIndex(int levelIndex) {
  static constexpr int kLevels[4] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
  if (levelIndex < 0 || levelIndex > 3) return Z_DEFAULT_COMPRESSION;
  return kLevels[levelIndex];
}

RawByteString flateDecode(const RawByteString& data, int64_t maxOutput) {
  const int64_t limit = effectiveDecodeLimit(maxOutput);
  RawByteString out;
  if (data.empty()) return out;

  const TZlibCalls& z = zlibCalls();
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (z.inflateInit_(&zs, kZlibCallVersion, int(sizeof zs)) != Z_OK) return out;

  // Starting near the input size and doubling keeps the number of zlib calls
  // and copies logarithmic; one byte beyond the limit tells "exactly at the
  // limit" from "more to come".
  const int64_t hardCap = limit + 1;
  int64_t size = std::max<int64_t>(((int64_t(data.size()) + 255) / 256) * 256 * 4, 1024);
  size = std::min(size, hardCap);
  try {
    out.resize(size_t(size));
  } catch (...) {
    z.inflateEnd(&zs);
    return RawByteString();
  }

  const unsigned char* in = reinterpret_cast<const unsigned char*>(data.data());
  size_t inLeft = data.size();
  int64_t produced = 0;
  int rc = Z_OK;
  for (;;) {
    // avail_in / avail_out are 32-bit: feed large buffers in slices.
    const uInt inSlice = uInt(std::min<size_t>(inLeft, 1u << 30));
    const uInt outSlice = uInt(std::min<int64_t>(size - produced, 1 << 30));
    zs.next_in = const_cast<unsigned char*>(in);
    zs.avail_in = inSlice;
    zs.next_out = reinterpret_cast<unsigned char*>(&out[size_t(produced)]);
    zs.avail_out = outSlice;
    rc = z.inflate(&zs, Z_NO_FLUSH);
    const size_t usedIn = inSlice - zs.avail_in;
    in += usedIn;
    inLeft -= usedIn;
    produced += outSlice - zs.avail_out;
    if (rc != Z_OK) break;  // end of stream, damage or nothing more to do
    if (produced > limit) break;
    if (zs.avail_out == 0 && produced == size) {
      if (size >= hardCap) break;
      int64_t grown = std::min(size * 2, hardCap);
      try {
        out.resize(size_t(grown));
      } catch (...) {
        z.inflateEnd(&zs);
        return RawByteString();
      }
      size = grown;
    } else if (zs.avail_out != 0 && inLeft == 0) {
      break;  // input used up inside the stream: truncated data
    }
  }
  z.inflateEnd(&zs);
  if (produced > limit) raiseDecodeLimit("flateDecode", limit);
  out.resize(size_t(produced));
  return out;
}

RawByteString flateEncode(const RawByteString& data, int levelIndex) {
  RawByteString out;
  const TZlibCalls& z = zlibCalls();
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (z.deflateInit_(&zs, flateLevelFromIndex(levelIndex), kZlibCallVersion, int(sizeof zs)) != Z_OK) return out;
  try {
    // The stream's own bound is the library's business; with the default
    // window and memory level it equals compressBound.
    out.resize(size_t(compressBound(uLong(data.size()))));
  } catch (...) {
    z.deflateEnd(&zs);
    return RawByteString();
  }
  const unsigned char* in = reinterpret_cast<const unsigned char*>(data.data());
  size_t inLeft = data.size();
  size_t produced = 0;
  int rc = Z_OK;
  for (;;) {
    const uInt inSlice = uInt(std::min<size_t>(inLeft, 1u << 30));
    const bool last = inSlice == inLeft;
    if (produced == out.size()) {
      try {
        out.resize(out.size() + 65536);
      } catch (...) {
        z.deflateEnd(&zs);
        return RawByteString();
      }
    }
    const uInt outSlice = uInt(std::min<size_t>(out.size() - produced, 1u << 30));
    zs.next_in = const_cast<unsigned char*>(in);
    zs.avail_in = inSlice;
    zs.next_out = reinterpret_cast<unsigned char*>(&out[produced]);
    zs.avail_out = outSlice;
    rc = z.deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
    in += inSlice - zs.avail_in;
    inLeft -= inSlice - zs.avail_in;
    produced += outSlice - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      z.deflateEnd(&zs);
      return RawByteString();
    }
  }
  z.deflateEnd(&zs);
  out.resize(produced);
  return out;
}
