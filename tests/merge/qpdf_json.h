// A PDF as qpdf's JSON (version 2) describes it: every object of the file,
// the trailer, the pages in order and the outline with its target pages.
// The second opinion beside the engine's own reader in the merge oracles.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qjson {

// A parsed JSON value.
struct Value {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's text; a number's digits as written
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;

  const Value* get(const std::string& key) const;
};

// Throws std::runtime_error on malformed text or nesting deeper than 512.
Value parse(const std::string& text);

// The PDF kind a value of qpdf's object JSON stands for: "N G R" strings
// are references, "/..." names, "u:..." and "b:..." strings.
enum class Kind { Null, Boolean, Number, String, Name, Reference, Array, Dictionary, Stream, Other };
const char* kindName(Kind k);
// The object number of a reference value; 0 when v is none.
int32_t refNum(const Value* v);

// One object as held: a plain value, or a stream and its dictionary.
struct Object {
  const Value* value = nullptr;  // the stream's dictionary for a stream
  bool stream = false;
};

class Doc {
 public:
  // Runs qpdf on path; throws std::runtime_error when qpdf gives no JSON.
  explicit Doc(const std::string& path, const std::string& password = "");

  const Value& trailer() const { return *trailer_; }
  // The object number n names; value nullptr when the file has none (qpdf
  // reads a reference to nothing as null, and a dictionary entry whose value
  // is null as absent: such an entry is not in its JSON at all).
  Object object(int32_t n) const;
  const std::unordered_map<int32_t, Object>& objects() const { return objects_; }
  // v itself when direct, else the object it names (value nullptr when
  // none). stream tells whether the result is a stream's dictionary.
  Object resolve(const Value* v) const;
  Kind kindOf(const Object& o) const;
  // The dictionary of a dictionary or a stream, nullptr otherwise.
  const Value* dictOf(const Object& o) const;
  // A dictionary's name entry without its slash; empty when absent.
  static std::string nameEntry(const Value* dict, const char* key);

  // Page object numbers in page order.
  const std::vector<int32_t>& pages() const { return pages_; }
  int pageIndexOf(int32_t objNum) const;  // 1-based; 0 when no page

  struct OutlineItem {
    int depth;
    std::string title;
    int page;  // 1-based target page as qpdf resolves it; 0 when none
    const Value* dest = nullptr;  // the destination qpdf found, for destinationPage
  };
  const std::vector<OutlineItem>& outline() const { return outline_; }

  struct Field {
    std::string fullName, type;
    int page;  // 1-based page of its widget; 0 when none
  };
  // One entry per widget, as qpdf lists a form's fields.
  const std::vector<Field>& fields() const { return fields_; }

  // The 1-based page each link annotation of page `page` (1-based) jumps to,
  // in the page's annotation order: explicit and named destinations, given
  // directly or by a GoTo action; 0 for a link that goes to no page of this
  // file (a URI, a remote file, a name that names nothing).
  std::vector<int> linkTargets(int page) const;
  // The destination a name stands for (a name "/x" through the catalog's
  // Dests, a string through the Dests name tree); nullptr when none.
  const Value* namedDestination(const Value* name) const;
  // The 1-based page a destination (array, name, string or a dictionary
  // with D) names; 0 when none.
  int destinationPage(const Value* dest) const;
  // Every name of the Dests name tree and of the catalog's Dests.
  std::vector<std::string> destinationNames() const;
  struct NamedDest {
    std::string name;   // without qpdf's marks ("/" of a name, "u:" of a string)
    bool catalogDests;  // a name of the catalog's Dests, not of the name tree
    int page;           // as destinationPage gives it
  };
  std::vector<NamedDest> namedDestinations() const;

 private:
  Value root_;
  const Value* trailer_ = nullptr;
  std::unordered_map<int32_t, Object> objects_;
  std::vector<int32_t> pages_;
  std::vector<OutlineItem> outline_;
  std::vector<Field> fields_;
  std::unordered_map<std::string, const Value*> namedDests_;  // "/name" or the string's JSON form
};

}  // namespace qjson
