// libFuzzer target: open bytes as a PDF, walk every page and load every object.
// Any input must end in an EPDFError or a reader, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf_filters.h"
#include "pdf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep decoded data small so that the fuzzer explores structure, not memory.
  setDecodeOutputLimit(int64_t(64) << 20);
  TObjectHeap heap;
  TObjectScope scope(heap);
  try {
    auto r = TPDFReader::CreateFromMemory(std::string(reinterpret_cast<const char*>(data), size));
    const int32_t pages = std::min(r->getNumberOfPages(), 5000);
    for (int32_t p = 1; p <= pages; ++p) {
      TPDFDictionary* d = r->getPageObject(p);
      if (!d) continue;
      r->getPageSize(d);
      r->getPageCropBox(d);
      r->getPageRotation(d);
      r->isPageTransparent(d);
    }
    for (int32_t n = r->nextListedObject(0); n < r->getLastObjectNumber(); n = r->nextListedObject(n + 1)) {
      try {
        TPDFObject* o = r->getPDFObject(n, false);
        if (o && o->getType() == PDF_STREAM) r->getStreamBytes(static_cast<TPDFStream*>(o));
      } catch (const EPDFError&) {
      }
    }
    getOpenActionZoom(r.get());
    getOpenActionPage(r.get());
    r->auxXref.assign(static_cast<size_t>(r->getLastObjectNumber()), 255);
    r->readOutlines(true);
  } catch (const EPDFError&) {
  }
  return 0;
}
