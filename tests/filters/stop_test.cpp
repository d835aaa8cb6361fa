// A stop asked for by a signal ends a long decoding with the stop's error
// instead of running it to its end (or yielding cut data as damage); without
// one the same data decode whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/stop_request.h"
#include "filter_test_util.h"

namespace {

class StopWhileDecoding : public ObjectTest {};

TEST_F(StopWhileDecoding, EveryLongDecoderHearsIt) {
  const RawByteString blanks(size_t(16) << 20, ' ');
  RawByteString noise(size_t(1) << 20, '\0');
  uint32_t seed = 7;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  const RawByteString flate = flateEncode(blanks);
  const RawByteString lzw = lzwEncode(noise);
  const RawByteString runLength = runLengthEncode(blanks);
  // "z" stands for four zero bytes: the output outgrows the input fourfold.
  const RawByteString zeros85 = RawByteString(size_t(4) << 20, 'z') + "~>";
  const RawByteString hex = asciiHexEncode(noise);
  // PNG rows of 1 KB ("Up" rows: each repeats the one above).
  RawByteString rows;
  for (int r = 0; r < 4096; ++r) rows += RawByteString(1, '\2') + RawByteString(1024, r == 0 ? 'a' : '\0');
  TPDFDictionary* parms = dict({{"Predictor", num(12)}, {"Columns", num(1024)}});
  struct Case {
    const char* name;
    std::function<RawByteString()> decode;
    size_t size;
  } cases[] = {
      {"Flate", [&] { return flateDecode(flate); }, blanks.size()},
      {"LZW", [&] { return lzwDecode(lzw); }, noise.size()},
      {"RunLength", [&] { return runLengthDecode(runLength); }, blanks.size()},
      {"ASCII85 z groups", [&] { return ascii85Decode(zeros85); }, blanks.size()},
      {"ASCII85 blanks", [&] { return ascii85Decode(blanks); }, 0},
      {"ASCIIHex", [&] { return asciiHexDecode(hex); }, noise.size()},
      {"PNG predictor", [&] { return DecodePredictor(rows, parms, nullptr); }, size_t(4096) * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decode().size(), c.size);
    mt::StopRequest stop;
    try {
      c.decode();
      ADD_FAILURE() << "decoded while a stop was asked for";
    } catch (const EPDFError& e) {
      EXPECT_STREQ(e.what(), "stopped by SIGTERM");
    }
  }
  destroyPDFObject(parms);
}

}  // namespace
