// Linearized output: classes and numbers of the plan on small hand-made
// graphs, and the hint-table packing.
#include <gtest/gtest.h>

#include <map>

#include "pdf_exception.h"
#include "pdf_lin_hints.h"
#include "pdf_lin_plan.h"

// Named, not anonymous: batched (unity) compilation puts files together.
namespace lin_plan_test {

// A graph given as: object -> references; pages; catalog entries.
struct GraphSpec {
  std::map<int32_t, std::vector<int32_t>> refs;
  std::vector<int32_t> pages;
  std::vector<std::pair<std::string, std::vector<int32_t>>> catalog;
  std::map<int32_t, std::vector<int32_t>> thumbs;  // a page's Thumb
  std::vector<int32_t> unpackable;  // everything else is a packable dictionary
  bool useOutlines = false;
  bool objectStreams = false;
};

TLinPlan plan(const GraphSpec& s, TLinGraph* keep = nullptr) {
  TLinGraph g;
  int32_t bound = 2;
  for (const auto& [n, r] : s.refs) bound = std::max(bound, n + 1);
  g.bound = bound;
  g.pages = s.pages;
  g.catalog = 1;
  g.catalogKeys = s.catalog;
  g.useOutlines = s.useOutlines;
  g.objectStreams = s.objectStreams;
  g.load = [s](int32_t n) {
    TLinNode node;
    auto it = s.refs.find(n);
    if (it == s.refs.end()) return node;
    node.exists = true;
    node.refs = it->second;
    if (auto t = s.thumbs.find(n); t != s.thumbs.end()) node.thumbRefs = t->second;
    node.isPage = std::find(s.pages.begin(), s.pages.end(), n) != s.pages.end();
    node.packable = !node.isPage && std::find(s.unpackable.begin(), s.unpackable.end(), n) == s.unpackable.end();
    return node;
  };
  TLinPlan p = planLinearization(g);
  if (keep) *keep = g;
  return p;
}

// Catalog 1, page tree 2, pages 10, 20, 30, 40 (Parent left out by the
// walk, as the loader does). Page resources: 11 (page 1 only), 12 (pages 1
// and 3), 21 (page 2 only), 22 (pages 2 and 4), 31 annotation of page 3
// that the structure tree 50 also names, 32 a widget of page 3 in AcroForm
// 60, outline root 70 with item 71 whose action 72 is shared with page 4's
// link 41.
GraphSpec fourPages() {
  GraphSpec s;
  s.refs = {{1, {2}},           {2, {10, 20, 30, 40}}, {10, {11, 12}}, {11, {}}, {12, {}},
            {20, {21, 22}},     {21, {}},              {22, {}},       {30, {12, 31, 32}},
            {31, {}},           {32, {}},              {40, {22, 41}}, {41, {72}},
            {50, {31}},         {60, {32}},            {70, {71}},     {71, {72}},
            {72, {}}};
  s.pages = {10, 20, 30, 40};
  s.catalog = {{"Pages", {2}}, {"StructTreeRoot", {50}}, {"AcroForm", {60}}, {"Outlines", {70}}};
  return s;
}

TEST(LinPlan, ClassesFollowTheUsersOfEachObject) {
  const TLinPlan p = plan(fourPages());
  const std::map<int32_t, TLinClass> expected = {
      {1, TLinClass::Catalog},  {2, TLinClass::Other},     {10, TLinClass::FirstPage},
      {11, TLinClass::FirstPage}, {12, TLinClass::FirstPage}, {20, TLinClass::PageOwn},
      {21, TLinClass::PageOwn}, {22, TLinClass::Shared},   {30, TLinClass::PageOwn},
      {31, TLinClass::Other},   {32, TLinClass::OpenDoc},  {40, TLinClass::PageOwn},
      {41, TLinClass::PageOwn}, {50, TLinClass::Other},    {60, TLinClass::OpenDoc},
      {70, TLinClass::Outline}, {71, TLinClass::Outline},  {72, TLinClass::Outline},
  };
  for (const auto& [n, c] : expected) EXPECT_EQ(static_cast<int>(p.cls[n]), static_cast<int>(c)) << "object " << n;
  EXPECT_EQ(p.ownerPage[21], 1);
  EXPECT_EQ(p.ownerPage[41], 3);
}

TEST(LinPlan, NumbersFormGapFreeRunsInTheFileOrder) {
  const TLinPlan p = plan(fourPages());
  // Page 2's page object is 1; each later page's run follows, page first.
  ASSERT_EQ(p.pageRuns.size(), 3u);
  EXPECT_EQ(p.pageRuns[0], (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(p.newNumber[20], 1);
  EXPECT_EQ(p.newNumber[30], 3);
  EXPECT_EQ(p.newNumber[40], 4);
  EXPECT_EQ(p.newNumber[41], 5);
  // The shared run follows the pages, then the outline group root first.
  EXPECT_EQ(p.sharedFirst, 6);
  EXPECT_EQ(p.sharedCount, 1);
  EXPECT_EQ(p.newNumber[22], 6);
  ASSERT_EQ(p.outlineObjs.size(), 3u);
  EXPECT_EQ(p.outlineRoot, p.newNumber[70]);
  EXPECT_EQ(p.outlineObjs.front(), 7);
  // First section: dictionary, the first page's run, catalog, opening
  // objects, hint stream.
  EXPECT_EQ(p.linDict, p.mainMax + 1);
  EXPECT_EQ(p.firstPageObj, p.linDict + 1);
  EXPECT_EQ(p.firstPageCount, 3);
  EXPECT_EQ(p.catalog, p.firstPageObj + 3);
  EXPECT_EQ(p.hint, p.catalog + 3);  // catalog, widget, AcroForm
  // Every number from 1 to the hint stream is used exactly once.
  std::vector<int> used(static_cast<size_t>(p.hint) + 1, 0);
  for (size_t old = 1; old < p.newNumber.size(); ++old) {
    if (p.newNumber[old] > 0) ++used[static_cast<size_t>(p.newNumber[old])];
  }
  ++used[static_cast<size_t>(p.linDict)];
  ++used[static_cast<size_t>(p.hint)];
  for (int32_t n = 1; n <= p.hint; ++n) EXPECT_EQ(used[static_cast<size_t>(n)], 1) << "number " << n;
}

TEST(LinPlan, LaterPagesListEveryFirstPageAndSharedEntryTheyUse) {
  const TLinPlan p = plan(fourPages());
  EXPECT_TRUE(p.pageShared[0].empty());
  EXPECT_EQ(p.pageShared[1], (std::vector<int32_t>{3}));  // the shared object 22
  // Page 3 uses 12, the first page's third entry (O + 2).
  EXPECT_EQ(p.pageShared[2], (std::vector<int32_t>{p.newNumber[12] - p.firstPageObj}));
  EXPECT_EQ(p.pageShared[3], (std::vector<int32_t>{3}));
}

TEST(LinPlan, OutlinesOpeningTheDocumentJoinTheFirstPage) {
  GraphSpec s = fourPages();
  s.useOutlines = true;
  const TLinPlan p = plan(s);
  EXPECT_TRUE(p.outlinesFirst);
  EXPECT_EQ(p.firstPageCount, 6);
  EXPECT_EQ(p.outlineRoot, p.firstPageObj + 3);
  EXPECT_EQ(p.newNumber[72], p.firstPageObj + 5);
}

TEST(LinPlan, ObjectStreamsPackOnlyWhatNoPageReachesAtTheTop) {
  GraphSpec s = fourPages();
  s.objectStreams = true;
  // 80 and 81: reached from Names only; 82 reached from page 3 and Names.
  s.refs[80] = {81};
  s.refs[81] = {};
  s.refs[82] = {};
  s.refs[30].push_back(82);
  s.catalog.push_back({"Names", {80, 82}});
  const TLinPlan p = plan(s);
  ASSERT_EQ(p.objStreams.size(), 1u);
  // The page tree node 2, the structure tree 50 and 80, 81 are packed; the
  // annotation 31 and 82, which pages reach, are not.
  std::vector<int32_t> packed = p.objStreamContents[0];
  std::sort(packed.begin(), packed.end());
  std::vector<int32_t> expected{p.newNumber[2], p.newNumber[50], p.newNumber[80], p.newNumber[81]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(packed, expected);
  EXPECT_EQ(p.packedFirst, p.mainMax - 3);
  EXPECT_EQ(p.mainXrefStream, p.packedFirst - 1);
  EXPECT_EQ(p.objStreams[0], p.mainXrefStream - 1);
  EXPECT_LT(p.newNumber[31], p.objStreams[0]);
  EXPECT_LT(p.newNumber[82], p.objStreams[0]);
  EXPECT_GT(p.firstXrefStream, p.hint);
}

TEST(LinPlan, SharedRunStartsWithTheFirstLaterPageThatSharesAnything) {
  // 5 is shared by pages 3 and 4, 6 by pages 2 and 4: page 2 uses 6 first.
  GraphSpec s;
  s.refs = {{1, {}}, {10, {}}, {20, {6}}, {30, {5}}, {40, {5, 6}}, {5, {}}, {6, {}}};
  s.pages = {10, 20, 30, 40};
  const TLinPlan p = plan(s);
  EXPECT_EQ(p.newNumber[6], p.sharedFirst);
  EXPECT_EQ(p.newNumber[5], p.sharedFirst + 1);
  EXPECT_EQ(p.pageShared[3], (std::vector<int32_t>{1, 2}));
}

TEST(LinPlan, AThumbnailHasOnlyWhatItsPageDoesNotReach) {
  // Page 2's thumbnail 25 uses the colour space 23 that the page's image
  // uses too, and its own data 26.
  GraphSpec s;
  s.refs = {{1, {}}, {10, {}}, {20, {22}}, {22, {23}}, {23, {}}, {25, {23, 26}}, {26, {}}};
  s.thumbs = {{20, {25}}};
  s.pages = {10, 20};
  const TLinPlan p = plan(s);
  EXPECT_EQ(static_cast<int>(p.cls[23]), static_cast<int>(TLinClass::PageOwn));
  EXPECT_EQ(static_cast<int>(p.cls[25]), static_cast<int>(TLinClass::Other));
  EXPECT_EQ(static_cast<int>(p.cls[26]), static_cast<int>(TLinClass::Other));
  EXPECT_EQ(p.pageRuns[0].size(), 3u);
}

TEST(LinPlan, BadGraphsAreRefused) {
  GraphSpec none;
  none.refs = {{1, {}}};
  EXPECT_THROW(plan(none), EPDFError);
  GraphSpec twice;
  twice.refs = {{1, {}}, {10, {}}};
  twice.pages = {10, 10};
  EXPECT_THROW(plan(twice), EPDFError);
  GraphSpec missing;
  missing.refs = {{1, {}}};
  missing.pages = {10};
  EXPECT_THROW(plan(missing), EPDFError);
}

// ---- hint tables -------------------------------------------------------------

std::string hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

TEST(LinHints, BitWriterPacksMostSignificantFirst) {
  struct Case {
    std::vector<std::pair<uint64_t, int32_t>> puts;
    std::string hexOut;
  };
  const std::vector<Case> cases = {
      {{{0, 2}, {2, 2}, {1, 2}}, "24"},     // counts 4, 6, 5 less 4 in 2 bits
      {{{5, 3}, {1, 3}}, "A4"},             // 101 001
      {{{7, 0}}, ""},                       // width 0 writes nothing
      {{{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}, "0000"},  // 9 flags
      {{{8, 16}}, "0008"},
      {{{0x12345678, 32}}, "12345678"},
  };
  for (const Case& c : cases) {
    TBitWriter w;
    for (auto [v, width] : c.puts) w.put(v, width);
    EXPECT_EQ(hex(w.data()), c.hexOut);
  }
  TBitWriter w;
  EXPECT_THROW(w.put(8, 3), EPDFError);
  EXPECT_EQ(hintBitCount(0), 0);
  EXPECT_EQ(hintBitCount(1), 1);
  EXPECT_EQ(hintBitCount(255), 8);
  EXPECT_EQ(hintBitCount(256), 9);
}

uint32_t be(const std::string& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(d[at + i]);
  return v;
}

TEST(LinHints, PageTableHeaderAndSequences) {
  TLinHintInput in;
  in.pageObjects = {4, 6, 5};
  in.pageLengths = {100, 140, 120};
  in.pageShared = {{}, {0, 3}, {3}};
  in.firstPageOffset = 500;
  in.firstPageEntries = 3;
  in.sharedFirstObj = 7;
  in.sharedFirstOffset = 900;
  in.sharedLengths = {20, 30, 25, 40};
  const TLinHintTables t = encodeHintTables(in);
  const std::string& d = t.data;
  EXPECT_EQ(be(d, 0, 4), 4u);     // least objects
  EXPECT_EQ(be(d, 4, 4), 500u);   // first page object
  EXPECT_EQ(be(d, 8, 2), 2u);     // bits of 6 - 4
  EXPECT_EQ(be(d, 10, 4), 100u);  // least length
  EXPECT_EQ(be(d, 14, 2), 6u);    // bits of 40
  EXPECT_EQ(be(d, 16, 4), 0u);    // least content offset
  EXPECT_EQ(be(d, 20, 2), 0u);
  EXPECT_EQ(be(d, 22, 4), 100u);  // least content length
  EXPECT_EQ(be(d, 26, 2), 6u);
  EXPECT_EQ(be(d, 28, 2), 2u);    // bits of the greatest count, 2
  EXPECT_EQ(be(d, 30, 2), 3u);    // bits of the entry count, 4
  EXPECT_EQ(be(d, 32, 2), 3u);
  EXPECT_EQ(be(d, 34, 2), 8u);    // denominator
  EXPECT_EQ(static_cast<unsigned char>(d[36]), 0x24);  // 0 2 1 in 2 bits
  // Lengths 0, 40, 20 in 6 bits: 000000 101000 010100 -> 02 85 00
  EXPECT_EQ(hex(d.substr(37, 3)), "028500");
  // Counts 0, 2, 1 in 2 bits: 00 10 01
  EXPECT_EQ(static_cast<unsigned char>(d[40]), 0x24);
  // Identifiers 0, 3, 3 in 3 bits: 000 011 011 -> 0D 80
  EXPECT_EQ(hex(d.substr(41, 2)), "0D80");
  // Numerators: three zeros in 3 bits.
  EXPECT_EQ(hex(d.substr(43, 2)), "0000");
  // Content lengths repeat the page lengths.
  EXPECT_EQ(hex(d.substr(45, 3)), "028500");
  ASSERT_EQ(t.sharedOffset, 48);
  EXPECT_EQ(be(d, 48, 4), 7u);
  EXPECT_EQ(be(d, 52, 4), 900u);
  EXPECT_EQ(be(d, 56, 4), 3u);
  EXPECT_EQ(be(d, 60, 4), 4u);
  EXPECT_EQ(be(d, 64, 2), 0u);
  EXPECT_EQ(be(d, 66, 4), 20u);
  EXPECT_EQ(be(d, 70, 2), 5u);  // bits of 40 - 20
  // 0 10 5 20 in 5 bits, then four MD5 flags on a new byte.
  EXPECT_EQ(hex(d.substr(72, 4)), "028B4000");
  EXPECT_EQ(d.size(), 76u);
  EXPECT_EQ(t.outlineOffset, -1);
}

TEST(LinHints, OnePageDocumentHasNoSharedSection) {
  TLinHintInput in;
  in.pageObjects = {3};
  in.pageLengths = {300};
  in.pageShared = {{}};
  in.firstPageOffset = 200;
  in.firstPageEntries = 3;
  in.sharedLengths = {100, 150, 50};
  in.outlines = true;
  in.outlineObj = 9;
  in.outlineOffset = 700;
  in.outlineCount = 2;
  in.outlineLength = 80;
  const TLinHintTables t = encodeHintTables(in);
  const std::string& d = t.data;
  // Header fields 3 and 5 are 0: every per-page sequence of width 0 is empty.
  EXPECT_EQ(t.sharedOffset, 36);
  EXPECT_EQ(be(d, 36, 4), 0u);   // no shared run
  EXPECT_EQ(be(d, 40, 4), 0u);
  EXPECT_EQ(be(d, 44, 4), 3u);
  EXPECT_EQ(be(d, 48, 4), 3u);
  EXPECT_EQ(be(d, 54, 4), 50u);
  EXPECT_EQ(be(d, 58, 2), 7u);   // bits of 150 - 50
  // Entries 50 100 0 in 7 bits (3 bytes), three MD5 flags (1 byte).
  ASSERT_EQ(t.outlineOffset, 64);
  EXPECT_EQ(be(d, 64, 4), 9u);
  EXPECT_EQ(be(d, 68, 4), 700u);
  EXPECT_EQ(be(d, 72, 4), 2u);
  EXPECT_EQ(be(d, 76, 4), 80u);
}

TEST(LinHints, BadInputIsRefused) {
  TLinHintInput in;
  in.pageObjects = {1, 1};
  in.pageLengths = {10, 10};
  in.pageShared = {{}, {5}};  // no such entry
  in.firstPageEntries = 1;
  in.sharedLengths = {10};
  EXPECT_THROW(encodeHintTables(in), EPDFError);
  in.pageShared = {{}};
  EXPECT_THROW(encodeHintTables(in), EPDFError);  // one record short
  in.pageShared = {{}, {}};
  in.firstPageOffset = int64_t{1} << 33;  // beyond 32 bits
  EXPECT_THROW(encodeHintTables(in), EPDFError);
}

}  // namespace lin_plan_test
