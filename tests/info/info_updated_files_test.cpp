// Updated, linearized-then-updated and cut-short files through the info
// object: every page, the newest title and every bookmark; files whose
// startxref points anywhere: every page.
#include <set>

#include "common/misplaced_startxref.h"
#include "common/update_fixtures.h"
#include "info_fixtures.h"

using it::InfoTest;

TEST_F(InfoTest, UpdatedFilesGiveEveryPageAndBookmark) {
  std::set<std::string> titles;
  for (const auto& item : update_fixtures::kOutline) titles.insert(item.title);
  for (const update_fixtures::Row& row : update_fixtures::kRows) {
    SCOPED_TRACE(row.file);
    auto q = create();
    ASSERT_EQ(open(q.get(), update_fixtures::path(row)), 0);
    EXPECT_EQ(get(q.get(), "PageCount").i4(), row.pages);
    EXPECT_EQ(get(q.get(), "documentTitle").bstr(), row.title);
    ASSERT_EQ(get(q.get(), "BookmarkCount").i4(), static_cast<int32_t>(titles.size()));
    std::set<std::string> got;
    for (int32_t i = 1; i <= static_cast<int32_t>(titles.size()); ++i)
      got.insert(qauto::getProperty(item(q.get(), "Bookmark", i).dispatch(), "Title").bstr());
    EXPECT_EQ(got, titles);
  }
}

// A startxref at every kind of place: the info object finds every page and
// the title, as qpdf reads the file.
TEST_F(InfoTest, MisplacedStartxrefGivesEveryPage) {
  for (const misplaced_startxref::File& f : misplaced_startxref::files()) {
    SCOPED_TRACE(f.name);
    auto q = create();
    ASSERT_EQ(open(q.get(), write(f.name, f.bytes)), 0);
    EXPECT_EQ(get(q.get(), "PageCount").i4(), f.pages);
    if (f.pages > 1) {
      EXPECT_EQ(get(q.get(), "documentTitle").bstr(), "Misplaced");
    }
  }
}
