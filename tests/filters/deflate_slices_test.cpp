// Deflate takes large data in slices: the bytes are those of one deflate
// call over the whole, at every level, and a stop asked for meanwhile ends
// the encoding with the stop's error.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "common/stop_request.h"
#include "filter_test_util.h"

namespace {

// More than one slice: mostly repetitive text with pseudo-random runs.
RawByteString sliceSpanningData() {
  RawByteString data;
  data.reserve(size_t(20) << 20);
  uint32_t seed = 11;
  while (data.size() < (size_t(20) << 20)) {
    data += "0 0 m 100 100 l S BT /F1 12 Tf (line) Tj ET\n";
    if ((data.size() & 0xFFFF) < 64)
      for (int i = 0; i < 512; ++i) data += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  }
  return data;
}

RawByteString deflateWhole(const RawByteString& data, int level) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, level), Z_OK);
  RawByteString out(deflateBound(&zs, uLong(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = uInt(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(DeflateSlices, BytesAreThoseOfOneCallAtEveryLevel) {
  const RawByteString data = sliceSpanningData();
  const struct {
    int index;
    int level;
  } levels[] = {{0, 0}, {1, 1}, {kFlateLevelStreams, Z_DEFAULT_COMPRESSION}, {kFlateLevelPageContent, 9}};
  for (const auto& l : levels) {
    SCOPED_TRACE(l.level);
    const RawByteString ours = flateEncode(data, l.index);
    EXPECT_TRUE(ours == deflateWhole(data, l.level));
    EXPECT_TRUE(flateDecode(ours) == data);
  }
}

TEST(DeflateSlices, AStopEndsTheEncoding) {
  const RawByteString data = sliceSpanningData();
  mt::StopRequest stop;
  try {
    flateEncode(data);
    ADD_FAILURE() << "encoded while a stop was asked for";
  } catch (const EPDFError& e) {
    EXPECT_STREQ(e.what(), "stopped by SIGTERM");
  }
}

}  // namespace
