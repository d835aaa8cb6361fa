// Helpers shared by the reader's implementation files only.
#pragma once

#include <cmath>
#include <cstdint>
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
// later import and the reader's own release.
bool readerHoldsObject(TPDFReader& r, const TPDFObject* obj);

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

// Decoded object streams with the header pairs read so far, evicted oldest
// first once their total passes the limit. A stream larger than the memory
// limit is kept in a private temporary file instead (spilled), under a limit
// of its own, so that taking one object after another from it inflates it once.
struct TObjStmEntry {
  TObjStmEntry() = default;
  TObjStmEntry(const TObjStmEntry&) = delete;
  TObjStmEntry& operator=(const TObjStmEntry&) = delete;
  ~TObjStmEntry();

  int32_t number = -1;
  int64_t first = 0;
  int64_t size = 0;
  std::unique_ptr<TPDFByteSource> data;
  std::unique_ptr<TPDFTokeniser> tokeniser;
  std::string spillFile;  // the temporary file holding the data; empty in memory
  std::vector<std::pair<int32_t, int64_t>> pairs;  // object number, offset in data
  int64_t nextPairPos = 0;                          // where reading pairs continues
  // The header ran out before N pairs (a damaged stream): later lookups go by
  // object number, through byNumber, built once.
  bool headerEnded = false;
  std::unordered_map<int32_t, size_t> byNumber;
};

class TObjStmCache {
 public:
  TObjStmEntry* find(int32_t number);
  // Takes the entry when it fits (evicting older ones of its kind: in memory,
  // counted in memorySize, or spilled); otherwise leaves it with the caller.
  // Returns the cached entry or nullptr.
  TObjStmEntry* insert(std::unique_ptr<TObjStmEntry>& entry, int64_t& memorySize);

 private:
  std::list<std::unique_ptr<TObjStmEntry>> order_;  // oldest first
  std::unordered_map<int32_t, TObjStmEntry*> index_;
  int64_t spilledSize_ = 0;
};
