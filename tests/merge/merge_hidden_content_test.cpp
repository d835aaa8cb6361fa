// What a merge writes where the inputs' optional content and the open page
// meet the output: layer removal keeps exactly what a viewer shows, and an
// open page past the end is warned about (PDF/A claims:
// merge_pdfa_claim_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "oc_fixture.h"
#include "oc_shared_fixture.h"
#include "pdf_merge.h"

namespace {

using mt::TempDir;

struct TWarningsHeard : TMergeObserver {
  std::vector<std::string> heard;
  void outputWarning(const UnicodeString& fileName, const UnicodeString& reason) override {
    heard.push_back(fileName + ": " + reason);
  }
};

TMERGEparams mergeDefaults() {
  TMERGEparams p;
  initMergeParams(p);
  return p;
}

int32_t runMerge(const TempDir& dir, const std::string& list, const std::string& out, const TMERGEparams& p,
                 TMergeObserver* obs = nullptr) {
  TNotifyRecord notify;
  return mergeFiles(list, out, dir.path().string(), p, notify, obs);
}

// ---------------------------------------------------------------------------
// Layers.

struct LayersCase {
  ocfix::Config config;
  bool everyToken;  // each token of the content a stream of its own
};

class MergeHiddenLayers : public ::testing::TestWithParam<LayersCase> {};

TEST_P(MergeHiddenLayers, OutputRendersAsTheInput) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  const LayersCase& c = GetParam();
  TempDir dir;
  std::ofstream(dir / "whole.pdf", std::ios::binary) << ocfix::ocDocumentText(c.config);
  std::ofstream(dir / "in.pdf", std::ios::binary)
      << ocfix::ocDocumentText(c.config, c.everyToken ? ocfix::cutAtEveryToken : ocfix::cutAtBars);
  const std::vector<ocfix::OcPage> cases = ocfix::ocPages();
  const std::vector<std::string> before = mt::renderPages(dir / "in.pdf");
  ASSERT_EQ(before.size(), cases.size());
  // The viewer tells a shown group from a hidden one, and draws the content
  // alike however it is cut.
  ASSERT_NE(before[0], before[1]);
  ASSERT_TRUE(before == mt::renderPages(dir / "whole.pdf"));

  TMERGEparams p = mergeDefaults();
  p.removeLayers = true;
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(runMerge(dir, "in.pdf", out, p), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  EXPECT_EQ(mt::qdfText(out).find("/OCProperties"), std::string::npos);
  const std::vector<std::string> after = mt::renderPages(out);
  ASSERT_EQ(after.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(after[i] == before[i]) << cases[i].label;
}

INSTANTIATE_TEST_SUITE_P(Table, MergeHiddenLayers,
                         ::testing::Values(LayersCase{ocfix::Config::OffList, false},
                                           LayersCase{ocfix::Config::BaseStateOff, false},
                                           LayersCase{ocfix::Config::OffList, true}),
                         [](const auto& info) {
                           return std::string(info.param.config == ocfix::Config::OffList ? "OffList" : "BaseStateOff") +
                                  (info.param.everyToken ? "EveryTokenAStream" : "");
                         });

// One form without resources of its own, drawn by two pages whose
// Properties judge its section differently: each page draws it as it judges
// it.
TEST(MergeHiddenLayersShared, FormJudgedApartByItsDrawers) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  TempDir dir;
  auto page = [](const char* group) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Properties << /H " +
           std::string(group) + " >> /XObject << /F 7 0 R >> >> /Contents 8 0 R >>";
  };
  std::ofstream(dir / "in.pdf", std::ios::binary) << rawPdfText(
      {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [3 0 R 4 0 R] /D << /OFF [4 0 R] >> >> >>",
       "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>", "<< /Type /OCG /Name (A) >>",
       "<< /Type /OCG /Name (B) >>", page("4 0 R"), page("3 0 R"),
       ocfix::formObject("", "/OC /H BDC 1 0 0 rg 10 10 50 50 re f EMC 0 0 1 rg 120 120 20 20 re f"),
       ocfix::streamObject("", "/F Do")},
      "%PDF-1.5\n", " /Root 1 0 R");
  const std::vector<std::string> before = mt::renderPages(dir / "in.pdf");
  ASSERT_EQ(before.size(), 2u);
  ASSERT_NE(before[0], before[1]);

  TMERGEparams p = mergeDefaults();
  p.removeLayers = true;
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(runMerge(dir, "in.pdf", out, p), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  EXPECT_TRUE(mt::renderPages(out) == before);
}

// Objects shared in every way a generator shares them: every page of the
// output draws what a viewer draws of its page in the input (with the
// hidden groups hidden), whichever pages come, in whatever order, as often
// as the page list says, read in either memory mode. The output has no
// layers, so a viewer draws whatever is left of a hidden section.
TEST(MergeHiddenLayersShared, EveryPageDrawsAsItsInputPage) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  for (const ocshared::Shape& shape : ocshared::sharedShapes()) {
    SCOPED_TRACE(shape.label);
    TempDir dir;
    std::ofstream(dir / "in.pdf", std::ios::binary) << shape.pdf;
    const std::vector<std::string> before = mt::renderPages(dir / "in.pdf");
    ASSERT_GE(before.size(), 3u);
    const int n = static_cast<int>(before.size());
    // All pages; then a list that repeats pages and starts past the first.
    std::vector<std::vector<int>> lists(1);
    for (int i = 1; i <= n; ++i) lists[0].push_back(i);
    lists.push_back({n, 1, n, 2, 1, 3, 2});
    for (const std::vector<int>& list : lists) {
      std::string spec = "in.pdf(";
      for (size_t k = 0; k < list.size(); ++k) spec += (k ? "," : "") + std::to_string(list[k]);
      spec += ")";
      for (int32_t memUsage : {0, 1}) {
        SCOPED_TRACE(spec + " memory mode " + std::to_string(memUsage));
        TMERGEparams p = mergeDefaults();
        p.removeLayers = true;
        p.memUsage = memUsage;
        const std::string out = dir / "out.pdf";
        ASSERT_EQ(runMerge(dir, spec, out, p), 0);
        EXPECT_EQ(mt::qpdfCheck(out), 0);
        EXPECT_EQ(mt::qdfText(out).find("/OCProperties"), std::string::npos);
        const std::vector<std::string> after = mt::renderPages(out);
        ASSERT_EQ(after.size(), list.size());
        for (size_t k = 0; k < list.size(); ++k) {
          // A page taken again comes without its annotations.
          if (shape.annotations && std::find(list.begin(), list.begin() + k, list[k]) != list.begin() + k) continue;
          EXPECT_TRUE(after[k] == before[static_cast<size_t>(list[k] - 1)]) << "output page " << k + 1;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The open page.

TEST(MergeOpenPage, PastTheLastPageIsWarned) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  TempDir dir;
  mt::makePdf(dir / "two.pdf", mt::pdf(2, 1));
  const std::string out = dir / "out.pdf";
  struct Case {
    int32_t page;
    bool warned;
    bool openAction;
  } cases[] = {{2, false, true}, {3, true, false}, {1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    TMERGEparams p = mergeDefaults();
    p.openAtPage = c.page;
    TWarningsHeard heard;
    ASSERT_EQ(runMerge(dir, "two.pdf", out, p, &heard), 0);
    EXPECT_EQ(mt::qdfText(out).find("/OpenAction") != std::string::npos, c.openAction);
    ASSERT_EQ(heard.heard.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(heard.heard[0], out + ": -openpage 3 is past the last page (2): the output opens at page 1");
    }
  }
}

}  // namespace
