// What every page shares (a font with its widths, a form, one resources
// dictionary) is read from the input once per job, not once per part: the
// objects parsed grow with the parts by each part's own objects only, and
// every part still holds and shows what its page uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pdf_reader.h"
#include "qpdf_json.h"
#include "split_test_util.h"

namespace {

namespace fs = std::filesystem;
using mt::TempDir;

std::string sharedReadsStream(const std::string& dict, const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + dict + " >>\nstream\n" + data + "\nendstream";
}

// pages pages, each with a content stream of its own, all with one
// resources dictionary (object 6): font 3 with widths 5, form 4.
void writeSharedResourcesPdf(const std::string& file, int pages) {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "",  // the page tree, below
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 48 /LastChar 57 /Widths 5 0 R >>",
      sharedReadsStream(" /Type /XObject /Subtype /Form /BBox [0 0 50 50]", "0 0 m 50 50 l 3 w S"),
      "[556 556 556 556 556 556 556 556 556 556]",
      "<< /Font << /F1 3 0 R >> /XObject << /X1 4 0 R >> >>",
  };
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const int page = 7 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 6 0 R /Contents " +
                   std::to_string(page + 1) + " 0 R >>");
    objs.push_back(sharedReadsStream("", "BT /F1 24 Tf 20 120 Td (" + std::to_string(i + 1) + ") Tj ET q 1 0 0 1 " +
                                     std::to_string(10 + 3 * i) + " 10 cm /X1 Do Q"));
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  st::writeRawPdf(file, objs);
}

// Part i of the split in dir holds page i: it passes the check, shows what
// the page showed, and holds the font with its widths and the form.
void checkSharedReadsPart(const TempDir& dir, int i) {
  const std::string part = dir / ("out/in-" + std::to_string(i) + ".pdf");
  EXPECT_EQ(mt::qpdfCheck(part), 0) << part;
  if (mt::haveTool("pdftoppm")) {
    EXPECT_TRUE(st::rendersLike(part, dir / "in.pdf", {i})) << part;
  }
  const qjson::Doc doc(part);
  ASSERT_EQ(doc.pages().size(), 1u) << part;
  const qjson::Value* page = doc.dictOf(doc.object(doc.pages()[0]));
  ASSERT_NE(page, nullptr) << part;
  const qjson::Value* res = doc.dictOf(doc.resolve(page->get("/Resources")));
  ASSERT_NE(res, nullptr) << part;
  const qjson::Value* fonts = doc.dictOf(doc.resolve(res->get("/Font")));
  const qjson::Value* font = fonts ? doc.dictOf(doc.resolve(fonts->get("/F1"))) : nullptr;
  ASSERT_NE(font, nullptr) << part;
  const qjson::Value* widths = doc.resolve(font->get("/Widths")).value;
  ASSERT_NE(widths, nullptr) << part;
  EXPECT_EQ(widths->items.size(), 10u) << part;
  const qjson::Value* forms = doc.dictOf(doc.resolve(res->get("/XObject")));
  ASSERT_NE(forms, nullptr) << part;
  EXPECT_TRUE(doc.resolve(forms->get("/X1")).stream) << part;
}

}  // namespace

TEST(SplitSharedReads, SharedObjectsAreReadOncePerJob) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  // Objects parsed for a split into single pages; the parts checked on request.
  auto splitWork = [](int pages, bool checkParts) {
    TempDir dir;
    writeSharedResourcesPdf(dir / "in.pdf", pages);
    fs::create_directory(dir / "out");
    const TSPLITparams p = st::defaults();
    const int64_t before = objectLoadCount();
    EXPECT_EQ(st::split("in.pdf", dir / "out/", dir.path().string(), p), 0);
    const int64_t work = objectLoadCount() - before;
    for (int i = 1; checkParts && i <= pages; ++i) checkSharedReadsPart(dir, i);
    return work;
  };
  const int64_t few = splitWork(4, true);
  const int64_t many = splitWork(24, false);
  // Each further part reads its page, and its content stream twice (once
  // collected, once to judge the reference to it); the font, its widths,
  // the form and the resources come from what the job read before.
  EXPECT_LE(many - few, 20 * 3 + 4) << "4 pages: " << few << " objects parsed, 24 pages: " << many;
}
