// The input specification, the pages option and the page test.
#include <gtest/gtest.h>

#include "input_spec.h"
#include "split_params.h"
#include "split_spec.h"
#include "common/case_name.h"

namespace {

// Builds the inclusive list a..b, so pageRange(1, 12) holds twelve entries; with a greater than b
// the list comes back empty.
TIntegerArray pageRange(int32_t a, int32_t b) {
  TIntegerArray r;
  for (int32_t p = a; p <= b; ++p) r.push_back(p);
  return r;
}

// One table row: spec is the text given to parseFileSpec, name the file name it returns, pages the
// list it fills and sizes the group sizes read from a brace part.
struct SpecCase {
  const char* spec;
  const char* name;
  TIntegerArray pages;
  TIntegerArray sizes;
};

class FileSpec : public ::testing::TestWithParam<SpecCase> {};

// Password and bookmark start as "stale", so the checks show that parseFileSpec empties both when
// the spec has no attribute for them.
TEST_P(FileSpec, GivesNamePagesAndSizes) {
  const SpecCase& c = GetParam();
  TIntegerArray pages, sizes;
  RawByteString pw = "stale", bk = "stale";
  EXPECT_EQ(parseFileSpec(c.spec, pages, sizes, pw, bk), c.name);
  EXPECT_EQ(pages, c.pages);
  EXPECT_EQ(sizes, c.sizes);
  EXPECT_EQ(pw, "");
  EXPECT_EQ(bk, "");
}

// The rows show each rule. A bare name gives {0}. "a-b" lists every page, "-3" starts at 1, and
// "4-" keeps only 4. A range ending in 0 keeps both numbers. A range that runs backwards ends the
// list there, so "1,5-2" gives {1}. "Z" is skipped but "Bx" ends the list. "{range}" gives one
// size per part: 1-3, 5 and 7-9 give 3, 1, 3. An empty slot in braces gives 1. A brace after ")"
// is not read.
INSTANTIATE_TEST_SUITE_P(
    Table, FileSpec,
    ::testing::Values(SpecCase{"in.pdf", "in.pdf", {0}, {}},
                      SpecCase{"in.pdf(1-3,5)", "in.pdf", {1, 2, 3, 5}, {}},
                      SpecCase{"in.pdf(2,9-0)", "in.pdf", {2, 9, 0}, {}},
                      SpecCase{"in.pdf(1-12{2,3})", "in.pdf", pageRange(1, 12), {2, 3}},
                      SpecCase{"in.pdf(1-3,5,7-9{range})", "in.pdf", {1, 2, 3, 5, 7, 8, 9}, {3, 1, 3}},
                      SpecCase{"in.pdf({4})", "in.pdf", {0}, {4}},
                      SpecCase{"in.pdf(1-3){2}", "in.pdf", {1, 2, 3}, {}},
                      SpecCase{"in.pdf(-3)", "in.pdf", {1, 2, 3}, {}},
                      SpecCase{"in.pdf(4-)", "in.pdf", {4}, {}},
                      SpecCase{"in.pdf(5-0)", "in.pdf", {5, 0}, {}},
                      SpecCase{"in.pdf(1,5-2)", "in.pdf", {1}, {}},
                      SpecCase{"in.pdf(5-2)", "in.pdf", {0}, {}},
                      SpecCase{"in.pdf(1-3,Z,5)", "in.pdf", {1, 2, 3, 5}, {}},
                      SpecCase{"in.pdf(1,Bx,5)", "in.pdf", {1}, {}},
                      SpecCase{"in.pdf()", "in.pdf", {0}, {}},
                      SpecCase{"IN.PDF(2)", "IN.PDF", {2}, {}},
                      // A "." is a separator of the list, not the end of the name.
                      SpecCase{"in.pdf(1.5)", "in.pdf", {1, 5}, {}},
                      SpecCase{"my.file.pdf(3)", "my.file.pdf", {3}, {}},
                      // A number too long for an Integer is read as the
                      // merge reads it: the largest, past any last page.
                      SpecCase{"in.pdf(99999999999,2)", "in.pdf", {INT32_MAX, 2}, {}},
                      SpecCase{"in.pdf(2147483648)", "in.pdf", {INT32_MAX}, {}},
                      SpecCase{"in.pdf(2147483648-3)", "in.pdf", {0}, {}},
                      SpecCase{"in.pdf(1-6{99999999999})", "in.pdf", pageRange(1, 6), {INT32_MAX}},
                      SpecCase{"in.pdf(1-4{2,,3})", "in.pdf", pageRange(1, 4), {2, 1, 3}}),
    [](const auto& info) { return mt::caseName(info.param.spec); });

// The quoted password keeps its quote marks and is five bytes long, and the comma inside the
// quotes does not split the page list, which still reads 1 and 2.
TEST(FileSpecAttributes, QuotedPasswordKeepsItsCommaAndQuotes) {
  TIntegerArray pages, sizes;
  RawByteString pw, bk;
  EXPECT_EQ(parseFileSpec("in.pdf(1,U:\"a,b\",2)", pages, sizes, pw, bk), "in.pdf");
  EXPECT_EQ(pages, (TIntegerArray{1, 2}));
  EXPECT_EQ(pw, "\"a,b\"");
  EXPECT_EQ(pw.size(), 5u);
}

// The UTF-8 e-acute (C3 A9) comes back as the single byte E9, the low byte of U+00E9, so each
// character of the bookmark is stored as one byte.
TEST(FileSpecAttributes, BookmarkValueKeepsLowBytesOfItsCharacters) {
  TIntegerArray pages, sizes;
  RawByteString pw, bk;
  parseFileSpec("in.pdf(b:Ch\xC3\xA9,3)", pages, sizes, pw, bk);
  EXPECT_EQ(bk, "Ch\xE9");
  EXPECT_EQ(pages, (TIntegerArray{3}));
}

// A range is cut to the page limit before its entries count, so none after
// it is lost; a list too long even then says so instead of losing entries.
TEST(FileSpecBounds, RangesAreCutToThePageLimitBeforeTheyCount) {
  // limit is the page count passed to parseFileSpec; pages and sizes are what it should fill.
  struct Case {
    std::string list;
    int32_t limit;
    TIntegerArray pages;
    TIntegerArray sizes;
  };
  // With a limit of 12, 1-9999999 becomes pages 1..12 and the 5 after it still arrives, giving
  // thirteen entries.
  TIntegerArray twelveThenFive = pageRange(1, 12);
  twelveThenFive.push_back(5);
  // 1000 copies of a range to 2000000000. With a limit of 2 each one becomes the pair 1, 2, so the
  // list holds 2000 entries and stays within the bound.
  std::string hostile;
  for (int i = 0; i < 1000; ++i) hostile += "1-2000000000,";
  const Case cases[] = {
      {"1-9999999,5", 12, twelveThenFive, {}},
      // The first number stays: past the end it still selects nothing.
      {"20-30,0", 12, {20, 0}, {}},
      {"2-4,9-0", 3, {2, 3, 9, 0}, {}},
      // A range end past 2^31 is a range end past the last page.
      {"3-2147483648,1", 5, {3, 4, 5, 1}, {}},
      // A part as long as a range keeps the range's length.
      {"1-3,7-20{range}", 10, {1, 2, 3, 7, 8, 9, 10}, {3, 14}},
      {hostile, 2, [] {
         TIntegerArray r;
         for (int i = 0; i < 1000; ++i) r.insert(r.end(), {1, 2});
         return r;
       }(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.substr(0, 40));
    TIntegerArray pages, sizes;
    RawByteString pw, bk;
    // The sixth argument is the page limit. Each case also checks that pageListTooLong does not
    // flag the result.
    parseFileSpec("in.pdf(" + c.list + ")", pages, sizes, pw, bk, c.limit);
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_FALSE(pageListTooLong(pages));
  }

  TIntegerArray ansi;
  RawByteString name, pw, bk;
  // parseFileSpecAnsi takes the same limit. 2-9999999 cut at 12 gives 2..12, followed by 5.
  parseFileSpecAnsi("test.pdf(2-9999999,5)", name, ansi, pw, bk, 12);
  TIntegerArray want = pageRange(2, 12);
  want.push_back(5);
  EXPECT_EQ(ansi, want);

  // Without a page count the list stops one entry past the bound and tells.
  TIntegerArray pages, sizes;
  // With no limit the hostile list passes the bound. The page list then stops at kMaxPageListItems
  // + 1 entries, and pageListTooLong reports it.
  parseFileSpec("in.pdf(" + hostile + ")", pages, sizes, pw, bk);
  EXPECT_TRUE(pageListTooLong(pages));
  EXPECT_EQ(pages.size(), kMaxPageListItems + 1);
  ansi.clear();
  // A single range of two billion pages passes the bound on its own.
  parseFileSpecAnsi("test.pdf(1-2000000000)", name, ansi, pw, bk);
  EXPECT_TRUE(pageListTooLong(ansi));
}

// One row of the pages-option table: the text inside the parentheses and the list
// parseFileSpecAnsi should give.
struct AnsiCase {
  const char* pages;
  TIntegerArray sizes;
};

class PagesOption : public ::testing::TestWithParam<AnsiCase> {};

// parseFileSpecAnsi reads plain numbers and still expands "2-4". An empty slot gives 0 here, not
// the 1 that parseFileSpec gives inside braces, and braces carry no meaning.
TEST_P(PagesOption, GivesGroupSizes) {
  TIntegerArray list;
  RawByteString name, pw, bk;
  parseFileSpecAnsi(RawByteString("test.pdf(") + GetParam().pages + ")", name, list, pw, bk);
  EXPECT_EQ(name, "test.pdf");
  EXPECT_EQ(list, GetParam().sizes);
}

INSTANTIATE_TEST_SUITE_P(Table, PagesOption,
                         ::testing::Values(AnsiCase{"5,1,3", {5, 1, 3}}, AnsiCase{"2-4", {2, 3, 4}},
                                           AnsiCase{"0", {0}}, AnsiCase{"5,,3", {5, 0, 3}},
                                           AnsiCase{"5,", {5, 0}},
                                           // "." separates: 5.1 is the sizes 5 and 1.
                                           AnsiCase{"5.1", {5, 1}},
                                           // No brace groups: "{" is an ignored character.
                                           AnsiCase{"{3}", {3}}),
    [](const auto& info) { return mt::caseName(info.param.pages); });

// list is a parsed page list; selected and rejected are page numbers on which isPageSelected and
// TPageSelection::contains must agree.
struct SelectCase {
  TIntegerArray list;
  std::vector<int32_t> selected;
  std::vector<int32_t> rejected;
};

class PageTest : public ::testing::TestWithParam<SelectCase> {};

// Both the free function and the TPageSelection built from the same list are checked, so the two
// must answer alike for every listed page.
TEST_P(PageTest, SelectsTheListedPages) {
  const SelectCase& c = GetParam();
  const TPageSelection sel(c.list);
  for (int32_t p : c.selected) {
    EXPECT_TRUE(isPageSelected(p, c.list)) << p;
    EXPECT_TRUE(sel.contains(p)) << p;
  }
  for (int32_t p : c.rejected) {
    EXPECT_FALSE(isPageSelected(p, c.list)) << p;
    EXPECT_FALSE(sel.contains(p)) << p;
  }
}

// A 0 opens every page after the entry before it, so {5, 0} selects 5, 6 and 1000 but not 1 or 4,
// and {0} alone selects any page. Order does not matter: {5, 2} selects 2 and 5 only. In {1, 2, 3}
// the value 0 is not selected.
INSTANTIATE_TEST_SUITE_P(Table, PageTest,
                         ::testing::Values(SelectCase{{5, 0}, {5, 6, 1000}, {1, 4}},
                                           SelectCase{{1, 3, 0}, {1, 3, 4, 99}, {2}},
                                           SelectCase{{0}, {1, 2, 77}, {}},
                                           SelectCase{{1, 2, 3}, {1, 2, 3}, {4, 0}},
                                           SelectCase{{5, 2}, {2, 5}, {3, 4, 6}},
                                           // A 0 after a larger entry opens after that entry only.
                                           SelectCase{{9, 0, 4}, {4, 9, 10}, {5, 8}}),
    [](const auto& info) { return mt::numbersName(info.param.list); });

// lastPageNeeded is the largest entry, 9 for {2, 9, 4}. With a 0 in the list, as in {2, 9, 0}, it
// gives -1.
TEST(PageSelection, LastPageNeeded) {
  EXPECT_EQ(TPageSelection({2, 9, 4}).lastPageNeeded(), 9);
  EXPECT_EQ(TPageSelection({2, 9, 0}).lastPageNeeded(), -1);
}

// initSplitParams resets most fields: BkLevel 1, pageMode "0", an empty User, key length 128,
// memUsage 1, openAtPage 1 and removeTaggedInfo on. It leaves pages, replChar and
// encryptOnlyAttachments as the caller set them.
TEST(SplitParams, InitKeepsPagesReplCharAndOnlyAttachments) {
  TSPLITparams p;
  p.pages = "3,1";
  p.replChar = "_";
  p.encryptOnlyAttachments = true;
  p.removeTaggedInfo = false;
  p.BkLevel = 4;
  p.pageMode = "usethumbs";
  p.User = "secret";
  p.encryptKeyLength = 40;
  initSplitParams(p);
  EXPECT_EQ(p.pages, "3,1");
  EXPECT_EQ(p.replChar, "_");
  EXPECT_TRUE(p.encryptOnlyAttachments);
  EXPECT_TRUE(p.removeTaggedInfo);
  EXPECT_EQ(p.BkLevel, 1);
  EXPECT_EQ(p.pageMode, "0");
  EXPECT_EQ(p.User, "");
  EXPECT_EQ(p.encryptKeyLength, 128);
  EXPECT_EQ(p.memUsage, 1);
  EXPECT_EQ(p.openAtPage, 1);

  // On a zero-initialised record those three kept fields stay empty and false, so initSplitParams
  // gives them no default of its own.
  TSPLITparams fresh{};
  initSplitParams(fresh);
  EXPECT_EQ(fresh.pages, "");
  EXPECT_EQ(fresh.replChar, "");
  EXPECT_FALSE(fresh.encryptOnlyAttachments);
}

}  // namespace
