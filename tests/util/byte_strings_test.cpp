/*
 * Tests the byte-string helpers. They cover one-based substring search, a zero-based buffer
 * search, a block-wise stream search, replace with optional case folding, PDF name and literal
 * escaping, whitespace and UTF-8 tests, the upper-case table built from the code page, and small
 * integer-array utilities. Several cases expect the default Windows-1252 page. One test switches
 * the page and back, so the case table has to follow the page between calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "codepage.h"
#include "streams.h"
#include "utils.h"

namespace {

using std::string;

// Positions count from 1, and 0 means no match, including for an empty pattern. ansiStrPosFrom
// starts at its third argument and gives 0 for a start of 0 or past the end. ansiStrEqual compares
// the full length, so embedded zero bytes count.
TEST(Search, PositionsAreOneBased) {
  EXPECT_EQ(ansiStrPos("b", "abc"), 2);
  EXPECT_EQ(ansiStrPos("", "abc"), 0);
  EXPECT_EQ(ansiStrPos("x", "abc"), 0);
  EXPECT_EQ(ansiStrPos("abcd", "abc"), 0);
  EXPECT_EQ(ansiStrPosFrom("a", "abca", 2), 4);
  EXPECT_EQ(ansiStrPosFrom("a", "abca", 5), 0);
  EXPECT_EQ(ansiStrPosFrom("a", "abca", 0), 0);
  EXPECT_EQ(ansiPosIgnoreCase("BC", "xabc", 1), 3);
  // Starting at 4 leaves only "C" of "xaBC", too short to hold "bc".
  EXPECT_EQ(ansiPosIgnoreCase("bc", "xaBC", 4), 0);  // window shorter than sub
  EXPECT_EQ(ansiPosIgnoreCase("", "abc", 1), 0);
  // C9 and E9 fold together through the Windows-1252 table, so the match begins at position 3.
  EXPECT_EQ(ansiPosIgnoreCase("\xE9t\xE9", "L'\xC9T\xC9", 1), 3);  // Windows-1252 letters
  EXPECT_TRUE(ansiStrEqual("", ""));
  EXPECT_FALSE(ansiStrEqual("", "a"));
  EXPECT_FALSE(ansiStrEqual("ab", "abc"));
  EXPECT_TRUE(ansiStrEqual(string("a\0b", 3), string("a\0b", 3)));
}

// Unlike the ansi functions, searchBuffer returns a zero-based offset and -1 for no match; an
// empty pattern matches at 0.
TEST(Search, SearchBufferBoyerMooreHorspool) {
  const string hay = "xxabcabcdyy";
  auto at = [&](const char* pattern) {
    return searchBuffer(pattern, reinterpret_cast<const uint8_t*>(hay.data()), static_cast<int64_t>(hay.size()));
  };
  EXPECT_EQ(at("abcd"), 5);
  EXPECT_EQ(at("abc"), 2);
  EXPECT_EQ(at("x"), 0);
  EXPECT_EQ(at("yy"), 9);
  EXPECT_EQ(at("zz"), -1);
  EXPECT_EQ(at(""), 0);
  EXPECT_EQ(at("xxabcabcdyyz"), -1);  // longer than the buffer
  // The length bounds the search even when more bytes follow.
  EXPECT_EQ(searchBuffer("yy", reinterpret_cast<const uint8_t*>(hay.data()), 10), -1);
}

// Puts "startxref" at offsets on both sides of 8192, so a match cut across two block reads must
// still be found.
TEST(Search, FindInStreamAcrossBlockBoundaries) {
  for (int64_t where : {0, 1, 8189, 8190, 8191, 8192, 20000}) {
    SCOPED_TRACE(where);
    string data(30000, '.');
    data.replace(static_cast<size_t>(where), 9, "startxref");
    TMemoryStream s(data);
    EXPECT_EQ(findInStream("startxref", s), where);  // 0 also for a hit at 0
  }
  TMemoryStream miss(string(20000, '.'));
  // A miss also returns 0, the same value as a hit at offset 0.
  EXPECT_EQ(findInStream("xref", miss), 0);
  EXPECT_EQ(miss.position(), 20000);  // left after the last block read
  // The search starts at the stream's position.
  string data = "xref......xref";
  TMemoryStream from(data);
  from.setPosition(1);
  // Starting from position 1 skips the "xref" at 0. The next one is reported at 10, an offset from
  // the stream's start, not from the start position.
  EXPECT_EQ(findInStream("xref", from), 10);
  // A zero byte ends the pattern.
  TMemoryStream cut(string("..ab.."));
  // Only "ab" of the five-byte pattern is looked for, so it is found at offset 2.
  EXPECT_EQ(findInStream(string("ab\0zz", 5), cut), 2);
}

// One fastStringReplace case: s with oldp replaced by newp under flags, and the expected result.
struct ReplaceCase {
  const char* s;
  const char* oldp;
  const char* newp;
  int32_t flags;
  const char* expected;
};

// Without rfReplaceAll only the first match changes. Without rfIgnoreCase "X" is no match, so the
// lowercase x is changed. Matches do not overlap and scanning resumes after each one, so "aaa"
// gives "ba". An empty pattern or empty input leaves s as it was.
TEST(Replace, FastStringReplaceFlags) {
  const ReplaceCase cases[] = {
      {"aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase, "a-b-c"},
      {"aXbxc", "x", "-", rfReplaceAll, "aXb-c"},
      {"aXbxc", "x", "-", 0, "aXb-c"},
      {"axbxc", "x", "-", 0, "a-bxc"},
      {"aXbxc", "x", "-", rfIgnoreCase, "a-bxc"},
      {"ababab", "ab", "", rfReplaceAll, ""},
      {"aaaa", "aa", "b", rfReplaceAll, "bb"},   // no overlaps
      {"aaa", "aa", "b", rfReplaceAll, "ba"},
      {"ab", "abc", "x", rfReplaceAll, "ab"},    // old longer than s
      {"", "a", "b", rfReplaceAll, ""},
      {"abc", "", "x", rfReplaceAll, "abc"},
      {"FooBarFOO", "foo", "<>", rfReplaceAll | rfIgnoreCase, "<>Bar<>"},
      {"a/b/c", "/", "#2F", rfReplaceAll, "a#2Fb#2Fc"},
      {"\xE9\xC9", "\xE9", "e", rfReplaceAll | rfIgnoreCase, "ee"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(string(c.s) + " / " + c.oldp + " flags " + std::to_string(c.flags));
    EXPECT_EQ(fastStringReplace(c.s, c.oldp, c.newp, c.flags), c.expected);
  }
}

// Name escaping writes space, slash and percent as #xx hex but leaves "#" alone. Literal escaping
// backslashes the parentheses, the backslash and the five control characters. Bytes 0, FF and 7F
// pass through unchanged.
TEST(Escaping, NameAndLiteralString) {
  EXPECT_EQ(escapeNameChars("A B/C%"), "A#20B#2FC#25");
  EXPECT_EQ(escapeNameChars("A#B"), "A#B");
  EXPECT_EQ(escapeLiteralString("a(b)c\\d"), "a\\(b\\)c\\\\d");
  EXPECT_EQ(escapeLiteralString("\r\n\t\b\f"), "\\r\\n\\t\\b\\f");
  EXPECT_EQ(escapeLiteralString(string("\0\xFF\x7F", 3)), string("\0\xFF\x7F", 3));
}

// The six codes 0, 9, 10, 12, 13 and 32 count as whitespace, checked over 0..299.
TEST(Tests, PdfWhitespace) {
  for (uint32_t c = 0; c < 300; ++c) {
    bool expected = c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
    EXPECT_EQ(isPDFWhitespace(c), expected) << c;
  }
  // A large value whose low byte is 0x20 is rejected, so the whole value is tested and not just
  // its low byte; the non-breaking space A0 is not whitespace.
  EXPECT_FALSE(isPDFWhitespace(0x10000020u));
  EXPECT_FALSE(isPDFWhitespace(static_cast<unsigned char>('\xA0')));
}

// isUTF8 guesses from counts. It is true here when well-formed sequences are at least as many as
// stray high bytes, and at least one exists. One good beside one bad passes, one good beside two
// bad fails, and ASCII or empty text is false.
TEST(Tests, IsUTF8Guess) {
  const std::pair<string, bool> cases[] = {
      {"abc\xC3\xA9", true}, {"abc\xE9", false}, {"abc", false}, {"a\xA9", false},
      {"\xC3", false}, {"", false}, {"\xC3\xA9", true},
      {"a\xA9\xC3\xA9", true},          // one good, one bad
      {"a\xA9" "b\xA9\xC3\xA9", false}, // one good, two bad
      {"\xE2\x82\xAC", true},           // second continuation counts as neither
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(isUTF8(text), expected);
  }
}

// Only a character above U+00FF counts as wide; UTF-8 that decodes inside Latin-1 still fits one
// byte.
TEST(Tests, HasWideChars) {
  EXPECT_FALSE(hasWideChars("plain"));
  EXPECT_FALSE(hasWideChars("caf\xC3\xA9 \xC3\xBF"));  // U+00E9, U+00FF
  EXPECT_TRUE(hasWideChars("\xC4\x80"));               // U+0100
  EXPECT_TRUE(hasWideChars("\xE2\x82\xAC"));           // euro sign
}

// The first 128 entries change only a..z. The upper half comes from the current code page, here
// Windows-1252, where y-diaeresis has its capital at 9F. Bytes with no single-byte capital map to
// themselves.
TEST(CaseTable, AsciiPlainRestFromTheCodePage) {
  auto t = upperCaseTable();
  for (int b = 0; b < 128; ++b) {
    int expected = (b >= 'a' && b <= 'z') ? b - 32 : b;
    EXPECT_EQ((*t)[b], expected) << b;
  }
  EXPECT_EQ((*t)[0xE9], 0xC9);  // e-acute
  EXPECT_EQ((*t)[0x9A], 0x8A);  // s-caron (Windows-1252)
  EXPECT_EQ((*t)[0xFF], 0x9F);  // y-diaeresis -> its capital at 0x9F
  EXPECT_EQ((*t)[0xDF], 0xDF);  // sharp s has no single-byte capital
  EXPECT_EQ((*t)[0xF7], 0xF7);  // division sign
}

// Under ISO-8859-2, B1 folds to A1, and the ignore-case replace uses the rebuilt table. After
// switching back, B1 is a caseless sign again. The first assert makes sure the page is back at the
// default before the test starts.
TEST(CaseTable, RebuiltWhenTheCodePageChanges) {
  ASSERT_EQ(ansiCodePage(), "WINDOWS-1252");
  setAnsiCodePage("ISO-8859-2");
  auto latin2 = upperCaseTable();
  EXPECT_EQ((*latin2)[0xB1], 0xA1);  // a-ogonek
  EXPECT_EQ(fastStringReplace("\xB1", "\xA1", "x", rfIgnoreCase), "x");
  setAnsiCodePage("WINDOWS-1252");
  auto cp1252 = upperCaseTable();
  EXPECT_EQ((*cp1252)[0xB1], 0xB1);  // plus-minus sign
}

// Four threads fold case while each one sometimes rebuilds the table, and every lookup must still
// find "ABC" at 3.
TEST(CaseTable, ConcurrentFirstUseIsSafe) {
  buildUpperCaseTable();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] {
      for (int k = 0; k < 200; ++k) {
        EXPECT_EQ(ansiPosIgnoreCase("ABC", "xxabc", 1), 3);
        if (k % 50 == 0) buildUpperCaseTable();
      }
    });
  }
  for (auto& t : threads) t.join();
}

// growIntArray only lengthens the array, fills with -1 or else 0, and ignores a negative size.
TEST(IntArrays, GrowItemFillSort) {
  TIntegerArray a = {5, 6, 7};
  growIntArray(a, 2, -1);
  EXPECT_EQ(a, (TIntegerArray{5, 6, 7}));  // never shortens
  growIntArray(a, 5, -1);
  EXPECT_EQ(a, (TIntegerArray{5, 6, 7, -1, -1}));
  growIntArray(a, 6, 3);
  EXPECT_EQ(a.back(), 0);  // any fill other than -1 means 0
  growIntArray(a, -4, -1);
  EXPECT_EQ(a.size(), 6u);

  TIntegerArray b = {10, 11, 12};
  // intArrayItem counts from 1, so index 0, a negative index and an index past the end all give
  // the default.
  EXPECT_EQ(intArrayItem(b, 0, -9), -9);  // index 0 gives the default
  EXPECT_EQ(intArrayItem(b, 1, -9), 11);
  EXPECT_EQ(intArrayItem(b, 2, -9), 12);
  EXPECT_EQ(intArrayItem(b, 3, -9), -9);
  EXPECT_EQ(intArrayItem(b, -1, -9), -9);

  int32_t buf[5] = {1, 1, 1, 1, 1};
  // fillIntegers writes count values from the pointer and leaves the values around them untouched;
  // a null pointer does nothing.
  fillIntegers(buf + 1, 3, 8);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[3], 8);
  EXPECT_EQ(buf[4], 1);
  fillIntegers(nullptr, 3, 8);

  // Sorting is by byte value and case-sensitive: the empty string first, capitals before
  // lowercase, and E9 last.
  TAnsiStringArray keys = {"b", "B", "a", "ab", "\xE9", ""};
  sortAnsiStrings(keys);
  EXPECT_EQ(keys, (TAnsiStringArray{"", "B", "a", "ab", "b", "\xE9"}));
}

}  // namespace
