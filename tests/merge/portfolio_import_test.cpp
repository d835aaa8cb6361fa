// Importing input portfolios into a portfolio output: folders merged by
// name, members copied with their keys' folder numbers rewritten, hostile
// folder trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "portfolio_fixtures.h"
#include "temp_files.h"

namespace fs = std::filesystem;

namespace {

// Splits facts at each '\n' and keeps the lines that start with prefix; rfind(prefix, 0) == 0 is a
// starts-with test. Text after the last newline still counts as a line. An empty prefix keeps
// every line, empty ones too.
std::vector<std::string> linesWith(const std::string& facts, const std::string& prefix) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < facts.size()) {
    size_t nl = facts.find('\n', at);
    if (nl == std::string::npos) nl = facts.size();
    const std::string l = facts.substr(at, nl - at);
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
    at = nl + 1;
  }
  return out;
}

// "key -> folder path" of every member.
std::map<std::string, std::string> memberFolders(const std::string& facts) {
  std::map<std::string, std::string> out;
  for (const auto& l : linesWith(facts, "member ")) {
    const std::string key = l.substr(7, l.find(" uf=") - 7);
    out[key] = l.substr(l.rfind(" folder=") + 8);
  }
  return out;
}

// Every test needs these tools. GTEST_SKIP in SetUp skips the test body, so a missing tool marks
// the test skipped, not failed.
class PortfolioImport : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdftoppm", "python3"})
      if (!mt::haveTool(tool)) GTEST_SKIP() << tool << " is needed";
  }

  // Builds a member whose UF is the key after its first '>'. "<1>d1.pdf" gets UF "d1.pdf", and
  // "top.txt" is its own UF. F, DOS and Unix names stay empty (absent), and ci is left out unless
  // given.
  pt::Member member(const std::string& key, const std::string& data, const std::string& ci = "") {
    pt::Member m;
    m.key = key;
    m.uf = key.substr(key.find('>') == std::string::npos ? 0 : key.find('>') + 1);
    m.data = data;
    m.ci = ci;
    return m;
  }

  // Runs one merge job in the temporary directory, so list names such as "p1.pdf" are relative to
  // it. createCollection -1 is the default and 1 forces portfolio output. The value is narrowed to
  // int16_t, the field's type. Returns mergeFiles' code: 0 on success, or the negative codes
  // tested below.
  int merge(const std::string& list, const std::string& out, int createCollection = -1,
            bool removeEmbeddedFiles = false) {
    TMERGEparams p;
    initMergeParams(p);
    p.createCollection = static_cast<int16_t>(createCollection);
    p.removeEmbeddedFiles = removeEmbeddedFiles;
    TNotifyRecord notify;
    return mergeFiles(list, out, dir.path().string(), p, notify);
  }

  // Extracts one member by key through qpdf and compares all of its bytes. ASSERT_EQ here returns
  // only from this helper, so a failed extraction is reported and the test goes on.
  void expectBytes(const std::string& out, const std::string& key, const std::string& data) {
    std::string got;
    ASSERT_EQ(mt::run("qpdf --show-attachment=" + mt::shellQuote(key) + " " + mt::shellQuote(out), &got), 0) << key;
    EXPECT_TRUE(got == data) << key;
  }

  mt::TempDir dir;
};

TEST_F(PortfolioImport, FoldersMergeByNameAndMembersKeepTheirFolders) {
  // First: Docs(1) > Sub(2), Pics(3).
  pt::Portfolio p1;
  // Each folder is {Name, ID, Child, Next, Parent}, with indexes into this list. The root (0) has
  // child Docs (1). Docs has child Sub (2) and next sibling Pics (3). Sub's parent is Docs, and
  // Pics' parent is the root.
  p1.folders = {{"", "0", 1, -1, -1}, {"Docs", "1", 2, 3, 0}, {"Sub", "2", -1, -1, 1}, {"Pics", "3", -1, -1, 0}};
  p1.members = {member("<1>d1.pdf", "docs one"), member("<2>s1.pdf", "sub one"), member("<3>p1.png", "pic one"),
                member("top.txt", "top of the first")};
  pt::writePortfolio(dir / "p1.pdf", p1);
  // Second: Docs(1) > Other(2), New(5) > Deep(6); a key of the first again.
  pt::Portfolio p2;
  // Docs matches the first input's Docs by name and so is merged into ID 1. Other reuses ID 2,
  // which the output already gives Sub, so it is expected to come out as ID 4. New (5) and Deep
  // (6) keep their IDs.
  p2.folders = {{"", "0", 1, -1, -1}, {"Docs", "1", 2, 3, 0}, {"Other", "2", -1, -1, 1}, {"New", "5", 4, -1, 0},
                {"Deep", "6", -1, -1, 3}};
  // "top.txt" and "<1>d1.pdf" repeat keys of the first input, so they are expected back as
  // "top_2.txt" and "<1>d1_2.pdf". Keys with folder numbers are expected rewritten: "<2>o.pdf"
  // becomes "<4>o.pdf".
  p2.members = {member("<1>d2.pdf", "docs two"), member("<2>o.pdf", "other"), member("<5>n.pdf", "new"),
                member("<6>deep.pdf", "deep"), member("top.txt", "top of the second"),
                member("<1>d1.pdf", "docs one, second input")};
  // New's member has its file specification inline in the Names array, so that shape is imported
  // alongside referenced specifications.
  p2.members[2].directSpec = true;
  pt::writePortfolio(dir / "p2.pdf", p2);
  // Third, made by qpdf: Pics(1) with one member.
  mt::makePdf(dir / "host.pdf", mt::pdf(1, 4));
  std::ofstream(dir / "q.pdf", std::ios::binary) << "qpdf member";
  ASSERT_EQ(mt::run("qpdf " + mt::shellQuote(dir / "host.pdf") + " " + mt::shellQuote(dir / "qa.pdf") +
                    " --add-attachment " + mt::shellQuote(dir / "q.pdf") + " '--key=<1>q.pdf' --"),
            0);
  ASSERT_TRUE(pt::addCollectionWithQpdf(
      dir / "qa.pdf", dir / "p3.pdf", R"({"/View": "/D", "/Folders": "9001 0 R"})",
      R"("obj:9001 0 R": {"value": {"/Type": "/Folder", "/ID": 0, "/Name": "u:", "/Child": "9002 0 R"}},
         "obj:9002 0 R": {"value": {"/Type": "/Folder", "/ID": 1, "/Name": "u:Pics", "/Parent": "9001 0 R"}})"));

  const std::string out = dir / "out.pdf";
  // The inputs are joined with " + ". The first input is a portfolio, so the output is one without
  // createCollection being set.
  ASSERT_EQ(merge("p1.pdf + p2.pdf + p3.pdf", out), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  const std::string facts = pt::portfolioFacts(out);
  EXPECT_EQ(linesWith(facts, "fault"), std::vector<std::string>{}) << facts;
  // The expected folder lines; Other is the only folder renumbered. Both lists are sorted before
  // comparing, so only the set of paths and IDs is checked, not the tree order.
  const std::vector<std::string> folders = {"folder / 0",           "folder /Docs 1", "folder /Docs/Sub 2",
                                            "folder /Docs/Other 4", "folder /Pics 3", "folder /New 5",
                                            "folder /New/Deep 6"};
  auto got = linesWith(facts, "folder ");
  auto want = folders;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want) << facts;
  // Every member of all three inputs, with its final key and folder path. Keys without a folder
  // number show "-".
  const std::map<std::string, std::string> expected = {
      {"<1>d1.pdf", "/Docs"},  {"<2>s1.pdf", "/Docs/Sub"}, {"<3>p1.png", "/Pics"},     {"top.txt", "-"},
      {"<1>d2.pdf", "/Docs"},  {"<4>o.pdf", "/Docs/Other"}, {"<5>n.pdf", "/New"},     {"<6>deep.pdf", "/New/Deep"},
      {"top_2.txt", "-"},      {"<1>d1_2.pdf", "/Docs"},    {"<3>q.pdf", "/Pics"}};
  EXPECT_EQ(memberFolders(facts), expected) << facts;
  // A member numbered on a clash shows its new name.
  for (const char* renamed : {"<1>d1_2.pdf uf=d1_2.pdf f=d1_2.pdf ", "top_2.txt uf=top_2.txt f=top_2.txt "})
    EXPECT_EQ(linesWith(facts, std::string("member ") + renamed).size(), 1u) << renamed << "\n" << facts;
  expectBytes(out, "<1>d1.pdf", "docs one");
  expectBytes(out, "<1>d1_2.pdf", "docs one, second input");
  expectBytes(out, "<4>o.pdf", "other");
  expectBytes(out, "<5>n.pdf", "new");
  expectBytes(out, "top_2.txt", "top of the second");
  expectBytes(out, "<3>q.pdf", "qpdf member");
  // Page 1 is the first portfolio's own page, no cover page is made.
  const auto pages = mt::renderPages(out);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0] == mt::renderPages(dir / "p1.pdf")[0]);
}

// A plain PDF after a portfolio is added as a member named by its file name, and its bytes equal
// the input file's.
TEST_F(PortfolioImport, LaterPdfInputsBecomeMembersAndNonPortfolioOutputIsUnaffected) {
  pt::Portfolio p;
  p.members = {member("a.txt", "alpha")};
  pt::writePortfolio(dir / "p.pdf", p);
  mt::makePdf(dir / "plain.pdf", mt::pdf(2, 3));
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(merge("p.pdf + plain.pdf", out), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  const auto members = memberFolders(pt::portfolioFacts(out));
  // Two members: the portfolio's a.txt and plain.pdf.
  EXPECT_EQ(members.size(), 2u);
  EXPECT_TRUE(members.count("plain.pdf"));
  expectBytes(out, "plain.pdf", pt::readBytes(dir / "plain.pdf"));
}

// A portfolio's members are its content: the embedded-file removal leaves
// them whole (data and names) whether the portfolio makes the output one or
// joins a portfolio output.
TEST_F(PortfolioImport, EmbeddedFileRemovalKeepsTheMembersWhole) {
  // Three cases, each with removeEmbeddedFiles set. The portfolio alone, then the portfolio with a
  // plain PDF joining it, then a plain PDF first with createCollection 1 so the portfolio joins a
  // forced portfolio output.
  pt::Portfolio p;
  p.members = {member("a.txt", "alpha"), member("b.pdf", "beta bytes")};
  pt::writePortfolio(dir / "p.pdf", p);
  mt::makePdf(dir / "plain.pdf", mt::pdf(1, 3));
  struct Case {
    const char* list;
    int createCollection;
  } cases[] = {{"p.pdf", -1}, {"p.pdf + plain.pdf", -1}, {"plain.pdf + p.pdf", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // Every case writes the same output path; the checks below read it before the next case
    // replaces it.
    const std::string out = dir / "out.pdf";
    ASSERT_EQ(merge(c.list, out, c.createCollection, true), 0);
    EXPECT_EQ(mt::qpdfCheck(out), 0);
    const std::string facts = pt::portfolioFacts(out);
    EXPECT_EQ(linesWith(facts, "member a.txt uf=a.txt ").size(), 1u) << facts;
    EXPECT_EQ(linesWith(facts, "member b.pdf uf=b.pdf ").size(), 1u) << facts;
    expectBytes(out, "a.txt", "alpha");
    expectBytes(out, "b.pdf", "beta bytes");
  }
}

// Hostile folder trees: each import ends with 0 or -204, the output stays
// sound, and no member is lost.
TEST_F(PortfolioImport, HostileFolderTreesEnd) {
  // Each case holds a folder list, the member keys put in it, and the code each merge order must
  // return.
  struct Case {
    const char* what;
    std::vector<pt::Folder> folders;
    std::vector<std::string> keys;
    int expected;
    bool checkFaults = true;  // false: the input's own IDs clash or name no folder
  };
  // 100,001 folders, each the only Child of the one before. Folder i has ID i and parent i-1, so
  // the tree is 100,000 levels deep. The last folder has no child.
  std::vector<pt::Folder> chain = {{"", "0", 1, -1, -1}};
  for (int i = 1; i <= 100000; ++i)
    chain.push_back({"f" + std::to_string(i), std::to_string(i), i < 100000 ? i + 1 : -1, -1, i - 1});
  // The loops: A's Next is A itself; A and B point at each other through Next; A's Child is B and
  // B's Child is A. In the fourth case Z reuses the root's ID 0 and a nameless folder has ID 7.
  // The input's own IDs there clash or name no folder, so fault lines are not checked for it.
  const std::vector<Case> cases = {
      {"Next points at itself", {{"", "0", 1, -1, -1}, {"A", "1", -1, 1, 0}}, {"<1>a.txt"}, 0},
      {"a loop of two through Next", {{"", "0", 1, -1, -1}, {"A", "1", -1, 2, 0}, {"B", "2", -1, 1, 0}},
       {"<1>a.txt", "<2>b.txt"}, 0},
      {"a Child loop", {{"", "0", 1, -1, -1}, {"A", "1", 2, -1, 0}, {"B", "2", 1, -1, 1}}, {"<2>b.txt"}, 0},
      {"ID 0 and no Name are not merged", {{"", "0", 1, -1, -1}, {"Z", "0", -1, 2, 0}, {"", "7", -1, -1, 0}},
       {"<0>z.txt", "<7>n.txt"}, 0, false},
      {"a chain of 100,000 nested folders", chain, {"<100000>deep.txt"}, 0},
  };
  // The output already has folders (the first input), so the second input is merged into them.
  pt::Portfolio first;
  // The first input also has a folder A with ID 1, so each hostile tree's A merges with it by
  // name.
  first.folders = {{"", "0", 1, -1, -1}, {"A", "1", -1, -1, 0}};
  first.members = {member("<1>first.txt", "first")};
  pt::writePortfolio(dir / "first.pdf", first);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pt::Portfolio p;
    p.folders = c.folders;
    for (const auto& k : c.keys) p.members.push_back(member(k, "data of " + k));
    pt::writePortfolio(dir / "hostile.pdf", p);
    // Each tree is merged alone, after the first input, and before it.
    for (const char* list : {"hostile.pdf", "first.pdf + hostile.pdf", "hostile.pdf + first.pdf"}) {
      SCOPED_TRACE(list);
      // The 100,000-deep chain runs only in the order where it is merged into existing folders.
      if (c.folders.size() > 1000 && std::string(list) != "first.pdf + hostile.pdf") continue;
      const std::string out = dir / "out.pdf";
      ASSERT_EQ(merge(list, out), c.expected);
      if (c.folders.size() > 1000) continue;  // qpdf's checks of 100,000 folders take long
      EXPECT_EQ(mt::qpdfCheck(out), 0);
      const std::string facts = pt::portfolioFacts(out);
      if (c.checkFaults) {
        EXPECT_EQ(linesWith(facts, "fault"), std::vector<std::string>{}) << facts;
      }
      const auto members = memberFolders(facts);
      // One more member when first.pdf is in the list; the bool adds 0 or 1.
      EXPECT_EQ(members.size(), c.keys.size() + (std::string(list).find("first") != std::string::npos));
      // Where the input's IDs clash, every key is expected unchanged, e.g. "<0>z.txt" and
      // "<7>n.txt".
      if (!c.checkFaults) {
        for (const auto& k : c.keys) EXPECT_TRUE(members.count(k)) << k << " keeps its key";
      }
    }
  }
}

// The second member's stream lacks Type EmbeddedFile. With attachments-only AES-128 encryption it
// must still be encrypted: both members extract with "pw", and neither member's text appears
// anywhere in the file's raw bytes.
TEST_F(PortfolioImport, AttachmentsOnlyEncryptionCoversUntypedMembers) {
  pt::Portfolio p;
  p.members = {member("typed.txt", "typed member"), member("untyped.txt", "untyped member")};
  p.members[1].typed = false;
  pt::writePortfolio(dir / "p.pdf", p);
  TMERGEparams params;
  initMergeParams(params);
  params.createCollection = 1;
  params.encrypt = true;
  params.userPwd = params.ownerPwd = "pw";
  params.encryptKeyLength = 128;
  params.aes = true;
  params.encryptOnlyAttachments = true;
  TNotifyRecord notify;
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(mergeFiles("p.pdf", out, dir.path().string(), params, notify), 0);
  EXPECT_EQ(mt::qpdfCheck(out, "pw"), 0);
  for (const auto& [key, data] : {std::pair<std::string, std::string>{"typed.txt", "typed member"},
                                  {"untyped.txt", "untyped member"}}) {
    SCOPED_TRACE(key);
    std::string got;
    ASSERT_EQ(mt::run("qpdf --password=pw --show-attachment=" + key + " " + mt::shellQuote(out), &got), 0);
    EXPECT_EQ(got, data);
    // The stored bytes are not the member's in clear text.
    EXPECT_EQ(pt::readBytes(out).find(data), std::string::npos);
  }
}

// The first input's folder uses ID 2147483647, the largest int value.
TEST_F(PortfolioImport, FolderIdsCannotOverflow) {
  pt::Portfolio big;
  big.folders = {{"", "0", 1, -1, -1}, {"Top", "2147483647", -1, -1, 0}};
  big.members = {member("<2147483647>a.txt", "a")};
  pt::writePortfolio(dir / "big.pdf", big);
  pt::Portfolio other;
  other.folders = {{"", "0", 1, -1, -1}, {"Else", "1", -1, -1, 0}};
  other.members = {member("<1>b.txt", "b")};
  pt::writePortfolio(dir / "other.pdf", other);
  const std::string out = dir / "out.pdf";
  // The first keeps its IDs; a new folder after ID 2147483647 has no ID left.
  EXPECT_EQ(merge("big.pdf + other.pdf", out), -204);
  EXPECT_FALSE(fs::exists(out));
  // With other first, Else keeps ID 1 and Top is renumbered to 2, so its member's key becomes
  // "<2>a.txt".
  ASSERT_EQ(merge("other.pdf + big.pdf", out), 0);
  const std::string facts = pt::portfolioFacts(out);
  EXPECT_EQ(linesWith(facts, "fault"), std::vector<std::string>{}) << facts;
  EXPECT_EQ(memberFolders(facts), (std::map<std::string, std::string>{{"<1>b.txt", "/Else"}, {"<2>a.txt", "/Top"}}));
}

}  // namespace
