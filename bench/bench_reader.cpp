// Opening a large document and reading every page's MediaBox and Resources,
// as the merge engine does before importing pages.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "pdf_reader.h"

namespace {

const std::string kOctave = std::string(JT_SHARED_DIR) + "/bench/octave.pdf";

void BM_OpenAndWalkPages(benchmark::State& state) {
  if (!std::filesystem::exists(kOctave)) {
    state.SkipWithError("bench/octave.pdf absent");
    return;
  }
  int64_t pages = 0;
  for (auto _ : state) {
    TObjectHeap heap;
    TObjectScope scope(heap);
    TPDFReader r(kOctave, "", false, -1, false, 1);
    const int32_t n = r.getNumberOfPages();
    for (int32_t p = 1; p <= n; ++p) {
      TPDFDictionary* d = r.getPageObject(p);
      TPDFRect box = r.getPageSize(d);
      benchmark::DoNotOptimize(box);
      benchmark::DoNotOptimize(r.getPageResourceObjects(d));
    }
    pages = n;
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_OpenAndWalkPages)->Unit(benchmark::kMillisecond);

// Opening alone: cross-reference data, catalog and page tree.
void BM_OpenOnly(benchmark::State& state) {
  if (!std::filesystem::exists(kOctave)) {
    state.SkipWithError("bench/octave.pdf absent");
    return;
  }
  for (auto _ : state) {
    TObjectHeap heap;
    TObjectScope scope(heap);
    TPDFReader r(kOctave, "", false, -1, false, 1);
    benchmark::DoNotOptimize(r.getNumberOfPages());
  }
}
BENCHMARK(BM_OpenOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
