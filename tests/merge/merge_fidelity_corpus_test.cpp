// Every corpus file merged alone: the output's object graph matches the
// source's in step (same kinds where the source pointed, nothing dangling,
// nothing written unreferenced), and the outline, form fields and page labels
// read by qpdf are those of the source. One merge and one qpdf run per file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../common/corpus_manifest.h"
#include "graph_oracle.h"
#include "merge_fixtures.h"
#include "merge_whole_file.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_types.h"

namespace fs = std::filesystem;

namespace {

struct Row {
  std::string file, password;
  int pages = 0;
  bool structure = false;  // has outline items, form fields or page labels
};

std::vector<Row> readRows(const fs::path& manifest, const std::string& folder) {
  std::vector<Row> rows;
  for (const auto& col : corpus_manifest::readManifestColumns(manifest.string())) {
    if (col.size() < 15 || col[3] == "NA" || col[3] == "0" || col[8] == "2") continue;
    if (col[0].rfind(folder + "/", 0) != 0) continue;
    Row r{col[0], col[2], std::stoi(col[3]), false};
    r.structure = col[11] != "0" || col[12] != "0" || col[14] != "0";
    rows.push_back(r);
  }
  return rows;
}

// Outline items (depth, title, target page), fields (full name, type, page)
// and the label of every page (a label without a style has no number) of
// source and output as qpdf reads them, one line per difference.
// Differences the writer is specified to make are filtered out: signature
// fields are dropped with their signatures (only the signature chosen for
// signing is kept, and a merge chooses none), and a source item whose
// target is no page of the source is dead in both.
const char* const kStructurePy = R"PY(
import json, subprocess, sys
def facts(path, pw):
    a = ['qpdf', '--json=2', '--json-key=pages', '--json-key=outlines', '--json-key=acroform']
    a += (['--password=' + pw] if pw else []) + [path]
    d = json.loads(subprocess.run(a, capture_output=True).stdout)
    page_of = {p['object']: i + 1 for i, p in enumerate(d['pages'])}
    def target(dest):
        if isinstance(dest, dict):
            dest = dest.get('/D')
        if isinstance(dest, list) and dest and isinstance(dest[0], str):
            return page_of.get(dest[0], 'lost')
        if isinstance(dest, list) and dest and isinstance(dest[0], int):
            return dest[0] + 1
        return None if dest is None else 'named'
    outl = []
    def walk(items, depth):
        for it in items:
            outl.append([depth, it.get('title'), it.get('destpageposfrom1') or target(it.get('dest'))])
            walk(it.get('kids', []), depth + 1)
    walk(d.get('outlines', []), 0)
    fields = sorted((f.get('fullname'), f.get('fieldtype'), f.get('pageposfrom1'))
                    for f in d.get('acroform', {}).get('fields', []) if f.get('fieldtype') != '/Sig')
    def label(l, i):
        if l is None: return ('/D', '', i + 1)
        pre = l.get('/P', '')
        return (l.get('/S'), pre[2:] if pre.startswith('u:') else pre, l.get('/St', 1) if '/S' in l else None)
    labels = [label(p.get('label'), i) for i, p in enumerate(d['pages'])]
    return outl, fields, labels
src, out, pw = sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else ''
a, b = facts(src, pw), facts(out, '')
for x, y in zip(a[0], b[0]):
    if x[2] == 'lost':
        y[2] = 'lost'
for name, x, y in zip(('outline', 'fields', 'labels'), a, b):
    if x != y:
        diff = next(((i, p, q) for i, (p, q) in enumerate(zip(x + [None] * len(y), y + [None] * len(x))) if p != q))
        print('%s: %d -> %d entries, first difference at %d: %s -> %s' % ((name, len(x), len(y)) + diff))
)PY";

class MergeFidelityCorpus : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(MergeFidelityCorpus, SingleInputKeepsGraphAndStructure) {
  const fs::path corpus = fs::path(JT_SHARED_DIR) / "corpus";
  if (!fs::exists(corpus / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  if (!mt::haveTool("qpdf") || !mt::haveTool("python3")) GTEST_SKIP() << "qpdf and python3 are needed";
  const auto rows = readRows(corpus / "manifest.tsv", GetParam());
  ASSERT_FALSE(rows.empty());
  mt::TempDir dir;
  const std::string script = dir / "structure.py";
  {
    std::ofstream(script) << kStructurePy;
  }
  TObjectHeap heap;
  TObjectScope scope(heap);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const std::string src = (corpus / "files" / r.file).string();
    const std::string out = dir / "out.pdf";
    if (r.password.find_first_of(",)\"") != std::string::npos) continue;  // not expressible in a list
    ASSERT_EQ(mt::mergeWholeFile(src, r.password, out), 0);
    {
      graph::Doc source(src, r.password);
      graph::Doc output(out);
      EXPECT_EQ(output.pageCount(), r.pages);
      for (const std::string& f : graph::compareInStep(source, output)) ADD_FAILURE() << f;
      for (const std::string& f : graph::danglingAndOrphans(output)) ADD_FAILURE() << f;
    }
    if (r.structure) {
      std::string diff;
      mt::run("python3 " + mt::shellQuote(script) + " " + mt::shellQuote(src) + " " + mt::shellQuote(out) + " " +
                  mt::shellQuote(r.password),
              &diff);
      EXPECT_EQ(diff, "");
    }
    fs::remove(out);
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, MergeFidelityCorpus, ::testing::Values("pdfjs", "qpdf", "pypdf"),
                         [](const auto& info) { return std::string(info.param); });

namespace {

bool namesNothing(const std::string& fault) { return fault.rfind("reference ", 0) == 0; }

// References of a file that name no object it holds.
std::vector<std::string> danglingOf(const std::string& file, const std::string& password) {
  graph::Doc doc(file, password);
  std::vector<std::string> r;
  for (const std::string& f : graph::danglingAndOrphans(doc))
    if (namesNothing(f)) r.push_back(f);
  return r;
}

}  // namespace

// Every corpus file the merge takes, whole where the walk above leaves it
// out and by its first page alone where it has more: the output names no
// object it does not write, unless its source names one it does not hold.
TEST(MergeFidelityCorpusRefs, NoMergeNamesAnObjectItDoesNotWrite) {
  const fs::path corpus = fs::path(JT_SHARED_DIR) / "corpus";
  if (!fs::exists(corpus / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  mt::TempDir dir;
  TObjectHeap heap;
  TObjectScope scope(heap);
  for (const auto& col : corpus_manifest::readManifestColumns((corpus / "manifest.tsv").string())) {
    if (col.size() < 9) continue;
    const std::string& password = col[2];
    if (password.find_first_of(",)\"") != std::string::npos) continue;  // not expressible in a list
    const std::string src = (corpus / "files" / col[0]).string();
    const bool walkedWhole = col[3] != "NA" && col[3] != "0" && col[8] != "2";
    std::vector<std::string> lists;
    if (!walkedWhole) lists.push_back(mt::wholeFileEntry(src, password));
    if (col[3] == "NA" || std::stoi(col[3]) > 1) lists.push_back(src + "(1" + (password.empty() ? "" : ",U:" + password) + ")");
    for (const std::string& list : lists) {
      SCOPED_TRACE(list);
      const std::string out = dir / "out.pdf";
      TMERGEparams p;
      initMergeParams(p);
      TNotifyRecord notify;
      // A file the merge refuses is no concern here: its refusal is tested elsewhere.
      if (mergeFiles(list, out, "", p, notify, nullptr) != 0) continue;
      const std::vector<std::string> dangling = danglingOf(out, "");
      if (!dangling.empty() && danglingOf(src, password).empty()) {
        for (const std::string& f : dangling) ADD_FAILURE() << f;
      }
      fs::remove(out);
    }
  }
}
