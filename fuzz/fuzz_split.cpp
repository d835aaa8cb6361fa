// libFuzzer target: the split and the rewrite step on bytes. The input is
// split one page a part with link fixing (the reader and its page tree serve
// every part in turn, with the removal options the input chooses:
// removal_fuzz_choice.h), then by bookmarks into linearized parts (the
// rewrite step on each part), and the input itself goes through the rewrite
// step.
// Inputs of odd length take the other settings: pages read without the
// cache, encrypted parts, second-level bookmarks, an encrypted rewrite
// without object streams. Everything lands in a private folder removed
// afterwards. Any input must end in a result code, never a crash, a leak or
// a hang.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pdf_crypt.h"
#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_rewrite.h"
#include "pdf_split.h"
#include "split_fuzz_settings.h"
#include "temp_files.h"

namespace {

// A page list past which each part costs a whole file: the fuzzer wants
// structure, not many parts.
constexpr int32_t kMaxParts = 12;

int32_t pageCount(const uint8_t* data, size_t size) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  try {
    auto r = TPDFReader::CreateFromMemory(std::string(reinterpret_cast<const char*>(data), size));
    return r->getNumberOfPages();
  } catch (const EPDFError&) {
    return 0;
  }
}

void splitSteps(const UnicodeString& folder, const UnicodeString& in, int32_t pages, bool other, uint8_t removals) {
  TNotifyRecord notify;
  const UnicodeString spec = pages > kMaxParts ? in + "(1-" + std::to_string(kMaxParts) + ")" : in;
  ::mkdir((folder + "p").c_str(), 0700);
  splitFile(spec, folder + "p/", "", split_fuzz::byPage(other, removals), notify);
  ::mkdir((folder + "b").c_str(), 0700);
  splitFile(in, folder + "b/", "", split_fuzz::byBookmark(other), notify);
}

void rewriteStep(const UnicodeString& folder, const UnicodeString& in, bool other) {
  TNotifyRecord notify;
  TMERGEparams params = split_fuzz::rewrite(other);
  rewritePDF(in, folder + "lin.pdf", params, notify);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setDecodeOutputLimit(int64_t(64) << 20);
  const int32_t pages = pageCount(data, size);
  UnicodeString folder;  // ends in "/"
  try {
    folder = createPrivateTempDir();
  } catch (const EPDFError&) {
    return 0;
  }
  const UnicodeString in = folder + "in.pdf";
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const bool other = split_fuzz::otherSettings(size);
    splitSteps(folder, in, pages, other, removal_fuzz::choose(data, size));
    rewriteStep(folder, in, other);
  }
  deleteFolder(folder, true);
  return 0;
}
