// Numbering, file-name characters, unique bookmark names and output names.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "split_naming.h"
#include "common/case_name.h"

namespace {

struct NumberCase {
  const char* name;
  int32_t n;
  const char* expected;
};

class NumberFileName : public ::testing::TestWithParam<NumberCase> {};

// The empty third argument is the extra text, so each row checks the template alone.
TEST_P(NumberFileName, Numbers) {
  EXPECT_EQ(numberFileName(GetParam().name, GetParam().n, ""), GetParam().expected);
}

// From the rows below: a template with no %d spec gets "-N" before ".pdf", and ".pdf" is added
// when missing ("in" gives "in-3.pdf"). Only the last dot ends the stem ("a.b.pdf" gives
// "a.b-12.pdf"). "%3d" pads with zeros (7 gives "007"), a width narrower than the number never
// cuts it (123 stays), and every spec takes the same number, so "%1d%12d" with 4 gives "4" then
// "000000000004". "50%off" has a percent sign but no number spec and comes back unchanged.
INSTANTIATE_TEST_SUITE_P(Table, NumberFileName,
                         ::testing::Values(NumberCase{"in.pdf", 3, "in-3.pdf"}, NumberCase{"in", 3, "in-3.pdf"},
                                           NumberCase{"a.b.pdf", 12, "a.b-12.pdf"},
                                           NumberCase{"part%3d.pdf", 7, "part007.pdf"},
                                           NumberCase{"part%2d.pdf", 1, "part01.pdf"},
                                           NumberCase{"p%d_%d.pdf", 5, "p5_5.pdf"},
                                           NumberCase{"p%2d.pdf", 123, "p123.pdf"},
                                           NumberCase{"50%off.pdf", 2, "50%off.pdf"},
                                           NumberCase{"a%1d%12d.pdf", 4, "a4000000000004.pdf"}),
    [](const auto& info) { return mt::caseName(info.param.name + std::string("_") + std::to_string(info.param.n)); });

// The extra text sits between the dash and the number, not after the number.
TEST(NumberFileName, ExtraGoesBeforeTheNumber) { EXPECT_EQ(numberFileName("in.pdf", 3, "x"), "in-x3.pdf"); }

struct CharsCase {
  const char* text;
  const char* repl;
  const char* expected;
};

class InvalidChars : public ::testing::TestWithParam<CharsCase> {};

TEST_P(InvalidChars, Replaced) {
  EXPECT_EQ(replaceInvalidFileChars(GetParam().text, GetParam().repl), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InvalidChars,
    ::testing::Values(CharsCase{"A/B: C?", "_", "A_B_ C_"}, CharsCase{"A/B: C?", "", "AB C"},
                      CharsCase{"a\\b*c<d>e|f", "-", "a-b-c-d-e-f"},
                      CharsCase{"say \"hi\"", "_", "say \"hi\""},     // the double quote stays
                      CharsCase{"x\xC2\x85y", "_", "x_y"},            // U+0085
                      CharsCase{"tab\there\nnl\x1F", "_", "tab_here_nl_"},
                      CharsCase{"a/b", "/", "ab"},                    // a replacement making a path removes
                      CharsCase{"a:b", "x/y", "ab"},
                      CharsCase{"Caf\xC3\xA9", "_", "Caf\xC3\xA9"}),  // other UTF-8 stays
    [](const auto& info) {
      // An empty replacement has a NUL first byte, so the case name says "nothing" in its place.
      return mt::caseName(info.param.text + std::string("_by_") + (*info.param.repl ? info.param.repl : "nothing"));
    });

// The explicit length 3 keeps the embedded NUL in the string. A replacement of a lone NUL is
// itself forbidden, so it also removes.
TEST(InvalidChars, NulIsRemovedWithAnEmptyReplacement) {
  EXPECT_EQ(replaceInvalidFileChars(std::string("a\0b", 3), ""), "ab");
  EXPECT_EQ(replaceInvalidFileChars(std::string("a\0b", 3), std::string("\0", 1)), "ab");
}

// addFirst seeds the set, and later titles clash when equal with A-Z folded. The number counts up
// per folded base: "intro" gets 1, then "Intro" gets 2. A title that already ends in a digit gets
// a further digit appended ("INTRO1" clashes with "intro1" and becomes "INTRO11"). names() keeps
// insertion order and each title's own spelling.
TEST(BookmarkNames, FoldedNamesGetNumbers) {
  TBookmarkNames names;
  names.addFirst("Intro");
  EXPECT_EQ(names.addUnique("intro"), "intro1");
  EXPECT_EQ(names.addUnique("Intro"), "Intro2");
  EXPECT_EQ(names.addUnique("Other"), "Other");
  EXPECT_EQ(names.addUnique("INTRO1"), "INTRO11");
  EXPECT_EQ(names.names(), (TWideStringArray{"Intro", "intro1", "Intro2", "Other", "INTRO11"}));
  // Only A-Z fold: other letters compare as they are.
  EXPECT_EQ(names.addUnique("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
  // "É" and "é" differ only outside A-Z, so neither is numbered.
  EXPECT_EQ(names.addUnique("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
}

// Each further "Same" takes the next number in turn, 1 through 2999.
TEST(BookmarkNames, ManyEqualTitlesStayFast) {
  TBookmarkNames names;
  names.addFirst("Same");
  for (int i = 1; i < 3000; ++i) EXPECT_EQ(names.addUnique("Same"), "Same" + std::to_string(i));
}

struct CutCase {
  const char* label;
  std::string name;
  size_t max;
  std::string expected;
};

class CutToBytes : public ::testing::TestWithParam<CutCase> {};

// cutToBytes keeps at most max bytes and drops a multi-byte character that would not fit whole.
// For example, two 3-byte characters with max 5 leave one (3 bytes), and one 3-byte character with
// max 2 leaves "".
TEST_P(CutToBytes, CutsAtACharacter) { EXPECT_EQ(cutToBytes(GetParam().name, GetParam().max), GetParam().expected); }

// U+6F22 (3 bytes), U+00E9 (2 bytes), U+1F600 (4 bytes).
INSTANTIATE_TEST_SUITE_P(
    Table, CutToBytes,
    ::testing::Values(CutCase{"fits", "abc", 3, "abc"}, CutCase{"ascii", "abcdef", 4, "abcd"},
                      CutCase{"three byte at the edge", "\xE6\xBC\xA2\xE6\xBC\xA2", 5, "\xE6\xBC\xA2"},
                      CutCase{"three byte whole", "\xE6\xBC\xA2\xE6\xBC\xA2", 3, "\xE6\xBC\xA2"},
                      CutCase{"two byte", "a\xC3\xA9", 2, "a"},
                      CutCase{"four byte", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, "\xF0\x9F\x98\x80"},
                      CutCase{"nothing left", "\xE6\xBC\xA2", 2, ""}, CutCase{"zero", "abc", 0, ""}),
    [](const auto& info) { return mt::caseName(info.param.label); });

// The room is the limit minus the template's fixed text, shared among the uses of %bn.
// "doc_%bn.pdf" has 8 fixed bytes, so 255 - 8 = 247. "%bn_%bn.pdf" has 5 fixed bytes, giving 250,
// and two uses take 125 each.
TEST(BookmarkNameRoom, WhatTheNameLeaves) {
  EXPECT_EQ(bookmarkNameRoom("in.pdf", 255), 251u);  // name + ".pdf"
  EXPECT_EQ(bookmarkNameRoom("", 255), 251u);
  EXPECT_EQ(bookmarkNameRoom("doc_%bn.pdf", 255), 247u);
  EXPECT_EQ(bookmarkNameRoom("%bn_%bn.pdf", 255), 125u);  // each use takes the name
  // A template whose own text does not fit is not helped by cutting.
  EXPECT_EQ(bookmarkNameRoom(std::string(260, 'x') + "%bn.pdf", 255), std::numeric_limits<size_t>::max());
}

TEST(BookmarkNames, CutBeforeTheyAreMadeUnique) {
  TBookmarkNames names;
  names.setMaxBytes(10);
  // Cut to 10 bytes first: "abcdefghij" (checked at the end).
  names.addFirst("abcdefghijKL");
  // Alike up to the cut: the number takes the place of the last characters.
  EXPECT_EQ(names.addUnique("ABCDEFGHIJxy"), "ABCDEFGHI1");
  EXPECT_EQ(names.addUnique("abcdefghij"), "abcdefghi2");
  EXPECT_EQ(names.addUnique("short"), "short");
  // These take numbers 3 through 9 for the same folded base.
  for (int i = 3; i <= 9; ++i) names.addUnique("abcdefghijz");
  // Number 10 needs two bytes, so two letters go.
  EXPECT_EQ(names.addUnique("abcdefghij"), "abcdefgh10");
  // A character is never split, by the cut nor by the number's room.
  const std::string han = "\xE6\xBC\xA2";
  EXPECT_EQ(names.addUnique(han + han + han + han), han + han + han);
  EXPECT_EQ(names.addUnique("a" + han + han + han), "a" + han + han + han);
  // "a" plus three 3-byte characters is exactly 10 bytes. Adding "1" would make 11, so the whole
  // last character is dropped rather than split, leaving 8 bytes.
  EXPECT_EQ(names.addUnique("a" + han + han + han), "a" + han + han + "1");
  EXPECT_EQ(names.names().front(), "abcdefghij");
  for (const auto& n : names.names()) EXPECT_LE(n.size(), 10u) << n;
}

// The second flag of naming is set in the bookmark-name rows. The third is set in the rows
// labelled "pages 0", where the first part keeps the template name unnumbered. groups holds each
// part's pages.
struct NamesCase {
  const char* label;
  TPartNaming naming;
  T2IntegerArray groups;
  TWideStringArray bookmarks;
  TWideStringArray expected;
};

class OutputNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(OutputNames, Named) {
  const NamesCase& c = GetParam();
  EXPECT_EQ(makeOutputNames(c.naming, c.groups, c.bookmarks), c.expected) << c.label;
}

// "%origpagenum%" takes the group's first page. Titles are used only when their count matches the
// groups; otherwise parts are numbered. A name equal to an earlier part's gets "-" and its part
// number ("50%off-2.pdf", "p_4-2.pdf"). "a" and "A" are both kept, so output names compare
// case-sensitively, unlike bookmark titles. With "%bn" and "..", the stem is empty and the name
// becomes "-1.pdf".
INSTANTIATE_TEST_SUITE_P(
    Table, OutputNames,
    ::testing::Values(
        NamesCase{"numbered", {"in.pdf", false, false}, {{1}, {2}, {3}}, {}, {"in-1.pdf", "in-2.pdf", "in-3.pdf"}},
        NamesCase{"padded", {"part%2d.pdf", false, false}, {{1}, {2}}, {}, {"part01.pdf", "part02.pdf"}},
        NamesCase{"first page", {"p_%origpagenum%.pdf", false, false}, {{1, 2}, {6}}, {}, {"p_1.pdf", "p_6.pdf"}},
        NamesCase{"pages 0", {"in.pdf", false, true}, {{2, 3, 4}}, {}, {"in.pdf"}},
        NamesCase{"bookmark names", {"in.pdf", true, false}, {{1}, {2}}, {"Intro", "Body"}, {"Intro.pdf", "Body.pdf"}},
        NamesCase{"bn template", {"doc-%bn.pdf", true, false}, {{1}, {2}}, {"A", "B"}, {"doc-A.pdf", "doc-B.pdf"}},
        NamesCase{"names not matching groups", {"in.pdf", true, false}, {{1}, {2}}, {"A"}, {"in-1.pdf", "in-2.pdf"}},
        // Names that would replace an earlier part get their part number.
        NamesCase{"pages 0 with bookmarks", {"in.pdf", false, true}, {{1}, {2}, {3}}, {}, {"in.pdf", "in-2.pdf", "in-3.pdf"}},
        NamesCase{"no number made", {"50%off.pdf", false, false}, {{1}, {2}}, {}, {"50%off.pdf", "50%off-2.pdf"}},
        NamesCase{"same first page", {"p_%origpagenum%.pdf", false, false}, {{4, 5}, {4, 6}}, {}, {"p_4.pdf", "p_4-2.pdf"}},
        NamesCase{"numbered name taken", {"in.pdf", true, false}, {{1}, {2}}, {"in-2", "in"}, {"in-2.pdf", "in.pdf"}},
        NamesCase{"case differs", {"in.pdf", true, false}, {{1}, {2}}, {"a", "A"}, {"a.pdf", "A.pdf"}},
        // Empty, "." and ".." names are numbered.
        NamesCase{"unusable", {"in.pdf", true, false}, {{1}, {2}, {3}}, {"", ".", ".."}, {"in-1.pdf", "in-2.pdf", "in-3.pdf"}},
        NamesCase{"bn dots", {"%bn", true, false}, {{1}}, {".."}, {"-1.pdf"}}),
    [](const auto& info) { return mt::caseName(info.param.label); });

TEST(OutputNames, TitleNameWithItsPartNumberStillFits) {
  // Part 2's title name is taken by part 1's numbered name: with its part
  // number it is cut again to the folder's limit; other names never are.
  EXPECT_EQ(makeOutputNames({"x.pdf", true, false, 8}, {{1}, {2}}, {"", "x-1"}),
            (TWideStringArray{"x-1.pdf", "x--2.pdf"}));
  // The fourth value is the byte limit. At 8, part 2's "x-1-2.pdf" (9 bytes) is cut to the title
  // "x-" plus "-2.pdf". At 0, nothing is cut.
  EXPECT_EQ(makeOutputNames({"x.pdf", true, false, 0}, {{1}, {2}}, {"", "x-1"}),
            (TWideStringArray{"x-1.pdf", "x-1-2.pdf"}));
  // "long-2.pdf" is 10 bytes, over 8, yet stays whole because it is not a title name.
  EXPECT_EQ(makeOutputNames({"long.pdf", false, true, 8}, {{1}, {2}}, {}),
            (TWideStringArray{"long.pdf", "long-2.pdf"}));
}

TEST(OutputNames, DuplicateOfANumberedDuplicateGetsAFurtherNumber) {
  // Part 3's own name is "x-2.pdf", which part 2 already took as its numbered form.
  const TWideStringArray names =
      makeOutputNames({"x.pdf", true, false}, {{1}, {2}, {3}, {4}}, {"x", "x", "x-2", "x-2"});
  // The numbers go x, then x-2 (the title x is taken), then x-2-3 (x-2.pdf is taken by part 2),
  // then x-2-4.
  EXPECT_EQ(names, (TWideStringArray{"x.pdf", "x-2.pdf", "x-2-3.pdf", "x-2-4.pdf"}));
  // The set confirms that no two parts share a name.
  std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size());
}

}  // namespace
