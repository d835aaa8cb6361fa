// Two corpus files merged into one: the bookmarks, links, named
// destinations and form fields of each input land on that input's pages of
// the output, also where both inputs use the same destination or field
// names. Read through qpdf's JSON: an outline item's target page, a link's
// destination page (explicit, named, or through a GoTo action), a named
// destination's page, a widget's page, each mapped through the page offset
// of its input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "../common/corpus_manifest.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_types.h"
#include "qpdf_json.h"

namespace fs = std::filesystem;

namespace {

struct PairInput {
  std::string file, password;
  int pages = 0;
  bool outlines = false, fields = false, links = false;  // links: to a page of the file
  std::unique_ptr<qjson::Doc> doc;
  std::vector<std::string> destNames;
};

std::vector<PairInput> pairCandidates(const fs::path& corpus) {
  std::vector<PairInput> inputs;
  for (const auto& col : corpus_manifest::readManifestColumns((corpus / "manifest.tsv").string())) {
    if (col.size() < 15 || col[3] == "NA" || col[8] == "2") continue;
    const int pages = std::stoi(col[3]);
    if (pages < 1 || pages > 40 || std::stoll(col[1]) > 1500000) continue;
    if (col[0].find('+') != std::string::npos || col[2].find_first_of(",)\"") != std::string::npos) continue;
    PairInput in;
    in.file = col[0];
    in.password = col[2];
    in.pages = pages;
    in.outlines = col[11] != "0";
    in.fields = col[12] != "0";
    inputs.push_back(std::move(in));
  }
  std::sort(inputs.begin(), inputs.end(), [](const PairInput& a, const PairInput& b) { return a.file < b.file; });
  for (PairInput& in : inputs) {
    try {
      in.doc = std::make_unique<qjson::Doc>((corpus / "files" / in.file).string(), in.password);
      in.destNames = in.doc->destinationNames();
      for (int page = 1; page <= in.pages && !in.links; ++page)
        for (int t : in.doc->linkTargets(page)) in.links = in.links || t > 0;
    } catch (const std::exception&) {
      in.doc.reset();
    }
  }
  inputs.erase(std::remove_if(inputs.begin(), inputs.end(), [](const PairInput& in) { return !in.doc; }),
               inputs.end());
  return inputs;
}

// Deterministic pairs: a file with named destinations merged with itself
// (every name collides) and with another such file, two files with links
// and one with itself, two form files, a form file with itself (every field name collides), an
// outline file with a form file.
std::vector<std::pair<size_t, size_t>> choosePairs(const std::vector<PairInput>& in) {
  std::vector<std::pair<size_t, size_t>> pairs;
  auto add = [&](size_t a, size_t b) {
    if (pairs.size() < 10 && std::find(pairs.begin(), pairs.end(), std::make_pair(a, b)) == pairs.end())
      pairs.emplace_back(a, b);
  };
  std::vector<size_t> named, links, forms, outlines;
  for (size_t i = 0; i < in.size(); ++i) {
    if (!in[i].destNames.empty()) named.push_back(i);
    if (in[i].links) links.push_back(i);
    if (in[i].fields) forms.push_back(i);
    if (in[i].outlines) outlines.push_back(i);
  }
  for (size_t k = 0; k < named.size() && k < 2; ++k) add(named[k], named[k]);
  if (named.size() >= 2) add(named[0], named[1]);
  if (links.size() >= 2) add(links[0], links[1]);
  if (!links.empty()) add(links.back(), links.back());
  if (forms.size() >= 2) add(forms[0], forms[1]);
  if (!forms.empty()) add(forms.back(), forms.back());
  if (!outlines.empty() && !forms.empty() && outlines[0] != forms[0]) add(outlines[0], forms[0]);
  if (outlines.size() >= 2) add(outlines[1], outlines.back());
  return pairs;
}

std::string outlineText(const std::vector<qjson::Doc::OutlineItem>& items, int offset) {
  std::string s;
  for (const auto& it : items)
    s += std::to_string(it.depth) + ":" + it.title + "@" + std::to_string(it.page > 0 ? it.page + offset : 0) + "\n";
  return s;
}

std::multiset<std::pair<std::string, int>> widgetPages(const qjson::Doc& d, int offset) {
  std::multiset<std::pair<std::string, int>> w;
  for (const auto& f : d.fields())
    if (f.type != "/Sig") w.insert({f.type, f.page > 0 ? f.page + offset : 0});
  return w;
}

}  // namespace

TEST(MergePairsCorpus, LinksBookmarksAndFieldsLandOnTheirInputsPages) {
  const fs::path corpus = fs::path(JT_SHARED_DIR) / "corpus";
  if (!fs::exists(corpus / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const std::vector<PairInput> inputs = pairCandidates(corpus);
  const auto pairs = choosePairs(inputs);
  ASSERT_GE(pairs.size(), 5u);
  mt::TempDir dir;
  TObjectHeap heap;
  TObjectScope scope(heap);
  auto entry = [&](const PairInput& in) {
    return mt::wholeFileEntry((corpus / "files" / in.file).string(), in.password);
  };
  for (const auto& [ia, ib] : pairs) {
    const PairInput& a = inputs[ia];
    const PairInput& b = inputs[ib];
    SCOPED_TRACE(a.file + " + " + b.file);
    const std::string out = dir / "out.pdf";
    TMERGEparams p;
    initMergeParams(p);
    TNotifyRecord notify;
    ASSERT_EQ(mergeFiles(entry(a) + "+" + entry(b), out, "", p, notify, nullptr), 0);
    const qjson::Doc o(out);
    ASSERT_EQ(static_cast<int>(o.pages().size()), a.pages + b.pages);

    EXPECT_EQ(outlineText(o.outline(), 0), outlineText(a.doc->outline(), 0) + outlineText(b.doc->outline(), a.pages));

    for (int page = 1; page <= a.pages + b.pages; ++page) {
      const bool first = page <= a.pages;
      std::vector<int> want = (first ? a : b).doc->linkTargets(first ? page : page - a.pages);
      if (!first)
        for (int& t : want)
          if (t > 0) t += a.pages;
      EXPECT_EQ(o.linkTargets(page), want) << "links of output page " << page;
    }

    // Named destinations: the first input that names a destination wins
    // the name; every other name of either input keeps its page. A catalog's
    // old-style Dests may be carried over or not.
    std::map<std::string, std::pair<int, bool>> named;  // name -> page, old-style
    for (int second = 0; second < 2; ++second)
      for (const auto& d : (second ? b : a).doc->namedDestinations())
        named.emplace(d.name, std::make_pair(d.page > 0 && second ? d.page + a.pages : d.page, d.catalogDests));
    std::map<std::string, int> got;
    for (const auto& d : o.namedDestinations()) got[d.name] = d.page;
    for (const auto& [name, want] : named) {
      auto it = got.find(name);
      if (it != got.end()) {
        EXPECT_EQ(it->second, want.first) << "named destination " << name;
      } else if (!want.second) {
        ADD_FAILURE() << "named destination " << name << " is missing";
      }
    }
    for (const auto& [name, page] : got)
      if (!named.count(name)) ADD_FAILURE() << "named destination " << name << " of no input, to page " << page;

    auto want = widgetPages(*a.doc, 0);
    for (const auto& w : widgetPages(*b.doc, a.pages)) want.insert(w);
    EXPECT_EQ(widgetPages(o, 0), want);
    fs::remove(out);
  }
}
