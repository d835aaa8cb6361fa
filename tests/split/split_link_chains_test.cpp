// -fixlinks on links whose action goes on through a Next chain: every link
// leaves with its part, whatever its chain does (loops back to itself or to
// the first action, branches through a Next array, runs past the depth
// bound), each chained go-to into another part opens that part, in order, and
// a chain that loops or runs too deep ends at the last action kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qpdf_json.h"
#include "split_test_util.h"

namespace {

using mt::TempDir;

// One action of a chain: "G<n>" a go-to to page n, "U" a web link, "N" a
// named action. next: the indexes (in the chain) its Next names; asArray:
// Next is an array even with one entry.
struct Act {
  std::string kind;
  std::vector<int> next;
  bool asArray = false;
};

struct ChainCase {
  std::string name;
  int page;  // the page the link is on
  std::vector<Act> acts;  // acts[0] is the link's action
  // The chain as the part holding the link writes it (see chainShape).
  std::string want;
};

// A line of actions of the given kinds, each the Next of the one before.
std::vector<Act> line(const std::vector<std::string>& kinds) {
  std::vector<Act> acts;
  for (size_t i = 0; i < kinds.size(); ++i)
    acts.push_back({kinds[i], i + 1 < kinds.size() ? std::vector<int>{int(i) + 1} : std::vector<int>{}});
  return acts;
}

// n go-to actions into the other two parts in turn (pages 3, 5, 3, ...).
std::vector<std::string> remoteKinds(int n) {
  std::vector<std::string> k;
  for (int i = 0; i < n; ++i) k.push_back(i % 2 ? "G5" : "G3");
  return k;
}

std::string joined(const std::vector<std::string>& steps) {
  std::string s;
  for (const std::string& t : steps) s += (s.empty() ? "" : " > ") + t;
  return s;
}

// What part 1 writes for remoteKinds(n).
std::string remoteShape(int n) {
  std::vector<std::string> s;
  for (int i = 0; i < n; ++i) s.push_back(i % 2 ? "GoToR(in-3.pdf:0)" : "GoToR(in-2.pdf:0)");
  return joined(s);
}

// Parts of two pages: pages 1-2, 3-4 and 5-6. Within the bound a chain keeps
// 65 actions: the link's own and 64 chained.
std::vector<ChainCase> cases() {
  // A go-to to its own part's page, 68 named actions, a go-to into part 3.
  std::vector<std::string> ownThenFar{"G2"};
  ownThenFar.insert(ownThenFar.end(), 68, "N");
  ownThenFar.push_back("G5");
  std::vector<std::string> ownKept{"GoTo(p2)"};
  ownKept.insert(ownKept.end(), 64, "Named(NextPage)");
  return {
      {"plain", 1, line({"G5", "G4", "U"}), "GoToR(in-3.pdf:0) > GoToR(in-2.pdf:1) > URI"},
      {"loop_to_itself", 1, {{"G5", {1}}, {"G3", {1}}}, "GoToR(in-3.pdf:0) > GoToR(in-2.pdf:0)"},
      {"first_loops_to_itself", 1, {{"G5", {0}}}, "GoToR(in-3.pdf:0)"},
      {"loop_to_first", 1, {{"G5", {1}}, {"U", {2}}, {"G6", {0}}},
       "GoToR(in-3.pdf:0) > URI > GoToR(in-3.pdf:1)"},
      {"first_not_remote_loop_to_first", 1, {{"U", {1}}, {"G5", {0}}}, "URI > GoToR(in-3.pdf:0)"},
      // The named action is reached twice, never looping: its second way
      // stays a way to the same action.
      {"array_with_loop", 1, {{"G5", {1, 2}, true}, {"N", {}}, {"G4", {0, 1}, true}},
       "GoToR(in-3.pdf:0) > [Named(NextPage), GoToR(in-2.pdf:1) > [Named(NextPage)]]"},
      {"array_of_one_looping", 1, {{"G5", {1}, true}, {"G6", {0}, true}},
       "GoToR(in-3.pdf:0) > [GoToR(in-3.pdf:1)]"},
      {"ten", 1, line(remoteKinds(10)), remoteShape(10)},
      {"at_bound", 1, line(remoteKinds(65)), remoteShape(65)},
      {"past_bound", 1, line(remoteKinds(70)), remoteShape(65)},
      // Only what lies past the bound leads into another part: the chain
      // ends at the bound, and the link stays.
      {"far_remote_past_bound", 1, line(ownThenFar), joined(ownKept)},
      {"mixed", 1, line({"G3", "U", "N", "G1", "G6", "U"}),
       "GoToR(in-2.pdf:0) > URI > Named(NextPage) > GoTo(p1) > GoToR(in-3.pdf:1) > URI"},
      // A clean chain that loops needs no fixing and stays as it is.
      {"clean_loop_after_remote", 1, {{"G5", {1}}, {"U", {1}}}, "GoToR(in-3.pdf:0) > URI > loop"},
      {"from_part_three_loop", 5, {{"G1", {1}}, {"G4", {0}}}, "GoToR(in-1.pdf:0) > GoToR(in-2.pdf:1)"},
  };
}

std::string rectOf(int i) {
  const int x = 10 + 12 * (i % 15), y = 10 + 12 * (i / 15);
  return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 10) + " " + std::to_string(y + 10);
}

std::string actionText(const Act& a, const std::vector<int>& numbers) {
  std::string s;
  if (a.kind[0] == 'G') s = "/S /GoTo /D [" + std::to_string(2 + std::stoi(a.kind.substr(1))) + " 0 R /Fit]";
  if (a.kind == "U") s = "/S /URI /URI (http://example.invalid/)";
  if (a.kind == "N") s = "/S /Named /N /NextPage";
  if (!a.next.empty()) {
    std::string refs;
    for (int n : a.next) refs += std::to_string(numbers[size_t(n)]) + " 0 R ";
    s += a.next.size() > 1 || a.asArray ? " /Next [" + refs + "]" : " /Next " + refs;
  }
  return "<< " + s + " >>";
}

// Six pages (objects 3-8) of the cases' links, each action an object of its own.
void writeDocument(const std::string& file, const std::vector<ChainCase>& cs) {
  std::vector<std::string> o(14);
  o[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  o[1] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>";
  std::map<int, std::string> annots;
  for (size_t c = 0; c < cs.size(); ++c) {
    std::vector<int> numbers;
    for (size_t i = 0; i < cs[c].acts.size(); ++i) numbers.push_back(int(o.size() + i) + 1);
    for (const Act& a : cs[c].acts) o.push_back(actionText(a, numbers));
    o.push_back("<< /Type /Annot /Subtype /Link /Rect [" + rectOf(int(c)) + "] /Border [0 0 0] /A " +
                std::to_string(numbers[0]) + " 0 R >>");
    annots[cs[c].page] += std::to_string(o.size()) + " 0 R ";
  }
  for (int p = 1; p <= 6; ++p) {
    const std::string content = "0 0 m " + std::to_string(20 * p) + " 9 l S";
    o[size_t(7 + p)] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    o[size_t(1 + p)] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(8 + p) +
                       " 0 R" + (annots.count(p) ? " /Annots [" + annots[p] + "]" : "") + " >>";
  }
  st::writeRawPdf(file, o);
}

std::string stringText(const qjson::Value* v) {
  return v && v->type == qjson::Value::Type::String && v->text.size() > 2 ? v->text.substr(2) : "?";
}

// An action chain as text: each action by its kind and target ("GoTo(pN)"
// for page N of this file, "GoToR(file:index)"), " > " before what Next
// names, "[a, b]" for a Next array, "loop" for a way back to an action
// already on the way.
std::string chainShape(const qjson::Doc& d, const qjson::Value* v, std::set<const qjson::Value*>& path) {
  const qjson::Value* a = d.dictOf(d.resolve(v));
  if (!a) return "?";
  if (path.count(a)) return "loop";
  if (path.size() > 200) return "...";
  const std::string kind = qjson::Doc::nameEntry(a, "S");
  std::string s = kind;
  const qjson::Value* dest = d.resolve(a->get("/D")).value;
  const qjson::Value* first = dest && dest->type == qjson::Value::Type::Array && !dest->items.empty()
                                  ? &dest->items[0] : nullptr;
  if (kind == "GoTo") s += "(p" + std::to_string(first ? d.pageIndexOf(qjson::refNum(first)) : -1) + ")";
  if (kind == "GoToR") s += "(" + stringText(a->get("/F")) + ":" + (first ? first->text : "?") + ")";
  if (kind == "Named") s += "(" + qjson::Doc::nameEntry(a, "N") + ")";
  const qjson::Value* next = d.resolve(a->get("/Next")).value;
  if (!next) return s;
  path.insert(a);
  if (next->type == qjson::Value::Type::Array) {
    std::string items;
    for (const qjson::Value& it : next->items) items += (items.empty() ? "" : ", ") + chainShape(d, &it, path);
    s += " > [" + items + "]";
  } else {
    s += " > " + chainShape(d, next, path);
  }
  path.erase(a);
  return s;
}

// Each link of a part as "rect: chain", sorted.
std::vector<std::string> linksOf(const std::string& file) {
  const qjson::Doc d(file);
  std::vector<std::string> links;
  for (int32_t page : d.pages()) {
    const qjson::Value* annots = d.resolve(d.dictOf(d.object(page))->get("/Annots")).value;
    if (!annots || annots->type != qjson::Value::Type::Array) continue;
    for (const qjson::Value& ref : annots->items) {
      const qjson::Value* annot = d.dictOf(d.resolve(&ref));
      if (!annot || qjson::Doc::nameEntry(annot, "Subtype") != "Link") continue;
      std::string rect;
      for (const qjson::Value& n : annot->get("/Rect")->items) rect += (rect.empty() ? "" : " ") + n.text;
      std::set<const qjson::Value*> path;
      links.push_back(rect + ": " + chainShape(d, annot->get("/A"), path));
    }
  }
  std::sort(links.begin(), links.end());
  return links;
}

class SplitLinkChains : public ::testing::TestWithParam<int32_t> {};

// Every link stays in its part with its chain fixed in order, under both
// ways of reading pages (kept in the reader's cache or read for the page).
TEST_P(SplitLinkChains, EveryLinkLeavesWithItsPartAndItsChainFixedInOrder) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const std::vector<ChainCase> cs = cases();
  TempDir dir;
  writeDocument(dir / "in.pdf", cs);
  TSPLITparams p = st::defaults();
  p.pages = "2";
  p.FixLinks = true;
  p.memUsage = GetParam();
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  std::vector<std::vector<std::string>> want(3);  // per part
  for (size_t c = 0; c < cs.size(); ++c) want[size_t((cs[c].page - 1) / 2)].push_back(cs[c].name);
  for (int part = 1; part <= 3; ++part) {
    const std::string file = dir / ("in-" + std::to_string(part) + ".pdf");
    SCOPED_TRACE(file);
    EXPECT_EQ(mt::qpdfCheck(file), 0);
    const std::vector<std::string> got = linksOf(file);
    EXPECT_EQ(got.size(), want[size_t(part - 1)].size()) << ::testing::PrintToString(got);
    for (size_t c = 0; c < cs.size(); ++c) {
      if ((cs[c].page - 1) / 2 != part - 1) continue;
      const std::string key = rectOf(int(c)) + ": ";
      const auto it = std::find_if(got.begin(), got.end(), [&](const std::string& l) { return l.rfind(key, 0) == 0; });
      if (it == got.end())
        ADD_FAILURE() << cs[c].name << ": the link is gone";
      else
        EXPECT_EQ(it->substr(key.size()), cs[c].want) << cs[c].name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, SplitLinkChains, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? std::string("cached") : std::string("temporary"); });

}  // namespace
