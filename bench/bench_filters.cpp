// Inflate and deflate throughput of the filter layer against calling zlib
// directly, over the Flate streams of a real document.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_filters.h"

namespace {

// Stream i has its encoded form at encoded[i] and its plain form at decoded[i]. Every benchmark
// reports throughput against decodedBytes, so inflate and deflate rates share one measure.
struct Corpus {
  std::vector<std::string> encoded;
  std::vector<std::string> decoded;
  size_t encodedBytes = 0, decodedBytes = 0;
};

// The Flate streams of the file, found by a plain scan (no reader needed):
// the data between "stream" and "endstream" of each dictionary naming
// FlateDecode, without a predictor.
const Corpus& corpus() {
  // This lambda builds the static once, on the first call, and later calls reuse the scan. If the
  // file does not open, pdf is empty, the loop finds nothing, and the corpus stays empty.
  static Corpus c = [] {
    Corpus k;
    std::ifstream f(JT_SHARED_DIR "/bench/octave.pdf", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string pdf = ss.str();
    size_t pos = 0;
    while ((pos = pdf.find("stream", pos)) != std::string::npos) {
      // "stream" also matches the tail of "endstream". Such hits are stepped over by the keyword's
      // 6 characters.
      if (pos >= 3 && pdf.compare(pos - 3, 3, "end") == 0) {
        pos += 6;
        continue;
      }
      size_t start = pos + 6;
      // The data starts after the end-of-line that follows the keyword, whether that is CR LF, LF
      // alone or CR alone.
      if (start < pdf.size() && pdf[start] == '\r') ++start;
      if (start < pdf.size() && pdf[start] == '\n') ++start;
      // The dictionary is taken as the text from the last "obj" before the keyword. The
      // FlateDecode and Predictor checks look only at that span.
      const size_t dictAt = pdf.rfind("obj", pos);
      const size_t end = pdf.find("endstream", start);
      // A keyword with no later endstream, or no "obj" before it, ends the whole scan rather than
      // just skipping that stream.
      if (end == std::string::npos || dictAt == std::string::npos) break;
      const std::string dict = pdf.substr(dictAt, pos - dictAt);
      if (dict.find("/FlateDecode") != std::string::npos && dict.find("/Predictor") == std::string::npos) {
        std::string data = pdf.substr(start, end - start);
        std::string plain = flateDecode(data);
        // Streams whose decoded form is empty are left out of both lists and both totals.
        if (!plain.empty()) {
          k.encodedBytes += data.size();
          k.decodedBytes += plain.size();
          k.encoded.push_back(std::move(data));
          k.decoded.push_back(std::move(plain));
        }
      }
      // Resumes after "endstream", which is 9 characters long.
      pos = end + 9;
    }
    return k;
  }();
  return c;
}

void BM_InflateFilterLayer(benchmark::State& state) {
  const Corpus& c = corpus();
  // Skipping before the loop means the range-for over state runs no iterations.
  if (c.encoded.empty()) state.SkipWithError("no streams (shared bench document missing)");
  for (auto _ : state)
    for (const std::string& s : c.encoded) benchmark::DoNotOptimize(flateDecode(s));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.decodedBytes));
}

// zlib with the output size known in advance: the lower bound of any layer.
void BM_InflateZlibDirect(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.encoded.empty()) state.SkipWithError("no streams (shared bench document missing)");
  for (auto _ : state) {
    for (size_t i = 0; i < c.encoded.size(); ++i) {
      // The output buffer is sized to the known plain length, so one inflate call with Z_FINISH
      // can fill it. No growing or copying is timed.
      std::string out(c.decoded[i].size(), '\0');
      z_stream zs{};
      inflateInit(&zs);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(c.encoded[i].data()));
      zs.avail_in = uInt(c.encoded[i].size());
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = uInt(out.size());
      inflate(&zs, Z_FINISH);
      inflateEnd(&zs);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.decodedBytes));
}

void BM_DeflateFilterLayer(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.decoded.empty()) state.SkipWithError("no streams (shared bench document missing)");
  for (auto _ : state)
    for (const std::string& s : c.decoded) benchmark::DoNotOptimize(flateEncode(s, kFlateLevelStreams));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.decodedBytes));
}

void BM_DeflateZlibDirect(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.decoded.empty()) state.SkipWithError("no streams (shared bench document missing)");
  for (auto _ : state) {
    for (const std::string& s : c.decoded) {
      // compressBound gives the worst-case size, so compress2 fits in a single call. It writes the
      // real length back into len, and resize trims the buffer to that length.
      uLongf len = compressBound(uLong(s.size()));
      std::string out(len, '\0');
      compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(s.data()),
                uLong(s.size()), Z_DEFAULT_COMPRESSION);
      out.resize(len);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.decodedBytes));
}

void BM_LzwRoundTrip(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.decoded.empty()) state.SkipWithError("no streams (shared bench document missing)");
  for (auto _ : state)
    for (const std::string& s : c.decoded) benchmark::DoNotOptimize(lzwDecode(lzwEncode(s)));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.decodedBytes));
}

}  // namespace

BENCHMARK(BM_InflateFilterLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlibDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateFilterLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateZlibDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwRoundTrip)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
