// libFuzzer target: open bytes as a PDF and write its pages with every
// document-level import (names, annotations, structure tree, labels, layers,
// threads, outlines, forms, catalog entries). Once with all pages, once with a
// selection (first page, last page twice) so the page-filtered walks run.
// Then all pages again with the removal options the input chooses
// (removal_fuzz_choice.h), so the content filter, the hidden-content judge
// and the form and attachment omissions run. Then the portfolio steps: the
// input imported into a portfolio, and its members unpacked into a private
// folder (removed afterwards).
// Any input must end in an EPDFError or a written file, never a crash or hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pdf_exception.h"
#include "pdf_filters.h"
#include "pdf_portfolio.h"
#include "pdf_reader.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "removal_fuzz_choice.h"
#include "temp_files.h"

namespace {

const std::string& outPath() {
  static const std::string path = "/tmp/fuzz_import_" + std::to_string(getpid()) + ".pdf";
  return path;
}

void writeOnce(TPDFReader* r, TIntegerArray pages, const TWritePagesOptions& options = {}) {
  try {
    writePagesToFile({TPageSource{r, std::move(pages)}}, outPath(), options);
  } catch (const EPDFError&) {
  }
}

void portfolioSteps(TPDFReader* r) {
  try {
    auto w = TPDFWriter::createVirtual();
    r->setLoadAllPDFStreamsToMemory(true);
    w->initReaderImport(r);
    w->writeHeader();
    importCollection(*w, *r);
    w->createInfo(true);
    w->createCatalog();
    w->writeObjects();
    w->writeXrefTable(false);
    w->writeTrailer();
  } catch (const EPDFError&) {
  }
  std::string folder;
  try {
    folder = createPrivateTempDir();
    extractPortfolioFiles(*r, folder);
  } catch (const EPDFError&) {
  }
  deleteFolder(folder, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep decoded data small so that the fuzzer explores structure, not memory.
  setDecodeOutputLimit(int64_t(64) << 20);
  TObjectHeap heap;
  TObjectScope scope(heap);
  try {
    auto r = TPDFReader::CreateFromMemory(std::string(reinterpret_cast<const char*>(data), size));
    const int32_t n = r->getNumberOfPages();
    if (n > 2000) return 0;  // page count alone would make a run slow, not hostile
    writeOnce(r.get(), {});
    if (n >= 1) writeOnce(r.get(), {1, n, n});
    if (const uint8_t removals = removal_fuzz::choose(data, size))
      writeOnce(r.get(), {}, removal_fuzz::writeOptions(removals));
    if (r->isCollection() || r->Catalog) portfolioSteps(r.get());
  } catch (const EPDFError&) {
  }
  std::remove(outPath().c_str());
  return 0;
}
