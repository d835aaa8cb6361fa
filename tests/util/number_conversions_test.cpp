/*
 * Pins down the formatting and parsing helpers case by case. It covers decimal, zero-padded and
 * hex output, hex dumps with line breaks, and dates from day counts. It also covers
 * string-to-number parsers that differ in strictness, in whether they wrap or fall back to the
 * default, and in which prefixes and spaces they accept.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "utils.h"

namespace {

using std::string;

TEST(NumberFormatting, IntToAnsi) {
  EXPECT_EQ(intToAnsi(0), "0");
  EXPECT_EQ(intToAnsi(123), "123");
  EXPECT_EQ(intToAnsi(-7), "-7");
  EXPECT_EQ(intToAnsi(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(intToAnsi(std::numeric_limits<int32_t>::max()), "2147483647");
  EXPECT_EQ(int64ToAnsi(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(int64ToAnsi(10000000000LL), "10000000000");
}

struct PadCase {
  int64_t value;
  int32_t width;
  const char* expected;
};

// The zeros added are the width minus the digit count, capped at ten. For example, 123 at width 10
// gets 7, while 1 at width 20 would get 19 but gets 10.
TEST(NumberFormatting, ZeroPadNeverAddsMoreThanTenZeros) {
  const PadCase cases[] = {
      {123, 10, "0000000123"},
      {-5, 10, "0000000000"},    // negative: the digits "0", then filled
      {65535, 5, "65535"},
      {123456, 5, "123456"},     // never cut
      {0, 5, "00000"},
      {7, 0, "7"},
      {7, -3, "7"},
      {1, 20, "00000000001"},    // ten zeros at most
      {-1, 20, "00000000000"},
  };
  for (const PadCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " width " + std::to_string(c.width));
    EXPECT_EQ(zeroPadInt64(c.value, c.width), c.expected);
    if (c.value >= std::numeric_limits<int32_t>::min() && c.value <= std::numeric_limits<int32_t>::max()) {
      EXPECT_EQ(zeroPadInt(static_cast<int32_t>(c.value), c.width), c.expected);
    }
  }
  EXPECT_EQ(zeroPadInt64(12345678901LL, 10), "12345678901");
}

TEST(NumberFormatting, IntToHexAnsiTakesTheValueUnsigned) {
  EXPECT_EQ(intToHexAnsi(10, 2), "0A");
  EXPECT_EQ(intToHexAnsi(255, 1), "FF");
  // -1 is taken as its 32-bit unsigned value, eight F digits. The width only sets a minimum number
  // of digits.
  EXPECT_EQ(intToHexAnsi(-1, 2), "FFFFFFFF");
  EXPECT_EQ(intToHexAnsi(0, 1), "0");
  EXPECT_EQ(intToHexAnsi(0, 4), "0000");
  EXPECT_EQ(intToHexAnsi(0x1A3, 1), "1A3");
  EXPECT_EQ(intToHexAnsi(0x80000000u, 2), "80000000");
}

TEST(NumberFormatting, BytesToHexBreaksAfterEveryNPlusOneBytes) {
  string seventy(70, '\xAB');
  // With 32, a break follows every 33 bytes: 66 hex characters, then CRLF at 66, the next at 66 +
  // 2 + 66 = 134, and the last 4 bytes as 8 characters from 136.
  string hex = bytesToHex(seventy, 32);
  ASSERT_EQ(hex.size(), 140u + 4u);
  EXPECT_EQ(hex.substr(66, 2), "\r\n");
  EXPECT_EQ(hex.substr(134, 2), "\r\n");
  EXPECT_EQ(hex.substr(136), "ABABABAB");
  string thirtyThree = bytesToHex(string(33, '\x01'), 32);
  EXPECT_EQ(thirtyThree.size(), 68u);
  EXPECT_EQ(thirtyThree.substr(66), "\r\n");
  // A width of 0 or less writes no breaks.
  EXPECT_EQ(bytesToHex(string(100, '\0'), -1), string(200, '0'));
  EXPECT_EQ(bytesToHex(string(100, '\0'), 0), string(200, '0'));
  EXPECT_EQ(bytesToHex(string("\x00\x7F\x80\xFF", 4), -1), "007F80FF");
  EXPECT_EQ(bytesToHex("", 32), "");
  EXPECT_EQ(bytesToHex("ab", 1), "6162\r\n");
}

TEST(NumberFormatting, FormatDateTime) {
  // 45000.5 days after 1899-12-30 is 2023-03-15 12:00.
  EXPECT_EQ(formatDateTimeAnsi("yyyymmddhhnnss", 45000.5), "20230315120000");
  // The fraction is the time of day: .75 of 24 hours is 18:00.
  EXPECT_EQ(formatDateTimeAnsi("yyyy/mm/dd hh:nn:ss", 45000.75), "2023/03/15 18:00:00");
  // Text in double quotes is copied as it stands, and day 0 falls in 1899.
  EXPECT_EQ(formatDateTimeAnsi("\"D:\"yyyy", 0), "D:1899");
  EXPECT_EQ(formatDateTimeAnsi("yyyy-mm-dd", 25569), "1970-01-01");
  EXPECT_EQ(formatDateTimeAnsi("yyyy-mm-dd", 36585), "2000-02-29");
}

TEST(NumberParsing, AnsiStrToIntFastWrapsIn32Bits) {
  // Digits are summed as c - '0' in 32-bit arithmetic without checks, so "12a" is 12 * 10 + 49 =
  // 169.
  const std::pair<const char*, int32_t> cases[] = {
      {"-42", -42}, {"", 0}, {"-", 0}, {"0", 0}, {"2147483647", 2147483647},
      {"2147483648", std::numeric_limits<int32_t>::min()},  // wraps, no UB
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"4294967296", 0}, {"12a", 169},                      // unchecked digits
      {"99999999999999999999", 1661992959},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ansiStrToIntFast(text), expected);
  }
}

TEST(NumberParsing, AnsiStrToIntDef) {
  // A "$" prefix reads hex, and a bad hex digit gives the default 7. A stray letter in decimal
  // ("12a") is summed like ansiStrToIntFast, and a sign or "$" with no digits gives 0.
  const std::pair<const char*, int32_t> cases[] = {
      {"$1f", 31}, {"$1F", 31}, {"$1g", 7}, {"-$10", -16}, {"", 7}, {"-", 0},
      {"12a", 169}, {"$", 0}, {"-$", 0}, {"-$z", 7}, {"$FFFFFFFF", -1},
      {"$100000000", 0},  // 32-bit arithmetic
      {"-17", -17}, {"0042", 42},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ansiStrToIntDef(text, 7), expected);
  }
}

TEST(NumberParsing, AnsiStrToInt64DefIsStrict) {
  // Only leading spaces are allowed, not tabs or trailing spaces. "$" and "0x" both read hex, a
  // 64-bit overflow gives the default 5, and sixteen F digits wrap to -1.
  const std::pair<const char*, int64_t> cases[] = {
      {"12", 12}, {"  12", 12}, {"-12", -12}, {"+12", 12}, {"$FF", 255}, {"0x10", 16},
      {"-0x10", -16}, {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", 5},  // overflow
      {"", 5}, {" ", 5}, {"-", 5}, {"12 ", 5}, {"1.5", 5}, {"12a", 5}, {"$", 5}, {"0x", 5},
      {"\t12", 5}, {"$FFFFFFFFFFFFFFFF", -1}, {"$1FFFFFFFFFFFFFFFF", 5},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ansiStrToInt64Def(text, 5), expected);
  }
}

TEST(NumberParsing, PcharToIntDef) {
  // Leading spaces are accepted but no sign, so "-42" and "+1" give the default. Blank or empty
  // text gives 0, and values beyond 32 bits are kept.
  const std::pair<const char*, int64_t> cases[] = {
      {"  42", 42}, {"-42", 9}, {"42 ", 9}, {"   ", 0}, {"", 0}, {"\t42", 9},
      {"12345678901", 12345678901LL}, {"+1", 9},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(pcharToIntDef(text, 9), expected);
  }
  EXPECT_EQ(pcharToIntDef(nullptr, 9), 9);
}

TEST(NumberParsing, AnsiStrToFloatDefIsLocaleFreeAndWhole) {
  // Surrounding spaces are allowed and only "." is a decimal point, whatever the locale.
  // Infinities, NaN, overflow and hex give the default.
  const std::pair<const char*, double> cases[] = {
      {"1.5", 1.5}, {"+17", 17}, {"  2.25 ", 2.25}, {".5", 0.5}, {"5.", 5}, {"-.5", -0.5},
      {"1e3", 1000}, {"inf", -1}, {"nan", -1}, {"-inf", -1}, {"1.2.3", -1}, {"1,5", -1},
      {"", -1}, {"+", -1}, {"+-1", -1}, {"abc", -1}, {"1e999", -1}, {"0x10", -1},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_DOUBLE_EQ(ansiStrToFloatDef(text, -1), expected);
  }
}

TEST(NumberParsing, AnsiStrToBoolDef) {
  EXPECT_TRUE(ansiStrToBoolDef("TRUE", false));
  EXPECT_TRUE(ansiStrToBoolDef("true", false));
  EXPECT_FALSE(ansiStrToBoolDef("False", true));
  EXPECT_FALSE(ansiStrToBoolDef("0", true));
  // Nonzero numbers count as true, and true or false match regardless of case. Other text, like
  // "yes", gives the default.
  EXPECT_TRUE(ansiStrToBoolDef("-2.5", false));
  EXPECT_TRUE(ansiStrToBoolDef("yes", true));
  EXPECT_FALSE(ansiStrToBoolDef("yes", false));
}

}  // namespace
