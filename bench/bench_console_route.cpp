// The console route's pace: a merge of a one-page file through the merge
// object handing the job to junctorline, beside junctorline run alone on the
// same job and the object merging in process, in the same run. The route's
// cost over the program is the object's start of the program and its wait for
// the program's end; the run ends with those figures and their ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "automation_registry.h"
#include "config.h"
#include "figures_reporter.h"

extern char** environ;

using namespace qauto;
namespace fs = std::filesystem;

namespace {

const std::string kProgram = JT_BINARY_DIR "/cli/junctorline";

// A one-page PDF with a correct cross-reference table.
std::string onePagePdf() {
  const char* objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      "<< /Length 20 >>\nstream\n0 0 m 100 100 l S\n\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 5\n0000000000 65535 f \n";
  for (int i = 0; i < 4; ++i) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    xref += entry;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t start = pdf.size();
  return pdf + xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
}

// An install folder whose cmdLine/ leads to this build's junctorline, the
// merge library registered, a one-page input: made once.
struct Setup {
  std::string dir, input;
  bool ok = false;
  Setup() {
    char tmpl[] = "/tmp/jt-bench-route-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir + "/install/cmdLine");
    fs::create_symlink(kProgram, dir + "/install/cmdLine/junctorline");
    std::ofstream(dir + "/junctor.conf") << "[Junctor]\nPATH=" << dir << "/install/\n";
    setenv(kConfigEnvVar, (dir + "/junctor.conf").c_str(), 1);
    fs::create_directories(dir + "/registration");
    setenv(kRegistrationDirEnv, (dir + "/registration").c_str(), 1);
    input = dir + "/one.pdf";
    std::ofstream(input, std::ios::binary) << onePagePdf();
    ok = fs::exists(kProgram) && registerServerLibrary(JT_BINARY_DIR "/merge/libjunctor.so").empty();
  }
  ~Setup() { fs::remove_all(dir); }
};
Setup& setup() {
  static Setup s;
  return s;
}

// MemoryUsage 3: the console route; 5: in process.
void objectMerges(benchmark::State& state, int memoryUsage) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("junctorline or libjunctor.so is missing");
    return;
  }
  auto obj = createObject("Junctor.Quorel");
  putProperty(obj.get(), "MemoryUsage", Variant(memoryUsage));
  const std::string out = s.dir + "/object.pdf";
  for (auto _ : state) {
    if (callMethod(obj.get(), "mergePDF", {Variant(s.input), Variant(out)}).i4() != 0)
      state.SkipWithError("merge failed");
  }
}
void BM_ObjectConsoleRoute(benchmark::State& s) { objectMerges(s, 3); }
void BM_ObjectInProcess(benchmark::State& s) { objectMerges(s, 5); }

// The program alone on the same job, started and waited for directly, its
// output on /dev/null as the object has it.
void BM_ProgramAlone(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("junctorline is missing");
    return;
  }
  const std::string out = s.dir + "/alone.pdf";
  std::string a0 = kProgram, a1 = s.input, a2 = out;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("junctorline failed");
  }
  posix_spawn_file_actions_destroy(&actions);
}

BENCHMARK(BM_ProgramAlone)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectConsoleRoute)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectInProcess)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The usual table, then the route's figures beside the program's.
  FiguresReporter reporter([](const FiguresReporter::TimeOf& time) {
    const double alone = time("BM_ProgramAlone"), route = time("BM_ObjectConsoleRoute"),
                 inProcess = time("BM_ObjectInProcess");
    if (alone > 0 && route > 0)
      std::printf("console route %.1f ms, program alone %.1f ms: %.1f ms over the program, ratio %.2f\n",
                  route * 1e3, alone * 1e3, (route - alone) * 1e3, route / alone);
    if (inProcess > 0 && route > 0)
      std::printf("in process %.1f ms: console route / in process %.2f\n", inProcess * 1e3, route / inProcess);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
