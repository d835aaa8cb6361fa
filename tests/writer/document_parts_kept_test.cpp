// Document-level parts that real files carry in forms the imports must read
// as well: named destinations in the catalog's own Dests dictionary, ID and
// page-label trees built from Kids, labels of pages taken out of order, the
// layer configuration's lists of a later input, and outline chains that loop.
// Each table compares what qpdf --json=2 reads from the sources and from the
// merged output.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pdf_reader.h"
#include "pdf_types.h"
#include "pdf_write_pages.h"
#include "writer_test_support.h"

namespace {

// Python run on qpdf's JSON of one file: `d` is the JSON, `o` the object
// table, g() follows a reference, and a few readers of the parts.
const char* const kPyLib = R"PY(
import json, sys
d = json.load(sys.stdin)
o = d.get('qpdf', [{}, {}])[1]
def g(v):
    if isinstance(v, str) and v.endswith(' R'):
        e = o.get('obj:' + v, {})
        return e.get('value', e.get('stream', {}).get('dict'))
    return v
root = g(o['trailer']['value']['/Root']) if o else None
def text(s):
    if isinstance(s, str) and s.startswith('u:'): return s[2:]
    return s
def outline(items):
    out = []
    for it in items:
        s = it['title'] + '@' + str(it.get('destpageposfrom1'))
        if it['kids']: s += '[' + outline(it['kids']) + ']'
        out.append(s)
    return ','.join(out)
def roman(n):
    r = ''
    for v, s in ((1000,'m'),(900,'cm'),(500,'d'),(400,'cd'),(100,'c'),(90,'xc'),(50,'l'),(40,'xl'),(10,'x'),(9,'ix'),(5,'v'),(4,'iv'),(1,'i')):
        while n >= v: r += s; n -= v
    return r
def label(page, index):
    l = page.get('label')
    if l is None: return str(index + 1)
    s = text(l.get('/P', '')) or ''
    st = l.get('/St', 1)
    style = l.get('/S')
    if style == '/D': s += str(st)
    elif style == '/r': s += roman(st)
    elif style == '/R': s += roman(st).upper()
    elif style == '/a': s += chr(96 + (st - 1) % 26 + 1) * ((st - 1) // 26 + 1)
    elif style == '/A': s += chr(64 + (st - 1) % 26 + 1) * ((st - 1) // 26 + 1)
    return s
)PY";

std::string qpdfPy(const std::string& pdf, const std::string& keys, const std::string& code) {
  static int serial = 0;
  const std::string script = wt::outPath("parts_kept_" + std::to_string(++serial) + ".py");
  wt::writeFile(script, std::string(kPyLib) + code);
  std::string cmd = "qpdf --json=2";
  for (size_t at = 0, next; at < keys.size(); at = next + 1) {
    next = keys.find(',', at);
    if (next == std::string::npos) next = keys.size();
    cmd += " --json-key=" + keys.substr(at, next - at);
  }
  wt::CmdResult r = wt::run(cmd + " " + wt::shellQuote(pdf) + " | python3 " + script);
  std::string out = r.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return r.status == 0 ? out : "python failed: " + out;
}

bool haveOracles() { return wt::haveTool("qpdf") && wt::haveTool("python3"); }

struct Input {
  std::vector<std::string> objs;  // objs[0] is object 1, the catalog
  TIntegerArray pages;            // empty: all
};

// Writes the inputs in order into one output; returns its path.
std::string merge(const std::string& name, const std::vector<Input>& inputs) {
  std::vector<std::unique_ptr<TPDFReader>> readers;
  std::vector<TPageSource> sources;
  TObjectHeap heap;
  TObjectScope scope(heap);
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string in = wt::outPath(name + "_in" + std::to_string(i) + ".pdf");
    wt::writeFile(in, wt::buildPdf(inputs[i].objs, 1, "", "1.7"));
    readers.push_back(std::make_unique<TPDFReader>(in, "", false, -1, false, 1));
    sources.push_back(TPageSource{readers.back().get(), inputs[i].pages});
  }
  const std::string out = wt::outPath(name + "_out.pdf");
  writePagesToFile(sources, out);
  return out;
}

// Catalog 1 (with `catalog`), pages 2, pages 3 .. 2+n, then `more` from
// object 3+n on.
std::vector<std::string> pagesDoc(int n, const std::string& catalog, const std::vector<std::string>& more,
                                  const std::string& pageExtra = "") {
  std::string kids;
  for (int i = 0; i < n; ++i) kids += std::to_string(3 + i) + " 0 R ";
  std::vector<std::string> objs{"<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
                                "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>"};
  for (int i = 0; i < n; ++i)
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + pageExtra + " >>");
  objs.insert(objs.end(), more.begin(), more.end());
  return objs;
}

// ---------------------------------------------------------------------------
// Named destinations of the catalog's Dests dictionary.

// Two pages (3, 4); outline root 5 with one item 6; a link annotation 7 on
// page 1 whose action names `linkName`; catalog Dests `dests`.
Input oldDestsDoc(const std::string& title, const std::string& dests, const std::string& itemTarget,
                  const std::string& linkName = "/Chap") {
  return {{"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Dests " + dests + " >>",
           "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [7 0 R] >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
           "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>",
           "<< /Title (" + title + ") /Parent 5 0 R " + itemTarget + " >>",
           "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D " + linkName + " >> >>",
           "<< /D [4 0 R /XYZ 0 100 0] >>"},
          {}};
}

struct OldDestsCase {
  const char* name;
  std::vector<Input> inputs;
  const char* outline;  // title@page of every item
  const char* links;    // target page of each page's link, in page order
};
void PrintTo(const OldDestsCase& c, std::ostream* os) { *os << c.name; }

class OldStyleDests : public ::testing::TestWithParam<OldDestsCase> {};

TEST_P(OldStyleDests, BookmarksAndLinksKeepTheirTargets) {
  if (!haveOracles()) GTEST_SKIP() << "qpdf or python3 missing";
  const OldDestsCase& c = GetParam();
  const std::string out = merge(std::string("olddests_") + c.name, c.inputs);
  EXPECT_EQ(qpdfPy(out, "outlines", "print(outline(d['outlines']))"), c.outline);
  EXPECT_EQ(qpdfPy(out, "pages,qpdf",
                   "pos = {p['object']: i + 1 for i, p in enumerate(d['pages'])}\n"
                   "res = []\n"
                   "for p in d['pages']:\n"
                   "  for a in g(g(p['object']).get('/Annots', [])) or []:\n"
                   "    a = g(a); dest = g(a.get('/Dest')) or g(g(a.get('/A', {})).get('/D'))\n"
                   "    res.append(str(pos.get(dest[0])) if isinstance(dest, list) else repr(dest))\n"
                   "print(','.join(res))"),
            c.links);
  // The first input's names stay available by name in the output's tree.
  EXPECT_EQ(qpdfPy(out, "qpdf",
                   "t = g(g(root['/Names'])['/Dests'])\n"
                   "names = []\n"
                   "def walk(n):\n"
                   "  n = g(n)\n"
                   "  for k in n.get('/Kids', []): walk(k)\n"
                   "  names.extend(text(x) for x in n.get('/Names', [])[0::2])\n"
                   "walk(t)\n"
                   "print(','.join(sorted(names)))"),
            "Chap,Other");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OldStyleDests,
    ::testing::Values(
        OldDestsCase{"Alone", {oldDestsDoc("a", "<< /Chap [4 0 R /Fit] /Other 8 0 R >>", "/Dest /Chap", "/Other")},
                     "a@2", "2"},
        OldDestsCase{"ValueIsDictionary",
                     {oldDestsDoc("a", "<< /Chap << /D [4 0 R /Fit] >> /Other 8 0 R >>", "/A << /S /GoTo /D /Chap >>")},
                     "a@2", "2"},
        // Both inputs name their own destination Chap: each keeps its own.
        OldDestsCase{"SameNameInTwoInputs",
                     {oldDestsDoc("a", "<< /Chap [4 0 R /Fit] /Other 8 0 R >>", "/Dest /Chap"),
                      oldDestsDoc("b", "<< /Chap [3 0 R /Fit] /Other 8 0 R >>", "/Dest /Chap", "/Other")},
                     "a@2,b@3", "2,4"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Structure tree whose ID tree is built from Kids.

// Three pages, one element per page with /ID (e<n>); the ID tree's leaves
// hold them in two kids. With `loose`, an element e4 whose parent is the
// root but which the root's K does not list: only the ID tree reaches it.
Input idTreeDoc(TIntegerArray pages = {}, bool loose = false) {
  // Objects: 3-5 pages, 6 root, 7-9 elements, 10 ID tree, 11-12 leaves, 13
  // parent tree, 14 the loose element.
  std::vector<std::string> more{
      "<< /Type /StructTreeRoot /K [7 0 R 8 0 R 9 0 R] /IDTree 10 0 R /ParentTree 13 0 R /ParentTreeNextKey 3 >>",
      "<< /Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K 0 /ID (e1) >>",
      "<< /Type /StructElem /S /P /P 6 0 R /Pg 4 0 R /K 0 /ID (e2) >>",
      "<< /Type /StructElem /S /P /P 6 0 R /Pg 5 0 R /K 0 /ID (e3) >>",
      "<< /Kids [11 0 R 12 0 R] >>",
      "<< /Limits [(e1) (e2)] /Names [(e1) 7 0 R (e2) 8 0 R] >>",
      "<< /Limits [(e3) (e3)] /Names [(e3) 9 0 R] >>",
      "<< /Nums [0 [7 0 R] 1 [8 0 R] 2 [9 0 R]] >>"};
  if (loose) {
    more[6] = "<< /Limits [(e3) (e4)] /Names [(e3) 9 0 R (e4) 14 0 R] >>";
    more.push_back("<< /Type /StructElem /S /Artifact /P 6 0 R /ID (e4) >>");
  }
  std::vector<std::string> objs =
      pagesDoc(3, "/StructTreeRoot 6 0 R /MarkInfo << /Marked true >>", more);
  for (int i = 0; i < 3; ++i) {
    objs[size_t(2 + i)] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /StructParents " + std::to_string(i) + " >>";
  }
  return {objs, std::move(pages)};
}

struct IdTreeCase {
  const char* name;
  std::vector<Input> inputs;
  const char* ids;  // the IDs of the output's elements, each resolvable
};
void PrintTo(const IdTreeCase& c, std::ostream* os) { *os << c.name; }

class IdTreeFromKids : public ::testing::TestWithParam<IdTreeCase> {};

TEST_P(IdTreeFromKids, EveryElementIdResolvesToItsElement) {
  if (!haveOracles()) GTEST_SKIP() << "qpdf or python3 missing";
  const IdTreeCase& c = GetParam();
  const std::string out = merge(std::string("idtree_") + c.name, c.inputs);
  // Each element's ID, marked "ok" when the ID tree maps it to that element.
  EXPECT_EQ(qpdfPy(out, "qpdf",
                   "sr = g(root['/StructTreeRoot'])\n"
                   "tree = {}\n"
                   "def walk(n, seen):\n"
                   "  n = g(n)\n"
                   "  for k in n.get('/Kids', []):\n"
                   "    if k not in seen: seen.add(k); walk(k, seen)\n"
                   "  a = n.get('/Names', [])\n"
                   "  for i in range(0, len(a) - 1, 2): tree.setdefault(text(a[i]), a[i + 1])\n"
                   "walk(sr['/IDTree'], set())\n"
                   "res = []\n"
                   "kids = g(sr['/K']); kids = kids if isinstance(kids, list) else [sr['/K']]\n"
                   "for e in kids:\n"
                   "  i = text(g(e).get('/ID'))\n"
                   "  res.append(i + (':ok' if tree.get(i) == e else ':lost'))\n"
                   "print(','.join(sorted(res)))"),
            c.ids);
}

INSTANTIATE_TEST_SUITE_P(Cases, IdTreeFromKids,
                         ::testing::Values(IdTreeCase{"WholeInput", {idTreeDoc()}, "e1:ok,e2:ok,e3:ok"},
                                           // Page-filtered collection: only the elements of pages 1 and 3.
                                           IdTreeCase{"SomePages", {idTreeDoc({3, 1})}, "e1:ok,e3:ok"},
                                           // The second input's IDs repeat the first's: the first wins.
                                           IdTreeCase{"TwoInputs", {idTreeDoc({2}), idTreeDoc({1, 3})},
                                                      "e1:ok,e2:ok,e3:ok"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An element only the ID tree reaches still names the input's root as its
// parent; that root is not written, so the element must name the output's
// root (qpdf reads a reference to a missing object as no value at all).
TEST(IdTreeOnlyElement, NamesTheOutputRootAsItsParent) {
  if (!haveOracles()) GTEST_SKIP() << "qpdf or python3 missing";
  const char* check =
      "sr = root['/StructTreeRoot']\n"
      "tree = {}\n"
      "def walk(n, seen):\n"
      "  n = g(n)\n"
      "  for k in n.get('/Kids', []):\n"
      "    if k not in seen: seen.add(k); walk(k, seen)\n"
      "  a = n.get('/Names', [])\n"
      "  for i in range(0, len(a) - 1, 2): tree.setdefault(text(a[i]), a[i + 1])\n"
      "walk(g(sr)['/IDTree'], set())\n"
      "e4 = g(tree.get('e4')) or {}\n"
      "print(text(e4.get('/ID')), e4.get('/P') == sr)";
  for (const auto& [name, inputs] : std::vector<std::pair<std::string, std::vector<Input>>>{
           {"Alone", {idTreeDoc({}, true)}}, {"Second", {idTreeDoc({1}), idTreeDoc({}, true)}}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(qpdfPy(merge("idtree_loose_" + name, inputs), "qpdf", check), "e4 True");
  }
}

// ---------------------------------------------------------------------------
// Page labels: trees built from Kids, and the labels of pages taken out of
// order, repeated or left out.

// Six pages labelled i, ii, A-5, A-6, X, X (the last range has a prefix
// only); the label tree as one Nums array or as two kids.
Input labelsDoc(bool kids, TIntegerArray pages = {}) {
  const std::string r0 = "0 << /S /r >> 2 << /S /D /P (A-) /St 5 >>";
  const std::string r1 = "4 << /P (X) /St 7 >>";
  std::vector<std::string> more{kids ? "<< /Kids [10 0 R 11 0 R] >>" : "<< /Nums [" + r0 + " " + r1 + "] >>",
                                "<< /Limits [0 2] /Nums [" + r0 + "] >>", "<< /Limits [4 4] /Nums [" + r1 + "] >>"};
  return {pagesDoc(6, "/PageLabels 9 0 R", more), std::move(pages)};
}

struct LabelsCase {
  const char* name;
  std::vector<Input> inputs;
  const char* labels;  // the label every output page shows
  int ranges;          // label ranges of the output: the fewest that yield them
};
void PrintTo(const LabelsCase& c, std::ostream* os) { *os << c.name; }

class PageLabelsFollowPages : public ::testing::TestWithParam<LabelsCase> {};

TEST_P(PageLabelsFollowPages, EveryPageShowsItsSourceLabel) {
  if (!haveOracles()) GTEST_SKIP() << "qpdf or python3 missing";
  const LabelsCase& c = GetParam();
  const std::string out = merge(std::string("labels_") + c.name, c.inputs);
  EXPECT_EQ(qpdfPy(out, "pages", "print(','.join(label(p, i) for i, p in enumerate(d['pages'])))"), c.labels);
  EXPECT_EQ(qpdfPy(out, "pagelabels", "print(len(d['pagelabels']))"), std::to_string(c.ranges));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageLabelsFollowPages,
    ::testing::Values(LabelsCase{"Nums", {labelsDoc(false)}, "i,ii,A-5,A-6,X,X", 3},
                      LabelsCase{"Kids", {labelsDoc(true)}, "i,ii,A-5,A-6,X,X", 3},
                      LabelsCase{"Reordered", {labelsDoc(true, {3, 1, 2})}, "A-5,i,ii", 2},
                      LabelsCase{"Repeated", {labelsDoc(false, {1, 1, 3})}, "i,i,A-5", 3},
                      LabelsCase{"Scattered", {labelsDoc(false, {4, 6, 1, 5, 2})}, "A-6,X,i,X,ii", 5},
                      // A prefix-only label stays without a number part.
                      LabelsCase{"PrefixOnly", {labelsDoc(false, {5, 6})}, "X,X", 1},
                      // The second input's pages continue where the first's
                      // range allows it, and start their own ranges otherwise.
                      LabelsCase{"TwoInputs", {labelsDoc(false, {1, 2}), labelsDoc(true, {2, 3, 4})},
                                 "i,ii,ii,A-5,A-6", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A range without a style shows no number, yet its start stays as the input
// gave it.
TEST(PageLabelsFollowPagesStart, RangeWithoutStyleKeepsItsStart) {
  if (!haveOracles()) GTEST_SKIP() << "qpdf or python3 missing";
  const std::string out = merge("labels_start", {labelsDoc(false)});
  EXPECT_EQ(qpdfPy(out, "pagelabels",
                   "print([(r['index'], r['label'].get('/St')) for r in d['pagelabels'] if '/S' not in r['label']])"),
            "[(4, 7)]");
}

// ---------------------------------------------------------------------------
// Layers: the configuration lists of every input.

// One page; groups named <tag>1 .. <tag><groups>; the default configuration
// with `d` (which may refer to the groups as G1, G2, ... written as @1, @2).
Input layersDoc(const std::string& tag, int groups, std::string d) {
  const int first = 4;  // catalog 1, pages 2, page 3, groups from 4
  std::string ocgs;
  std::vector<std::string> more;
  for (int i = 1; i <= groups; ++i) {
    ocgs += std::to_string(first + i - 1) + " 0 R ";
    more.push_back("<< /Type /OCG /Name (" + tag + std::to_string(i) + ") >>");
  }
  for (int i = groups; i >= 1; --i) {
    const std::string at = "@" + std::to_string(i);
    for (size_t p = d.find(at); p != std::string::npos; p = d.find(at))
      d.replace(p, at.size(), std::to_string(first + i - 1) + " 0 R");
  }
  return {pagesDoc(1, "/OCProperties << /OCGs [" + ocgs + "] /D << " + d + " >> >>", more), {}};
}

struct LayersCase {
  const char* name;
  std::vector<Input> inputs;
  const char* d;  // the output's default configuration, groups by name
};
void PrintTo(const LayersCase& c, std::ostream* os) { *os << c.name; }

class LayerArraysOfEveryInput : public ::testing::TestWithParam<LayersCase> {};

TEST_P(LayerArraysOfEveryInput, AreMergedIntoTheOutput) {
  if (!haveOracles()) GTEST_SKIP() << "qpdf or python3 missing";
  const LayersCase& c = GetParam();
  const std::string out = merge(std::string("layers_") + c.name, c.inputs);
  // Later inputs' Order parts are labelled with their file's name.
  std::string want = c.d;
  const std::string second = std::string("layers_") + c.name + "_in1.pdf";
  for (size_t p = want.find("{in1}"); p != std::string::npos; p = want.find("{in1}")) want.replace(p, 5, second);
  EXPECT_EQ(qpdfPy(out, "qpdf",
                   "def show(v):\n"
                   "  if isinstance(v, str) and v.endswith(' R'):\n"
                   "    t = g(v)\n"
                   "    return text(t['/Name']) if isinstance(t, dict) and '/Name' in t else show(t)\n"
                   "  if isinstance(v, list): return '[' + ' '.join(show(x) for x in v) + ']'\n"
                   "  if isinstance(v, dict): return '<' + ' '.join(k + ' ' + show(x) for k, x in sorted(v.items())) + '>'\n"
                   "  return str(text(v))\n"
                   "dd = g(g(root['/OCProperties'])['/D'])\n"
                   "print(' '.join(k + ' ' + show(v) for k, v in sorted(dd.items())))"),
            want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerArraysOfEveryInput,
    ::testing::Values(
        // The first input's configuration has none of the lists: the second
        // input's come over all the same; its scalars do not.
        LayersCase{"FirstHasNoLists",
                   {layersDoc("a", 1, "/BaseState /ON /Name (first)"),
                    layersDoc("b", 2,
                              "/BaseState /OFF /Name (second) /ListMode /VisiblePages /Order [@1 @2] /ON [@1] "
                              "/OFF [@2] /Locked [@2] /RBGroups [[@1 @2]] "
                              "/AS [<< /Event /View /Category [/View] /OCGs [@1] >>]")},
                   "/AS [</Category [/View] /Event /View /OCGs [b1]>] /BaseState /ON /ListMode /VisiblePages "
                   "/Locked [b2] /Name first /OFF [b2] /ON [b1] /Order [a1 [{in1} b1 b2]] /RBGroups [[b1 b2]]"},
        // Both have them: the lists are concatenated in input order.
        LayersCase{"BothHaveLists",
                   {layersDoc("a", 2, "/Name (first) /Order [@1 @2] /OFF [@2] /Locked [@1]"),
                    layersDoc("b", 2, "/Name (second) /Order [@1 @2] /OFF [@1] /Locked [@2]")},
                   "/Locked [a1 b2] /Name first /OFF [a2 b1] /Order [a1 a2 [{in1} b1 b2]]"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Outline chains that loop: every item once, in source order.

// Two pages; outline root 5 over items 6 (A), 7 (B), 8 (C) given as bodies.
Input loopDoc(const std::string& a, const std::string& b, const std::string& c) {
  return {{"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
           "<< /Type /Outlines /First 6 0 R /Last 8 0 R /Count 3 >>",
           "<< /Title (A) /Dest [3 0 R /Fit] " + a + " >>", "<< /Title (B) /Dest [4 0 R /Fit] " + b + " >>",
           "<< /Title (C) /Dest [3 0 R /Fit] " + c + " >>"},
          {}};
}

struct LoopCase {
  const char* name;
  Input input;
  const char* outline;
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class OutlineLoops : public ::testing::TestWithParam<LoopCase> {};

TEST_P(OutlineLoops, KeepEveryItemOnceInSourceOrder) {
  if (!haveOracles()) GTEST_SKIP() << "qpdf or python3 missing";
  const LoopCase& c = GetParam();
  const std::string out = merge(std::string("loops_") + c.name, {c.input});
  EXPECT_EQ(qpdfPy(out, "outlines", "print(outline(d['outlines']))"), c.outline);
  // Alone and after itself: the second copy is the same tree again.
  const std::string twice = merge(std::string("loops2_") + c.name, {c.input, c.input});
  EXPECT_EQ(qpdfPy(twice, "outlines", "print(outline(d['outlines']))"),
            std::string(c.outline) + "," + [&] {
              std::string s = c.outline;
              // The second input's items point at pages 3 and 4.
              for (char& ch : s)
                if (ch == '1' || ch == '2') ch = static_cast<char>(ch + 2);
              return s;
            }());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutlineLoops,
    ::testing::Values(
        LoopCase{"NextBackToMiddle",
                 loopDoc("/Parent 5 0 R /Next 7 0 R", "/Parent 5 0 R /Prev 6 0 R /Next 8 0 R",
                         "/Parent 5 0 R /Prev 7 0 R /Next 7 0 R"),
                 "A@1,B@2,C@1"},
        LoopCase{"NextBackToFirst",
                 loopDoc("/Parent 5 0 R /Next 7 0 R", "/Parent 5 0 R /Prev 6 0 R /Next 8 0 R",
                         "/Parent 5 0 R /Prev 7 0 R /Next 6 0 R"),
                 "A@1,B@2,C@1"},
        LoopCase{"KidNextBackToParent",
                 loopDoc("/Parent 5 0 R /Next 7 0 R /First 8 0 R /Last 8 0 R /Count 1", "/Parent 5 0 R /Prev 6 0 R",
                         "/Parent 6 0 R /Next 6 0 R"),
                 "A@1[C@1],B@2"},
        LoopCase{"ItemIsItsOwnFirstKid",
                 loopDoc("/Parent 5 0 R /Next 7 0 R /First 6 0 R /Last 6 0 R /Count 1",
                         "/Parent 5 0 R /Prev 6 0 R /Next 8 0 R", "/Parent 5 0 R /Prev 7 0 R"),
                 "A@1,B@2,C@1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
