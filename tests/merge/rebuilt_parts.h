// Parts of a document the writer rebuilds from what they hold instead of
// copying them node for node: name and ID trees (however the input split
// them into Kids, one Names array comes out), the named destinations (the
// catalog's Dests dictionary joins the Dests name tree) and the page labels
// (the fewest ranges that give every page its label). The walks in step
// compare these by content: the entries of a tree by key, the label page
// by page. Read through an adapter M of the walk's own document model:
//   using Ref = ...;                       a value as held; nullptr: none
//   Ref catalog();
//   Ref get(Ref dict, const char* key);    entry of the dictionary dict stands for
//   std::vector<Ref> items(Ref array);     items of the array it stands for
//   std::vector<std::pair<std::string, Ref>> entries(Ref dict);  keys as text
//   bool text(Ref v, std::string&);        a string as text, whatever its encoding
//   bool number(Ref v, int64_t&);
//   bool name(Ref v, std::string&);        without the slash
//   const void* identity(Ref v);           the object v stands for
//   int pageCount();
#pragma once

#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rebuilt {

// How a walk in step treats key of a dictionary of scope: node for node,
// as a tree compared by its entries, or not at all (the catalog's step
// compares the named destinations and labels). namesDict: the dictionary is
// the catalog's Names.
enum class Part { InStep, Tree, AtCatalog };
inline Part partOf(const std::string& scope, const std::string& key, bool catalog, bool namesDict) {
  if ((catalog && (key == "Dests" || key == "PageLabels")) || (namesDict && key == "Dests")) return Part::AtCatalog;
  if (namesDict || (scope == "StructTreeRoot" && key == "IDTree")) return Part::Tree;
  return Part::InStep;
}

// The entries of a name tree (leafKey "Names") or number tree ("Nums") by
// key, read through its Kids; the first entry of a key wins.
template <class M>
std::map<std::string, typename M::Ref> treeEntries(M& m, typename M::Ref root, const char* leafKey) {
  std::map<std::string, typename M::Ref> entries;
  std::unordered_set<const void*> visited;
  std::vector<typename M::Ref> stack{root};
  while (!stack.empty() && visited.size() < 100000) {
    typename M::Ref node = stack.back();
    stack.pop_back();
    const void* id = m.identity(node);
    if (!id || !visited.insert(id).second) continue;
    if (typename M::Ref kids = m.get(node, "Kids")) {
      std::vector<typename M::Ref> k = m.items(kids);
      for (auto it = k.rbegin(); it != k.rend(); ++it) stack.push_back(*it);
      continue;
    }
    const std::vector<typename M::Ref> leaf = m.items(m.get(node, leafKey));
    for (size_t i = 0; i + 1 < leaf.size(); i += 2) {
      std::string key;
      int64_t n = 0;
      if (m.number(leaf[i], n)) {
        key = std::to_string(n);
      } else if (!m.text(leaf[i], key)) {
        continue;
      }
      entries.emplace(key, leaf[i + 1]);
    }
  }
  return entries;
}

// The named destinations: the Dests name tree's and the catalog's Dests
// dictionary's (the tree's entry wins a name in both).
template <class M>
std::map<std::string, typename M::Ref> namedDestinations(M& m) {
  std::map<std::string, typename M::Ref> dests = treeEntries(m, m.get(m.get(m.catalog(), "Names"), "Dests"), "Names");
  for (const auto& [key, value] : m.entries(m.get(m.catalog(), "Dests"))) dests.emplace(key, value);
  return dests;
}

// Whether the Names dictionary names holds nothing but a Dests tree (what
// the catalog's Dests dictionary of an input without Names becomes).
template <class M>
bool holdsOnlyDests(M& m, typename M::Ref names) {
  const auto e = m.entries(names);
  return e.size() == 1 && e[0].first == "Dests";
}

// The label every page shows: style, prefix and, with a style, number.
template <class M>
std::vector<std::string> pageLabels(M& m) {
  std::map<int64_t, typename M::Ref> ranges;
  for (const auto& [key, label] : treeEntries(m, m.get(m.catalog(), "PageLabels"), "Nums")) {
    int64_t k = -1;
    const auto [end, err] = std::from_chars(key.data(), key.data() + key.size(), k);
    if (err == std::errc() && end == key.data() + key.size() && k >= 0 && m.identity(label)) ranges.emplace(k, label);
  }
  std::vector<std::string> labels;
  for (int64_t page = 0; page < m.pageCount(); ++page) {
    auto it = ranges.upper_bound(page);
    if (it == ranges.begin()) {
      labels.push_back("D () " + std::to_string(page + 1));
      continue;
    }
    --it;
    std::string style, prefix;
    const bool styled = m.name(m.get(it->second, "S"), style);
    m.text(m.get(it->second, "P"), prefix);
    std::string label = style + " (" + prefix + ")";
    if (styled) {
      int64_t start = 1;
      m.number(m.get(it->second, "St"), start);
      label += " " + std::to_string(start + page - it->first);
    }
    labels.push_back(label);
  }
  return labels;
}

// The entries of two trees by key: walk(src value, out value, key) for a
// key in both; fault(text) for an entry dropped (unless its value is empty)
// or added.
template <class Ref, class Empty, class Walk, class Fault>
void matchEntries(const std::map<std::string, Ref>& src, const std::map<std::string, Ref>& out, Empty&& empty,
                  Walk&& walk, Fault&& fault) {
  for (const auto& [key, value] : src) {
    auto it = out.find(key);
    if (it != out.end()) {
      walk(value, it->second, key);
    } else if (!empty(value)) {
      fault("entry (" + key + ") dropped");
    }
  }
  for (const auto& entry : out)
    if (!src.count(entry.first)) fault("entry (" + entry.first + ") added");
}

// The first page whose label the output changed; empty when none.
template <class M>
std::string labelDifference(M& source, M& output) {
  const std::vector<std::string> src = pageLabels(source), out = pageLabels(output);
  for (size_t i = 0; i < src.size() && i < out.size(); ++i)
    if (src[i] != out[i]) return "page " + std::to_string(i + 1) + " shows " + out[i] + " for " + src[i];
  return {};
}

}  // namespace rebuilt
