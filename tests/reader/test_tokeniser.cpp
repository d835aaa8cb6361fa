// Lexer: token table, the probes of the open sequence and the error texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Tokeniser.h"
#include "pdf_exception.h"

namespace {

struct Tok {
  int32_t type;
  std::string text;
};

// Lexes the whole input with nextToken, or with nextValidToken when valid is set, and collects
// each token until a call returns false.
std::vector<Tok> lexAll(const std::string& data, bool valid = false) {
  TPDFTokeniser t(data);
  std::vector<Tok> out;
  // The guard caps the loop at 1000 tokens, so a lexer that never reports the end cannot hang the
  // test.
  for (int guard = 0; guard < 1000; ++guard) {
    bool more = valid ? t.nextValidToken() : t.nextToken();
    if (!more) break;
    // A reference has no text of its own, so its number and generation are joined: "12 0 R"
    // becomes "12,0", and one string comparison checks both.
    if (t.getTokenType() == TOKEN_REFERENCE)
      out.push_back({TOKEN_REFERENCE, std::to_string(t.getReference()) + "," + std::to_string(t.getGeneration())});
    else
      out.push_back({t.getTokenType(), t.getStringValue()});
  }
  // Reaching the 1000-token cap leaves some other token type here, so this check also tells a real
  // end of data from a loop that was cut off.
  EXPECT_EQ(t.getTokenType(), TOKEN_EOF);
  return out;
}

// One table row: a name used in failure messages and in the generated test name, the input, and
// every token expected, in order.
struct LexCase {
  const char* name;
  std::string input;
  std::vector<Tok> expected;
};

class LexTable : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexTable, Tokens) {
  const LexCase& c = GetParam();
  auto got = lexAll(c.input);
  // The sizes are compared first, so the loop below never indexes past either list.
  ASSERT_EQ(got.size(), c.expected.size()) << c.name;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].type, c.expected[i].type) << c.name << " token " << i;
    EXPECT_EQ(got[i].text, c.expected[i].text) << c.name << " token " << i;
  }
}

// A one-byte string holding NUL; a string literal cannot carry it in the middle, because the const
// char* constructor stops at the first NUL.
const std::string kNul(1, '\0');

// Each row pins one lexer rule. In "\\0612" the escape reads the octal digits 061 as '1' and
// leaves '2' as a plain character, and "\\777" (511) wraps to 0xFF. In "<414>" the odd final digit
// is padded with 0 and gives 0x40, '@'.
INSTANTIATE_TEST_SUITE_P(
    Tokeniser, LexTable,
    ::testing::Values(
        LexCase{"nested parens", "(a(b)c)", {{TOKEN_STRING, "a(b)c"}}},
        LexCase{"escaped close paren", "(a\\)b)", {{TOKEN_STRING, "a)b"}}},
        LexCase{"octal escapes", "(\\101\\0612)", {{TOKEN_STRING, "A12"}}},
        LexCase{"octal mod 256", "(\\777)", {{TOKEN_STRING, "\xFF"}}},
        LexCase{"unknown escape", "(\\q)", {{TOKEN_STRING, "q"}}},
        LexCase{"simple escapes", "(\\n\\r\\t\\b\\f\\\\)", {{TOKEN_STRING, "\n\r\t\b\f\\"}}},
        LexCase{"continuation CRLF", "(ab\\\r\ncd)", {{TOKEN_STRING, "abcd"}}},
        LexCase{"continuation lone CR", "(ab\\\rcd)", {{TOKEN_STRING, "abcd"}}},
        LexCase{"continuation LF", "(ab\\\ncd)", {{TOKEN_STRING, "abcd"}}},
        LexCase{"bare CR becomes LF", "(a\rb\r\nc)", {{TOKEN_STRING, "a\nb\nc"}}},
        LexCase{"hex with blanks", "<41 4\n2>", {{TOKEN_STRING, "AB"}}},
        LexCase{"hex odd digit", "<414>", {{TOKEN_STRING, std::string("A@")}}},
        LexCase{"hex empty", "<>", {{TOKEN_STRING, ""}}},
        LexCase{"hex NUL skipped", "<4" + kNul + "1>", {{TOKEN_STRING, "A"}}},
        LexCase{"name kept as written", "/A#20B", {{TOKEN_NAME, "A#20B"}}},
        LexCase{"empty name", "/ /B", {{TOKEN_NAME, ""}, {TOKEN_NAME, "B"}}},
        LexCase{"names back to back", "/A/B", {{TOKEN_NAME, "A"}, {TOKEN_NAME, "B"}}},
        LexCase{"exponent is a keyword", "1e5", {{TOKEN_NUMBER, "1"}, {TOKEN_KEYWORD, "e5"}}},
        LexCase{"double minus", "--5", {{TOKEN_NUMBER, "-"}, {TOKEN_NUMBER, "-5"}}},
        LexCase{"reals", "-.5 +3. 0.25", {{TOKEN_NUMBER, "-.5"}, {TOKEN_NUMBER, "+3."}, {TOKEN_NUMBER, "0.25"}}},
        LexCase{"delimiters", "[<<>>]", {{TOKEN_ARRAY_START, ""}, {TOKEN_DICT_START, ""}, {TOKEN_DICT_END, ""}, {TOKEN_ARRAY_END, ""}}},
        LexCase{"booleans and keywords", "true false null obj", {{TOKEN_BOOLEAN, "true"}, {TOKEN_BOOLEAN, "false"}, {TOKEN_KEYWORD, "null"}, {TOKEN_KEYWORD, "obj"}}},
        LexCase{"braces are regular", "{a}", {{TOKEN_KEYWORD, "{a}"}}},
        LexCase{"stray close paren starts keyword", ")x y", {{TOKEN_KEYWORD, ")x"}, {TOKEN_KEYWORD, "y"}}},
        LexCase{"comment", "%hello\r\n12", {{TOKEN_COMMENT, ""}, {TOKEN_NUMBER, "12"}}},
        LexCase{"NUL is white space", "1" + kNul + "2", {{TOKEN_NUMBER, "1"}, {TOKEN_NUMBER, "2"}}},
        LexCase{"token ends at data end", "abc", {{TOKEN_KEYWORD, "abc"}}},
        LexCase{"number before delimiter", "12/N", {{TOKEN_NUMBER, "12"}, {TOKEN_NAME, "N"}}}),
    [](const ::testing::TestParamInfo<LexCase>& i) {
      // Every character that is not a letter or digit becomes '_', so the row "nested parens" runs
      // as nested_parens.
      std::string n = i.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Tokeniser, NextValidTokenFoldsReferencesAndBacktracks) {
  // "12 0 obj" is not a reference, so 12 comes back alone, and 0 and obj are lexed again on later
  // calls; six tokens in all.
  auto toks = lexAll("12 0 R 12 0 obj 7 % c\n 3 R 5", true);
  ASSERT_EQ(toks.size(), 6u);
  EXPECT_EQ(toks[0].type, TOKEN_REFERENCE);
  EXPECT_EQ(toks[0].text, "12,0");
  // "12 0 obj": the first number alone, the position after it.
  EXPECT_EQ(toks[1].type, TOKEN_NUMBER);
  EXPECT_EQ(toks[1].text, "12");
  EXPECT_EQ(toks[2].text, "0");
  EXPECT_EQ(toks[3].text, "obj");
  // Comments between the parts of a reference are skipped.
  EXPECT_EQ(toks[4].type, TOKEN_REFERENCE);
  EXPECT_EQ(toks[4].text, "7,3");
  EXPECT_EQ(toks[5].text, "5");

  TPDFTokeniser t(std::string("12 0 obj"));
  ASSERT_TRUE(t.nextValidToken());
  // 2 is the offset just past "12"; the look-ahead over "0" and "obj" is undone.
  EXPECT_EQ(t.getFilePointer(), 2);

  // A sign gives the default numbers.
  TPDFTokeniser s(std::string("-1 +2 R"));
  ASSERT_TRUE(s.nextValidToken());
  EXPECT_EQ(s.getTokenType(), TOKEN_REFERENCE);
  // The signed object number -1 is kept, while the generation written as +2 comes back as 0.
  EXPECT_EQ(s.getReference(), -1);
  EXPECT_EQ(s.getGeneration(), 0);
}

// nextValidToken looks past a number only as far as "n g R" can go: what it
// hands out, the position after each token and the errors are those of
// reading every token ahead.
TEST(Tokeniser, NextValidTokenLooksAheadOnlyAsFarAsNeeded) {
  // Everything a caller can observe after one call: type, text, whether a string was hex, and the
  // position after the token. The defaulted == compares all four.
  struct Seen {
    int32_t type;
    std::string text;
    bool hex;
    int64_t end;
    bool operator==(const Seen&) const = default;
  };
  // isHexString is asked only for string tokens, so every other token compares with hex false.
  auto seen = [](TPDFTokeniser& t) {
    return Seen{t.getTokenType(), t.getStringValue(), t.getTokenType() == TOKEN_STRING && t.isHexString(),
                t.getFilePointer()};
  };
  // No references in the data: nextValidToken gives the plain lexer's tokens
  // without the comments.
  const std::string data =
      "[1 2.5 <41> 3 (a b) 4 %c\n5 /N 6 -7 true 8 <<>> 9 0 obj 10 11 Rx 12 13 ) 14\t\r\n15 ]16";
  // plain drops comments because nextValidToken skips them. The data puts numbers before strings,
  // names, booleans, "0 obj", "Rx" and a stray ")", so each look-ahead path runs without ever
  // forming a reference.
  std::vector<Seen> plain, valid;
  TPDFTokeniser p(data);
  while (p.nextToken())
    if (p.getTokenType() != TOKEN_COMMENT) plain.push_back(seen(p));
  TPDFTokeniser v(data);
  while (v.nextValidToken()) valid.push_back(seen(v));
  // The sizes are compared first, so valid[i] is never read past its end.
  ASSERT_EQ(valid.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(valid[i] == plain[i]) << "token " << i;

  // A comment between the parts of a reference; a caller reading on with
  // nextToken still sees it.
  TPDFTokeniser c(std::string("1 %c\n2 %d\nR 4 %e\n5"));
  ASSERT_TRUE(c.nextValidToken());
  EXPECT_EQ(c.getTokenType(), TOKEN_REFERENCE);
  // The second call peeks past "4" over "%e" and "5". It must restore the position to just after
  // "4", which the nextToken below proves by finding the comment.
  ASSERT_TRUE(c.nextValidToken());
  EXPECT_EQ(c.getStringValue(), "4");
  ASSERT_TRUE(c.nextToken());
  EXPECT_EQ(c.getTokenType(), TOKEN_COMMENT);

  // A token after the number that cannot be lexed fails the number's call.
  for (const char* bad : {"1 <zz>", "1 2 <zz>", "1 2 (open", "1 >x", "1 2 > "}) {
    TPDFTokeniser b{std::string(bad)};
    EXPECT_THROW(b.nextValidToken(), EPDFError) << bad;
  }
}

// The position is where reading stopped. For "(abc" it is 4, the data end. For "   >a" it is 5,
// past the 'a' read after the '>'.
TEST(Tokeniser, LexicalErrorsCarryOperationAndPosition) {
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {"(abc", "NextToken Error reading string at file pointer 4"},
      {"<41", "nextToken Error reading AnsiString at file pointer 3"},
      {"<4x>", "nextToken Error reading AnsiString at file pointer 3"},
      {"   >a", "nextToken > not expected at file pointer 5"},
  };
  for (const auto& c : cases) {
    TPDFTokeniser t(c.input);
    try {
      t.nextToken();
      ADD_FAILURE() << "no error for " << c.input;
    } catch (const EPDFError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(Tokeniser, Conversions) {
  // strToInt64Def accepts decimal digits only, leading zeros included. Any other character, an
  // empty string or a value past int64 gives the default, and 3000000000 checks a result wider
  // than 32 bits.
  EXPECT_EQ(TPDFTokeniser::strToInt64Def("0000012345", -1), 12345);
  EXPECT_EQ(TPDFTokeniser::strToInt64Def("12a", -1), -1);
  EXPECT_EQ(TPDFTokeniser::strToInt64Def("", -1), -1);
  EXPECT_EQ(TPDFTokeniser::strToInt64Def("99999999999999999999", -1), -1);
  EXPECT_EQ(TPDFTokeniser::strToInt64Def("3000000000", -1), 3000000000LL);
  // pcharToIntDef skips leading blanks but rejects a sign or a trailing blank; blanks alone give
  // 0, not the default.
  EXPECT_EQ(TPDFTokeniser::pcharToIntDef("  42", 9), 42);
  EXPECT_EQ(TPDFTokeniser::pcharToIntDef("-42", 9), 9);
  EXPECT_EQ(TPDFTokeniser::pcharToIntDef("42 ", 9), 9);
  EXPECT_EQ(TPDFTokeniser::pcharToIntDef("  ", 9), 0);
  // ansiStrToIntDef takes a sign and a '$' hex prefix: "$1F" is 31.
  EXPECT_EQ(TPDFTokeniser::ansiStrToIntDef("-12", 0), -12);
  EXPECT_EQ(TPDFTokeniser::ansiStrToIntDef("$1F", 0), 31);
  // doubleValue converts the current number token, here a negative real.
  TPDFTokeniser t(std::string("-0.5"));
  t.nextToken();
  EXPECT_DOUBLE_EQ(t.doubleValue(), -0.5);
}

TEST(Tokeniser, HeaderProbe) {
  struct Case {
    std::string data;
    std::string version;
  } cases[] = {
      {"%PDF-2.0\n", "2.0"},
      {"%PDF-X\n", "1.5"},
      {std::string(900, ' ') + "%PDF-1.4\n", "1.4"},
  };
  for (const auto& c : cases) {
    TPDFTokeniser t(c.data);
    // The version text after "%PDF-" is returned, "1.5" when none can be read, and a header 900
    // bytes in is still found.
    EXPECT_EQ(t.checkPDFHeader(), c.version);
    EXPECT_EQ(t.getStringValue().size(), 1024u);  // the window the reader keeps
  }
  // With 1100 blanks first, the header starts beyond the first 1024 bytes, so the probe throws.
  TPDFTokeniser bad(std::string(1100, ' ') + "%PDF-1.4");
  EXPECT_THROW(bad.checkPDFHeader(), EPDFError);
  TPDFTokeniser fdf(std::string("%FDF-1.2\n"));
  EXPECT_EQ(fdf.checkFDFHeader(), "1.2");
  try {
    // Data with no header at all fails with this fixed message.
    TPDFTokeniser t(std::string("hello"));
    t.checkPDFHeader();
    ADD_FAILURE();
  } catch (const EPDFError& e) {
    EXPECT_STREQ(e.what(), "invalid PDF document!");
  }
}

TEST(Tokeniser, StartXrefProbe) {
  // In the last 1024 bytes: the last occurrence wins.
  std::string small = "%PDF-1.4\nstartxref\n1\n%%EOF\nstartxref\n9\n%%EOF\n";
  TPDFTokeniser a(small);
  // The result is the offset of the keyword itself, here the second of the two.
  EXPECT_EQ(a.getStartXref(), static_cast<int64_t>(small.rfind("startxref")));

  // More than 1024 bytes of garbage after it: the forward search finds it.
  std::string tail = "%PDF-1.4\nstartxref\n5\n%%EOF\n" + std::string(3000, 'z');
  TPDFTokeniser b(tail);
  // 9 is the length of "%PDF-1.4\n", the keyword's own offset, not the 5 written after it.
  EXPECT_EQ(b.getStartXref(), 9);
  // Of several, the last: an update cut short leaves its older revisions'.
  std::string updated = "%PDF-1.4\nstartxref\n5\n%%EOF\nstartxref\n6\n%%EOF\n" + std::string(3000, 'z');
  TPDFTokeniser u(updated);
  EXPECT_EQ(u.getStartXref(), static_cast<int64_t>(updated.rfind("startxref")));

  // Linearized: the first hit (and its whole 8 KiB block) is passed over.
  std::string lin = "%PDF-1.4\n1 0 obj<</Linearized 1>>endobj\nstartxref\n5\n" + std::string(10000, 'z') +
                    "startxref\n77\n" + std::string(3000, 'z');
  TPDFTokeniser c(lin);
  EXPECT_EQ(c.getStartXref(), static_cast<int64_t>(lin.rfind("startxref")));

  TPDFTokeniser none(std::string("%PDF-1.4\nnothing here"));
  try {
    none.getStartXref();
    ADD_FAILURE();
  } catch (const EPDFError& e) {
    // Only the prefix is compared, because the message ends with the position.
    EXPECT_EQ(std::string(e.what()).rfind("getStartXref PDF startxref not found at file pointer", 0), 0u);
  }
}

TEST(Tokeniser, FindInStreamAcrossBlockBoundary) {
  std::string data(8190, 'a');
  data += "xref";  // straddles the 8192-byte block boundary
  data += std::string(100, 'b');
  TPDFTokeniser t(data);
  // The match is found at 8190, though its four bytes split two and two across the 8192-byte
  // boundary.
  EXPECT_EQ(t.findInStream("xref"), 8190);
  t.Seek(0);
  // A text that is not found gives 0.
  EXPECT_EQ(t.findInStream("nothere"), 0);
}

TEST(Tokeniser, XrefLines) {
  // 20-byte entries (CR LF, blank LF) and a 19-byte one ending in a lone LF.
  std::string data = "0000000017 00000 n\r\n0000000042 00003 n \n0000000000 65535 f\n0000000099 00000 n\r\n";
  TPDFTokeniser t(data);
  // Each call parses offset, generation and keyword, then steps past the entry whichever line
  // ending it has.
  XrefLine a = t.readXrefLine();
  EXPECT_EQ(a.offset, 17);
  EXPECT_EQ(a.gen, 0);
  EXPECT_EQ(a.keyword, 'n');
  XrefLine b = t.readXrefLine();
  EXPECT_EQ(b.offset, 42);
  EXPECT_EQ(b.gen, 3);
  XrefLine c = t.readXrefLine();
  EXPECT_EQ(c.offset, 0);
  EXPECT_EQ(c.gen, 65535);
  EXPECT_EQ(c.keyword, 'f');
  XrefLine d = t.readXrefLine();
  EXPECT_EQ(d.offset, 99);
  EXPECT_EQ(d.keyword, 'n');
}

TEST(Tokeniser, LineSegments) {
  std::string data = std::string("  ") + '\0' + "short\r\n" + std::string(100, 'L') + "\rnext\r\rlast";
  TPDFTokeniser t(data);
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  ASSERT_TRUE(t.readLineSegment(buf, sizeof buf, true));
  // With the flag set, leading blanks and the NUL are skipped and " X" follows the text, seven
  // bytes in all.
  EXPECT_EQ(std::string(buf, 7), "short X");
  EXPECT_EQ(buf[7], '#');  // the buffer is not cleared
  // A long line: 16 bytes kept, no room for the sentinel, the rest skipped.
  ASSERT_TRUE(t.readLineSegment(buf, sizeof buf, true));
  EXPECT_EQ(std::string(buf, 16), std::string(16, 'L'));
  // After "next" the empty line between the two CRs is skipped, so this call gives "last", and the
  // next returns false at the data end.
  ASSERT_TRUE(t.readLineSegment(buf, sizeof buf, true));
  EXPECT_EQ(std::string(buf, 6), "next X");
  ASSERT_TRUE(t.readLineSegment(buf, sizeof buf, true));
  EXPECT_EQ(std::string(buf, 6), "last X");
  EXPECT_FALSE(t.readLineSegment(buf, sizeof buf, true));

  // A CR as the last byte ends the line without stepping back.
  TPDFTokeniser cr(std::string("abc\r"));
  ASSERT_TRUE(cr.readLineSegment(buf, sizeof buf, true));
  // 4 is the data size: the CR is consumed with nothing after it to look at.
  EXPECT_EQ(cr.getFilePointer(), 4);
  EXPECT_FALSE(cr.readLineSegment(buf, sizeof buf, true));
}

TEST(Tokeniser, ObjectStartLines) {
  // The number and generation come back when the text opens with "n g obj", even with a dictionary
  // glued on. A reference, a missing generation, a longer keyword or text that fails to lex give
  // an empty array.
  EXPECT_EQ(TPDFTokeniser::checkObjectStart("12 0 obj"), (TIntegerArray{12, 0}));
  EXPECT_EQ(TPDFTokeniser::checkObjectStart("12 0 obj<</A 1>>"), (TIntegerArray{12, 0}));
  EXPECT_TRUE(TPDFTokeniser::checkObjectStart("12 0 R").empty());
  EXPECT_TRUE(TPDFTokeniser::checkObjectStart("12 obj").empty());
  EXPECT_TRUE(TPDFTokeniser::checkObjectStart("12 0 objx").empty());
  EXPECT_TRUE(TPDFTokeniser::checkObjectStart("(12 0 obj").empty());  // lexer error: empty
  int64_t n = 0, g = 0;
  // The strict form writes the numbers into n and g; a negative or a real object number makes it
  // return false.
  EXPECT_TRUE(TPDFTokeniser::checkObjectStartStrict("7 2 obj", 7, n, g));
  EXPECT_EQ(n, 7);
  EXPECT_EQ(g, 2);
  EXPECT_FALSE(TPDFTokeniser::checkObjectStartStrict("-7 0 obj", 8, n, g));
  EXPECT_FALSE(TPDFTokeniser::checkObjectStartStrict("1.5 0 obj", 9, n, g));
}

}  // namespace
