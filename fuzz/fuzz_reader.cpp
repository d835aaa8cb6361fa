// libFuzzer target: open bytes as a PDF, walk every page and load every object.
// Any input must end in an EPDFError or a reader, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf_filters.h"
#include "reader_fuzz_steps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep decoded data small so that the fuzzer explores structure, not memory.
  setDecodeOutputLimit(int64_t(64) << 20);
  reader_fuzz::runSteps(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
