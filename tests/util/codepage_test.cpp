/*
 * Tests conversion between the single-byte code page and UTF-8 or UTF-16. It covers the default
 * Windows-1252 mapping, "?" for characters the page cannot hold, U+FFFD for undefined bytes,
 * switching pages, and surrogate handling. The fixture restores the page after each test because
 * the setting is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <string>

#include "codepage.h"
#include "pdf_exception.h"

namespace {

using std::string;

// Restores the default code page whatever a test does.
class CodePage : public ::testing::Test {
 protected:
  // Other tests expect Windows-1252, so a page left switched would change their results.
  void TearDown() override { setAnsiCodePage("WINDOWS-1252"); }
};

TEST_F(CodePage, DefaultIsWindows1252) {
  EXPECT_EQ(ansiCodePage(), "WINDOWS-1252");
  EXPECT_EQ(ansiToUnicode("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(ansiToUnicode("\x80"), "\xE2\x82\xAC");            // euro sign
  EXPECT_EQ(unicodeToAnsi("\xE2\x82\xAC 5"), "\x80 5");
  EXPECT_EQ(ansiToUnicode(string("a\0b", 3)), string("a\0b", 3));
}

TEST_F(CodePage, UnmappedCharactersAndBadInput) {
  EXPECT_EQ(unicodeToAnsi("\xC5\x81\xC3\xB3"), "?\xF3");       // L-stroke has no byte
  EXPECT_EQ(unicodeToAnsi("a\xFF" "b"), "a?b");                 // invalid UTF-8
  EXPECT_EQ(unicodeToAnsi("a\xE2\x82"), "a?");                  // cut sequence
  EXPECT_EQ(unicodeToAnsi("\xF0\x9F\x98\x80x"), "?x");          // one "?" per character
  EXPECT_EQ(ansiToUnicode("\x81"), "\xEF\xBF\xBD");             // undefined in 1252
  EXPECT_TRUE(isAnsiRepresentable("plain \xC3\xA9\xE2\x82\xAC"));
  EXPECT_FALSE(isAnsiRepresentable("\xC5\x81"));
  EXPECT_FALSE(isAnsiRepresentable("\xFF"));
}

TEST_F(CodePage, SettingChangesConversionsAndGeneration) {
  // The generation number grows when the page changes, so a number saved earlier shows that the
  // page has changed since.
  uint32_t before = ansiCodePageGeneration();
  setAnsiCodePage("ISO-8859-2");
  EXPECT_GT(ansiCodePageGeneration(), before);
  EXPECT_EQ(unicodeToAnsi("\xC5\x81"), "\xA3");
  EXPECT_EQ(ansiToUnicode("\xA3"), "\xC5\x81");
  EXPECT_THROW(setAnsiCodePage("NO-SUCH-CODEPAGE"), EPDFError);
  EXPECT_THROW(setAnsiCodePage("UTF-8"), EPDFError);      // not single-byte
  EXPECT_THROW(setAnsiCodePage("SHIFT_JIS"), EPDFError);
  // The three refused names leave the page set to the last accepted one.
  EXPECT_EQ(ansiCodePage(), "ISO-8859-2");                // a refused name changes nothing
}

TEST_F(CodePage, Utf16RoundTrip) {
  const string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::u16string u = utf8ToUtf16(text);
  EXPECT_EQ(u, (std::u16string{u'A', u'\u00E9', u'\u20AC', 0xD83D, 0xDE00}));
  EXPECT_EQ(utf16ToUtf8(u), text);
  // The overlong C0 80 gives one U+FFFD per byte, and an encoded surrogate gives three.
  EXPECT_EQ(utf8ToUtf16("\xC0\x80"), (std::u16string{0xFFFD, 0xFFFD}));  // overlong
  EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), (std::u16string{0xFFFD, 0xFFFD, 0xFFFD}));  // surrogate
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xD800, u'a'}), "\xEF\xBF\xBD" "a");
}

}  // namespace
