// Classes and numbers of linearized output, computed from the object graph.
#include "pdf_lin_plan.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "pdf_exception.h"

// Named, not anonymous: batched (unity) compilation puts files together.
namespace linplan_impl {

// What reaches one object.
struct TUsers {
  bool root = false;
  bool outlines = false;
  bool openDoc = false;
  bool firstPage = false;
  int32_t otherPages = 0;
  int32_t onePage = -1;
  int32_t thumbs = 0;
  int32_t others = 0;
};

bool isOpeningKey(const std::string& k) {
  return k == "ViewerPreferences" || k == "PageMode" || k == "Threads" || k == "OpenAction" ||
         k == "AcroForm";
}

class TPlanner {
 public:
  explicit TPlanner(TLinGraph& g) : g_(g) {
    if (g_.bound < 1) g_.bound = 1;
    const size_t n = static_cast<size_t>(g_.bound);
    nodes_.resize(n);
    loaded_.assign(n, false);
    stamp_.assign(n, 0);
    users_.resize(n);
  }

  TLinPlan run();

 private:
  const TLinNode& node(int32_t n) {
    if (!loaded_[n]) {
      loaded_[n] = true;
      nodes_[n] = g_.load(n);
    }
    return nodes_[n];
  }
  bool valid(int32_t n) const { return n > 0 && n < g_.bound; }

  // Walks from the given numbers; visit(n) is called once per object reached.
  // A page dictionary is entered only as the walk's own start page. A walk
  // that goes on (`resume`) skips what the previous walk reached.
  template <class Visit>
  void walk(const std::vector<int32_t>& start, int32_t startPage, Visit visit, bool resume = false) {
    if (!resume) ++walkId_;
    stack_.clear();
    for (auto it = start.rbegin(); it != start.rend(); ++it) stack_.push_back(*it);
    while (!stack_.empty()) {
      const int32_t n = stack_.back();
      stack_.pop_back();
      if (!valid(n) || stamp_[n] == walkId_) continue;
      const TLinNode& nd = node(n);
      if (!nd.exists) continue;
      if ((nd.isPage || isPageObj_[n]) && n != startPage) continue;
      stamp_[n] = walkId_;
      visit(n);
      for (auto it = nd.refs.rbegin(); it != nd.refs.rend(); ++it) stack_.push_back(*it);
    }
  }

  TLinGraph& g_;
  std::vector<TLinNode> nodes_;
  std::vector<bool> loaded_;
  std::vector<uint32_t> stamp_;
  std::vector<bool> isPageObj_;
  uint32_t walkId_ = 0;
  std::vector<int32_t> stack_;
  std::vector<TUsers> users_;
};

TLinPlan TPlanner::run() {
  TLinPlan plan;
  const int32_t npages = static_cast<int32_t>(g_.pages.size());
  if (npages == 0) throw EPDFError("The document has no pages");
  isPageObj_.assign(static_cast<size_t>(g_.bound), false);
  for (int32_t p : g_.pages) {
    if (!valid(p) || !node(p).exists) throw EPDFError("A page is not an object of its own");
    if (isPageObj_[p]) throw EPDFError("The page tree names one page object twice");
    isPageObj_[p] = true;
  }
  if (!valid(g_.catalog) || !node(g_.catalog).exists) throw EPDFError("The document has no catalog");

  // Users. Each page walk keeps the objects it reaches.
  std::vector<std::vector<int32_t>> reach(static_cast<size_t>(npages));
  for (int32_t i = 0; i < npages; ++i) {
    const int32_t p = g_.pages[static_cast<size_t>(i)];
    std::vector<int32_t>& r = reach[static_cast<size_t>(i)];
    walk({p}, p, [&](int32_t n) {
      r.push_back(n);
      TUsers& u = users_[n];
      if (i == 0) {
        u.firstPage = true;
      } else {
        ++u.otherPages;
        u.onePage = i;
      }
    });
    // The thumbnail has what the page's own walk left: an object both reach
    // is the page's, as the checker sees it.
    const std::vector<int32_t> thumb = node(p).thumbRefs;
    if (!thumb.empty()) walk(thumb, 0, [&](int32_t n) { ++users_[n].thumbs; }, true);
    std::sort(r.begin(), r.end());
  }
  users_[g_.catalog].root = true;
  for (const auto& [key, refs] : g_.catalogKeys) {
    if (key == "Outlines") {
      walk(refs, 0, [&](int32_t n) { users_[n].outlines = true; });
    } else if (isOpeningKey(key)) {
      walk(refs, 0, [&](int32_t n) { users_[n].openDoc = true; });
    } else {
      walk(refs, 0, [&](int32_t n) { ++users_[n].others; });
    }
  }
  if (!g_.infoRefs.empty()) walk(g_.infoRefs, 0, [&](int32_t n) { ++users_[n].others; });

  const size_t bound = static_cast<size_t>(g_.bound);
  plan.cls.assign(bound, TLinClass::None);
  plan.ownerPage.assign(bound, -1);
  plan.newNumber.assign(bound, 0);
  for (size_t n = 1; n < bound; ++n) {
    const TUsers& u = users_[n];
    TLinClass c = TLinClass::None;
    if (u.root) {
      c = TLinClass::Catalog;
    } else if (u.outlines) {
      c = TLinClass::Outline;
    } else if (u.openDoc) {
      c = TLinClass::OpenDoc;
    } else if (u.firstPage) {
      c = TLinClass::FirstPage;
    } else if (u.otherPages == 1 && u.others == 0 && u.thumbs == 0) {
      c = TLinClass::PageOwn;
      plan.ownerPage[n] = u.onePage;
    } else if (u.otherPages > 1) {
      c = TLinClass::Shared;
    } else if (u.otherPages > 0 || u.others > 0 || u.thumbs > 0) {
      c = TLinClass::Other;
    }
    plan.cls[n] = c;
  }

  int64_t next = 0;
  plan.oldNumber.push_back(0);
  auto assign = [&](int32_t old) {
    if (++next >= std::numeric_limits<int32_t>::max() - 16) throw EPDFError("Too many objects to number");
    plan.newNumber[static_cast<size_t>(old)] = static_cast<int32_t>(next);
    plan.oldNumber.push_back(old);
    return static_cast<int32_t>(next);
  };
  auto made = [&]() {
    if (++next >= std::numeric_limits<int32_t>::max() - 16) throw EPDFError("Too many objects to number");
    plan.oldNumber.push_back(0);
    return static_cast<int32_t>(next);
  };

  // Later pages' runs.
  std::vector<std::vector<int32_t>> own(static_cast<size_t>(npages));
  for (size_t n = 1; n < bound; ++n) {
    if (plan.cls[n] == TLinClass::PageOwn && !isPageObj_[n]) {
      own[static_cast<size_t>(plan.ownerPage[n])].push_back(static_cast<int32_t>(n));
    }
  }
  plan.pageRuns.resize(static_cast<size_t>(npages - 1));
  for (int32_t i = 1; i < npages; ++i) {
    const int32_t p = g_.pages[static_cast<size_t>(i)];
    if (plan.cls[p] != TLinClass::PageOwn) {
      // A page reached from elsewhere than its own walk cannot head its run.
      throw EPDFError("Page " + std::to_string(i + 1) + " is used outside its own page");
    }
    auto& run = plan.pageRuns[static_cast<size_t>(i - 1)];
    run.push_back(assign(p));
    for (int32_t o : own[static_cast<size_t>(i)]) run.push_back(assign(o));
  }

  // The shared run, in the order the pages first use its objects.
  for (int32_t i = 1; i < npages; ++i) {
    for (int32_t o : reach[static_cast<size_t>(i)]) {
      if (plan.cls[o] == TLinClass::Shared && plan.newNumber[o] == 0) {
        const int32_t nn = assign(o);
        if (plan.sharedFirst == 0) plan.sharedFirst = nn;
        ++plan.sharedCount;
      }
    }
  }

  // The outline group: the root first.
  std::vector<int32_t> outlineOld;
  int32_t outlineRootOld = 0;
  for (const auto& [key, refs] : g_.catalogKeys) {
    if (key == "Outlines" && !refs.empty() && valid(refs.front()) &&
        plan.cls[refs.front()] == TLinClass::Outline) {
      outlineRootOld = refs.front();
    }
  }
  if (outlineRootOld > 0) {
    outlineOld.push_back(outlineRootOld);
    for (size_t n = 1; n < bound; ++n) {
      if (plan.cls[n] == TLinClass::Outline && static_cast<int32_t>(n) != outlineRootOld) {
        outlineOld.push_back(static_cast<int32_t>(n));
      }
    }
  }
  plan.outlinesFirst = g_.useOutlines && outlineRootOld > 0;
  if (!plan.outlinesFirst) {
    for (int32_t o : outlineOld) plan.outlineObjs.push_back(assign(o));
  }

  // Other objects; with object streams the packable ones no page reaches
  // go into the packed block.
  std::vector<int32_t> packed;
  for (size_t n = 1; n < bound; ++n) {
    const TLinClass c = plan.cls[n];
    // An outline object outside the group's walk order (no root) joins the rest.
    const bool looseOutline = c == TLinClass::Outline && outlineRootOld == 0;
    if (c != TLinClass::Other && !looseOutline) continue;
    const TUsers& u = users_[n];
    if (g_.objectStreams && nodes_[n].packable && !isPageObj_[n] && u.otherPages == 0 && !u.firstPage &&
        u.thumbs == 0 && !looseOutline) {
      packed.push_back(static_cast<int32_t>(n));
    } else {
      assign(static_cast<int32_t>(n));
    }
  }
  if (g_.objectStreams) {
    const size_t streams = (packed.size() + kLinObjectsPerStream - 1) / kLinObjectsPerStream;
    for (size_t s = 0; s < streams; ++s) plan.objStreams.push_back(made());
    plan.mainXrefStream = made();
    plan.objStreamContents.resize(streams);
    for (size_t k = 0; k < packed.size(); ++k) {
      const int32_t nn = assign(packed[k]);
      if (k == 0) plan.packedFirst = nn;
      plan.objStreamContents[k / kLinObjectsPerStream].push_back(nn);
    }
  }
  plan.mainMax = static_cast<int32_t>(next);

  // The first-page section.
  plan.linDict = made();
  plan.firstPageObj = assign(g_.pages[0]);
  for (int32_t o : reach[0]) {
    if (plan.cls[o] == TLinClass::FirstPage && o != g_.pages[0]) assign(o);
  }
  if (plan.outlinesFirst) {
    for (int32_t o : outlineOld) plan.outlineObjs.push_back(assign(o));
  }
  // Reached from page 1 but classed otherwise (the catalog, opening objects,
  // outlines) stay out of the run; anything of the first page's class that
  // page 1's walk did not list cannot exist.
  plan.firstPageCount = static_cast<int32_t>(next) - plan.firstPageObj + 1;
  plan.catalog = assign(g_.catalog);
  plan.openingObjs.push_back(plan.catalog);
  for (size_t n = 1; n < bound; ++n) {
    if (plan.cls[n] == TLinClass::OpenDoc) plan.openingObjs.push_back(assign(static_cast<int32_t>(n)));
  }
  if (g_.hasEncrypt) {
    plan.encrypt = made();
    plan.openingObjs.push_back(plan.encrypt);
  }
  plan.hint = made();
  if (g_.objectStreams) plan.firstXrefStream = made();
  if (plan.outlineRoot == 0 && !plan.outlineObjs.empty()) plan.outlineRoot = plan.outlineObjs.front();

  // Shared-table entries of each later page: first-page entries are O + i,
  // shared ones follow in number order.
  plan.pageShared.resize(static_cast<size_t>(npages));
  for (int32_t i = 1; i < npages; ++i) {
    auto& ids = plan.pageShared[static_cast<size_t>(i)];
    for (int32_t o : reach[static_cast<size_t>(i)]) {
      const int32_t nn = plan.newNumber[o];
      if (plan.cls[o] == TLinClass::Shared) {
        ids.push_back(plan.firstPageCount + (nn - plan.sharedFirst));
      } else if (nn >= plan.firstPageObj && nn < plan.firstPageObj + plan.firstPageCount) {
        ids.push_back(nn - plan.firstPageObj);
      }
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  }
  return plan;
}

}  // namespace linplan_impl

TLinPlan planLinearization(TLinGraph& graph) {
  linplan_impl::TPlanner planner(graph);
  return planner.run();
}
