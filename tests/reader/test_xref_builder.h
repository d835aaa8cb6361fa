// Small hand-made PDF files for the cross-reference tests: objects, classic
// sections and xref streams written with their true offsets.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf_exception.h"
#include "pdf_xref.h"

namespace xreftest {

// One row of an xref stream as xrefStream writes it: n is the object number and decides the Index
// runs, type becomes the row's first byte, and f2 and f3 are packed most significant byte first
// into w2 and w3 bytes, so a value wider than its width loses its high bytes.
struct StmEntry {
  int n;
  int type;   // 0 free, 1 offset, 2 in object stream
  int64_t f2;
  int64_t f3;
};

// Compresses at level 9 into a buffer sized by compressBound, then shrinks it to the length that
// compress2 reports back through cap.
inline std::string deflate(const std::string& in) {
  uLongf cap = compressBound(in.size());
  std::string out(cap, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &cap, reinterpret_cast<const Bytef*>(in.data()), in.size(), 9);
  out.resize(cap);
  return out;
}

// Builds a PDF in data one piece at a time. obj and xrefStream record each object's byte position
// in offsets, so a later classic call can list true offsets, and every section returns its own
// start for startxref.
class PdfBuilder {
 public:
  explicit PdfBuilder(const std::string& header = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n") : data(header) {}

  // Returns the position of the "n gen obj" line. Defining the same number again overwrites its
  // entry in offsets, so the latest definition is the one a section built from offsets points at.
  int64_t obj(int n, const std::string& body, int gen = 0) {
    int64_t at = static_cast<int64_t>(data.size());
    offsets[n] = at;
    data += std::to_string(n) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
    return at;
  }

  // A classic section; entries: object number -> offset (-1 = free). Runs of
  // consecutive numbers become subsections. Returns the offset of "xref".
  int64_t classic(const std::map<int, int64_t>& entries, const std::string& trailerBody,
                  bool withStartxref = true) {
    // The position of the "xref" keyword, which is returned and also written after startxref.
    int64_t at = static_cast<int64_t>(data.size());
    data += "xref\n";
    auto it = entries.begin();
    while (it != entries.end()) {
      auto runEnd = it;
      int count = 0;
      // Extends the run while keys stay consecutive. Because the map is sorted, keys {0, 1, 2, 5}
      // give the subsections "0 3" and "5 1".
      while (runEnd != entries.end() && runEnd->first == it->first + count) {
        ++runEnd;
        ++count;
      }
      data += std::to_string(it->first) + " " + std::to_string(count) + "\n";
      for (auto e = it; e != runEnd; ++e) data += entry(e->second);
      it = runEnd;
    }
    data += "trailer\n<<" + trailerBody + ">>\n";
    if (withStartxref) startxref(at);
    return at;
  }

  // Each entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation, the type letter and
  // CR LF. For example, 1234 gives "0000001234 00000 n\r\n". A negative offset gives a free entry
  // with offset 0 and generation 65535.
  static std::string entry(int64_t offset) {
    char buf[32];
    if (offset < 0)
      snprintf(buf, sizeof buf, "%010d %05d f\r\n", 0, 65535);
    else
      snprintf(buf, sizeof buf, "%010lld %05d n\r\n", static_cast<long long>(offset), 0);
    return buf;
  }

  // An xref stream object numbered `num` with W [1 w2 w3]; Index from the
  // runs of entries. Returns the stream object's offset.
  int64_t xrefStream(int num, const std::vector<StmEntry>& entries, const std::string& extraDict,
                     bool flate = true, int w2 = 4, int w3 = 2, bool withStartxref = true) {
    std::string rows;
    std::string index;
    int runStart = -1, runLen = 0;
    for (const auto& e : entries) {
      // Rows keep the order given, and a run is joined only when n is one past its end. Entries
      // numbered 0, 1, 2, 7 give Index [0 3 7 1], and an out-of-order entry starts a new run.
      if (runStart >= 0 && e.n == runStart + runLen) {
        ++runLen;
      } else {
        if (runStart >= 0) index += std::to_string(runStart) + " " + std::to_string(runLen) + " ";
        runStart = e.n;
        runLen = 1;
      }
      rows += static_cast<char>(e.type);
      // Packs f2 most significant byte first. For example, 0x1234 with w2 = 4 gives the bytes 00
      // 00 12 34.
      for (int k = w2 - 1; k >= 0; --k) rows += static_cast<char>((e.f2 >> (8 * k)) & 0xFF);
      for (int k = w3 - 1; k >= 0; --k) rows += static_cast<char>((e.f3 >> (8 * k)) & 0xFF);
    }
    if (runStart >= 0) index += std::to_string(runStart) + " " + std::to_string(runLen);
    const int width = 1 + w2 + w3;
    std::string payload = rows;
    std::string filter;
    if (flate) {
      // PNG Up predictor, as writers use for xref streams.
      std::string pred;
      // The row above the first row is all zeros, so the first row's differences are its own
      // bytes. Each row gets the tag byte 2, and each byte is stored as its difference from the
      // byte above, modulo 256, which /Predictor 12 with /Columns width undoes.
      std::string prevRow(width, '\0');
      for (size_t r = 0; r + width <= rows.size(); r += width) {
        pred += '\x02';
        for (int k = 0; k < width; ++k) pred += static_cast<char>(rows[r + k] - prevRow[k]);
        prevRow = rows.substr(r, width);
      }
      payload = deflate(pred);
      filter = "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns " + std::to_string(width) + " >> ";
    }
    // /Length is the size of the payload after compression. extraDict, for example "/Size 8 /Root
    // 1 0 R", goes last.
    std::string dict = "<< /Type /XRef /W [1 " + std::to_string(w2) + " " + std::to_string(w3) + "] /Index [" +
                       index + "] " + filter + "/Length " + std::to_string(payload.size()) + " " + extraDict +
                       " >>";
    int64_t at = static_cast<int64_t>(data.size());
    // The stream's own position is recorded like any object's, so a classic section or a test can
    // point at it.
    offsets[num] = at;
    data += std::to_string(num) + " 0 obj\n" + dict + "\nstream\r\n" + payload + "\r\nendstream\nendobj\n";
    if (withStartxref) startxref(at);
    return at;
  }

  // Writes whatever offset it is given, so a test can add a trailing startxref after several
  // sections or point it at a chosen place.
  void startxref(int64_t at) { data += "startxref\n" + std::to_string(at) + "\n%%EOF\n"; }

  int64_t size() const { return static_cast<int64_t>(data.size()); }

  std::string data;
  // Object number to the position of its latest "obj" line.
  std::map<int, int64_t> offsets;
};

// The open sequence's part that this layer serves: header, readXref, on
// failure the rebuild, then markObjectStreams.
struct XrefRun {
  // Members are built in declaration order: scope needs heap, tok needs src, parser needs tok, and
  // reader needs table, tok and parser. Destruction runs in reverse, so reader goes before the
  // objects it refers to.
  TObjectHeap heap;
  TObjectScope scope{heap};
  std::unique_ptr<TPDFByteSource> src;
  std::unique_ptr<TPDFTokeniser> tok;
  std::unique_ptr<TPDFParser> parser;
  TXrefTable table;
  std::unique_ptr<TXrefReader> reader;
  std::string readError;  // message of a failed readXref (then rebuilt)
  std::vector<std::string> status;

  // Delegates to the byte-source constructor with the data held in memory.
  explicit XrefRun(const std::string& data) : XrefRun(TPDFByteSource::CreateFromMemory(data)) {}
  explicit XrefRun(std::unique_ptr<TPDFByteSource> s) : src(std::move(s)) {
    tok = std::make_unique<TPDFTokeniser>(src.get());
    parser = std::make_unique<TPDFParser>(tok.get());
    reader = std::make_unique<TXrefReader>(table, *tok, *parser, false);
    // Captures this, so every status message from the reader lands in this run's status.
    reader->onStatus = [this](const RawByteString& t) { status.push_back(t); };
  }
  // Releases the trailer the table holds before the members themselves are destroyed.
  ~XrefRun() { table.freeTrailer(); }

  // Header check and readXref only: a failure propagates, with no rebuild.
  void readOnly() {
    tok->checkPDFHeader();
    reader->readXref(tok->getStringValue());
  }
  // Full sequence; raises what the rebuild raises.
  void open() {
    tok->checkPDFHeader();
    // The string the tokeniser holds after the header check, handed on to readXref.
    RawByteString window = tok->getStringValue();
    try {
      reader->readXref(window);
    } catch (const EPDFError& e) {
      // A non-empty readError afterwards is the sign that the table came from rebuildXref and not
      // from the file's own sections.
      readError = e.what();
      reader->rebuildXref();
    }
    // Runs after either path; an exception from the rebuild skips it.
    reader->markObjectStreams();
  }
  // table.xref holds two values per object, at 2n and 2n+1; for example, n = 5, k = 1 reads index
  // 11. In these tests, an uncompressed object has its offset in k = 0 and 0 in k = 1, and a
  // compressed one has its index in k = 0 and its containing stream in k = 1. Indexes past the end
  // read 0.
  int64_t slot(int64_t n, int k = 0) const {
    size_t i = static_cast<size_t>(2 * n + k);
    return i < table.xref.size() ? table.xref[i] : 0;
  }
  // Returns -999 when there is no trailer or no number under key.
  int64_t trailerInt(const char* key) const {
    TPDFNumber* n = table.Trailer ? table.Trailer->PDFNumberByName(key) : nullptr;
    return n ? n->Value() : -999;
  }
};

}  // namespace xreftest
