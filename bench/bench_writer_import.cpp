// Page copy throughput: every page of a large manual into a new file through
// the writer's life cycle (pages only; the document-level parts are measured
// with the merge job).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <string>

#include "pdf_write_pages.h"
#include "temp_files.h"

namespace {

void BM_ImportAllPages(benchmark::State& state, const char* name) {
  const std::string in = std::string(JT_SHARED_DIR) + "/bench/" + name;
  struct stat st {};
  if (::stat(in.c_str(), &st) != 0) {
    state.SkipWithError("bench file missing");
    return;
  }
  const std::string out = getTempFileName() + ".pdf";
  int32_t pages = 0;
  for (auto _ : state) pages = writeFilesToFile({in}, out);
  state.counters["pages"] = pages;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * st.st_size);
  deleteFileQuiet(out);
}

BENCHMARK_CAPTURE(BM_ImportAllPages, octave, "octave.pdf")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ImportAllPages, gnuplot, "gnuplot.pdf")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
