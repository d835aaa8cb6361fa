// The writer's life cycle for a list of (reader, pages) sources.
#include "pdf_write_pages.h"

#include <algorithm>
#include <memory>

#include "pdf_exception.h"
#include "pdf_reader.h"
#include "pdf_writer.h"
#include "temp_files.h"

namespace {

// Whether a page selection takes every page of its input: only then is the
// structure tree taken whole, unfiltered by page.
bool takesEveryPage(TPDFReader* r, const std::vector<int32_t>& pages) {
  // An empty selection takes every page. Otherwise pages outside 1..n and repeats are skipped, so
  // only the distinct valid pages are counted. On a three-page input, {1,1,2} counts 2 and gives
  // false, while {3,1,2} counts 3 and gives true.
  if (pages.empty()) return true;
  const int32_t n = r->getNumberOfPages();
  // seen is indexed by 1-based page number. The max keeps the vector at one slot or more even when
  // the reader reports a negative page count.
  std::vector<bool> seen(static_cast<size_t>(std::max(n, 0)) + 1, false);
  int32_t distinct = 0;
  for (int32_t p : pages) {
    if (p < 1 || p > n || seen[static_cast<size_t>(p)]) continue;
    seen[static_cast<size_t>(p)] = true;
    ++distinct;
  }
  return distinct == n;
}

// The parts a removal option takes out are not imported, as in the jobs.
void importDocumentParts(TPDFWriter& w, TPDFReader* r, bool everyPage) {
  w.importNames(r, false);
  w.importTaggedInfo(r, everyPage, false, false);
  w.importAnnotations(r, false, false, false);
  w.importPageLabels(r);
  // Layers and AcroForm are imported only when the writer's removal options leave them in.
  if (!w.removeLayers()) w.importLayers(r);
  w.importArticleThreads(r);
  w.importOutlines(r, false, "", false, false, 0);
  if (!w.removeAcroForms()) w.importAcroForm(r, false);
  w.importCatalogEntries(r, false);
}

}  // namespace

// The order matters. Info and the catalog are built while writeObjects can still write them, the
// cross-reference table lists every object written before it, and the trailer follows it. Closing
// flushes the stream and, for a memory stream, saves it under the file name.
void finishOutput(TPDFWriter& w) {
  w.createInfo(true);
  w.createCatalog();
  w.writeObjects();
  w.writeXrefTable(false);
  w.writeTrailer();
  w.closeFileStream();
}

int32_t writePagesToFile(const std::vector<TPageSource>& sources, const UnicodeString& outFile,
                         const TWritePagesOptions& options) {
  int32_t pages = 0;
  try {
    TPDFWriter w(outFile, false, options.directWrite, 1);
    if (!options.version.empty()) {
      w.setPDFVersion(options.version);
    } else if (!sources.empty() && sources.front().reader) {
      TPDFReader* r = sources.front().reader;
      RawByteString v = r->PDFVersion();
      if (r->PDFExtensionLevel() > 0) {
        v.push_back(' ');
        v += std::to_string(r->PDFExtensionLevel());
      }
      w.setPDFVersion(v);
    }
    w.setCompressObjects(options.compressObjects);
    if (options.configure) options.configure(w);
    // Only the first non-null reader is initialised before the header. The second loop then skips
    // that call for it and initialises each later reader just before its pages.
    bool first = true;
    for (const TPageSource& src : sources) {
      if (!src.reader) continue;
      if (first) w.initReaderImport(src.reader);
      first = false;
    }
    w.writeHeader();
    first = true;
    for (const TPageSource& src : sources) {
      TPDFReader* r = src.reader;
      if (!r) continue;
      if (!first) w.initReaderImport(r);
      first = false;
      if (src.pages.empty()) {
        const int32_t n = r->getNumberOfPages();
        for (int32_t p = 1; p <= n && !w.Aborted(); ++p) w.importPageObjects(r, p, nullptr, false);
      } else {
        // The whole selection is announced before its pages are imported one by one in output
        // order.
        w.planPageImport(r, src.pages);
        for (int32_t p : src.pages) {
          if (w.Aborted()) break;
          w.importPageObjects(r, p, nullptr, false);
        }
      }
      if (options.documentParts && !w.Aborted()) importDocumentParts(w, r, takesEveryPage(r, src.pages));
    }
    if (!options.keepMetadata) freeAndNilSafe(w.MetaData);
    finishOutput(w);
    // An abort still finishes and closes the file. The throw then sends control to the catch
    // below, which deletes it.
    if (w.Aborted()) throw EPDFError("Aborted");
    pages = w.getNumberOfPages();
  } catch (...) {
    // w was declared inside the try block, so its destructor has already closed the output before
    // the file is deleted here.
    deleteFileQuiet(outFile);
    throw;
  }
  return pages;
}

int32_t writeFilesToFile(const std::vector<UnicodeString>& inputs, const UnicodeString& outFile,
                         const TWritePagesOptions& options) {
  // The job's own heap: retired object shells go when the job ends.
  TObjectHeap heap;
  TObjectScope scope(heap);
  std::vector<std::unique_ptr<TPDFReader>> readers;
  std::vector<TPageSource> sources;
  for (const UnicodeString& f : inputs) {
    readers.push_back(std::make_unique<TPDFReader>(f, "", false, -1, false, 1));
    sources.push_back({readers.back().get(), {}});
  }
  int32_t pages = writePagesToFile(sources, outFile, options);
  // The readers are freed while scope and heap still exist.
  readers.clear();
  return pages;
}
