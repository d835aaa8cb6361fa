// Round trips and damaged input for every codec.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "pdf_filters.h"
#include "test_bytes.h"

namespace {

RawByteString zlibCompress(const RawByteString& in, int level = Z_DEFAULT_COMPRESSION) {
  uLongf len = compressBound(uLong(in.size()));
  RawByteString out(len, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &len,
                      reinterpret_cast<const Bytef*>(in.data()), uLong(in.size()), level),
            Z_OK);
  out.resize(len);
  return out;
}

RawByteString zlibUncompress(const RawByteString& in, size_t expected) {
  uLongf len = uLongf(expected + 16);
  RawByteString out(len, '\0');
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                       reinterpret_cast<const Bytef*>(in.data()), uLong(in.size())),
            Z_OK);
  out.resize(len);
  return out;
}

RawByteString bytes(std::initializer_list<int> v) {
  RawByteString s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// ---------------------------------------------------------------------------
TEST(Flate, InteroperatesWithZlibAtEveryLevel) {
  const RawByteString plain = pageLikeBytes(200000, 1);
  for (int level = 0; level <= 3; ++level) {
    const RawByteString enc = flateEncode(plain, level);
    ASSERT_FALSE(enc.empty()) << level;
    EXPECT_TRUE(zlibUncompress(enc, plain.size()) == plain) << level;
  }
  // The bytes are zlib's own at the mapped level, whatever the buffer sizes:
  // small, mid-size and larger than a first output buffer, text and noise.
  const RawByteString inputs[] = {RawByteString(), RawByteString("q"), pageLikeBytes(3000, 11),
                                  pageLikeBytes(300000, 12), randomBytes(100000, 13)};
  for (const RawByteString& in : inputs) {
    for (int level = 0; level <= 3; ++level) {
      EXPECT_TRUE(flateEncode(in, level) == zlibCompress(in, flateLevelFromIndex(level)))
          << "size " << in.size() << " level " << level;
    }
  }
  EXPECT_TRUE(flateDecode(zlibCompress(plain)) == plain);
  const RawByteString noise = randomBytes(70000, 2);
  EXPECT_TRUE(flateDecode(flateEncode(noise)) == noise);
  // Level index 0 stores: the output is larger than the input.
  EXPECT_GT(flateEncode(plain, 0).size(), plain.size());
  EXPECT_LT(flateEncode(plain, 3).size(), flateEncode(plain, 1).size());
}

TEST(Flate, EmptyAndGarbage) {
  EXPECT_EQ(flateDecode(""), "");
  EXPECT_EQ(flateDecode("this is not flate data"), "");
  EXPECT_EQ(zlibUncompress(flateEncode(""), 0), "");
}

TEST(Flate, DamagedDataKeepWhatCouldBeInflated) {
  const RawByteString plain = pageLikeBytes(100000, 3);
  const RawByteString enc = zlibCompress(plain);
  for (size_t cut : {enc.size() / 4, enc.size() / 2, enc.size() - 10}) {
    const RawByteString got = flateDecode(enc.substr(0, cut));
    EXPECT_GT(got.size(), 0u) << cut;
    EXPECT_LT(got.size(), plain.size()) << cut;
    EXPECT_TRUE(got == plain.substr(0, got.size())) << cut;
  }
  // A corrupted middle: the bytes before the damage come back.
  RawByteString bad = enc;
  for (size_t i = bad.size() / 2; i < bad.size() / 2 + 64; ++i) bad[i] = static_cast<char>(0xFF);
  const RawByteString got = flateDecode(bad);
  size_t same = 0;
  while (same < got.size() && same < plain.size() && got[same] == plain[same]) ++same;
  EXPECT_GT(same, plain.size() / 4);
}

// Output far beyond the first guess (four times the input) is inflated in
// several pieces and comes back whole, every byte in its place.
TEST(Flate, OutputOfManyPiecesComesBackWhole) {
  RawByteString plain(size_t(24) << 20, ' ');
  for (size_t i = 0; i < plain.size(); i += 4093) plain[i] = static_cast<char>('0' + (i / 4093) % 10);
  const RawByteString enc = zlibCompress(plain);
  ASSERT_LT(enc.size() * 64, plain.size());
  const RawByteString got = flateDecode(enc);
  EXPECT_EQ(got.size(), plain.size());
  EXPECT_TRUE(got == plain);
  EXPECT_EQ(flateDecode(enc, int64_t(plain.size())).size(), plain.size());  // exactly at the limit
}

TEST(Flate, OutputCeilingIsAFailureNotATruncation) {
  const RawByteString bomb = zlibCompress(RawByteString(10 << 20, 'a'));  // ~10 KB
  EXPECT_LT(bomb.size(), 20000u);
  EXPECT_THROW(flateDecode(bomb, 1 << 20), EDecodeLimit);
  EXPECT_EQ(flateDecode(bomb, 10 << 20).size(), size_t(10 << 20));  // exactly at the limit
  EXPECT_THROW(flateDecode(bomb, (10 << 20) - 1), EDecodeLimit);

  setDecodeOutputLimit(4096);
  EXPECT_THROW(flateDecode(bomb), EDecodeLimit);
  EXPECT_EQ(getDecodeOutputLimit(), 4096);
  setDecodeOutputLimit(0);
  EXPECT_EQ(getDecodeOutputLimit(), kDefaultDecodeLimit);
}

// ---------------------------------------------------------------------------
TEST(AsciiHex, DecodeCases) {
  struct Case {
    const char* in;
    RawByteString out;
  } cases[] = {
      {"61 62>", "ab"},
      {"6", "\x60"},
      {"0", RawByteString(1, '\0')},
      {"00", RawByteString(1, '\0')},
      {"6g61>", "a"},            // a bad pair is dropped, the next still decodes
      {"61>62", "a"},            // nothing after the end mark
      {"4a4B\n\t\r\f 4c", "JKL"},  // both cases, white-space skipped
      {"", ""},
      {"x", ""},
      {"61 6", "a\x60"},
  };
  for (const Case& c : cases) EXPECT_EQ(asciiHexDecode(c.in), c.out) << c.in;
}

TEST(AsciiHex, EncodeAndRoundTrip) {
  EXPECT_EQ(asciiHexEncode(bytes({0x00, 0xAB, 0x7f})), "00AB7F>");
  EXPECT_EQ(asciiHexEncode(""), ">");
  const RawByteString r = randomBytes(5000, 4);
  EXPECT_EQ(asciiHexEncode(r).size(), 2 * r.size() + 1);
  EXPECT_TRUE(asciiHexDecode(asciiHexEncode(r)) == r);
}

TEST(Ascii85, DecodeCases) {
  const RawByteString zero4(4, '\0');
  struct Case {
    const char* in;
    RawByteString out;
  } cases[] = {
      {"z~>", zero4},
      {"!!!!!~>", zero4},
      {"s8W-!~>", "\xff\xff\xff\xff"},
      {"rr~>", "\xff"},
      {"s8W*~>", "\xff\xff\xff"},
      {"87cURD]j7BEbo80~>", "Hello world!"},
      {"87cU\nRD ]j7B\tEbo80~>", "Hello world!"},  // white-space ignored
      {"!z!!!!~>", zero4},                         // "z" inside a group is ignored
      {"87cURD", "Hell"},                          // no end mark: partial group lost
      {"8,~>junk", "H"},
      {"!~>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii85Decode(c.in), c.out) << c.in;
}

TEST(Ascii85, EncodeAndRoundTrip) {
  EXPECT_EQ(ascii85Encode(RawByteString(4, '\0')), "z~>");
  EXPECT_EQ(ascii85Encode("\xff"), "rr~>");
  EXPECT_EQ(ascii85Encode(RawByteString(2, '\0')), "!!!~>");  // a final group is never "z"
  EXPECT_EQ(ascii85Encode("Hello world!"), "87cURD]j7BEbo80~>");
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 1001u}) {
    RawByteString r = randomBytes(n, uint32_t(n));
    if (n > 4) r[0] = static_cast<char>(0x80 | r[0]);  // high first bytes
    EXPECT_EQ(ascii85Decode(ascii85Encode(r)), r) << n;
  }
  // Completing a partial group must agree with the standard padding for
  // every short final group.
  for (int v = 0; v < 65536; ++v) {
    const RawByteString one(1, static_cast<char>(v & 0xFF));
    const RawByteString two = bytes({v >> 8, v & 0xFF});
    ASSERT_EQ(ascii85Decode(ascii85Encode(one)), one) << v;
    ASSERT_EQ(ascii85Decode(ascii85Encode(two)), two) << v;
    const RawByteString three = two + static_cast<char>((v * 7) & 0xFF);
    ASSERT_EQ(ascii85Decode(ascii85Encode(three)), three) << v;
  }
}

TEST(Ascii85, ZeroGroupsAreCapped) {
  EXPECT_THROW(ascii85Decode(RawByteString(1000, 'z'), 100), EDecodeLimit);
}

// ---------------------------------------------------------------------------
TEST(RunLength, EncodeCases) {
  EXPECT_EQ(runLengthEncode("aab"), bytes({255, 'a', 0, 'b', 128}));
  EXPECT_EQ(runLengthEncode("x"), bytes({0, 'x', 128}));
  EXPECT_EQ(runLengthEncode(""), bytes({128}));
  EXPECT_EQ(runLengthEncode(RawByteString(130, 'q')), bytes({129, 'q', 255, 'q', 128}));
  EXPECT_EQ(runLengthEncode(RawByteString(129, 'q')), bytes({129, 'q', 0, 'q', 128}));
  RawByteString distinct;
  for (int i = 0; i < 300; ++i) distinct.push_back(static_cast<char>(i % 251));
  const RawByteString enc = runLengthEncode(distinct);
  ASSERT_EQ(enc.size(), 300u + 3 + 1);
  EXPECT_EQ(uint8_t(enc[0]), 127);
  EXPECT_EQ(uint8_t(enc[129]), 127);
  EXPECT_EQ(uint8_t(enc[258]), 43);
  EXPECT_EQ(uint8_t(enc.back()), 128);
}

TEST(RunLength, DecodeCasesAndRoundTrip) {
  EXPECT_EQ(runLengthDecode(bytes({2, 'a', 'b', 'c', 254, 'z', 128, 0, 'x'})), "abczzz");
  EXPECT_EQ(runLengthDecode(bytes({5, 'a', 'b'})), "ab");  // cut literal run
  EXPECT_EQ(runLengthDecode(bytes({200})), "");             // cut repeat run
  EXPECT_EQ(runLengthDecode(bytes({0, 'a'})), "a");         // no end byte
  RawByteString mixed = randomBytes(3000, 5) + RawByteString(1000, 'r') + pageLikeBytes(3000, 6);
  EXPECT_TRUE(runLengthDecode(runLengthEncode(mixed)) == mixed);
  EXPECT_THROW(runLengthDecode(RawByteString(100, char(129)) + "x", 1000), EDecodeLimit);
}

// ---------------------------------------------------------------------------
TEST(Lzw, DecodesTheClassicExample) {
  // The well-known early-change sample: clear, then codes for "-----A---B".
  EXPECT_EQ(lzwDecode(bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01})), "-----A---B");
  EXPECT_EQ(lzwEncode("-----A---B"), bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}));
}

TEST(Lzw, RoundTripsAcrossWidthChangesAndResets) {
  // Random data add one entry per code, so every length near a width boundary
  // is met; text-like data run through the 4094 reset several times.
  for (size_t n = 1; n < 2400; n += (n < 300 ? 1 : 7)) {
    const RawByteString r = randomBytes(n, uint32_t(n * 31));
    ASSERT_TRUE(lzwDecode(lzwEncode(r)) == r) << n;
  }
  for (size_t n = 250; n < 2300; ++n) {
    // lengths where the end mark follows a width change exactly
    const RawByteString r = randomBytes(n, 77);
    ASSERT_TRUE(lzwDecode(lzwEncode(r)) == r) << n;
  }
  for (uint32_t seed = 0; seed < 4; ++seed) {
    const RawByteString t = pageLikeBytes(300000, seed);
    ASSERT_TRUE(lzwDecode(lzwEncode(t)) == t);
    const RawByteString noise = randomBytes(60000, seed);
    ASSERT_TRUE(lzwDecode(lzwEncode(noise)) == noise);
  }
  const RawByteString same(100000, 'A');
  EXPECT_TRUE(lzwDecode(lzwEncode(same)) == same);
  EXPECT_EQ(lzwEncode(""), "");
}

TEST(Lzw, DamagedInputEndsCleanly) {
  EXPECT_EQ(lzwDecode(""), "");
  EXPECT_EQ(lzwDecode(bytes({0, 1, 2, 3})), "");  // marked as not LZW
  // First code 300 (9 bits: 100101100) with no previous string.
  EXPECT_EQ(lzwDecode(bytes({0x96, 0x00})), "");
  // After a clear the first code 260 again has no previous string.
  EXPECT_EQ(lzwDecode(bytes({0x80, 0x41, 0x00})), "");
  // Codes A B, clear, 300, C: the bytes before the bad code stand, and
  // decoding stops there.
  EXPECT_EQ(lzwDecode(bytes({0x20, 0x90, 0xa0, 0x12, 0xc2, 0x18})), "AB");
  // Data without a clear code: the first code adds no entry.
  EXPECT_EQ(lzwDecode(bytes({0x20, 0x90, 0x80})), "AB");  // 'A' 'B' at 9 bits
  // Input ending inside a code keeps what was decoded.
  const RawByteString t = pageLikeBytes(5000, 9);
  const RawByteString enc = lzwEncode(t);
  const RawByteString cut = lzwDecode(enc.substr(0, enc.size() / 2));
  EXPECT_GT(cut.size(), 0u);
  EXPECT_TRUE(cut == t.substr(0, cut.size()));
  // Random garbage never crashes and never passes its ceiling.
  for (uint32_t seed = 0; seed < 200; ++seed) {
    RawByteString g = randomBytes(1 + seed * 13, seed);
    try {
      EXPECT_LE(lzwDecode(g, 100000).size(), 100000u);
    } catch (const EDecodeLimit&) {
    }
  }
}

TEST(Lzw, ExpansionIsCapped) {
  const RawByteString enc = lzwEncode(RawByteString(5 << 20, '\0'));
  EXPECT_THROW(lzwDecode(enc, 1 << 20), EDecodeLimit);
  EXPECT_EQ(lzwDecode(enc, 5 << 20).size(), size_t(5 << 20));
}

TEST(ImageFilters, YieldNoData) {
  EXPECT_EQ(jbig2Decode("abc", "g"), "");
  EXPECT_EQ(jpxDecode("abc", true, nullptr), "");
  EXPECT_EQ(ccittFaxDecode("abc", TCCITTParams{}), "");
  EXPECT_EQ(dctDecode("abc"), "");
}

TEST(FilterNames, DecodingAcceptsAbbreviationsExactly) {
  const std::pair<const char*, TFilterKind> table[] = {
      {"FlateDecode", TFilterKind::flate}, {"Fl", TFilterKind::flate},
      {"ASCIIHexDecode", TFilterKind::asciiHex}, {"AHx", TFilterKind::asciiHex},
      {"ASCII85Decode", TFilterKind::ascii85}, {"A85", TFilterKind::ascii85},
      {"RunLengthDecode", TFilterKind::runLength}, {"RL", TFilterKind::runLength},
      {"LZWDecode", TFilterKind::lzw}, {"LZW", TFilterKind::lzw},
      {"JBIG2Decode", TFilterKind::jbig2}, {"JB2", TFilterKind::jbig2},
      {"JPXDecode", TFilterKind::jpx}, {"JPX", TFilterKind::jpx},
      {"CCITTFaxDecode", TFilterKind::ccittFax}, {"CCF", TFilterKind::ccittFax},
      {"DCTDecode", TFilterKind::dct}, {"DCT", TFilterKind::dct},
      {"flatedecode", TFilterKind::unknown}, {"Crypt", TFilterKind::unknown},
      {"", TFilterKind::unknown},
  };
  for (auto& [name, kind] : table) EXPECT_EQ(filterKindByName(name), kind) << name;
  EXPECT_EQ(filterFullName(filterKindByName("AHx")), "ASCIIHexDecode");
  EXPECT_EQ(encoderKindByName("fl"), TFilterKind::flate);
  EXPECT_EQ(encoderKindByName("dctdecode"), TFilterKind::unknown);
  EXPECT_THROW(encodeWithFilter(TFilterKind::dct, "x"), EPDFError);
}

}  // namespace

namespace {

// Mutated encodings of real data through every decoder: no crash, no
// overrun, no output past the ceiling.
TEST(HostileInput, MutatedStreamsEndCleanly) {
  const RawByteString plain = pageLikeBytes(20000, 11);
  const RawByteString encodings[] = {flateEncode(plain), lzwEncode(plain), runLengthEncode(plain),
                                     ascii85Encode(plain), asciiHexEncode(plain)};
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    for (size_t e = 0; e < std::size(encodings); ++e) {
      RawByteString m = encodings[e];
      const int edits = 1 + int(rng() % 8);
      for (int k = 0; k < edits && !m.empty(); ++k) {
        const size_t at = rng() % m.size();
        switch (rng() % 3) {
          case 0: m[at] = static_cast<char>(rng()); break;
          case 1: m.erase(at, 1 + rng() % 16); break;
          default: m.insert(at, RawByteString(1 + rng() % 16, static_cast<char>(rng()))); break;
        }
      }
      try {
        RawByteString out;
        switch (e) {
          case 0: out = flateDecode(m, 1 << 20); break;
          case 1: out = lzwDecode(m, 1 << 20); break;
          case 2: out = runLengthDecode(m, 1 << 20); break;
          case 3: out = ascii85Decode(m, 1 << 20); break;
          default: out = asciiHexDecode(m); break;
        }
        EXPECT_LE(out.size(), size_t(1 << 20));
      } catch (const EDecodeLimit&) {
      }
    }
  }
}

}  // namespace
