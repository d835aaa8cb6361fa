// Cross-reference reading and repair: turns classic sections, xref streams,
// hybrid files and chains of incremental updates into the reader's location
// table, or rebuilds it by scanning the file for object headers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Tokeniser.h"
#include "sparse_slots.h"
#include "pdf_parser.h"
#include "pdf_types.h"

// Highest object number the reader accepts from a file. Larger numbers from
// /Size, /Index, subsection headers or the rebuild scan are ignored, so a
// hostile header cannot size the tables.
inline constexpr int64_t kMaxObjectNumber = 8388607;
// Longest chain of sections (incremental updates) followed through Prev.
inline constexpr int32_t kMaxXrefSections = 65536;

// The location table and what comes with it. The reader keeps one as a
// member; the names follow the reader's fields.
struct TXrefTable {
  // Two slots per object number n:
  //   regular:          xref[2n] = file offset (> 0), xref[2n+1] = 0
  //   in object stream: xref[2n] = index in the stream, xref[2n+1] = stream number (> 0)
  //   free:             xref[2n] = -1, xref[2n+1] = 0
  //   no entry:         (0, 0)
  // Readers fill only empty pairs, so the newest section wins. Memory follows
  // the entries stored, not the highest number a file names.
  TSparseSlots<int64_t> xref;
  // The document trailer; owned by the table (freed by its destructor and by
  // a rebuild) until taken with releaseTrailer().
  TPDFDictionary* Trailer = nullptr;
  // The offset written after the last "startxref".
  int64_t startXref = 0;
  // Object streams named by xref streams: stream number -> the stream's file
  // offset, filled by markObjectStreams (-1 until then: a stream is known but
  // not yet located). hasObjStmMark tells whether any xref stream was read.
  std::unordered_map<int32_t, int64_t> objStmMark;
  bool hasObjStmMark = false;
  bool FIsLinearized = false;
  bool FIsCOS = false;

  TXrefTable() = default;
  ~TXrefTable();
  TXrefTable(const TXrefTable&) = delete;
  TXrefTable& operator=(const TXrefTable&) = delete;

  // Number of object numbers covered (the object cache gets this many slots).
  int32_t objectCount() const { return static_cast<int32_t>(xref.size() / 2); }
  bool isEmptyPair(int64_t n) const {
    return n >= 0 && 2 * n + 1 < static_cast<int64_t>(xref.size()) && xref[2 * n] == 0 &&
           xref[2 * n + 1] == 0;
  }
  // Makes xref at least n slots long (new slots 0); never shrinks; n is
  // capped at 2 * (kMaxObjectNumber + 1).
  void growXref(int64_t n);
  // Takes ownership of the trailer away from the table.
  TPDFDictionary* releaseTrailer() {
    TPDFDictionary* t = Trailer;
    Trailer = nullptr;
    return t;
  }
  void freeTrailer();
};

// Reads cross-reference data through the reader's tokenizer and parser
// (which must read `source`). Errors are EPDFError with the operation name
// and " at file pointer N".
class TXrefReader {
 public:
  TXrefReader(TXrefTable& table, TPDFTokeniser& tokeniser, TPDFParser& parser, bool partial)
      : table_(table), tok_(tokeniser), parser_(parser), FPartial(partial) {}

  // Status texts ("Reading xref table", "Rebuilding xref table").
  std::function<void(const RawByteString&)> onStatus;

  // From startxref, every section of the update chain, each an xref stream
  // or a classic table whatever kind names it. headerWindow is the 1024-byte
  // window of checkPDFHeader (for "/Linearized "). A file that goes on with
  // objects or sections after its last startxref lost its final section:
  // the chain is read and the reading fails, so that the open sequence
  // rebuilds over what was read. On failure the trailer is freed (the slots
  // read so far stay for a rebuild).
  void readXref(const RawByteString& headerWindow);
  // One classic section at the current position; returns its trailer, which
  // the caller owns (its Prev and XRefStm are left to the chain).
  TPDFDictionary* readXrefSection();
  // Scans the whole file for object headers and trailers. Without a trailer
  // dictionary the newest xref stream, else the last catalog, stands in;
  // raises "Trailer not found." when neither exists.
  void rebuildXref();
  // Replaces every objStmMark entry by its stream's file offset; sets FIsCOS.
  void markObjectStreams();

 private:
  bool readXrefStreamOne(int64_t pos, int64_t& prev, bool setTrailer);
  // Whether a sample of the given numbers' (shifted) offsets begin with
  // their own object headers.
  bool shiftLeadsToObjects(const std::vector<int64_t>& numbers);
  // The section at pos and all older ones; false when streamFirst and pos
  // holds no xref stream.
  bool readSectionChain(int64_t pos, bool streamFirst);
  // Whether an object header or a section begins a line after pos.
  bool revisionFollows(int64_t pos);
  TPDFObject* parseObjectHere(int32_t num, int32_t gen);
  RawByteString decodeXrefStream(TPDFStream* stream, int64_t maxOutput);
  bool markVisited(int64_t pos);  // false when pos was read already
  TPDFDictionary* salvageTrailer(int64_t budget);

  std::unordered_set<int64_t> visited_;  // section offsets read in this chain

  TXrefTable& table_;
  TPDFTokeniser& tok_;
  TPDFParser& parser_;
  [[maybe_unused]] bool FPartial;
};
