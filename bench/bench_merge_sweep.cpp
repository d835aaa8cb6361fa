// Scaling of a merge with the number of inputs: 10, 100 and 1000 small
// two-page files, each with a nested outline of 1000 items, through the
// writer's page driver and through the merge job. Time per outline item must
// stay flat as the input count grows; a lookup by page or object number that
// walks a list shows up here as a rising cost per item.
//
// "maxrss_MB" is the process peak so far (sizes run in ascending order); for
// the peak of a single size run one size per process, see merge_sweep.sh.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_write_pages.h"
#include "temp_files.h"

namespace {

constexpr int kTop = 10, kMid = 9, kLeaf = 10;  // 10 + 90 + 900 outline items
constexpr int kItems = kTop * (1 + kMid * (1 + kLeaf));

struct Item {
  int parent = -1;  // index, -1 = the outline root
  std::vector<int> kids;
  int descendants = 0;
};

// A well-formed file: catalog, two pages with their contents, outline root
// and kItems items three levels deep, every item with a page destination.
void writeOutlineInput(const std::string& path, int fileNo) {
  std::vector<Item> items;
  std::vector<int> top;
  for (int t = 0; t < kTop; ++t) {
    const int ti = static_cast<int>(items.size());
    items.push_back({});
    top.push_back(ti);
    for (int m = 0; m < kMid; ++m) {
      const int mi = static_cast<int>(items.size());
      items.push_back({ti, {}, 0});
      items[ti].kids.push_back(mi);
      for (int l = 0; l < kLeaf; ++l) {
        const int li = static_cast<int>(items.size());
        items.push_back({mi, {}, 0});
        items[mi].kids.push_back(li);
      }
      items[mi].descendants = kLeaf;
    }
    items[ti].descendants = kMid * (1 + kLeaf);
  }
  // Numbers: 1 catalog, 2 pages, 3-4 page, 5-6 contents, 7 outline root,
  // 8.. items.
  auto itemNum = [](int i) { return 8 + i; };
  std::vector<std::string> objs(8 + items.size());
  objs[1] = "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>";
  objs[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
  for (int p = 0; p < 2; ++p) {
    objs[3 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(5 + p) +
                  " 0 R /Resources << >> >>";
    const std::string content = "0 0 1 rg " + std::to_string(10 + fileNo % 500) + " 100 " +
                                std::to_string(50 + p * 20) + " 50 re f";
    objs[5 + p] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  }
  objs[7] = "<< /Type /Outlines /First " + std::to_string(itemNum(top.front())) + " 0 R /Last " +
            std::to_string(itemNum(top.back())) + " 0 R /Count " + std::to_string(kTop) + " >>";
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    const std::vector<int>& sibs = it.parent < 0 ? top : items[it.parent].kids;
    size_t pos = 0;
    while (sibs[pos] != static_cast<int>(i)) ++pos;
    std::string d = "<< /Title (File " + std::to_string(fileNo) + " item " + std::to_string(i) + ") /Parent " +
                    std::to_string(it.parent < 0 ? 7 : itemNum(it.parent)) + " 0 R";
    if (pos > 0) d += " /Prev " + std::to_string(itemNum(sibs[pos - 1])) + " 0 R";
    if (pos + 1 < sibs.size()) d += " /Next " + std::to_string(itemNum(sibs[pos + 1])) + " 0 R";
    if (!it.kids.empty()) {
      d += " /First " + std::to_string(itemNum(it.kids.front())) + " 0 R /Last " +
           std::to_string(itemNum(it.kids.back())) + " 0 R /Count -" + std::to_string(it.descendants);
    }
    d += " /Dest [" + std::to_string(3 + i % 2) + " 0 R /XYZ 0 " + std::to_string(700 - i % 600) + " 0] >>";
    objs[itemNum(static_cast<int>(i))] = d;
  }
  std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  std::vector<size_t> offsets(objs.size(), 0);
  for (size_t n = 1; n < objs.size(); ++n) {
    offsets[n] = out.size();
    out += std::to_string(n) + " 0 obj\n" + objs[n] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size()) + "\n0000000000 65535 f \n";
  char line[24];
  for (size_t n = 1; n < objs.size(); ++n) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size()) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << out;
}

// The inputs of one size, made once per process in a folder of their own.
class SweepInputs {
 public:
  ~SweepInputs() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  const std::vector<std::string>& files(int count) {
    auto& list = made_[count];
    if (!list.empty()) return list;
    if (root_.empty()) {
      root_ = getTempSubDir("merge-sweep-" + std::to_string(::getpid()));  // ends with "/"
    }
    const std::string dir = root_ + "n" + std::to_string(count);
    std::filesystem::create_directories(dir);
    for (int i = 0; i < count; ++i) {
      list.push_back(dir + "/in" + std::to_string(i) + ".pdf");
      writeOutlineInput(list.back(), i);
    }
    return list;
  }
  std::string outFile() const { return root_ + "out.pdf"; }

 private:
  std::string root_;
  std::map<int, std::vector<std::string>> made_;
};

SweepInputs& inputs() {
  static SweepInputs s;
  return s;
}

void reportCounters(benchmark::State& state, int count) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count * kItems);
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["maxrss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.counters["inputs"] = count;
}

void BM_WriterSweep(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<std::string>& files = inputs().files(count);
  const std::vector<UnicodeString> names(files.begin(), files.end());
  const std::string out = inputs().outFile();
  int32_t pages = 0;
  for (auto _ : state) pages = writeFilesToFile(names, out);
  if (pages != 2 * count) state.SkipWithError("wrong page count");
  reportCounters(state, count);
  deleteFileQuiet(out);
}

void BM_MergeJobSweep(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<std::string>& files = inputs().files(count);
  std::string list;
  for (const std::string& f : files) list += (list.empty() ? "" : "+") + f;
  const std::string out = inputs().outFile();
  TMERGEparams p;
  initMergeParams(p);
  for (auto _ : state) {
    TNotifyRecord notify;
    if (mergeFiles(list, out, "", p, notify) != 0) {
      state.SkipWithError("merge failed");
      break;
    }
  }
  reportCounters(state, count);
  deleteFileQuiet(out);
}

// The largest size runs once: one pass holds a million outline items.
BENCHMARK(BM_WriterSweep)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriterSweep)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MergeJobSweep)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MergeJobSweep)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
