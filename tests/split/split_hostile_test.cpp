// Hostile inputs: cycles, huge outlines and counts, page numbers at the
// Integer limit, titles that are no file names. Each job ends quickly and
// writes inside its output folder, or returns its stage code.
#include <gtest/gtest.h>

#include <filesystem>

#include "split_test_util.h"

namespace {

namespace fs = std::filesystem;
using mt::TempDir;

// Three pages (objects 3-5) under the page tree 2; the catalog 1 takes extra
// entries; further objects from 6 on.
std::vector<std::string> threePages(const std::string& catalogExtra, const std::string& count = "3") {
  return {"<< /Type /Catalog /Pages 2 0 R" + catalogExtra + " >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count " + count + " >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
}

std::vector<std::string> folderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SplitHostile, OutlineItemsPointingBackToEachOther) {
  TempDir dir;
  auto objs = threePages(" /Outlines 6 0 R");
  objs.push_back("<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>");
  objs.push_back("<< /Title (A) /Parent 6 0 R /Dest [3 0 R /Fit] /Next 8 0 R /First 8 0 R >>");
  objs.push_back("<< /Title (B) /Parent 6 0 R /Dest [4 0 R /Fit] /Next 7 0 R /Prev 7 0 R /First 7 0 R >>");
  st::writeRawPdf(dir / "in.pdf", objs);
  fs::create_directory(dir / "out");
  TSPLITparams p = st::defaults();
  p.BkSplit = true;
  p.BkNames = true;
  ASSERT_EQ(st::split("in.pdf", dir / "out/", dir.path().string(), p), 0);
  // B is met first as A's child (its pages join A's part), then never again.
  EXPECT_EQ(folderNames(dir / "out"), (std::vector<std::string>{"A.pdf"}));
  EXPECT_EQ(mt::pageCount(dir / "out/A.pdf"), 3);
}

TEST(SplitHostile, FlatOutlineOfManyItems) {
  constexpr int kItems = 100000;
  TempDir dir;
  auto objs = threePages(" /Outlines 6 0 R");
  objs.push_back("<< /Type /Outlines /First 7 0 R /Last " + std::to_string(6 + kItems) + " 0 R /Count " +
                 std::to_string(kItems) + " >>");
  for (int i = 0; i < kItems; ++i) {
    const int num = 7 + i;
    std::string item = "<< /Title (I" + std::to_string(i) + ") /Parent 6 0 R /Dest [" + std::to_string(3 + i % 3) +
                       " 0 R /Fit]";
    if (i + 1 < kItems) item += " /Next " + std::to_string(num + 1) + " 0 R";
    objs.push_back(item + " >>");
  }
  st::writeRawPdf(dir / "in.pdf", objs);
  fs::create_directory(dir / "out");
  TSPLITparams p = st::defaults();
  p.BkSplit = true;
  // Only items on a later page start a part: I0 (1), I1 (2), I2 (3).
  ASSERT_EQ(st::split("in.pdf", dir / "out/", dir.path().string(), p), 0);
  EXPECT_EQ(folderNames(dir / "out"), (std::vector<std::string>{"in-1.pdf", "in-2.pdf", "in-3.pdf"}));
}

TEST(SplitHostile, DestinationPageAtTheIntegerLimit) {
  TempDir dir;
  auto objs = threePages(" /Outlines 6 0 R");
  objs.push_back("<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>");
  objs.push_back("<< /Title (A) /Parent 6 0 R /Dest [3 0 R /Fit] /Next 8 0 R >>");
  objs.push_back("<< /Title (B) /Parent 6 0 R /Dest [2147483646 /Fit] /Prev 7 0 R >>");
  st::writeRawPdf(dir / "in.pdf", objs);
  fs::create_directory(dir / "out");
  TSPLITparams p = st::defaults();
  p.BkSplit = true;
  ASSERT_EQ(st::split("in.pdf", dir / "out/", dir.path().string(), p), 0);
  // B points nowhere: it starts no part, and A's part runs to the end.
  EXPECT_EQ(folderNames(dir / "out"), (std::vector<std::string>{"in-1.pdf"}));
  EXPECT_EQ(mt::pageCount(dir / "out/in-1.pdf"), 3);
}

TEST(SplitHostile, DamagedPageCount) {
  TempDir dir;
  st::writeRawPdf(dir / "in.pdf", threePages("", "2000000000"));
  fs::create_directory(dir / "list");
  fs::create_directory(dir / "all");
  fs::create_directory(dir / "bk");
  const TSPLITparams p = st::defaults();
  const int32_t listed = st::split("in.pdf(1-3)", dir / "list/", dir.path().string(), p);
  EXPECT_TRUE(listed == 0) << listed;
  EXPECT_EQ(folderNames(dir / "list"), (std::vector<std::string>{"in-1.pdf", "in-2.pdf", "in-3.pdf"}));
  const int32_t all = st::split("in.pdf", dir / "all/", dir.path().string(), p);
  EXPECT_TRUE(all == 0) << all;
  EXPECT_LE(folderNames(dir / "all").size(), 3u);
}

// The catalog's Pages is the page itself (no Pages node, no Count): a page
// list takes it as the whole file does.
TEST(SplitHostile, PagesThatIsAPageTakesPageLists) {
  TempDir dir;
  const std::string content = "BT /F1 24 Tf 20 50 Td (Pages is a page) Tj ET";
  st::writeRawPdf(dir / "in.pdf", {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Page /MediaBox [0 0 300 100] /Contents 3 0 R"
                                   " /Resources << /Font << /F1 4 0 R >> >> >>",
                                   "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                       "\nendstream",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  for (const char* entry : {"in.pdf", "in.pdf(1)", "in.pdf(1-1)"}) {
    SCOPED_TRACE(entry);
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    ASSERT_EQ(st::split(entry, dir / "out/", dir.path().string(), st::defaults()), 0);
    ASSERT_EQ(folderNames(dir / "out"), (std::vector<std::string>{"in-1.pdf"}));
    EXPECT_EQ(mt::pageCount(dir / "out/in-1.pdf"), 1);
    if (mt::haveTool("pdftotext")) {
      EXPECT_NE(mt::pageText(dir / "out/in-1.pdf", 1).find("Pages is a page"), std::string::npos);
    }
  }
}

TEST(SplitHostile, TitlesThatAreNoFileNames) {
  TempDir dir;
  auto objs = threePages(" /Outlines 6 0 R");
  objs.push_back("<< /Type /Outlines /First 7 0 R /Last 9 0 R /Count 3 >>");
  objs.push_back("<< /Title (../../x) /Parent 6 0 R /Dest [3 0 R /Fit] /Next 8 0 R >>");
  objs.push_back("<< /Title (a\\001b\\012c) /Parent 6 0 R /Dest [4 0 R /Fit] /Prev 7 0 R /Next 9 0 R >>");
  objs.push_back("<< /Title (..) /Parent 6 0 R /Dest [5 0 R /Fit] /Prev 8 0 R >>");
  st::writeRawPdf(dir / "in.pdf", objs);
  fs::create_directory(dir / "out");
  TSPLITparams p = st::defaults();
  p.BkSplit = true;
  p.BkNames = true;
  p.replChar = "/";
  ASSERT_EQ(st::split("in.pdf", dir / "out/", dir.path().string(), p), 0);
  EXPECT_EQ(folderNames(dir / "out"), (std::vector<std::string>{"....x.pdf", "abc.pdf", "in-3.pdf"}));
  EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"in.pdf", "out", "out/....x.pdf", "out/abc.pdf",
                                                               "out/in-3.pdf"}));
}

// A named destination that every page also names: each part's page release
// took one of the name lists' counts off until a part freed the array while
// the lists still held it for the parts after.
TEST(SplitHostile, NamedDestinationThatEveryPageNames) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R /Names << /Dests 7 0 R >> >>",
                                   "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
  for (int i = 0; i < 3; ++i) objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Extra 6 0 R >>");
  objs.push_back("[3 0 R /Fit]");
  objs.push_back("<< /Names [(d1) 6 0 R] >>");
  for (const bool lin : {false, true}) {
    SCOPED_TRACE(lin ? "-lin" : "plain");
    TempDir dir;
    st::writeRawPdf(dir / "in.pdf", objs);
    fs::create_directory(dir / "out");
    TSPLITparams p = st::defaults();
    p.pages = "1";
    p.Lin = lin;
    ASSERT_EQ(st::split("in.pdf", dir / "out/", dir.path().string(), p), 0);
    ASSERT_EQ(folderNames(dir / "out"), (std::vector<std::string>{"in-1.pdf", "in-2.pdf", "in-3.pdf"}));
    for (const char* part : {"in-1.pdf", "in-2.pdf", "in-3.pdf"}) {
      const std::string qdf = mt::qdfText((fs::path(dir / "out") / part).string());
      EXPECT_NE(qdf.find("/Extra"), std::string::npos) << part;
      EXPECT_NE(qdf.find("/Fit"), std::string::npos) << part;
      // The name goes with the page it names.
      EXPECT_EQ(qdf.find("(d1)") != std::string::npos, std::string(part) == "in-1.pdf") << part;
    }
  }
}

}  // namespace
