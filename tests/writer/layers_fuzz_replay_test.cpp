// Replays the inputs of the layer fuzzers (fuzz/fuzz_content_filter.cpp and
// fuzz/fuzz_oc_judge.cpp) through the same steps: the seeds in
// tests/fixtures/writer/layers-fuzz and any finding added there. Each must
// end; the sanitizers report any crash, undefined behaviour or leak.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layers_fuzz_steps.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> inputsIn(const char* folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(JT_SOURCE_DIR) / "tests/fixtures/writer/layers-fuzz" / folder))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> inputs;
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

TEST(LayersFuzzReplay, ContentFilterEndsOnEachInput) {
  const std::vector<std::string> inputs = inputsIn("content");
  ASSERT_FALSE(inputs.empty());
  for (const std::string& in : inputs) layers_fuzz::filterContent(reinterpret_cast<const uint8_t*>(in.data()), in.size());
}

TEST(LayersFuzzReplay, JudgeEndsOnEachInput) {
  const std::vector<std::string> inputs = inputsIn("judge");
  ASSERT_FALSE(inputs.empty());
  for (const std::string& in : inputs) layers_fuzz::judgeLayers(reinterpret_cast<const uint8_t*>(in.data()), in.size());
}

}  // namespace
