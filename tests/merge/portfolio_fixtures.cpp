/*
 * Builds portfolio PDFs for the merge tests from raw object text, and inspects or alters PDFs
 * through qpdf and python3. writePortfolio lays out a one-page document with folders,
 * embedded-file streams, file specifications and an EmbeddedFiles name tree, all described by a
 * Portfolio, and uses literal to quote names. portfolioFacts runs qpdf's JSON through an embedded
 * script that prints one line per catalog, collection, schema field, folder and member, plus
 * "fault" lines. addCollectionWithQpdf adds a /Collection to an existing file through qpdf's JSON
 * update. Both helpers write their scripts beside the target file and delete them afterwards.
 */
#include "portfolio_fixtures.h"
#include "raw_pdf.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pt {

namespace {

// Indirect reference to object n, generation 0: 5 gives "5 0 R".
std::string refText(int n) { return std::to_string(n) + " 0 R"; }

}  // namespace

// Escapes parentheses and backslash, and writes each byte outside 32..126 as three octal digits,
// so byte 10 becomes \012. The result is printable ASCII whatever the input bytes are.
std::string literal(const std::string& bytes) {
  std::string s = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      char o[8];
      std::snprintf(o, sizeof o, "\\%03o", c);
      s += o;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + ")";
}

// Decodes UTF-8 by its lead byte alone, without checking continuation bytes. A sequence cut short
// at the end uses only the bytes present. Code points above 0xFFFF become surrogate pairs: U+1F600
// leaves 0xF600 after subtracting 0x10000, which gives D83D and DE00.
std::string utf16be(const std::string& utf8) {
  std::string out = "\xFE\xFF";
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) cp = c & 0x07, extra = 3;
    else if (c >= 0xE0) cp = c & 0x0F, extra = 2;
    else if (c >= 0xC0) cp = c & 0x1F, extra = 1;
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += extra + 1;
    auto unit = [&](uint32_t u) {
      out += static_cast<char>(u >> 8);
      out += static_cast<char>(u & 0xFF);
    };
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string readBytes(const std::string& file) {
  std::ifstream f(file, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Uses the name as both the name-tree key and the UF entry, and leaves every other member field at
// its default.
Member memberOf(const std::string& name, const std::string& file) {
  Member m;
  m.key = m.uf = name;
  m.data = readBytes(file);
  return m;
}

// Objects are numbered by the order they are reserved, starting at 1. reserve appends an empty
// slot and returns its number, so an object can be referred to before its text exists. The
// catalog, pages, page and content are always objects 1 to 4.
void writePortfolio(const std::string& file, const Portfolio& p) {
  std::vector<std::string> objs;  // objs[i] is object i + 1
  auto reserve = [&] {
    objs.emplace_back();
    return static_cast<int>(objs.size());
  };
  const int catalog = reserve(), pages = reserve(), page = reserve(), content = reserve();
  objs[pages - 1] = "<< /Type /Pages /Kids [" + refText(page) + "] /Count 1 >>";
  objs[page - 1] = "<< /Type /Page /Parent " + refText(pages) + " /MediaBox [0 0 400 400] /Resources << >> /Contents " +
                   refText(content) + " >>";
  // The first rectangle is 30 times the tag wide, so portfolios with different tags render
  // differently: tag 2 draws a width of 60.
  const std::string draw = "0 g 20 20 " + std::to_string(30 * p.tag) + " 60 re f 300 300 50 50 re f";
  objs[content - 1] = "<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream";

  // Folders: numbers first, so Child/Next/Parent may point anywhere (loops too).
  std::vector<int> folderNums;
  // An index of -1 in child, next or parent leaves that entry out. Other indexes are used
  // unchecked, so they must name a folder of p.
  for (size_t i = 0; i < p.folders.size(); ++i) folderNums.push_back(reserve());
  for (size_t i = 0; i < p.folders.size(); ++i) {
    const Folder& f = p.folders[i];
    std::string d = "<< /Type /Folder";
    if (!f.name.empty()) d += " /Name " + literal(f.name);
    if (!f.id.empty()) d += " /ID " + f.id;
    if (f.child >= 0) d += " /Child " + refText(folderNums[static_cast<size_t>(f.child)]);
    if (f.next >= 0) d += " /Next " + refText(folderNums[static_cast<size_t>(f.next)]);
    if (f.parent >= 0) d += " /Parent " + refText(folderNums[static_cast<size_t>(f.parent)]);
    objs[static_cast<size_t>(folderNums[i]) - 1] = d + " >>";
  }

  // Members: stream, collection item, file specification.
  std::vector<int> streamNums;
  std::vector<std::string> values;  // what goes into the Names array after the key
  for (size_t i = 0; i < p.members.size(); ++i) {
    const Member& m = p.members[i];
    int stream;
    // Reuses an earlier member's stream object. The index must be below i, since streamNums only
    // holds the members already written.
    if (m.sharedStreamOf >= 0) {
      stream = streamNums[static_cast<size_t>(m.sharedStreamOf)];
    } else {
      stream = reserve();
      // Length is the data's byte count, the data goes in raw, and streamDict is appended
      // verbatim, so tests can set a filter or other keys.
      objs[static_cast<size_t>(stream) - 1] = std::string(m.typed ? "<< /Type /EmbeddedFile" : "<<") + " /Length " +
                                              std::to_string(m.data.size()) + " " +
                                              m.streamDict + " >>\nstream\n" + m.data + "\nendstream";
    }
    streamNums.push_back(stream);
    std::string spec = "<< /Type /Filespec";
    if (!m.uf.empty()) spec += " /UF " + literal(m.uf);
    if (!m.f.empty()) spec += " /F " + literal(m.f);
    if (!m.dos.empty()) spec += " /DOS " + literal(m.dos);
    if (!m.unx.empty()) spec += " /Unix " + literal(m.unx);
    spec += " /EF << /" + m.efKey + " " + refText(stream) + " >>";
    // The collection item becomes its own object, made from the member's ci text as given.
    if (!m.ci.empty()) {
      const int ci = reserve();
      objs[static_cast<size_t>(ci) - 1] = "<< " + m.ci + " >>";
      spec += " /CI " + refText(ci);
    }
    spec += " >>";
    // A direct specification sits inline in the Names array. Otherwise the array holds a reference
    // to a separate object.
    if (m.directSpec) {
      values.push_back(spec);
    } else {
      const int num = reserve();
      objs[static_cast<size_t>(num) - 1] = spec;
      values.push_back(refText(num));
    }
  }

  // Builds a Names array of alternating keys and values for members from up to but not including
  // to. A member with noKey contributes only its value, which leaves the pairs misaligned.
  auto namesOf = [&](size_t from, size_t to) {
    std::string a = "[";
    for (size_t i = from; i < to; ++i) {
      if (!p.members[i].noKey) a += literal(p.members[i].key) + " ";
      a += values[i] + " ";
    }
    return a + "]";
  };
  // With leafSize, the members are split into leaves: 5 members with leafSize 2 give leaves of 2,
  // 2 and 1. kidsLoop then adds the tree node to its own Kids.
  const int tree = reserve();
  if (p.leafSize > 0) {
    std::string kids = "[";
    for (size_t from = 0; from < p.members.size(); from += static_cast<size_t>(p.leafSize)) {
      const size_t to = std::min(p.members.size(), from + static_cast<size_t>(p.leafSize));
      const int leaf = reserve();
      objs[static_cast<size_t>(leaf) - 1] = "<< /Names " + namesOf(from, to) + " >>";
      kids += refText(leaf) + " ";
    }
    if (p.kidsLoop) kids += refText(tree);
    objs[static_cast<size_t>(tree) - 1] = "<< /Kids " + kids + "] >>";
  } else {
    objs[static_cast<size_t>(tree) - 1] = "<< /Names " + namesOf(0, p.members.size()) + " >>";
  }

  // The Collection dictionary is added only when collectionEntry is set. Its text is copied
  // verbatim, and Folders points at the first folder.
  std::string cat = "<< /Type /Catalog /Pages " + refText(pages) + " /Names << /EmbeddedFiles " + refText(tree) + " >>";
  if (p.collectionEntry) {
    cat += " /Collection << " + p.collection;
    if (!folderNums.empty()) cat += " /Folders " + refText(folderNums[0]);
    cat += " >>";
  }
  objs[static_cast<size_t>(catalog) - 1] = cat + " >>";

  // The trailer gets the catalog as /Root.
  std::string out = rawPdfText(objs, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", " /Root " + refText(catalog));
  std::ofstream f(file, std::ios::binary);
  f << out;
}

}  // namespace pt

namespace pt {

namespace {

// Reads qpdf's JSON from stdin. g follows references for up to 100 hops, and t strips qpdf's u: or
// b: string prefix. Folders are walked depth first from /Folders, with paths built from /Name. A
// member key of the form <n>... is matched to folder ID n. Faults are printed for loops, duplicate
// IDs, keys naming no folder and references to absent objects.
const char* const kFactsPy = R"PY(
import json, sys
d = json.load(sys.stdin)
o = d['qpdf'][1]
def g(v):
    seen = 0
    while isinstance(v, str) and v.endswith(' R') and ('obj:' + v) in o and seen < 100:
        x = o['obj:' + v]
        v = x['value'] if 'value' in x else x['stream']['dict']
        seen += 1
    return v
def t(v):
    v = g(v)
    if isinstance(v, str) and v[:2] in ('u:', 'b:'):
        return v[2:]
    return str(v)
out = []
root = g(o['trailer']['value']['/Root'])
out.append('catalog %s metadata=%s' % (' '.join(sorted(root)), o['trailer']['value']['/Root'] and root.get('/Metadata', '-')))
col = g(root.get('/Collection'))
folders = {}
if isinstance(col, dict):
    out.append('collection D=%s sort=%s view=%s' % (t(col.get('/D', '-')), t(g(col.get('/Sort', {})).get('/S', '-')), t(col.get('/View', '-'))))
    sch = g(col.get('/Schema'))
    if isinstance(sch, dict):
        for k in sorted(sch):
            f = g(sch[k])
            out.append('schema %s %s E=%s N=%s O=%s V=%s' % (k[1:], f.get('/Subtype'), f.get('/E', '-'), t(f.get('/N')), f.get('/O'), f.get('/V', '-')))
    ids = set()
    stack = [(col['/Folders'], None)] if '/Folders' in col else []
    seen = set()
    while stack:
        ref, parent = stack.pop()
        if ref in seen:
            out.append('fault loop at ' + str(ref))
            continue
        seen.add(ref)
        f = g(ref)
        if not isinstance(f, dict):
            continue
        fid = f.get('/ID')
        p = '/' if parent is None else parent.rstrip('/') + '/' + t(f.get('/Name', ''))
        out.append('folder %s %s' % (p, fid))
        if fid in ids:
            out.append('fault duplicate id %s' % fid)
        ids.add(fid)
        folders[fid] = p
        kids = []
        c = f.get('/Child')
        while c is not None and len(kids) < 200000:
            if c in kids:
                out.append('fault next loop')
                break
            kids.append(c)
            gc = g(c)
            c = gc.get('/Next') if isinstance(gc, dict) else None
        for k in reversed(kids):
            stack.append((k, p))
names = g(root.get('/Names', {}))
tree = g(names.get('/EmbeddedFiles')) if isinstance(names, dict) else None
pairs = []
stack = [tree] if tree else []
seen = set()
while stack:
    n = g(stack.pop())
    if not isinstance(n, dict):
        continue
    if '/Kids' in n:
        for k in reversed(g(n['/Kids'])):
            if k not in seen:
                seen.add(k)
                stack.append(k)
        continue
    a = g(n.get('/Names', []))
    for i in range(0, len(a) - 1, 2):
        pairs.append((t(a[i]), a[i + 1]))
for key, v in pairs:
    s = g(v)
    ci = g(s.get('/CI')) if isinstance(s, dict) else None
    idx = ci.get('/Index', '-') if isinstance(ci, dict) else '-'
    fol = '-'
    if key.startswith('<') and '>' in key:
        n = key[1:key.index('>')]
        try:
            fol = folders.get(int(n), 'missing')
        except ValueError:
            fol = 'nan'
        if fol == 'missing':
            out.append('fault key %s names no folder' % key)
    out.append('member %s uf=%s f=%s index=%s folder=%s' % (key, t(s.get('/UF', '-')), t(s.get('/F', '-')), idx, fol))
objects = set(k[4:] for k in o if k.startswith('obj:'))
refs = set()
def walk(v):
    stack = [v]
    while stack:
        x = stack.pop()
        if isinstance(x, dict):
            stack.extend(x.values())
        elif isinstance(x, list):
            stack.extend(x)
        elif isinstance(x, str) and x.endswith(' R') and x[:-2].replace(' ', '').isdigit():
            refs.add(x)
for k, v in o.items():
    walk(v)
for r in sorted(refs - objects):
    out.append('fault missing ' + r)
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Wraps s in single quotes for a POSIX shell, turning each quote into '\'': it's becomes
// 'it'\''s'.
std::string shq(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

// Returns the script's output. The result is empty if popen fails, and the pipeline's exit status
// is ignored.
std::string portfolioFacts(const std::string& pdf, const std::string& password) {
  const std::string script = pdf + ".facts.py";
  {
    std::ofstream f(script, std::ios::binary);
    f << kFactsPy;
  }
  std::string cmd = "qpdf --json=2 ";
  if (!password.empty()) cmd += "--password=" + shq(password) + " ";
  cmd += shq(pdf) + " | python3 " + shq(script);
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    pclose(p);
  }
  // The script file is removed whether or not the command ran.
  std::remove(script.c_str());
  return out;
}

}  // namespace pt

namespace pt {

namespace {

// Takes six arguments. It sets the root's /Collection to new object 9000 holding the collection
// JSON, and adds the extra text as further JSON object entries. It then applies both through
// --update-from-json and exits with qpdf's own status.
const char* const kAddCollectionPy = R"PY(
import json, subprocess, sys
src, dst, upd, collection, extra, pw = sys.argv[1:7]
args = ['qpdf', '--json=2', '--json-key=qpdf']
if pw:
    args.append('--password=' + pw)
d = json.loads(subprocess.check_output(args + [src]))
o = d['qpdf'][1]
root = o['trailer']['value']['/Root']
rv = o['obj:' + root]['value']
rv['/Collection'] = '9000 0 R'
objs = json.loads('{' + extra + '}') if extra else {}
objs['obj:9000 0 R'] = {'value': json.loads(collection)}
objs['obj:' + root] = {'value': rv}
json.dump({'qpdf': [d['qpdf'][0], objs]}, open(upd, 'w'))
cmd = ['qpdf']
if pw:
    cmd.append('--password=' + pw)
sys.exit(subprocess.call(cmd + [src, '--update-from-json=' + upd, dst]))
)PY";

}  // namespace

// Returns true only when the script exits with 0. Its output is discarded, and the script and
// update file are removed either way.
bool addCollectionWithQpdf(const std::string& in, const std::string& out, const std::string& collection,
                           const std::string& extra, const std::string& password) {
  const std::string script = out + ".add.py", upd = out + ".update.json";
  {
    std::ofstream f(script, std::ios::binary);
    f << kAddCollectionPy;
  }
  const std::string cmd = "python3 " + shq(script) + " " + shq(in) + " " + shq(out) + " " + shq(upd) + " " +
                          shq(collection) + " " + shq(extra) + " " + shq(password) + " >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  std::remove(script.c_str());
  std::remove(upd.c_str());
  return rc == 0;
}

}  // namespace pt
