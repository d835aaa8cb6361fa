// Outlines, page labels, layers and article threads of several inputs
// written through the page-writing driver; checked with qpdf --check and
// qpdf --json.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imports2_fixtures.h"
#include "pdf_reader.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "writer_test_support.h"

namespace {

class Imports2 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wt::haveTool("qpdf") || !wt::haveTool("python3")) GTEST_SKIP() << "qpdf/python3 missing";
  }
  std::string input(const std::string& name, const i2::DocParts& p) {
    const std::string path = wt::outPath(name);
    wt::writeFile(path, i2::buildDoc(p));
    EXPECT_EQ(wt::qpdfCheck(path), 0) << name;
    return path;
  }
  // Writes the selected pages of each input; returns the output path.
  std::string merge(const std::string& name, const std::vector<std::pair<std::string, TIntegerArray>>& in,
                    const TWritePagesOptions& opt = {}) {
    std::vector<std::unique_ptr<TPDFReader>> readers;
    std::vector<TPageSource> sources;
    for (const auto& [file, pages] : in) {
      readers.push_back(std::make_unique<TPDFReader>(file, "", false, -1, false, 1));
      sources.push_back({readers.back().get(), pages});
    }
    const std::string out = wt::outPath(name);
    writePagesToFile(sources, out, opt);
    readers.clear();
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
    return out;
  }
  TObjectHeap heap;
  TObjectScope scope{heap};
};

TEST_F(Imports2, WholeInputsChainOutlinesAndShiftLabels) {
  const std::string a = input("i2_a.pdf", {"A", 4});
  const std::string b = input("i2_b.pdf", {"B", 3});
  const std::string c = input("i2_c.pdf", {"C", 2});
  const std::string out = merge("i2_abc.pdf", {{a, {}}, {b, {}}, {c, {}}});
  EXPECT_EQ(i2::outlineSummary(out),
            "A Chapter@1[A Sec 1@1,A Sec 2@2,A Sec 3@3,A Sec 4@4],A End@4,"
            "B Chapter@5[B Sec 1@5,B Sec 2@6,B Sec 3@7],B End@7,"
            "C Chapter@8[C Sec 1@8,C Sec 2@9],C End@9");
  EXPECT_EQ(i2::labelSummary(out), "0:/r:1,2:/D:5,4:/r:1,6:/D:5,7:/r:1");
}

TEST_F(Imports2, SelectedPagesDropItemsAndContinueCutRanges) {
  const std::string a = input("i2_a.pdf", {"A", 4});
  const std::string b = input("i2_b.pdf", {"B", 3});
  const std::string out = merge("i2_sel.pdf", {{a, {3, 4}}, {b, {2}}});
  // The chapters' pages are gone: their kept sections stand at the top,
  // chained across the two inputs.
  EXPECT_EQ(i2::outlineSummary(out), "A Sec 3@1,A Sec 4@2,A End@2,B Sec 2@3");
  // B's roman range began on its page 1, which stayed behind: it goes on at ii.
  EXPECT_EQ(i2::labelSummary(out), "0:/D:5,2:/r:2");
}

// A six-page input whose catalog holds the given PageLabels value. Object 4
// is a label {S /A, P -> object 5 "Ch-"}, object 6 a label {S /R} without
// St; pages start at object 7.
std::string labelledDoc(const std::string& pageLabels, int pages = 6) {
  std::vector<std::string> objs{"", "", wt::streamObj("", "BT /F1 24 Tf 40 100 Td (L) Tj ET"),
                                "<< /S /A /P 5 0 R >>", "(Ch-)", "<< /S /R >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(7 + i) + " 0 R ";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>");
  }
  objs[0] = "<< /Type /Catalog /Pages 2 0 R /PageLabels " + pageLabels + " >>";
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return wt::buildPdf(objs, 1);
}

// "index:style:start:prefix" per range, as qpdf reads them.
std::string labelRanges(const std::string& pdf) {
  return i2::qpdfJsonScript(pdf, "pagelabels",
                            "sys.stdout.write(','.join('%d:%s:%s:%s'%(l['index'],l['label'].get('/S','-'),"
                            "l['label'].get('/St','-'),l['label'].get('/P','')[2:]) for l in d['pagelabels']))\n");
}

// Label ranges moved to the output positions of the pages taken: cut
// ranges go on where they were cut, indirect labels and their indirect
// parts arrive, keys past the input's pages and stray elements are dropped.
TEST_F(Imports2, LabelRangesFollowTheTakenPages) {
  const std::string kLargest = "<< /Nums [0 << /S /D /St 9223372036854775806 >> 3 << /S /r /St 9223372036854775807 >>] >>";
  const std::string plain = wt::outPath("i2_nolabels.pdf");
  wt::writeFile(plain, labelledDoc("<< >>", 2));
  const std::string std3 = "<< /Nums [0 4 0 R 3 6 0 R 5 << /S /D /St 10 >>] >>";
  struct Case {
    const char* name;
    std::string labels;
    bool afterPlain;  // a two-page input without labels comes first
    TIntegerArray pages;
    const char* want;
    bool plainAfter = false;  // the input without labels comes after it
  };
  const Case cases[] = {
      {"whole", std3, false, {}, "0:/A:1:Ch-,3:/R:1:,5:/D:10:"},
      {"cut", std3, false, {2, 3, 5, 6}, "0:/A:2:Ch-,2:/R:2:,3:/D:10:"},
      {"second, cut", std3, true, {4, 6}, "0:/D:1:,2:/R:1:,3:/D:10:"},
      {"strays", "<< /Nums [(x) 0 4 0 R /N 99 << /S /r >>] >>", false, {}, "0:/A:1:Ch-"},
      {"indirect nums", "<< /Nums 5 0 R >>", false, {}, ""},
      // Pages without a label show their output number, in a range of their
      // own: never the last range of the input before.
      {"plain after", std3, false, {}, "0:/A:1:Ch-,3:/R:1:,5:/D:10:,6:/D:7:", true},
      {"plain after, cut", std3, false, {1, 4}, "0:/A:1:Ch-,1:/R:1:,2:/D:3:", true},
      {"unlabelled first pages", "<< /Nums [2 6 0 R] >>", true, {}, "0:/D:1:,4:/R:1:"},
      {"unlabelled first pages, plain after", "<< /Nums [2 6 0 R] >>", false, {}, "0:/D:1:,2:/R:1:,6:/D:7:", true},
      // Starts at the largest integer a file holds never wrap: a decimal
      // number past it keeps its digits (its first in the prefix), one of
      // another style stays at the largest start.
      {"largest starts", kLargest, false, {}, "0:/D:9223372036854775806:,3:/r:9223372036854775807:"},
      {"largest starts, cut", kLargest, false, {3, 4, 5}, "0:/D:223372036854775808:9,1:/r:9223372036854775807:"},
      {"largest starts, past", kLargest, false, {5, 6}, "0:/r:9223372036854775807:"},
      {"largest start, prefix", "<< /Nums [0 << /S /D /P (A-) /St 9223372036854775807 >>] >>", false, {2, 3},
       "0:/D:223372036854775808:A-9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = wt::outPath("i2_labelled.pdf");
    wt::writeFile(doc, labelledDoc(c.labels));
    std::vector<std::pair<std::string, TIntegerArray>> in;
    if (c.afterPlain) in.push_back({plain, {}});
    in.push_back({doc, c.pages});
    if (c.plainAfter) in.push_back({plain, {}});
    const std::string out = merge("i2_labels_out.pdf", in);
    EXPECT_EQ(labelRanges(out), c.want);
  }
}

TEST_F(Imports2, FirstInputWithoutLabelsGetsLeadingDecimalRange) {
  const std::string b = input("i2_b.pdf", {"B", 3});
  // Page 3 only of B: the label range starting at 2 applies; the output's
  // first page has it, the pages before (from a labelless start) get none.
  const std::string out = merge("i2_lead.pdf", {{b, {3}}, {b, {1}}});
  EXPECT_EQ(i2::labelSummary(out), "0:/D:5,1:/r:1");
}

// Every node's Count against the output tree: the root counts its top-level
// items, an item the items visible below it, with or without a new
// top-level item per input, whole or cut inputs, opened to a depth.
TEST_F(Imports2, OutlineCountsMatchTheOutputTree) {
  const std::string a = input("i2_a.pdf", {"A", 4});
  const std::string b = input("i2_b.pdf", {"B", 3});
  struct Case {
    const char* name;
    bool topLevel;
    int32_t depth;
    std::vector<std::vector<int32_t>> pages;
    const char* outline;
  };
  const Case cases[] = {
      {"whole", false, 0, {}, "A Chapter@1[A Sec 1@1,A Sec 2@2,A Sec 3@3,A Sec 4@4],A End@4,"
                              "B Chapter@5[B Sec 1@5,B Sec 2@6,B Sec 3@7],B End@7"},
      {"top", true, 0, {}, "i2_a.pdf@1[A Chapter@1[A Sec 1@1,A Sec 2@2,A Sec 3@3,A Sec 4@4],A End@4],"
                           "i2_b.pdf@5[B Chapter@5[B Sec 1@5,B Sec 2@6,B Sec 3@7],B End@7]"},
      {"top open 2", true, 2, {}, "i2_a.pdf@1[A Chapter@1[A Sec 1@1,A Sec 2@2,A Sec 3@3,A Sec 4@4],A End@4],"
                                  "i2_b.pdf@5[B Chapter@5[B Sec 1@5,B Sec 2@6,B Sec 3@7],B End@7]"},
      {"top cut", true, 1, {{1, 2}, {2, 3}},
       "i2_a.pdf@1[A Chapter@1[A Sec 1@1,A Sec 2@2]],i2_b.pdf@3[B Sec 2@3,B Sec 3@4,B End@4]"},
      {"cut", false, 0, {{1, 3}, {1}}, "A Chapter@1[A Sec 1@1,A Sec 3@2],B Chapter@3[B Sec 1@3]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = wt::outPath("i2_counts.pdf");
    if (c.topLevel) {
      i2::OutlineOptions o;
      o.bookmarksDepth = c.depth;
      i2::writeWithOutlineOptions({a, b}, out, o, c.pages);
    } else {
      std::vector<std::pair<std::string, TIntegerArray>> in{{a, {}}, {b, {}}};
      for (size_t i = 0; i < c.pages.size(); ++i) in[i].second = c.pages[i];
      merge("i2_counts.pdf", in);
    }
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
    EXPECT_EQ(i2::outlineSummary(out), c.outline);
    EXPECT_EQ(i2::outlineCountFaults(out), "");
  }
}

// fixZoom puts every view of an item's own destination to "inherit zoom"
// (its real 1.0 is written "1"), whatever the view's parameter count; unknown views, destinations without
// a view and an action's destination stay. The new top-level item carries
// the given title.
TEST_F(Imports2, FixZoomAndTopLevelTitle) {
  const std::vector<std::pair<std::string, std::string>> items = {
      {"fitr", "/Dest [4 0 R /FitR 10 20 300 400]"}, {"xyz", "/Dest [4 0 R /XYZ 1 2 3]"},
      {"fit", "/Dest [5 0 R /Fit]"},                 {"fith", "/Dest [4 0 R /FitH 5]"},
      {"fitbv", "/Dest [4 0 R /FitBV 7]"},           {"short", "/Dest [4 0 R /FitR 10 20]"},
      {"odd", "/Dest [4 0 R /Unknown 1]"},           {"bare", "/Dest [5 0 R]"},
      {"action", "/A << /S /GoTo /D [5 0 R /FitH 3] >>"}};
  std::vector<std::string> objs{"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
                                "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
                                wt::streamObj("", "BT /F1 24 Tf 40 100 Td (Z) Tj ET"),
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>"};
  const int first = 7, n = static_cast<int>(items.size());
  objs.push_back("<< /Type /Outlines /First 7 0 R /Last " + std::to_string(first + n - 1) + " 0 R /Count " +
                 std::to_string(n) + " >>");
  for (int i = 0; i < n; ++i) {
    std::string d = "<< /Title (" + items[i].first + ") /Parent 6 0 R " + items[i].second;
    if (i > 0) d += " /Prev " + std::to_string(first + i - 1) + " 0 R";
    if (i + 1 < n) d += " /Next " + std::to_string(first + i + 1) + " 0 R";
    objs.push_back(d + " >>");
  }
  const std::string in = wt::outPath("i2_zoom.pdf");
  wt::writeFile(in, wt::buildPdf(objs, 1));
  const std::string out = wt::outPath("i2_zoom_out.pdf");
  i2::OutlineOptions o;
  o.title = "Merged \xC3\x87";  // a text string without forcing Unicode
  o.fixZoom = true;
  i2::writeWithOutlineOptions({in}, out, o);
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  EXPECT_EQ(i2::qpdfJsonScript(out, "outlines",
                               "top=d['outlines'][0]\n"
                               "out=[top['title']+'@'+str(top.get('destpageposfrom1'))]\n"
                               "for k in top['kids']: out.append(k['title']+':'+' '.join(str(x) for x in k['dest'][1:]))\n"
                               "sys.stdout.write('\\n'.join(out))\n"),
            "Merged \xC3\x87@1\n"
            "fitr:/XYZ -32768 -32768 1\n"
            "xyz:/XYZ -32768 -32768 1\n"
            "fit:/XYZ -32768 -32768 1\n"
            "fith:/XYZ -32768 -32768 1\n"
            "fitbv:/XYZ -32768 -32768 1\n"
            "short:/XYZ -32768 -32768 1\n"
            "odd:/Unknown 1\n"
            "bare:\n"
            "action:/FitH 3");
  EXPECT_EQ(i2::outlineCountFaults(out), "");
}

// An outline root written inside the catalog, with items that name no
// Parent: a new top-level item still holds all of them.
TEST_F(Imports2, DirectRootItemsStandUnderTheTopLevelItem) {
  const std::string in = wt::outPath("i2_direct.pdf");
  wt::writeFile(in, wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R /Outlines << /Type /Outlines /First 6 0 R "
                                  "/Last 7 0 R /Count 2 >> >>",
                                  "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
                                  wt::streamObj("", "BT /F1 24 Tf 40 100 Td (D) Tj ET"),
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>",
                                  "<< /Title (one) /Next 7 0 R /Dest [4 0 R /Fit] >>",
                                  "<< /Title (two) /Prev 6 0 R /Dest [5 0 R /Fit] >>"},
                                 1));
  const std::string out = merge("i2_direct_out.pdf", {{in, {}}});
  EXPECT_EQ(i2::outlineSummary(out), "one@1,two@2");
  i2::writeWithOutlineOptions({in, in}, out);
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  EXPECT_EQ(i2::outlineSummary(out), "i2_direct.pdf@1[one@1,two@2],i2_direct.pdf@3[one@3,two@4]");
  EXPECT_EQ(i2::outlineCountFaults(out), "");
}

// Split parts take the items of their own pages: an item whose parent
// stayed in another part stands at the top of its part, chained with the
// rest in tree order.
TEST_F(Imports2, SplitPartsHoldTheItemsOfTheirPages) {
  const std::string a = input("i2_a.pdf", {"A", 4});
  i2::OutlineOptions o;
  o.addTopLevel = false;
  o.splitMode = true;
  o.bookmarksDepth = -1;
  const std::string out = wt::outPath("i2_part.pdf");
  const std::pair<std::vector<int32_t>, const char*> parts[] = {
      {{1, 2}, "A Chapter@1[A Sec 1@1,A Sec 2@2]"},
      {{3, 4}, "A Sec 3@1,A Sec 4@2,A End@2"},
      {{2, 3}, "A Sec 2@1,A Sec 3@2"},
  };
  for (const auto& [pages, want] : parts) {
    SCOPED_TRACE(want);
    i2::writeWithOutlineOptions({a}, out, o, {pages});
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
    EXPECT_EQ(i2::outlineSummary(out), want);
    EXPECT_EQ(i2::outlineCountFaults(out), "");
  }
}

TEST_F(Imports2, LoopingOutlineChainEnds) {
  i2::DocParts p{"L", 3};
  p.loopOutline = true;
  const std::string a = wt::outPath("i2_loop.pdf");
  wt::writeFile(a, i2::buildDoc(p));
  const std::string b = input("i2_b.pdf", {"B", 3});
  const std::string out = merge("i2_loop_out.pdf", {{a, {2, 3}}, {b, {}}});
  const std::string s = i2::outlineSummary(out);
  EXPECT_NE(s.find("L Sec 2@1"), std::string::npos) << s;
  EXPECT_NE(s.find("B Chapter@3"), std::string::npos) << s;
}

// Reads the output back and follows the thread's beads.
TEST_F(Imports2, ThreadsKeepBeadsOfImportedPagesOnly) {
  const std::string a = input("i2_a.pdf", {"A", 4});
  const std::string b = input("i2_b.pdf", {"B", 3});
  const std::string out = merge("i2_threads.pdf", {{a, {2}}, {b, {}}});
  TPDFReader r(out, "", false, -1, false, 1);
  TPDFArray* threads = static_cast<TPDFArray*>(r.getDirectPDFObject(r.Catalog->ValueByName("Threads")));
  ASSERT_TRUE(threads && threads->getType() == PDF_ARRAY);
  ASSERT_EQ(threads->itemCount(), 2);
  // A's thread: one bead left, its chain closed on itself.
  auto* t = static_cast<TPDFDictionary*>(r.getDirectPDFObject(threads->getItems(0)));
  ASSERT_TRUE(t && t->getType() == PDF_DICTIONARY);
  const int32_t f = t->ValueByName("F")->objectNumber();
  auto* bead = static_cast<TPDFDictionary*>(r.getDirectPDFObject(t->ValueByName("F")));
  ASSERT_TRUE(bead && bead->getType() == PDF_DICTIONARY);
  EXPECT_EQ(bead->ValueByName("N")->objectNumber(), f);
  EXPECT_EQ(bead->ValueByName("V")->objectNumber(), f);
  EXPECT_EQ(bead->ValueByName("P")->objectNumber(), r.PageRefs->getPageOrigRef(1)->objectNumber());
  // B's thread: three beads in a ring on output pages 2-4.
  auto* tb = static_cast<TPDFDictionary*>(r.getDirectPDFObject(threads->getItems(1)));
  TPDFObject* cur = tb->ValueByName("F");
  for (int i = 0; i < 3; ++i) {
    auto* d = static_cast<TPDFDictionary*>(r.getDirectPDFObject(cur));
    ASSERT_TRUE(d && d->getType() == PDF_DICTIONARY);
    EXPECT_EQ(d->ValueByName("P")->objectNumber(), r.PageRefs->getPageOrigRef(2 + i)->objectNumber());
    cur = d->ValueByName("N");
  }
  EXPECT_EQ(cur->objectNumber(), tb->ValueByName("F")->objectNumber());
}

TEST_F(Imports2, LaterLayersStandUnderTheirFileName) {
  const std::string a = input("i2_a.pdf", {"A", 2});
  const std::string b = input("i2_b.pdf", {"B", 2});
  const std::string out = merge("i2_layers.pdf", {{a, {}}, {b, {}}});
  TPDFReader r(out, "", false, -1, false, 1);
  auto* ocp = static_cast<TPDFDictionary*>(r.getDirectPDFObject(r.Catalog->ValueByName("OCProperties")));
  ASSERT_TRUE(ocp && ocp->getType() == PDF_DICTIONARY);
  EXPECT_EQ(static_cast<TPDFArray*>(r.getDirectPDFObject(ocp->ValueByName("OCGs")))->itemCount(), 2);
  auto* d = static_cast<TPDFDictionary*>(r.getDirectPDFObject(ocp->ValueByName("D")));
  auto* order = static_cast<TPDFArray*>(r.getDirectPDFObject(d->ValueByName("Order")));
  ASSERT_TRUE(order && order->getType() == PDF_ARRAY);
  ASSERT_EQ(order->itemCount(), 2);
  // The first input's order as it was; the second's grouped under its file name.
  EXPECT_EQ(order->getItems(0)->getType(), PDF_REFERENCE);
  auto* group = static_cast<TPDFArray*>(r.getDirectPDFObject(order->getItems(1)));
  ASSERT_TRUE(group && group->getType() == PDF_ARRAY);
  ASSERT_EQ(group->itemCount(), 2);
  ASSERT_EQ(group->getItems(0)->getType(), PDF_STRING);
  EXPECT_EQ(static_cast<TPDFString*>(group->getItems(0))->Value(), "i2_b.pdf");
  auto* on = static_cast<TPDFArray*>(r.getDirectPDFObject(d->ValueByName("ON")));
  EXPECT_EQ(on->itemCount(), 2);
}

TEST_F(Imports2, BookmarksMadeFromScratch) {
  const std::string a = input("i2_a.pdf", {"A", 2});
  TWritePagesOptions opt;
  opt.documentParts = false;
  std::vector<std::unique_ptr<TPDFReader>> keep;
  const std::string out = wt::outPath("i2_bookmarks.pdf");
  {
    TPDFReader r(a, "", false, -1, false, 1);
    TPDFWriter w(out, false, true, 1);
    w.initReaderImport(&r);
    w.writeHeader();
    w.importPageObjects(&r, 1, nullptr, false);
    w.importPageObjects(&r, 2, nullptr, false);
    const int32_t top = w.addBookmark("Top", -1, "destpage=2");
    w.addBookmark("Child 1", top, "destpage=1 open=true");
    w.addBookmark("Child 2", top, "destpage=2 link=\"https://example.org\" openfile=\"x.pdf\"");
    w.addBookmark("Second", -1, "destpage=1");
    finishOutput(w);
  }
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  EXPECT_EQ(i2::outlineSummary(out), "Top@2[Child 1@1,Child 2@2],Second@1");
  const std::string objs = wt::run("qpdf --qdf --object-streams=disable " + out + " - | grep -a -E '/URI|/Launch|/Next|/Count'").output;
  EXPECT_NE(objs.find("/S /URI"), std::string::npos) << objs;
  EXPECT_NE(objs.find("/Count 2"), std::string::npos) << objs;  // Child 1 asked for an open parent
}

}  // namespace

namespace {

TEST_F(Imports2, TaggedInputsShareOneTreeWithShiftedKeys) {
  i2::DocParts pa{"A", 3}, pb{"B", 2};
  pa.tagged = pb.tagged = true;
  const std::string a = input("i2_tag_a.pdf", pa);
  const std::string b = input("i2_tag_b.pdf", pb);
  const std::string out = merge("i2_tagged.pdf", {{a, {}}, {b, {}}});
  TPDFReader r(out, "", false, -1, false, 1);
  auto* root = static_cast<TPDFDictionary*>(r.getDirectPDFObject(r.Catalog->ValueByName("StructTreeRoot")));
  ASSERT_TRUE(root && root->getType() == PDF_DICTIONARY);
  EXPECT_EQ(root->PDFNumberByName("ParentTreeNextKey")->Value(), 5);
  EXPECT_EQ(static_cast<TPDFArray*>(r.getDirectPDFObject(root->ValueByName("K")))->itemCount(), 5);
  auto* pt = static_cast<TPDFDictionary*>(r.getDirectPDFObject(root->ValueByName("ParentTree")));
  auto* nums = static_cast<TPDFArray*>(r.getDirectPDFObject(pt->ValueByName("Nums")));
  ASSERT_TRUE(nums && nums->getType() == PDF_ARRAY);
  ASSERT_EQ(nums->itemCount(), 10);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<TPDFNumber*>(nums->getItems(2 * i))->Value(), i);
  // The IDTree keeps one entry per key, sorted; the role map the first input's.
  auto* ids = static_cast<TPDFDictionary*>(r.getDirectPDFObject(root->ValueByName("IDTree")));
  auto* names = static_cast<TPDFArray*>(r.getDirectPDFObject(ids->ValueByName("Names")));
  ASSERT_EQ(names->itemCount(), 4);
  EXPECT_EQ(static_cast<TPDFString*>(names->getItems(0))->Value(), "idA");
  EXPECT_EQ(static_cast<TPDFString*>(names->getItems(2))->Value(), "idB");
  // Page 4 (B's first) carries StructParents 3.
  auto* p4 = r.getPageObject(4);
  EXPECT_EQ(p4->PDFNumberByName("StructParents")->Value(), 3);
  EXPECT_TRUE(r.Catalog->ValueByName("MarkInfo"));
}

}  // namespace
