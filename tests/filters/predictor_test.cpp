// TIFF and PNG predictors, including hostile parameters.
#include "filter_test_util.h"

namespace {

class Predictor : public ObjectTest {
 protected:
  // Frees parms after decoding, so each call can build its parameters inline.
  RawByteString run(const RawByteString& data, TPDFObject* parms, TPDFDocument* doc = nullptr) {
    RawByteString out = DecodePredictor(data, parms, doc);
    destroyPDFObject(parms);
    return out;
  }
};

TEST_F(Predictor, PngRowTypes) {
  // Columns 4 with the default one colour and 8 bits gives 5-byte rows: filter byte 2 (Up) then 4
  // bytes; row one decodes against zeros to 1,1,1,1, and row two adds it to reach 2,2,2,2.
  const RawByteString twoUpRows = byteString({2, 1, 1, 1, 1, 2, 1, 1, 1, 1});
  EXPECT_EQ(run(twoUpRows, dict({{"Predictor", num(12)}, {"Columns", num(4)}})),
            byteString({1, 1, 1, 1, 2, 2, 2, 2}));
  // Average example: the row above is 10,20, so the first byte is 10 + (0+10)/2 = 15 and the
  // second is 10 + (15+20)/2 = 27, with the half rounded down; the last case wraps 200 + 100 = 300
  // to 44.
  struct Case {
    RawByteString in;
    int64_t colors;
    int64_t columns;
    RawByteString out;
  } cases[] = {
      {byteString({0, 5, 6, 7}), 1, 3, byteString({5, 6, 7})},
      {byteString({1, 5, 1, 1}), 1, 3, byteString({5, 6, 7})},                     // Sub
      {byteString({1, 1, 2, 3, 4}), 2, 2, byteString({1, 2, 4, 6})},               // Sub, 2 bytes/pixel
      {byteString({0, 10, 20, 3, 10, 10}), 1, 2, byteString({10, 20, 15, 27})},   // Average
      {byteString({0, 10, 20, 4, 1, 1}), 1, 2, RawByteString()},  // Paeth, filled below
      {byteString({1, 200, 100}), 1, 2, byteString({200, 44})},                     // modulo 256
  };
  // Paeth row under (10, 20): first byte: left 0, up 10, upleft 0 -> p=10,
  // pa=10, pb=0 -> up (10) + 1 = 11; second: left 11, up 20, upleft 10 ->
  // p=21, pa=10, pb=1, pc=11 -> up (20) + 1 = 21.
  cases[4].out = byteString({10, 20, 11, 21});
  // Predictor 15 still takes the filter type from each row's first byte, which is why Sub, Average
  // and Paeth rows mix here.
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.in, dict({{"Predictor", num(15)}, {"Colors", num(c.colors)}, {"Columns", num(c.columns)}})),
              c.out);
  }
}

TEST_F(Predictor, PngTypeTenAndUnknownTypes) {
  const RawByteString withTen = byteString({2, 1, 1, 10, 1, 1});
  // A row with filter byte 10 makes the whole input come back unchanged, while an unknown type
  // such as 7 yields empty output.
  EXPECT_EQ(run(withTen, dict({{"Predictor", num(12)}, {"Columns", num(2)}})), withTen);
  EXPECT_EQ(run(byteString({2, 1, 1, 7, 1, 1}), dict({{"Predictor", num(12)}, {"Columns", num(2)}})), "");
}

TEST_F(Predictor, ShortLastRowIsDroppedAndNothingIsReadPastTheInput) {
  // Columns 3 means 4-byte rows; the trailing bytes 0,9 do not fill a row and are dropped.
  EXPECT_EQ(run(byteString({0, 1, 2, 3, 0, 9}), dict({{"Predictor", num(12)}, {"Columns", num(3)}})),
            byteString({1, 2, 3}));
  // Two bytes never fill a 4-byte row, so nothing is decoded.
  EXPECT_EQ(run(byteString({2, 1}), dict({{"Predictor", num(12)}, {"Columns", num(3)}})), "");
}

TEST_F(Predictor, Tiff) {
  // 8 bits, 3 colours: the first pixel stays, the rest accumulate per colour.
  const RawByteString in = byteString({10, 20, 30, 1, 2, 3, 1, 2, 3, 5, 5, 5, 1, 1, 1, 1, 1, 1, 99});
  // The 19 bytes hold two 9-byte rows plus a lone byte 99, which passes through unchanged;
  // accumulation restarts with each row, as the second row's 5,5,5 shows.
  EXPECT_EQ(run(in, dict({{"Predictor", num(2)}, {"Colors", num(3)}, {"Columns", num(3)}})),
            byteString({10, 20, 30, 11, 22, 33, 12, 24, 36, 5, 5, 5, 6, 6, 6, 7, 7, 7, 99}));
  // At 16 bits per component this predictor returns the input unchanged.
  EXPECT_EQ(run(in, dict({{"Predictor", num(2)}, {"BitsPerComponent", num(16)}, {"Columns", num(3)}})), in);
}

TEST_F(Predictor, NotAPredictorRequestLeavesDataUnchanged) {
  const RawByteString in = byteString({2, 1, 1, 1, 1});
  // Predictors 1 and 5, parameters that are not a dictionary, no parameters, a reference without a
  // document, and a Predictor given as a name all leave the input as it is.
  EXPECT_EQ(run(in, dict({{"Predictor", num(1)}, {"Columns", num(4)}})), in);
  EXPECT_EQ(run(in, dict({{"Predictor", num(5)}, {"Columns", num(4)}})), in);
  EXPECT_EQ(run(in, arr({num(12)})), in);
  EXPECT_EQ(DecodePredictor(in, nullptr, nullptr), in);
  EXPECT_EQ(run(in, ref(3)), in);  // a reference without a document
  EXPECT_EQ(run(in, dict({{"Predictor", name("PNG")}})), in);
}

TEST_F(Predictor, HostileSizesNeitherOverflowNorAllocate) {
  const RawByteString in = byteString({2, 1, 1, 1, 1, 2, 1, 1, 1, 1});
  struct Case {
    int64_t colors, columns, bpc;
  } huge[] = {
      {1, int64_t(1) << 40, 8},
      {int64_t(1) << 40, int64_t(1) << 40, 8},
      {1, INT64_MAX, INT64_MAX},
      {-1, 4, 8},
      {1, -4, 8},
      {1, 0, 8},
      {3, 3, 0},
  };
  // For each case the PNG path may give only empty or unchanged output and TIFF only unchanged
  // output; e.g. 2^40 columns would call for a row of over a terabyte.
  for (const Case& c : huge) {
    const RawByteString png = run(in, dict({{"Predictor", num(12)}, {"Colors", num(c.colors)},
                                            {"Columns", num(c.columns)}, {"BitsPerComponent", num(c.bpc)}}));
    EXPECT_TRUE(png.empty() || png == in) << c.colors << " " << c.columns << " " << c.bpc;
    EXPECT_EQ(run(in, dict({{"Predictor", num(2)}, {"Colors", num(c.colors)}, {"Columns", num(c.columns)},
                            {"BitsPerComponent", num(c.bpc)}})),
              in);
  }
  // A real Columns of 1e300 cannot serve as a row width, and the PNG path gives empty output.
  EXPECT_EQ(run(in, dict({{"Predictor", num(12)}, {"Columns", real(1e300)}})), "");
}

}  // namespace
