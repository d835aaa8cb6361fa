// libFuzzer target: the optional-content judge over bytes as a PDF, with
// the hidden sections of its pages and forms taken out. Any input must end
// in an EPDFError or a judgement, never a crash, a leak or a hang.
#include <cstddef>
#include <cstdint>

#include "layers_fuzz_steps.h"
#include "pdf_filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setDecodeOutputLimit(int64_t(64) << 20);
  layers_fuzz::judgeLayers(data, size);
  return 0;
}
