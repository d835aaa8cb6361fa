// Writing the pages of one or more open inputs into a new file, following the
// writer's life cycle. The smallest complete job on the engine: the tests of
// the writer and of the document-level imports use it, and so does the
// page-copy benchmark.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "data_types.h"

class TPDFReader;
class TPDFWriter;

struct TPageSource {
  TPDFReader* reader = nullptr;  // open input, not owned
  TIntegerArray pages;           // 1-based page numbers in output order; empty = all
};

struct TWritePagesOptions {
  // Output version; empty takes the first input's version and level.
  RawByteString version;
  bool directWrite = true;
  bool compressObjects = false;
  bool documentParts = true;  // names, outlines, forms, ... after each input's pages
  bool keepMetadata = true;   // false: no XMP packet
  // Runs after the options are set and before the header (encryption and
  // removal options, document information).
  std::function<void(TPDFWriter&)> configure;
};

// The end of every write: document information, catalog, the objects still
// pending, cross-reference table and trailer; then the file is closed.
void finishOutput(TPDFWriter& w);

// Writes the selected pages of every source into outFile and returns the
// output page count. On any failure the partial file is deleted and the
// error passes on; an abort raised through the writer's status event gives
// an EPDFError "Aborted".
int32_t writePagesToFile(const std::vector<TPageSource>& sources, const UnicodeString& outFile,
                         const TWritePagesOptions& options = {});

// Opens each file (no password, all pages) and writes all its pages.
int32_t writeFilesToFile(const std::vector<UnicodeString>& inputs, const UnicodeString& outFile,
                         const TWritePagesOptions& options = {});
