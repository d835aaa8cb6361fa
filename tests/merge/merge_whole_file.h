// One file merged alone, for the corpus graph walks (only the merge tests
// link the merge engine; the shared fixtures stay free of it).
#pragma once

#include <string>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"

namespace mt {

// Merges every page of one file alone into out with the default settings;
// the job's result.
inline int mergeWholeFile(const std::string& file, const std::string& password, const std::string& out) {
  TMERGEparams p;
  initMergeParams(p);
  TNotifyRecord notify;
  return mergeFiles(wholeFileEntry(file, password), out, "", p, notify, nullptr);
}

}  // namespace mt
