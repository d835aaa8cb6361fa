// Cost of the legacy objects over the objects they forward to: a put-and-get
// pair by name, a creation, and a whole merge of the two benchmark documents.
// Each legacy figure runs beside its direct counterpart in the same process,
// and the run ends with the ratios legacy / direct.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "automation_registry.h"
#include "figures_reporter.h"

using namespace qauto;
namespace fs = std::filesystem;

namespace {

const std::string kBench = JT_SHARED_DIR "/bench";

// Registers the libraries of this build into a private folder once.
struct Registration {
  std::string dir;
  // The temporary folder is set as the registration directory before any library registers, so all
  // three register into it.
  Registration() {
    char tmpl[] = "/tmp/jt-bench-reg-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv(kRegistrationDirEnv, dir.c_str(), 1);
    for (const char* lib : {JT_BINARY_DIR "/merge/libjunctor.so", JT_BINARY_DIR "/split/libpartiva.so",
                            JT_BINARY_DIR "/legacy/libquorel.so"}) {
      // A library that fails to load, or has no DllRegisterServer, is passed over silently. The
      // HRESULT from the call is not looked at.
      void* h = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
      if (!h) continue;
      if (auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(h, "DllRegisterServer"))) reg();
    }
  }
  ~Registration() { fs::remove_all(dir); }
};
Registration& registration() {
  // Built on first use by whichever benchmark runs first; its destructor removes the folder at
  // exit.
  static Registration r;
  return r;
}

void putGetPairs(benchmark::State& state, const char* progId, const char* name) {
  registration();
  auto obj = createObject(progId);
  int32_t i = 0;
  for (auto _ : state) {
    // The value is ((++i) % 1000) + 1, which cycles through 1..1000: i = 1 gives 2, i = 999 gives
    // 1000, and i = 1000 gives 1. Each put therefore differs from the one before it.
    putProperty(obj.get(), name, Variant(++i % 1000 + 1));
    benchmark::DoNotOptimize(getProperty(obj.get(), name));
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_PairDirect(benchmark::State& s) { putGetPairs(s, "Junctor.Quorel", "openAtPage"); }
// The legacy object uses the reversed identifier and a capitalised property name for the same
// setting.
void BM_PairLegacy(benchmark::State& s) { putGetPairs(s, "Quorel.Junctor", "OpenAtPage"); }
BENCHMARK(BM_PairDirect)->Iterations(200000);
BENCHMARK(BM_PairLegacy)->Iterations(200000);

void creations(benchmark::State& state, const char* progId) {
  registration();
  // The returned object goes out of scope within the same iteration, so its destruction is timed
  // along with the creation.
  for (auto _ : state) benchmark::DoNotOptimize(createObject(progId));
}
void BM_CreateDirect(benchmark::State& s) { creations(s, "Junctor.Quorel"); }
void BM_CreateLegacy(benchmark::State& s) { creations(s, "Quorel.Junctor"); }
BENCHMARK(BM_CreateDirect)->Iterations(1000);
BENCHMARK(BM_CreateLegacy)->Iterations(1000);

void merges(benchmark::State& state, const char* progId, const char* method) {
  registration();
  // Both documents are joined with "+" into one argument, but only octave.pdf is checked for
  // existence.
  const std::string in = kBench + "/octave.pdf+" + kBench + "/gnuplot.pdf";
  if (!fs::exists(kBench + "/octave.pdf")) {
    state.SkipWithError("the benchmark documents are absent");
    return;
  }
  // The output sits inside the registration folder and is overwritten on each pass, so it goes
  // away when that folder is removed.
  const std::string out = registration().dir + "/merged.pdf";
  auto obj = createObject(progId);
  for (auto _ : state) {
    if (callMethod(obj.get(), method, {Variant(in), Variant(out)}).i4() != 0) state.SkipWithError("merge failed");
  }
}
void BM_MergeDirect(benchmark::State& s) { merges(s, "Junctor.Quorel", "mergePDF"); }
void BM_MergeLegacy(benchmark::State& s) { merges(s, "Quorel.Junctor", "MergePDF"); }
BENCHMARK(BM_MergeDirect)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeLegacy)->Iterations(3)->Unit(benchmark::kMillisecond);

// octave.pdf into single pages, a fresh folder per run.
void splits(benchmark::State& state, const char* progId, const char* method) {
  registration();
  const std::string in = kBench + "/octave.pdf";
  if (!fs::exists(in)) {
    state.SkipWithError("the benchmark documents are absent");
    return;
  }
  auto obj = createObject(progId);
  putProperty(obj.get(), "pages", Variant("1"));
  int run = 0;
  for (auto _ : state) {
    // Creating the folder and removing it after the split are both outside the timed span. Only
    // the call to the method is measured.
    state.PauseTiming();
    // The run counter gives parts0/, parts1/ and so on, so no split writes into a folder an
    // earlier run used.
    const std::string out = registration().dir + "/parts" + std::to_string(run++) + "/";
    fs::create_directories(out);
    state.ResumeTiming();
    if (callMethod(obj.get(), method, {Variant(in), Variant(out)}).i4() != 0) state.SkipWithError("split failed");
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
}
void BM_SplitDirect(benchmark::State& s) { splits(s, "Partiva.Quorel", "splitPDF"); }
void BM_SplitLegacy(benchmark::State& s) { splits(s, "Quorel.Partiva", "SplitPDF"); }
BENCHMARK(BM_SplitDirect)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitLegacy)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The usual table, then legacy / direct for each pair of runs.
  FiguresReporter reporter([](const FiguresReporter::TimeOf& time) {
    // Names are built as BM_<what>Direct and BM_<what>Legacy, so they must match the registered
    // benchmark names. A pair where either time is not above 0, skipped or unfound, prints
    // nothing.
    for (const char* what : {"Pair", "Create", "Merge", "Split"}) {
      const double d = time(std::string("BM_") + what + "Direct"), l = time(std::string("BM_") + what + "Legacy");
      // Times arrive in seconds and are shown in microseconds. For example, legacy 3e-6 and direct
      // 2e-6 print as 3.000 us, 2.000 us and ratio 1.50.
      if (d > 0 && l > 0)
        std::printf("%-8s legacy %.3f us, direct %.3f us, ratio %.2f\n", what, l * 1e6, d * 1e6, l / d);
    }
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
