// The form and embedded-file removals of a merge take the part away whole:
// no widget or field, no embedded file by any road (associated files, file
// attachment annotations, a launched file), and no reference left naming
// what is gone; without them everything stays.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "../writer/writer_test_support.h"
#include "common/case_name.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "removed_parts.h"

namespace {

struct RemovalCase {
  const char* label;
  const char* inputs;  // input list over form.pdf and files.pdf
  bool forms;
  bool embedded;
  bool lin;
};

class MergeRemovals : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(MergeRemovals, LeaveNothingOfTheRemovedPart) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const RemovalCase& c = GetParam();
  mt::TempDir dir;
  wt::writeFile(dir / "form.pdf", rp::formPdf());
  wt::writeFile(dir / "files.pdf", rp::attachmentsPdf());
  const std::string in(c.inputs);
  const int formInputs = in.find("form") != std::string::npos;
  const int fileInputs = in.find("files") != std::string::npos;

  TMERGEparams p;
  initMergeParams(p);
  p.removeAcroForms = c.forms;
  p.removeEmbeddedFiles = c.embedded;
  p.Lin = c.lin;
  TNotifyRecord notify;
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(mergeFiles(c.inputs, out, dir.path().string(), p, notify, nullptr), 0);

  EXPECT_EQ(rp::qpdfJsonStatus(out), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  EXPECT_EQ(mt::pageCount(out), 2 * (formInputs + fileInputs));
  const rp::Census got = rp::census(out);
  // The other annotations stay whatever is removed.
  EXPECT_EQ(got.links, formInputs + fileInputs);
  EXPECT_EQ(got.notes, formInputs + fileInputs);
  if (c.forms) {
    EXPECT_EQ(got.widgets, 0);
    EXPECT_EQ(got.fields, 0);
    EXPECT_EQ(got.objectRefs, 0);
  } else {
    EXPECT_EQ(got.widgets, 3 * formInputs);
    EXPECT_GE(got.fields, 2 * formInputs);
    EXPECT_EQ(got.objectRefs, formInputs);
  }
  if (c.embedded) {
    EXPECT_EQ(got.embeddedFiles, 0);
    EXPECT_EQ(got.fileEntries, 0);
    EXPECT_EQ(got.attachments, 0);
  } else {
    // All but the name tree's copy of the catalog's file, which is not
    // separate: every file of the input.
    EXPECT_EQ(got.embeddedFiles, 6 * fileInputs);
    EXPECT_EQ(got.attachments, fileInputs);
  }
  // Nothing removed is left behind as an object nobody names.
  if (!c.lin) {
    EXPECT_EQ(got.unreachable, 0);
  }
}

// What a removal learns of one input holds for that input only: the next
// input's objects bear the same numbers, and its reader may take the freed
// reader's place in memory. Under every removal option and in every order
// of inputs (the same file twice too), every page keeps its content.
TEST(MergeRemovalsAcrossInputs, EveryPageKeepsItsContentInAnyOrder) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::TempDir dir;
  wt::writeFile(dir / "form.pdf", rp::formPdf());
  wt::writeFile(dir / "files.pdf", rp::attachmentsPdf());
  mt::makePdf(dir / "plain.pdf", mt::pdf(2, 3, true));
  std::map<std::string, std::vector<std::string>> contents;
  for (const char* name : {"form.pdf", "files.pdf", "plain.pdf"}) contents[name] = mt::pageContents(dir / name);

  struct Removal {
    const char* label;
    std::function<void(TMERGEparams&)> set;
  };
  const std::vector<Removal> removals = {
      {"-forms", [](TMERGEparams& p) { p.removeAcroForms = true; }},
      {"-embeddedfiles", [](TMERGEparams& p) { p.removeEmbeddedFiles = true; }},
      {"-forms -embeddedfiles", [](TMERGEparams& p) { p.removeAcroForms = p.removeEmbeddedFiles = true; }},
      {"-annotations", [](TMERGEparams& p) { p.removeAnnotations = true; }},
      {"-forms -annotations", [](TMERGEparams& p) { p.removeAcroForms = p.removeAnnotations = true; }},
      {"-layers", [](TMERGEparams& p) { p.removeLayers = true; }},
      {"every removal", [](TMERGEparams& p) {
         p.removeAnnotations = p.removeAcroForms = p.removePageLabels = p.removeLayers = true;
         p.removeNamedDests = p.removeArticleThreads = p.removeTaggedInfo = p.removeEmbeddedFiles = true;
       }},
      {"-forms -embeddedfiles -lin", [](TMERGEparams& p) { p.removeAcroForms = p.removeEmbeddedFiles = p.Lin = true; }},
  };
  std::vector<std::vector<std::string>> orders;
  const std::vector<std::string> names = {"form.pdf", "files.pdf", "plain.pdf"};
  for (const std::string& a : names)
    for (const std::string& b : names) orders.push_back({a, b});
  orders.push_back(names);
  orders.push_back({names.rbegin(), names.rend()});

  for (const std::vector<std::string>& order : orders) {
    std::string list;
    std::vector<std::string> expected;
    for (const std::string& n : order) {
      list += (list.empty() ? "" : "+") + n;
      expected.insert(expected.end(), contents[n].begin(), contents[n].end());
    }
    for (const Removal& r : removals) {
      SCOPED_TRACE(list + " " + r.label);
      TMERGEparams p;
      initMergeParams(p);
      r.set(p);
      TNotifyRecord notify;
      const std::string out = dir / "out.pdf";
      ASSERT_EQ(mergeFiles(list, out, dir.path().string(), p, notify, nullptr), 0);
      // As qpdf reads it, no page goes without its content; as the engine
      // reads it, each page has its own input page's.
      const qjson::Doc doc(out);
      EXPECT_EQ(doc.pages().size(), expected.size());
      for (int32_t page : doc.pages()) {
        const qjson::Value* d = doc.dictOf(doc.object(page));
        EXPECT_TRUE(d && d->get("/Contents")) << "page object " << page;
      }
      EXPECT_EQ(mt::pageContents(out), expected);
    }
  }
}

// A form without its fields no longer draws them: page 1 loses the green
// field, page 2 is as it was.
TEST(MergeRemovalsRender, FormRemovalTakesTheFieldsAppearance) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  mt::TempDir dir;
  wt::writeFile(dir / "form.pdf", rp::formPdf());
  const std::vector<std::string> before = mt::renderPages(dir / "form.pdf");
  for (bool forms : {false, true}) {
    SCOPED_TRACE(forms ? "-forms" : "as is");
    TMERGEparams p;
    initMergeParams(p);
    p.removeAcroForms = forms;
    TNotifyRecord notify;
    const std::string out = dir / "out.pdf";
    ASSERT_EQ(mergeFiles("form.pdf", out, dir.path().string(), p, notify, nullptr), 0);
    const std::vector<std::string> after = mt::renderPages(out);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0] == before[0], !forms);
    EXPECT_EQ(after[1], before[1]);
  }
}

// Field trees that loop through Parent and Kids, a widget that is its own
// parent, object references naming object references: the removal ends and
// leaves no field.
TEST(MergeRemovalsHostile, LoopingFieldTreesEndWithoutAField) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::TempDir dir;
  wt::writeFile(dir / "loops.pdf",
                rawPdfText({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 9 0 R] >>"
                            " /StructTreeRoot 7 0 R >>",
                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R"
                            " /Annots [4 0 R 5 0 R 8 0 R] >>",
                            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Parent 4 0 R /Kids [5 0 R]"
                            " /Rect [0 0 10 10] >>",
                            "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [0 0 10 10] >>",
                            "<< /Length 13 >>\nstream\n0 0 m 5 5 l S\nendstream",
                            "<< /Type /StructTreeRoot /K [10 0 R] >>",
                            "<< /Type /Annot /Subtype /Text /Rect [20 20 30 30] /IRT 4 0 R >>",
                            "<< /T (p) /Kids [5 0 R 9 0 R] /Parent 9 0 R >>",
                            "<< /Type /OBJR /Obj 11 0 R >>",
                            "<< /Type /OBJR /Obj 4 0 R >>"}));
  TMERGEparams p;
  initMergeParams(p);
  p.removeAcroForms = true;
  TNotifyRecord notify;
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(mergeFiles("loops.pdf+loops.pdf", out, dir.path().string(), p, notify, nullptr), 0);
  EXPECT_EQ(rp::qpdfJsonStatus(out), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  const rp::Census got = rp::census(out);
  EXPECT_EQ(got.widgets, 0);
  EXPECT_EQ(got.fields, 0);
  EXPECT_EQ(got.notes, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRemovals,
    ::testing::Values(RemovalCase{"form as is", "form.pdf", false, false, false},
                      RemovalCase{"form without forms", "form.pdf", true, false, false},
                      RemovalCase{"form without forms linearized", "form.pdf", true, false, true},
                      RemovalCase{"form without files", "form.pdf", false, true, false},
                      RemovalCase{"files as is", "files.pdf", false, false, false},
                      RemovalCase{"files without files", "files.pdf", false, true, false},
                      RemovalCase{"files without files linearized", "files.pdf", false, true, true},
                      RemovalCase{"files without forms", "files.pdf", true, false, false},
                      RemovalCase{"both without both", "form.pdf+files.pdf", true, true, false},
                      RemovalCase{"both other order without both", "files.pdf+form.pdf", true, true, false},
                      RemovalCase{"both as is", "files.pdf+form.pdf", false, false, false}),
    [](const ::testing::TestParamInfo<RemovalCase>& i) { return mt::caseName(i.param.label); });

}  // namespace
