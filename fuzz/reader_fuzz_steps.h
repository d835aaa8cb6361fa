// The steps the reader fuzzer runs (fuzz/fuzz_reader.cpp), shared with the
// replay of its findings in the test suite so that a finding replays exactly
// as found: open the bytes, walk every page, load every object and stream,
// read the open action and the outlines. Any input must end in an EPDFError
// or a reader, never a crash, a leak or a hang.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "pdf_filters.h"
#include "pdf_reader.h"

namespace reader_fuzz {

inline void runSteps(const std::string& bytes) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  try {
    auto r = TPDFReader::CreateFromMemory(bytes);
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
}

}  // namespace reader_fuzz
