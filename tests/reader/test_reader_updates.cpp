// Updated, linearized-then-updated and cut-short files open whole: every page
// and outline item and the newest Info title, as qpdf reads them where it
// reads them whole.
#include <gtest/gtest.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "common/update_fixtures.h"
#include "merge_fixtures.h"
#include "pdf_reader.h"
#include "qpdf_json.h"
#include "reader/test_xref_builder.h"

namespace {

using update_fixtures::kRows;

struct WalkedItem {
  int depth;
  std::string title;
  int page;  // 0 when the destination names no page
};

// The outline as the reader resolves it, parent before kids.
std::vector<WalkedItem> updatedFileOutline(TPDFReader& r) {
  std::unordered_map<int32_t, int> pageIndex;
  for (int32_t p = 1; p <= r.getNumberOfPages(); ++p)
    if (TPDFDictionary* d = r.getPageObject(p)) pageIndex[d->objectNumber()] = p;
  std::vector<WalkedItem> items;
  std::unordered_set<const TPDFObject*> seen;
  std::function<void(TPDFObject*, int)> walk = [&](TPDFObject* first, int depth) {
    for (auto* it = asDictionary(r.getDirectPDFObject(first, false)); it && seen.insert(it).second;
         it = asDictionary(r.getDirectPDFObject(it->ValueByName("Next"), false))) {
      WalkedItem w{depth, "", 0};
      if (TPDFObject* t = r.getDirectPDFObject(it->ValueByName("Title"), false); t && t->getType() == PDF_STRING)
        w.title = static_cast<TPDFString*>(t)->Value();
      TPDFObject* dest = r.getDirectPDFObject(it->ValueByName("Dest"), false);
      if (dest && dest->getType() == PDF_ARRAY && static_cast<TPDFArray*>(dest)->itemCount() > 0) {
        TPDFObject* page = r.getDirectPDFObject(static_cast<TPDFArray*>(dest)->getItems(0), false);
        if (page && pageIndex.count(page->objectNumber())) w.page = pageIndex[page->objectNumber()];
      }
      items.push_back(w);
      walk(it->ValueByName("First"), depth + 1);
    }
  };
  if (r.Outlines) walk(r.Outlines->ValueByName("First"), 0);
  return items;
}

std::string updatedFileTitle(TPDFReader& r) {
  auto* info = asDictionary(r.getDirectPDFObject(r.Trailer ? r.Trailer->ValueByName("Info") : nullptr, false));
  TPDFObject* t = info ? r.getDirectPDFObject(info->ValueByName("Title"), false) : nullptr;
  return t && t->getType() == PDF_STRING ? static_cast<TPDFString*>(t)->Value() : "";
}

}  // namespace

TEST(ReaderUpdates, EveryPageAndOutlineItemOpens) {
  const bool qpdf = mt::haveTool("qpdf");
  for (const update_fixtures::Row& row : kRows) {
    SCOPED_TRACE(row.file);
    const std::string path = update_fixtures::path(row);
    // As the merge and split open a file, and as the info object does.
    for (const bool partial : {false, true}) {
      TObjectHeap heap;
      TObjectScope scope(heap);
      std::unique_ptr<TPDFReader> r;
      try {
        r = std::make_unique<TPDFReader>(path, "", partial, -1, partial, 1);
      } catch (const EPDFError& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      ASSERT_EQ(r->getNumberOfPages(), row.pages);
      for (int32_t p = 1; p <= row.pages; ++p) {
        TPDFDictionary* page = r->getPageObject(p);
        ASSERT_NE(page, nullptr) << p;
        EXPECT_EQ(getTypeName(page), "Page") << p;
      }
      update_fixtures::expectOutline(updatedFileOutline(*r));
      EXPECT_EQ(updatedFileTitle(*r), row.title);
    }

    // The scan rebuilds the table exactly where the final section is lost
    // (the linearized file's main section is cut off: its reading fails).
    xreftest::XrefRun x(TPDFByteSource::CreateFromFile(path));
    x.open();
    EXPECT_EQ(!x.readError.empty(), row.rebuilt) << x.readError;

    if (qpdf) {
      EXPECT_EQ(mt::pageCount(path), row.qpdfPages);
      if (row.qpdfPages < 0) continue;
      update_fixtures::expectOutline(qjson::Doc(path).outline());
    }
  }
}
