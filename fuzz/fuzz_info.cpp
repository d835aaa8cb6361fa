// libFuzzer target: the info engine on bytes: the facts run with the
// outline gathering, the font pass, every page's boxes and the Bookmark
// passes. Any input must end in an EPDFError or facts, never a crash or a hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf_filters.h"
#include "pdf_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setDecodeOutputLimit(int64_t(64) << 20);
  // The info object opens files: the bytes go to one, read as the object reads it.
  static const std::string path = "/tmp/fuzz_info_" + std::to_string(getpid()) + ".pdf";
  static const bool cleanup = [] { return std::atexit([] { std::remove(path.c_str()); }) == 0; }();
  (void)cleanup;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  TObjectHeap heap;
  TObjectScope scope(heap);
  try {
    TPDFReader reader(path, " ", /*partial*/ true, -1, /*checkIfSigned*/ true, 1);
    TScrutarParams params;
    params.command = "bkms";
    try {
      collectDocumentInfo(&reader, params);
      collectBookmarks(&reader, params.OutlineObjs.get());
    } catch (const EPDFError&) {
    }
    collectFonts(&reader, params);
    const int32_t pages = std::min(params.numPages, 5000);
    for (int32_t p = 1; p <= pages; ++p) {
      TPageInfo info;
      try {
        readPageInfo(&reader, p, info);
      } catch (const EPDFError&) {
      }
    }
  } catch (const EPDFError&) {
  }
  return 0;
}
