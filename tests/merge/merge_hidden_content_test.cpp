// What a merge writes where the inputs' optional content and the open page
// meet the output: layer removal keeps exactly what a viewer shows, and an
// open page past the end is warned about (PDF/A claims:
// merge_pdfa_claim_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "graph_oracle.h"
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
  // The marks of content that stays still name their property lists.
  EXPECT_EQ(ocfix::undefinedMarks(out), std::vector<std::string>{});
  if (mt::haveTool("gs")) {
    EXPECT_EQ(mt::run("gs -q -dPDFSTOPONERROR -dBATCH -dNOPAUSE -sDEVICE=nullpage " + mt::shellQuote(out)), 0);
  }
}

// The layers panel as the open mode goes with the layers it shows.
TEST(MergeHiddenLayersShared, LayersPanelModeGoesWithTheLayers) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  TempDir dir;
  std::string text = ocfix::ocDocumentText(ocfix::Config::OffList);
  const size_t catalog = text.find("/Type /Catalog");
  ASSERT_NE(catalog, std::string::npos);
  text.insert(catalog, "/PageMode /UseOC ");
  std::ofstream(dir / "in.pdf", std::ios::binary) << text;
  for (bool remove : {false, true}) {
    TMERGEparams p = mergeDefaults();
    p.removeLayers = remove;
    const std::string out = dir / "out.pdf";
    ASSERT_EQ(runMerge(dir, "in.pdf", out, p), 0);
    const std::string qdf = mt::qdfText(out);
    EXPECT_EQ(qdf.find("/OCProperties") != std::string::npos, !remove);
    EXPECT_EQ(qdf.find("/UseOC") != std::string::npos, !remove) << (remove ? "-layers" : "with layers");
  }
}

// A one-page layered file whose optional-content properties (ocProperties,
// in which "{D}" stands for the default configuration d) hold what a
// hostile file may put there. Object 7 is an array that holds itself.
std::string layeredFile(const std::string& ocProperties, const std::string& d) {
  std::string props = ocProperties;
  const size_t at = props.find("{D}");
  if (at != std::string::npos) props.replace(at, 3, d);
  const std::string content = "/OC /oc1 BDC 0 0 1 rg 10 10 50 50 re f EMC";
  return rawPdfText({"<< /Type /Catalog /Pages 2 0 R /OCProperties 6 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Properties << /oc1 5 0 R >> "
                     ">> /Contents 4 0 R >>",
                     ocfix::streamObject("", content), "<< /Type /OCG /Name (L) >>", props, "[7 0 R]"},
                    "%PDF-1.5\n");
}

// Every structure of the layers read for what it is: whatever type a file
// puts in its optional-content properties, its default configuration and
// their arrays, merging it before or after a sound layered file (or with
// itself, layers kept or removed) writes a file whose every reference
// leads to an object.
TEST(MergeLayerStructures, AnyTypeInTheLayersMergesInEveryOrder) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  TempDir dir;
  std::ofstream(dir / "sound.pdf", std::ios::binary)
      << layeredFile("<< /OCGs [5 0 R] /D {D} >>", "<< /Order [5 0 R] /ON [5 0 R] /RBGroups [[5 0 R]] >>");
  const std::vector<std::string> values = {"5",      "/N",     "<< /X 1 >>", "null",
                                           "(s)",    "99 0 R", "7 0 R",      "[5 /N null (s) 99 0 R 7 0 R [[]] << >>]"};
  const std::vector<std::string> dKeys = {"Order", "ON", "OFF", "RBGroups", "Locked", "AS"};
  std::vector<std::pair<std::string, std::string>> hostile;  // (what, file text)
  for (const std::string& v : values) {
    for (const std::string& key : dKeys)
      hostile.emplace_back("D " + key + " " + v,
                           layeredFile("<< /OCGs [5 0 R] /D {D} >>", "<< /Order [5 0 R] /" + key + " " + v + " >>"));
    hostile.emplace_back("OCGs " + v, layeredFile("<< /OCGs " + v + " /D {D} >>", "<< /Order [5 0 R] >>"));
    hostile.emplace_back("Configs " + v,
                         layeredFile("<< /OCGs [5 0 R] /D {D} /Configs " + v + " >>", "<< /Order [5 0 R] >>"));
    hostile.emplace_back("D " + v, layeredFile("<< /OCGs [5 0 R] /D {D} >>", v));
  }
  for (const auto& [what, text] : hostile) {
    std::ofstream(dir / "odd.pdf", std::ios::binary | std::ios::trunc) << text;
    for (const char* list : {"odd.pdf+sound.pdf", "sound.pdf+odd.pdf", "odd.pdf+odd.pdf"}) {
      for (bool remove : {false, true}) {
        SCOPED_TRACE(what + ": " + list + (remove ? " -layers" : ""));
        TMERGEparams p = mergeDefaults();
        p.removeLayers = remove;
        const std::string out = dir / "out.pdf";
        ASSERT_EQ(runMerge(dir, list, out, p), 0);
        if (!remove && list[0] == 's') {
          EXPECT_EQ(mt::qpdfCheck(out), 0);
        }
        graph::Doc doc(out);
        for (const std::string& f : graph::danglingAndOrphans(doc))
          if (f.find("names no object") != std::string::npos) ADD_FAILURE() << f;
      }
    }
  }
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
