// Page copy of the large manual in the compact and protected output forms:
// object streams with a cross-reference stream, and AES-256 encryption. The
// output size is reported beside the time (compare with the classic form of
// bench_writer_import).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <string>

#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "temp_files.h"

namespace {

enum Form { kClassic, kObjectStreams, kAes256 };

void BM_WriteForm(benchmark::State& state, Form form) {
  const std::string in = std::string(JT_SHARED_DIR) + "/bench/octave.pdf";
  struct stat st {};
  if (::stat(in.c_str(), &st) != 0) {
    state.SkipWithError("bench file missing");
    return;
  }
  const std::string out = getTempFileName() + ".pdf";
  TWritePagesOptions opts;
  opts.compressObjects = form == kObjectStreams;
  if (form == kAes256) {
    opts.configure = [](TPDFWriter& w) {
      w.setEncryptOutput(true);
      w.setUserPassword("U");
      w.setOwnerPassword("O");
      w.setEncryptionKeyLength(256);
      w.Cipher = AES256Cipher;
    };
  }
  int32_t pages = 0;
  for (auto _ : state) pages = writeFilesToFile({in}, out, opts);
  struct stat os {};
  ::stat(out.c_str(), &os);
  state.counters["pages"] = pages;
  state.counters["out_bytes"] = static_cast<double>(os.st_size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * st.st_size);
  deleteFileQuiet(out);
}

BENCHMARK_CAPTURE(BM_WriteForm, classic, kClassic)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_WriteForm, object_streams, kObjectStreams)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_WriteForm, aes256, kAes256)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
