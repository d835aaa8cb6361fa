/*
 * Tests the CRC-32 helpers and the option-list parsing. The options cover quoted command-line
 * words, counting and reading key=value options, splitting on a separator, and stepping through
 * separated tokens.
 */
#include <gtest/gtest.h>

#include <string>

#include "scratch_dir.h"
#include "utils.h"

namespace {

using std::string;

// crc32Update carries the raw running value, so the caller starts at FFFFFFFF and inverts at the
// end to get the standard check value.
TEST(Crc32, StandardCheckValue) {
  EXPECT_EQ(crc32OfString("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32OfString(""), 0u);
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : string("123456789")) crc = crc32Update(static_cast<uint8_t>(c), crc);
  EXPECT_EQ(~crc, 0xCBF43926u);
}

TEST(Crc32, FileWithPrefixEqualsStringOfBoth) {
  ScratchDir dir;
  // Sizes around 64 KiB and above test whether a file read in pieces hashes the same as one
  // string. The prefix is hashed before the file bytes.
  for (size_t size : {size_t{0}, size_t{1}, size_t{65534}, size_t{65535}, size_t{65536}, size_t{200000}}) {
    SCOPED_TRACE(size);
    string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    string file = dir.write(std::to_string(size) + ".bin", bytes);
    EXPECT_EQ(crc32OfFile(file, "<</Length1 5>>"), crc32OfString("<</Length1 5>>" + bytes));
  }
  // A missing file adds no bytes, leaving the CRC of the prefix alone.
  EXPECT_EQ(crc32OfFile(dir.file("missing"), "P"), crc32OfString("P"));
}

// Quotes join text and are dropped. An empty "" pair yields nothing, so the next word is taken. An
// open quote runs to the end, and bytes below 0x20 separate words.
TEST(OptionList, NextCommandLineWord) {
  struct Case {
    const char* text;
    const char* word;
    const char* rest;
  };
  const Case cases[] = {
      {"  abc def", "abc", " def"},
      {"a\"b c\"d e", "ab cd", " e"},
      {"\"\" word", "word", ""},
      {"   \t ", "", ""},
      {"", "", ""},
      {"\"open quote", "open quote", ""},
      {"\x01x\x1Fy", "x", "\x1Fy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    string word = "junk";
    const char* rest = nextCommandLineWord(c.text, word);
    EXPECT_EQ(word, c.word);
    EXPECT_STREQ(rest, c.rest);
  }
}

// Words without "=" join the option before them, and leading words join option 0. Gaps keep only
// their leading blanks, and a gap that starts with a tab collapses entirely.
TEST(OptionList, CountAndOptions) {
  const string list = "destpage=3 title=Chapter two zoom=150";
  EXPECT_EQ(optionCount(list), 3);  // four words, minus one
  EXPECT_EQ(optionCount("a b c"), 2);
  EXPECT_EQ(optionCount("single"), 0);
  EXPECT_EQ(optionCount(""), 0);
  EXPECT_EQ(getOption(list, 0), "destpage=3");
  EXPECT_EQ(getOption(list, 1), "title=Chapter two");
  EXPECT_EQ(getOption(list, 2), "zoom=150");
  EXPECT_EQ(getOption(list, 3), "");
  EXPECT_EQ(getOption(list, 9), "");
  EXPECT_EQ(getOption("title=a  b", 0), "title=a  b");      // two blanks stay two
  EXPECT_EQ(getOption("title=a\t b", 0), "title=ab");       // a gap that starts with a tab adds nothing
  EXPECT_EQ(getOption("title=a \tb", 0), "title=a b");      // only the leading blanks survive
  EXPECT_EQ(getOption("first second k=v", 0), "first second");
  EXPECT_EQ(getOption("first second k=v", 1), "k=v");
  EXPECT_EQ(getOption("t=\"x = y\" z=1", 0), "t=x = y");
  EXPECT_EQ(getOption("", 0), "");
}

// With '=' only the first separator splits. With ',' empty middle parts are dropped, though "a,,"
// keeps one empty tail. The list is cleared first, so "junk" does not survive.
TEST(OptionList, SplitAnsiString) {
  struct Case {
    const char* text;
    char sep;
    AnsiStringList parts;
  };
  const Case cases[] = {
      {"a,,b", ',', {"a", "b"}},
      {"a,,", ',', {"a", ""}},
      {",a", ',', {"a"}},
      {"k=v=w", '=', {"k", "v=w"}},
      {"k==", '=', {"k", "="}},
      {"k=", '=', {"k"}},
      {"", '=', {}},
      {"a,b,c", ',', {"a", "b", "c"}},
      {"a=b", ',', {"a=b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AnsiStringList parts = {"junk"};
    splitAnsiString(c.text, c.sep, parts);
    EXPECT_EQ(parts, c.parts);
  }
}

// index counts from 1. Leading separators are skipped, and index is left just past the separator
// that ends the token, at 6 after "ab". At the end the token comes back empty.
TEST(OptionList, NextSeparatedToken) {
  string token;
  int32_t index = 1;
  nextSeparatedToken(token, ",,ab,c", ',', index);
  EXPECT_EQ(token, "ab");
  EXPECT_EQ(index, 6);
  nextSeparatedToken(token, ",,ab,c", ',', index);
  EXPECT_EQ(token, "c");
  EXPECT_EQ(index, 7);
  nextSeparatedToken(token, ",,ab,c", ',', index);
  EXPECT_EQ(token, "");
}

}  // namespace
