// Separate objects on separate threads, and a long-lived object that opens
// and closes one large file many times without growing.
#include <malloc.h>

#include <thread>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "info_fixtures.h"

using namespace qauto;
using it::InfoTest;

namespace {

// Opens the file and builds every collection; the counts read.
std::vector<int32_t> inspect(IDispatchObj* q, const std::string& file) {
  std::vector<int32_t> counts;
  counts.push_back(callMethod(q, "openPDF", {Variant(file)}).i4());
  if (counts[0] != 0) return counts;
  counts.push_back(getProperty(q, "FontCount").i4());
  const int32_t pages = getProperty(q, "PageCount").i4();
  int32_t read = 0;
  for (int32_t i = 1; i <= pages; ++i)
    if (getProperty(q, "Pages", {Variant(i)}).dispatch()) ++read;
  counts.push_back(read);
  counts.push_back(getProperty(q, "BookmarkCount").i4());
  return counts;
}

// Live heap bytes. Resident memory would count the sanitizer's quarantine of
// freed blocks, which grows until its cap whatever the program keeps.
long liveHeapKb() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  return static_cast<long>(mallinfo2().uordblks / 1024);
#endif
}

}  // namespace

TEST_F(InfoTest, ObjectsOnTwoThreads) {
  const std::string a = JT_SHARED_DIR "/bench/gnuplot.pdf";
  const std::string b = JT_SHARED_DIR "/corpus/files/pdfjs/test_pdfs_160F-2019.pdf";
  if (!std::filesystem::exists(a) || !std::filesystem::exists(b)) GTEST_SKIP() << "no shared files";
  // What each file gives on its own, then both at once.
  std::vector<int32_t> aloneA, aloneB;
  {
    auto q = create();
    aloneA = inspect(q.get(), a);
    aloneB = inspect(q.get(), b);
  }
  ASSERT_EQ(aloneA.size(), 4u);
  std::vector<int32_t> gotA, gotB;
  std::thread ta([&] {
    auto q = create();
    for (int i = 0; i < 3; ++i) gotA = inspect(q.get(), a);
  });
  std::thread tb([&] {
    auto q = create();
    for (int i = 0; i < 20; ++i) gotB = inspect(q.get(), b);
  });
  ta.join();
  tb.join();
  EXPECT_EQ(gotA, aloneA);
  EXPECT_EQ(gotB, aloneB);
}

// The shells of a closed document are freed: the heap after the last round is
// within 10% of the heap after the fifth.
TEST_F(InfoTest, RepeatedOpensDoNotGrow) {
  const std::string file = JT_SHARED_DIR "/bench/gnuplot.pdf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no benchmark file";
  auto q = create();
  std::vector<int32_t> first;
  long afterFifth = 0;
  for (int round = 1; round <= 50; ++round) {
    std::vector<int32_t> counts = inspect(q.get(), file);
    if (round == 1) first = counts;
    EXPECT_EQ(counts, first) << round;
    if (round == 5) afterFifth = liveHeapKb();
  }
  const long afterLast = liveHeapKb();
  EXPECT_LE(afterLast, afterFifth + afterFifth / 10) << "after 5: " << afterFifth << " kB, after 50: " << afterLast;
}
