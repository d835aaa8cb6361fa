// The inputs that once broke the split or the rewrite step (the split fuzzer,
// fuzz/fuzz_split.cpp, and hand-made ones; seed-removals holds what the
// removal options take), replayed through the same steps
// with the same settings for each length: a part per page with link fixing,
// linearized bookmark parts, and the rewrite step on the input. Each step ends in a result code, and every file
// it writes passes qpdf's check; the sanitizers report any crash, undefined
// behaviour or leak. Then what the findings must show beyond not crashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "merge_params.h"
#include "pdf_crypt.h"
#include "pdf_rewrite.h"
#include "split_fuzz_settings.h"
#include "split_test_util.h"

namespace fs = std::filesystem;

// Named, not anonymous: batched (unity) compilation puts files together.
namespace split_fuzz_replay_test {

using mt::TempDir;

const fs::path kFixtures = fs::path(JT_SOURCE_DIR) / "tests/fixtures/split/fuzz";

std::string fixture(const char* name) { return (kFixtures / name).string(); }

// Every PDF file below dir that a step wrote must pass qpdf's check.
void expectWrittenFilesPass(const fs::path& dir) {
  if (!mt::haveTool("qpdf")) return;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().filename() == "in.pdf") continue;
    EXPECT_NE(mt::qpdfCheck(e.path().string()), 2) << e.path();
  }
}

TEST(SplitFuzzReplay, FindingsEndInAResultCode) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kFixtures))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    TempDir dir;
    fs::copy_file(file, dir / "in.pdf");
    fs::create_directory(dir / "p");
    fs::create_directory(dir / "b");

    const bool other = split_fuzz::otherSettings(fs::file_size(file));
    const std::string bytes = mt::readFile(file.string());
    const uint8_t removals = removal_fuzz::choose(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_LE(st::split(dir / "in.pdf", dir / "p/", "", split_fuzz::byPage(other, removals)), 0);
    EXPECT_LE(st::split(dir / "in.pdf", dir / "b/", "", split_fuzz::byBookmark(other)), 0);
    TMERGEparams lin = split_fuzz::rewrite(other);
    TNotifyRecord notify;
    EXPECT_LE(rewritePDF(dir / "in.pdf", dir / "lin.pdf", lin, notify), 0);
    expectWrittenFilesPass(dir.path());
  }
}

// Pages that name the page-tree root (under a key of their own, or inside
// PieceInfo) take it into their import lists. The reader still reads it for
// the pages of later parts, which inherit their Resources from it: every
// part, linearized or not, shows the page's text.
TEST(SplitFuzzReplay, PageTreeRootNamedByAPageServesLaterParts) {
  if (!mt::haveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const char* name : {"split-uaf-inherited-resources.pdf", "split-uaf-pieceinfo.pdf"}) {
    for (const bool lin : {false, true}) {
      SCOPED_TRACE(std::string(name) + (lin ? " -lin" : ""));
      TempDir dir;
      TSPLITparams p = st::defaults();
      p.pages = "1";
      p.Lin = lin;
      ASSERT_EQ(st::split(fixture(name), dir / "part.pdf", "", p), 0);
      ASSERT_EQ(dir.names(), (std::vector<std::string>{"part-1.pdf", "part-2.pdf"}));
      for (const char* part : {"part-1.pdf", "part-2.pdf"})
        EXPECT_NE(mt::pageText(dir / part, 1).find("Hello page"), std::string::npos) << part;
    }
  }
}

// A page that reaches what the reader keeps for the later parts (the
// catalog's Dests dictionary or a value inside it, a name-tree node, the
// EmbeddedFiles tree, the holder of an outline item's named destination):
// every part is written whole, a page each, and still carries what the
// reader kept: its named destinations, the attachment, the outline item.
TEST(SplitFuzzReplay, WhatTheReaderKeepsServesLaterParts) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  struct Case {
    const char* file;
    std::vector<std::string> parts;  // what each part's qdf text holds
  };
  const Case cases[] = {
      {"split-uaf-listed-dest-min.pdf", {"/Type /Page"}},
      {"split-uaf-page-reaches-dests.pdf", {"(D1)"}},
      {"split-uaf-page-reaches-names-dict.pdf", {"(b)", "(a)"}},
      {"split-uaf-embeddedfiles-next-part.pdf", {"(a.txt)", "(a.txt)"}},
      {"split-uaf-outline-named-dest-next-part.pdf", {"/Type /Page", "/Title (T)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    TSPLITparams p = st::defaults();
    p.pages = "1";
    ASSERT_EQ(st::split(fixture(c.file), dir / "part.pdf", "", p), 0);
    ASSERT_EQ(dir.names().size(), c.parts.size());
    for (size_t i = 0; i < c.parts.size(); ++i) {
      const std::string part = dir / ("part-" + std::to_string(i + 1) + ".pdf");
      EXPECT_EQ(mt::qpdfCheck(part), 0) << part;
      EXPECT_EQ(mt::pageCount(part), 1) << part;
      EXPECT_NE(mt::qdfText(part).find(c.parts[i]), std::string::npos) << part << " lacks " << c.parts[i];
    }
  }
  // By bookmarks: the one item's part holds its page.
  TempDir dir;
  TSPLITparams p = st::defaults();
  p.BkSplit = true;
  p.BkNames = true;
  ASSERT_EQ(st::split(fixture("split-uaf-outline-named-dest-next-part.pdf"), dir / "out.pdf", "", p), 0);
  ASSERT_EQ(dir.names(), std::vector<std::string>{"T.pdf"});
  EXPECT_EQ(mt::qpdfCheck(dir / "T.pdf"), 0);
  EXPECT_EQ(mt::pageCount(dir / "T.pdf"), 1);
}

// Link fixing that fails on a damaged page: the part fails at its stage,
// the page copy is freed (the leak sanitizer watches) and no part is left.
TEST(SplitFuzzReplay, FailedLinkFixingFreesThePageCopy) {
  TempDir dir;
  TSPLITparams p = st::defaults();
  p.pages = "1";
  p.FixLinks = true;
  EXPECT_EQ(st::split(fixture("split-fixlinks-leak-min.pdf"), dir / "part.pdf", "", p), split_rc::FixLinks);
  EXPECT_TRUE(dir.names().empty());
}

// An Info reference past the input's cross-reference table names nothing:
// linearizing the file as it stands gives no Info entry, whatever lies beyond
// the table; the direct call, which writes its own document information
// first, gives a sound file as well.
TEST(SplitFuzzReplay, RewriteIgnoresInfoPastTheTable) {
  TempDir dir;
  for (const bool cos : {false, true}) {
    SCOPED_TRACE(cos ? "object streams" : "classic");
    TMERGEparams r;
    initMergeParams(r);
    r.COS = cos;
    TNotifyRecord notify;
    const std::string out = dir / (cos ? "cos.pdf" : "classic.pdf");
    ASSERT_EQ(rewritePDF(fixture("rewrite-info-oob.pdf"), out, r, notify, TRewriteSource::Prepared), 0);
    const std::string direct = dir / (cos ? "cos-direct.pdf" : "classic-direct.pdf");
    ASSERT_EQ(rewritePDF(fixture("rewrite-info-oob.pdf"), direct, r, notify), 0);
    if (!mt::haveTool("qpdf")) continue;
    EXPECT_EQ(mt::qpdfCheck(out), 0);
    EXPECT_EQ(mt::qpdfCheck(direct), 0);
    std::string trailer;
    mt::run("qpdf --show-object=trailer " + mt::shellQuote(out), &trailer);
    EXPECT_EQ(trailer.find("/Info"), std::string::npos) << trailer;
  }
}

}  // namespace split_fuzz_replay_test
