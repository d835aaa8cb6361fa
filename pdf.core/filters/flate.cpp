// Flate through the external zlib library while one is loaded, else through
// the linked zlib: one inflate and one deflate over a table of entry points,
// so the same buffer sizes and growth, and the same bytes, either way.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "filters_internal.h"
#include "interrupts.h"
#include "pdf_filters.h"
#include "utils.h"
#include "zlib_library.h"

int flateLevelFromIndex(int levelIndex) {
  static constexpr int kLevels[4] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
  if (levelIndex < 0 || levelIndex > 3) return Z_DEFAULT_COMPRESSION;
  return kLevels[levelIndex];
}

namespace {

// Ends a zlib stream on every way out, a raised failure too.
struct TZlibEnd {
  const TZlibCalls* z;
  z_stream* zs;
  bool deflating;
  bool done = false;
  void now() {
    if (done) return;
    done = true;
    if (deflating) z->deflateEnd(zs);
    else z->inflateEnd(zs);
  }
  ~TZlibEnd() { now(); }
};

}  // namespace

RawByteString inflateWith(const TZlibCalls& z, const char* data, size_t length, int64_t sizeEstimate,
                          int64_t maxOutput) {
  const int64_t limit = effectiveDecodeLimit(maxOutput);
  if (length == 0) return RawByteString();

  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (const int init = z.inflateInit_(&zs, kZlibCallVersion, int(sizeof zs)); init != Z_OK) {
    if (init == Z_MEM_ERROR) throw std::bad_alloc();
    return RawByteString();
  }
  TZlibEnd end{&z, &zs, false};

  // The output is inflated into pieces joined once at the end: growing one
  // buffer would hold the old and the grown copy at once, nearly twice the
  // data at the limit. The first piece is sized from the input, or by the
  // caller's estimate (most streams fit it and are returned as they are);
  // later pieces are left uninitialised for inflate to fill and double up to
  // a cap, so joining holds at most one piece beyond the data. One byte beyond the limit tells "exactly at the
  // limit" from "more to come".
  constexpr int64_t kMaxPiece = int64_t(16) << 20;
  const int64_t hardCap = limit + 1;
  RawByteString first;
  std::vector<std::pair<std::unique_ptr<char[]>, int64_t>> more;  // bytes, size
  char* buf = nullptr;
  int64_t cap = 0, used = 0;  // of the piece being filled
  int64_t produced = 0;       // bytes in all pieces
  // Memory that runs out is the job's failure, never data that inflate to
  // nothing or less: allocations raise, and zlib's own are raised as well.
  const int64_t firstSize = sizeEstimate > 0
                                ? sizeEstimate
                                : std::max<int64_t>(((int64_t(length) + 255) / 256) * 256 * 4, 1024);
  first.resize(size_t(std::min<int64_t>(firstSize, hardCap)));
  buf = first.data();
  cap = int64_t(first.size());

  const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
  size_t inLeft = length;
  int rc = Z_OK;
  for (;;) {
    // A step gives at most 16 MB: a stop asked for meanwhile is heard before
    // the next.
    stopIfInterrupted();
    // avail_in / avail_out are 32-bit: feed large buffers in slices (the
    // output in steps of at most a piece).
    const uInt inSlice = uInt(std::min<size_t>(inLeft, 1u << 30));
    const uInt outSlice = uInt(std::min<int64_t>(cap - used, kMaxPiece));
    zs.next_in = const_cast<unsigned char*>(in);
    zs.avail_in = inSlice;
    zs.next_out = reinterpret_cast<unsigned char*>(buf + used);
    zs.avail_out = outSlice;
    rc = z.inflate(&zs, Z_NO_FLUSH);
    const size_t usedIn = inSlice - zs.avail_in;
    in += usedIn;
    inLeft -= usedIn;
    used += outSlice - zs.avail_out;
    produced += outSlice - zs.avail_out;
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) break;  // end of stream, damage or nothing more to do
    if (produced > limit) break;
    if (zs.avail_out == 0 && used == cap) {
      if (produced >= hardCap) break;
      const int64_t size =
          std::min(std::min(std::max<int64_t>(produced, cap), kMaxPiece), hardCap - produced);
      more.emplace_back(std::make_unique_for_overwrite<char[]>(size_t(size)), size);
      buf = more.back().first.get();
      cap = size;
      used = 0;
    } else if (zs.avail_out != 0 && inLeft == 0) {
      break;  // input used up inside the stream: truncated data
    }
  }
  end.now();
  if (produced > limit) raiseDecodeLimit("flateDecode", limit);
  if (more.empty()) {
    first.resize(size_t(used));
    return first;
  }
  more.back().second = used;
  RawByteString out;
  out.reserve(size_t(produced));
  out.append(first);
  RawByteString().swap(first);
  for (auto& [bytes, size] : more) {
    out.append(bytes.get(), size_t(size));
    bytes.reset();
  }
  return out;
}

RawByteString deflateWith(const TZlibCalls& z, const char* data, size_t length, int levelIndex) {
  RawByteString out;
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  // Every failure raises: empty data would be written as the stream's.
  if (const int init = z.deflateInit_(&zs, flateLevelFromIndex(levelIndex), kZlibCallVersion, int(sizeof zs));
      init != Z_OK) {
    if (init == Z_MEM_ERROR) throw std::bad_alloc();
    reportError("the compressor cannot be set up (zlib code " + std::to_string(init) + ")", "flateEncode", true);
  }
  TZlibEnd end{&z, &zs, true};
  // The stream's own bound is the library's business; with the default
  // window and memory level it equals compressBound.
  out.resize(size_t(compressBound(uLong(length))));
  const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
  size_t inLeft = length;
  size_t produced = 0;
  int rc = Z_OK;
  for (;;) {
    // Input goes in slices of at most 16 MB: a stop asked for meanwhile is
    // heard before the next. (The bytes do not depend on the slicing.)
    stopIfInterrupted();
    const uInt inSlice = uInt(std::min<size_t>(inLeft, size_t(16) << 20));
    const bool last = inSlice == inLeft;
    if (produced == out.size()) out.resize(out.size() + 65536);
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
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      reportError("the compressor failed (zlib code " + std::to_string(rc) + ")", "flateEncode", true);
  }
  end.now();
  out.resize(produced);
  return out;
}

RawByteString flateDecode(const RawByteString& data, int64_t maxOutput) {
  if (zlibLibraryLoaded()) return decompressThroughLibrary(data.data(), data.size(), 0, maxOutput);
  return tolerantDecompress(data.data(), data.size(), 0, maxOutput);
}

RawByteString flateEncode(const RawByteString& data, int levelIndex) {
  if (zlibLibraryLoaded()) return compressThroughLibrary(data.data(), data.size(), levelIndex);
  return deflateWith(linkedZlibCalls(), data.data(), data.size(), levelIndex);
}
