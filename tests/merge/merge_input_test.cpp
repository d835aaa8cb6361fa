// The merge options record, the input list and its entries, and list-file lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>

#include "input_spec.h"
#include "merge_params.h"
#include "stream_lines.h"
#include "streams.h"

TEST(MergeParams, DefaultsAndValueCopy) {
  TMERGEparams p;
  p.memUsage = 7;
  p.Ver = "1.7";
  p.customDocInfo.push_back({"A", "B"});
  initMergeParams(p);
  EXPECT_EQ(p.memUsage, 1);
  EXPECT_EQ(p.encryptKeyLength, 128);
  EXPECT_EQ(p.openAtPage, 1);
  EXPECT_EQ(p.createCollection, -1);
  EXPECT_EQ(p.BookmarkOpenDepth, -1);
  EXPECT_TRUE(p.Ver.empty());
  EXPECT_TRUE(p.customDocInfo.empty());
  EXPECT_FALSE(p.SkipErrors || p.Lin || p.encrypt || p.aes || p.COS || p.deleteFilesAfterMerging);
  EXPECT_EQ(p.openMagn, 0);

  TMERGEparams copy = p;
  copy.docTitle = "changed";
  copy.customDocInfo.push_back({"k", "v"});
  EXPECT_TRUE(p.docTitle.empty());
  EXPECT_TRUE(p.customDocInfo.empty());
  p.encryptKeyLength = 257;  // kept as given; only the writer sees 256
  EXPECT_EQ(p.encryptKeyLength, 257);
}

struct SpecCase {
  const char* spec;
  const char* name;
  TIntegerArray pages;
  const char* password;
  const char* title;
};

TEST(ParseMergeFileSpec, Table) {
  const SpecCase cases[] = {
      {"a.pdf", "a.pdf", {0}, "", ""},
      {"a.pdf(0)", "a.pdf", {0}, "", ""},
      {"a.pdf(2,5)", "a.pdf", {2, 5}, "", ""},
      {"a.pdf(1,3-5,9-0)", "a.pdf", {1, 3, 4, 5, 9, 0}, "", ""},
      {"a.pdf(-3)", "a.pdf", {1, 2, 3}, "", ""},
      {"a.pdf(4-)", "a.pdf", {4}, "", ""},
      {"a.pdf(0-5)", "a.pdf", {5}, "", ""},
      {"a.pdf(5-3)", "a.pdf", {0}, "", ""},
      {"a.pdf(1 2)", "a.pdf", {12}, "", ""},
      {"a.pdf(1,,2)", "a.pdf", {1, 2}, "", ""},
      {"a.pdf(1;3:5)", "a.pdf", {1, 3, 5}, "", ""},
      {"a.pdf(3,Bx)", "a.pdf", {3}, "", ""},
      {"a.pdf(1,U:xy,B:Intro)", "a.pdf", {1}, "xy", "Intro"},
      {"c:\\old (2)\\a.pdf", "c:\\old (2)\\a.pdf", {0}, "", ""},
      {"c:\\old (2)\\a.pdf(3)", "c:\\old (2)\\a.pdf", {3}, "", ""},
      {"/old (2)/a.pdf(3)", "/old (2)/a.pdf", {3}, "", ""},
      // The name ends at the ".pdf" before the list, whatever the list holds.
      {"a.pdf(1,U:pw)", "a.pdf", {1}, "pw", ""},
      {"a.pdf(1.5)", "a.pdf", {1, 5}, "", ""},
      {"Report.PDF(2)", "Report.PDF", {2}, "", ""},
      {"a.pdf(2,U:\"x,y\")", "a.pdf", {2}, "\"x,y\"", ""},
      {"a.pdf(B:Chapter one,2)", "a.pdf", {2}, "", "Chapter one"},
      {"a.pdf(7", "a.pdf(7", {0}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    TIntegerArray pages;
    UnicodeString pw = "old", title = "old";
    EXPECT_EQ(parseMergeFileSpec(c.spec, pages, pw, title), c.name);
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(pw, c.password);
    EXPECT_EQ(title, c.title);
  }
}

// Ranges are cut to the document before their entries count; the merge's
// own rules (a first number past the end stands for the last page) still see
// the first number of every range.
TEST(ParseMergeFileSpec, RangesAreCutToThePageCountBeforeTheyCount) {
  struct Case {
    const char* spec;
    int32_t limit;
    TIntegerArray pages;
  };
  const Case cases[] = {
      {"n12.pdf(1-9999999,5)", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 5}},
      {"n12.pdf(20-30,2)", 12, {20, 2}},
      {"n12.pdf(11-2000000000,1-2000000000)", 12, {11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"n12.pdf(1-2,9-0)", 1, {1, 9, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    TIntegerArray pages;
    UnicodeString pw, title;
    parseMergeFileSpec(c.spec, pages, pw, title, c.limit);
    EXPECT_EQ(pages, c.pages);
    EXPECT_FALSE(pageListTooLong(pages));
  }

  // Without the page count a list stops one entry past the bound and tells.
  TIntegerArray pages;
  UnicodeString pw, title;
  parseMergeFileSpec("a.pdf(1-2000000000,99999999999999)", pages, pw, title);
  EXPECT_TRUE(pageListTooLong(pages));
  EXPECT_EQ(pages.size(), kMaxPageListItems + 1);
  EXPECT_EQ(pages.front(), 1);
  EXPECT_NE(pageListTooLongReason(12).find("cut to the document's 12 pages"), std::string::npos);
}

// Pages counted as the merge imports them: a 0 is every page after the
// number before it, a number past the last page one page only when it comes
// first; counting stops once past the bound.
TEST(PagesListed, CountsWhatTheImportTakes) {
  struct Case {
    TIntegerArray pages;
    int32_t pageCount;
    int64_t listed;
  };
  TIntegerArray pairs;
  for (int i = 0; i < 30000; ++i) pairs.insert(pairs.end(), {1, 0});
  const Case cases[] = {
      {{0}, 311, 311},
      {{9}, 5, 1},
      {{2, 9, 0}, 5, 1},
      {{5, 0, 0}, 10, 11},
      {{3, 1, 0}, 5, 6},
      {{7, 0}, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages.size());
    EXPECT_EQ(pagesListed(c.pages, c.pageCount), c.listed);
  }
  // 9.3 million pages asked for: the count stops just past the bound.
  const int64_t listed = pagesListed(pairs, 311);
  EXPECT_GT(listed, static_cast<int64_t>(kMaxPageListItems));
  EXPECT_LE(listed, static_cast<int64_t>(kMaxPageListItems) + 311);
}

TEST(CutInputList, Table) {
  // The console's folder is /w/; a first entry sub/x.pdf makes sub/ the
  // folder of the later names without one (b.pdf is not there).
  const std::set<std::string> existing = {
      "/d/x.doc", "/d/y.jpg",     "/d/a+b.doc",     "/w/a.pdf",         "/w/b.pdf",  "/w/notes",
      "/w/y.pdf", "/w/x + y.pdf", "/w/x (2)+y.pdf", "/w/c++ notes.pdf", "sub/x.pdf", "sub/n.pdf",
      "sub/m.pdf"};
  auto exists = [&](const UnicodeString& path) { return existing.count(path) > 0; };
  struct Case {
    const char* list;
    TWideStringArray entries;
  };
  const Case cases[] = {
      {"x.pdf+y.pdf", {"x.pdf", "y.pdf"}},
      {"a(1,2)+b.pdf", {"a(1,2)", "b.pdf"}},
      {"A.PDF+b.pdf", {"A.PDF", "b.pdf"}},  // the name keeps its case
      {"/d/x.doc+/d/y.jpg", {"/d/x.doc", "/d/y.jpg"}},
      {"/d/a+b.doc", {"/d/a+b.doc"}},
      // An existing name joined across "+" is taken whole, and the missing
      // parts never swallow an input that exists.
      {"/d/a+b.doc+/d/y.jpg", {"/d/a+b.doc", "/d/y.jpg"}},
      {"/e/a+b.doc+/e/y.jpg", {"/e/a+b.doc+/e/y.jpg"}},
      {"a.pdf(1-3)+b.pdf(0)", {"a.pdf(1-3)", "b.pdf(0)"}},
      {"a.pdf\r\n\r\nb.pdf", {"a.pdf", "", "b.pdf"}},
      {"a.pdf\nb.pdf\n", {"a.pdf", "b.pdf"}},
      {"", {}},
      // Blanks beside "+" change nothing: before, after, both, several, tabs.
      {"a.pdf + b.pdf", {"a.pdf", "b.pdf"}},
      {"a.pdf +b.pdf", {"a.pdf", "b.pdf"}},
      {"a.pdf+ b.pdf", {"a.pdf", "b.pdf"}},
      {"a.pdf  +\t b.pdf", {"a.pdf", "b.pdf"}},
      {"a.pdf(1-2) + b.pdf(3)", {"a.pdf(1-2)", "b.pdf(3)"}},
      {"a(1,2) + b.pdf", {"a(1,2)", "b.pdf"}},
      {"A.PDF + nope.pdf", {"A.PDF", "nope.pdf"}},
      {"nope.pdf + gone.pdf", {"nope.pdf", "gone.pdf"}},
      {"/d/x.doc + /d/y.jpg", {"/d/x.doc", "/d/y.jpg"}},
      {"notes + a.pdf", {"notes", "a.pdf"}},
      {"a.pdf + \r\n b.pdf +", {"a.pdf", "b.pdf"}},
      // Nothing between signs is no entry, however many signs stand in a row.
      {"a.pdf + + b.pdf", {"a.pdf", "b.pdf"}},
      {"a.pdf + + + b.pdf", {"a.pdf", "b.pdf"}},
      {"a.pdf+++b.pdf", {"a.pdf", "b.pdf"}},
      {"+ +a.pdf++", {"a.pdf"}},
      {"nope.pdf ++ gone.pdf", {"nope.pdf", "gone.pdf"}},
      // Later names without a folder are looked for in the first entry's.
      {"sub/x.pdf + n.pdf + m.pdf", {"sub/x.pdf", "n.pdf", "m.pdf"}},
      {"sub/x.pdf + nope + b.pdf", {"sub/x.pdf", "nope + b.pdf"}},
      {"sub/x.pdf + nope + m.pdf", {"sub/x.pdf", "nope", "m.pdf"}},
      {"nope/x.pdf + notes + b.pdf", {"nope/x.pdf", "notes + b.pdf"}},
      {"a.pdf + nope + b.pdf", {"a.pdf", "nope", "b.pdf"}},
      {"a.pdf + nope.pdf + b.pdf", {"a.pdf", "nope.pdf", "b.pdf"}},
      {"nope + gone + b.pdf", {"nope + gone", "b.pdf"}},
      // Names that hold "+" themselves.
      {"x + y.pdf", {"x + y.pdf"}},
      {"a.pdf + x + y.pdf", {"a.pdf", "x + y.pdf"}},
      {"a.pdf + x + y.pdf(2)", {"a.pdf", "x + y.pdf(2)"}},
      {"a.pdf+c++ notes.pdf+b.pdf", {"a.pdf", "c++ notes.pdf", "b.pdf"}},
      {"x (2)+y.pdf", {"x (2)+y.pdf"}},
      {"a.pdf + x (2)+y.pdf", {"a.pdf", "x (2)+y.pdf"}},
      {"x (2) + y.pdf", {"x (2)", "y.pdf"}},
      // The "+" must be inside the name the merge reads, not in its list.
      {"a.pdf + x (2)", {"a.pdf", "x (2)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(cutInputList(c.list, "/w/", exists), c.entries);
  }
}

// However many "+" a line holds, each entry's start costs a bounded number of
// look-ups.
TEST(CutInputList, LongLinesOfSignsStayLinear) {
  size_t asked = 0;
  auto exists = [&](const UnicodeString&) { return ++asked, false; };
  std::string list;
  for (int i = 0; i < 20000; ++i) list += "a+";
  list += "b.pdf";
  const TWideStringArray entries = cutInputList(list, "/w/", exists);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], list);
  EXPECT_LT(asked, 20u * 20001u);
}

TEST(InputPath, LaterInputsAreLookedForInTheFirstInputsFolder) {
  struct Case {
    const char* first;
    const char* baseDir;
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"a.pdf", "/w/", "b.pdf", "/w/b.pdf"},
      {"a.pdf", "/w", "b.pdf", "/w/b.pdf"},
      {"sub/x.pdf", "/w/", "n.pdf", "sub/n.pdf"},
      {"/abs/x.pdf", "/w/", "n.pdf", "/abs/n.pdf"},
      {"/x.pdf", "/w/", "n.pdf", "/n.pdf"},
      {"a.pdf", "/w/", "other/b.pdf", "other/b.pdf"},
      {"a.pdf", "", "b.pdf", "b.pdf"},
      {"", "/w/", "b.pdf", "/w/b.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " | " + c.name);
    EXPECT_EQ(inputPath(c.name, inputsFolder(c.first, c.baseDir)), c.path);
  }
}

namespace {

// A pipe's way of giving bytes: a few at a time, and no going back.
class TTrickleStream : public TStream {
 public:
  explicit TTrickleStream(std::string data, int64_t most = 2) : data_(std::move(data)), most_(most) {}
  int64_t read(void* buffer, int64_t count) override {
    const int64_t n = std::min<int64_t>({count, most_, static_cast<int64_t>(data_.size()) - pos_});
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  void write(const void*, int64_t) override { ADD_FAILURE() << "written"; }
  int64_t position() const override { return pos_; }
  void setPosition(int64_t pos) override {
    if (pos != pos_) throw std::runtime_error("Illegal seek");
  }
  int64_t size() const override { return 0; }

 private:
  std::string data_;
  int64_t most_;
  int64_t pos_ = 0;
};

}  // namespace

TEST(ReadStreamLine, LineEndsNulAndByteOrderMark) {
  struct Case {
    std::string data;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"abc\r\ndef", {"abc", "def", ""}},
      {"\nx", {"", "x", ""}},
      {"a\rb\n", {"ab", ""}},
      {"a\rb\rc", {"abc", ""}},
      {std::string("ab\0cd", 5), {"ab", "cd", ""}},
      {std::string(70000, 'q') + "\nz", {std::string(70000, 'q'), "z", ""}},
      // A leading UTF-8 byte order mark is no part of the first line; one
      // anywhere else is text.
      {"\xEF\xBB\xBF" "a.pdf o.pdf\n\xEF\xBB\xBF" "b\n", {"a.pdf o.pdf", "\xEF\xBB\xBF" "b", ""}},
      {"\xEF\xBB\xBF", {""}},
      {"\xEF\xBB\xBF\n\nx", {"", "", "x", ""}},
      {"\xEF\xBB", {"\xEF\xBB", ""}},
      {"\xEF\xBBx\n", {"\xEF\xBBx", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.substr(0, 20));
    // Read whole and as a pipe gives it.
    TStreamLineReader whole(std::make_unique<TMemoryStream>(c.data));
    TStreamLineReader piped(std::make_unique<TTrickleStream>(c.data));
    for (const auto& expected : c.lines) {
      EXPECT_EQ(whole.readStreamLine(), expected);
      EXPECT_EQ(piped.readStreamLine(), expected);
    }
    EXPECT_EQ(whole.nothingRead(), c.data.empty() || c.data == "\xEF\xBB\xBF");
  }
}

TEST(ReadStreamLine, ALineOverTheCapIsRefusedNamingItsFile) {
  std::string data = "first\n" + std::string(static_cast<size_t>(kMaxStreamLineBytes), 'x') + "\n";
  TStreamLineReader exact(std::make_unique<TMemoryStream>(data), "titles.txt");
  EXPECT_EQ(exact.readStreamLine(), "first");
  EXPECT_EQ(exact.readStreamLine().size(), static_cast<size_t>(kMaxStreamLineBytes));
  data.insert(data.size() - 1, "y");
  TStreamLineReader over(std::make_unique<TTrickleStream>(data, 1000), "titles.txt");
  EXPECT_EQ(over.readStreamLine(), "first");
  try {
    over.readStreamLine();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "line 2 of titles.txt is longer than 16 MiB");
  }
}
