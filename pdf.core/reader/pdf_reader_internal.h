// Helpers shared by the reader's implementation files only.
#pragma once

#include <cmath>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf_reader.h"

// Whether a release step must leave obj alone: obj is something a structure
// of the reader points at (catalog, trailer, the roots taken from them, the
// outline, name, destination and class-map lists, the pages the reader
// numbered), or a cached object that contains such a value. Those serve every
// later import and the reader's own release. Never fails: release steps run
// while failures unwind, so when memory is short the answer is found by a
// slower walk that allocates nothing.
bool readerHoldsObject(TPDFReader& r, const TPDFObject* obj) noexcept;

inline double numberAsReal(const TPDFNumber* n) {
  return n->isRealNumber() ? n->RealValue() : static_cast<double>(n->Value());
}

// Positions of every "\n<n> 0 obj" and "\r<n> 0 obj" in the input, from one
// scan made on first need: the per-object header search then costs a lookup
// instead of a pass over the file.
class TOffsetIndex {
 public:
  void build(TPDFByteSource& src);
  // Position of the first "\n<n> 0 obj" at or after `from`, else of the first
  // "\r<n> 0 obj" there; -1 when neither exists.
  int64_t find(int32_t n, int64_t from) const;

 private:
  struct Hits {
    std::vector<int64_t> lf, cr;  // ascending
  };
  std::unordered_map<int32_t, Hits> hits_;
};

// Decoded object streams with the header pairs read so far. Each stream is
// inflated at most once per reader: its data stay in memory while the total
// there is within kObjStmCacheLimit; older ones, and a stream larger than
// that, move to one private spill file with a budget of its own (twice the
// decode limit, the oldest given up first). A stream given up, or one whose
// decoding failed, is never inflated again: asking for its objects raises
// what made it go.
struct TObjStmEntry {
  TObjStmEntry() = default;
  TObjStmEntry(const TObjStmEntry&) = delete;
  TObjStmEntry& operator=(const TObjStmEntry&) = delete;

  int32_t number = -1;
  int64_t first = 0;  // -1: First lies outside the data, which are not kept
  int64_t size = 0;
  int64_t spillAt = -1;  // where the data lie in the spill file; -1 in memory
  // Reads the data; for a spilled stream opened on use, for one at a time.
  std::unique_ptr<TPDFByteSource> data;
  std::unique_ptr<TPDFTokeniser> tokeniser;
  std::vector<std::pair<int32_t, int64_t>> pairs;  // object number, offset in data
  int64_t nextPairPos = 0;                          // where reading pairs continues
  // The header ran out before N pairs (a damaged stream): later lookups go by
  // object number, through byNumber, built once.
  bool headerEnded = false;
  std::unordered_map<int32_t, size_t> byNumber;
};

class TObjStmCache {
 public:
  TObjStmCache() = default;
  TObjStmCache(const TObjStmCache&) = delete;
  TObjStmCache& operator=(const TObjStmCache&) = delete;
  ~TObjStmCache();

  TObjStmEntry* find(int32_t number);
  // Raises, for a stream given up or whose decoding failed, what made it go.
  void raiseIfGivenUp(int32_t number) const;
  // Records the failure being handled as the stream's for every later request.
  void decodingFailed(int32_t number);
  // Takes a freshly decoded entry (its data in memory) and keeps it in memory
  // (counted in memorySize, older ones spilled) or in the spill file. Returns
  // the kept entry, or nullptr when it could be kept nowhere: the caller's
  // entry then serves the object at hand and the stream is given up.
  TObjStmEntry* insert(std::unique_ptr<TObjStmEntry>& entry, int64_t& memorySize);
  // Makes e's data readable through e.tokeniser (reopening a spilled stream
  // closes the one opened before).
  void open(TObjStmEntry& e);

 private:
  // Moves e's data into the spill file, giving up older spilled streams for
  // room; false (the stream given up, its data untouched) when it cannot.
  bool spill(TObjStmEntry& e);
  void giveUp(int32_t number, std::exception_ptr why);

  std::list<std::unique_ptr<TObjStmEntry>> order_;  // oldest first
  std::unordered_map<int32_t, TObjStmEntry*> index_;
  std::unordered_map<int32_t, std::exception_ptr> givenUp_;
  std::string spillPath_;  // made on first need
  int spillFd_ = -1;
  int64_t spillEnd_ = 0;
  int64_t spilledSize_ = 0;  // bytes the spill file holds on disk
  TObjStmEntry* opened_ = nullptr;  // the spilled stream with an open reader
};
