// A part that takes a page its input's page tree lists twice holds that page
// twice, each copy with the boxes, rotation and resources it inherits, and
// its neighbours keep their links: read back by pdfinfo, qpdf and pdftoppm
// beside the source pages, with and without the links fixed (the page then
// read afresh or from the cache), linearized and compressed.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "inherited_pages.h"
#include "merge_fixtures.h"
#include "split_test_util.h"

// Named, not anonymous: batched (unity) compilation puts files together.
namespace split_repeated_pages_test {

struct Variant {
  const char* name;
  std::function<void(TSPLITparams&)> set;
};

TEST(SplitRepeatedPages, APageListedTwiceIsItsSourcePageEachTime) {
  if (!mt::haveTool("pdfinfo") || !mt::haveTool("pdftoppm") || !mt::haveTool("qpdf"))
    GTEST_SKIP() << "pdfinfo, pdftoppm or qpdf missing";
  const Variant variants[] = {
      {"plain", [](TSPLITparams&) {}},
      {"-fixlinks, pages read afresh", [](TSPLITparams& p) {
         p.FixLinks = true;
         p.memUsage = 0;
       }},
      {"-fixlinks, pages cached", [](TSPLITparams& p) { p.FixLinks = true; }},
      {"-lin", [](TSPLITparams& p) { p.Lin = true; }},
      {"-cos", [](TSPLITparams& p) { p.COS = true; }},
  };
  // Parts of the five pages (1 and 2 one page object).
  const std::vector<std::vector<int>> parts = {{1, 2}, {3, 4}, {5}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    mt::TempDir dir;
    const std::string input = dir / "in.pdf";
    std::ofstream(input, std::ios::binary) << ip::inheritingPdf(true);
    const std::vector<std::string> sourceGeometry = ip::geometry(input);
    ASSERT_EQ(sourceGeometry.size(), 5u);
    TSPLITparams p = st::defaults();
    p.pages = "2";
    v.set(p);
    ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
    for (size_t k = 0; k < parts.size(); ++k) {
      const std::string part = dir / ("in-" + std::to_string(k + 1) + ".pdf");
      SCOPED_TRACE(part);
      const std::vector<std::string> geometry = ip::geometry(part);
      const std::vector<std::vector<std::string>> annots = ip::annotations(part);
      ASSERT_EQ(geometry.size(), parts[k].size());
      ASSERT_EQ(annots.size(), parts[k].size());
      EXPECT_TRUE(st::rendersLike(part, input, parts[k]));
      for (size_t i = 0; i < parts[k].size(); ++i) {
        const int src = parts[k][i];
        SCOPED_TRACE("page " + std::to_string(i + 1) + " from page " + std::to_string(src));
        EXPECT_EQ(geometry[i], sourceGeometry[static_cast<size_t>(src) - 1]);
        const std::string link = "Link [" + ip::linkRect(true, src) + "]";
        // The repeat (page 2 of part 1) may go without the link, never with
        // anything else.
        if (!(k == 0 && i == 1)) {
          EXPECT_EQ(annots[i], std::vector<std::string>{link});
        }
        for (const std::string& a : annots[i]) EXPECT_EQ(a, link);
      }
    }
  }
}

}  // namespace split_repeated_pages_test
