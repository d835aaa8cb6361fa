// Corpus files with outlines or page labels, taken as consecutive pairs in
// manifest order and written through the page-writing driver, as they are
// and with a new top-level outline item per input. The output's outline
// items (titles in tree order with their depth and output page) and the
// label of every page must equal what the import rules give from the two
// sources, both read with qpdf --json.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../common/corpus_manifest.h"
#include "imports2_fixtures.h"
#include "pdf_exception.h"
#include "pdf_write_pages.h"
#include "writer_test_support.h"

namespace {

const std::string kCorpus = std::string(JT_SHARED_DIR) + "/corpus";

struct CorpusFile {
  std::string path;
  bool labels = false;
};

// Files that open without a password, that qpdf reads, small enough for a
// quick test, with outline items or label ranges; in manifest order.
std::vector<CorpusFile> filesWithOutlinesOrLabels() {
  std::vector<CorpusFile> files;
  for (const std::vector<std::string>& c : corpus_manifest::readManifestColumns(kCorpus + "/manifest.tsv")) {
    if (c.size() < 15) continue;
    const bool outlines = c[11] != "0", labels = c[14] != "0";
    if ((!outlines && !labels) || !c[2].empty() || c[3] == "NA" || c[8] == "2") continue;
    if (std::stol(c[1]) > 64 * 1024) continue;
    files.push_back({kCorpus + "/files/" + c[0], labels});
  }
  return files;
}

// For each job line "mode first second output" of the file named by argv[1]
// (mode plain or top), six blocks separated by "\n--\n": qpdf --check's
// status, wanted outline, written outline, wanted labels, written labels,
// Count faults; jobs separated by "\n==\n". Forked once for all pairs:
// starting a process from the sanitized test is slow.
const char* kOracle = R"PY(
def items(tree, depth, shift, acc):
    for o in tree:
        p = o.get('destpageposfrom1')
        acc.append('%d %s @%s' % (depth, o['title'], p + shift if p is not None else None))
        items(o['kids'], depth + 1, shift, acc)

def show(labels):
    return '\n'.join('%d %s' % (i, json.dumps(l)) for i, l in enumerate(labels))

def job(mode, srcs, out):
    want_ol, want_lab, shift = [], [], 0
    for src in srcs:
        j, get, cat = load(src)
        n = len(j['pages'])
        if mode == 'top' and isinstance(get(cat.get('/Outlines')), dict):
            want_ol.append('0 %s @%s' % (os.path.basename(src), shift + 1 if n else None))
            items(j['outlines'], 1, shift, want_ol)
        else:
            items(j['outlines'], 0, shift, want_ol)
        append_wanted_labels(want_lab, j['pages'], get, cat)
        shift += n
    check = subprocess.run(['qpdf', '--check', out], capture_output=True, text=True)
    j, get, cat = load(out)
    got_ol = []
    items(j['outlines'], 0, 0, got_ol)
    return '\n--\n'.join(['%d %s' % (check.returncode, check.stdout if check.returncode else ''),
                          '\n'.join(want_ol), '\n'.join(got_ol), show(want_lab), show([page_label(p, i) for i, p in enumerate(j['pages'])]),
                          count_faults(get, cat)])

jobs = [l.rstrip('\n').split('\t') for l in open(sys.argv[1]) if l.strip()]
sys.stdout.write('\n==\n'.join(job(m, [a, b], o) for m, a, b, o in jobs))
)PY";

std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + sep.size()) out.push_back(s.substr(from, at - from));
  out.push_back(s.substr(from));
  return out;
}

TEST(Imports2Corpus, PairsKeepOutlinesAndLabelRanges) {
  if (!std::filesystem::exists(kCorpus + "/manifest.tsv")) GTEST_SKIP() << "no corpus";
  if (!wt::haveTool("qpdf") || !wt::haveTool("python3")) GTEST_SKIP() << "qpdf/python3 missing";
  const std::vector<CorpusFile> files = filesWithOutlinesOrLabels();
  struct Job {
    std::string mode, a, b, out;
  };
  std::vector<Job> jobs;
  for (size_t k = 0; k + 1 < files.size(); k += 2) {
    const CorpusFile &a = files[k], &b = files[k + 1];
    // Every pair with page labels, and a sample of the outline-only ones.
    if (!a.labels && !b.labels && (k / 2) % 3 != 0) continue;
    for (const bool top : {false, true}) {
      const std::string out = wt::outPath("i2_corpus_" + std::to_string(k) + (top ? "_top.pdf" : ".pdf"));
      try {
        if (top) {
          i2::writeWithOutlineOptions({a.path, b.path}, out);
        } else {
          writeFilesToFile({a.path, b.path}, out);
        }
      } catch (const EPDFError& e) {
        ADD_FAILURE() << a.path << " + " << b.path << ": " << e.what();
        continue;
      }
      jobs.push_back({top ? "top" : "plain", a.path, b.path, out});
    }
  }
  EXPECT_GE(jobs.size(), 12u);
  std::string list;
  for (const Job& j : jobs) list += j.mode + "\t" + j.a + "\t" + j.b + "\t" + j.out + "\n";
  const std::string jobsFile = wt::outPath("i2_corpus_jobs.tsv"), script = wt::outPath("i2_corpus_oracle.py");
  wt::writeFile(jobsFile, list);
  wt::writeFile(script, std::string(i2::kQpdfLoadPy) + i2::kCountFaultsPy + kOracle);
  const std::vector<std::string> results = split(wt::run("python3 " + script + " " + jobsFile).output, "\n==\n");
  ASSERT_EQ(results.size(), jobs.size()) << results.front();
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(jobs[i].a + " + " + jobs[i].b + " (" + jobs[i].mode + ")");
    const std::vector<std::string> r = split(results[i], "\n--\n");
    ASSERT_EQ(r.size(), 6u) << results[i];
    EXPECT_EQ(r[0], "0 ") << "qpdf --check";
    EXPECT_EQ(r[2], r[1]) << "outline items";
    EXPECT_EQ(r[4], r[3]) << "page labels";
    EXPECT_EQ(r[5], "") << "outline counts";
  }
}

}  // namespace
