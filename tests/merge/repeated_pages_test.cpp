// A page taken more than once is its source page every time: the boxes,
// rotation and resources it inherits from the page tree come with each copy,
// and the links of the pages beside a repeat stay those links. Each output
// page is read back by pdfinfo (size, rotation, boxes), qpdf (its
// annotations) and pdftoppm (its picture) beside its source page, through
// the merge's plain, linearized and compressed outputs and the writer's own
// page list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inherited_pages.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_reader.h"
#include "pdf_write_pages.h"

// Named, not anonymous: batched (unity) compilation puts files together.
namespace repeated_pages_test {

struct Selection {
  bool listedTwice;  // the input's page tree names its first page twice
  std::vector<int> pages;
};

struct Route {
  const char* name;
  // Writes pages of input (a file) to out; false on failure.
  std::function<bool(const std::string& input, const std::vector<int>& pages, const std::string& out)> write;
};

std::string pageList(const std::vector<int>& pages) {
  std::string s;
  for (int p : pages) s += (s.empty() ? "" : ",") + std::to_string(p);
  return s;
}

Route mergeRoute(const char* name, const std::function<void(TMERGEparams&)>& set) {
  return {name, [set](const std::string& input, const std::vector<int>& pages, const std::string& out) {
            TMERGEparams m;
            initMergeParams(m);
            set(m);
            TNotifyRecord notify;
            return mergeFiles(input + "(" + pageList(pages) + ")", out, "", m, notify, nullptr) == 0;
          }};
}

const std::vector<Route>& routes() {
  static const std::vector<Route> all = {
      mergeRoute("merge", [](TMERGEparams&) {}),
      mergeRoute("merge -lin", [](TMERGEparams& m) { m.Lin = true; }),
      mergeRoute("merge -cos", [](TMERGEparams& m) { m.COS = true; }),
      mergeRoute("merge -lin -cos, memory mode 0", [](TMERGEparams& m) {
        m.Lin = m.COS = true;
        m.memUsage = 0;
      }),
      mergeRoute("merge, duplicates removed", [](TMERGEparams& m) { m.removeDuplicates = true; }),
      {"writePagesToFile", [](const std::string& input, const std::vector<int>& pages, const std::string& out) {
         TPDFReader r(input, "", false, -1, false, 1);
         return writePagesToFile({{&r, TIntegerArray(pages.begin(), pages.end())}}, out) ==
                static_cast<int32_t>(pages.size());
       }},
  };
  return all;
}

const std::vector<Selection>& selections() {
  static const std::vector<Selection> all = {
      {false, {1, 1}},
      {false, {1, 2, 1}},
      {false, {2, 2}},
      {false, {1, 3, 1}},
      {false, {3, 1, 1}},
      {false, {4, 4, 3}},
      {false, {1, 2, 3, 4, 1, 2, 3, 4}},
      {true, {1, 2, 3, 4, 5}},
      {true, {2, 1, 5, 2}},
  };
  return all;
}

TEST(RepeatedPages, EveryCopyIsItsSourcePageAndLinksStayLinks) {
  if (!mt::haveTool("pdfinfo") || !mt::haveTool("pdftoppm") || !mt::haveTool("qpdf"))
    GTEST_SKIP() << "pdfinfo, pdftoppm or qpdf missing";
  mt::TempDir dir;
  for (bool twice : {false, true}) {
    const std::string input = dir / (twice ? "twice.pdf" : "inherits.pdf");
    std::ofstream(input, std::ios::binary) << ip::inheritingPdf(twice);
  }
  for (const Selection& sel : selections()) {
    const std::string input = dir / (sel.listedTwice ? "twice.pdf" : "inherits.pdf");
    const std::vector<std::string> sourceGeometry = ip::geometry(input);
    const std::vector<std::string> sourcePictures = mt::renderPages(input);
    ASSERT_EQ(sourceGeometry.size(), sel.listedTwice ? 5u : 4u);
    ASSERT_EQ(sourcePictures.size(), sourceGeometry.size());
    for (const Route& route : routes()) {
      SCOPED_TRACE(std::string(route.name) + " (" + pageList(sel.pages) + ")" +
                   (sel.listedTwice ? ", a page listed twice" : ""));
      const std::string out = dir / "out.pdf";
      ASSERT_TRUE(route.write(input, sel.pages, out));
      const std::vector<std::string> geometry = ip::geometry(out);
      const std::vector<std::string> pictures = mt::renderPages(out);
      const std::vector<std::vector<std::string>> annots = ip::annotations(out);
      ASSERT_EQ(geometry.size(), sel.pages.size());
      ASSERT_EQ(pictures.size(), sel.pages.size());
      ASSERT_EQ(annots.size(), sel.pages.size());
      std::vector<std::string> placedLinks;
      for (size_t i = 0; i < sel.pages.size(); ++i) {
        const int src = sel.pages[i];
        SCOPED_TRACE("output page " + std::to_string(i + 1) + " from page " + std::to_string(src));
        EXPECT_EQ(geometry[i], sourceGeometry[static_cast<size_t>(src) - 1]);
        EXPECT_TRUE(pictures[i] == sourcePictures[static_cast<size_t>(src) - 1]) << "drawn unlike its source page";
        // The page object's first copy carries its link; a repeat may carry
        // none, but whatever it carries is that link, never another object.
        const std::string link = "Link [" + ip::linkRect(sel.listedTwice, src) + "]";
        const bool first = std::find(placedLinks.begin(), placedLinks.end(), link) == placedLinks.end();
        if (first) {
          EXPECT_EQ(annots[i], std::vector<std::string>{link});
          placedLinks.push_back(link);
        }
        for (const std::string& a : annots[i]) EXPECT_EQ(a, link);
      }
    }
  }
}

}  // namespace repeated_pages_test
