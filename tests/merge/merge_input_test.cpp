// The merge options record, the input list and its entries, and list-file lines.
#include <gtest/gtest.h>

#include <set>

#include "input_spec.h"
#include "merge_params.h"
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

TEST(ParseMergeFileSpec, HugeRangesAreCapped) {
  TIntegerArray pages;
  UnicodeString pw, title;
  parseMergeFileSpec("a.pdf(1-2000000000,99999999999999)", pages, pw, title);
  EXPECT_EQ(pages.size(), kMaxPageListItems);
  EXPECT_EQ(pages.front(), 1);
}

TEST(CutInputList, Table) {
  const std::set<std::string> existing = {"/d/x.doc", "/d/y.jpg", "/d/a+b.doc"};
  auto exists = [&](const UnicodeString& n) { return existing.count(n) > 0; };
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
      // parts are tested one at a time, never joined: "/d/a" and "b.doc" do not exist
      {"/d/a+b.doc+/d/y.jpg", {"/d/a+b.doc+/d/y.jpg"}},
      {"/e/a+b.doc+/e/y.jpg", {"/e/a+b.doc+/e/y.jpg"}},
      {"a.pdf(1-3)+b.pdf(0)", {"a.pdf(1-3)", "b.pdf(0)"}},
      {"a.pdf\r\n\r\nb.pdf", {"a.pdf", "", "b.pdf"}},
      {"a.pdf\nb.pdf\n", {"a.pdf", "b.pdf"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(cutInputList(c.list, exists), c.entries);
  }
}

TEST(ReadStreamLine, LineEndsAndNul) {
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
      {std::string(5000, 'q') + "\nz", {std::string(5000, 'q'), "z", ""}},
  };
  for (const auto& c : cases) {
    TMemoryStream s(c.data);
    for (const auto& expected : c.lines) EXPECT_EQ(readStreamLine(s), expected);
  }
}
