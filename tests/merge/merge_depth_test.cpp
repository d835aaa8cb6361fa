// Depth bounds as a merge meets them: a field tree deeper than any bound of
// old comes whole with its value; a page past the parser's nesting fails the
// job with a message naming the bound.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_parser.h"
#include "pdf_reader.h"
#include "raw_pdf.h"

// Named, not anonymous: batched (unity) compilation puts files together.
namespace merge_depth_test {

using mt::TempDir;

// One page whose widget ends a chain of `depth` fields; the top one holds
// the value the others inherit. Fields lists the widget, as some producers
// list their widgets.
std::string deepField(int depth) {
  const int widget = 4 + depth;
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + std::to_string(widget) + " 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + std::to_string(widget) + " 0 R] >>"};
  for (int i = 0; i < depth; ++i) {
    const int n = 4 + i;
    std::string f = "<< /T (f" + std::to_string(i) + ") /Kids [" + std::to_string(n + 1) + " 0 R]";
    if (i > 0) f += " /Parent " + std::to_string(n - 1) + " 0 R";
    if (i == 0) f += " /FT /Tx /V (deep value)";
    objs.push_back(f + " >>");
  }
  objs.push_back("<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(widget - 1) +
                 " 0 R /Rect [10 10 100 30] /P 3 0 R >>");
  return rawPdfText(objs);
}

// The levels from the form's top field down to the widget, and the top
// field's value.
std::pair<int, std::string> fieldChain(const std::string& file) {
  TPDFReader r(file, "", false, -1, false, 1);
  auto* form = asDictionary(r.getDirectPDFObject(r.Catalog->ValueByName("AcroForm"), false));
  if (!form) return {0, ""};
  auto* fields = asArray(r.getDirectPDFObject(form->ValueByName("Fields"), false));
  if (!fields || fields->itemCount() != 1) return {0, ""};
  auto* top = asDictionary(r.getDirectPDFObject(fields->getItems(0), false));
  auto* v = top ? asString(r.getDirectPDFObject(top->ValueByName("V"), false)) : nullptr;
  int levels = 0;
  for (auto* d = top; d; ++levels) {
    auto* kids = asArray(r.getDirectPDFObject(d->ValueByName("Kids"), false));
    d = kids ? asDictionary(r.getDirectPDFObject(kids->getItems(0), false)) : nullptr;
  }
  return {levels, v ? v->Value() : ""};
}

TEST(JobDepth, DeepFieldTreesComeWholeWithTheirValue) {
  for (int depth : {65, 130, 1000}) {
    SCOPED_TRACE(depth);
    TempDir dir;
    std::ofstream(dir / "in.pdf", std::ios::binary) << deepField(depth);
    TMERGEparams mp;
    initMergeParams(mp);
    TNotifyRecord notify;
    const std::string merged = dir / "merged.pdf";
    ASSERT_EQ(mergeFiles("in.pdf(1)", merged, dir.path().string(), mp, notify, nullptr), 0);
    EXPECT_EQ(fieldChain(merged), std::make_pair(depth + 1, std::string("deep value")));
  }
}

TEST(JobDepth, APageNestedPastTheParserFailsTheJob) {
  TempDir dir;
  const std::string deep = std::string(kMaxNesting, '[') + std::string(kMaxNesting, ']');
  std::ofstream(dir / "in.pdf", std::ios::binary) << rawPdfText(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 9 9] >>",
       "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R /Deep " + deep + " >>"});
  TMERGEparams mp;
  initMergeParams(mp);
  TNotifyRecord notify;
  struct : TMergeObserver {
    std::string reason;
    void inputError(const UnicodeString&, const UnicodeString& why) override { reason = why; }
  } heard;
  const std::string out = dir / "out.pdf";
  EXPECT_NE(mergeFiles("in.pdf", out, dir.path().string(), mp, notify, &heard), 0);
  EXPECT_NE(heard.reason.find("page tree object 4 nests arrays or dictionaries more than 512 levels deep"),
            std::string::npos)
      << heard.reason;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// An object a page reaches, nested past what the parser reads, fails the job
// naming the bound and the object, rather than leaving the page without it.
TEST(JobDepth, AnObjectAPageReachesNestedPastTheParserFailsTheJob) {
  for (int depth : {kMaxNesting - 1, kMaxNesting + 1}) {
    SCOPED_TRACE(depth);
    TempDir dir;
    const std::string deep = std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
    std::ofstream(dir / "in.pdf", std::ios::binary) << rawPdfText(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 9 9] >>",
         "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 4 0 R >> >> >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Deep " + deep + " >>"});
    TMERGEparams mp;
    initMergeParams(mp);
    TNotifyRecord notify;
    struct : TMergeObserver {
      std::string reason;
      void jobFailed(const UnicodeString& why) override { reason = why; }
    } heard;
    const std::string out = dir / "out.pdf";
    const int rc = mergeFiles("in.pdf", out, dir.path().string(), mp, notify, &heard);
    if (depth <= kMaxNesting) {
      EXPECT_EQ(rc, 0) << heard.reason;
      EXPECT_TRUE(std::filesystem::exists(out));
    } else {
      EXPECT_NE(rc, 0);
      EXPECT_NE(heard.reason.find("object 4 nests arrays or dictionaries more than 512 levels deep"), std::string::npos)
          << heard.reason;
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

}  // namespace merge_depth_test
