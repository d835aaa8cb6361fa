// Object-graph checks of a merge output against its source, over the
// engine's own reader: the two graphs are walked in step from the catalog
// and the pages, and every place where the output's object differs in kind
// from the source's is reported. A second walk over the output alone finds
// references that dangle and objects that nothing references.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TPDFReader;
class TPDFObject;

namespace graph {

// An open PDF and the page index of every page object.
class Doc {
 public:
  explicit Doc(const std::string& path, const std::string& password = "");
  // A linearized file's parameter dictionary number and hint stream offset
  // (found by offset, never by reference); 0 when the file has none.
  int32_t linearizationDictionary() const { return linDict_; }
  int64_t hintStreamOffset() const { return hintOffset_; }
  ~Doc();
  TPDFReader& reader() { return *reader_; }
  // The object o stands for (o itself when direct); nullptr for a reference
  // that names no object of the file.
  TPDFObject* resolve(TPDFObject* o);
  // Whether reference number n names an object the file holds.
  bool holds(int32_t n) const;
  // 1-based page of a page object number; 0 when none.
  int pageOf(int32_t objNum) const;
  int pageCount() const { return static_cast<int>(pageNums_.size()); }

 private:
  int32_t linDict_ = 0;
  int64_t hintOffset_ = 0;
  std::unique_ptr<TPDFReader> reader_;
  std::vector<int32_t> pageNums_;
};

// What may differ at an entry where the writer is specified to change its
// input: the table of exceptions, with the reason of each, is in the source
// and serves every walk of this kind.
enum class Change { Dropped, Added, Any, NotFollowed, Shorter, Kind };
// Whether key of a dictionary of that scope may differ so.
bool excepted(const std::string& scope, const std::string& key, Change change);
// The scope of a dictionary of that Type, reached through viaKey ("Catalog"
// for the catalog itself).
std::string scopeFor(const std::string& type, const std::string& viaKey);

// Places where the output differs from the single input it was made of,
// each "path: what". Empty when the graphs agree up to the exceptions of
// the writer (see the table in the source).
std::vector<std::string> compareInStep(Doc& source, Doc& output);
// References of the output that name no object, and objects written that
// nothing reaches from the trailer.
std::vector<std::string> danglingAndOrphans(Doc& output);

}  // namespace graph
