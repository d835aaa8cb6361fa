// The utilities that run on every object written or parsed: number text,
// hex strings, byte search, replace and CRC-32.
#include <benchmark/benchmark.h>

#include <string>

#include "streams.h"
#include "utils.h"

namespace {

void BM_IntToAnsi(benchmark::State& state) {
  int32_t v = 0;
  // The argument changes every iteration, so each call formats a different number.
  for (auto _ : state) benchmark::DoNotOptimize(intToAnsi(v++ * 7919));
}
BENCHMARK(BM_IntToAnsi);

void BM_ZeroPadInt64Offsets(benchmark::State& state) {
  int64_t v = 0;
  // The value grows each iteration, so the digits to pad change from call to call.
  for (auto _ : state) benchmark::DoNotOptimize(zeroPadInt64(v += 4093, 10));
}
BENCHMARK(BM_ZeroPadInt64Offsets);

void BM_AnsiStrToIntDef(benchmark::State& state) {
  const std::string texts[] = {"12", "4711", "-3", "$FF", "1234567"};
  size_t i = 0;
  // The index wraps modulo five, so the five texts, including a negative and a $-prefixed one, are
  // parsed in turn.
  for (auto _ : state) benchmark::DoNotOptimize(ansiStrToIntDef(texts[i++ % 5], 0));
}
BENCHMARK(BM_AnsiStrToIntDef);

void BM_BytesToHex(benchmark::State& state) {
  std::string data(static_cast<size_t>(state.range(0)), '\x5A');
  for (auto _ : state) benchmark::DoNotOptimize(bytesToHex(data, 32));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BytesToHex)->Arg(32)->Arg(4096);

void BM_FindInStream(benchmark::State& state) {
  std::string data(static_cast<size_t>(state.range(0)), '.');
  // The keyword starts 20 bytes before the end, at offset 1048556 of the 1 MiB buffer, so the
  // search crosses nearly all of it.
  data.replace(data.size() - 20, 9, "startxref");
  TMemoryStream s(data);
  for (auto _ : state) {
    // Resetting the position makes every round search the same span from the start.
    s.setPosition(0);
    benchmark::DoNotOptimize(findInStream("startxref", s));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindInStream)->Arg(1 << 20);

void BM_FastStringReplaceIgnoreCase(benchmark::State& state) {
  std::string text;
  // Each 35-character copy holds "Name" once, which matches "name" only under rfIgnoreCase, so
  // each call finds 1000 matches.
  for (int i = 0; i < 1000; ++i) text += "Some Text with a Name/Key and more ";
  for (auto _ : state) benchmark::DoNotOptimize(fastStringReplace(text, "name", "N", rfReplaceAll | rfIgnoreCase));
}
BENCHMARK(BM_FastStringReplaceIgnoreCase);

void BM_Crc32OfString(benchmark::State& state) {
  std::string data(1 << 20, 'c');
  for (auto _ : state) benchmark::DoNotOptimize(crc32OfString(data));
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_Crc32OfString);

}  // namespace

BENCHMARK_MAIN();
