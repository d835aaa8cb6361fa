// Small hand-made inputs whose merge once came out with references pointing
// at the wrong objects: each output is read back with the engine's reader
// and the values are followed to what they must name.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>

#include "../writer/writer_test_support.h"
#include "graph_oracle.h"
#include "listed_widgets.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_reader.h"
#include "pdf_types.h"
#include "qpdf_json.h"

namespace {

class MergeFidelity : public ::testing::Test {
 protected:
  TObjectHeap heap_;
  TObjectScope scope_{heap_};
  mt::TempDir dir_;

  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ / name;
    wt::writeFile(path, bytes);
    return path;
  }
  int merge(const std::string& list, const std::string& out) {
    TMERGEparams p;
    initMergeParams(p);
    TNotifyRecord notify;
    return mergeFiles(list, out, dir_.path().string(), p, notify, nullptr);
  }
};

// Follows keys (array items by index) from o through doc; nullptr when a
// step is missing.
TPDFObject* at(graph::Doc& doc, TPDFObject* o, std::initializer_list<const char*> path) {
  o = doc.resolve(o);
  for (const char* k : path) {
    if (!o) return nullptr;
    if (o->getType() == PDF_ARRAY) {
      o = doc.resolve(static_cast<TPDFArray*>(o)->getItems(std::atoi(k)));
    } else if (TPDFDictionary* d = asDictionary(o->getType() == PDF_STREAM ? static_cast<TPDFStream*>(o)->Attributes() : o)) {
      o = doc.resolve(d->ValueByName(k));
    } else {
      return nullptr;
    }
  }
  return o;
}

RawByteString typeOf(TPDFObject* o) {
  TPDFDictionary* d = asDictionary(o);
  return d ? getTypeName(d) : RawByteString();
}

RawByteString stringOf(TPDFObject* o) {
  return o && (o->getType() == PDF_STRING || o->getType() == PDF_LITERAL) ? static_cast<TPDFString*>(o)->Value()
                                                                           : RawByteString("<none>");
}

bool isNullOrAbsent(TPDFObject* o) { return !o || o->getType() == PDF_NULL; }

// The 1-based output page an explicit destination array names.
int destPage(graph::Doc& doc, TPDFObject* dest) {
  TPDFArray* a = asArray(doc.resolve(dest));
  if (!a || a->itemCount() == 0) return 0;
  TPDFObject* first = a->getItems(0);
  return first && first->getType() == PDF_REFERENCE ? doc.pageOf(first->objectNumber()) : 0;
}

void expectCleanGraph(graph::Doc& out) {
  for (const std::string& f : graph::danglingAndOrphans(out)) ADD_FAILURE() << f;
}

// Outline items and form fields of source and output as qpdf reads them.
void expectSameStructure(const std::string& source, const std::string& output) {
  const qjson::Doc src(source), out(output);
  auto outline = [](const qjson::Doc& d) {
    std::string s;
    for (const auto& it : d.outline())
      s += std::to_string(it.depth) + ":" + it.title + "@" + std::to_string(it.page) + " ";
    return s;
  };
  auto fields = [](const qjson::Doc& d) {
    std::multiset<std::string> f;
    for (const auto& it : d.fields()) f.insert(it.fullName + " " + it.type + "@" + std::to_string(it.page));
    return f;
  };
  EXPECT_EQ(outline(out), outline(src));
  EXPECT_EQ(fields(out), fields(src));
}

// A page with a content stream that names it.
std::string pageObj(int parent, const std::string& extra, int contents) {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 200 200] /Contents " +
         std::to_string(contents) + " 0 R " + extra + " >>";
}

}  // namespace

// Catalog and form entries that are references keep naming what they named.
TEST_F(MergeFidelity, IndirectCatalogAndFormEntriesKeepTheirTargets) {
  const std::string in = file(
      "form.pdf", wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /AF 8 0 R /PieceInfo 10 0 R >>",
                                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                pageObj(2, "/Annots [5 0 R]", 11),
                                "<< /Fields [5 0 R] /DR 6 0 R /DA (/Helv 0 Tf 0 g) /CO 12 0 R >>",
                                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [10 10 100 30] /P 3 0 R >>",
                                "<< /Font << /Helv 7 0 R >> >>",
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                "[9 0 R]",
                                "<< /Type /Filespec /F (a.txt) >>",
                                "<< /App << /LastModified (D:2020) >> >>",
                                wt::streamObj("", "0 0 m 10 10 l S"),
                                "[5 0 R]"},
                               1));
  for (const char* list : {"form.pdf", "form.pdf+form.pdf"}) {
    SCOPED_TRACE(list);
    const std::string out = dir_ / "out.pdf";
    ASSERT_EQ(merge(list, out), 0);
    graph::Doc doc(out);
    TPDFObject* cat = doc.reader().Catalog;
    TPDFDictionary* dr = asDictionary(at(doc, cat, {"AcroForm", "DR"}));
    ASSERT_NE(dr, nullptr);
    EXPECT_EQ(getTypeName(dr), "");
    EXPECT_EQ(typeOf(at(doc, cat, {"AcroForm", "DR", "Font", "Helv"})), "Font");
    EXPECT_EQ(typeOf(at(doc, cat, {"AF", "0"})), "Filespec");
    EXPECT_NE(at(doc, cat, {"PieceInfo", "App", "LastModified"}), nullptr);
    EXPECT_EQ(getSubtypeName(asDictionary(at(doc, cat, {"AcroForm", "CO", "0"}))), "Widget");
    expectCleanGraph(doc);
  }
}

// A reference naming nothing of its input (beyond its numbers, or free)
// becomes null wherever it is imported, instead of naming an unrelated
// object of the output.
TEST_F(MergeFidelity, ReferencesToNothingBecomeNull) {
  const std::string first = file(
      "first.pdf", wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 pageObj(2, "/Annots [4 0 R 5 0 R]", 6),
                                 "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI (http://a) >> >>",
                                 "<< /Type /Annot /Subtype /Link /Rect [9 9 19 19] /A << /S /URI /URI (http://b) >> >>",
                                 wt::streamObj("", "0 0 m 5 5 l S")},
                                1));
  struct Case {
    const char* name;
    std::string target;  // the reference that names nothing
  };
  for (const Case& c : {Case{"beyond", "999 0 R"}, Case{"free", "9 0 R"}}) {
    SCOPED_TRACE(c.name);
    std::string second = wt::buildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         pageObj(2, "/Annots [4 0 R 5 0 R]", 8),
         "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (note) /Popup " + c.target + " >>",
         "<< /Type /Annot /Subtype /Link /Rect [9 9 19 19] /AP << /N " + c.target +
             " >> /A << /S /URI /URI (http://c) >> >>",
         "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
         "<< /Title (Item) /Parent 6 0 R /Dest [3 0 R /Fit] /SE " + c.target + " >>",
         wt::streamObj("", "0 0 m 5 5 l S"), "null"},
        1);
    // Object 9 is marked free in the cross-reference table.
    const std::string used = "00000 n \n";
    const size_t xref = second.find("xref\n");
    size_t pos = xref;
    for (int i = 0; i < 9; ++i) pos = second.find(used, pos + 1);
    second.replace(pos, used.size(), "00000 f \n");
    file("second.pdf", second);
    const std::string out = dir_ / "out.pdf";
    ASSERT_EQ(merge("first.pdf+second.pdf", out), 0);
    graph::Doc doc(out);
    TPDFDictionary* page2 = doc.reader().getPageObject(2);
    ASSERT_NE(page2, nullptr);
    EXPECT_TRUE(isNullOrAbsent(at(doc, page2, {"Annots", "0", "Popup"})));
    EXPECT_TRUE(isNullOrAbsent(at(doc, page2, {"Annots", "1", "AP", "N"})));
    EXPECT_EQ(stringOf(at(doc, page2, {"Annots", "1", "A", "URI"})), "http://c");
    EXPECT_TRUE(isNullOrAbsent(at(doc, doc.reader().Catalog, {"Outlines", "First", "SE"})));
    expectCleanGraph(doc);
  }
}

// An integer "F" is an annotation's or item's flags, not a file: the
// destination rules apply. A destination on a page that is not in the
// output drops the link and the bookmark, and named destinations of the
// second input land on its own pages.
TEST_F(MergeFidelity, FlagsEntryDoesNotMakeADestinationRemote) {
  const std::string doc3 = wt::buildPdf(
      {"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
       pageObj(2, "/Annots [8 0 R]", 9), pageObj(2, "", 10), pageObj(2, "", 11),
       "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
       "<< /Title (To three) /Parent 6 0 R /F 2 /Dest [5 0 R /Fit] >>",
       "<< /Type /Annot /Subtype /Link /F 4 /Rect [0 0 9 9] /Dest [5 0 R /Fit] >>",
       wt::streamObj("", "0 0 m 1 1 l S"), wt::streamObj("", "0 0 m 2 2 l S"), wt::streamObj("", "0 0 m 3 3 l S")},
      1);
  file("three.pdf", doc3);
  const std::string out = dir_ / "out.pdf";
  ASSERT_EQ(merge("three.pdf(1,2)", out), 0);
  {
    graph::Doc doc(out);
    EXPECT_EQ(doc.pageCount(), 2);
    EXPECT_EQ(at(doc, doc.reader().Catalog, {"Outlines", "First"}), nullptr);
    TPDFArray* annots = asArray(at(doc, doc.reader().getPageObject(1), {"Annots"}));
    EXPECT_TRUE(!annots || annots->itemCount() == 0);
    expectCleanGraph(doc);
  }

  // Both inputs name their second page "sec".
  auto named = [](const char* tag) {
    return wt::buildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /Names << /Dests 9 0 R >> >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", pageObj(2, "/Annots [8 0 R]", 10), pageObj(2, "", 11),
         "null", "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
         std::string("<< /Title (") + tag + ") /Parent 6 0 R /F 0 /Dest (sec) >>",
         "<< /Type /Annot /Subtype /Link /F 4 /Rect [0 0 9 9] /Dest (sec) >>",
         "<< /Names [(sec) [4 0 R /Fit]] >>", wt::streamObj("", "0 0 m 1 1 l S"),
         wt::streamObj("", std::string("0 0 m 2 2 l S % ") + tag)},
        1);
  };
  file("a.pdf", named("A"));
  file("b.pdf", named("B"));
  ASSERT_EQ(merge("a.pdf+b.pdf", out), 0);
  graph::Doc doc(out);
  ASSERT_EQ(doc.pageCount(), 4);
  TPDFObject* cat = doc.reader().Catalog;
  for (int input = 0; input < 2; ++input) {
    SCOPED_TRACE(input == 0 ? "first input" : "second input");
    const int own = 2 + 2 * input;  // the input's second page in the output
    TPDFObject* link = at(doc, doc.reader().getPageObject(1 + 2 * input), {"Annots", "0"});
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(destPage(doc, at(doc, link, {"Dest"})), own);
    TPDFObject* item = at(doc, cat, {"Outlines", input == 0 ? "First" : "Last"});
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(stringOf(at(doc, item, {"Title"})), input == 0 ? "A" : "B");
    EXPECT_EQ(destPage(doc, at(doc, item, {"Dest"})), own);
  }
  expectCleanGraph(doc);
}

namespace {

// The outline as "depth:title" lines, following First and Next from the
// root (each item once; a link back to a visited item ends the chain).
std::string outlineOf(graph::Doc& doc) {
  std::string out;
  std::set<TPDFObject*> seen;
  std::function<void(TPDFObject*, int)> walk = [&](TPDFObject* item, int depth) {
    for (item = doc.resolve(item); item && seen.insert(item).second && depth < 32;
         item = at(doc, item, {"Next"})) {
      out += std::to_string(depth) + ":" + stringOf(at(doc, item, {"Title"})) + " ";
      walk(at(doc, item, {"First"}), depth + 1);
    }
  };
  walk(at(doc, doc.reader().Catalog, {"Outlines", "First"}), 0);
  return out;
}

}  // namespace

// Outlines whose links disagree with each other, plain and inside object
// streams: every item comes out once, in the order of its First/Next chain.
TEST_F(MergeFidelity, OutlinesKeepEveryItemOnceAlsoInObjectStreams) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  auto item = [](const std::string& title, const std::string& links) {
    return "<< /Title " + title + " " + links + " /Dest [3 0 R /Fit] >>";
  };
  struct Case {
    const char* name;
    std::vector<std::string> objs;  // from object 4 (the root) on
    const char* want;
    bool asQpdfReadsIt = false;  // qpdf reads the source's outline so too
  };
  const std::vector<Case> cases = {
      {"root Last names a child",
       {"<< /Type /Outlines /First 5 0 R /Last 8 0 R /Count 3 >>",
        item("(A)", "/Parent 4 0 R /Next 6 0 R /First 8 0 R /Last 8 0 R /Count 1"),
        item("(B)", "/Parent 4 0 R /Prev 5 0 R /Next 7 0 R"), item("(C)", "/Parent 4 0 R /Prev 6 0 R"),
        item("(A1)", "/Parent 5 0 R")},
       "0:A 1:A1 0:B 0:C "},
      {"last item's Next is itself",
       {"<< /Type /Outlines /First 5 0 R /Last 7 0 R /Count 3 >>", item("(A)", "/Parent 4 0 R /Next 6 0 R"),
        item("(B)", "/Parent 4 0 R /Prev 5 0 R /Next 7 0 R"), item("(C)", "/Parent 4 0 R /Prev 6 0 R /Next 7 0 R")},
       "0:A 0:B 0:C "},
      {"root Last short of the chain",
       {"<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 3 >>", item("(A)", "/Parent 4 0 R /Next 6 0 R"),
        item("(B)", "/Parent 4 0 R /Prev 5 0 R /Next 7 0 R"), item("(C)", "/Parent 4 0 R /Prev 6 0 R")},
       "0:A 0:B 0:C "},
      {"a child's Next names an item of the level above",
       {"<< /Type /Outlines /First 5 0 R /Last 7 0 R /Count 4 >>",
        item("(A)", "/Parent 4 0 R /Next 6 0 R /First 8 0 R /Last 8 0 R /Count 1"),
        item("(B)", "/Parent 4 0 R /Prev 5 0 R /Next 7 0 R"), item("(C)", "/Parent 4 0 R /Prev 6 0 R"),
        item("(A1)", "/Parent 5 0 R /Next 7 0 R")},
       "0:A 1:A1 0:B 0:C "},
      {"indirect titles",
       {"<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 2 >>", item("7 0 R", "/Parent 4 0 R /Next 6 0 R"),
        item("8 0 R", "/Parent 4 0 R /Prev 5 0 R"), "(One)", "<54776F>"},
       "0:One 0:Two "},
      // An item only the root's Last names is no part of the outline.
      {"root Last past the end of the chain",
       {"<< /Type /Outlines /First 5 0 R /Last 8 0 R /Count 4 >>", item("(A)", "/Parent 4 0 R /Next 6 0 R"),
        item("(B)", "/Parent 4 0 R /Prev 5 0 R /Next 7 0 R"), item("(C)", "/Parent 4 0 R /Prev 6 0 R"),
        item("(C)", "/Parent 4 0 R /Prev 7 0 R")},
       "0:A 0:B 0:C ", true},
      // The chain decides where an item stands, not its own Parent or Prev.
      {"Parent and Prev disagreeing with the chain",
       {"<< /Type /Outlines /First 5 0 R /Last 7 0 R /Count 5 >>", item("(A)", "/Parent 4 0 R /Next 6 0 R"),
        item("(B)", "/Parent 4 0 R /Prev 5 0 R /Next 7 0 R"), item("(C)", "/Parent 4 0 R /Prev 6 0 R /Next 8 0 R"),
        item("(D)", "/Parent 6 0 R /Prev 7 0 R /Next 9 0 R"), item("(E)", "/Parent 4 0 R /Prev 6 0 R")},
       "0:A 0:B 0:C 0:D 0:E ", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
    objs.insert(objs.end(), c.objs.begin(), c.objs.end());
    const std::string plain = file("plain.pdf", wt::buildPdf(objs, 1));
    const std::string packed = dir_ / "packed.pdf";
    ASSERT_EQ(mt::run("qpdf --object-streams=generate " + mt::shellQuote(plain) + " " + mt::shellQuote(packed)), 0);
    for (const char* input : {"plain.pdf", "packed.pdf"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + input);
      const std::string out = dir_ / "out.pdf";
      ASSERT_EQ(merge(input, out), 0);
      graph::Doc doc(out);
      EXPECT_EQ(outlineOf(doc), c.want);
      expectCleanGraph(doc);
      if (c.asQpdfReadsIt) expectSameStructure(dir_ / input, out);
    }
  }
}

// An item's SE names a structure element only when the structure tree
// brought that element along; otherwise the entry goes, never left naming
// a number nothing was written under.
TEST_F(MergeFidelity, OutlineStructureElementIsWrittenOrDropped) {
  auto tagged = [&](const std::string& seOfB) {
    return wt::buildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /StructTreeRoot 9 0 R /MarkInfo << /Marked true >> >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", pageObj(2, "/StructParents 0", 12),
         pageObj(2, "/StructParents 1", 13), "<< /Type /StructElem /S /P /P 9 0 R /Pg 3 0 R >>",
         "<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>",
         "<< /Title (A) /Parent 6 0 R /Next 8 0 R /Dest [3 0 R /Fit] /SE 10 0 R >>",
         "<< /Title (B) /Parent 6 0 R /Prev 7 0 R /Dest [3 0 R /Fit] /SE " + seOfB + " >>",
         "<< /Type /StructTreeRoot /K [10 0 R 11 0 R] /ParentTree << /Nums [0 [10 0 R] 1 [11 0 R]] >> "
         "/ParentTreeNextKey 2 >>",
         "<< /Type /StructElem /S /P /P 9 0 R /Pg 3 0 R /K 0 >>",
         "<< /Type /StructElem /S /P /P 9 0 R /Pg 4 0 R /K 0 >>",
         wt::streamObj("", "/P << /MCID 0 >> BDC 0 0 m 5 5 l S EMC"),
         wt::streamObj("", "/P << /MCID 0 >> BDC 0 0 m 9 9 l S EMC")},
        1);
  };
  struct Case {
    const char* name;
    const char* seOfB;  // element 11 is on page 2; 5 is outside the tree
    const char* list;
    bool removeTagged;
    int pageOfA, pageOfB;  // page of the element SE names; 0: no SE
  };
  const Case cases[] = {
      {"every page", "11 0 R", "tagged.pdf", false, 1, 2},
      {"element's page left out", "11 0 R", "tagged.pdf(1)", false, 1, 0},
      {"element outside the tree", "5 0 R", "tagged.pdf", false, 1, 0},
      {"tagged info removed", "11 0 R", "tagged.pdf", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file("tagged.pdf", tagged(c.seOfB));
    TMERGEparams p;
    initMergeParams(p);
    p.removeTaggedInfo = c.removeTagged;
    const std::string out = dir_ / "out.pdf";
    TNotifyRecord notify;
    ASSERT_EQ(mergeFiles(c.list, out, dir_.path().string(), p, notify, nullptr), 0);
    graph::Doc doc(out);
    TPDFObject* first = at(doc, doc.reader().Catalog, {"Outlines", "First"});
    const std::pair<const char*, int> want[] = {{"A", c.pageOfA}, {"B", c.pageOfB}};
    for (const auto& [title, page] : want) {
      SCOPED_TRACE(title);
      TPDFObject* item = first;
      while (item && stringOf(at(doc, item, {"Title"})) != title) item = at(doc, item, {"Next"});
      ASSERT_NE(item, nullptr);
      TPDFDictionary* se = asDictionary(at(doc, item, {"SE"}));
      if (page == 0) {
        EXPECT_TRUE(isNullOrAbsent(asDictionary(item)->ValueByName("SE")));
      } else {
        ASSERT_NE(se, nullptr);
        EXPECT_EQ(typeOf(se), "StructElem");
        TPDFObject* pg = se->ValueByName("Pg");
        ASSERT_TRUE(pg && pg->getType() == PDF_REFERENCE);
        EXPECT_EQ(doc.pageOf(pg->objectNumber()), page);
      }
    }
    expectCleanGraph(doc);
  }
}

// Page trees whose leaves are direct dictionaries or lack their Type give
// their pages; a tree that counts pages but yields none fails its entry
// instead of merging nothing.
TEST_F(MergeFidelity, EveryPageOfAnOddPageTreeIsMergedOrTheEntryFails) {
  const std::string content = wt::streamObj("", "0 0 m 50 50 l S");
  file("one.pdf", wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                pageObj(2, "", 4), content},
                               1));
  struct Case {
    const char* name;
    std::vector<std::string> objs;
    int pages;  // -1: the entry fails
  };
  const std::vector<Case> cases = {
      {"direct page dictionaries",
       {"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >> "
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 3 0 R >>] >>",
        content},
       2},
      {"leaves without Type",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>",
        "<< /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R >>", content},
       2},
      {"no readable page",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "(not a page)", "42"},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file("odd.pdf", wt::buildPdf(c.objs, 1));
    const std::string out = dir_ / "out.pdf";
    for (bool skip : {false, true}) {
      TMERGEparams p;
      initMergeParams(p);
      p.SkipErrors = skip;
      std::filesystem::remove(out);
      TNotifyRecord notify;
      const int rc = mergeFiles("one.pdf+odd.pdf", out, dir_.path().string(), p, notify, nullptr);
      if (c.pages < 0 && !skip) {
        EXPECT_EQ(rc, merge_rc::OpenFailed);
        EXPECT_FALSE(std::filesystem::exists(out));
        continue;
      }
      ASSERT_EQ(rc, 0);
      const int want = 1 + std::max(c.pages, 0);
      EXPECT_EQ(mt::pageCount(out), want);
      graph::Doc doc(out);
      ASSERT_EQ(doc.pageCount(), want);
      if (c.pages == 2) {
        EXPECT_EQ(doc.reader().getPageSize(3).right, 300);
      }
      expectCleanGraph(doc);
    }
  }
}

namespace {

// enc with its Encrypt dictionary replaced, in an appended update, by one
// whose CF and StdCF entries are references; filter is the crypt filter's
// own dictionary.
std::string withIndirectCryptFilters(const std::string& enc, const std::string& filter) {
  const size_t trailerAt = enc.rfind("trailer");
  const size_t startAt = enc.rfind("startxref");
  std::string trailer = enc.substr(trailerAt + 7, startAt - trailerAt - 7);
  const long prev = std::stol(enc.substr(startAt + 9));
  const size_t sizeAt = trailer.find("/Size ");
  const int size = std::stoi(trailer.substr(sizeAt + 6));
  const size_t encAt = trailer.find("/Encrypt ");
  const int encNum = std::stoi(trailer.substr(encAt + 9));
  const size_t objAt = enc.find("\n" + std::to_string(encNum) + " 0 obj");
  std::string dict = enc.substr(enc.find("<<", objAt), enc.find("endobj", objAt) - enc.find("<<", objAt));
  const size_t cfAt = dict.find("/CF <<");
  const size_t cfEnd = dict.find(">> >>", cfAt) + 5;
  dict.replace(cfAt, cfEnd - cfAt, "/CF " + std::to_string(size + 1) + " 0 R");
  std::string out = enc;
  std::vector<size_t> offsets;
  const std::vector<std::string> bodies = {dict, "<< /StdCF " + std::to_string(size + 2) + " 0 R >>", filter};
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size() + 1);
    out += "\n" + std::to_string(size + static_cast<int>(i)) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n" + std::to_string(size) + " 3\n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  trailer.replace(encAt, trailer.find(" R", encAt) + 2 - encAt, "/Encrypt " + std::to_string(size) + " 0 R");
  trailer.replace(sizeAt, trailer.find_first_not_of("0123456789", sizeAt + 6) - sizeAt,
                  "/Size " + std::to_string(size + 3) + " /Prev " + std::to_string(prev));
  out += "trailer" + trailer + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

// An Encrypt dictionary that holds its crypt filters by reference decrypts
// like one that holds them directly; a stream filter that gives no cipher
// makes the open fail instead of copying ciphertext as clear data.
TEST_F(MergeFidelity, CryptFiltersByReferenceDecryptOrTheOpenFails) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const std::string drawing = "0 0 m 50 50 l S";
  const std::string plain = file("plain.pdf", wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                            pageObj(2, "", 4), wt::streamObj("", drawing)},
                                                           1));
  struct Case {
    const char* name;
    const char* qpdfArgs;
    const char* filter;
    bool opens;
  };
  const Case cases[] = {
      {"R6 AES-256", "256", "<< /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >>", true},
      {"R4 AES-128", "128 --use-aes=y", "<< /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >>", true},
      {"unknown method", "256", "<< /AuthEvent /DocOpen /CFM /Rot13 /Length 32 >>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string enc = dir_ / "enc.pdf";
    ASSERT_EQ(mt::run("qpdf --allow-weak-crypto --encrypt '' owner " + std::string(c.qpdfArgs) +
                      " -- --object-streams=disable " + mt::shellQuote(plain) + " " + mt::shellQuote(enc)),
              0);
    file("indirect.pdf", withIndirectCryptFilters(wt::readFile(enc), c.filter));
    const std::string out = dir_ / "out.pdf";
    std::filesystem::remove(out);
    const int rc = merge("indirect.pdf", out);
    if (!c.opens) {
      EXPECT_EQ(rc, merge_rc::OpenFailed);
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(mt::qpdfCheck(out), 0);
    EXPECT_NE(mt::qdfText(out).find(drawing), std::string::npos) << "the page's stream is not clear text";
  }
}

// Encrypting only attachments covers every stream reached through an EF
// entry, whatever its Type says; leaving metadata in the clear keeps the
// filters its data are encoded with.
TEST_F(MergeFidelity, AttachmentsAndClearMetadataUnderEncryption) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const std::string secret = "attached words nobody may read";
  file("att.pdf",
       wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.txt) 4 0 R] >> >> >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", pageObj(2, "/Annots [6 0 R]", 7),
                     "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 5 0 R >> >>", wt::streamObj("", secret),
                     "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 20 20] /FS << /Type /Filespec /F (b.txt) "
                     "/EF << /F 8 0 R >> >> >>",
                     wt::streamObj("", "0 0 m 9 9 l S"), wt::streamObj("", secret + " too")},
                    1));
  struct Case {
    const char* name;
    bool onlyAttachments, encryptMeta;
  };
  for (const Case& c : {Case{"only attachments", true, true}, Case{"metadata in the clear", false, false}}) {
    SCOPED_TRACE(c.name);
    TMERGEparams p;
    initMergeParams(p);
    p.encrypt = true;
    p.aes = true;
    p.encryptKeyLength = 128;
    p.userPwd = "user";
    p.ownerPwd = "owner";
    p.encryptOnlyAttachments = c.onlyAttachments;
    p.encryptMeta = c.encryptMeta;
    const std::string out = dir_ / "out.pdf";
    TNotifyRecord notify;
    ASSERT_EQ(mergeFiles("att.pdf", out, dir_.path().string(), p, notify, nullptr), 0);
    const std::string raw = wt::readFile(out);
    EXPECT_EQ(raw.find(secret), std::string::npos) << "an attachment is in the clear";
    if (!c.onlyAttachments) {
      EXPECT_EQ(mt::qpdfCheck(out, "user"), 0);
      std::string shown;
      mt::run("qpdf --password=user --show-attachment=a.txt " + mt::shellQuote(out), &shown);
      EXPECT_EQ(shown, secret);
      // qpdf decodes the metadata stream through its filters to the packet.
      const std::string xmp = mt::qdfText(out, "user");
      EXPECT_NE(xmp.find("<x:xmpmeta"), std::string::npos);
    }
  }
}

// The header declares at least the version every written feature needs.
TEST_F(MergeFidelity, VersionCoversTheFeaturesWritten) {
  file("old.pdf", wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                pageObj(2, "", 4), wt::streamObj("", "0 0 m 9 9 l S")},
                               1, "", "1.3"));
  struct Case {
    const char* name;
    bool lin, cos, aes, encryptMeta;
    int keyLength;
    const char* header;
    int extensionLevel;  // 0: no Extensions entry
  };
  const Case cases[] = {
      {"plain", false, false, false, false, 0, "%PDF-1.3", 0},
      {"object streams", false, true, false, false, 0, "%PDF-1.5", 0},
      {"RC4-40", false, false, false, false, 40, "%PDF-1.3", 0},
      {"RC4-128, metadata encrypted", false, false, false, true, 128, "%PDF-1.4", 0},
      {"RC4-128 with crypt filters (clear metadata)", false, false, false, false, 128, "%PDF-1.5", 0},
      {"AES-128", false, false, true, false, 128, "%PDF-1.6", 0},
      {"object streams and AES-128", false, true, true, false, 128, "%PDF-1.6", 0},
      {"AES-256", false, false, true, false, 256, "%PDF-1.7", 3},
      {"AES-256 revision 6", false, false, true, false, 257, "%PDF-1.7", 8},
      {"linearized", true, false, false, false, 0, "%PDF-1.3", 0},
      {"linearized object streams", true, true, false, false, 0, "%PDF-1.5", 0},
      {"linearized object streams and RC4-40", true, true, false, false, 40, "%PDF-1.5", 0},
      {"linearized object streams and AES-128", true, true, true, false, 128, "%PDF-1.6", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMERGEparams p;
    initMergeParams(p);
    p.Lin = c.lin;
    p.COS = c.cos;
    if (c.keyLength > 0) {
      p.encrypt = true;
      p.aes = c.aes;
      p.encryptMeta = c.encryptMeta;
      p.encryptKeyLength = c.keyLength;
      p.ownerPwd = "owner";
    }
    const std::string out = dir_ / "out.pdf";
    TNotifyRecord notify;
    ASSERT_EQ(mergeFiles("old.pdf", out, dir_.path().string(), p, notify, nullptr), 0);
    EXPECT_EQ(wt::readFile(out).substr(0, 8), c.header);
    graph::Doc doc(out);
    TPDFObject* level = at(doc, doc.reader().Catalog, {"Extensions", "ADBE", "ExtensionLevel"});
    if (c.extensionLevel == 0) {
      EXPECT_TRUE(isNullOrAbsent(at(doc, doc.reader().Catalog, {"Extensions"})));
    } else {
      ASSERT_TRUE(level && level->getType() == PDF_NUMBER);
      EXPECT_EQ(numberAsInt(static_cast<TPDFNumber*>(level)), c.extensionLevel);
    }
  }
}

// An input's Extensions entry: the ADBE level follows the output's version,
// other extensions are kept, and nothing leaves an empty dictionary behind.
TEST_F(MergeFidelity, ExtensionsFollowTheOutputVersionAndAreNeverEmpty) {
  const std::string adbe = "<< /BaseVersion /1.7 /ExtensionLevel 3 >>";
  const std::string other = "<< /BaseVersion /1.7 /ExtensionLevel 1000 >>";
  struct Case {
    const char* name;
    std::string extensions;  // the catalog's entry; object 5 is free for it
    std::string object5;
    const char* version;  // the Ver option; empty: the input's
    bool lin;
    int wantLevel;           // 0: no ADBE entry
    bool wantOther;          // the other extension is kept
  };
  const std::vector<Case> cases = {
      {"ADBE only", "<< /ADBE " + adbe + " >>", "null", "", false, 3, false},
      {"ADBE only, linearized", "<< /ADBE " + adbe + " >>", "null", "", true, 3, false},
      {"ADBE only, version option below it", "<< /ADBE " + adbe + " >>", "null", "1.6", false, 0, false},
      {"ADBE only, linearized, version option below it", "<< /ADBE " + adbe + " >>", "null", "1.6", true, 0,
       false},
      {"indirect, ADBE only, version option below it", "5 0 R", "<< /ADBE " + adbe + " >>", "1.6", false, 0, false},
      {"indirect ADBE entry", "<< /ADBE 5 0 R >>", adbe, "", false, 3, false},
      {"ADBE and another", "<< /ADBE " + adbe + " /XYZW " + other + " >>", "null", "", false, 3, true},
      {"ADBE and another, version option below it", "<< /ADBE " + adbe + " /XYZW 5 0 R >>", other, "1.6", false, 0,
       true},
      {"empty", "<< >>", "null", "", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file("ext.pdf", wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R /Extensions " + c.extensions + " >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", pageObj(2, "", 4),
                                  wt::streamObj("", "0 0 m 9 9 l S"), c.object5},
                                 1, "", "1.7"));
    TMERGEparams p;
    initMergeParams(p);
    p.Ver = c.version;
    p.Lin = c.lin;
    const std::string out = dir_ / "out.pdf";
    TNotifyRecord notify;
    ASSERT_EQ(mergeFiles("ext.pdf", out, dir_.path().string(), p, notify, nullptr), 0);
    graph::Doc doc(out);
    TPDFObject* ext = at(doc, doc.reader().Catalog, {"Extensions"});
    if (c.wantLevel == 0 && !c.wantOther) {
      EXPECT_TRUE(isNullOrAbsent(ext));
    } else {
      TPDFDictionary* d = asDictionary(ext);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->ItemCount(), (c.wantLevel > 0 ? 1 : 0) + (c.wantOther ? 1 : 0));
      TPDFObject* level = at(doc, ext, {"ADBE", "ExtensionLevel"});
      if (c.wantLevel > 0) {
        ASSERT_TRUE(level && level->getType() == PDF_NUMBER);
        EXPECT_EQ(numberAsInt(static_cast<TPDFNumber*>(level)), c.wantLevel);
      } else {
        EXPECT_TRUE(isNullOrAbsent(at(doc, ext, {"ADBE"})));
      }
      TPDFObject* otherLevel = at(doc, ext, {"XYZW", "ExtensionLevel"});
      if (c.wantOther) {
        ASSERT_TRUE(otherLevel && otherLevel->getType() == PDF_NUMBER);
        EXPECT_EQ(numberAsInt(static_cast<TPDFNumber*>(otherLevel)), 1000);
      }
    }
    expectCleanGraph(doc);
  }
}

namespace {

// A page with two radio buttons of the group "Choice" (object 6, its
// widgets 7 and 8) under a field "Form" (object 10); catalogForm is the
// catalog's AcroForm entry, object 4 the form dictionary.
std::string radioGroupPdf(const std::string& catalogForm, const std::string& fields) {
  return wt::buildPdf(
      {"<< /Type /Catalog /Pages 2 0 R " + catalogForm + " >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       pageObj(2, "/Annots [7 0 R 8 0 R]", 5), "<< /Fields " + fields + " >>",
       wt::streamObj("", "0 0 m 9 9 l S"),
       "<< /FT /Btn /Ff 49152 /T (Choice) /V /A /Parent 10 0 R /Kids [7 0 R 8 0 R] >>",
       "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [10 10 30 30] /P 3 0 R /AS /A "
       "/AP << /N << /A 9 0 R /Off 9 0 R >> >> >>",
       "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [40 10 60 30] /P 3 0 R /AS /Off "
       "/AP << /N << /B 9 0 R /Off 9 0 R >> >> >>",
       wt::streamObj("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 m 5 5 l S"),
       "<< /T (Form) /Kids [6 0 R] >>"},
      1);
}

}  // namespace

// A widget keeps the fields above it: named by Fields through a kid, or not
// named by Fields at all, the widget's field tree comes along; Fields lists
// its top once and no Parent names nothing.
TEST_F(MergeFidelity, WidgetsKeepTheFieldsAboveThem) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  struct Case {
    const char* name;
    std::string catalogForm, fields;
    int listed;          // entries of the output's Fields
    bool qpdfReadsForm;  // qpdf reads the source's fields
  };
  const std::vector<Case> cases = {
      {"Fields lists the widgets", "/AcroForm 4 0 R", "[7 0 R 8 0 R]", 1, true},
      {"Fields lists a widget and the group", "/AcroForm 4 0 R", "[8 0 R 6 0 R]", 1, true},
      {"Fields lists the top field", "/AcroForm 4 0 R", "[10 0 R]", 1, true},
      {"Fields lists none of them", "/AcroForm 4 0 R", "[]", 0, true},
      {"no form dictionary", "", "[]", -1, false},
  };
  for (const Case& c : cases) {
    for (const char* list : {"radio.pdf", "radio.pdf+radio.pdf"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + list);
      const std::string in = file("radio.pdf", radioGroupPdf(c.catalogForm, c.fields));
      const std::string out = dir_ / "out.pdf";
      ASSERT_EQ(merge(list, out), 0);
      graph::Doc doc(out);
      if (std::string(list) == "radio.pdf") {
        expectCleanGraph(doc);
      } else {
        // A field merged into the first input's same-named field is still
        // written (known): only references to nothing are looked for here.
        for (const std::string& f : graph::danglingAndOrphans(doc))
          if (f.find("names no object") != std::string::npos) ADD_FAILURE() << f;
      }
      for (int page = 1; page <= doc.pageCount(); ++page) {
        TPDFArray* annots = asArray(at(doc, doc.reader().getPageObject(page), {"Annots"}));
        ASSERT_TRUE(annots && annots->itemCount() == 2);
        for (const char* i : {"0", "1"}) {
          TPDFObject* widget = at(doc, annots, {i});
          EXPECT_EQ(stringOf(at(doc, widget, {"Parent", "T"})), "Choice");
          EXPECT_EQ(stringOf(at(doc, widget, {"Parent", "Parent", "T"})), "Form");
          TPDFName* ft = asName(at(doc, widget, {"Parent", "FT"}));
          EXPECT_TRUE(ft && ft->Value() == "Btn");
        }
      }
      TPDFArray* fields = asArray(at(doc, doc.reader().Catalog, {"AcroForm", "Fields"}));
      if (c.listed < 0) {
        EXPECT_EQ(fields, nullptr);
      } else {
        ASSERT_NE(fields, nullptr);
        EXPECT_EQ(fields->itemCount(), c.listed);
        if (c.listed > 0) {
          EXPECT_EQ(stringOf(at(doc, fields, {"0", "T"})), "Form");
        }
      }
      if (std::string(list) == "radio.pdf") {
        graph::Doc source(in);
        for (const std::string& f : graph::compareInStep(source, doc)) ADD_FAILURE() << f;
        if (c.qpdfReadsForm) expectSameStructure(in, out);
      }
    }
  }
}

// A form may list a radio group's widgets themselves and leave them out of
// the group's Kids, or give them a Parent that is no field. Every widget an
// output keeps is reachable from its form under the name it had (qpdf finds
// none it cannot reach), merged alone, twice with the same-named fields
// joined or the second copy's renamed, and with the form removed; the pages
// render as the input's.
TEST_F(MergeFidelity, WidgetsTheFormListsStayReachable) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  for (const lw::Shape& shape : lw::shapes()) {
    SCOPED_TRACE(shape.name);
    const std::string in = file("listed.pdf", lw::pdf(shape));
    const lw::Reading source = lw::read(in);
    ASSERT_EQ(source.unreachable, 0);
    ASSERT_EQ(source.fields.size(), 4u);
    const std::vector<std::string> pages = mt::renderPages(in);
    ASSERT_EQ(pages.size(), 2u);
    // The source's widgets and those of a second copy two pages on.
    auto twice = [&](bool renamed) {
      std::multiset<std::string> both = source.fields;
      for (const std::string& f : source.fields) {
        const size_t at = f.rfind('@');
        std::string name = f.substr(0, at);
        if (renamed) name = name == "note" ? "note_1" : shape.renamed;
        both.insert(name + "@" + std::to_string(std::stoi(f.substr(at + 1)) + 2));
      }
      return both;
    };
    struct Run {
      const char* what;
      const char* list;
      bool rename, removeForms;
      std::multiset<std::string> fields;
    };
    const Run runs[] = {
        {"alone", "listed.pdf", false, false, source.fields},
        {"twice, joined", "listed.pdf+listed.pdf", false, false, twice(false)},
        {"twice, renamed", "listed.pdf+listed.pdf", true, false, twice(true)},
        {"twice, form removed", "listed.pdf+listed.pdf", false, true, {}},
    };
    for (const Run& r : runs) {
      SCOPED_TRACE(r.what);
      TMERGEparams p;
      initMergeParams(p);
      p.renameDuplicateFormFields = r.rename;
      p.removeAcroForms = r.removeForms;
      TNotifyRecord notify;
      const std::string out = dir_ / "out.pdf";
      ASSERT_EQ(mergeFiles(r.list, out, dir_.path().string(), p, notify, nullptr), 0);
      EXPECT_EQ(mt::qpdfCheck(out), 0);
      const lw::Reading got = lw::read(out);
      EXPECT_EQ(got.unreachable, 0);
      EXPECT_EQ(got.fields, r.fields);
      if (r.removeForms) continue;  // without the form its widgets are not drawn
      std::vector<std::string> want = pages;
      if (std::string(r.list) != "listed.pdf") want.insert(want.end(), pages.begin(), pages.end());
      EXPECT_TRUE(mt::renderPages(out) == want);
    }
  }
}

// The shapes that once left references naming nothing: an annotation given
// as a dictionary inside Annots (its appearance), a bookmark's action that
// chains another by Next. Plain and linearized, every reference names an
// object the output holds, and each names what it named.
TEST_F(MergeFidelity, DirectAnnotationsAndChainedActionsKeepWhatTheyName) {
  file("shapes.pdf",
       wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     pageObj(2,
                             "/Annots [<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS 7 0 R "
                             "/AP << /N 9 0 R >> >> << /Type /Annot /Subtype /Text /Rect [40 10 60 30] "
                             "/AP << /N 9 0 R >> >>]",
                             4),
                     wt::streamObj("", "0 0 m 9 9 l S"), "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>",
                     "<< /Title (Item) /Parent 5 0 R /A << /S /GoTo /D [3 0 R /Fit] /Next 10 0 R >> >>",
                     "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 8 0 R >> >>",
                     wt::streamObj("/Type /EmbeddedFile", "attached"),
                     wt::streamObj("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 m 5 5 l S"),
                     "<< /S /URI /URI (http://example.com/) /Next 11 0 R >>", "<< /S /JavaScript /JS (1;) >>"},
                    1));
  for (bool lin : {false, true}) {
    SCOPED_TRACE(lin ? "linearized" : "plain");
    TMERGEparams p;
    initMergeParams(p);
    p.Lin = lin;
    const std::string out = dir_ / "out.pdf";
    TNotifyRecord notify;
    ASSERT_EQ(mergeFiles("shapes.pdf", out, dir_.path().string(), p, notify, nullptr), 0);
    graph::Doc doc(out);
    expectCleanGraph(doc);
    TPDFDictionary* page = doc.reader().getPageObject(1);
    for (const char* i : {"0", "1"}) {
      TPDFObject* ap = at(doc, page, {"Annots", i, "AP", "N"});
      ASSERT_TRUE(ap && ap->getType() == PDF_STREAM) << "annotation " << i;
      EXPECT_EQ(getSubtypeName(static_cast<TPDFStream*>(ap)->Attributes()), "Form");
    }
    TPDFStream* attached = asStream(at(doc, page, {"Annots", "0", "FS", "EF", "F"}));
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(getTypeName(attached->Attributes()), "EmbeddedFile");
    TPDFObject* action = at(doc, doc.reader().Catalog, {"Outlines", "First", "A"});
    EXPECT_EQ(stringOf(at(doc, action, {"Next", "URI"})), "http://example.com/");
    EXPECT_EQ(stringOf(at(doc, action, {"Next", "Next", "JS"})), "1;");
  }
}

// The walk over an output alone reports a reference to a free entry, one
// past the table and one only a back link holds.
TEST_F(MergeFidelity, GraphWalkReportsReferencesToNothing) {
  std::string bytes = wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    pageObj(2, "/Annots [5 0 R] /Thumb 7 0 R /PieceInfo 99 0 R", 4),
                                    wt::streamObj("", "0 0 m 9 9 l S"),
                                    "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /Parent 6 0 R >>", "null",
                                    "null"},
                                   1);
  // Objects 6 and 7 are free (the later first, so the count of in-use lines holds).
  for (int n : {7, 6}) {
    size_t pos = bytes.find("xref\n");
    for (int i = 0; i < n; ++i) pos = bytes.find(" 00000 n \n", pos + 1);
    bytes.replace(pos, 10, " 00000 f \n");
  }
  const std::string path = file("loose.pdf", bytes);
  graph::Doc doc(path);
  std::string all;
  for (const std::string& f : graph::danglingAndOrphans(doc)) all += f + "\n";
  for (const char* want : {"reference 6 names no object", "reference 7 names no object",
                           "reference 99 names no object"})
    EXPECT_NE(all.find(want), std::string::npos) << all;
}
