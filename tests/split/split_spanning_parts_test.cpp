// Document-level parts that reach over several pages, in parts of one page
// each: outline items whose actions carry structure destinations, the
// structure entries of the pages, form fields and article threads. Every
// fixture is split by the console program and by the split object.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "automation_registry.h"
#include "qpdf_json.h"
#include "split_test_util.h"

using namespace qauto;
namespace fs = std::filesystem;

namespace {

const char* kSplitLibrary = JT_BINARY_DIR "/split/libpartiva.so";
const char* kSplitProgram = JT_BINARY_DIR "/cli/partivaline";

using qjson::Value;

std::string content(int box) {
  const std::string data = "0 g " + std::to_string(10 + 20 * box) + " 10 10 10 re f";
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}
std::string markedContent(int box, int mcids) {
  std::string data;
  for (int m = 0; m < mcids; ++m)
    data += "/P << /MCID " + std::to_string(m) + " >> BDC 0 g " + std::to_string(10 + 20 * box + 5 * m) +
            " 10 4 4 re f EMC\n";
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "endstream";
}

// Two pages; items open pages by D while their SD names an element of
// page 1 or 2: "One" (page 1, SD to page 1's element), "Two" (page 2 by an
// action of its own, SD to page 1's element), "Three" (page 2, SD to page
// 2's element). A link on page 1 has an element of its own.
std::vector<std::string> structureDestinations() {
  return {"<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R /StructTreeRoot 11 0 R /MarkInfo << /Marked true >> >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R /StructParents 0"
          " /Annots [17 0 R] >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R /StructParents 1 >>",
          markedContent(0, 1),
          markedContent(1, 1),
          "<< /Type /Outlines /First 8 0 R /Last 10 0 R /Count 3 >>",
          "<< /Title (One) /Parent 7 0 R /Next 9 0 R /A << /S /GoTo /D [3 0 R /Fit] /SD [13 0 R /Fit] >> >>",
          "<< /Title (Two) /Parent 7 0 R /Prev 8 0 R /Next 10 0 R /A 15 0 R >>",
          "<< /Title (Three) /Parent 7 0 R /Prev 9 0 R /A << /S /GoTo /D [4 0 R /Fit] /SD 16 0 R >> >>",
          "<< /Type /StructTreeRoot /K [12 0 R] /ParentTree << /Nums [0 [13 0 R] 1 [14 0 R] 2 18 0 R] >>"
          " /ParentTreeNextKey 3 >>",
          "<< /Type /StructElem /S /Document /P 11 0 R /K [13 0 R 14 0 R 18 0 R] >>",
          "<< /Type /StructElem /S /P /P 12 0 R /Pg 3 0 R /K 0 /T (para1) >>",
          "<< /Type /StructElem /S /P /P 12 0 R /Pg 4 0 R /K 0 /T (para2) >>",
          "<< /S /GoTo /D [4 0 R /Fit] /SD [13 0 R /Fit] >>",
          "[14 0 R /Fit]",
          "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 3 0 R /StructParent 2 /Dest [3 0 R /Fit] >>",
          "<< /Type /StructElem /S /Link /P 12 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 17 0 R >> >>"};
}

// Three pages. The parent tree's kids each hold one page's key: page 1's
// (0) a direct array, page 2's (1) and that of a link on page 2 (2) the
// second kid. An element holds content of pages 1 and 2, and so does the
// link's element (the link and text on page 1). Page 3 has marked content
// under a key the tree lacks.
std::vector<std::string> parentTreeKids() {
  return {"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 9 0 R /MarkInfo << /Marked true >> >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R /StructParents 0 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 7 0 R /StructParents 1"
          " /Annots [17 0 R] >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 8 0 R /StructParents 3 >>",
          markedContent(0, 3),
          markedContent(1, 2),
          markedContent(2, 1),
          "<< /Type /StructTreeRoot /K [10 0 R] /ParentTree 11 0 R /ParentTreeNextKey 4 >>",  // 9
          "<< /Type /StructElem /S /Document /P 9 0 R /K [14 0 R 15 0 R 16 0 R 18 0 R] >>",  // 10
          "<< /Kids [12 0 R 13 0 R] >>",                                                      // 11
          "<< /Limits [0 0] /Nums [0 [14 0 R 16 0 R 18 0 R]] >>",                             // 12
          "<< /Limits [1 2] /Nums [1 19 0 R 2 18 0 R] >>",                                    // 13
          "<< /Type /StructElem /S /P /P 10 0 R /Pg 3 0 R /K 0 /T (first) >>",                // 14
          "<< /Type /StructElem /S /P /P 10 0 R /Pg 4 0 R /K 0 /T (second) >>",               // 15
          "<< /Type /StructElem /S /P /P 10 0 R /T (across) /K [<< /Type /MCR /Pg 3 0 R /MCID 1 >>"
          " << /Type /MCR /Pg 4 0 R /MCID 1 >>] >>",  // 16
          "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 4 0 R /StructParent 2"
          " /A << /S /URI /URI (http://example.com/) >> >>",
          "<< /Type /StructElem /S /Link /P 10 0 R /T (link)"
          " /K [<< /Type /MCR /Pg 3 0 R /MCID 2 >> << /Type /OBJR /Obj 17 0 R /Pg 4 0 R >>] >>",  // 18
          "[15 0 R 16 0 R]"};                                // 19
}

// Two pages, the first without a label, the second labelled "i"; no
// signature field, though SigFlags says there are. "alpha" is a field merged
// with its widget on page 2 (no Type,
// no P); "beta" one on page 1 (no P); "choice" a radio group with a widget
// on each page (one without Type, one without P); "gamma.sub" a field below
// a node, its widget on page 2.
std::vector<std::string> fields() {
  return {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R 8 0 R 9 0 R 12 0 R] /SigFlags 3 >>"
          " /PageLabels << /Nums [1 << /S /r >>] >> >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R /Annots [8 0 R 10 0 R] >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R /Annots [7 0 R 11 0 R 14 0 R] >>",
          content(0),
          content(1),
          "<< /FT /Tx /T (alpha) /V (secret) /Subtype /Widget /Rect [10 10 60 30] >>",               // 7
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (beta) /V (open) /Rect [10 40 60 60] >>",     // 8
          "<< /FT /Btn /Ff 49152 /T (choice) /V /One /Kids [10 0 R 11 0 R] >>",                      // 9
          "<< /Subtype /Widget /Parent 9 0 R /P 3 0 R /Rect [10 70 20 80] /AS /One >>",              // 10
          "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [10 70 20 80] /AS /Off >>",          // 11
          "<< /T (gamma) /Kids [13 0 R] >>",                                                         // 12
          "<< /T (sub) /FT /Tx /Parent 12 0 R /Kids [14 0 R] >>",                                    // 13
          "<< /Type /Annot /Subtype /Widget /Parent 13 0 R /P 4 0 R /Rect [40 70 90 90] >>"};        // 14
}

// A story over three pages, only its first bead naming the thread; page 2
// also holds a bead of no thread.
std::vector<std::string> thread() {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R /Threads [6 0 R] >>",
                                   "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /B [7 0 R] >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /B [8 0 R 10 0 R] >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /B [9 0 R] >>",
                                   "<< /Type /Thread /F 7 0 R /I << /Title (Story) >> >>",
                                   "<< /Type /Bead /T 6 0 R /P 3 0 R /N 8 0 R /V 9 0 R /R [0 0 50 50] >>",
                                   "<< /Type /Bead /P 4 0 R /N 9 0 R /V 7 0 R /R [0 0 50 50] >>",
                                   "<< /Type /Bead /P 5 0 R /N 7 0 R /V 8 0 R /R [0 0 50 50] >>",
                                   "<< /Type /Bead /P 4 0 R /N 10 0 R /V 10 0 R /R [50 50 90 90] >>"};
  return objs;
}

// ---- reading the parts ------------------------------------------------------

const Value* dictAt(const qjson::Doc& d, const Value* v) { return d.dictOf(d.resolve(v)); }
const Value* entry(const Value* dict, const char* key) {
  return dict ? dict->get(key) : nullptr;
}
const Value* catalog(const qjson::Doc& d) { return dictAt(d, d.trailer().get("/Root")); }
std::string text(const qjson::Doc& d, const Value* v) {
  const Value* s = d.resolve(v).value;
  if (!s || s->type != Value::Type::String) return "";
  return s->text.rfind("u:", 0) == 0 ? s->text.substr(2) : s->text;
}
const Value* page(const qjson::Doc& d, int n) {
  return d.object(d.pages().at(static_cast<size_t>(n - 1))).value;
}

// The value of key in a number tree, through Nums and Kids at any depth.
const Value* numberTreeValue(const qjson::Doc& d, const Value* node, int64_t key, int depth = 0) {
  node = dictAt(d, node);
  if (!node || depth > 32) return nullptr;
  if (const Value* nums = d.resolve(node->get("/Nums")).value; nums && nums->type == Value::Type::Array) {
    for (size_t i = 0; i + 1 < nums->items.size(); i += 2)
      if (nums->items[i].type == Value::Type::Number && static_cast<int64_t>(nums->items[i].number) == key)
        return &nums->items[i + 1];
  }
  if (const Value* kids = d.resolve(node->get("/Kids")).value) {
    for (const Value& k : kids->items)
      if (const Value* v = numberTreeValue(d, &k, key, depth + 1)) return v;
  }
  return nullptr;
}

// ---- what each part must hold -------------------------------------------------

// Outline items with their SD element's title ("-" for none).
std::vector<std::string> outlineWithElements(const std::string& file) {
  qjson::Doc d(file);
  std::vector<std::string> items;
  const Value* root = dictAt(d, entry(catalog(d), "/Outlines"));
  std::set<const Value*> seen;
  for (const Value* it = dictAt(d, entry(root, "/First")); it && seen.insert(it).second;
       it = dictAt(d, it->get("/Next"))) {
    const Value* action = dictAt(d, it->get("/A"));
    const Value* sd = action ? d.resolve(action->get("/SD")).value : nullptr;
    std::string element = "-";
    if (sd && !sd->items.empty()) {
      const Value* e = dictAt(d, &sd->items[0]);
      element = e ? text(d, e->get("/T")) : "?";
    }
    const int target = action ? d.destinationPage(action->get("/D")) : 0;
    items.push_back(text(d, it->get("/Title")) + " p" + std::to_string(target) + " " + element);
  }
  return items;
}

void checkStructureDestinations(const fs::path& parts) {
  EXPECT_EQ(outlineWithElements(parts / "in-1.pdf"), (std::vector<std::string>{"One p1 para1"}));
  EXPECT_EQ(outlineWithElements(parts / "in-2.pdf"), (std::vector<std::string>{"Two p1 -", "Three p1 para2"}));
}

// The elements a page's structure key leads to, by their titles, or
// "unresolved"; and whether the part is marked tagged.
std::string pageStructure(const std::string& file, int pageNo, const char* key = "/StructParents") {
  qjson::Doc d(file);
  const Value* cat = catalog(d);
  const Value* tree = dictAt(d, entry(cat, "/StructTreeRoot"));
  const Value* mark = dictAt(d, entry(cat, "/MarkInfo"));
  const bool marked = mark && mark->get("/Marked") && mark->get("/Marked")->boolean;
  std::string out = marked ? "marked" : "unmarked";
  const Value* pg = dictAt(d, page(d, pageNo));
  const Value* k = pg ? pg->get(key) : nullptr;
  if (!k) return out + " nokey";
  if (!tree) return out + " notree";
  const Value* v = numberTreeValue(d, tree->get("/ParentTree"), static_cast<int64_t>(k->number));
  if (!v) return out + " unresolved";
  const Value* arr = d.resolve(v).value;
  std::vector<const Value*> elems;
  if (arr && arr->type == Value::Type::Array) {
    for (const Value& e : arr->items) elems.push_back(&e);
  } else {
    elems.push_back(v);
  }
  for (const Value* e : elems) {
    const Value* ed = dictAt(d, e);
    out += " " + (ed && ed->get("/S") ? text(d, ed->get("/T")) : std::string("?"));
  }
  return out;
}

std::string linkStructure(const std::string& file) {
  qjson::Doc d(file);
  const Value* annots = d.resolve(dictAt(d, page(d, 1))->get("/Annots")).value;
  if (!annots || annots->items.empty()) return "no link";
  const Value* link = dictAt(d, &annots->items[0]);
  const Value* tree = dictAt(d, entry(catalog(d), "/StructTreeRoot"));
  const Value* key = link ? link->get("/StructParent") : nullptr;
  const Value* v = tree && key ? numberTreeValue(d, tree->get("/ParentTree"), static_cast<int64_t>(key->number)) : nullptr;
  const Value* e = v ? dictAt(d, v) : nullptr;
  if (!e) return "unresolved";
  bool backToLink = false;
  if (const Value* k = d.resolve(e->get("/K")).value)
    for (const Value& kid : k->items) {
      const Value* objr = dictAt(d, &kid);
      if (objr && qjson::refNum(objr->get("/Obj")) == qjson::refNum(&annots->items[0])) backToLink = true;
    }
  return text(d, e->get("/T")) + (backToLink ? " names the link" : " names no link");
}

// Marked-content and object references of a part's structure elements
// that name no page of the part, by the element's title: a reference
// without a Pg of its own takes its element's.
std::vector<std::string> referencesWithoutPage(const std::string& file) {
  qjson::Doc d(file);
  std::vector<std::string> faults;
  for (const auto& [num, o] : d.objects()) {
    const Value* e = d.dictOf(o);
    if (!e || !e->get("/S") || !e->get("/P")) continue;
    const Value* own = e->get("/Pg");
    const Value* k = d.resolve(e->get("/K")).value;
    if (!k) continue;
    std::vector<const Value*> kids;
    if (k->type == Value::Type::Array) {
      for (const Value& kid : k->items) kids.push_back(&kid);
    } else {
      kids.push_back(e->get("/K"));
    }
    for (const Value* kid : kids) {
      const Value* kd = dictAt(d, kid);
      const bool number = kid->type == Value::Type::Number;
      if (!number && (!kd || kd->get("/S"))) continue;  // an element of its own
      const Value* pg = kd && kd->get("/Pg") ? kd->get("/Pg") : own;
      if (!pg || d.pageIndexOf(qjson::refNum(pg)) == 0) faults.push_back(text(d, e->get("/T")));
    }
  }
  std::sort(faults.begin(), faults.end());
  return faults;
}

void checkParentTreeKids(const fs::path& parts) {
  for (const char* part : {"in-1.pdf", "in-2.pdf", "in-3.pdf"})
    EXPECT_EQ(referencesWithoutPage(parts / part), std::vector<std::string>{}) << part;
  EXPECT_EQ(pageStructure(parts / "in-1.pdf", 1), "marked first across link");
  // The link stays on page 2: part 1's link element names no annotation.
  EXPECT_EQ(mt::qdfText(parts / "in-1.pdf").find("/URI"), std::string::npos);
  EXPECT_EQ(pageStructure(parts / "in-2.pdf", 1), "marked second across");
  EXPECT_EQ(linkStructure(parts / "in-2.pdf"), "link names the link");
  // Nothing of the tree is page 3's: the part is not marked tagged.
  EXPECT_EQ(pageStructure(parts / "in-3.pdf", 1), "unmarked notree");
}

// Fields of a part: "name page" per widget, as qpdf reads the form.
std::vector<std::string> fieldWidgets(const std::string& file) {
  qjson::Doc d(file);
  std::vector<std::string> out;
  for (const auto& f : d.fields()) out.push_back(f.fullName + " " + std::to_string(f.page));
  std::sort(out.begin(), out.end());
  return out;
}
// What the form holds that a part must not: nodes whose Kids are empty
// ("empty name") and widgets that no page of the part holds ("off-page name").
std::vector<std::string> formFaults(const std::string& file) {
  qjson::Doc d(file);
  std::set<int32_t> onPages;
  for (size_t p = 1; p <= d.pages().size(); ++p)
    if (const Value* annots = d.resolve(dictAt(d, page(d, static_cast<int>(p)))->get("/Annots")).value)
      for (const Value& a : annots->items) onPages.insert(qjson::refNum(&a));
  const Value* form = dictAt(d, entry(catalog(d), "/AcroForm"));
  std::vector<std::string> faults;
  std::vector<const Value*> todo;
  std::set<int32_t> seen;
  if (const Value* f = form ? d.resolve(form->get("/Fields")).value : nullptr)
    for (const Value& v : f->items) todo.push_back(&v);
  while (!todo.empty()) {
    const Value* ref = todo.back();
    todo.pop_back();
    const Value* n = dictAt(d, ref);
    if (!n || !seen.insert(qjson::refNum(ref)).second) continue;
    const std::string name = text(d, n->get("/T"));
    if (n->get("/Subtype") && !onPages.count(qjson::refNum(ref))) faults.push_back("off-page " + name);
    const Value* kids = d.resolve(n->get("/Kids")).value;
    if (!kids) continue;
    if (kids->items.empty()) faults.push_back("empty " + name);
    for (const Value& k : kids->items) todo.push_back(&k);
  }
  return faults;
}

void checkFields(const fs::path& parts) {
  EXPECT_EQ(fieldWidgets(parts / "in-1.pdf"), (std::vector<std::string>{"beta 1", "choice 1"}));
  EXPECT_EQ(fieldWidgets(parts / "in-2.pdf"), (std::vector<std::string>{"alpha 1", "choice 1", "gamma.sub 1"}));
  EXPECT_EQ(formFaults(parts / "in-1.pdf"), std::vector<std::string>{});
  EXPECT_EQ(formFaults(parts / "in-2.pdf"), std::vector<std::string>{});
  // The value of a field whose widget is elsewhere is not in the part.
  EXPECT_EQ(mt::qdfText(parts / "in-1.pdf").find("secret"), std::string::npos);
  for (const char* part : {"in-1.pdf", "in-2.pdf"}) {
    SCOPED_TRACE(part);
    const std::string text = mt::qdfText(parts / part);
    // No signature field, so no SigFlags.
    EXPECT_EQ(text.find("/SigFlags"), std::string::npos);
  }
  // Labels: the unlabelled page's part has no label tree (an empty one
  // would label no page 0); the other's starts at its page 0.
  {
    qjson::Doc d(parts / "in-1.pdf");
    EXPECT_EQ(entry(catalog(d), "/PageLabels"), nullptr);
  }
  qjson::Doc d(parts / "in-2.pdf");
  const Value* labels = dictAt(d, entry(catalog(d), "/PageLabels"));
  ASSERT_NE(labels, nullptr);
  const Value* nums = d.resolve(labels->get("/Nums")).value;
  ASSERT_NE(nums, nullptr);
  ASSERT_EQ(nums->items.size(), 2u);
  EXPECT_EQ(nums->items[0].number, 0);
  EXPECT_EQ(qjson::Doc::nameEntry(dictAt(d, &nums->items[1]), "S"), "r");
}

// A part's threads as "title: bead pages in ring order from F", with the
// ring's faults named; and its pages' bead counts.
std::string threads(const std::string& file) {
  qjson::Doc d(file);
  std::string out;
  const Value* list = d.resolve(entry(catalog(d), "/Threads")).value;
  for (size_t t = 0; list && t < list->items.size(); ++t) {
    const Value* th = dictAt(d, &list->items[t]);
    out += text(d, dictAt(d, th->get("/I"))->get("/Title")) + ":";
    const int32_t first = qjson::refNum(th->get("/F"));
    int32_t b = first;
    for (int step = 0; step < 10 && b > 0; ++step) {
      const Value* bead = d.object(b).value;
      if (!bead) {
        out += " missing";
        break;
      }
      out += " p" + std::to_string(d.pageIndexOf(qjson::refNum(bead->get("/P"))));
      if (qjson::refNum(bead->get("/T")) != qjson::refNum(&list->items[t])) out += "(other thread)";
      const int32_t next = qjson::refNum(bead->get("/N"));
      const Value* nb = d.object(next).value;
      if (!nb || qjson::refNum(nb->get("/V")) != b) out += "(broken)";
      b = next;
      if (b == first) break;
    }
    out += ";";
  }
  for (size_t p = 1; p <= d.pages().size(); ++p) {
    const Value* beads = d.resolve(dictAt(d, page(d, static_cast<int>(p)))->get("/B")).value;
    out += " B" + std::to_string(beads ? beads->items.size() : 0);
  }
  return out;
}

void checkThread(const fs::path& parts) {
  EXPECT_EQ(threads(parts / "in-1.pdf"), "Story: p1; B1");
  EXPECT_EQ(threads(parts / "in-2.pdf"), "Story: p1; B1");
  EXPECT_EQ(threads(parts / "in-3.pdf"), "Story: p1; B1");
}

struct Fixture {
  const char* name;
  std::function<std::vector<std::string>()> objects;
  std::function<void(const fs::path&)> check;
  int parts;
};

const Fixture kFixtures[] = {
    {"StructureDestinations", structureDestinations, checkStructureDestinations, 2},
    {"ParentTreeKids", parentTreeKids, checkParentTreeKids, 3},
    {"Fields", fields, checkFields, 2},
    {"Thread", thread, checkThread, 3},
};

class SpanningParts : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
    st::writeRawPdf(work / "in.pdf", GetParam().objects());
    fs::create_directory(work / "parts");
  }
  void checkParts() {
    for (int i = 1; i <= GetParam().parts; ++i) {
      const std::string part = work / ("parts/in-" + std::to_string(i) + ".pdf");
      ASSERT_TRUE(fs::exists(part)) << part;
      EXPECT_EQ(mt::qpdfCheck(part), 0) << part;
    }
    GetParam().check(work.path() / "parts");
  }
  mt::TempDir work;
};

TEST_P(SpanningParts, ConsoleProgram) {
  if (!fs::exists(kSplitProgram)) GTEST_SKIP() << "partivaline is needed";
  std::string out;
  const int rc = mt::run(mt::shellQuote(kSplitProgram) + " " + mt::shellQuote(work / "in.pdf") + " " +
                             mt::shellQuote(work / "parts/") + " -p 1",
                         &out);
  ASSERT_EQ(rc, 0) << out;
  checkParts();
}

TEST_P(SpanningParts, SplitObject) {
  mt::TempDir regDir;
  ASSERT_EQ(::setenv(kRegistrationDirEnv, regDir.path().c_str(), 1), 0);
  void* lib = dlopen(kSplitLibrary, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer"))(), S_OK);
  {
    auto q = createObject("Partiva.Quorel");
    putProperty(q.get(), "pages", Variant("1"));
    putProperty(q.get(), "removeTaggedInfo", Variant(false));
    EXPECT_EQ(callMethod(q.get(), "splitPDF", {Variant(work / "in.pdf"), Variant(work / "parts/")}).i4(), 0);
  }
  dlclose(lib);
  ::unsetenv(kRegistrationDirEnv);
  checkParts();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SpanningParts, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// A thread kept over two pages of a part is a ring of those beads.
TEST(SpanningThread, TwoBeadsOfAPartFormARing) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::TempDir dir;
  st::writeRawPdf(dir / "in.pdf", thread());
  TSPLITparams p = st::defaults();
  p.pages = "2";
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  EXPECT_EQ(threads(dir / "in-1.pdf"), "Story: p1 p2; B1 B1");
  EXPECT_EQ(threads(dir / "in-2.pdf"), "Story: p1; B1");
}

}  // namespace
