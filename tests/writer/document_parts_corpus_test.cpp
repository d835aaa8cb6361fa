// Corpus files with outlines, page labels, layers or a structure tree, each
// merged alone and together with the next such file: the output keeps every
// outline item with its target page, the label of every page, every layer
// with the lists of its default configuration, and every ID tree entry of a
// structure tree resolvable to an element. Sources and outputs are read with
// qpdf --json by one python process for all jobs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../common/corpus_manifest.h"
#include "imports2_fixtures.h"
#include "pdf_exception.h"
#include "pdf_reader.h"
#include "pdf_types.h"
#include "pdf_write_pages.h"
#include "writer_test_support.h"

namespace {

// Root of the shared corpus; the manifest and a files folder sit under it, and the test later
// strips this prefix plus the 7 characters of "/files/" to name a file.
const std::string kCorpus = std::string(JT_SHARED_DIR) + "/corpus";

// Files that open without a password, that qpdf reads without errors, and
// that have one of the four parts.
std::vector<std::string> filesWithDocumentParts() {
  // Manifest order is kept, so the pairing below always joins the same neighbours.
  std::vector<std::string> files;
  for (const std::vector<std::string>& c : corpus_manifest::readManifestColumns(kCorpus + "/manifest.tsv")) {
    // A row is skipped when it has fewer than 4 columns, a non-empty third column, "NA" in the
    // fourth, or "2" in the ninth; the size check guards the ninth-column read on short rows.
    if (c.size() < 4 || !c[2].empty() || c[3] == "NA" || (c.size() > 8 && c[8] == "2")) continue;
    const std::string path = kCorpus + "/files/" + c[0];
    // A file whose reading throws EPDFError is dropped from the list rather than failing the test.
    try {
      // A fresh heap and scope for each file; the reader is declared after them, so it is
      // destroyed first.
      TObjectHeap heap;
      TObjectScope scope(heap);
      TPDFReader r(path, "", false, -1, false, 1);
      TPDFDictionary* cat = r.Catalog;
      // A file without a catalog can have none of the parts.
      if (!cat) continue;
      // The break keeps a file listed once even when it has several of the four parts.
      for (const char* key : {"Outlines", "PageLabels", "OCProperties", "StructTreeRoot"}) {
        if (cat->ValueByName(key)) {
          files.push_back(path);
          break;
        }
      }
    } catch (const EPDFError&) {
    }
  }
  return files;
}

// For each job line "output<TAB>source..." of argv[1], one line: "ok" or
// what the output lost.
const char* kOracle = R"PY(
# Outline items once each (qpdf repeats the items of a looping chain), in
# tree order, with their target pages.
def outline(tree, shift):
    seen, out = set(), []
    def walk(items):
        for o in items:
            if o['object'] in seen: continue
            seen.add(o['object'])
            p = o.get('destpageposfrom1')
            out.append('%s@%s' % (o['title'], p + shift if p is not None else None))
            walk(o['kids'])
    walk(tree)
    return out

# Layer names, and per list of the default configuration the layer names it holds.
def layers(get, cat):
    oc = get(cat.get('/OCProperties'))
    if not isinstance(oc, dict): return [], {}
    def name(v):
        g = get(v)
        return txt(g.get('/Name')) if isinstance(g, dict) else None
    groups = [name(v) for v in get(oc.get('/OCGs')) or []]
    lists = {}
    d = get(oc.get('/D'))
    def names_in(v, acc, depth=0):
        v = get(v)
        if depth > 20: return
        if isinstance(v, list):
            for x in v: names_in(x, acc, depth + 1)
        elif isinstance(v, dict):
            if '/Name' in v and v.get('/Type') == '/OCG': acc.append(txt(v['/Name']))
            else:
                for x in v.values(): names_in(x, acc, depth + 1)
    if isinstance(d, dict):
        for k, v in d.items():
            if isinstance(get(v), list):
                acc = []; names_in(v, acc); lists[k] = acc
    return groups, lists

# ID tree entries whose value is an element carrying that ID.
def ids(get, cat):
    sr = get(cat.get('/StructTreeRoot'))
    if not isinstance(sr, dict): return None
    found, seen = {}, set()
    def walk(n, depth):
        n = get(n)
        if not isinstance(n, dict) or depth > 50: return
        for k in get(n.get('/Kids')) or []:
            if k not in seen: seen.add(k); walk(k, depth + 1)
        a = get(n.get('/Names')) or []
        for i in range(0, len(a) - 1, 2):
            e = get(a[i + 1])
            found.setdefault(txt(a[i]), isinstance(e, dict))
    walk(sr.get('/IDTree'), 0)
    return found

def job(out, srcs):
    lost = []
    want_ol, want_lab, want_groups, want_lists, want_ids, shift = [], [], [], {}, {}, 0
    for src in srcs:
        j, get, cat = load(src)
        want_ol += outline(j['outlines'], shift)
        append_wanted_labels(want_lab, j['pages'], get, cat)
        g, l = layers(get, cat)
        want_groups += g
        for k, v in l.items(): want_lists.setdefault(k, []).extend(v)
        for k, v in (ids(get, cat) or {}).items(): want_ids.setdefault(k, v)
        shift += len(j['pages'])
    j, get, cat = load(out)
    got_ol = outline(j['outlines'], 0)
    if got_ol != want_ol: lost.append('outline %s != %s' % (got_ol[:8], want_ol[:8]))
    got_lab = [page_label(p, i) for i, p in enumerate(j['pages'])]
    if got_lab != want_lab: lost.append('labels %s != %s' % (got_lab[:8], want_lab[:8]))
    g, l = layers(get, cat)
    if sorted(map(str, g)) != sorted(map(str, want_groups)): lost.append('layers %s != %s' % (g, want_groups))
    for k, v in want_lists.items():
        if sorted(map(str, l.get(k, []))) != sorted(map(str, v)) and k != '/Order':
            lost.append('D %s %s != %s' % (k, l.get(k), v))
        if k == '/Order' and not set(map(str, v)) <= set(map(str, l.get(k, []))):
            lost.append('D /Order %s lacks %s' % (l.get(k), v))
    got_ids = ids(get, cat) or {}
    for k, v in want_ids.items():
        if v and not got_ids.get(k): lost.append('ID %s' % k)
    return '; '.join(lost) or 'ok'

for line in open(sys.argv[1]):
    if line.strip():
        f = line.rstrip('\n').split('\t')
        print(job(f[0], f[1:]))
)PY";

// Each listed file is merged alone and with the next file, and one python run checks every output
// against its sources.
TEST(DocumentPartsCorpus, AloneAndInPairsEveryPartIsKept) {
  if (!std::filesystem::exists(kCorpus + "/manifest.tsv")) GTEST_SKIP() << "no corpus";
  if (!wt::haveTool("qpdf") || !wt::haveTool("python3")) GTEST_SKIP() << "qpdf/python3 missing";
  const std::vector<std::string> files = filesWithDocumentParts();
  std::vector<std::vector<std::string>> jobs;  // output, sources...
  for (size_t k = 0; k < files.size(); ++k) {
    // With files A, B, C the sets are {A}, {A,B}, {B}, {B,C}, {C}, {C,A}; a single file gets no
    // pair, since it would be paired with itself.
    std::vector<std::vector<std::string>> sets{{files[k]}};
    if (files.size() > 1) sets.push_back({files[k], files[(k + 1) % files.size()]});
    for (const auto& srcs : sets) {
      // The number comes from the jobs written so far, so a failed write leaves its number to the
      // next set.
      const std::string out = wt::outPath("parts_corpus_" + std::to_string(jobs.size()) + ".pdf");
      try {
        writeFilesToFile(std::vector<UnicodeString>(srcs.begin(), srcs.end()), out);
      } catch (const EPDFError& e) {
        // The failure is recorded and the set gets no job, so the oracle is never asked about an
        // output that was not written.
        ADD_FAILURE() << srcs.front() << ": " << e.what();
        continue;
      }
      // Output first, then its sources: the script reads field 0 as the output and the rest as
      // sources.
      std::vector<std::string> j{out};
      j.insert(j.end(), srcs.begin(), srcs.end());
      jobs.push_back(j);
    }
  }
  // Without jobs the script would check nothing and the test would pass empty.
  ASSERT_FALSE(jobs.empty());
  std::string list;
  for (const auto& j : jobs) {
    // One tab-separated job per line, the format the script splits on.
    for (size_t i = 0; i < j.size(); ++i) list += (i ? "\t" : "") + j[i];
    list += "\n";
  }
  const std::string jobsFile = wt::outPath("parts_corpus_jobs.tsv"), script = wt::outPath("parts_corpus.py");
  wt::writeFile(jobsFile, list);
  // The oracle calls load, txt, page_label and append_wanted_labels without defining them, so the
  // loader text must come before it.
  wt::writeFile(script, std::string(i2::kQpdfLoadPy) + kOracle);
  const wt::CmdResult res = wt::run("python3 " + script + " " + jobsFile);
  std::vector<std::string> lines;
  // Splits on newlines; a trailing newline adds no empty line, because the loop stops once from
  // reaches the size: "ok\nok\n" gives two lines.
  for (size_t from = 0, at; from < res.output.size(); from = at + 1) {
    at = res.output.find('\n', from);
    if (at == std::string::npos) at = res.output.size();
    lines.push_back(res.output.substr(from, at - from));
  }
  // A count mismatch means the script failed or printed extra text; asserting here also keeps
  // lines[i] in range below.
  ASSERT_EQ(lines.size(), jobs.size()) << res.output;
  for (size_t i = 0; i < jobs.size(); ++i) {
    std::string what;
    // Names the sources by their path after "/files/", joined with " + ", for example "a.pdf +
    // b.pdf".
    for (size_t s = 1; s < jobs[i].size(); ++s) what += (s > 1 ? " + " : "") + jobs[i][s].substr(kCorpus.size() + 7);
    // Any other line lists what that output lost.
    EXPECT_EQ(lines[i], "ok") << what;
  }
}

}  // namespace
