// Document-level imports of roots that refer to one another: reply threads
// of annotations, fields pointing at fields, outline items and named
// destinations holding references to their neighbours. Each import must
// walk a chain of N roots in work proportional to N (the walks stop at what
// the output already has, or what an earlier root of the same import
// settled), and keep every root. Work is counted as the objects the import
// walks visit, for N and 4N roots; a walk that went back over the whole
// chain for each root would count about N*N/2.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pdf_reader.h"
#include "pdf_types.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "writer_test_support.h"

namespace {

struct Chain {
  const char* name;
  // The object bodies (objs[0] is object 1) of a document with n roots.
  std::function<std::vector<std::string>(int n)> build;
  // Pages to write (empty: all).
  TIntegerArray pages;
  // qpdf --json=2 key(s) and a python expression over its parsed JSON `d`
  // giving the number of roots the output kept (qpdf's object table is `o`,
  // `g` follows a reference).
  const char* key;
  const char* kept;
  bool allKept;  // every root kept (otherwise none may be)
};

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// Catalog 1 (with `catalogExtra`), pages 2, page 3 (and page 4 when two),
// then n roots numbered from 5, each made by `root(i, its number)`.
std::vector<std::string> doc(int n, const std::string& catalogExtra, const std::string& pageExtra,
                             const std::function<std::string(int, int)>& root, bool twoPages = false) {
  std::vector<std::string> objs;
  objs.push_back("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
  objs.push_back(twoPages ? "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"
                          : "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + pageExtra + " >>");
  objs.push_back(twoPages ? "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>" : "<< /Kind /Spare >>");
  for (int i = 0; i < n; ++i) objs.push_back(root(i, 5 + i));
  return objs;
}

std::string allRoots(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += ref(5 + i) + " ";
  return s;
}

// An annotation thread: each reply's IRT is the one before it (backwards)
// or after it (forwards).
// With lastOnPage2 the thread's last word (the end its IRTs lead to) says it
// lies on page 2.
std::vector<std::string> annotThread(int n, bool forwards, bool lastOnPage2 = false) {
  return doc(n, "", "/Annots [" + allRoots(n) + "]", [&](int i, int num) {
    const bool last = i == (forwards ? n - 1 : 0);
    std::string a = "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /P " + ref(last && lastOnPage2 ? 4 : 3) +
                    " /Contents (r" + std::to_string(i) + ")";
    if (!last) a += " /IRT " + ref(forwards ? num + 1 : num - 1);
    return a + " >>";
  }, lastOnPage2);
}

std::vector<std::string> fieldChain(int n) {
  return doc(n, "/AcroForm << /Fields [" + allRoots(n) + "] >>", "", [&](int i, int num) {
    std::string f = "<< /T (f" + std::to_string(i) + ") /FT /Tx";
    if (i > 0) f += " /X " + ref(num - 1);
    return f + " >>";
  });
}

// Outline root is object 5 + n; items in one Next chain, each holding the
// previous one under X.
std::vector<std::string> outlineChain(int n) {
  const int rootNum = 5 + n;
  std::vector<std::string> objs =
      doc(n, "/Outlines " + ref(rootNum), "", [&](int i, int num) {
        std::string it = "<< /Title (o" + std::to_string(i) + ") /Parent " + ref(rootNum) + " /Dest [3 0 R /Fit]";
        if (i > 0) it += " /Prev " + ref(num - 1) + " /X " + ref(num - 1);
        if (i + 1 < n) it += " /Next " + ref(num + 1);
        return it + " >>";
      });
  objs.push_back("<< /Type /Outlines /First 5 0 R /Last " + ref(4 + n) + " /Count " + std::to_string(n) + " >>");
  return objs;
}

// A Dests name tree of one node whose destinations each hold the previous.
std::vector<std::string> destsChain(int n) {
  std::string names;
  for (int i = 0; i < n; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "(d%05d)", i);
    names += std::string(key) + " " + ref(5 + i) + " ";
  }
  return doc(n, "/Names << /Dests << /Names [" + names + "] >> >>", "", [&](int i, int num) {
    std::string d = "<< /D [3 0 R /Fit]";
    if (i > 0) d += " /X " + ref(num - 1);
    return d + " >>";
  });
}

const char* const kAnnotsOfPage1 = "len(g(g(d['pages'][0]['object'])['/Annots']))";

std::vector<Chain> chains() {
  return {
      {"AnnotsBackwards", [](int n) { return annotThread(n, false); }, {}, "pages --json-key=qpdf", kAnnotsOfPage1, true},
      {"AnnotsForwards", [](int n) { return annotThread(n, true); }, {}, "pages --json-key=qpdf", kAnnotsOfPage1, true},
      // The thread's last word lies on page 2, which is left out: no reply
      // may come, and finding that out must not cost a walk of the thread
      // per reply either.
      {"AnnotsBackwardsDropped", [](int n) { return annotThread(n, false, true); }, {1},
       "pages --json-key=qpdf", kAnnotsOfPage1, false},
      {"AnnotsForwardsDropped", [](int n) { return annotThread(n, true, true); }, {1},
       "pages --json-key=qpdf", kAnnotsOfPage1, false},
      {"Fields", fieldChain, {}, "qpdf", "len(g(g(g(o['trailer']['value']['/Root'])['/AcroForm'])['/Fields']))",
       true},
      {"Outline", outlineChain, {}, "outlines",
       "items(d['outlines'])", true},
      {"Dests", destsChain, {}, "qpdf",
       "len(g(g(g(o['trailer']['value']['/Root'])['/Names'])['/Dests'])['/Names'])//2", true},
  };
}

// Writes the chain of n roots; returns the walk work and sets `kept`.
int64_t mergeChain(const Chain& c, int n, int& kept) {
  const std::string in = wt::outPath(std::string("walk_cost_") + c.name + "_" + std::to_string(n) + ".pdf");
  const std::string out = wt::outPath(std::string("walk_cost_") + c.name + "_" + std::to_string(n) + "_out.pdf");
  wt::writeFile(in, wt::buildPdf(c.build(n), 1));
  const int64_t before = importWalkSteps();
  {
    TObjectHeap heap;
    TObjectScope scope(heap);
    TPDFReader r(in, "", false, -1, false, 1);
    writePagesToFile({TPageSource{&r, c.pages}}, out);
  }
  const int64_t work = importWalkSteps() - before;
  kept = -1;
  if (wt::haveTool("qpdf") && wt::haveTool("python3")) {
    const std::string py =
        "import json,sys\nd=json.load(sys.stdin)\n"
        "o=d.get('qpdf',[{},{}])[1]\n"
        "g=lambda v: o['obj:'+v]['value'] if isinstance(v,str) and v.endswith(' R') else v\n"
        "items=lambda l: sum(1+items(i['kids']) for i in l)\n"
        "print(" + std::string(c.kept) + ")\n";
    const std::string script = wt::outPath(std::string("walk_cost_") + c.name + ".py");
    wt::writeFile(script, py);
    const wt::CmdResult res =
        wt::run("qpdf --json=2 --json-key=" + std::string(c.key) + " " + wt::shellQuote(out) + " | python3 " + script);
    EXPECT_EQ(res.status, 0) << res.output;
    if (res.status == 0) kept = std::stoi(res.output);
  }
  return work;
}

void PrintTo(const Chain& c, std::ostream* os) { *os << c.name; }

class ImportWalkCost : public ::testing::TestWithParam<Chain> {};

TEST_P(ImportWalkCost, ChainCostsLinearWorkAndKeepsEveryRoot) {
  const Chain& c = GetParam();
  for (int n : {200, 800}) {
    SCOPED_TRACE(n);
    int kept = -1;
    const int64_t work = mergeChain(c, n, kept);
    // A handful of visits per root; a quadratic walk makes about n*n/2.
    EXPECT_LE(work, int64_t(12) * n);
    if (kept >= 0) {
      EXPECT_EQ(kept, c.allKept ? n : 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, ImportWalkCost, ::testing::ValuesIn(chains()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
