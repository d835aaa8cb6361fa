/*
 * Builds small test PDFs and reads written PDFs back through qpdf's JSON output for the import
 * tests. buildDoc lays out one document whose object numbers are fixed by push order. It carries
 * outlines, page labels, an article thread, a layer and a form field, plus an optional structure
 * tree. The summary helpers each pipe one qpdf --json=2 key into a short Python script and return
 * its stdout for comparison. kQpdfLoadPy and kCountFaultsPy are Python sources that other scripts
 * prepend to their own code. writeWithOutlineOptions drives the writer over several inputs in
 * turn.
 */
#include "imports2_fixtures.h"

#include <memory>
#include <vector>

#include "pdf_reader.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "writer_test_support.h"

namespace i2 {

// Object k sits at objs[k-1], so every push_back below must follow the numbering computed here.
// For pages=2 the numbering is: pages 3-4, content 5, font 6, outline root 7, chapter 8, sections
// 9-10, End 11, thread 12, beads 13-14, layer 15, field 16, structure root 17, elements 18-19,
// parent tree 20.
std::string buildDoc(const DocParts& p) {
  const int n = p.pages;
  std::vector<std::string> objs;
  auto num = [&]() { return static_cast<int>(objs.size()) + 1; };
  // Slots 0 and 1 are filled last, once the kids list and the optional catalog entries are known.
  objs.resize(2);  // catalog, pages
  const int firstPage = 3;
  const int content = firstPage + n, font = content + 1;
  const int root = font + 1, chapter = root + 1, firstSub = chapter + 1, tail = firstSub + n;
  const int thread = tail + 1, firstBead = thread + 1;
  // Beads are made for at most the first three pages.
  const int beads = n < 3 ? n : 3;
  const int ocg = firstBead + beads;
  const int field = ocg + 1;
  const int structRoot = field + 1, firstElem = structRoot + 1, parentTree = firstElem + n;
  auto ref = [](int k) { return std::to_string(k) + " 0 R"; };

  std::string kids;
  for (int i = 0; i < n; ++i) {
    kids += ref(firstPage + i) + " ";
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + ref(content) +
                       " /Resources << /Font << /F1 " + ref(font) + " >> >>";
    if (i < beads) page += " /B [" + ref(firstBead + i) + "]";
    if (p.form && i == 0) page += " /Annots [" + ref(field) + "]";
    // StructParents i is the key that the parent tree below maps to element i.
    if (p.tagged) page += " /StructParents " + std::to_string(i);
    objs.push_back(page + " >>");
  }
  // Every page shares this one content stream, which prints the tag.
  objs.push_back(wt::streamObj("", "BT /F1 24 Tf 40 100 Td (" + p.tag + ") Tj ET"));
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  // Count 2 covers Chapter and End only; the chapter's negative Count marks it closed, so its
  // sections are not added.
  objs.push_back("<< /Type /Outlines /First " + ref(chapter) + " /Last " + ref(tail) + " /Count 2 >>");
  objs.push_back("<< /Title (" + p.tag + " Chapter) /Parent " + ref(root) + " /First " + ref(firstSub) +
                 " /Last " + ref(firstSub + n - 1) + " /Count -" + std::to_string(n) + " /Next " + ref(tail) +
                 " /Dest [" + ref(firstPage) + " /Fit] >>");
  for (int i = 0; i < n; ++i) {
    std::string s = "<< /Title (" + p.tag + " Sec " + std::to_string(i + 1) + ") /Parent " + ref(chapter);
    if (i > 0) s += " /Prev " + ref(firstSub + i - 1);
    if (i + 1 < n) s += " /Next " + ref(firstSub + i + 1);
    objs.push_back(s + " /Dest [" + ref(firstPage + i) + " /FitR 0 0 100 100] >>");
  }
  // With loopOutline, End's /Next points back to the chapter, so the top-level sibling chain
  // becomes a cycle.
  objs.push_back("<< /Title (" + p.tag + " End) /Parent " + ref(root) + " /Prev " + ref(chapter) +
                 (p.loopOutline ? " /Next " + ref(chapter) : std::string()) + " /Dest [" +
                 ref(firstPage + n - 1) + " /Fit] >>");
  objs.push_back("<< /Type /Thread /F " + ref(firstBead) + " /I << /Title (" + p.tag + " story) >> >>");
  for (int i = 0; i < beads; ++i) {
    // The beads form a ring: with three beads, bead 0 has next 1 and prev 2, and bead 2 has next
    // 0.
    const int next = firstBead + (i + 1) % beads, prev = firstBead + (i + beads - 1) % beads;
    objs.push_back("<< /Type /Bead /T " + ref(thread) + " /N " + ref(next) + " /V " + ref(prev) + " /P " +
                   ref(firstPage + i) + " /R [0 0 100 100] >>");
  }
  objs.push_back("<< /Type /OCG /Name (Layer " + p.tag + ") >>");
  // The signature widget has no /V, while the text widget holds the tag as its value.
  if (p.sigField) {
    objs.push_back("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Name) /Rect [0 0 50 20] /P " + ref(firstPage) + " >>");
  } else {
    objs.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (" + p.tag +
                   ") /DA (/Helv 0 Tf 0 g) /Rect [0 0 50 20] /P " + ref(firstPage) + " >>");
  }
  std::string kArr;
  if (p.tagged) {
    // ParentTreeNextKey n is one past the largest StructParents key given to a page.
    objs.push_back("<< /Type /StructTreeRoot /K [" + [&] {
      std::string k;
      for (int i = 0; i < n; ++i) k += ref(firstElem + i) + " ";
      return k;
    }() + "] /ParentTree " + ref(parentTree) + " /ParentTreeNextKey " + std::to_string(n) +
                   " /RoleMap << /Para /P /Head" + p.tag + " /H1 >> /IDTree << /Names [(id" + p.tag + ") " +
                   ref(firstElem) + "] >> >>");
    for (int i = 0; i < n; ++i) {
      objs.push_back("<< /Type /StructElem /S /P /P " + ref(structRoot) + " /ID (id" + p.tag + ") /Pg " +
                     ref(firstPage + i) + " /K 0 >>");
    }
    // Entry i of the parent tree lists element i, which owns MCID 0 on page i.
    std::string nums;
    for (int i = 0; i < n; ++i) nums += std::to_string(i) + " [" + ref(firstElem + i) + "] ";
    objs.push_back("<< /Nums [" + nums + "] >>");
  } else {
    // Untagged documents fill the structRoot slot with a null object that nothing refers to.
    objs.push_back("null");
  }
  (void)num;
  (void)kArr;
  // Pages 1-2 get lower roman labels, and decimal numbering starting at 5 begins on page 3, so
  // four pages read i, ii, 5, 6.
  std::string cat = "<< /Type /Catalog /Pages 2 0 R /Outlines " + ref(root) +
                    " /PageLabels << /Nums [0 << /S /r >> 2 << /S /D /St 5 >>] >> /Threads [" + ref(thread) +
                    "] /OCProperties << /OCGs [" + ref(ocg) + "] /D << /Order [" + ref(ocg) + "] /ON [" +
                    ref(ocg) + "] /BaseState /ON >> >>";
  if (p.form) cat += " /AcroForm << /Fields [" + ref(field) + "] /DA (/Helv 0 Tf 0 g) /CO [" + ref(field) + "] >>";
  if (p.tagged) cat += " /MarkInfo << /Marked true >> /StructTreeRoot " + ref(structRoot);
  objs[0] = cat + " >>";
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
  return wt::buildPdf(objs, 1);
}

// Every call rewrites the same script file, so two calls cannot run at once. Extra args are
// shell-quoted and reach the script as sys.argv[1:].
std::string qpdfJsonScript(const std::string& pdf, const std::string& key, const std::string& code,
                           const std::vector<std::string>& args) {
  const std::string script = wt::outPath("imports2_summary.py");
  wt::writeFile(script, "import json,sys\nd=json.load(sys.stdin)\n" + code);
  std::string cmd = "qpdf --json=2 --json-key=" + key + " " + wt::shellQuote(pdf) + " | python3 " + script;
  for (const std::string& a : args) cmd += " " + wt::shellQuote(a);
  return wt::run(cmd).output;
}

namespace {

std::string py(const std::string& pdf, const std::string& key, const std::string& code) {
  return qpdfJsonScript(pdf, key, code);
}

}  // namespace

// Produces title@page with kids in brackets, e.g. for buildDoc with tag A and two pages: A
// Chapter@1[A Sec 1@1,A Sec 2@2],A End@2.
std::string outlineSummary(const std::string& pdf) {
  return py(pdf, "outlines",
            "def f(items):\n"
            "  out=[]\n"
            "  for o in items:\n"
            "    s=o['title']+'@'+str(o.get('destpageposfrom1'))\n"
            "    if o['kids']: s+='['+f(o['kids'])+']'\n"
            "    out.append(s)\n"
            "  return ','.join(out)\n"
            "sys.stdout.write(f(d['outlines']))\n");
}

// Each label range becomes index:style:start with - for a missing key, e.g. 0:/r:-,2:/D:5 for
// buildDoc's labels.
std::string labelSummary(const std::string& pdf) {
  return py(pdf, "pagelabels",
            "sys.stdout.write(','.join('%d:%s:%s'%(l['index'],l['label'].get('/S','-'),l['label'].get('/St','-')) "
            "for l in d['pagelabels']))\n");
}

// Counts fields per full name and sorts by name, so a field that appears twice shows as Name:2.
std::string fieldSummary(const std::string& pdf) {
  return py(pdf, "acroform",
            "c={}\n"
            "for f in d['acroform']['fields']:\n"
            "  c[f['fullname']]=c.get(f['fullname'],0)+1\n"
            "sys.stdout.write(','.join('%s:%d'%(k,c[k]) for k in sorted(c)))\n");
}

// get follows an indirect reference for up to 100 hops and takes a stream's dictionary when the
// object is a stream. txt drops qpdf's u: prefix from text strings. page_label returns (style,
// prefix, start), with start None when the label has no /S.
const char* const kQpdfLoadPy = R"PY(
import json, os, subprocess, sys

def load(f):
    j = json.loads(subprocess.run(['qpdf', '--json=2', '--json-key=qpdf', '--json-key=outlines',
                                   '--json-key=pages', f], capture_output=True).stdout)
    objs = j['qpdf'][1]
    def get(v):
        for _ in range(100):
            if not (isinstance(v, str) and v.endswith(' R')): break
            e = objs.get('obj:' + v, {})
            v = e.get('value', e.get('stream', {}).get('dict'))
        return v
    cat = get(objs['trailer']['value'].get('/Root')) or {}
    return j, get, cat

def txt(s):
    return s[2:] if isinstance(s, str) and s.startswith('u:') else s

def page_label(p, index):
    l = p.get('label')
    if l is None: return ('/D', '', index + 1)
    return (l.get('/S'), txt(l.get('/P', '')), l.get('/St', 1) if '/S' in l else None)

# Appends the labels an input's pages should show in a merge: a labelled
# input's pages keep theirs; a page without a label, in an input without
# labels or before its input's first range, shows its output position.
def append_wanted_labels(want, pages, get, cat):
    labelled = isinstance(get(cat.get('/PageLabels')), dict)
    for p in pages:
        want.append(page_label(p, len(want)) if labelled else ('/D', '', len(want) + 1))
)PY";

// kids walks a /First-/Next chain and records a fault once a node repeats anywhere in the tree.
// visible checks that an open item's Count equals its visible descendants and that a closed item's
// Count is their negative. For example, Chapter with two sections and Count -2 gives want -2 and
// contributes 0 to its parent. The root's Count is checked against the number of top-level items.
const char* const kCountFaultsPy = R"PY(
def count_faults(get, cat):
    faults, seen = [], set()
    def kids(node):
        out, r = [], node.get('/First')
        while isinstance(r, str) and isinstance(get(r), dict):
            if r in seen:
                faults.append('cycle at ' + r); break
            seen.add(r); out.append(r); r = get(r).get('/Next')
        return out
    def visible(r):
        n = get(r); vis = sum(1 + visible(k) for k in kids(n))
        c = n.get('/Count', 0)
        want = vis if c >= 0 else -vis
        if c != want: faults.append('%s:Count=%s want=%s' % (str(n.get('/Title', '?'))[2:], c, want))
        return vis if c > 0 else 0
    root = get(cat.get('/Outlines'))
    if isinstance(root, dict):
        top = kids(root)
        for k in top: visible(k)
        if root.get('/Count', 0) != len(top): faults.append('root:Count=%s want=%d' % (root.get('/Count'), len(top)))
    return ';'.join(faults)
)PY";

// This get reads only 'value', so a reference to a stream object yields None rather than its
// dictionary.
std::string outlineCountFaults(const std::string& pdf) {
  return py(pdf, "qpdf",
            std::string(kCountFaultsPy) +
                "objs=d['qpdf'][1]\n"
                "def get(v):\n"
                "  for _ in range(100):\n"
                "    if not (isinstance(v,str) and v.endswith(' R')): break\n"
                "    v=objs.get('obj:'+v,{}).get('value')\n"
                "  return v\n"
                "sys.stdout.write(count_faults(get, get(objs['trailer']['value'].get('/Root')) or {}))\n");
}

// Readers are declared before the writer, so the writer is destroyed first while every reader
// stays open until finishOutput has run.
void writeWithOutlineOptions(const std::vector<std::string>& files, const std::string& out,
                             const OutlineOptions& options, const std::vector<std::vector<int32_t>>& pages) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  std::vector<std::unique_ptr<TPDFReader>> readers;
  for (const std::string& f : files) readers.push_back(std::make_unique<TPDFReader>(f, "", false, -1, false, 1));
  TPDFWriter w(out, false, true, 1);
  w.setPDFVersion(readers.front()->PDFVersion());
  // The first reader is set up before the header is written, and each later reader at the start of
  // its own loop turn.
  w.initReaderImport(readers.front().get());
  w.writeHeader();
  bool first = true;
  for (size_t i = 0; i < readers.size(); ++i) {
    TPDFReader* r = readers[i].get();
    if (!first) w.initReaderImport(r);
    first = false;
    // A nonempty pages[i] lists which page numbers to take from input i, in that order; otherwise
    // pages 1 through the reader's count are imported.
    if (i < pages.size() && !pages[i].empty()) {
      for (int32_t p : pages[i]) w.importPageObjects(r, p, nullptr, false);
    } else {
      for (int32_t p = 1; p <= r->getNumberOfPages(); ++p) w.importPageObjects(r, p, nullptr, false);
    }
    // Each input's labels and outlines are imported after its pages.
    w.importPageLabels(r);
    // In split mode the outlines are read again with readOutlines(true) before import.
    if (options.splitMode) r->readOutlines(true);
    w.importOutlines(r, options.addTopLevel, options.title, options.fixZoom, options.splitMode,
                     options.bookmarksDepth);
  }
  finishOutput(w);
}

}  // namespace i2
