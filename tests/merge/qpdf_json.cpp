/*
 * Parses JSON into Value trees and builds Doc, a read-only index of the JSON that qpdf prints for
 * a PDF. The Doc constructor runs qpdf once, parses its output into root_, and fills tables of
 * pointers into that tree: objects by number, the trailer, page object numbers, a flattened
 * outline, form fields and named destinations. Object references are the strings "N G R", which
 * referenceIn recognizes. resolve follows a reference through the object table, and kindOf sorts
 * values by the string forms qpdf uses. destinationPage and linkTargets build on both to turn
 * destinations into 1-based page numbers.
 */
#include "qpdf_json.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "codepage.h"
#include "merge_fixtures.h"

namespace qjson {

// Linear scan in member order. With repeated keys the first one wins, and null comes back when the
// key is absent or the value has no members.
const Value* Value::get(const std::string& key) const {
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

namespace {

// Recursive descent over t_ with the cursor i_. t_ is held by reference, so the text must outlive
// the parser, as it does in parse().
class JsonParser {
 public:
  explicit JsonParser(const std::string& t) : t_(t) {}

  // The whole text must be one value with only whitespace after it.
  Value document() {
    Value v = value(0);
    space();
    if (i_ != t_.size()) fail("text after the value");
    return v;
  }

 private:
  const std::string& t_;
  size_t i_ = 0;

  [[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("JSON: ") + what); }

  // Skips only space, newline, carriage return and tab.
  void space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t')) ++i_;
  }

  // Matches word at i_ and moves past it only on a match.
  bool literal(const char* word) {
    const std::string w(word);
    if (t_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }

  // Always consumes four characters; the value is whatever strtoul reads from them in base 16.
  uint32_t hex4() {
    if (i_ + 4 > t_.size()) fail("short \\u escape");
    const uint32_t v = static_cast<uint32_t>(std::strtoul(t_.substr(i_, 4).c_str(), nullptr, 16));
    i_ += 4;
    return v;
  }

  // Called with i_ on the opening quote and returns with i_ just past the closing quote. Escapes
  // other than b, f, n, r, t and u keep the escaped character, so an escaped quote gives a quote
  // and an escaped backslash a backslash.
  std::string string() {
    ++i_;  // the opening quote
    std::string out;
    while (true) {
      if (i_ >= t_.size()) fail("unterminated string");
      const char c = t_[i_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= t_.size()) fail("unterminated escape");
      const char e = t_[i_++];
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = hex4();
          // A high surrogate followed by another u escape is joined with it: D83D then DE00 give
          // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is handed to appendUtf8.
          if (cp >= 0xD800 && cp < 0xDC00 && t_.compare(i_, 2, "\\u") == 0) {
            i_ += 2;
            const uint32_t low = hex4();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(static_cast<char32_t>(cp), out);
          break;
        }
        default: out += e; break;
      }
    }
  }

  // depth counts the enclosing arrays and objects; past 512 the parse fails instead of recursing
  // further.
  Value value(int depth) {
    if (depth > 512) fail("nested too deeply");
    space();
    if (i_ >= t_.size()) fail("missing value");
    Value v;
    const char c = t_[i_];
    // Object members keep their text order and their repeats, since they are stored as a list of
    // pairs.
    if (c == '{') {
      v.type = Value::Type::Object;
      ++i_;
      space();
      if (i_ < t_.size() && t_[i_] == '}') {
        ++i_;
        return v;
      }
      while (true) {
        space();
        if (i_ >= t_.size() || t_[i_] != '"') fail("member name expected");
        std::string key = string();
        space();
        if (i_ >= t_.size() || t_[i_] != ':') fail("':' expected");
        ++i_;
        v.members.emplace_back(std::move(key), value(depth + 1));
        space();
        if (i_ < t_.size() && t_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < t_.size() && t_[i_] == '}') {
          ++i_;
          return v;
        }
        fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      v.type = Value::Type::Array;
      ++i_;
      space();
      if (i_ < t_.size() && t_[i_] == ']') {
        ++i_;
        return v;
      }
      while (true) {
        v.items.push_back(value(depth + 1));
        space();
        if (i_ < t_.size() && t_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < t_.size() && t_[i_] == ']') {
          ++i_;
          return v;
        }
        fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v.type = Value::Type::String;
      v.text = string();
      return v;
    }
    if (literal("true")) {
      v.type = Value::Type::Bool;
      v.boolean = true;
      return v;
    }
    if (literal("false")) {
      v.type = Value::Type::Bool;
      return v;
    }
    if (literal("null")) return v;
    char* end = nullptr;
    // Numbers are read with strtod from the cursor; if it consumes nothing, the character starts
    // no value.
    v.number = std::strtod(t_.c_str() + i_, &end);
    if (end == t_.c_str() + i_) fail("unexpected character");
    v.type = Value::Type::Number;
    v.text.assign(t_.c_str() + i_, static_cast<size_t>(end - (t_.c_str() + i_)));  // the digits as written
    i_ = static_cast<size_t>(end - t_.c_str());
    return v;
  }
};

// "N G R" -> N; 0 otherwise.
int32_t referenceIn(const std::string& s) {
  // Needs 1 to 9 digits, a space, at least one more digit and a final " R" with nothing after it.
  // "12 0 R" gives 12, while "12 0 R x" and "1234567890 0 R" give 0; nine digits keep atoi within
  // int32_t.
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0 || i > 9 || i >= s.size() || s[i] != ' ') return 0;
  const int32_t n = std::atoi(s.substr(0, i).c_str());
  size_t j = i + 1;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  if (j == i + 1 || s.compare(j, 2, " R") != 0 || j + 2 != s.size()) return 0;
  return n;
}

}  // namespace

// The parser holds its reference to text only for the length of this call.
Value parse(const std::string& text) { return JsonParser(text).document(); }

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "boolean";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Name: return "name";
    case Kind::Reference: return "reference";
    case Kind::Array: return "array";
    case Kind::Dictionary: return "dictionary";
    case Kind::Stream: return "stream";
    default: return "other";
  }
}

// Only string values can hold a reference; anything else, including null, gives 0.
int32_t refNum(const Value* v) { return v && v->type == Value::Type::String ? referenceIn(v->text) : 0; }

// Runs qpdf with JSON version 2, limited to the qpdf, pages, outlines and acroform keys. stderr is
// dropped, so a failing run shows up as empty output and a throw.
Doc::Doc(const std::string& path, const std::string& password) {
  std::string out;
  mt::run("qpdf --json=2 --json-key=qpdf --json-key=pages --json-key=outlines --json-key=acroform" +
              (password.empty() ? std::string() : " --password=" + mt::shellQuote(password)) + " " +
              mt::shellQuote(path) + " 2>/dev/null",
          &out);
  if (out.empty()) throw std::runtime_error("qpdf gave no JSON for " + path);
  root_ = parse(out);
  const Value* q = root_.get("qpdf");
  if (!q || q->items.size() < 2) throw std::runtime_error("no objects in qpdf's JSON of " + path);
  // The second element of the qpdf array is taken as the map of objects. A key like "obj:12 0 R"
  // gives 12, and a stream entry stores its dictionary with the stream flag set.
  for (const auto& [key, entry] : q->items[1].members) {
    if (key == "trailer") {
      trailer_ = entry.get("value");
      continue;
    }
    if (key.rfind("obj:", 0) != 0) continue;
    const int32_t n = referenceIn(key.substr(4));
    if (n <= 0) continue;
    if (const Value* v = entry.get("value")) {
      // qpdf lists a number that names nothing as a null object.
      if (v->type != Value::Type::Null) objects_[n] = {v, false};
    } else if (const Value* s = entry.get("stream")) {
      if (const Value* d = s->get("dict")) objects_[n] = {d, true};
    }
  }
  if (!trailer_) throw std::runtime_error("no trailer in qpdf's JSON of " + path);
  // Page entries become object numbers in page order; an entry that is not a reference gives 0.
  if (const Value* pages = root_.get("pages"))
    for (const Value& p : pages->items) pages_.push_back(refNum(p.get("object")));
  // Depth-first over the outline with an explicit stack; pushing items in reverse makes them pop
  // in document order. Items A with kids A1 and A2, then B, come out as A 0, A1 1, A2 1, B 0.
  std::vector<std::pair<const Value*, int>> stack;
  if (const Value* o = root_.get("outlines"))
    for (auto it = o->items.rbegin(); it != o->items.rend(); ++it) stack.push_back({&*it, 0});
  while (!stack.empty()) {
    auto [item, depth] = stack.back();
    stack.pop_back();
    const Value* title = item->get("title");
    const Value* page = item->get("destpageposfrom1");
    outline_.push_back({depth, title ? title->text : std::string(),
                        page && page->type == Value::Type::Number ? static_cast<int>(page->number) : 0,
                        item->get("dest")});
    if (const Value* kids = item->get("kids"))
      for (auto it = kids->items.rbegin(); it != kids->items.rend(); ++it) stack.push_back({&*it, depth + 1});
  }
  // One entry per field, with an empty name or type and page 0 where qpdf gives none.
  if (const Value* form = root_.get("acroform")) {
    if (const Value* fields = form->get("fields")) {
      for (const Value& f : fields->items) {
        const Value* name = f.get("fullname");
        const Value* type = f.get("fieldtype");
        const Value* page = f.get("pageposfrom1");
        fields_.push_back({name ? name->text : std::string(), type ? type->text : std::string(),
                           page && page->type == Value::Type::Number ? static_cast<int>(page->number) : 0});
      }
    }
  }
  // Named destinations: the catalog's Dests dictionary and the Dests name
  // tree (bounded walk: a tree of a damaged file may loop).
  const Value* catalog = dictOf(resolve(trailer_->get("/Root")));
  // emplace keeps the first entry for a repeated key.
  if (const Value* dests = catalog ? dictOf(resolve(catalog->get("/Dests"))) : nullptr)
    for (const auto& [k, v] : dests->members) namedDests_.emplace(k, &v);
  const Value* names = catalog ? dictOf(resolve(catalog->get("/Names"))) : nullptr;
  std::vector<const Value*> nodes;
  if (names) nodes.push_back(names->get("/Dests"));
  // Nodes are taken from the back of the list, at most 100000 of them. A Names array is read as
  // key, value pairs, and an odd last key is ignored.
  for (size_t walked = 0; !nodes.empty() && walked < 100000; ++walked) {
    const Value* node = dictOf(resolve(nodes.back()));
    nodes.pop_back();
    if (!node) continue;
    const Object pairs = resolve(node->get("/Names"));
    if (kindOf(pairs) == Kind::Array)
      for (size_t i = 0; i + 1 < pairs.value->items.size(); i += 2)
        namedDests_.emplace(pairs.value->items[i].text, &pairs.value->items[i + 1]);
    const Object kids = resolve(node->get("/Kids"));
    if (kindOf(kids) == Kind::Array)
      for (const Value& k : kids.value->items) nodes.push_back(&k);
  }
}

// Looks up the string as it is; a name such as /Chap1 that is not a catalog key is then tried as
// the tree key u:Chap1.
const Value* Doc::namedDestination(const Value* name) const {
  if (!name || name->type != Value::Type::String) return nullptr;
  auto it = namedDests_.find(name->text);
  if (it == namedDests_.end() && !name->text.empty() && name->text[0] == '/')
    it = namedDests_.find("u:" + name->text.substr(1));  // a name looked up in the tree
  return it == namedDests_.end() ? nullptr : it->second;
}

// Follows up to four steps: a dictionary goes to its /D and a name or string goes through
// namedDestination, until an array is reached. That array's first element, a page reference,
// becomes its 1-based place in pages_. /Chap1 mapped to ["5 0 R", ...] gives the place of object
// 5; anything unresolved gives 0.
int Doc::destinationPage(const Value* dest) const {
  for (int hops = 0; dest && hops < 4; ++hops) {
    const Object o = resolve(dest);
    const Kind k = kindOf(o);
    if (k == Kind::Array) {
      const Value* first = o.value->items.empty() ? nullptr : &o.value->items[0];
      return first ? pageIndexOf(refNum(first)) : 0;
    }
    if (k == Kind::Dictionary) {
      dest = o.value->get("/D");
    } else if (k == Kind::Name || k == Kind::String) {
      dest = namedDestination(o.value);
    } else {
      return 0;
    }
  }
  return 0;
}

// One entry per Link annotation of the 1-based page, in /Annots order, taken from /Dest or from a
// GoTo action's /D, with 0 where no page is found. A page out of range gives an empty list.
std::vector<int> Doc::linkTargets(int page) const {
  std::vector<int> targets;
  if (page < 1 || page > static_cast<int>(pages_.size())) return targets;
  const Value* pd = dictOf(object(pages_[static_cast<size_t>(page - 1)]));
  const Object annots = pd ? resolve(pd->get("/Annots")) : Object{};
  if (kindOf(annots) != Kind::Array) return targets;
  for (const Value& a : annots.value->items) {
    const Value* ad = dictOf(resolve(&a));
    if (!ad || nameEntry(ad, "Subtype") != "Link") continue;
    int target = 0;
    if (const Value* dest = ad->get("/Dest")) {
      target = destinationPage(dest);
    } else if (const Value* action = dictOf(resolve(ad->get("/A")))) {
      if (nameEntry(action, "S") == "GoTo") target = destinationPage(action->get("/D"));
    }
    targets.push_back(target);
  }
  return targets;
}

// Keys as stored, prefixes included, sorted.
std::vector<std::string> Doc::destinationNames() const {
  std::vector<std::string> names;
  for (const auto& [k, v] : namedDests_) names.push_back(k);
  std::sort(names.begin(), names.end());
  return names;
}

// The u: prefix is stripped like the slash, while b: keys stay as they are. Sorting by name alone
// leaves equal names in no set order.
std::vector<Doc::NamedDest> Doc::namedDestinations() const {
  std::vector<NamedDest> dests;
  // Name keys of the catalog's Dests start with a slash; the tree's keys
  // are strings ("u:" or "b:").
  for (const auto& [k, v] : namedDests_) {
    const bool catalog = !k.empty() && k[0] == '/';
    const std::string name = catalog ? k.substr(1) : k.rfind("u:", 0) == 0 ? k.substr(2) : k;
    dests.push_back({name, catalog, destinationPage(v)});
  }
  std::sort(dests.begin(), dests.end(), [](const NamedDest& a, const NamedDest& b) { return a.name < b.name; });
  return dests;
}

// An unknown number gives an empty Object, which kindOf reports as Null.
Object Doc::object(int32_t n) const {
  auto it = objects_.find(n);
  return it == objects_.end() ? Object{} : it->second;
}

// Follows one reference only; a value that is not a reference comes back wrapped as itself.
Object Doc::resolve(const Value* v) const {
  if (!v) return {};
  const int32_t n = refNum(v);
  return n > 0 ? object(n) : Object{v, false};
}

// The stream flag is checked before the value's type, since a stream's value is its dictionary.
Kind Doc::kindOf(const Object& o) const {
  const Value* v = o.value;
  if (!v) return Kind::Null;
  if (o.stream) return Kind::Stream;
  switch (v->type) {
    case Value::Type::Null: return Kind::Null;
    case Value::Type::Bool: return Kind::Boolean;
    case Value::Type::Number: return Kind::Number;
    case Value::Type::Array: return Kind::Array;
    case Value::Type::Object: return Kind::Dictionary;
    // Strings are sorted by qpdf's forms: "N G R" is a reference, a leading slash marks a name, u:
    // or b: marks a string, and anything else is Other.
    case Value::Type::String:
      if (referenceIn(v->text) > 0) return Kind::Reference;
      if (!v->text.empty() && v->text[0] == '/') return Kind::Name;
      if (v->text.rfind("u:", 0) == 0 || v->text.rfind("b:", 0) == 0) return Kind::String;
      return Kind::Other;
  }
  return Kind::Other;
}

// Also gives a stream's dictionary, because the stream flag is not checked.
const Value* Doc::dictOf(const Object& o) const {
  return o.value && o.value->type == Value::Type::Object ? o.value : nullptr;
}

// Looks up /key and returns a name value without its slash, or "" for anything else.
std::string Doc::nameEntry(const Value* dict, const char* key) {
  const Value* v = dict ? dict->get(std::string("/") + key) : nullptr;
  return v && v->type == Value::Type::String && !v->text.empty() && v->text[0] == '/' ? v->text.substr(1)
                                                                                      : std::string();
}

// The 1-based place of objNum in pages_, or 0 if it is not there.
int Doc::pageIndexOf(int32_t objNum) const {
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i] == objNum) return static_cast<int>(i) + 1;
  return 0;
}

}  // namespace qjson
