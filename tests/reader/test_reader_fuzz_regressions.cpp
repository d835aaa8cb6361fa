// Inputs the fuzz target once failed on, replayed the way the target runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf_reader.h"

TEST(ReaderFuzzRegressions, ReplayEveryInput) {
  const std::filesystem::path dir = std::filesystem::path(JT_SOURCE_DIR) / "tests/fixtures/reader/fuzz";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no inputs";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    TObjectHeap heap;
    TObjectScope scope(heap);
    try {
      auto r = TPDFReader::CreateFromMemory(ss.str());
      for (int32_t p = 1; p <= std::min(r->getNumberOfPages(), 5000); ++p) {
        if (TPDFDictionary* d = r->getPageObject(p)) r->getPageSize(d);
      }
      for (int32_t n = 0; n < r->getLastObjectNumber(); ++n) {
        try {
          TPDFObject* o = r->getPDFObject(n, false);
          if (o && o->getType() == PDF_STREAM) r->getStreamBytes(static_cast<TPDFStream*>(o));
        } catch (const EPDFError&) {
        }
      }
    } catch (const EPDFError&) {
    }
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}
