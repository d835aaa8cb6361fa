// Inputs the reader's fuzz target once failed on, replayed with the target's
// own steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "reader_fuzz_steps.h"

TEST(ReaderFuzzRegressions, ReplayEveryInput) {
  const std::filesystem::path dir = std::filesystem::path(JT_SOURCE_DIR) / "tests/fixtures/reader/fuzz";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no inputs";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    reader_fuzz::runSteps(ss.str());
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}
