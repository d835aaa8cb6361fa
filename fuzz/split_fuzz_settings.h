// The settings the split fuzzer runs its steps with, shared with the replay of
// its findings in the test suite so that a finding replays exactly as found.
// Inputs of odd length take the other settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "merge_params.h"
#include "pdf_crypt.h"
#include "removal_fuzz_choice.h"
#include "split_params.h"

namespace split_fuzz {

inline bool otherSettings(size_t size) { return size % 2 == 1; }

// One page a part with link fixing, and the removals the input chose
// (removal_fuzz_choice.h); the other settings read pages without the cache
// and encrypt the parts.
inline TSPLITparams byPage(bool other, uint8_t removals) {
  TSPLITparams p{};
  initSplitParams(p);
  p.pages = "1";
  p.FixLinks = true;
  p.removeTaggedInfo = false;
  removal_fuzz::apply(p, removals);
  if (other) {
    p.memUsage = 0;
    p.encrypt = true;
    p.aes = true;
    p.ownerPwd = encodePassword("o", p.encryptKeyLength);
  }
  return p;
}

// Linearized parts by bookmarks, named after them; the other settings split
// at the second level without object streams.
inline TSPLITparams byBookmark(bool other) {
  TSPLITparams p{};
  initSplitParams(p);
  p.BkSplit = true;
  p.BkNames = true;
  p.Lin = true;
  p.COS = !other;
  if (other) p.BkLevel = 2;
  return p;
}

// The rewrite step on the input; the other settings encrypt without object
// streams.
inline TMERGEparams rewrite(bool other) {
  TMERGEparams p;
  initMergeParams(p);
  p.Lin = true;
  p.COS = !other;
  if (other) {
    p.encrypt = true;
    p.ownerPwd = encodePassword("o", p.encryptKeyLength);
  }
  return p;
}

}  // namespace split_fuzz
