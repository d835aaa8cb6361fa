/*
 * Walks a merge's source and output documents side by side to find differences the writer is not
 * allowed to make, and walks the output alone to find broken references and unreferenced objects.
 * Doc wraps a reader and records each page's object number plus the linearization dictionary
 * number and hint stream offset. InStep starts from the two catalogs and each pair of pages,
 * queues matching pairs of values, and checks their kinds, array lengths and dictionary keys. The
 * kExceptions table, looked up through excepted, excuses listed differences. Name trees, named
 * destinations and page labels are compared as wholes by the rebuilt helpers, reading objects
 * through EngineModel.
 */
#include "graph_oracle.h"

#include <cctype>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <unordered_set>

#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "pdf_types.h"
#include "rebuilt_parts.h"

namespace graph {

namespace {

// Where the writer is specified to differ from its input, and why. `scope`
// is the Type of the dictionary the key sits in ("*" any, "Catalog", "Page"),
// `key` the entry; `change` says what may differ.
struct Exception {
  // "*" matches any scope; any other value must equal the scope exactly as scopeFor or scopeOf
  // computes it.
  const char* scope;
  const char* key;
  // Any excuses every kind of difference except NotFollowed, so an Any row never stops the walk
  // from following a key.
  Change change;
  const char* reason;
};

// A key may appear in more than one row with different changes, as AcroForm/Fields does for
// Shorter and Added; row order does not matter because excepted returns on the first match.
const Exception kExceptions[] = {
    {"*", "Parent", Change::NotFollowed, "a back link: the walk reaches its target from above"},
    {"*", "P", Change::NotFollowed, "an annotation's or structure element's page link, reached from the pages"},
    {"*", "Length", Change::Any, "stream lengths follow the written data"},
    {"*", "Filter", Change::Any, "streams may be recompressed"},
    {"*", "DecodeParms", Change::Any, "streams may be recompressed"},
    {"*", "DL", Change::Any, "streams may be recompressed"},
    {"Page", "Resources", Change::Added, "inherited page attributes are made the page's own"},
    {"Page", "MediaBox", Change::Added, "inherited page attributes are made the page's own"},
    {"Page", "CropBox", Change::Added, "inherited page attributes are made the page's own"},
    {"Page", "Rotate", Change::Added, "inherited page attributes are made the page's own"},
    {"Page", "Annots", Change::Shorter, "widgets of signature fields are dropped with their signatures"},
    {"Catalog", "Type", Change::Any, "the output's catalog is the writer's own"},
    {"Catalog", "Pages", Change::NotFollowed, "the page tree is rebuilt; pages are compared in page order"},
    {"Catalog", "Metadata", Change::Any, "the XMP packet is rewritten for the output"},
    {"Catalog", "Version", Change::Dropped, "the version goes into the header"},
    {"Catalog", "Extensions", Change::Any, "the extension level follows the output's version"},
    {"Catalog", "OpenAction", Change::Dropped, "a merge takes only the open action's zoom"},
    {"Catalog", "ViewerPreferences", Change::Any, "rebuilt from the flags the merge takes over"},
    {"Catalog", "SpiderInfo", Change::Dropped, "web-capture state of the input does not describe the output"},
    {"Catalog", "Perms", Change::Dropped, "signature permissions go with the signatures"},
    {"Catalog", "MarkInfo", Change::Dropped, "copied with a structure tree only"},
    {"Catalog", "Outlines", Change::Dropped, "an outline is built from its items; a root without items is not"},
    {"Catalog", "StructTreeRoot", Change::Dropped, "a structure tree is built from its elements; a root without any is not"},
    {"Outlines", "Type", Change::Added, "the output's outline root is the writer's own"},
    {"Outlines", "Count", Change::Any, "the output's outline root is the writer's own"},
    {"StructTreeRoot", "K", Change::Kind, "the output's top-level elements are always an array"},
    {"StructTreeRoot", "ParentTreeNextKey", Change::Added, "the output's root counts the keys of all inputs"},
    {"StructTreeRoot", "Namespaces", Change::Dropped, "the output's root holds only the entries the merge builds"},
    {"ParentTree", "Type", Change::Dropped, "the output's parent tree is the writer's own"},
    {"Bead", "T", Change::Added, "every bead of the output names its thread"},
    {"Annot", "T", Change::Dropped, "same-named fields are merged under one new parent that takes the name"},
    {"AcroForm", "Fields", Change::Shorter, "signature fields are dropped with their signatures"},
    {"AcroForm", "Fields", Change::Added, "the output's form always lists its fields"},
    {"AcroForm", "SigFlags", Change::Dropped, "no signature is kept"},
    {"AcroForm", "NeedAppearances", Change::Any, "the writer may ask viewers to rebuild appearances"},
};

}  // namespace

// Example: excepted("Page", "Length", Change::Dropped) is true through the "*" Length Any row, but
// excepted("Page", "Parent", Change::Any) is false, because the Parent row allows only
// NotFollowed.
bool excepted(const std::string& scope, const std::string& key, Change change) {
  for (const Exception& e : kExceptions) {
    // Rows with a different change are skipped, unless the row says Any and the query is not
    // NotFollowed.
    if (e.change != change && !(e.change == Change::Any && change != Change::NotFollowed)) continue;
    if (key != e.key) continue;
    if (std::string(e.scope) == "*" || scope == e.scope) return true;
  }
  return false;
}

// Values reached through AcroForm, ParentTree, Names or Outlines take that key as their scope
// whatever their Type is, so rows such as "AcroForm"/"Fields" apply even to a dictionary with no
// Type.
std::string scopeFor(const std::string& type, const std::string& viaKey) {
  if (viaKey == "AcroForm" || viaKey == "ParentTree" || viaKey == "Names" || viaKey == "Outlines") return viaKey;
  return type;
}

namespace {

// Literals and strings both report as "string", to match step, which folds literals into strings
// before comparing kinds.
const char* kindName(int32_t t) {
  switch (t) {
    case PDF_BOOLEAN: return "boolean";
    case PDF_NUMBER: return "number";
    case PDF_STRING:
    case PDF_LITERAL: return "string";
    case PDF_NAME: return "name";
    case PDF_ARRAY: return "array";
    case PDF_DICTIONARY: return "dictionary";
    case PDF_STREAM: return "stream";
    case PDF_NULL: return "null";
    default: return "other";
  }
}

// A stream yields its attribute dictionary, so stream dictionaries are compared like plain ones;
// any other kind gives null.
TPDFDictionary* dictOf(TPDFObject* o) {
  if (!o) return nullptr;
  if (o->getType() == PDF_STREAM) return static_cast<TPDFStream*>(o)->Attributes();
  return o->getType() == PDF_DICTIONARY ? static_cast<TPDFDictionary*>(o) : nullptr;
}

// The scope name of a dictionary for the exception table.
RawByteString scopeOf(TPDFDictionary* d, const RawByteString& viaKey) {
  // A null dictionary gives an empty scope, which only the "*" rows match.
  return d ? scopeFor(getTypeName(d), viaKey) : RawByteString();
}

// A value with nothing in it says what its absence says.
bool emptyValue(Doc& doc, TPDFObject* v, int depth = 0) {
  // An unresolvable reference counts as empty, the same as null or a missing value.
  v = doc.resolve(v);
  if (!v || v->getType() == PDF_NULL) return true;
  // Beyond eight levels a value counts as not empty; this also keeps reference cycles from
  // recursing without end.
  if (depth > 8) return false;
  if (v->getType() == PDF_ARRAY) {
    for (TPDFObject* it : static_cast<TPDFArray*>(v)->FArray)
      if (!emptyValue(doc, it, depth + 1)) return false;
    return true;
  }
  if (v->getType() == PDF_DICTIONARY) {
    auto* d = static_cast<TPDFDictionary*>(v);
    for (size_t i = 0; i < d->FArrayKey.size(); ++i)
      if (d->FArrayKey[i] != "Type" && !emptyValue(doc, d->FArrayValue[i], depth + 1)) return false;
    return true;
  }
  // Any other kind counts as content, even a zero number or an empty string.
  return false;
}

// The engine's objects as the rebuilt parts read them.
struct EngineModel {
  using Ref = TPDFObject*;
  Doc& doc;
  // Each accessor resolves references first; a missing value or one of the wrong kind gives null,
  // an empty list or false.
  Ref catalog() { return doc.reader().Catalog; }
  Ref get(Ref dict, const char* key) {
    TPDFDictionary* d = dictOf(doc.resolve(dict));
    return d ? d->ValueByName(key) : nullptr;
  }
  std::vector<Ref> items(Ref array) {
    TPDFArray* a = asArray(doc.resolve(array));
    return a ? a->FArray : std::vector<Ref>{};
  }
  std::vector<std::pair<std::string, Ref>> entries(Ref dict) {
    std::vector<std::pair<std::string, Ref>> e;
    // Keys are decoded as text strings, just as text decodes string values.
    if (TPDFDictionary* d = dictOf(doc.resolve(dict)))
      for (size_t i = 0; i < d->FArrayKey.size(); ++i)
        e.emplace_back(decodeTextString(d->FArrayKey[i]), d->FArrayValue[i]);
    return e;
  }
  // A key may be written in another encoding of the same text.
  bool text(Ref v, std::string& t) {
    v = doc.resolve(v);
    if (TPDFString* str = asString(v)) {
      t = decodeTextString(str->Value());
      return true;
    }
    if (v && v->getType() == PDF_LITERAL) {
      t = decodeTextString(static_cast<TPDFLiteral*>(v)->Value());
      return true;
    }
    return false;
  }
  bool number(Ref v, int64_t& n) {
    TPDFNumber* num = asNumber(doc.resolve(v));
    if (num) n = num->Value();
    return num != nullptr;
  }
  bool name(Ref v, std::string& t) {
    TPDFName* nm = asName(doc.resolve(v));
    if (nm) t = nm->Value();
    return nm != nullptr;
  }
  // The resolved pointer is the identity, so two references to one object compare equal; an
  // unresolvable reference gives null.
  const void* identity(Ref v) { return doc.resolve(v); }
  int pageCount() { return doc.pageCount(); }
};

}  // namespace

Doc::Doc(const std::string& path, const std::string& password)
    : reader_(std::make_unique<TPDFReader>(path, password, false, -1, false, 1)) {
  // The reader hands out no linearization dictionary: read its number and
  // H entry from the head of the file.
  if (reader_->isLinearized()) {
    // Only the first 1024 bytes are searched; gcount trims the buffer for files shorter than that.
    std::string head(1024, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    const size_t lin = head.find("/Linearized");
    // Searching back from /Linearized finds the header of the object that holds it. Example: "12 0
    // obj <</Linearized 1 /H [ 1234 567 ]" gives a dictionary number of 12 and, from the first
    // digits after /H, a hint offset of 1234.
    const size_t obj = head.rfind(" 0 obj", lin);
    const size_t h = head.find("/H", lin);
    if (lin != std::string::npos && obj != std::string::npos && h != std::string::npos) {
      size_t start = obj;
      while (start > 0 && std::isdigit(static_cast<unsigned char>(head[start - 1]))) --start;
      const size_t open = head.find_first_of("0123456789", h);
      // start < obj requires at least one digit before " 0 obj"; otherwise both fields keep their
      // initial values.
      if (start < obj && open != std::string::npos) {
        linDict_ = std::atoi(head.c_str() + start);
        hintOffset_ = std::atoll(head.c_str() + open);
      }
    }
  }
  // Entry i-1 holds the object number of page i, or -1 when the reader returns no page object.
  const int32_t n = reader_->getNumberOfPages();
  for (int32_t i = 1; i <= n; ++i) {
    TPDFDictionary* p = reader_->getPageObject(i);
    pageNums_.push_back(p ? p->objectNumber() : -1);
  }
}

Doc::~Doc() = default;

// The xref table has two slots per object: 2n holds the file offset and 2n+1 the number of the
// containing object stream. An object counts as present if it is already loaded or either slot is
// positive. Numbers of zero or below never count.
bool Doc::holds(int32_t n) const {
  const TPDFReader& r = *reader_;
  if (n <= 0) return false;
  if (n < static_cast<int32_t>(r.xrefObj.size()) && r.xrefObj[n]) return true;
  const size_t slot = 2 * static_cast<size_t>(n);
  // Numbers past the end of the table are not present.
  if (slot + 1 >= r.xref.size()) return false;
  return r.xref[slot] > 0 || r.xref[slot + 1] > 0;
}

// Non-references come back unchanged. A reference to an absent object, a read that throws, or a
// result that is still a reference all give null, so callers treat the value as missing.
TPDFObject* Doc::resolve(TPDFObject* o) {
  if (!o || o->getType() != PDF_REFERENCE) return o;
  if (!holds(o->objectNumber())) return nullptr;
  try {
    TPDFObject* r = reader_->getDirectPDFObject(o, false);
    return r && r->getType() != PDF_REFERENCE ? r : nullptr;
  } catch (...) {
    return nullptr;
  }
}

// A linear search over the recorded pages gives a 1-based page number, or 0 when objNum is not a
// page.
int Doc::pageOf(int32_t objNum) const {
  for (size_t i = 0; i < pageNums_.size(); ++i)
    if (pageNums_[i] == objNum) return static_cast<int>(i) + 1;
  return 0;
}

namespace {

// viaKey and scope stay empty for roots, array items and tree entries, so only values reached
// through a dictionary key can match an exception row.
struct Pair {
  TPDFObject* src;  // as held by the container (may be a reference)
  TPDFObject* out;
  std::string path;
  RawByteString viaKey;
  RawByteString scope;  // of the dictionary holding the value under viaKey
};

// A breadth-first walk of both graphs, taken in step, that collects differences as "path: what"
// strings.
class InStep {
 public:
  InStep(Doc& s, Doc& o) : s_(s), o_(o), sm_{s}, om_{o} {}

  std::vector<std::string> run() {
    TPDFReader& sr = s_.reader();
    TPDFReader& orr = o_.reader();
    if (!sr.Catalog || !orr.Catalog) return {"no catalog"};
    queue_.push_back({sr.Catalog, orr.Catalog, "Catalog", {}, {}});
    // Only the first n pages are compared, in page order; a different page count is reported once
    // and the walk goes on.
    const int n = std::min(s_.pageCount(), o_.pageCount());
    if (s_.pageCount() != o_.pageCount())
      faults_.push_back("page count " + std::to_string(s_.pageCount()) + " -> " + std::to_string(o_.pageCount()));
    for (int i = 1; i <= n; ++i) {
      queue_.push_back({sr.getPageObject(i), orr.getPageObject(i), "page " + std::to_string(i), {}, {}});
    }
    // No new pairs are taken after twenty faults, but one step can add several faults, so the list
    // may run slightly past twenty.
    while (!queue_.empty() && faults_.size() < 20) {
      Pair p = std::move(queue_.front());
      queue_.pop_front();
      step(p);
    }
    return faults_;
  }

 private:
  Doc& s_;
  Doc& o_;
  EngineModel sm_, om_;
  std::deque<Pair> queue_;
  std::set<std::pair<int32_t, int32_t>> seen_;
  std::vector<std::string> faults_;

  void fault(const std::string& path, const std::string& what) { faults_.push_back(path + ": " + what); }

  void step(const Pair& p) {
    const bool srcRef = p.src && p.src->getType() == PDF_REFERENCE;
    const bool outRef = p.out && p.out->getType() == PDF_REFERENCE;
    TPDFObject* s = s_.resolve(p.src);
    TPDFObject* o = o_.resolve(p.out);
    // An output reference that names nothing is a fault even when the source has nothing at that
    // place.
    if (outRef && !o) {
      fault(p.path, "reference " + std::to_string(p.out->objectNumber()) + " names no object");
      return;
    }
    if (!s) return;  // nothing in the source: whatever stands there is as good
    // Pairs are remembered by their two object numbers, which ends cycles. The check applies only
    // when both sides are references, and a source object paired with a different output object is
    // walked again.
    if (srcRef && outRef && !seen_.insert({p.src->objectNumber(), p.out->objectNumber()}).second) return;
    // A missing output value counts as null, so a dropped value shows up as "became a null".
    const int32_t st = s->getType() == PDF_LITERAL ? PDF_STRING : s->getType();
    const int32_t ot = o ? (o->getType() == PDF_LITERAL ? PDF_STRING : o->getType()) : PDF_NULL;
    if (st == PDF_NULL) return;
    // Under a Kind exception a source dictionary is compared with the first item of the output
    // array. For example, a StructTreeRoot K dictionary is checked against element [0]. An empty
    // array ends the comparison silently.
    if (st == PDF_DICTIONARY && ot == PDF_ARRAY && excepted(p.scope, p.viaKey, Change::Kind)) {
      auto* oa = static_cast<TPDFArray*>(o);
      if (oa->itemCount() > 0) queue_.push_back({p.src, oa->getItems(0), p.path + "[0]", {}, {}});
      return;
    }
    if (st != ot) {
      fault(p.path, std::string("a ") + kindName(st) + " became a " + kindName(ot) +
                        (outRef ? " (object " + std::to_string(p.out->objectNumber()) + ")" : ""));
      return;
    }
    if (st == PDF_ARRAY) {
      auto* sa = static_cast<TPDFArray*>(s);
      auto* oa = static_cast<TPDFArray*>(o);
      // A shorter output array is excused only by a Shorter row; in either case the items are not
      // compared.
      if (sa->itemCount() != oa->itemCount()) {
        const bool shorter = oa->itemCount() < sa->itemCount();
        if (!(shorter && excepted(p.scope, p.viaKey, Change::Shorter))) {
          fault(p.path, "array of " + std::to_string(sa->itemCount()) + " items has " +
                            std::to_string(oa->itemCount()));
        }
        return;  // items no longer line up
      }
      for (int32_t i = 0; i < sa->itemCount(); ++i)
        queue_.push_back({sa->getItems(i), oa->getItems(i), p.path + "[" + std::to_string(i) + "]", {}, {}});
      return;
    }
    TPDFDictionary* sd = dictOf(s);
    TPDFDictionary* od = dictOf(o);
    // Numbers, names, strings and booleans of the same kind pass here without their values being
    // compared.
    if (!sd || !od) return;
    // The catalog's scope is always "Catalog" whatever its Type says, so the Catalog rows apply to
    // it.
    const RawByteString scope = p.path == "Catalog" ? RawByteString("Catalog") : scopeOf(sd, p.viaKey);
    // A changed Type is a fault only when the source has a Type and no Dropped or Any row covers
    // Type in this scope; Subtype has no exceptions.
    if (getTypeName(sd) != getTypeName(od) && !getTypeName(sd).empty() && !excepted(scope, "Type", Change::Dropped) &&
        !excepted(scope, "Type", Change::Any))
      fault(p.path, "Type " + getTypeName(sd) + " became " + getTypeName(od));
    if (getSubtypeName(sd) != getSubtypeName(od) && !getSubtypeName(sd).empty())
      fault(p.path, "Subtype " + getSubtypeName(sd) + " became " + getSubtypeName(od));
    const bool catalog = p.path == "Catalog";
    const bool namesDict = p.viaKey == "Names" && p.scope == "Catalog";
    // The catalog's named destinations and page labels are compared as wholes by the rebuilt
    // helpers rather than key by key.
    if (catalog) {
      stepMap(rebuilt::namedDestinations(sm_), rebuilt::namedDestinations(om_), p.path + "/Dests");
      stepLabels();
    }
    for (size_t i = 0; i < sd->FArrayKey.size(); ++i) {
      const RawByteString& k = sd->FArrayKey[i];
      // NotFollowed keys are skipped here and also in the added-key pass below.
      if (excepted(scope, k, Change::NotFollowed)) continue;
      const rebuilt::Part part = rebuilt::partOf(scope, k, catalog, namesDict);
      // AtCatalog parts are covered by the catalog-level comparisons. Tree parts are compared by
      // entry key, so entries can sit in different leaves of the two trees.
      if (part == rebuilt::Part::AtCatalog) continue;
      if (part == rebuilt::Part::Tree) {
        stepMap(rebuilt::treeEntries(sm_, sd->FArrayValue[i], "Names"),
                rebuilt::treeEntries(om_, od->ValueByName(k), "Names"), p.path + "/" + k);
        continue;
      }
      TPDFObject* ov = od->ValueByName(k);
      // A missing key is a fault unless the source value is empty or a Dropped row excuses it.
      if (!ov) {
        if (!emptyValue(s_, sd->FArrayValue[i]) && !excepted(scope, k, Change::Dropped))
          fault(p.path, "key " + k + " dropped");
        continue;
      }
      // An Any key that is present on both sides is accepted without being walked.
      if (excepted(scope, k, Change::Any)) continue;
      // The child carries its key and this dictionary's scope, so its own kind and length checks
      // look up the right row.
      queue_.push_back({sd->FArrayValue[i], ov, p.path + "/" + k, k, scope});
    }
    // The second pass reports keys that only the output has.
    for (const RawByteString& k : od->FArrayKey) {
      if (sd->ValueByName(k) || excepted(scope, k, Change::Added) || excepted(scope, k, Change::NotFollowed)) continue;
      if (rebuilt::partOf(scope, k, catalog, namesDict) == rebuilt::Part::AtCatalog) continue;
      // The catalog's Dests dictionary moved into a name tree.
      if (catalog && k == "Names" && sd->ValueByName("Dests") && rebuilt::holdsOnlyDests(om_, od->ValueByName(k)))
        continue;
      fault(p.path, "key " + k + " added");
    }
  }

  // Entries of two trees by key, the values walked in step.
  void stepMap(const std::map<std::string, TPDFObject*>& src, const std::map<std::string, TPDFObject*>& out,
               const std::string& path) {
    // matchEntries decides which unmatched source entries are empty, queues each pair of matched
    // values under "path(key)", and reports every other mismatch as a fault on this path.
    rebuilt::matchEntries(
        src, out, [&](TPDFObject* v) { return emptyValue(s_, v); },
        [&](TPDFObject* sv, TPDFObject* ov, const std::string& key) {
          queue_.push_back({sv, ov, path + "(" + key + ")", {}, {}});
        },
        [&](const std::string& what) { fault(path, what); });
  }

  void stepLabels() {
    const std::string diff = rebuilt::labelDifference(sm_, om_);
    if (!diff.empty()) fault("Catalog/PageLabels", diff);
  }
};

}  // namespace

std::vector<std::string> compareInStep(Doc& source, Doc& output) { return InStep(source, output).run(); }

// A depth-first walk from the trailer records every object number it reaches, then lists xref
// objects that are present but were never reached; it also stops after twenty faults.
std::vector<std::string> danglingAndOrphans(Doc& output) {
  std::vector<std::string> faults;
  TPDFReader& r = output.reader();
  std::unordered_set<int32_t> reached;
  std::vector<TPDFObject*> stack;
  if (r.Trailer) stack.push_back(r.Trailer);
  while (!stack.empty() && faults.size() < 20) {
    TPDFObject* o = stack.back();
    stack.pop_back();
    switch (o->getType()) {
      case PDF_REFERENCE: {
        const int32_t n = o->objectNumber();
        // Each object number is followed only once, which ends cycles; a dangling number is
        // therefore reported once.
        if (!reached.insert(n).second) break;
        TPDFObject* t = output.resolve(o);
        if (!t) {
          faults.push_back("reference " + std::to_string(n) + " names no object");
          break;
        }
        stack.push_back(t);
        break;
      }
      case PDF_ARRAY:
        for (TPDFObject* it : static_cast<TPDFArray*>(o)->FArray)
          if (it) stack.push_back(it);
        break;
      case PDF_DICTIONARY:
        for (TPDFObject* it : static_cast<TPDFDictionary*>(o)->FArrayValue)
          if (it) stack.push_back(it);
        break;
      case PDF_STREAM:
        // Only a stream's attribute dictionary is walked, not its data.
        if (TPDFDictionary* d = static_cast<TPDFStream*>(o)->Attributes()) stack.push_back(d);
        break;
      default:
        break;
    }
  }
  // Objects in object streams and the streams that hold them and the
  // cross-reference stream are framing, not content.
  std::unordered_set<int32_t> framing;
  const int32_t count = static_cast<int32_t>(r.xref.size() / 2);
  for (int32_t n = 1; n < count; ++n)
    if (r.xref[2 * n + 1] > 0) framing.insert(static_cast<int32_t>(r.xref[2 * n + 1]));
  // So are a linearized file's parameter dictionary and hint stream.
  if (output.linearizationDictionary() > 0) framing.insert(output.linearizationDictionary());
  for (int32_t n = 1; n < count && faults.size() < 20; ++n) {
    if (!output.holds(n) || reached.count(n) || framing.count(n)) continue;
    // An object stored directly in the file at the hint offset is the hint stream.
    if (r.xref[2 * n + 1] == 0 && r.xref[2 * n] == output.hintStreamOffset()) continue;
    // A temporary reference to n is built only to read the object, and it is destroyed as soon as
    // resolve returns.
    TPDFIndirectObject* ref = TPDFIndirectObject::createIndirect(n);
    TPDFObject* t = output.resolve(ref);
    destroyPDFObject(ref);
    TPDFDictionary* d = dictOf(t);
    const RawByteString type = d ? getTypeName(d) : RawByteString();
    // Cross-reference and object streams are also recognised by their Type, for cases the xref
    // slots do not cover.
    if (type == "XRef" || type == "ObjStm") continue;
    faults.push_back("object " + std::to_string(n) + " (" + (t ? kindName(t->getType()) : "unreadable") +
                     (type.empty() ? "" : " " + type) + ") is written but not referenced");
  }
  return faults;
}

}  // namespace graph
