// Text strings through the ANSI code page setting, and the small helpers.
#include <gtest/gtest.h>

#include "codepage.h"
#include "pdf_text_strings.h"
#include "streams.h"

namespace {
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

class TextStringsTest : public ::testing::Test {
 protected:
  void SetUp() override { saved = ansiCodePage(); }
  void TearDown() override { setAnsiCodePage(saved); }
  std::string saved;
};
}  // namespace

TEST_F(TextStringsTest, Decode) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {bytes({0xFE, 0xFF, 0x00, 0x41}), "A"},
      {bytes({0xFF, 0xFE, 0x41, 0x00}), "A"},
      {bytes({0xFE, 0xFF}), ""},
      {bytes({0xFE, 0xFF, 0x00, 0x41, 0x00}), "A"},  // odd last byte ignored
      {bytes({0xFE, 0xFF, 0x20, 0xAC}), "\xE2\x82\xAC"},
      {bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), "\xF0\x9F\x98\x80"},  // surrogate pair
      {bytes({'a', 'b', 'c', 0xC3, 0xA9}), "abc\xC3\xA9"},  // UTF-8
      {bytes({'a', 'b', 'c', 0xE9}), "abc\xC3\xA9"},         // Windows-1252
      {bytes({0x80}), "\xE2\x82\xAC"},
      // UTF-8 behind its mark: the mark is no part of the text.
      {bytes({0xEF, 0xBB, 0xBF, 'D', ':', '2'}), "D:2"},
      {bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}), "\xC3\xA9"},
      {bytes({0xEF, 0xBB, 0xBF}), ""},
      {bytes({0xEF, 0xBB, 0xBF, 'a', 0xE9}), "a\xEF\xBF\xBD"},  // not UTF-8 after all: U+FFFD
      {"plain", "plain"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(decodeTextString(c.in), c.out);
}

TEST_F(TextStringsTest, Encode) {
  EXPECT_EQ(encodeTextString("\xC3\xA9"), bytes({0xE9}));
  EXPECT_EQ(encodeTextString("\xC3\xA9", true), bytes({0xFE, 0xFF, 0x00, 0xE9}));
  EXPECT_EQ(encodeTextString("\xE2\x82\xAC"), bytes({0xFE, 0xFF, 0x20, 0xAC}));
  EXPECT_EQ(encodeTextString("Title"), "Title");
  EXPECT_EQ(encodeTextString(""), "");
  // A Latin-1 character the code page lacks goes to UTF-16, never to "?".
  setAnsiCodePage("ISO-8859-2");
  EXPECT_EQ(encodeTextString("\xC3\xA9"), bytes({0xE9}));  // é exists in Latin-2
  EXPECT_EQ(encodeTextString("\xC3\xA6"), bytes({0xFE, 0xFF, 0x00, 0xE6}));  // æ does not
  EXPECT_EQ(decodeTextString(encodeTextString("\xC5\x81\xC3\xB3")), "\xC5\x81\xC3\xB3");
}

// Single bytes are read as PDFDocEncoding: text whose code-page bytes read
// otherwise there goes as UTF-16, under every code page.
TEST_F(TextStringsTest, SingleBytesOnlyWhenPDFDocEncodingReadsThemBack) {
  for (const char* page : {"WINDOWS-1252", "ISO-8859-1", "ISO-8859-2"}) {
    SCOPED_TRACE(page);
    setAnsiCodePage(page);
    for (const char* t : {"a\xC2\xA0" "b", "\xC2\xAD", "\xC5\x81\xC3\xB3", "\xC3\xBE\xC3\xBFx", "x\x1Fy"}) {
      const std::string enc = encodeTextString(t);
      ASSERT_GE(enc.size(), 2u) << t;
      EXPECT_EQ(enc.substr(0, 2), bytes({0xFE, 0xFF})) << t;
      EXPECT_EQ(decodePDFTextString(enc), t);
    }
    EXPECT_EQ(encodeTextString("Caf\xC3\xA9"), bytes({'C', 'a', 'f', 0xE9}));
  }
}

TEST_F(TextStringsTest, RoundTripThroughBothForms) {
  for (const char* t : {"Chapter 1", "Caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "a\xF0\x9F\x98\x80"}) {
    EXPECT_EQ(decodeTextString(encodeTextString(t)), t);
    EXPECT_EQ(decodeTextString(encodeTextString(t, true)), t);
  }
}

TEST_F(TextStringsTest, SmallHelpers) {
  EXPECT_EQ(zeroPadIntUnicode(7, 3), "007");
  EXPECT_EQ(zeroPadIntUnicode(1234, 2), "1234");
  EXPECT_EQ(zeroPadIntUnicode(-5, 3), "000");
  EXPECT_EQ(zeroPadIntUnicode(0, 0), "0");

  TMemoryStream out;
  writeToStream(std::u16string(u"\u0141A"), out);
  EXPECT_EQ(writeToStream(std::string("xy"), out), 2);
  out.setPosition(0);
  char buf[8] = {};
  ASSERT_EQ(out.read(buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "\x41" "Axy");
}
