// Which removal options (-layers, -forms, -embeddedfiles) a fuzz run turns
// on, chosen from the input's bytes so that the fuzzer reaches the content
// filter, the hidden-content judge and the form and attachment omissions.
// Shared by the import and split targets and the replay of their findings,
// so that a finding replays as it was found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdf_write_pages.h"
#include "pdf_writer.h"

namespace removal_fuzz {

enum : uint8_t { kLayers = 1, kForms = 2, kEmbeddedFiles = 4 };

// The low three bits of the first byte against the last: a mutation at
// either end picks other options, and a PDF seed ("%PDF" ... "%%EOF\n")
// takes all three.
inline uint8_t choose(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  return static_cast<uint8_t>((data[0] ^ data[size - 1]) & 7);
}

// The options as a record of either job names them.
template <class Params>
void apply(Params& p, uint8_t removals) {
  p.removeLayers = (removals & kLayers) != 0;
  p.removeAcroForms = (removals & kForms) != 0;
  p.removeEmbeddedFiles = (removals & kEmbeddedFiles) != 0;
}

// The same for the engine's own page writer.
inline TWritePagesOptions writeOptions(uint8_t removals) {
  TWritePagesOptions o;
  o.configure = [removals](TPDFWriter& w) {
    w.setRemoveLayers((removals & kLayers) != 0);
    w.setRemoveAcroForms((removals & kForms) != 0);
    w.setRemoveEmbeddedFiles((removals & kEmbeddedFiles) != 0);
  };
  return o;
}

}  // namespace removal_fuzz
