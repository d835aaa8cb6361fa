// Structure trees through the writer: one input split into parts from a
// single reader (class-map walks kept with the reader), and several inputs
// merged into one tree whose parent-tree keys move past the earlier inputs'.
// Checked with qpdf --check, pdfinfo -struct-text and a read-back of the
// output's tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pdf_reader.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "writer_test_support.h"

namespace {

struct TaggedDoc {
  std::string tag = "A";
  int pages = 4;
  bool kidsTree = false;  // parent tree as one kid node per page instead of a flat Nums array
  bool document = false;  // the Sects stand under one Document element
  std::string noteRole = "/P";
};

// Numbers of the generated objects, so tests can look at the input's cache.
struct TaggedNums {
  int structRoot = 0, firstSect = 0, firstPara = 0, firstEmph = 0, red = 0, bold = 0, wide = 0;
};

// Pages with two marked-content sequences each (MCID 0 and 1); one Sect per
// page at the top, holding a paragraph of class Red and an emphasis of the
// classes in the direct array Pair; role map, ID tree and class map.
std::string buildTagged(const TaggedDoc& d, TaggedNums* numsOut = nullptr) {
  const int n = d.pages;
  std::vector<std::string> objs(2);
  auto ref = [](int k) { return std::to_string(k) + " 0 R"; };
  const int firstPage = 3, firstContent = firstPage + n, font = firstContent + n;
  TaggedNums t;
  t.structRoot = font + 1;
  t.firstSect = t.structRoot + 1;
  t.firstPara = t.firstSect + n;
  t.firstEmph = t.firstPara + n;
  t.red = t.firstEmph + n;
  t.bold = t.red + 1;
  t.wide = t.bold + 1;
  const int parentTree = t.wide + 1, firstKid = parentTree + 1;
  const int docElem = firstKid + (d.kidsTree ? n : 0);
  if (numsOut) *numsOut = t;

  std::string kids;
  for (int i = 0; i < n; ++i) {
    kids += ref(firstPage + i) + " ";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " + ref(firstContent + i) +
                   " /Resources << /Font << /F1 " + ref(font) + " >> >> /StructParents " + std::to_string(i) +
                   " >>");
  }
  for (int i = 0; i < n; ++i) {
    const std::string p = d.tag + " para " + std::to_string(i + 1), e = d.tag + " emph " + std::to_string(i + 1);
    objs.push_back(wt::streamObj("", "/P << /MCID 0 >> BDC BT /F1 14 Tf 20 150 Td (" + p + ") Tj ET EMC\n"
                                     "/Span << /MCID 1 >> BDC BT /F1 14 Tf 20 100 Td (" + e + ") Tj ET EMC"));
  }
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");

  std::string k;
  for (int i = 0; i < n; ++i) k += ref(t.firstSect + i) + " ";
  std::map<std::string, int> ids;  // sorted, as a name tree wants
  for (int i = 0; i < n; ++i) {
    ids[d.tag + "-p" + std::to_string(i + 1)] = t.firstPara + i;
    ids[d.tag + "-e" + std::to_string(i + 1)] = t.firstEmph + i;
  }
  ids["shared"] = t.firstPara;
  std::string names;
  for (const auto& [id, num] : ids) names += "(" + id + ") " + ref(num) + " ";
  const std::string topK = d.document ? ref(docElem) : k;
  objs.push_back("<< /Type /StructTreeRoot /K [" + topK + "] /ParentTree " + ref(parentTree) +
                 " /ParentTreeNextKey " + std::to_string(n) + " /RoleMap << /Emph" + d.tag + " /Span /Note " +
                 d.noteRole + " >> /ClassMap << /Red " + ref(t.red) + " /Pair [" + ref(t.bold) + " " + ref(t.wide) +
                 "] >> /IDTree << /Names [" + names + "] >> >>");
  for (int i = 0; i < n; ++i)
    objs.push_back("<< /Type /StructElem /S /Note /P " + ref(d.document ? docElem : t.structRoot) + " /K [" + ref(t.firstPara + i) + " " +
                   ref(t.firstEmph + i) + "] >>");
  for (int i = 0; i < n; ++i)
    objs.push_back("<< /Type /StructElem /S /P /P " + ref(t.firstSect + i) + " /Pg " + ref(firstPage + i) +
                   " /C /Red /ID (" + d.tag + "-p" + std::to_string(i + 1) + ") /K 0 >>");
  for (int i = 0; i < n; ++i)
    objs.push_back("<< /Type /StructElem /S /Emph" + d.tag + " /P " + ref(t.firstSect + i) + " /Pg " +
                   ref(firstPage + i) + " /C /Pair /ID (" + d.tag + "-e" + std::to_string(i + 1) + ") /K 1 >>");
  objs.push_back("<< /O /Layout /Color [1 0 0] >>");
  objs.push_back("<< /O /Layout /TextDecorationType /Underline >>");
  objs.push_back("<< /O /Layout /Width 300 >>");
  auto pair = [&](int i) {
    return std::to_string(i) + " [" + ref(t.firstPara + i) + " " + ref(t.firstEmph + i) + "]";
  };
  if (d.kidsTree) {
    std::string kidRefs;
    for (int i = 0; i < n; ++i) kidRefs += ref(firstKid + i) + " ";
    objs.push_back("<< /Kids [" + kidRefs + "] >>");
    for (int i = 0; i < n; ++i)
      objs.push_back("<< /Nums [" + pair(i) + "] /Limits [" + std::to_string(i) + " " + std::to_string(i) + "] >>");
  } else {
    std::string nums;
    for (int i = 0; i < n; ++i) nums += pair(i) + " ";
    objs.push_back("<< /Nums [" + nums + "] >>");
  }
  if (d.document) objs.push_back("<< /Type /StructElem /S /Document /P " + ref(t.structRoot) + " /K [" + k + "] >>");
  objs[0] = "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot " + ref(t.structRoot) + " >>";
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
  return wt::buildPdf(objs, 1, "", "1.7");
}

TPDFDictionary* dictOf(TPDFReader& r, TPDFObject* o) {
  TPDFObject* d = r.getDirectPDFObject(o);
  return d && d->getType() == PDF_DICTIONARY ? static_cast<TPDFDictionary*>(d) : nullptr;
}
TPDFArray* arrayOf(TPDFReader& r, TPDFObject* o) {
  TPDFObject* a = r.getDirectPDFObject(o);
  return a && a->getType() == PDF_ARRAY ? static_cast<TPDFArray*>(a) : nullptr;
}
int64_t numberOf(TPDFReader& r, TPDFObject* o) {
  TPDFObject* v = r.getDirectPDFObject(o);
  return v && v->getType() == PDF_NUMBER ? static_cast<TPDFNumber*>(v)->Value() : -1;
}

// The output's parent tree as key -> value, walking Kids in order; checks on
// the way that every node holds Kids or Nums, not both, and that the keys
// run in ascending order through the tree, each inside its node's Limits.
std::map<int64_t, TPDFObject*> readParentTree(TPDFReader& r, TPDFDictionary* node, std::string& faults,
                                               int64_t& last, int depth = 0) {
  std::map<int64_t, TPDFObject*> out;
  if (!node || depth > 8) return out;
  TPDFArray* kids = arrayOf(r, node->ValueByName("Kids"));
  TPDFArray* nums = arrayOf(r, node->ValueByName("Nums"));
  if (kids && nums) faults += "node with Kids and Nums;";
  TPDFArray* limits = arrayOf(r, node->ValueByName("Limits"));
  const int64_t lo = limits ? numberOf(r, limits->getItems(0)) : INT64_MIN;
  const int64_t hi = limits ? numberOf(r, limits->getItems(1)) : INT64_MAX;
  if (kids) {
    for (TPDFObject* kid : kids->FArray) {
      auto sub = readParentTree(r, dictOf(r, kid), faults, last, depth + 1);
      out.insert(sub.begin(), sub.end());
    }
  }
  if (nums) {
    for (int32_t i = 1; i < nums->itemCount(); i += 2) {
      const int64_t key = numberOf(r, nums->getItems(i - 1));
      if (key <= last) faults += "key " + std::to_string(key) + " after " + std::to_string(last) + ";";
      if (key < lo || key > hi) faults += "key " + std::to_string(key) + " outside its Limits;";
      last = key;
      out[key] = nums->getItems(i);
    }
  }
  return out;
}

class TaggedImport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wt::haveTool("qpdf") || !wt::haveTool("pdfinfo")) GTEST_SKIP() << "qpdf/pdfinfo missing";
  }
  std::string input(const std::string& name, const TaggedDoc& d, TaggedNums* nums = nullptr) {
    const std::string path = wt::outPath(name);
    wt::writeFile(path, buildTagged(d, nums));
    EXPECT_EQ(wt::qpdfCheck(path), 0) << wt::run("qpdf --check " + path).output;
    return path;
  }
  // One part of a split: a fresh writer over the shared reader.
  std::string writePart(TPDFReader& r, const std::vector<int>& pages, const std::string& name, bool cacheObjs,
                        bool splitMode) {
    const std::string out = wt::outPath(name);
    // Each part starts with every input object unvisited, as the split engine does.
    std::fill(r.auxXref.begin(), r.auxXref.end(), 255);
    TPDFWriter w(out, false, true, 1);
    w.setPDFVersion(r.PDFVersion());
    w.initReaderImport(&r);
    w.writeHeader();
    for (int p : pages) w.importPageObjects(&r, p, nullptr, false);
    w.importTaggedInfo(&r, false, cacheObjs, splitMode);
    finishOutput(w);
    return out;
  }
  // Every page's StructParents key leads through the parent tree to
  // elements whose Pg is that page.
  void expectParentTreeMatchesPages(const std::string& pdf, int pages) {
    TPDFReader r(pdf, "", false, -1, false, 1);
    TPDFDictionary* root = dictOf(r, r.Catalog->ValueByName("StructTreeRoot"));
    ASSERT_TRUE(root);
    std::string faults;
    int64_t last = INT64_MIN;
    const auto tree = readParentTree(r, dictOf(r, root->ValueByName("ParentTree")), faults, last);
    EXPECT_EQ(faults, "") << pdf;
    for (int p = 1; p <= pages; ++p) {
      TPDFDictionary* page = r.getPageObject(p);
      ASSERT_TRUE(page);
      const int64_t key = numberOf(r, page->ValueByName("StructParents"));
      auto it = tree.find(key);
      ASSERT_NE(it, tree.end()) << pdf << " page " << p << " key " << key;
      TPDFArray* elems = arrayOf(r, it->second);
      ASSERT_TRUE(elems && elems->itemCount() == 2) << pdf << " page " << p;
      for (TPDFObject* e : elems->FArray) {
        TPDFDictionary* ed = dictOf(r, e);
        ASSERT_TRUE(ed);
        EXPECT_EQ(ed->ValueByName("Pg")->objectNumber(), page->objectNumber()) << pdf << " page " << p;
      }
    }
  }
  TObjectHeap heap;
  TObjectScope scope{heap};
};

// Objects of pdf that nothing refers to (copies made of direct values, or
// nodes left behind when a tree was rebuilt) and references to objects that
// are not there, from qpdf's JSON: object keys read "obj:N G R", references
// "N G R".
std::string objectGraphFaults(const std::string& pdf) {
  const std::string json = wt::run("qpdf --json=2 --json-key=qpdf " + wt::shellQuote(pdf)).output;
  std::set<std::string> objects, refs;
  // Every quoted "N G R", with or without the "obj:" of an object's key.
  auto isRefText = [](const std::string& t) {
    const size_t sp = t.find(' ');
    if (sp == 0 || sp == std::string::npos || t.size() < sp + 4 || t.compare(t.size() - 2, 2, " R") != 0) return false;
    const std::string digits = t.substr(0, sp) + t.substr(sp + 1, t.size() - sp - 3);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  for (size_t at = json.find('"'); at != std::string::npos;) {
    size_t end = json.find('"', at + 1);
    while (end != std::string::npos && json[end - 1] == '\\') end = json.find('"', end + 1);
    if (end == std::string::npos) break;
    std::string t = json.substr(at + 1, end - at - 1);
    const bool key = t.rfind("obj:", 0) == 0;
    if (key) t.erase(0, 4);
    if (isRefText(t)) (key ? objects : refs).insert(t);
    at = json.find('"', end + 1);
  }
  std::string out;
  for (const std::string& o : objects)
    if (!refs.count(o)) out += "unreferenced " + o + ";";
  for (const std::string& r : refs)
    if (!objects.count(r)) out += "missing " + r + ";";
  return out;
}

std::string structText(const std::string& pdf) { return wt::run("pdfinfo -struct-text " + wt::shellQuote(pdf)).output; }

// The class map of an output part: the Red attributes and both of Pair's.
void expectClassMap(const std::string& pdf) {
  TPDFReader r(pdf, "", false, -1, false, 1);
  TPDFDictionary* root = dictOf(r, r.Catalog->ValueByName("StructTreeRoot"));
  ASSERT_TRUE(root) << pdf;
  TPDFDictionary* cm = dictOf(r, root->ValueByName("ClassMap"));
  ASSERT_TRUE(cm) << pdf;
  TPDFDictionary* red = dictOf(r, cm->ValueByName("Red"));
  ASSERT_TRUE(red && red->ValueByName("Color")) << pdf;
  TPDFArray* pair = arrayOf(r, cm->ValueByName("Pair"));
  ASSERT_TRUE(pair && pair->itemCount() == 2) << pdf;
  TPDFDictionary* bold = dictOf(r, pair->getItems(0));
  TPDFDictionary* wide = dictOf(r, pair->getItems(1));
  ASSERT_TRUE(bold && wide) << pdf;
  EXPECT_TRUE(bold->ValueByName("TextDecorationType")) << pdf;
  EXPECT_EQ(numberOf(r, wide->ValueByName("Width")), 300) << pdf;
}

TEST_F(TaggedImport, SplitPartsFromOneReaderShareTheClassMapWalk) {
  const std::vector<std::vector<int>> parts = {{1, 2}, {3}, {4}};
  struct Mode {
    bool cacheObjs, splitMode;
    const char* what;
  };
  // Without the Document element each page's Sect stands at the top of the
  // input; with it, a part's Sects take the top of the part's tree.
  for (bool document : {false, true})
  for (const Mode& m : {Mode{true, true, "split, objects stay cached"}, Mode{false, true, "split, objects leave the cache"},
                        Mode{false, false, "page selections without the split cache"}}) {
    SCOPED_TRACE(std::string(m.what) + (document ? ", one Document element" : ""));
    TaggedNums nums;
    TaggedDoc doc{"A", 4};
    doc.document = document;
    const std::string in = input("tag_split_in.pdf", doc, &nums);
    TPDFReader r(in, "", false, -1, false, 1);
    std::vector<TPDFObjectsList*> firstLists;
    for (size_t p = 0; p < parts.size(); ++p) {
      const std::string out = writePart(r, parts[p], "tag_split_" + std::to_string(p) + ".pdf", m.cacheObjs, m.splitMode);
      if (m.splitMode) {
        // Two class-map entries, walked once: the same lists serve every part.
        ASSERT_EQ(r.ClassMap_cache.size(), 2u);
        ASSERT_TRUE(r.ClassMap_cache[0] && r.ClassMap_cache[1]);
        if (p == 0) {
          firstLists = r.ClassMap_cache;
          EXPECT_TRUE(r.ClassMap_cache[0]->objByNum(nums.red));
          EXPECT_TRUE(r.ClassMap_cache[1]->objByNum(nums.bold) && r.ClassMap_cache[1]->objByNum(nums.wide));
        }
        EXPECT_EQ(r.ClassMap_cache, firstLists);
        // The class-map objects stay in the cache for the later parts.
        for (int n : {nums.red, nums.bold, nums.wide}) EXPECT_NE(r.xrefObj[n], nullptr) << n;
      } else {
        EXPECT_TRUE(r.ClassMap_cache.empty());
      }
      // The elements stay cached only when asked to.
      const int para = nums.firstPara + parts[p].front() - 1;
      EXPECT_EQ(r.xrefObj[para] != nullptr, m.cacheObjs) << "element " << para;

      EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
      EXPECT_EQ(objectGraphFaults(out), "");
      const std::string text = structText(out);
      for (int page = 1; page <= 4; ++page) {
        const bool here = std::count(parts[p].begin(), parts[p].end(), page) != 0;
        for (const char* what : {"A para ", "A emph "}) {
          EXPECT_EQ(text.find(what + std::to_string(page)) != std::string::npos, here)
              << "part " << p << " page " << page << "\n" << text;
        }
      }
      // One Sect (role-mapped to P) per page of the part, at the top.
      EXPECT_EQ(wt::countOf("\n" + text, "\nP (block)\n"), parts[p].size()) << text;
      expectClassMap(out);
      expectParentTreeMatchesPages(out, static_cast<int>(parts[p].size()));
    }
  }
}

TEST_F(TaggedImport, MergedInputsShiftKeysAndMeetKidsWithFlatPairs) {
  // A flat tree, then a tree of kid nodes, then a flat one again: the flat
  // pairs of A and of C each go under a kid of their own, A's before B's.
  TaggedDoc da{"A", 3}, db{"B", 2}, dc{"C", 2};
  db.kidsTree = true;
  db.noteRole = "/H1";
  const std::string a = input("tag_m_a.pdf", da), b = input("tag_m_b.pdf", db), c = input("tag_m_c.pdf", dc);
  int run = 0;
  for (const auto& [files, pages] : std::vector<std::pair<std::vector<UnicodeString>, int>>{
           {{a, b}, 5}, {{a, b, c}, 7}, {{b, a}, 5}}) {
    const std::string out = wt::outPath("tag_merged_" + std::to_string(++run) + ".pdf");
    SCOPED_TRACE(out);
    ASSERT_EQ(writeFilesToFile(files, out), pages);
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
    EXPECT_EQ(objectGraphFaults(out), "");
    expectParentTreeMatchesPages(out, pages);

    TPDFReader r(out, "", false, -1, false, 1);
    TPDFDictionary* root = dictOf(r, r.Catalog->ValueByName("StructTreeRoot"));
    ASSERT_TRUE(root);
    EXPECT_EQ(numberOf(r, root->ValueByName("ParentTreeNextKey")), pages);
    EXPECT_EQ(arrayOf(r, root->ValueByName("K"))->itemCount(), pages);
    EXPECT_TRUE(r.Catalog->ValueByName("MarkInfo"));
    // Role map: the first input's Note wins.
    TPDFDictionary* roles = dictOf(r, root->ValueByName("RoleMap"));
    ASSERT_TRUE(roles);
    const bool aFirst = files.front() == a;
    EXPECT_EQ(static_cast<TPDFName*>(roles->ValueByName("Note"))->Value(), aFirst ? "P" : "H1");
    // ID tree: sorted, one entry per key, "shared" naming the first input's
    // first paragraph (on output page 1).
    TPDFArray* ids = arrayOf(r, dictOf(r, root->ValueByName("IDTree"))->ValueByName("Names"));
    ASSERT_TRUE(ids);
    std::vector<std::string> keys;
    TPDFObject* shared = nullptr;
    for (int32_t i = 1; i < ids->itemCount(); i += 2) {
      keys.push_back(static_cast<TPDFString*>(ids->getItems(i - 1))->Value());
      if (keys.back() == "shared") shared = ids->getItems(i);
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    EXPECT_EQ(keys.size(), 2u * pages + 1);
    ASSERT_TRUE(shared);
    EXPECT_EQ(dictOf(r, shared)->ValueByName("Pg")->objectNumber(), r.getPageObject(1)->objectNumber());
    expectClassMap(out);

    // Every input's tags, in input order.
    const std::string text = structText(out);
    size_t at = 0;
    for (const UnicodeString& f : files) {
      const std::string tag = f == a ? "A" : f == b ? "B" : "C";
      const int n = f == a ? 3 : 2;
      for (int i = 1; i <= n; ++i) {
        const size_t pos = text.find(tag + " emph " + std::to_string(i), at);
        ASSERT_NE(pos, std::string::npos) << tag << i << "\n" << text;
        at = pos;
      }
    }
  }
}

// The page driver takes a tagged input whole only when every page is
// selected; a selection keeps just the tags of its pages.
TEST_F(TaggedImport, DriverPageSelectionKeepsOnlyTheTagsOfItsPages) {
  const std::string a = input("tag_sel_a.pdf", TaggedDoc{"A", 3});
  for (const auto& [pages, outPages] : std::vector<std::pair<std::vector<int32_t>, int>>{
           {{2}, 1}, {{1, 3}, 2}, {{3, 1, 2}, 3}}) {
    const std::string out = wt::outPath("tag_sel_" + std::to_string(pages.size()) + ".pdf");
    SCOPED_TRACE(out);
    TPDFReader r(a, "", false, -1, false, 1);
    ASSERT_EQ(writePagesToFile({{&r, pages}}, out), outPages);
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
    EXPECT_EQ(objectGraphFaults(out), "");
    expectParentTreeMatchesPages(out, outPages);
    const std::string text = structText(out);
    for (int p = 1; p <= 3; ++p) {
      const bool taken = std::find(pages.begin(), pages.end(), p) != pages.end();
      EXPECT_EQ(text.find("A emph " + std::to_string(p)) != std::string::npos, taken) << p << "\n" << text;
    }
  }
}

}  // namespace
