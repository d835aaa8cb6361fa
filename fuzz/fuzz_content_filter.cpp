// libFuzzer target: the layer filter over bytes as a page's content, cut
// into streams at each "|", with fonts of each kind it reads widths of.
// Any input must end, never a crash, a leak or a hang.
#include <cstddef>
#include <cstdint>

#include "layers_fuzz_steps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  layers_fuzz::filterContent(data, size);
  return 0;
}
