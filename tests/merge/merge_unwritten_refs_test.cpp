// Entries the merge copies without walking what they name (a popup's
// markup annotation, a private catalog key, fields merged by name) must
// not leave the output naming objects it never writes, nor writing objects
// nothing names.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>

#include "../writer/writer_test_support.h"
#include "graph_oracle.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_reader.h"
#include "pdf_types.h"
#include "qpdf_json.h"

namespace {

class UnwrittenRefs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  }
  TObjectHeap heap_;
  TObjectScope scope_{heap_};
  mt::TempDir dir_;

  void file(const std::string& name, const std::string& bytes) { wt::writeFile(dir_ / name, bytes); }
  // Merges list into out.pdf, checks it with qpdf and the graph oracle.
  std::string merge(const std::string& list) {
    TMERGEparams p;
    initMergeParams(p);
    TNotifyRecord notify;
    const std::string out = dir_ / "out.pdf";
    EXPECT_EQ(mergeFiles(list, out, dir_.path().string(), p, notify, nullptr), 0) << list;
    EXPECT_EQ(mt::qpdfCheck(out), 0) << list;
    graph::Doc doc(out);
    for (const std::string& f : graph::danglingAndOrphans(doc)) ADD_FAILURE() << list << ": " << f;
    return out;
  }
};

TPDFObject* follow(graph::Doc& doc, TPDFObject* o, std::initializer_list<const char*> path) {
  o = doc.resolve(o);
  for (const char* k : path) {
    if (!o) return nullptr;
    if (TPDFArray* a = asArray(o)) o = doc.resolve(a->getItems(std::atoi(k)));
    else if (TPDFDictionary* d = asDictionary(o)) o = doc.resolve(d->ValueByName(k));
    else return nullptr;
  }
  return o;
}

std::string leafPage(const std::string& extra, int contents) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(contents) + " 0 R " +
         extra + " >>";
}

}  // namespace

// Popup A belongs to a markup annotation of page 2; popup B to one that no
// page lists. A popup keeps its Parent only while the markup is written.
TEST_F(UnwrittenRefs, PopupParentOnlyWhileTheMarkupIsWritten) {
  file("in.pdf", wt::buildPdf(
                     {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                      leafPage("/Annots [5 0 R 7 0 R]", 9), leafPage("/Annots [6 0 R]", 10),
                      "<< /Type /Annot /Subtype /Popup /Rect [0 0 50 50] /Parent 6 0 R >>",
                      "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /P 4 0 R /Contents (A) /Popup 5 0 R >>",
                      "<< /Type /Annot /Subtype /Popup /Rect [50 50 90 90] /Parent 8 0 R >>",
                      "<< /Type /Annot /Subtype /Text /Rect [9 9 19 19] /P 3 0 R /Contents (B) /Popup 7 0 R >>",
                      wt::streamObj("", "0 0 m 5 5 l S"), wt::streamObj("", "0 0 m 6 6 l S")},
                     1));
  struct Case {
    const char* list;
    bool parentOfA;  // popup A (page 1's first annotation) keeps its markup
  };
  for (const Case& c : {Case{"in.pdf", true}, Case{"in.pdf(1)", false}, Case{"in.pdf(2,1)", true}}) {
    SCOPED_TRACE(c.list);
    graph::Doc doc(merge(c.list));
    TPDFDictionary* page = doc.reader().getPageObject(c.list == std::string("in.pdf(2,1)") ? 2 : 1);
    ASSERT_NE(page, nullptr);
    TPDFDictionary* markup = asDictionary(follow(doc, page, {"Annots", "0", "Parent"}));
    EXPECT_EQ(markup != nullptr, c.parentOfA);
    if (markup) {
      EXPECT_EQ(getSubtypeName(markup), "Text");
    }
    TPDFDictionary* popupB = asDictionary(follow(doc, page, {"Annots", "1"}));
    ASSERT_NE(popupB, nullptr);
    EXPECT_EQ(getSubtypeName(popupB), "Popup");
    EXPECT_EQ(popupB->ValueByName("Parent"), nullptr);
  }
}

// A catalog key the merge copies as it is keeps naming pages and
// annotations of the output only: a key naming a page outside the page
// tree, or a page or annotation left out, goes.
TEST_F(UnwrittenRefs, CopiedCatalogKeyNamingAPageNotWrittenGoes) {
  file("in.pdf",
       wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R /Copy 5 0 R /Second [4 0 R] /Plain << /A 1 >> /Note << /N 8 0 R >> >>",
                     "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", leafPage("", 6),
                     leafPage("/Annots [8 0 R]", 7), leafPage("", 6), wt::streamObj("", "0 0 m 5 5 l S"),
                     wt::streamObj("", "0 0 m 6 6 l S"),
                     "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /P 4 0 R /Contents (n) >>"},
                    1));
  {
    graph::Doc doc(merge("in.pdf"));
    TPDFObject* cat = doc.reader().Catalog;
    EXPECT_EQ(follow(doc, cat, {"Copy"}), nullptr);
    TPDFObject* second = asArray(follow(doc, cat, {"Second"})) ? asArray(follow(doc, cat, {"Second"}))->getItems(0) : nullptr;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(doc.pageOf(second->objectNumber()), 2);
    EXPECT_NE(follow(doc, cat, {"Plain", "A"}), nullptr);
    EXPECT_EQ(getSubtypeName(asDictionary(follow(doc, cat, {"Note", "N"}))), "Text");
  }
  graph::Doc doc(merge("in.pdf(1)"));
  TPDFObject* cat = doc.reader().Catalog;
  EXPECT_EQ(follow(doc, cat, {"Copy"}), nullptr);
  EXPECT_EQ(follow(doc, cat, {"Second"}), nullptr);
  EXPECT_NE(follow(doc, cat, {"Plain", "A"}), nullptr);
  EXPECT_EQ(follow(doc, cat, {"Note"}), nullptr);
}

// A field of the second input whose widgets join a same-named field of the
// first is not written on its own, and the calculation order that listed
// it names the field that took its widgets.
TEST_F(UnwrittenRefs, FieldMergedByNameIsNotWrittenAlone) {
  auto form = [](const char* value) {
    return wt::buildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /CO [5 0 R] >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", leafPage("/Annots [6 0 R 7 0 R]", 4),
         wt::streamObj("", "0 0 m 5 5 l S"),
         std::string("<< /FT /Tx /T (Total) /V (") + value + ") /Kids [6 0 R 7 0 R] >>",
         "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 3 0 R /Rect [10 10 90 30] >>",
         "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 3 0 R /Rect [10 40 90 60] >>"},
        1);
  };
  file("a.pdf", form("1"));
  file("b.pdf", form("2"));
  const std::string out = merge("a.pdf+b.pdf");
  std::vector<std::string> fields;
  const qjson::Doc q(out);
  for (const auto& f : q.fields()) fields.push_back(f.fullName + "@" + std::to_string(f.page));
  EXPECT_EQ(fields, (std::vector<std::string>{"Total@1", "Total@1", "Total@2", "Total@2"}));
  graph::Doc doc(out);
  TPDFObject* cat = doc.reader().Catalog;
  TPDFArray* co = asArray(follow(doc, cat, {"AcroForm", "CO"}));
  ASSERT_NE(co, nullptr);
  ASSERT_EQ(co->itemCount(), 2);
  EXPECT_EQ(co->getItems(0)->objectNumber(), co->getItems(1)->objectNumber());
  EXPECT_EQ(follow(doc, cat, {"AcroForm", "CO", "0"}), follow(doc, cat, {"AcroForm", "Fields", "0"}));
}

// Targets the merge never writes, named from a page's resources: a font
// dictionary that cannot be read, a page outside the page tree, and a page
// of the tree the list does not take. Each is named by null; a page of the
// tree that is taken, before or after, is named by its output copy; no
// content of a page not taken is written.
TEST_F(UnwrittenRefs, ResourceNamingAnObjectNotWrittenBecomesNull) {
  file("in.pdf",
       wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                     leafPage("/Resources << /Font << /F1 5 0 R >> /Properties << /Out 6 0 R /Tree 4 0 R >> >>", 7),
                     leafPage("", 8), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [ 1 2 >>",
                     leafPage("", 9), wt::streamObj("", "BT /F1 9 Tf (a) Tj ET /OC /Out BDC 0 0 m 5 5 l S EMC"),
                     wt::streamObj("", "0 0 m 66 66 l S"), wt::streamObj("", "0 0 m 77 77 l S")},
                    1));
  struct Case {
    const char* list;
    int treePage;  // output page the tree page becomes; 0: not taken
    int first;     // output page of input page 1
  };
  for (const Case& c : {Case{"in.pdf", 2, 1}, Case{"in.pdf(1)", 0, 1}, Case{"in.pdf(2,1)", 1, 2}}) {
    SCOPED_TRACE(c.list);
    const std::string out = merge(c.list);
    graph::Doc doc(out);
    TPDFDictionary* page = doc.reader().getPageObject(c.first);
    ASSERT_NE(page, nullptr);
    TPDFDictionary* res = asDictionary(follow(doc, page, {"Resources"}));
    ASSERT_NE(res, nullptr);
    const std::pair<const char*, const char*> unwritten[] = {{"Font", "F1"}, {"Properties", "Out"}};
    for (const auto& [group, key] : unwritten) {
      TPDFDictionary* holder = asDictionary(follow(doc, res, {group}));
      ASSERT_NE(holder, nullptr) << group;
      TPDFObject* v = holder->ValueByName(key);
      EXPECT_TRUE(!v || v->getType() == PDF_NULL) << key;
    }
    TPDFObject* tree = asDictionary(follow(doc, res, {"Properties"}))->ValueByName("Tree");
    if (c.treePage > 0) {
      ASSERT_NE(tree, nullptr);
      EXPECT_EQ(doc.pageOf(tree->objectNumber()), c.treePage);
    } else {
      EXPECT_TRUE(!tree || tree->getType() == PDF_NULL);
    }
    const std::string text = mt::qdfText(out);
    EXPECT_EQ(text.find("77 77 l"), std::string::npos) << "the page outside the tree is written";
    EXPECT_EQ(text.find("66 66 l") != std::string::npos, c.treePage > 0);
  }
}

// One object named many times from a page's resources: whether the output
// may name it is settled by reading it once, however often it is named,
// and each name comes out as before (the one copy, or null). Reading work
// is counted as objects parsed, for 20 and for 400 names.
TEST(UnwrittenRefsWork, ObjectNamedManyTimesIsReadOnce) {
  std::string numbers;
  for (int i = 0; i < 2000; ++i) numbers += std::to_string(i % 10) + " ";
  struct Case {
    const char* name;
    std::string body;  // object 5, the one named
    bool written;      // the names keep a copy of it; else they are null
  };
  const Case cases[] = {
      {"array", "[" + numbers + "]", true},
      {"unreadable", "[" + numbers + "/X >>", false},
      {"page outside the tree", "<< /Type /Page /MediaBox [0 0 9 9] >>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t work[2] = {0, 0};
    int i = 0;
    for (int names : {20, 400}) {
      SCOPED_TRACE(names);
      TObjectHeap heap;
      TObjectScope scope(heap);
      mt::TempDir dir;
      std::string props;
      for (int k = 0; k < names; ++k) props += "/P" + std::to_string(k) + " 5 0 R ";
      wt::writeFile(dir / "in.pdf",
                    wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  leafPage("/Resources << /Properties << " + props + ">> >>", 4),
                                  wt::streamObj("", "0 0 m 5 5 l S"), c.body},
                                 1));
      TMERGEparams p;
      initMergeParams(p);
      TNotifyRecord notify;
      const std::string out = dir / "out.pdf";
      const int64_t before = objectLoadCount();
      ASSERT_EQ(mergeFiles("in.pdf", out, dir.path().string(), p, notify, nullptr), 0);
      work[i++] = objectLoadCount() - before;

      graph::Doc doc(out);
      for (const std::string& f : graph::danglingAndOrphans(doc)) ADD_FAILURE() << f;
      if (mt::haveTool("qpdf")) {
        EXPECT_EQ(mt::qpdfCheck(out), 0);
      }
      TPDFDictionary* page = doc.reader().getPageObject(1);
      ASSERT_NE(page, nullptr);
      TPDFDictionary* held = asDictionary(follow(doc, page, {"Resources", "Properties"}));
      ASSERT_NE(held, nullptr);
      std::set<int32_t> targets;
      int nulls = 0;
      for (int k = 0; k < names; ++k) {
        TPDFObject* v = held->ValueByName("P" + std::to_string(k));
        if (!v || v->getType() == PDF_NULL) {
          ++nulls;
          continue;
        }
        ASSERT_EQ(v->getType(), PDF_REFERENCE);
        targets.insert(v->objectNumber());
      }
      if (c.written) {
        ASSERT_EQ(targets.size(), 1u);
        EXPECT_EQ(nulls, 0);
        TPDFArray* a = asArray(doc.resolve(held->ValueByName("P0")));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->itemCount(), 2000);
      } else {
        EXPECT_TRUE(targets.empty());
        EXPECT_EQ(nulls, names);
      }
    }
    EXPECT_EQ(work[1], work[0]) << "objects parsed for 400 names against 20";
  }
}
