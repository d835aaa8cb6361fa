// Object model throughput on a graph of about 1,000,000 small objects:
// building (and tearing down), deep copying and the text form. Memory is
// reported per object: live objects, and the shells destroyed objects leave
// until their heap ends.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include "pdf_types.h"

namespace {

constexpr int kRecords = 100000;  // 10 objects each

size_t heapInUse() { return mallinfo2().uordblks; }

double peakRssMiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// One record: a dictionary with a name, an integer, a real, a string, a
// reference and an array of three integers.
TPDFArray* buildGraph() {
  TPDFArray* root = TPDFArray::createArray();
  root->FArray.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    TPDFDictionary* d = TPDFDictionary::createDictionary();
    d->addNewItem("Type", TPDFName::createName("Annot"));
    d->addNewItem("N", TPDFNumber::createNumber(int64_t{i}));
    d->addNewItem("W", TPDFNumber::createRealNumber(i * 0.25));
    d->addNewItem("T", TPDFString::createString("item"));
    d->addNewItem("P", TPDFIndirectObject::createIndirect(i + 1));
    TPDFArray* a = TPDFArray::createArray();
    for (int k = 0; k < 3; ++k) a->addItem(TPDFNumber::createNumber(int64_t{k * i}));
    d->addNewItem("Rect", a);
    root->addItem(d);
  }
  return root;
}

constexpr double kObjects = kRecords * 10.0 + 1;

void BM_BuildAndDestroy(benchmark::State& state) {
  double liveBytes = 0, shellBytes = 0;
  for (auto _ : state) {
    TObjectHeap heap;
    TObjectScope scope(heap);
    size_t base = heapInUse();
    TPDFArray* root = buildGraph();
    liveBytes = static_cast<double>(heapInUse() - base);
    destroyPDFObject(root);
    shellBytes = static_cast<double>(heapInUse() - base);
  }
  state.counters["objects"] = kObjects;
  state.counters["live_bytes_per_object"] = liveBytes / kObjects;
  state.counters["shell_bytes_per_object"] = shellBytes / kObjects;
}
BENCHMARK(BM_BuildAndDestroy)->Unit(benchmark::kMillisecond);

void BM_Copy(benchmark::State& state) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  TPDFArray* root = buildGraph();
  for (auto _ : state) {
    TPDFObject* copy = copyPDFObject(root);
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    destroyPDFObject(copy);
    state.ResumeTiming();
  }
  state.counters["objects"] = kObjects;
  destroyPDFObject(root);
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);

void BM_TextForm(benchmark::State& state) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  TPDFArray* root = buildGraph();
  root->FObjectNumber = 1;
  size_t bytes = 0;
  for (auto _ : state) {
    RawByteString text = pdfObjectToString(root, false);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["objects"] = kObjects;
  state.counters["text_bytes"] = static_cast<double>(bytes);
  destroyPDFObject(root);
}
BENCHMARK(BM_TextForm)->Unit(benchmark::kMillisecond);

// All three steps in one go, as a job would do them.
void BM_BuildCopyWrite(benchmark::State& state) {
  for (auto _ : state) {
    TObjectHeap heap;
    TObjectScope scope(heap);
    TPDFArray* root = buildGraph();
    TPDFObject* copy = copyPDFObject(root);
    RawByteString text = pdfObjectToString(copy, true);
    benchmark::DoNotOptimize(text.data());
    destroyPDFObject(copy);
    destroyPDFObject(root);
  }
  state.counters["objects"] = kObjects;
  state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_BuildCopyWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
