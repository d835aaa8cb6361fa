// Unpacking input portfolios: member order and names, the private folder,
// hostile portfolios, and merge jobs that unpack.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_filters.h"
#include "pdf_merge.h"
#include "pdf_portfolio.h"
#include "pdf_reader.h"
#include "pdf_types.h"
#include "portfolio_fixtures.h"
#include "portfolio_slots.h"
#include "temp_files.h"

namespace fs = std::filesystem;

namespace {

// The slot rules on a dense array, for comparison with the sparse slots.
struct DenseSlots {
  // Index k is order number k; an empty optional is a slot no member has filled yet, and it still
  // counts in the size.
  std::vector<std::optional<std::string>> slots;
  // Grows the array to reach k, fills slot k if it is empty, and otherwise inserts before the
  // occupant, pushing it and every later slot back one. Take orders 2, 2, 3 with a, b, c: a fills
  // slot 2, b is inserted before it giving [_,_,b,a], and c finds slot 3 taken by a and goes
  // before it, so the values are b, c, a.
  void put(size_t k, const std::string& v) {
    if (slots.size() < k + 1) slots.resize(k + 1);
    if (!slots[k]) slots[k] = v;
    else slots.insert(slots.begin() + static_cast<long>(k), v);
  }
  // Appended members land after every slot, empty ones included.
  void append(const std::string& v) { slots.push_back(v); }
  // Empty slots are skipped, so only filled values come out, in slot order.
  std::vector<std::string> values() const {
    std::vector<std::string> out;
    for (const auto& s : slots)
      if (s) out.push_back(*s);
    return out;
  }
};

// Each case runs through both the sparse slots and this dense reference; the values must agree,
// and so must the size, which counts empty slots too.
TEST(PortfolioSlots, SparseSlotsGiveWhatDenseSlotsGive) {
  // -1 appends; other values are order numbers.
  const std::vector<std::vector<int>> cases = {
      {2, 0, 1},        {1, 1},          {5, 0},          {2, 2, 3},       {-1, 0, -1, 0},
      {3, -1, 3, 1, 0}, {0, 0, 0, 0},    {7, 3, 7, 2, 9}, {4, 4, -1, 2, 4}, {1, 9, 5, 5, 0, 12, 3},
  };
  for (const auto& c : cases) {
    portfolio::TMemberSlots sparse;
    DenseSlots dense;
    for (size_t i = 0; i < c.size(); ++i) {
      // Values are m0, m1, ... in call order, so a mismatch shows which call went to the wrong
      // place.
      const std::string v = "m" + std::to_string(i);
      if (c[i] < 0) {
        sparse.append(v);
        dense.append(v);
      } else {
        sparse.put(static_cast<uint64_t>(c[i]), v);
        dense.put(static_cast<size_t>(c[i]), v);
      }
    }
    EXPECT_EQ(sparse.values(), dense.values()) << ::testing::PrintToString(c);
    EXPECT_EQ(sparse.size(), dense.slots.size()) << ::testing::PrintToString(c);
  }
  // A huge order number is one run of empty slots.
  portfolio::TMemberSlots far;
  // Slot 2147483647 first makes 2147483648 slots. Slot 0 is then filled in place, and putting at
  // 2147483647 again inserts before far, giving 2147483649 slots.
  far.put(2147483647u, "far");
  far.put(0, "first");
  far.put(2147483647u, "before far");
  EXPECT_EQ(far.values(), (std::vector<std::string>{"first", "before far", "far"}));
  EXPECT_EQ(far.size(), 2147483649u);
}

class PortfolioUnpack : public ::testing::Test {
 protected:
  // Tests skip when qpdf or pdftoppm is not on the machine. Otherwise a tmp folder inside the test
  // folder becomes the configured temp dir, so scratch() can inspect every private folder the code
  // makes.
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdftoppm"})
      if (!mt::haveTool(tool)) GTEST_SKIP() << tool << " is needed";
    fs::create_directories(dir.path() / "tmp");
    setConfiguredTempDir((dir.path() / "tmp").string());
  }
  // Both settings are reset, so neither the temp dir nor a decode output ceiling set in one test
  // carries into the next.
  void TearDown() override {
    setConfiguredTempDir("");
    setDecodeOutputLimit(0);
  }

  // A member holding a small PDF whose pages show tag.
  pt::Member pdfMember(const std::string& key, const std::string& name, int tag, const std::string& ci = "",
                       int pages = 1) {
    // The file name m<tag>_<pages>.pdf is what later tests pass to renderPages to get a member's
    // expected pages.
    const std::string file = dir / ("m" + std::to_string(tag) + "_" + std::to_string(pages) + ".pdf");
    mt::makePdf(file, mt::pdf(pages, tag));
    pt::Member m;
    m.key = key;
    m.uf = name;
    m.data = pt::readBytes(file);
    m.ci = ci;
    return m;
  }

  // Unpacks into a fresh private folder; gives the file names in order.
  std::vector<std::string> unpack(const pt::Portfolio& p, std::string* folderOut = nullptr) {
    // The portfolio is written to disk and read back through TPDFReader with all streams loaded to
    // memory; extractPortfolioFiles then writes each member into the new private folder.
    const std::string file = dir / "portfolio.pdf";
    pt::writePortfolio(file, p);
    TObjectHeap heap;
    TObjectScope scope(heap);
    TPDFReader r(file, "", false, -1, false, 1);
    r.setLoadAllPDFStreamsToMemory(true);
    const std::string folder = createPrivateTempDir();
    if (folderOut) *folderOut = folder;
    std::vector<std::string> names;
    // Each path must start with the folder, and the returned name is the rest; callers join it
    // back by plain concatenation as folder + name.
    for (const auto& path : extractPortfolioFiles(r, folder)) {
      EXPECT_EQ(path.rfind(folder, 0), 0u) << path;
      names.push_back(path.substr(folder.size()));
    }
    return names;
  }

  // failure: the message the job failed with, if any.
  int merge(const std::string& list, const std::string& out, int createCollection = 0,
            const std::string& password = "", std::string* failure = nullptr) {
    // createCollection and the user password are the only settings taken from the caller; the rest
    // are whatever initMergeParams gives.
    TMERGEparams p;
    initMergeParams(p);
    p.createCollection = static_cast<int16_t>(createCollection);
    p.User = password;
    TNotifyRecord notify;
    // Keeps the last message passed to jobFailed, so failure stays empty when the job does not
    // fail.
    struct : TMergeObserver {
      std::string text;
      void jobFailed(const UnicodeString& message) override { text = message; }
    } observer;
    // The list names its files relative to dir, which is passed along with it.
    const int rc = mergeFiles(list, out, dir.path().string(), p, notify, &observer);
    if (failure) *failure = observer.text;
    return rc;
  }

  // What the temporary folder holds, the private folder's entries in its place.
  std::vector<std::string> scratch() const {
    // The private folder is named jt-private-<effective uid>. Its entries are listed as priv/name
    // while the folder itself is left out, so an empty result means tmp holds nothing but, at
    // most, an empty private folder.
    const std::string priv = "jt-private-" + std::to_string(::geteuid());
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path() / "tmp")) {
      if (e.path().filename() != priv) {
        out.push_back(e.path().filename().string());
        continue;
      }
      for (const auto& m : fs::directory_iterator(e.path())) out.push_back(priv + "/" + m.path().filename().string());
    }
    return out;
  }

  // A fresh temporary folder per test, holding the inputs, the outputs and the tmp folder.
  mt::TempDir dir;
};

// Members as key, UF name and collection item text, with the file names expected in unpack order.
struct OrderCase {
  const char* what;
  // key, name, collection item entries
  std::vector<std::array<std::string, 3>> members;
  std::vector<std::string> expected;
};

TEST_F(PortfolioUnpack, MembersComeOutInFolderAndOrderSequence) {
  // Members whose key has a folder prefix <n> follow those without one, in folder number order. In
  // the last case <99999999999> and <x> count as no folder, so b and d come first, then a in
  // folder 2 and c in folder 2147483647.
  const std::vector<OrderCase> cases = {
      {"orders 2, 0, 1", {{"a", "a.pdf", "/Index 2"}, {"b", "b.pdf", "/Index 0"}, {"c", "c.pdf", "/Index 1"}},
       {"b.pdf", "c.pdf", "a.pdf"}},
      {"adobe:Order before Index, reals by their integer part",
       {{"a", "a.pdf", "/adobe:Order 1 /Index 0"}, {"b", "b.pdf", "/Index 0.9"}}, {"b.pdf", "a.pdf"}},
      {"equal orders: the later first", {{"a", "a.pdf", "/Index 1"}, {"b", "b.pdf", "/Index 1"}},
       {"b.pdf", "a.pdf"}},
      {"folders after the members without one, in folder order",
       {{"<3>c", "c.pdf", ""}, {"a", "a.pdf", ""}, {"<2>d", "d.pdf", ""}, {"<1>b", "b.pdf", ""}},
       {"a.pdf", "b.pdf", "d.pdf", "c.pdf"}},
      {"an order beyond the count leaves empty slots", {{"a", "a.pdf", "/Index 5"}, {"b", "b.pdf", "/Index 0"}},
       {"b.pdf", "a.pdf"}},
      {"orders 2, 2, 3: the slots put the first behind",
       {{"a", "a.pdf", "/Index 2"}, {"b", "b.pdf", "/Index 2"}, {"c", "c.pdf", "/Index 3"}},
       {"b.pdf", "c.pdf", "a.pdf"}},
      {"members without a name", {{"a", "", ""}, {"b", "", ""}, {"c", "x.pdf", ""}}, {"file1.pdf", "file2.pdf", "x.pdf"}},
      {"negative and huge orders count as none",
       {{"a", "a.pdf", "/Index -1"}, {"b", "b.pdf", "/Index 0"}, {"c", "c.pdf", "/Index 99999999999"}},
       {"b.pdf", "a.pdf", "c.pdf"}},
      {"order 2147483647", {{"a", "a.pdf", "/Index 2147483647"}, {"b", "b.pdf", "/Index 0"}}, {"b.pdf", "a.pdf"}},
      {"keys whose folder number does not fit count as no folder",
       {{"<2>a", "a.pdf", ""}, {"<99999999999>b", "b.pdf", ""}, {"<2147483647>c", "c.pdf", ""}, {"<x>d", "d.pdf", ""}},
       {"b.pdf", "d.pdf", "a.pdf", "c.pdf"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    pt::Portfolio p;
    for (const auto& m : c.members) {
      pt::Member member;
      member.key = m[0];
      member.uf = m[1];
      // Each member's data starts with a PDF header and carries its key, so no two members have
      // the same bytes.
      member.data = "%PDF-1.4 " + m[0];
      member.ci = m[2];
      p.members.push_back(member);
    }
    EXPECT_EQ(unpack(p), c.expected);
  }
}

// The UF names given to members and the names expected in the folder, compared in any order.
struct NameCase {
  std::vector<std::string> names;  // UF of each member
  std::vector<std::string> expected;
};

TEST_F(PortfolioUnpack, MemberNamesStayInsideThePrivateFolder) {
  const std::string longName = std::string(300, 'n') + ".pdf";
  // Paths are cut to their last component whichever separator they use. Empty, dot, dot-dot,
  // newline-holding and overlong names get fileN.pdf, and repeats get a suffix. In the last case
  // the fallback numbers count unnamed members: the empty name becomes file1, clashes with the
  // real file1.pdf and gets file1_2, while the slash becomes file2.
  const std::vector<NameCase> cases = {
      {{"../up.pdf", "a/../../b.pdf", "/x/evil.pdf", "..\\..\\c.pdf", "C:\\d.pdf"},
       {"up.pdf", "b.pdf", "evil.pdf", "c.pdf", "d.pdf"}},
      {{"", ".", "..", "x\ny.pdf", longName, "ok.pdf"},
       {"ok.pdf", "file1.pdf", "file2.pdf", "file3.pdf", "file4.pdf", "file5.pdf"}},
      {{"a.pdf", "a.pdf", "a_2.pdf", "a.pdf"}, {"a.pdf", "a_2.pdf", "a_2_2.pdf", "a_3.pdf"}},
      {{"file1.pdf", "", "/"}, {"file1.pdf", "file1_2.pdf", "file2.pdf"}},
  };
  // The third case shows that a repeated name and a given name that equals a suffixed one all end
  // up distinct: a.pdf, a_2.pdf, a_2_2.pdf and a_3.pdf.
  for (const NameCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    pt::Portfolio p;
    for (size_t i = 0; i < c.names.size(); ++i) {
      pt::Member m;
      m.key = "k" + std::to_string(i);
      m.uf = c.names[i];
      m.data = "data of member " + std::to_string(i);
      p.members.push_back(m);
    }
    std::string folder;
    std::vector<std::string> got = unpack(p, &folder);
    // Only the set of names is checked here, so both lists are sorted; order belongs to the order
    // test.
    std::vector<std::string> sortedGot = got, sortedWant = c.expected;
    std::sort(sortedGot.begin(), sortedGot.end());
    std::sort(sortedWant.begin(), sortedWant.end());
    EXPECT_EQ(sortedGot, sortedWant);
    // Every member's own bytes, one file each, nothing outside the folder.
    std::vector<std::string> datas;
    for (const auto& n : got) datas.push_back(pt::readBytes(folder + n));
    std::sort(datas.begin(), datas.end());
    // No duplicates after sorting means no two members' bytes ended in one file, and the count
    // then shows each member got its own file.
    EXPECT_EQ(std::unique(datas.begin(), datas.end()), datas.end());
    EXPECT_EQ(datas.size(), c.names.size());
    // Once the folder is removed tmp must be empty, so extraction wrote nothing beside the private
    // folder.
    deleteFolder(folder, true);
    EXPECT_TRUE(scratch().empty());
  }
  // The escaping names of the first case must not have been written where their paths point.
  EXPECT_FALSE(fs::exists(dir.path() / "up.pdf"));
  EXPECT_FALSE(fs::exists("/x/evil.pdf"));
}

TEST_F(PortfolioUnpack, NameFromDosOrUnixTakesThatStream) {
  pt::Portfolio p;
  pt::Member m;
  m.key = "k";
  // Only the Unix name is set and the embedded file is stored under the Unix key, so both the name
  // and the bytes have to come from that entry.
  m.unx = "u.pdf";
  m.efKey = "Unix";
  m.data = "unix data";
  p.members.push_back(m);
  std::string folder;
  EXPECT_EQ(unpack(p, &folder), std::vector<std::string>{"u.pdf"});
  EXPECT_EQ(pt::readBytes(folder + "u.pdf"), "unix data");
}

TEST_F(PortfolioUnpack, WholeNameTreeIsReadLeafByLeaf) {
  pt::Portfolio p;
  for (int i = 0; i < 11; ++i) {
    pt::Member m;
    // Keys are zero-padded, k00 to k10, so their text order matches member order.
    m.key = "k" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    m.uf = "m" + std::to_string(i) + ".pdf";
    m.data = "member " + std::to_string(i);
    p.members.push_back(m);
  }
  // The second leaf starts with a value: it must not take the first leaf's last key.
  p.members[4].noKey = true;
  // Leaves of four give three leaves of 4, 4 and 3 members, and kidsLoop makes the Kids loop.
  p.leafSize = 4;
  p.kidsLoop = true;
  const auto got = unpack(p);
  // Exactly 11 with m0 first and m10 last: the keyless entry and the loop neither drop a member
  // nor repeat one.
  EXPECT_EQ(got.size(), 11u);
  EXPECT_EQ(got.front(), "m0.pdf");
  EXPECT_EQ(got.back(), "m10.pdf");
}

TEST_F(PortfolioUnpack, MergeUnpacksInPortfolioOrderAndHonoursPageLists) {
  pt::Portfolio p;
  p.members = {pdfMember("c", "c.pdf", 3, "/Index 2"), pdfMember("a", "a.pdf", 1, "/Index 0"),
               pdfMember("b", "b.pdf", 2, "/Index 1", 2)};
  pt::writePortfolio(dir / "port.pdf", p);
  mt::makePdf(dir / "plain.pdf", mt::pdf(1, 5));
  auto r = [&](const std::string& f) { return mt::renderPages(dir / f); };
  // Expected pages come from rendering each member's source file: a has one page, b two, c one.
  const auto a = r("m1_1.pdf"), b = r("m2_2.pdf"), c = r("m3_1.pdf"), plain = r("plain.pdf");
  struct Case {
    std::string list;
    int createCollection;
    std::vector<std::string> pages;
  };
  // The Index entries order the members a, b, c, so positions 1, 2, 3 in a page list refer to them
  // in that order.
  const std::vector<Case> cases = {
      {"port.pdf", 0, {a[0], b[0], b[1], c[0]}},
      {"port.pdf(2,3)", 0, {b[0], b[1], c[0]}},
      // 0 takes the file at the current position, which a positive entry does not move on.
      {"port.pdf(2,0)", 0, {b[0], b[1], b[0], b[1], c[0]}},
      // A first input that is no portfolio makes later portfolios be unpacked.
      {"plain.pdf + port.pdf(3)", -1, {plain[0], c[0]}},
      {"plain.pdf + port.bin", 0, {plain[0]}},
  };
  // port.bin holds the same bytes as port.pdf; in the last case, after a plain first input with
  // createCollection 0, it adds no pages.
  fs::copy_file(dir / "port.pdf", dir / "port.bin");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.list);
    const std::string out = dir / "out.pdf";
    // Each case overwrites out.pdf. The result must pass qpdf's check, match the expected pages
    // one by one, and leave no unpacked files in tmp.
    ASSERT_EQ(merge(k.list, out, k.createCollection), 0);
    EXPECT_EQ(mt::qpdfCheck(out), 0);
    const auto got = mt::renderPages(out);
    ASSERT_EQ(got.size(), k.pages.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == k.pages[i]) << "page " << i + 1;
    EXPECT_TRUE(scratch().empty());
  }
}

TEST_F(PortfolioUnpack, KidsOnlyTreeOfFortyMembersMergesAll) {
  pt::Portfolio p;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "m%02d", i);
    // Member i shows tag 1 + i % 9 on 1 + (i / 9) % 3 pages; member 10, for instance, is m2_2.pdf
    // with two pages.
    p.members.push_back(pdfMember(key, std::string(key) + ".pdf", 1 + i % 9, "", 1 + (i / 9) % 3));
    // pdfMember has just written that file, so rendering it gives this member's expected pages,
    // appended in member order.
    const auto pages = mt::renderPages(dir / ("m" + std::to_string(1 + i % 9) + "_" + std::to_string(1 + (i / 9) % 3) + ".pdf"));
    expected.insert(expected.end(), pages.begin(), pages.end());
  }
  // Splits the name tree into leaves of seven keys.
  p.leafSize = 7;
  pt::writePortfolio(dir / "port.pdf", p);
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(merge("port.pdf", out), 0);
  const auto got = mt::renderPages(out);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_TRUE(scratch().empty());
}

TEST_F(PortfolioUnpack, QpdfMadePortfolioWithKidsOnlyUnpacksInKeyOrder) {
  mt::makePdf(dir / "host.pdf", mt::pdf(1, 9));
  std::string cmd = "qpdf " + mt::shellQuote(dir / "host.pdf") + " " + mt::shellQuote(dir / "att.pdf");
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string f = dir / ("q" + std::to_string(i) + ".pdf");
    mt::makePdf(f, mt::pdf(1 + i % 2, 1 + i % 8));
    char key[16];
    std::snprintf(key, sizeof key, "k%02d", i);
    // Each file is attached under a key from k00 to k39; zero padding makes key order equal
    // creation order, which is the order expected.
    cmd += " --add-attachment " + mt::shellQuote(f) + " --key=" + key + " --";
    for (const auto& pg : mt::renderPages(f)) expected.push_back(pg);
  }
  ASSERT_EQ(mt::run(cmd), 0);
  // A Collection with View D is added so that the attachment file becomes a portfolio.
  ASSERT_TRUE(pt::addCollectionWithQpdf(dir / "att.pdf", dir / "qport.pdf", R"({"/View": "/D"})"));
  {
    TPDFReader r(dir / "qport.pdf", "", false, -1, false, 1);
    ASSERT_TRUE(r.isCollection());
  }
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(merge("qport.pdf", out), 0);
  const auto got = mt::renderPages(out);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_TRUE(scratch().empty());
}

// Hostile portfolios: each job ends with 0 or the unpacking code, nothing is
// written outside the private folder, and no folder is left behind.
TEST_F(PortfolioUnpack, HostilePortfoliosEndCleanly) {
  const pt::Member good = pdfMember("good", "good.pdf", 4);
  // ceiling is the decode output limit for the case. cause is checked as a prefix, so in causes
  // ending in an open parenthesis the detail after it goes unchecked.
  struct Case {
    const char* what;
    std::function<void(pt::Portfolio&)> make;
    int expected;
    int64_t ceiling = 0;
    std::string cause = "";  // what the failure says after the member's name
  };
  // Copies of the good member under another key and name keep its valid PDF bytes.
  auto named = [&](const std::string& key, const std::string& name) {
    pt::Member m = good;
    m.key = key;
    m.uf = name;
    return m;
  };
  const std::vector<Case> cases = {
      {"a text member", [&](pt::Portfolio& p) {
         pt::Member t = named("t", "t.txt");
         t.data = "just text";
         p.members = {good, t};
       }, -205, 0, "member \"t.txt\": invalid PDF document (no PDF header (\"%PDF-\") in its first 1024 bytes)"},
      {"a picture member", [&](pt::Portfolio& p) {
         pt::Member t = named("t", "t.png");
         t.data = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');
         p.members = {t, good};
       }, -205, 0, "member \"t.png\": invalid PDF document (no PDF header (\"%PDF-\") in its first 1024 bytes)"},
      {"an unknown filter", [&](pt::Portfolio& p) {
         pt::Member t = named("t", "t.pdf");
         t.streamDict = "/Filter /NoSuchFilter";
         p.members = {good, t};
       }, -205, 0, "member \"t.pdf\": cannot be unpacked ("},
      {"a member above the ceiling", [&](pt::Portfolio& p) { p.members = {good, named("big", "big.pdf")}; },
       -205, 1000, "member \"big.pdf\": cannot be unpacked ("},
      {"one stream named by a thousand file specifications", [&](pt::Portfolio& p) {
         p.members = {good};
         for (int i = 0; i < 1000; ++i) {
           pt::Member m = named("s" + std::to_string(i), "same.pdf");
           // Each of these specifications points at member 0's stream instead of carrying data of
           // its own.
           m.sharedStreamOf = 0;
           m.data.clear();
           p.members.push_back(m);
         }
       }, -205, 200000, "member \"same.pdf\": cannot be unpacked ("},
      {"an empty member next to a good one", [&](pt::Portfolio& p) {
         pt::Member e = named("e", "e.pdf");
         e.data.clear();
         p.members = {good, e};
       }, -205, 0, "member \"e.pdf\": invalid PDF document (the file is empty)"},
      {"a direct file specification and odd keys", [&](pt::Portfolio& p) {
         // A folder number too large for the key and a direct file specification; together with an
         // escaping name and the largest Index, the job still ends with 0.
         pt::Member d = named("<99999999999>x", "d.pdf");
         d.directSpec = true;
         pt::Member m = named("<2147483647>y", "../../m.pdf");
         m.ci = "/Index 2147483647";
         p.members = {d, m};
       }, 0},
      {"a name tree whose Kids loop", [&](pt::Portfolio& p) {
         p.members = {good, named("g2", "g2.pdf")};
         p.leafSize = 1;
         p.kidsLoop = true;
       }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pt::Portfolio p;
    c.make(p);
    pt::writePortfolio(dir / "hostile.pdf", p);
    setDecodeOutputLimit(c.ceiling);
    const std::string out = dir / "out.pdf";
    fs::remove(out);
    // Names in the test folder before the job; afterwards only out.pdf may be added, and only when
    // the job succeeds.
    const auto before = dir.names();
    std::string failure;
    EXPECT_EQ(merge("hostile.pdf", out, 0, "", &failure), c.expected);
    // The failure names the portfolio and the member, not the private folder
    // the member was unpacked into.
    if (!c.cause.empty()) {
      // The message must begin with the portfolio's path, followed by the cause.
      EXPECT_EQ(failure.rfind(dir / "hostile.pdf: " + c.cause, 0), 0u) << failure;
    }
    // The private folder's path must not appear anywhere in the message.
    EXPECT_EQ(failure.find((dir.path() / "tmp").string()), std::string::npos) << failure;
    // The ceiling is cleared before the checks so it affects nothing but the merge.
    setDecodeOutputLimit(0);
    EXPECT_TRUE(scratch().empty());
    auto after = dir.names();
    if (c.expected == 0) {
      EXPECT_EQ(mt::qpdfCheck(out), 0);
      after.erase(std::remove(after.begin(), after.end(), "out.pdf"), after.end());
    }
    EXPECT_EQ(after, before);
  }
}

TEST_F(PortfolioUnpack, EncryptedMemberWithAWrongPasswordEnds) {
  mt::makePdf(dir / "plain.pdf", mt::pdf(1, 2));
  // qpdf encrypts with user password secret, owner password owner and 256-bit keys.
  ASSERT_EQ(mt::run("qpdf --encrypt secret owner 256 -- " + mt::shellQuote(dir / "plain.pdf") + " " +
                    mt::shellQuote(dir / "locked.pdf")),
            0);
  pt::Portfolio p;
  pt::Member m;
  m.key = "locked";
  m.uf = "locked.pdf";
  m.data = pt::readBytes(dir / "locked.pdf");
  p.members = {m};
  pt::writePortfolio(dir / "port.pdf", p);
  const std::string out = dir / "out.pdf";
  // The entry's password opens the unpacked file; a wrong one ends the job
  // whatever SkipErrors says.
  std::string failure;
  EXPECT_EQ(merge("port.pdf", out, 0, "wrong", &failure), -205);
  EXPECT_EQ(failure, dir / "port.pdf: member \"locked.pdf\": invalid password supplied");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(scratch().empty());
  // With the right user password the member opens, and the merge gives the plain file's pages.
  EXPECT_EQ(merge("port.pdf", out, 0, "secret"), 0);
  EXPECT_EQ(mt::renderPages(out), mt::renderPages(dir / "plain.pdf"));
  EXPECT_TRUE(scratch().empty());
}

TEST_F(PortfolioUnpack, ValidPdfFileNeedsHeaderAndStartxref) {
  mt::makePdf(dir / "ok.pdf", mt::pdf(1, 1));
  std::string body = pt::readBytes(dir / "ok.pdf");
  const size_t sx = body.rfind("startxref");
  // Cutting at the last startxref keeps the header and the objects but drops the end of the file.
  std::ofstream(dir / "nostartxref.pdf", std::ios::binary) << body.substr(0, sx);
  std::ofstream(dir / "text.pdf", std::ios::binary) << "just some text\n";
  // 1100 spaces push the header past the first 1024 bytes.
  std::ofstream(dir / "late.pdf", std::ios::binary) << std::string(1100, ' ') + body;
  EXPECT_TRUE(isValidPDFFile(dir / "ok.pdf"));
  EXPECT_FALSE(isValidPDFFile(dir / "nostartxref.pdf"));
  EXPECT_FALSE(isValidPDFFile(dir / "text.pdf"));
  EXPECT_FALSE(isValidPDFFile(dir / "late.pdf"));
  EXPECT_FALSE(isValidPDFFile(dir / "missing.pdf"));
  // A FIFO is not a regular file and must be rejected.
  ASSERT_EQ(::mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);
  EXPECT_FALSE(isValidPDFFile(dir / "fifo.pdf"));
  // Root ignores file permission bits, so the unreadable-file case, which must throw EPDFError,
  // runs only for other users.
  if (::geteuid() != 0) {
    ::chmod((dir / "ok.pdf").c_str(), 0);
    EXPECT_THROW(isValidPDFFile(dir / "ok.pdf"), EPDFError);
  }
}

}  // namespace
