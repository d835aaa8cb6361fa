// Helpers of the split tests: running a job on a fixture and reading its parts.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "merge_fixtures.h"
#include "pdf_split.h"
#include "raw_pdf.h"

namespace st {

// Pages a..b.
inline std::vector<int> range(int a, int b) {
  std::vector<int> r;
  for (int p = a; p <= b; ++p) r.push_back(p);
  return r;
}

// Writes a PDF of the given objects (object i + 1 is objs[i], the catalog 1).
inline void writeRawPdf(const std::string& file, const std::vector<std::string>& objs) {
  std::string out = rawPdfText(objs, "%PDF-1.4\n", " /Root 1 0 R");
  std::ofstream(file, std::ios::binary) << out;
}

// Runs splitFile with the base folder dir.
inline int32_t split(const std::string& inFile, const std::string& outPath, const std::string& baseDir,
                     const TSPLITparams& params, TSplitObserver* observer = nullptr) {
  TNotifyRecord notify;
  return splitFile(inFile, outPath, baseDir, params, notify, observer);
}

// The record as a new holder has it.
inline TSPLITparams defaults() {
  TSPLITparams p{};
  initSplitParams(p);
  return p;
}

// Whether every page of part renders like the listed pages of source.
inline bool rendersLike(const std::string& part, const std::string& source, const std::vector<int>& pages,
                        const std::string& partPassword = "", const std::string& sourcePassword = "") {
  const std::vector<std::string> got = mt::renderPages(part, partPassword);
  const std::vector<std::string> all = mt::renderPages(source, sourcePassword);
  if (got.size() != pages.size()) return false;
  for (size_t i = 0; i < pages.size(); ++i) {
    const size_t p = static_cast<size_t>(pages[i] - 1);
    if (p >= all.size() || got[i] != all[p]) return false;
  }
  return true;
}

}  // namespace st
