// Merge jobs through the engine entry: page lists, result codes, output
// placement, passwords, bookmarks, settings and encryption.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"

namespace fs = std::filesystem;
using mt::PdfSpec;

namespace {

class MergeJob : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
    mt::makePdf(dir / "a.pdf", mt::pdf(5, 1));
    mt::makePdf(dir / "b.pdf", mt::pdf(12, 2, true, "1.6"));
    srcA = mt::renderPages(dir / "a.pdf");
    srcB = mt::renderPages(dir / "b.pdf");
    ASSERT_EQ(srcA.size(), 5u);
    ASSERT_EQ(srcB.size(), 12u);
    ASSERT_NE(srcA[0], srcA[1]);  // the pages are told apart by their rendering
    ASSERT_NE(srcA[0], srcB[0]);
  }

  int merge(const std::string& list, const std::string& out, const TMERGEparams& p = defaults()) {
    TNotifyRecord notify;
    return mergeFiles(list, out, dir.path().string(), p, notify);
  }
  static TMERGEparams defaults() {
    TMERGEparams p;
    initMergeParams(p);
    return p;
  }
  // Expected output pages: 'a'/'b' and a 1-based page number.
  void expectPages(const std::string& out, const std::vector<std::pair<char, int>>& expected,
                   const std::string& password = "") {
    EXPECT_EQ(mt::qpdfCheck(out, password), 0) << out;
    auto got = mt::renderPages(out, password);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const auto& src = expected[i].first == 'a' ? srcA : srcB;
      EXPECT_TRUE(got[i] == src[static_cast<size_t>(expected[i].second - 1)])
          << "output page " << i + 1 << " should be " << expected[i].first << expected[i].second;
    }
  }

  mt::TempDir dir;
  std::vector<std::string> srcA, srcB;
};

std::vector<std::pair<char, int>> run(char f, int from, int to) {
  std::vector<std::pair<char, int>> r;
  for (int i = from; i <= to; ++i) r.push_back({f, i});
  return r;
}
std::vector<std::pair<char, int>> operator+(std::vector<std::pair<char, int>> a,
                                            const std::vector<std::pair<char, int>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST_F(MergeJob, PageListsSelectPagesInOrder) {
  struct Case {
    const char* list;
    std::vector<std::pair<char, int>> pages;
  };
  const std::vector<Case> cases = {
      {"a.pdf+b.pdf", run('a', 1, 5) + run('b', 1, 12)},
      {"a.pdf(1,3,0)", {{'a', 1}, {'a', 3}, {'a', 4}, {'a', 5}}},
      {"b.pdf(9,0)", run('b', 9, 12)},
      {"b.pdf(50)", {{'b', 12}}},
      {"b.pdf(2,50,0)", {{'b', 2}}},
      {"a.pdf(5,4,3,2,1)", {{'a', 5}, {'a', 4}, {'a', 3}, {'a', 2}, {'a', 1}}},
      {"a.pdf(2,2)+b.pdf(1)+a.pdf(2)", {{'a', 2}, {'a', 2}, {'b', 1}, {'a', 2}}},
      {"a.pdf(4,0,0)", {{'a', 4}, {'a', 5}, {'a', 5}}},
      {"a.pdf(-2)\nb.pdf(11-)", {{'a', 1}, {'a', 2}, {'b', 11}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string out = dir / "out.pdf";
    ASSERT_EQ(merge(c.list, out), 0);
    expectPages(out, c.pages);
  }
}
