// Form fields of several inputs in one Fields array: same names merged into
// the earlier field tree level by level, or renamed at the top; signatures
// never merged. The output's field tree is read back from qpdf's object
// listing and compared with hand-worked results and with the merge rules
// replayed on the sources.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include "imports2_fixtures.h"
#include "pdf_reader.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "writer_test_support.h"

namespace formtree {

// Holds the two lines the script prints in "tree" mode; both are empty when the script prints
// nothing.
struct Tree {
  std::string fields;     // the walk of the output's Fields
  std::string qpdfNames;  // qpdf's listing of fields by widget
};
// Dumps the PDF's JSON to formtree_out.json and runs the script in "tree" mode on it. Each call
// overwrites that same file, so calls must not overlap.
Tree treeOf(const std::string& pdf);
// Dumps each source to its own formtree_src<i>.json and runs the script once in "expect" mode over
// all of them. It returns the same walk summary that treeOf's first line gives, without qpdf's
// names.
std::string expectedTree(const std::vector<std::string>& sources);

// Reads a form tree from `qpdf --json=2 --json-key=qpdf` output.
//  tree JSON: the fully qualified names along Kids with the number of
//    widgets on pages under each, "top=" the Fields count, and "badparent="
//    (a kid whose Parent is not the field above it) and "dup=" (a field
//    reached twice) when non-zero; on a second line qpdf's own names with
//    their widget counts.
//  expect JSON...: the same summary for the form the merge rules make from
//    the sources, every page of each taken, no renaming.
const char* const kScript = R"py(import json, sys

def load(path):
    objs = json.load(open(path))['qpdf'][1]
    def get(v):
        if isinstance(v, str) and v.endswith(' R'):
            o = objs.get('obj:' + v)
            if o is None:
                return None
            return o['value'] if 'value' in o else o.get('stream', {}).get('dict')
        return v
    return objs, get

def text(t):
    if t.startswith('u:'):
        return t[2:]
    if t.startswith('b:'):
        return bytes.fromhex(t[2:]).decode('latin-1')
    return t

def isstr(v):
    return isinstance(v, str) and (v.startswith('u:') or v.startswith('b:'))

def on_pages(objs, get):
    refs = set()
    for k, o in objs.items():
        d = o.get('value')
        if isinstance(d, dict) and d.get('/Type') == '/Page':
            a = get(d.get('/Annots'))
            if isinstance(a, list):
                refs.update(x for x in a if isinstance(x, str))
    return refs

def walk(tops, node, widget_keys):
    # Names along Kids, widget counts on pages, bad Parent links, repeats.
    counts, seen, bad, dup = {}, set(), 0, 0
    stack = [(k, '', None) for k in reversed(tops)]
    while stack:
        k, prefix, parent = stack.pop()
        d = node(k)
        if not isinstance(d, dict):
            continue
        if k in seen:
            dup += 1
            continue
        seen.add(k)
        if parent is not None and d.get('/Parent') != parent:
            bad += 1
        t = d.get('/T')
        name = prefix
        if isstr(t):
            name = prefix + '.' + text(t) if prefix else text(t)
        if k in widget_keys and d.get('/Subtype') == '/Widget':
            counts[name] = counts.get(name, 0) + 1
        kids = d.get('/Kids')
        if isinstance(kids, list):
            for kid in reversed(kids):
                stack.append((kid, name, k))
    s = ','.join('%s:%d' % (n, counts[n]) for n in sorted(counts))
    s += ' top=%d' % len(tops)
    if bad:
        s += ' badparent=%d' % bad
    if dup:
        s += ' dup=%d' % dup
    return s

def form_of(get, objs):
    root = get(objs['trailer']['value']['/Root'])
    form = get(root.get('/AcroForm')) if root else None
    fields = get(form.get('/Fields')) if isinstance(form, dict) else None
    return fields if isinstance(fields, list) else []

def tree(path):
    objs, get = load(path)
    tops = [f for f in form_of(get, objs) if isinstance(f, str)]
    return walk(tops, get, on_pages(objs, get))

def qpdf_names(path):
    c = {}
    for f in json.load(open(path)).get('acroform', {}).get('fields', []):
        c[f['fullname']] = c.get(f['fullname'], 0) + 1
    return ','.join('%s:%d' % (k, c[k]) for k in sorted(c))

INHERITED = ['/FT', '/DA', '/Ff', '/AA', '/V']

def expected(paths):
    # The output form the merge rules give from the sources, every page taken.
    store, widgets = {}, set()
    counter = [0]
    def new_key():
        counter[0] += 1
        return ('new', counter[0])
    def new_parent(t, kids, first, second, parent=None):
        # A new common parent: FT, DA, Ff, AA and V from the first field that has them.
        p = new_key()
        P = {'/T': t, '/Kids': kids}
        if parent is not None:
            P['/Parent'] = parent
        for key in INHERITED:
            if key in first:
                P[key] = first[key]
            elif key in second:
                P[key] = second[key]
        store[p] = P
        return p, P
    for i, path in enumerate(paths):
        objs, get = load(path)
        for k, o in objs.items():
            if not k.startswith('obj:'):
                continue
            d = o['value'] if 'value' in o else None
            if not isinstance(d, dict):
                continue
            d = dict(d)
            for key, v in list(d.items()):
                if key == '/Parent' and isinstance(v, str):
                    d[key] = (i, v)
            kids = get(d.get('/Kids')) if '/Kids' in d else None
            if isinstance(kids, list):
                d['/Kids'] = [(i, x) if isinstance(x, str) else x for x in kids]
            elif '/Kids' in d:
                d['/Kids'] = 'bad'
            store[(i, k[4:])] = d
        widgets.update((i, r) for r in on_pages(objs, get))
    names, fields = {}, []
    def node(k):
        return store.get(k) if isinstance(k, tuple) else None
    def kids_of(d):
        v = d.get('/Kids')
        return v if isinstance(v, list) else None
    def join_as_widget(f):
        if '/Type' in f:
            f.pop('/T', None)
    class Merger:
        def __init__(self):
            self.seen = set()
        def append(self, K, k, parent):
            if k in K:
                return
            K.append(k)
            store[k]['/Parent'] = parent
        def append_other(self, K, item):
            if isinstance(item, tuple) and item in K:
                return
            K.append(item)
        def merge(self, k, K, parent, depth):
            f = store[k]
            if not isstr(f.get('/T')):
                self.append(K, k, parent)
                return True
            if k in self.seen:
                return True
            self.seen.add(k)
            if depth >= 64:
                self.append(K, k, parent)
                return False
            name = f['/T']
            rescan = True
            while rescan:
                rescan = False
                for pos in range(len(K) - 1, -1, -1):
                    s = node(K[pos])
                    if not isinstance(s, dict) or s.get('/T') != name:
                        continue
                    sk = K[pos]
                    if sk == k:
                        return True
                    if '/Kids' in s:
                        SK = kids_of(s)
                        if SK is None:
                            return True
                        FK = kids_of(f)
                        if FK is None:
                            join_as_widget(f)
                            self.append(SK, k, sk)
                            return True
                        was = sk in self.seen
                        self.seen.add(sk)
                        for item in reversed(list(FK)):
                            if isinstance(node(item), dict):
                                if item != sk:
                                    self.merge(item, SK, sk, depth + 1)
                            else:
                                self.append_other(SK, item)
                        if not was:
                            self.seen.discard(sk)
                        f['/Parent'] = sk
                        return True
                    if '/Type' not in s:
                        s['/Kids'] = []
                        FK = kids_of(f)
                        if FK is None:
                            join_as_widget(f)
                            self.append(s['/Kids'], k, sk)
                        else:
                            for item in list(FK):
                                if isinstance(node(item), dict):
                                    if item != sk:
                                        self.append(s['/Kids'], item, sk)
                                else:
                                    self.append_other(s['/Kids'], item)
                        return True
                    if s.get('/FT') != '/Sig':
                        p, P = new_parent(s['/T'], [], s, f, parent)
                        K[pos] = p
                        del s['/T']
                        self.append(P['/Kids'], sk, p)
                        FK = kids_of(f)
                        if FK is not None:
                            for item in list(FK):
                                if isinstance(node(item), dict):
                                    if item not in (sk, p):
                                        self.append(P['/Kids'], item, p)
                                else:
                                    self.append_other(P['/Kids'], item)
                        f.pop('/T', None)
                        if FK is None:
                            self.append(P['/Kids'], k, p)
                        return True
                    if k in K:
                        K[:] = [x for x in K if x != k]
                        rescan = True
                        break
            self.append(K, k, parent)
            return False
    def add_form_field(k):
        f = store[k]
        t = f.get('/T')
        if not isstr(t):
            fields.append(k)
            return
        key = text(t).lower()
        if key not in names:
            names[key] = k
            fields.append(k)
            return
        e = names[key]
        E = node(e)
        if E is None or e == k:
            return
        if '/Type' in E:
            if E.get('/FT') == '/Sig':
                return
            p, P = new_parent(t, [e, k], E, f)
            E.pop('/T', None)
            f.pop('/T', None)
            fields[:] = [x for x in fields if x not in (e, k)]
            E['/Parent'] = p
            f['/Parent'] = p
            fields.append(p)
            names[key] = p
            return
        if '/Kids' in E:
            m = Merger()
            EK = kids_of(E)
            if EK is None:
                join_as_widget(f)
                E['/Kids'] = [k]
                f['/Parent'] = e
                return
            m.seen.update([e, k])
            if '/Type' in f:
                f.pop('/T', None)
                m.append(EK, k, e)
                return
            FK = kids_of(f) or []
            for item in reversed(list(FK)):
                kd = node(item)
                if kd is None:
                    if isinstance(item, tuple) and item in store:
                        m.append_other(EK, item)
                    continue
                if item in (e, k):
                    continue
                if isstr(kd.get('/T')):
                    m.merge(item, EK, e, 1)
                else:
                    m.append(EK, item, e)
            return
        join_as_widget(f)
        E['/Kids'] = [k]
        f['/Parent'] = e
    for i, path in enumerate(paths):
        objs, get = load(path)
        for item in form_of(get, objs):
            if not isinstance(item, str):
                continue
            k = (i, item)
            d = store.get(k)
            if not isinstance(d, dict):
                continue
            # A signed signature field is not imported.
            if d.get('/FT') == '/Sig' and '/V' in d:
                continue
            add_form_field(k)
    return walk(fields, node, widgets)

if __name__ == '__main__':
    if sys.argv[1] == 'tree':
        sys.stdout.write(tree(sys.argv[2]) + '\n' + qpdf_names(sys.argv[2]))
    else:
        sys.stdout.write(expected(sys.argv[2:]))
)py";

namespace {

// The interpreter itself where it is known: a version-manager shim costs a
// second or more per start.
std::string python() {
  // Looked up once per process: access with X_OK only checks that the file is executable.
  // Otherwise the shell finds "python3" on PATH, which may be the slower shim.
  static const std::string exe = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  return exe;
}

std::string scriptPath() {
  // The script is written to the output directory on the first call only; later calls reuse the
  // path without rewriting the file.
  static const std::string path = [] {
    const std::string p = wt::outPath("formtree.py");
    wt::writeFile(p, kScript);
    return p;
  }();
  return path;
}

// The two JSON keys are both needed: the script's load reads the "qpdf" key's object map, and
// qpdf_names reads "acroform". The file goes under the output directory with the given name,
// replacing any earlier dump of that name.
std::string jsonOf(const std::string& pdf, const std::string& name) {
  const std::string json = wt::outPath(name);
  // qpdf's warnings must not end up in the JSON.
  wt::run("(qpdf --json=2 --json-key=qpdf --json-key=acroform " + wt::shellQuote(pdf) + " 2>/dev/null) > " +
          wt::shellQuote(json));
  // The run's exit status is not checked here; the script reads whatever the redirect left in the
  // file.
  return json;
}

}  // namespace

// Splits the script's output at its first newline, e.g. "addr.city:2 top=1\naddr.city:2" gives
// fields "addr.city:2 top=1" and qpdfNames "addr.city:2". Output without a newline goes wholly to
// fields.
Tree treeOf(const std::string& pdf) {
  const std::string json = jsonOf(pdf, "formtree_out.json");
  const std::string out = wt::run(python() + " " + scriptPath() + " tree " + wt::shellQuote(json)).output;
  const size_t nl = out.find('\n');
  if (nl == std::string::npos) return {out, ""};
  return {out.substr(0, nl), out.substr(nl + 1)};
}

// Each source gets a distinct index in its JSON name, so dumping the second source cannot
// overwrite the first before the single script call reads them all.
std::string expectedTree(const std::vector<std::string>& sources) {
  std::string args;
  for (size_t i = 0; i < sources.size(); ++i)
    args += " " + wt::shellQuote(jsonOf(sources[i], "formtree_src" + std::to_string(i) + ".json"));
  // The script writes no trailing newline in this mode, so the output compares directly with the
  // hand-worked strings.
  return wt::run(python() + " " + scriptPath() + " expect" + args).output;
}

}  // namespace formtree

namespace {

// The writer's life cycle with the document-level imports of the merge,
// renaming duplicate field names on request.
std::string writeForms(const std::string& name, const std::vector<std::string>& inputs, bool rename) {
  // Declared first, so the heap and scope outlive the readers and the writer below, which are
  // destroyed in reverse order before them.
  TObjectHeap heap;
  TObjectScope scope(heap);
  std::vector<std::unique_ptr<TPDFReader>> readers;
  // Readers are held by unique_ptr, so the raw pointers handed to the writer stay valid while the
  // vector grows.
  for (const std::string& in : inputs) readers.push_back(std::make_unique<TPDFReader>(in, "", false, -1, false, 1));
  const std::string out = wt::outPath(name);
  TPDFWriter w(out, false, true, 1);
  // The first reader is set up before the header is written; inputs must therefore be non-empty,
  // and the loop skips that reader's second setup through `first`.
  w.initReaderImport(readers.front().get());
  w.writeHeader();
  bool first = true;
  for (auto& r : readers) {
    if (!first) w.initReaderImport(r.get());
    first = false;
    // All pages of an input, 1-based up to getNumberOfPages inclusive, are imported before that
    // input's document-level parts.
    for (int p = 1; p <= r->getNumberOfPages(); ++p) w.importPageObjects(r.get(), p, nullptr, false);
    // Per input, the order is names, then annotations, then the form (with the caller's rename
    // choice), then catalog entries, before the next reader is set up.
    w.importNames(r.get(), false);
    w.importAnnotations(r.get(), false, false, false);
    w.importAcroForm(r.get(), rename);
    w.importCatalogEntries(r.get(), false);
  }
  finishOutput(w);
  return out;
}

// Input files are named after the stem, e.g. stem "i2_forms_merge.pdf" and index 0 give
// "i2_forms_merge.pdf_in0.pdf". The stem is the case's output name, so cases do not share inputs.
std::vector<std::string> writeInputs(const std::string& stem, const std::vector<i2::DocParts>& docs) {
  std::vector<std::string> files;
  for (size_t i = 0; i < docs.size(); ++i) {
    files.push_back(wt::outPath(stem + "_in" + std::to_string(i) + ".pdf"));
    wt::writeFile(files.back(), i2::buildDoc(docs[i]));
  }
  return files;
}

i2::DocParts formDoc(const char* tag, bool sig = false) {
  // Aggregate init sets the tag and 2 pages; the other flags keep their defaults, and the form
  // flag then adds the "Name" text field.
  i2::DocParts p{tag, 2};
  p.form = true;
  p.sigField = sig;
  return p;
}

// Each case merges or renames one same-named field across generated inputs and checks qpdf's
// per-widget listing. The signature case still lists "Name:2" because qpdf counts the left-out
// signature's widget too.
TEST(Imports2Forms, SameNamesMergeOrRename) {
  if (!wt::haveTool("qpdf") || !wt::haveTool("python3")) GTEST_SKIP() << "qpdf/python3 missing";
  struct Case {
    const char* name;
    std::vector<i2::DocParts> docs;
    bool rename;
    const char* fields;
  };
  // In the rename case each input keeps one widget under its own top-level name: the first keeps
  // "Name", the next ones get "_1" and "_2".
  const Case cases[] = {
      {"i2_forms_merge.pdf", {formDoc("A"), formDoc("B")}, false, "Name:2"},
      {"i2_forms_merge3.pdf", {formDoc("A"), formDoc("B"), formDoc("C")}, false, "Name:3"},
      {"i2_forms_rename.pdf", {formDoc("A"), formDoc("B"), formDoc("C")}, true, "Name:1,Name_1:1,Name_2:1"},
      {"i2_forms_sig.pdf", {formDoc("A", true), formDoc("B", true)}, false, "Name:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = writeForms(c.name, writeInputs(c.name, c.docs), c.rename);
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
    // Only qpdf's listing is compared here; the shape of Fields is checked by reading the outputs
    // back below.
    EXPECT_EQ(formtree::treeOf(out).qpdfNames, c.fields);
  }
  // The merged parent takes the first input's value; the kids keep their
  // own. A second signature of the same name is left out of Fields.
  TObjectHeap heap;
  TObjectScope scope(heap);
  // Resolves the catalog's AcroForm and then its Fields array. The casts assume both are present
  // with those types in the writer's output.
  auto fieldsOf = [](TPDFReader& r) {
    auto* form = static_cast<TPDFDictionary*>(r.getDirectPDFObject(r.Catalog->ValueByName("AcroForm")));
    return static_cast<TPDFArray*>(r.getDirectPDFObject(form->ValueByName("Fields")));
  };
  {
    TPDFReader r(wt::outPath("i2_forms_merge.pdf"), "", false, -1, false, 1);
    TPDFArray* fields = fieldsOf(r);
    // Two inputs with the same "Name" leave one top-level field: a new parent over the two
    // widgets.
    ASSERT_EQ(fields->itemCount(), 1);
    auto* parent = static_cast<TPDFDictionary*>(r.getDirectPDFObject(fields->getItems(0)));
    // "A" is the tag of the first input (formDoc("A")), so the parent's V came from it, not from
    // "B".
    EXPECT_EQ(parent->PDFStringByName("V")->Value(), "A");
    EXPECT_EQ(parent->PDFArrayByName("Kids")->itemCount(), 2);
    auto* form = static_cast<TPDFDictionary*>(r.getDirectPDFObject(r.Catalog->ValueByName("AcroForm")));
    EXPECT_EQ(static_cast<TPDFArray*>(r.getDirectPDFObject(form->ValueByName("CO")))->itemCount(), 2);
  }
  {
    TPDFReader r(wt::outPath("i2_forms_sig.pdf"), "", false, -1, false, 1);
    // Both inputs' signature fields are named "Name", yet Fields holds one entry, since signatures
    // are never merged.
    EXPECT_EQ(fieldsOf(r)->itemCount(), 1);
  }
}

// ---- field trees built to order ----

// One field of a generated input. Kinds: 'w' a terminal field merged with
// its widget (on page 1, or 2), 'x' such a widget that also has kids (malformed),
// 'p' a field with kids, 'b' a field with neither kids nor widget, 'l' no
// object of its own: a second reference to the field it is listed under.
struct Fld {
  // Written as a hex string, so any bytes, including zero bytes of UTF-16 names, reach the PDF
  // unchanged.
  std::string t;  // partial name bytes; empty: no T
  char kind = 'w';
  // For 'w' and 'x' an empty value means Tx when the field is named and no FT when unnamed. For
  // 'p' and 'b' FT is written only when set.
  std::string ft;  // field type; a named widget defaults to Tx
  std::vector<Fld> kids;
  // 2 puts the widget on the second page (object 6); any other value puts it on object 3.
  int page = 1;
};
// W takes an optional field type, e.g. W("s", "Sig") for a signature widget; W2 is the same
// terminal field on page 2.
Fld W(std::string t, std::string ft = "") { return {std::move(t), 'w', std::move(ft), {}}; }
Fld W2(std::string t) { return {std::move(t), 'w', "", {}, 2}; }
Fld P(std::string t, std::vector<Fld> kids) { return {std::move(t), 'p', "", std::move(kids)}; }
// X gives a widget with a Kids array, the malformed shape the merge must survive.
Fld X(std::string t, std::vector<Fld> kids) { return {std::move(t), 'x', "", std::move(kids)}; }
// B always carries FT Tx but is listed in no page's Annots, so it has no widget on a page.
Fld B(std::string t) { return {std::move(t), 'b', "Tx", {}}; }
// Placed among a field's kids, Loop makes that field's Kids name the field itself: P("addr",
// {W("street"), Loop()}) gives addr's Kids [street, addr].
Fld Loop() { return {"", 'l', "", {}}; }

// Each byte becomes two uppercase hex digits, high nibble first, e.g. "ab" gives "<6162>". Callers
// skip empty names, so "<>" is never written.
std::string hexString(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "<";
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s + ">";
}

// A two-page document whose form holds the given top-level fields.
std::string formPdf(const std::vector<Fld>& tops, const std::string& tag) {
  // Slots 1–6 are the catalog, pages node, first page, content stream, font and second page;
  // fields are numbered from 7 on, and object n lives at index n-1.
  std::vector<std::string> objs(6);
  std::vector<int> widgets, widgets2;
  auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
  // Numbers first (a field's body names its kids), bodies afterwards.
  std::function<int(const Fld&, int)> place = [&](const Fld& f, int parent) -> int {
    // Returning the parent's number makes the parent's Kids list the parent itself, without
    // creating an object.
    if (f.kind == 'l') return parent;
    objs.emplace_back();
    // The slot is reserved before recursing, so a field's number is lower than its kids'. Its body
    // is stored by index at the end, because the recursion grows the vector.
    const int n = static_cast<int>(objs.size());
    std::string kids;
    for (const Fld& k : f.kids) kids += ref(place(k, n)) + " ";
    std::string d = "<<";
    if (!f.t.empty()) d += " /T " + hexString(f.t);
    if (parent > 0) d += " /Parent " + ref(parent);
    if (f.kind == 'w' || f.kind == 'x') {
      std::vector<int>& onPage = f.page == 2 ? widgets2 : widgets;
      // The widget's position on its own page sets its place in the grid below.
      const int i = static_cast<int>(onPage.size());
      onPage.push_back(n);
      // Widgets fill columns of 15 rows, 12 units apart. E.g. i=16 is column 1, row 1: Rect [70
      // 168 120 178].
      d += " /Type /Annot /Subtype /Widget /P " + ref(f.page == 2 ? 6 : 3) + " /F 4 /Rect [" +
           std::to_string(10 + 60 * (i / 15)) + " " +
           std::to_string(180 - 12 * (i % 15)) + " " + std::to_string(60 + 60 * (i / 15)) + " " +
           std::to_string(190 - 12 * (i % 15)) + "]";
      // W("") gets no FT, W("x") gets Tx, and W("s", "Sig") gets Sig.
      const std::string ft = !f.ft.empty() ? f.ft : (f.t.empty() ? "" : "Tx");
      if (!ft.empty()) d += " /FT /" + ft;
      // Non-signature widgets carry the input's tag as V, so a merged tree shows which input a
      // value came from.
      if (ft != "Sig") d += " /V (" + tag + ") /DA (/Helv 0 Tf 0 g)";
    } else if (!f.ft.empty()) {
      d += " /FT /" + f.ft;
    }
    // 'p' and 'x' always get a Kids array, possibly empty; 'w' and 'b' never do.
    if (f.kind != 'w' && f.kind != 'b') d += " /Kids [" + kids + "]";
    objs[static_cast<size_t>(n - 1)] = d + " >>";
    return n;
  };
  std::string fields;
  // Top-level fields are placed with parent 0, so they get no /Parent.
  for (const Fld& f : tops) fields += ref(place(f, 0)) + " ";
  std::string annots, annots2;
  for (int w : widgets) annots += ref(w) + " ";
  for (int w : widgets2) annots2 += ref(w) + " ";
  // Only widgets appear in Annots, in creation order per page; 'p' and 'b' fields are reached from
  // Fields alone.
  objs[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields +
            "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> >>";
  // Both pages share one template and differ only in their Annots lists.
  objs[1] = "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font "
                           "<< /F1 5 0 R >> >> /Annots [";
  objs[2] = page + annots + "] >>";
  objs[5] = page + annots2 + "] >>";
  // Index 3 is object 4, the content stream both pages share; it draws the input's tag.
  objs[3] = wt::streamObj("", "BT /F1 24 Tf 40 100 Td (" + tag + ") Tj ET");
  objs[4] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  return wt::buildPdf(objs, 1);
}

std::vector<std::string> writeFormInputs(const std::string& stem, const std::vector<std::vector<Fld>>& docs) {
  std::vector<std::string> files;
  for (size_t i = 0; i < docs.size(); ++i) {
    files.push_back(wt::outPath(stem + "_in" + std::to_string(i) + ".pdf"));
    // The i-th input gets tag 'A'+i, so widget values read A, B, C in input order.
    wt::writeFile(files.back(), formPdf(docs[i], std::string(1, static_cast<char>('A' + i))));
  }
  return files;
}

// Joins depth copies of t with dots, e.g. chain(3, "d") is "d.d.d"; a depth of 1 or less gives t
// alone.
std::string chain(int depth, const std::string& t) {
  std::string s = t;
  for (int i = 1; i < depth; ++i) s += "." + t;
  return s;
}
// deepField(n) nests n-1 parents named "d" above one widget "d", so its full name is chain(n,
// "d").
Fld deepField(int depth) { return depth == 1 ? W("d") : P("d", {deepField(depth - 1)}); }

// Written through the writer-level driver: the output's tree against the
// hand-worked result, against the rules replayed on the sources, and qpdf's
// own reading of the names (a field left out of the tree still shows there
// with its widget).
TEST(Imports2Forms, HierarchicalSameNamesMergeLevelByLevel) {
  // Each case is written through writeFilesToFile (no renaming). The result is compared with the
  // hand-worked tree, with the script's replay of the merge rules, and with qpdf's listing.
  if (!wt::haveTool("qpdf") || !wt::haveTool("python3")) GTEST_SKIP() << "qpdf/python3 missing";
  struct Case {
    const char* name;
    std::vector<std::vector<Fld>> docs;
    std::string tree;
    const char* qpdfNames;  // nil: the tree's names; "-": not compared
  };
  // Shared by several cases as a two-widget group that must merge name by name.
  const std::vector<Fld> addr = {P("addr", {W("street"), W("city")})};
  const Case cases[] = {
      {"two_inputs", {addr, addr}, "addr.city:2,addr.street:2 top=1", nullptr},
      {"three_inputs",
       {addr, {P("addr", {W("street"), W("zip"), P("home", {W("line")})})},
        {P("addr", {W("street"), P("home", {W("line"), W("no")})})}},
       "addr.city:1,addr.home.line:2,addr.home.no:1,addr.street:3,addr.zip:1 top=1", nullptr},
      {"terminal_then_parent", {{W("phone")}, {P("phone", {W("home"), W("work")})}},
       "phone:1,phone.home:1,phone.work:1 top=1", nullptr},
      {"parent_then_terminal", {{P("phone", {W("home"), W("work")})}, {W("phone")}},
       "phone:1,phone.home:1,phone.work:1 top=1", nullptr},
      {"three_levels_across_three",
       {{P("a", {P("b", {W("c")})})}, {P("a", {P("b", {W("c"), W("d")})})}, {P("a", {P("b", {P("c", {W("e")})})})}},
       "a.b.c:2,a.b.c.e:1,a.b.d:1 top=1", nullptr},
      {"signature_sibling", {{P("grp", {W("s", "Sig"), W("t")})}, {P("grp", {W("s")})}},
       "grp.s:2,grp.t:1 top=1", nullptr},
      {"top_signature", {{W("sign", "Sig")}, {W("sign", "Sig")}}, "sign:1 top=1", "sign:2"},
      {"letter_case", {{W("Name"), P("grp", {W("x")})}, {W("NAME"), P("grp", {W("X")})}},
       "NAME:2,grp.X:1,grp.x:1 top=2", nullptr},
      {"bare_sibling", {{P("grp", {B("b")})}, {P("grp", {W("b")})}}, "grp.b:1 top=1", nullptr},
      {"widget_kids", {{P("r", {W(""), W("")})}, {P("r", {W(""), W("")})}}, "r:4 top=1", nullptr},
      {"deep", {{deepField(30)}, {deepField(30)}}, chain(30, "d") + ":2 top=1", nullptr},
      {"looping_kids", {{P("addr", {P("grp", {W("line")})})}, {P("addr", {X("grp", {W("line"), Loop()})})}},
       "addr.grp.line:2 top=1", "-"},
      {"looping_top", {addr, {P("addr", {W("street"), Loop()})}}, "addr.city:1,addr.street:2 top=1", nullptr},
  };
  // Inputs are named i2_tree_<case>_in<i>.pdf, so each case writes its own sources before merging.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = std::string("i2_tree_") + c.name;
    const std::vector<std::string> inputs = writeFormInputs(stem, c.docs);
    const std::string out = wt::outPath(stem + ".pdf");
    ASSERT_NO_THROW(writeFilesToFile(inputs, out));
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
    const formtree::Tree got = formtree::treeOf(out);
    EXPECT_EQ(got.fields, c.tree);
    // The replay must reach the same hand-worked string, so the writer and the script are both
    // held to it.
    EXPECT_EQ(formtree::expectedTree(inputs), c.tree);
    // Keeps the part before " top=", e.g. "addr.city:2,addr.street:2 top=1" gives
    // "addr.city:2,addr.street:2".
    const std::string names = c.tree.substr(0, c.tree.find(' '));
    // A null qpdfNames means qpdf must agree with the tree's names; "-" skips the check for
    // looping_kids.
    if (!c.qpdfNames) {
      EXPECT_EQ(got.qpdfNames, names);
    } else if (std::string(c.qpdfNames) != "-") {
      EXPECT_EQ(got.qpdfNames, c.qpdfNames);
    }
  }
}

// Only the first page taken: widgets of the second page leave the tree,
// however deep they sit, and the rest of the field stays. The input keeps
// them for a second output of its other page, as a split writes it.
TEST(Imports2Forms, WidgetsOfPagesNotTakenArePruned) {
  if (!wt::haveTool("qpdf") || !wt::haveTool("python3")) GTEST_SKIP() << "qpdf/python3 missing";
  // The first input spreads addr's widgets over both pages and has "gone" only on page 2. The
  // second has addr.street on page 1 and addr.home.no on page 2.
  const std::vector<std::string> inputs = writeFormInputs(
      "i2_prune", {{P("addr", {W("street"), W2("city"), P("home", {W("line"), W2("no")}), P("away", {W2("line")})}),
                    P("gone", {W2("x")})},
                   {P("addr", {W("street"), P("home", {W2("no")})})}});
  const std::string out = wt::outPath("i2_prune.pdf");
  const std::string second = wt::outPath("i2_prune_page2.pdf");
  {
    TObjectHeap heap;
    TObjectScope scope(heap);
    TPDFReader a(inputs[0], "", false, -1, false, 1), b(inputs[1], "", false, -1, false, 1);
    // Page 1 of each input gives a two-page output from two readers.
    ASSERT_EQ(writePagesToFile({{&a, {1}}, {&b, {1}}}, out), 2);
    // The same reader a is used again for page 2 alone, showing that writing the first output left
    // a's page-2 widgets in place.
    ASSERT_EQ(writePagesToFile({{&a, {2}}}, second), 1);
  }
  EXPECT_EQ(wt::qpdfCheck(second), 0) << wt::run("qpdf --check " + second).output;
  // The page-2 split holds exactly the widgets the first output dropped, including "gone", as two
  // top-level fields.
  EXPECT_EQ(formtree::treeOf(second).fields, "addr.away.line:1,addr.city:1,addr.home.no:1,gone.x:1 top=2");
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  const formtree::Tree got = formtree::treeOf(out);
  // "gone", all of whose widgets stay behind, goes too: the form keeps no
  // field without a widget in the output.
  EXPECT_EQ(got.fields, "addr.home.line:1,addr.street:2 top=1");
  // Of the first input only addr.street and addr.home.line stay, and of the second only
  // addr.street. qpdf lists the same names, with no pruned widget left under another name.
  EXPECT_EQ(got.qpdfNames, "addr.home.line:1,addr.street:2");
}

// Renaming works on the top-level name as text: a UTF-16 name keeps its
// encoding with the suffix, a single-byte name stays single-byte, and names
// that differ in letter case or encoding count as the same.
TEST(Imports2Forms, RenamedDuplicatesKeepTheirEncoding) {
  if (!wt::haveTool("qpdf") || !wt::haveTool("python3")) GTEST_SKIP() << "qpdf/python3 missing";
  // The explicit length keeps the embedded zero bytes; built from the literal alone, the string
  // would stop at its first \x00. It starts with the FE FF UTF-16BE mark.
  const std::string wide = std::string("\xFE\xFF\x00N\x00\xE4\x00m\x00\x65", 10);
  const std::vector<std::string> inputs = writeFormInputs(
      "i2_rename16", {{W(wide), P("addr", {W("street")})}, {W(wide), P("addr", {W("street")})}, {W("n\xE4me")}});
  const std::string out = writeForms("i2_rename16.pdf", inputs, true);
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  // The second input's copies get "_1". The third input's single-byte name differs from the first
  // only in letter case and encoding, so it counts as a duplicate and gets "_2".
  EXPECT_EQ(formtree::treeOf(out).fields, "N\xC3\xA4me:1,N\xC3\xA4me_1:1,addr.street:1,addr_1.street:1,n\xC3\xA4me_2:1 top=5");
  TObjectHeap heap;
  TObjectScope scope(heap);
  TPDFReader r(out, "", false, -1, false, 1);
  auto* form = static_cast<TPDFDictionary*>(r.getDirectPDFObject(r.Catalog->ValueByName("AcroForm")));
  auto* fields = static_cast<TPDFArray*>(r.getDirectPDFObject(form->ValueByName("Fields")));
  std::vector<std::string> names;
  // Reads each top-level T as raw bytes, so the encoding kept by the rename can be checked.
  for (TPDFObject* f : fields->FArray)
    names.push_back(static_cast<TPDFDictionary*>(r.getDirectPDFObject(f))->PDFStringByName("T")->Value());
  // Fields keeps input order. The UTF-16 name's suffix is appended as two-byte units after its own
  // bytes, while the single-byte name gets "_2" as plain bytes.
  EXPECT_EQ(names, (std::vector<std::string>{wide, "addr", wide + std::string("\x00_\x00\x31", 4), "addr_1",
                                             "n\xE4me_2"}));
}

}  // namespace
