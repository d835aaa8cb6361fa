// Hostile files and the fuzzer's findings, through the object: each ends in
// an openPDF code or in facts, members fail cleanly at worst.
#include <algorithm>
#include <filesystem>

#include "info_fixtures.h"

using namespace qauto;
using it::InfoTest;

namespace {

// Every member and every item; a member may fail, but only with a status.
void readEverything(IDispatchObj* q) {
  auto tryGet = [&](auto&& fn) {
    try {
      fn();
    } catch (const AutomationError& e) {
      EXPECT_TRUE(failed(e.hr));
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  };
  for (const char* name : {"PDFVersion", "PageCount", "documentTitle", "creationDate", "Metadata", "pageMode",
                           "openMagnification", "openAtPage", "PDFPermissions", "hasBookmarks"})
    tryGet([&] { getProperty(q, name); });
  tryGet([&] {
    const int32_t n = getProperty(q, "FontCount").i4();
    for (int32_t i = 1; i <= n; ++i) getProperty(getProperty(q, "Fonts", {Variant(i)}).dispatch(), "Name");
  });
  tryGet([&] {
    const int32_t n = std::min(getProperty(q, "PageCount").i4(), 2000);
    for (int32_t i = 1; i <= n; ++i) getProperty(q, "Pages", {Variant(i)});
  });
  tryGet([&] {
    const int32_t n = getProperty(q, "BookmarkCount").i4();
    for (int32_t i = 1; i <= n; ++i) getProperty(getProperty(q, "Bookmark", {Variant(i)}).dispatch(), "Title");
  });
}

}  // namespace

TEST_F(InfoTest, FuzzFindingsAndHostileFilesReplay) {
  const std::filesystem::path dir = JT_SOURCE_DIR "/tests/fixtures/info/fuzz";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  auto q = create();
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const int32_t ret = open(q.get(), file.string());
    EXPECT_TRUE(ret == 0 || ret == 2 || ret == 22) << ret;
    if (ret == 0) readEverything(q.get());
  }
}

// A decompression bomb as XMP: the text is dropped at its ceiling, the
// stream still counts.
TEST_F(InfoTest, MetadataPastItsCeilingIsEmpty) {
  auto q = create();
  ASSERT_EQ(open(q.get(), JT_SOURCE_DIR "/tests/fixtures/info/fuzz/hostile-xmp-bomb.pdf"), 0);
  EXPECT_EQ(get(q.get(), "hasMetadata").boolVal(), VARIANT_TRUE);
  EXPECT_EQ(get(q.get(), "Metadata").bstr(), "");
}
