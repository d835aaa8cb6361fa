// Actions that lead to pages, on every carrier a document has (a page's open
// and close actions, an action shared by pages, a link's action, an
// annotation's and a field's additional actions, chained actions, the
// catalog's actions): a part names no object it does not write, and with
// -fixlinks every action into another part opens that part at the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "graph_oracle.h"
#include "pdf_reader.h"
#include "pdf_types.h"
#include "split_test_util.h"

namespace {

using mt::TempDir;

std::string streamObject(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string pageObj(int contents, const std::string& extra) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(contents) + " 0 R " +
         extra + " >>";
}

// Six pages (objects 3-8), split two by two. Page 1 carries every action
// kind and carrier; page 5 shares page 1's open action.
void writeDocument(const std::string& file) {
  std::vector<std::string> o(33);
  o[0] = "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 20 0 R >> /AcroForm << /Fields [21 0 R] >> "
         "/AA << /WC 30 0 R >> /OpenAction 31 0 R >>";
  o[1] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>";
  o[2] = pageObj(9, "/AA << /O 32 0 R /C 33 0 R >> /Annots [22 0 R 23 0 R 24 0 R]");
  for (int i = 1; i < 6; ++i) o[size_t(2 + i)] = pageObj(9 + i, i == 4 ? "/AA << /O 32 0 R >>" : "");
  for (int i = 0; i < 6; ++i) o[size_t(8 + i)] = streamObject("0 0 m " + std::to_string(20 * i + 9) + " 9 l S");
  for (int i = 14; i < 19; ++i) o[size_t(i)] = "null";
  o[19] = "<< /Names [(p2) [4 0 R /Fit] (p5) [7 0 R /Fit]] >>";
  // A field whose keystroke action leads to page 5; its widget is on page 1.
  o[20] = "<< /FT /Tx /T (f) /Kids [24 0 R] /AA << /K << /S /GoTo /D [7 0 R /Fit] >> >> >>";
  // A link by page index (page 5), and one by name to its own part's page 2
  // whose enter action leads to page 5.
  o[21] = "<< /Type /Annot /Subtype /Link /Rect [0 0 20 20] /A << /S /GoTo /D [4 /Fit] >> >>";
  o[22] = "<< /Type /Annot /Subtype /Link /Rect [20 20 40 40] /A << /S /GoTo /D (p2) >> "
          "/AA << /E << /S /GoTo /D [7 0 R /XYZ 0 100 0] >> >> >>";
  // A widget whose action runs a script, then goes to page 5 by name.
  o[23] = "<< /Type /Annot /Subtype /Widget /Parent 21 0 R /Rect [40 40 90 60] /P 3 0 R "
          "/AA << /D << /S /JavaScript /JS (app.alert(1);) /Next << /S /GoTo /D (p5) >> >> >> >>";
  for (int i = 24; i < 29; ++i) o[size_t(i)] = "null";
  o[29] = "<< /S /GoTo /D [5 0 R /Fit] >>";  // the catalog's: page 3
  o[30] = "<< /S /GoTo /D [8 0 R /Fit] >>";  // the open action: page 6
  // Shared by pages 1 and 5: to page 3, then a named action and a launch.
  o[31] = "<< /S /GoTo /D [5 0 R /Fit] /Next [<< /S /Named /N /NextPage >> << /S /Launch /F (x.pdf) >>] >>";
  // Another file's page, then page 6.
  o[32] = "<< /S /GoToR /F (other.pdf) /D [0 /Fit] /Next << /S /GoTo /D [8 0 R /Fit] >> >>";
  st::writeRawPdf(file, o);
}

// Every action dictionary the part reaches from its trailer.
std::vector<TPDFDictionary*> actionsOf(graph::Doc& doc) {
  std::vector<TPDFDictionary*> found;
  std::unordered_set<const TPDFObject*> seen;
  std::vector<TPDFObject*> stack{doc.reader().Trailer};
  while (!stack.empty()) {
    TPDFObject* o = doc.resolve(stack.back());
    stack.pop_back();
    if (!o || !seen.insert(o).second) continue;
    if (TPDFArray* a = asArray(o)) {
      for (TPDFObject* it : a->FArray)
        if (it) stack.push_back(it);
    } else if (TPDFDictionary* d = asDictionary(o)) {
      if (d->PDFNameByName("S") && getTypeName(d) != "StructElem") found.push_back(d);
      for (TPDFObject* it : d->FArrayValue)
        if (it) stack.push_back(it);
    }
  }
  return found;
}

std::string text(TPDFObject* o) {
  TPDFString* s = o && o->getType() == PDF_STRING ? static_cast<TPDFString*>(o) : nullptr;
  return s ? std::string(s->Value()) : std::string();
}

// "file:index" of each GoToR action of a part, sorted; and whether every
// go-to action of it leads to a page of the part, a name the part's tree
// holds, or nowhere (null).
struct PartActions {
  std::vector<std::string> remote;
  std::vector<std::string> strayGoTo;
  std::vector<std::string> names;  // destinations left as names
};

PartActions partActions(const std::string& file) {
  graph::Doc doc(file);
  PartActions out;
  for (TPDFDictionary* a : actionsOf(doc)) {
    const std::string s = a->PDFNameByName("S")->Value();
    TPDFObject* d = doc.resolve(a->ValueByName("D"));
    if (s == "GoToR") {
      TPDFArray* dest = asArray(d);
      TPDFNumber* idx = dest ? asNumber(dest->getItems(0)) : nullptr;
      out.remote.push_back(text(doc.resolve(a->ValueByName("F"))) + ":" + (idx ? std::to_string(idx->Value()) : "?"));
    } else if (s == "GoTo") {
      if (d && d->getType() == PDF_STRING) {
        out.names.push_back(text(d));
        continue;
      }
      TPDFArray* dest = asArray(d);
      TPDFObject* first = dest ? dest->getItems(0) : nullptr;
      const bool page = first && first->getType() == PDF_REFERENCE && doc.pageOf(first->objectNumber()) > 0;
      const bool null = first && first->getType() == PDF_NULL;
      if (!page && !null) out.strayGoTo.push_back(file);
    }
  }
  std::sort(out.remote.begin(), out.remote.end());
  std::sort(out.names.begin(), out.names.end());
  return out;
}

struct ActionCase {
  bool fixLinks;
  bool lin;
  // Per part: its GoToR actions as "file:page index".
  std::vector<std::vector<std::string>> remote;
};

class SplitActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(SplitActions, EveryActionLeadsToAPageThePartWritesOrOpensItsPart) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const ActionCase& c = GetParam();
  TempDir dir;
  writeDocument(dir / "in.pdf");
  TSPLITparams p = st::defaults();
  p.pages = "2";
  p.FixLinks = c.fixLinks;
  p.Lin = c.lin;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  for (int part = 1; part <= 3; ++part) {
    const std::string file = dir / ("in-" + std::to_string(part) + ".pdf");
    SCOPED_TRACE(file);
    EXPECT_EQ(mt::qpdfCheck(file), 0);
    {
      graph::Doc doc(file);
      for (const std::string& f : graph::danglingAndOrphans(doc))
        if (f.find("names no object") != std::string::npos) ADD_FAILURE() << f;
    }
    const PartActions a = partActions(file);
    EXPECT_EQ(a.remote, c.remote[size_t(part - 1)]);
    EXPECT_TRUE(a.strayGoTo.empty());
    // A link to its own part's page keeps its name with -fixlinks, and the
    // part's name tree holds the name; without, it becomes explicit.
    if (part == 1) {
      EXPECT_EQ(a.names, c.fixLinks ? std::vector<std::string>{"p2"} : std::vector<std::string>{});
    }
  }
}

// Page 1's part: the shared open action (page 3: part 2), the close
// action's chained go-to (page 6: part 3, second page), the link by index,
// the link's enter action, the widget's chained go-to and the field's
// keystroke action (page 5: part 3, first page), the catalog's action (page
// 3), and the action into another file as it was. Page 5's part: the shared
// action and the catalog's. Without -fixlinks nothing leads into a part.
const std::vector<std::vector<std::string>> kFixed = {
    {"in-2.pdf:0", "in-2.pdf:0", "in-3.pdf:0", "in-3.pdf:0", "in-3.pdf:0", "in-3.pdf:0", "in-3.pdf:1",
     "other.pdf:0"},
    {},
    {"in-2.pdf:0", "in-2.pdf:0"}};
const std::vector<std::vector<std::string>> kUnfixed = {{"other.pdf:0"}, {}, {}};

INSTANTIATE_TEST_SUITE_P(Table, SplitActions,
                         ::testing::Values(ActionCase{false, false, kUnfixed}, ActionCase{true, false, kFixed},
                                           ActionCase{false, true, kUnfixed}, ActionCase{true, true, kFixed}),
                         [](const auto& info) {
                           return std::string(info.param.fixLinks ? "fixlinks" : "plain") +
                                  (info.param.lin ? "_lin" : "");
                         });

}  // namespace
