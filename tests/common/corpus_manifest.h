// Reading the shared corpus manifest: a tab-separated table with one header
// line. The corpus tests each pick their own rows from it; only the reading
// is shared here.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corpus_manifest {

// The columns of one line. An empty last column (a line ending in a tab) is
// not returned, so a row is only as long as its last filled column: callers'
// column-count checks rely on that.
inline std::vector<std::string> splitManifestLine(const std::string& line) {
  std::vector<std::string> cols;
  std::stringstream ss(line);
  for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
  return cols;
}

// The columns of every data row, in file order; the header's columns go to
// *header when asked for. Empty when the file is absent or unreadable.
inline std::vector<std::vector<std::string>> readManifestColumns(const std::string& manifestPath,
                                                                 std::vector<std::string>* header = nullptr) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(manifestPath);
  std::string line;
  if (!std::getline(in, line)) return rows;
  if (header) *header = splitManifestLine(line);
  while (std::getline(in, line)) rows.push_back(splitManifestLine(line));
  return rows;
}

}  // namespace corpus_manifest
