// Linearized output: the object graph of an input is classed and numbered by
// the plan, the main part goes to the writer's temporary file in number
// order, and the final file is assembled once every offset is known.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "interrupts.h"
#include "pdf_exception.h"
#include "pdf_filters.h"
#include "pdf_lin_hints.h"
#include "pdf_lin_plan.h"
#include "pdf_linearize.h"
#include "pdf_reader.h"
#include "pdf_writer.h"
#include "system_errors.h"
#include "temp_files.h"

// Named, not anonymous: batched (unity) compilation puts files together.
namespace linearize_impl {

// Bytes the linearization dictionary's text, "endobj" and the padding take
// before the final line end.
constexpr size_t kLinDictSpace = 138;
// Width of the first-page trailer's Prev value.
constexpr size_t kPrevField = 20;
// The first-page section ends with a startxref of 0. The real pointer to the first-page section is
// the startxref that writeMainXref puts after the main section.
constexpr char kFirstXrefEnd[] = "startxref\r\n0\r\n%%EOF\r\n";
// What follows the data of a framed stream.
constexpr std::string_view kFileStreamTail = "\r\nendstream\r\nendobj\r\n";

// An object of the first part as it will be written: its text or, for a
// stream whose data are copied from their file, the text up to the data,
// then the data and kFileStreamTail (the first part is held until the end,
// and a stream there may be of any size).
struct TPartText {
  // The output number the text belongs to. run uses it to place the object's final offset in
  // firstOffs and in the writer's FXrefArray.
  int32_t n = 0;
  std::string text;
  // Set only when copiesFromFile holds for the stream. The data are then not in text; putPart
  // copies them into the final file with copyStreamData.
  TPDFStream* fileData = nullptr;
  // State filled by fileStreamHead. Its written count is the data length that size() adds and that
  // copyStreamData later reproduces.
  TPDFWriter::TFileStreamCopy copy;
  // Bytes the object takes in the final file. For example, a 40-byte head with 1000 bytes of data
  // and the 21-byte kFileStreamTail gives 1061.
  int64_t size() const {
    return static_cast<int64_t>(text.size()) +
           (fileData ? copy.written + static_cast<int64_t>(kFileStreamTail.size()) : 0);
  }
};

// load uses this beside the list of page numbers, so a page dictionary not reached as one of the
// numbered pages is still marked a page.
bool isPageDict(const TPDFObject* o) {
  return o && o->getType() == PDF_DICTIONARY && getTypeName(static_cast<const TPDFDictionary*>(o)) == "Page";
}

// The numbers a value refers to. For a page's own dictionary Parent is left
// out and Thumb listed apart; for a stream its Length (written direct).
void collectRefs(TPDFObject* root, bool pageTop, std::vector<int32_t>& refs, std::vector<int32_t>* thumb) {
  // A value still to walk, its depth, and the list its references go into. Everything below a
  // page's Thumb entry lands in thumb; the rest lands in refs.
  struct Item {
    TPDFObject* obj;
    int depth;
    std::vector<int32_t>* into;
  };
  // An explicit stack instead of recursion. Deep nesting ends in the depth check below, not in
  // stack exhaustion.
  std::vector<Item> stack;
  // Pushes the top-level values at depth 1. A page skips Parent, so the page tree above it is not
  // counted among the page's objects. A stream skips Length, which renumberRefs writes as a direct
  // number.
  auto pushTop = [&](TPDFDictionary* d, bool stream) {
    for (size_t i = 0; i < d->FArrayKey.size(); ++i) {
      TPDFObject* v = d->FArrayValue[i];
      if (!v) continue;
      const RawByteString& k = d->FArrayKey[i];
      if (pageTop && k == "Parent") continue;
      if (stream && k == "Length") continue;
      stack.push_back({v, 1, pageTop && k == "Thumb" && thumb ? thumb : &refs});
    }
  };
  // Only a stream's attributes are walked; its data are not searched for references.
  if (root->getType() == PDF_STREAM) {
    if (auto* a = static_cast<TPDFStream*>(root)->Attributes()) pushTop(a, true);
  } else if (root->getType() == PDF_DICTIONARY) {
    pushTop(static_cast<TPDFDictionary*>(root), false);
  } else {
    // Any other root, a bare reference included, is walked whole from depth 0.
    stack.push_back({root, 0, &refs});
  }
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    // The walk throws once an item sits deeper than 512 levels.
    if (it.depth > 512) throw EPDFError("Object nesting too deep to write");
    switch (it.obj->getType()) {
      // A reference is recorded but not followed: the graph loads each referenced number itself
      // through g_.load.
      case PDF_REFERENCE:
        it.into->push_back(it.obj->objectNumber());
        break;
      case PDF_ARRAY:
        for (TPDFObject* v : static_cast<TPDFArray*>(it.obj)->FArray) {
          if (v) stack.push_back({v, it.depth + 1, it.into});
        }
        break;
      case PDF_DICTIONARY:
        for (TPDFObject* v : static_cast<TPDFDictionary*>(it.obj)->FArrayValue) {
          if (v) stack.push_back({v, it.depth + 1, it.into});
        }
        break;
      // A nested stream contributes its attributes, Length included; the Length skip applies only
      // at the top.
      case PDF_STREAM:
        if (auto* a = static_cast<TPDFStream*>(it.obj)->Attributes()) stack.push_back({a, it.depth + 1, it.into});
        break;
      default:
        break;
    }
  }
}

// Gives a page what it inherits from the page tree and takes the inheritable
// entries off the tree's nodes, so every page states its own.
void pushInheritedAttributes(TPDFReader& r, const std::vector<TPDFDictionary*>& pages) {
  // The inheritable page entries that are pushed down onto each page.
  static const char* const kKeys[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
  // A Parent chain that reaches a page stops there, so a page is never taken for a tree node and
  // stripped of its entries.
  std::unordered_set<TPDFDictionary*> pageSet(pages.begin(), pages.end());
  std::vector<TPDFDictionary*> nodes;
  std::unordered_set<TPDFDictionary*> seen;
  for (TPDFDictionary* page : pages) {
    std::vector<TPDFDictionary*> chain;
    TPDFObject* p = page->ValueByName("Parent");
    // Climbs at most kMaxPageTreeDepth levels. The climb stops at a value that is not a
    // dictionary, at a page, or at a node already in this chain, which would be a cycle.
    for (int depth = 0; p && depth < kMaxPageTreeDepth; ++depth) {
      TPDFObject* o = r.getDirectPDFObject(p, false);
      if (!o || o->getType() != PDF_DICTIONARY) break;
      auto* node = static_cast<TPDFDictionary*>(o);
      if (pageSet.count(node) || std::find(chain.begin(), chain.end(), node) != chain.end()) break;
      chain.push_back(node);
      // nodes lists each tree node once across all pages, for the removal after every page has
      // taken its values.
      if (seen.insert(node).second) nodes.push_back(node);
      p = node->ValueByName("Parent");
    }
    // The chain runs from the parent upward, so the nearest ancestor holding the key wins. A page
    // with its own entry keeps it.
    for (const char* key : kKeys) {
      if (page->indexOfKey(key) >= 0) continue;
      for (TPDFDictionary* node : chain) {
        TPDFObject* v = node->ValueByName(key);
        if (!v) continue;
        // A copy, so the page owns its value before the node's entry is removed below.
        TPDFObject* copy = copyPDFObject(v);
        if (!copy) throw EPDFError(std::string("Cannot copy the inherited ") + key);
        page->addItem(key, copy);
        break;
      }
    }
  }
  // Removal waits until every page is done. Stripping a node earlier would leave a later page
  // under the same node without the value.
  for (TPDFDictionary* node : nodes) {
    for (const char* key : kKeys) node->removeItem(key, true);
  }
}

// Pads with spaces up to width. A longer string comes back unchanged, so callers compare sizes
// themselves, as for the Prev field and the linearization dictionary.
RawByteString padded(const RawByteString& s, size_t width) {
  RawByteString r = s;
  if (r.size() < width) r.append(width - r.size(), ' ');
  return r;
}

// Bytes needed to hold v big-endian, at least 1. With a bit length of 17 for 70000, (17+7)/8 gives
// 3.
int32_t bytesFor(uint64_t v) { return std::max(1, (bitLength64(v) + 7) / 8); }

// Widths up to 4 go through the 32-bit encoder, wider ones through the 64-bit one.
RawByteString bigEndian(uint64_t v, int32_t n) {
  return n <= 4 ? encodeBigEndian32(static_cast<uint32_t>(v), n) : encodeBigEndian64(v, n);
}

// Holds everything one linearization run shares: the graph fed to the planner, the plan with its
// number maps, the input objects, the main part's offsets, lengths and packing, and the object
// streams it built.
class TLinearizer {
 public:
  // step_ may be empty; stepTo checks it before calling.
  TLinearizer(TPDFWriter& w, TPDFReader& r, const std::function<void(TLinStep)>& step)
      : w_(w), r_(r), step_(step) {}
  // Frees the object streams built by buildObjectStreams and any object taken out of its holder,
  // such as a direct outline root.
  ~TLinearizer() {
    for (TPDFStream*& s : streams_) freeAndNilSafe(s);
    for (TPDFObject*& o : owned_) freeAndNilSafe(o);
  }
  // Copying is deleted because two copies would free the same owned objects twice.
  TLinearizer(const TLinearizer&) = delete;
  TLinearizer& operator=(const TLinearizer&) = delete;
  void run();

 private:
  // Reports the step, sets the matching status text, then checks for an abort, so each phase
  // starts with an abort check.
  void stepTo(TLinStep s) {
    if (step_) step_(s);
    if (s == TLinStep::Pages) w_.setStatus("Writing objects");
    if (s == TLinStep::Assembly) {
      w_.setStatus(w_.FCompressObjects ? "Writing compressed xref table" : "Writing Xref table");
    }
    checkAbort();
  }
  // Pumps pending messages, then throws when either the writer or the reader has been aborted.
  // Loops call this every 256 or 4096 numbers.
  void checkAbort() {
    if (w_.processMessages) w_.processMessages();
    if (w_.Aborted() || r_.Aborted()) throw EPDFError("The job was aborted");
  }
  void buildGraph();
  // The input object of output number n, its references renumbered.
  TPDFObject* prepare(int32_t n);
  void renumberRefs(TPDFObject* obj);
  // The encryption dictionary itself is written without encryption; an encrypt number of 0 means
  // no such object.
  bool isEncryptNum(int32_t n) const { return plan_.encrypt > 0 && n == plan_.encrypt; }
  // Empty content is treated as an object that cannot be written, and the run throws.
  std::string text(TPDFObject* o, int32_t n) {
    std::string t;
    w_.getObjectContent(o, w_.FEncryptOutput && !isEncryptNum(n), false, false, t);
    if (t.empty()) throw EPDFError("Object " + std::to_string(n) + " cannot be written");
    return t;
  }
  // For a stream copied from its file, only the head is produced now. This keeps a large
  // first-part stream out of memory until the final file is written.
  TPartText partText(TPDFObject* o, int32_t n) {
    TPartText p;
    p.n = n;
    if (w_.copiesFromFile(o)) {
      p.fileData = static_cast<TPDFStream*>(o);
      w_.fileStreamHead(p.fileData, n, false, w_.FEncryptOutput && !isEncryptNum(n), p.text, p.copy);
    } else {
      p.text = text(o, n);
    }
    return p;
  }
  void writeMain(TPDFObject* o, int32_t n);
  void buildObjectStreams();
  std::string firstXrefTable(const std::vector<int64_t>& offs, int64_t prev);
  std::string firstXrefStream(const std::vector<int64_t>& offs, int64_t prev, bool compress);
  int64_t writeMainXref(int64_t mainStart, int64_t firstXrefOffset);
  // The output number of the input's Info dictionary; 0 when it is not
  // written (an Info reference past the input's table names nothing).
  int32_t newInfoNumber() const {
    // Returns 0 when Info was direct or absent (infoOld_ 0) or lies past the map. The map entry
    // may itself be 0 when the plan gave Info no number.
    if (infoOld_ <= 0 || static_cast<size_t>(infoOld_) >= plan_.newNumber.size()) return 0;
    return plan_.newNumber[static_cast<size_t>(infoOld_)];
  }
  void copyMainPart(TStream& out);

  TPDFWriter& w_;
  TPDFReader& r_;
  std::function<void(TLinStep)> step_;
  // The object graph handed to planLinearization. Its load callback fills objs_ on demand.
  TLinGraph g_;
  // Holds newNumber (input to output) and oldNumber (output to input), among the other results of
  // planning.
  TLinPlan plan_;
  std::vector<TPDFObject*> objs_;  // input objects by input number
  // The page dictionaries in page order, as read in buildGraph.
  std::vector<TPDFDictionary*> pages_;
  // Input number of the Info dictionary when the trailer refers to it; otherwise 0.
  int32_t infoOld_ = 0;
  std::vector<int64_t> rel_;       // main part: offset in the temporary file
  // Bytes each main-part object takes. run uses these to check that a page's objects lie back to
  // back.
  std::vector<int64_t> len_;
  std::vector<std::pair<int32_t, int32_t>> packedAt_;  // stream, index
  // Object streams in the order of plan_.objStreams; the destructor frees them.
  std::vector<TPDFStream*> streams_;
  std::vector<TPDFObject*> owned_;  // objects the linearizer took out of their holders
};

void TLinearizer::buildGraph() {
  const int32_t npages = r_.getNumberOfPages();
  // A document without pages cannot be linearized, so this throws.
  if (npages <= 0) throw EPDFError("The document has no pages");
  // One past the largest input number. It is kept at least 1 so objs_ is never empty.
  g_.bound = static_cast<int32_t>(r_.xrefObj.size());
  g_.bound = std::max(g_.bound, 1);
  objs_.assign(static_cast<size_t>(g_.bound), nullptr);
  for (int32_t i = 1; i <= npages; ++i) {
    checkAbort();
    TPDFDictionary* page = r_.getPageObject(i, false);
    // Each page must be an indirect object inside the input's table, since the graph knows pages
    // only by number.
    if (!page || page->objectNumber() <= 0 || page->objectNumber() >= g_.bound) {
      throw EPDFError("Page " + std::to_string(i) + " cannot be read");
    }
    pages_.push_back(page);
    g_.pages.push_back(page->objectNumber());
    objs_[page->objectNumber()] = page;
  }
  // Runs before any references are collected, so the values a page inherits count among the page's
  // own objects.
  pushInheritedAttributes(r_, pages_);

  TPDFObject* rootRef = r_.Trailer ? r_.Trailer->ValueByName("Root") : nullptr;
  // The catalog must be a reference, because the plan places it by number.
  if (!rootRef || rootRef->getType() != PDF_REFERENCE) throw EPDFError("The document has no catalog object");
  g_.catalog = rootRef->objectNumber();
  TPDFObject* cat = g_.catalog > 0 && g_.catalog < g_.bound ? r_.getPDFObject(g_.catalog, false) : nullptr;
  if (!cat || cat->getType() != PDF_DICTIONARY) throw EPDFError("The document has no catalog");
  auto* catalog = static_cast<TPDFDictionary*>(cat);
  objs_[g_.catalog] = catalog;
  // Sets the ADBE extension entry, replacing any present one. An Extensions value that is not a
  // dictionary is dropped and rebuilt.
  if (w_.FExtensionLevel > 0) {
    TPDFObject* e = catalog->ValueByName("Extensions");
    TPDFDictionary* ext = e && e->getType() == PDF_DICTIONARY ? static_cast<TPDFDictionary*>(e) : nullptr;
    if (!ext) {
      if (e) catalog->removeItem("Extensions", true);
      ext = TPDFDictionary::createDictionary();
      catalog->addItem("Extensions", ext);
    }
    TPDFDictionary* adbe = TPDFDictionary::createDictionary();
    adbe->addNameItem("BaseVersion", w_.FBaseVersion);
    adbe->addNumberItem("ExtensionLevel", w_.FExtensionLevel);
    ext->addItem("ADBE", adbe);
  }
  // The outline hint table needs the outline root as an object of its own:
  // a direct one gets the next free number.
  const int32_t outlinesAt = catalog->indexOfKey("Outlines");
  // A direct outline root takes the number bound. objs_ has exactly bound entries, so push_back
  // keeps index equal to number. Example: with bound 120 the root becomes 120, bound becomes 121,
  // and objs_ holds 121 entries.
  if (outlinesAt >= 0 && catalog->FArrayValue[outlinesAt] &&
      catalog->FArrayValue[outlinesAt]->getType() == PDF_DICTIONARY) {
    TPDFObject* root = catalog->FArrayValue[outlinesAt];
    const int32_t n = g_.bound++;
    catalog->FArrayValue[outlinesAt] = TPDFIndirectObject::createIndirect(n);
    root->setObjectNumber(n);
    owned_.push_back(root);
    objs_.push_back(root);
  }
  // Only PageMode UseOutlines sets useOutlines.
  if (TPDFName* mode = catalog->PDFNameByName("PageMode")) g_.useOutlines = mode->Value() == "UseOutlines";
  // Records each catalog entry with the numbers it refers to, so the plan can class objects by the
  // catalog key that reaches them.
  for (size_t i = 0; i < catalog->FArrayKey.size(); ++i) {
    TPDFObject* v = catalog->FArrayValue[i];
    if (!v) continue;
    std::vector<int32_t> refs;
    collectRefs(v, false, refs, nullptr);
    g_.catalogKeys.emplace_back(catalog->FArrayKey[i], std::move(refs));
  }
  // Trailer is non-null here, because a missing trailer already threw at the Root check. A direct
  // Info still contributes its references, but infoOld_ stays 0.
  if (TPDFObject* info = r_.Trailer->ValueByName("Info")) {
    if (info->getType() == PDF_REFERENCE) infoOld_ = info->objectNumber();
    collectRefs(info, false, g_.infoRefs, nullptr);
  }
  g_.hasEncrypt = w_.FEncryptOutput;
  std::unordered_set<int32_t> pageNums(g_.pages.begin(), g_.pages.end());
  // pageNums is captured by value because the local set ends with buildGraph, while the planner
  // calls load later.
  g_.load = [this, pageNums](int32_t n) {
    TLinNode node;
    TPDFObject* o = objs_[n];
    if (!o) {
      o = r_.getPDFObject(n, false);
      objs_[n] = o;
    }
    // A missing or null object is reported as not existing.
    if (!o || o->getType() == PDF_NULL) return node;
    node.exists = true;
    const bool page = pageNums.count(n) > 0;
    node.isPage = page || isPageDict(o);
    if (o->getType() == PDF_DICTIONARY) {
      auto* d = static_cast<TPDFDictionary*>(o);
      const RawByteString t = getTypeName(d);
      // Non-empty dictionaries other than Page and Sig are packable, as are non-empty arrays.
      // Streams and simple values are not.
      node.packable = d->ItemCount() > 0 && t != "Page" && t != "Sig";
    } else if (o->getType() == PDF_ARRAY) {
      node.packable = static_cast<TPDFArray*>(o)->itemCount() > 0;
    }
    // Parent and Thumb get special handling only for a page that is a dictionary.
    collectRefs(o, node.isPage && o->getType() == PDF_DICTIONARY, node.refs, &node.thumbRefs);
    return node;
  };
}

void TLinearizer::renumberRefs(TPDFObject* obj) {
  // collectRefs left Length out, so the object it names may not exist in the output. A numeric
  // target is copied in directly; anything else removes Length.
  if (obj->getType() == PDF_STREAM) {
    // A Length given by reference is written as the number it names.
    TPDFDictionary* a = static_cast<TPDFStream*>(obj)->Attributes();
    TPDFObject* len = a ? a->ValueByName("Length") : nullptr;
    if (len && len->getType() == PDF_REFERENCE) {
      TPDFObject* v = r_.getDirectPDFObject(len, false);
      if (v && v->getType() == PDF_NUMBER) {
        a->addItem("Length", TPDFNumber::createNumber(static_cast<TPDFNumber*>(v)->Value()));
      } else {
        a->removeItem("Length", true);
      }
    }
  }
  const std::vector<int32_t>& map = plan_.newNumber;
  // Maps an input reference to its output number, for example 37 0 R with newNumber[37] = 5
  // becomes 5 0 R. A number outside the map, or one mapped to 0, becomes null.
  auto fix = [&](TPDFObject*& slot) {
    const int32_t n = slot->objectNumber();
    const int32_t nn = n > 0 && n < static_cast<int32_t>(map.size()) ? map[n] : 0;
    if (nn > 0) {
      // The reference object is renumbered in place.
      slot->FObjectNumber = nn;
    } else {
      // A reference to nothing the output holds reads as null.
      TPDFObject* old = slot;
      slot = TPDFNull::createNull();
      freePDFObject(old);
    }
  };
  // The same explicit walk and depth limit as in collectRefs.
  std::vector<std::pair<TPDFObject*, int>> stack{{obj, 0}};
  while (!stack.empty()) {
    auto [o, depth] = stack.back();
    stack.pop_back();
    if (depth > 512) throw EPDFError("Object nesting too deep to write");
    std::vector<TPDFObject*>* items = nullptr;
    if (o->getType() == PDF_ARRAY) {
      items = &static_cast<TPDFArray*>(o)->FArray;
    } else if (o->getType() == PDF_DICTIONARY) {
      items = &static_cast<TPDFDictionary*>(o)->FArrayValue;
    } else if (o->getType() == PDF_STREAM) {
      if (auto* a = static_cast<TPDFStream*>(o)->Attributes()) stack.push_back({a, depth + 1});
      continue;
    }
    if (!items) continue;
    // The items are taken by reference so the mapping lambda can replace a slot with a null.
    for (TPDFObject*& v : *items) {
      if (!v) continue;
      if (v->getType() == PDF_REFERENCE) {
        fix(v);
      } else if (v->getType() == PDF_ARRAY || v->getType() == PDF_DICTIONARY || v->getType() == PDF_STREAM) {
        stack.push_back({v, depth + 1});
      }
    }
  }
}

// Renumbers the input object in place and gives it its output number, so getObjectContent writes
// it under that number.
TPDFObject* TLinearizer::prepare(int32_t n) {
  const int32_t old = plan_.oldNumber[static_cast<size_t>(n)];
  TPDFObject* o = old > 0 ? objs_[old] : nullptr;
  if (!o) throw EPDFError("Object " + std::to_string(old) + " cannot be read");
  // renumberRefs only rewrites items of containers, so a bare reference is wrapped in a holder
  // array. The holder is emptied before it is freed so the reference outlives it.
  if (o->getType() == PDF_REFERENCE) {
    // An object that is only a reference: the reference, renumbered, inside
    // an object of its own.
    TPDFObject* holder = TPDFArray::createArray();
    static_cast<TPDFArray*>(holder)->addItem(o);
    renumberRefs(holder);
    o = static_cast<TPDFArray*>(holder)->getItems(0);
    static_cast<TPDFArray*>(holder)->FArray.clear();
    freePDFObject(holder);
    // The slot may now hold a new null object that replaced the freed reference, so objs_ takes
    // the current pointer.
    objs_[old] = o;
  } else {
    renumberRefs(o);
  }
  o->setObjectNumber(n);
  return o;
}

// Records where the object starts in the temporary file and how many bytes it takes.
void TLinearizer::writeMain(TPDFObject* o, int32_t n) {
  rel_[n] = w_.FS_Position;
  const bool enc = w_.FEncryptOutput && !isEncryptNum(n);
  // For a stream written from its file, getObjectContent puts the object into the output itself,
  // and only endobj is added here.
  if (w_.writesFromFile(o, enc)) {
    std::string t;
    w_.getObjectContent(o, enc, false, true, t);
    w_.writeString("endobj\r\n");
  } else {
    w_.writeString(text(o, n));
  }
  len_[n] = w_.FS_Position - rel_[n];
}

// Packs each planned object stream. The head lists "number offset" pairs, with offsets counted
// from the start of the body, and First is the head's length. Example: objects 12 (20 bytes plus a
// newline) and 13 give the head "12 0 13 21\n", so First is 11.
void TLinearizer::buildObjectStreams() {
  // Sized to cover every main number; an index of -1 means not packed.
  packedAt_.assign(static_cast<size_t>(plan_.mainMax) + 1, {0, -1});
  for (size_t s = 0; s < plan_.objStreams.size(); ++s) {
    RawByteString head, body;
    int32_t index = 0;
    for (int32_t n : plan_.objStreamContents[s]) {
      checkAbort();
      TPDFObject* o = prepare(n);
      std::string t;
      // Packed contents are taken without encryption. writeMain later writes the stream with the
      // output's encryption flag.
      w_.getObjectContent(o, false, true, false, t);
      if (!head.empty()) head += ' ';
      head += std::to_string(n) + " " + std::to_string(body.size());
      body += t;
      body += '\n';
      // The stream number and index feed the type-2 entries of the main cross-reference stream.
      packedAt_[static_cast<size_t>(n)] = {plan_.objStreams[s], index++};
    }
    head += '\n';
    TPDFStream* stm = TPDFStream::createStream();
    streams_.push_back(stm);
    stm->setObjectNumber(plan_.objStreams[s]);
    TPDFDictionary* d = stm->Attributes();
    d->addNameItem("Type", "ObjStm");
    d->addNumberItem("N", index);
    d->addNumberItem("First", static_cast<int64_t>(head.size()));
    stm->setStreamContent(flateEncode(head + body));
    d->addNameItem("Filter", "FlateDecode");
  }
}

// The subsection starts at the linearization dictionary's number. Size is hint+1 because without a
// first xref stream the hint stream has the highest first-part number. Prev is padded, so the
// section's length does not depend on Prev's value.
std::string TLinearizer::firstXrefTable(const std::vector<int64_t>& offs, int64_t prev) {
  std::string s = "xref\r\n" + std::to_string(plan_.linDict) + " " + std::to_string(offs.size()) + "\r\n";
  for (int64_t off : offs) s += xrefEntryLine(off);
  s += "trailer\r\n<</Size " + std::to_string(plan_.hint + 1) + "/Root " + std::to_string(plan_.catalog) + " 0 R";
  if (const int32_t info = newInfoNumber(); info > 0) s += "/Info " + std::to_string(info) + " 0 R";
  if (!w_.fileID.empty()) s += "/ID " + w_.fileID;
  if (plan_.encrypt > 0) s += "/Encrypt " + std::to_string(plan_.encrypt) + " 0 R";
  const RawByteString p = std::to_string(prev);
  // A Prev longer than 20 digits cannot keep the measured size, so this throws.
  if (p.size() > kPrevField) throw EPDFError("The Prev value does not fit its field");
  s += "/Prev " + padded(p, kPrevField) + ">>\r\n";
  s += kFirstXrefEnd;
  return s;
}

// Each entry is type 1, a 4-byte offset and a 2-byte generation of 0. An offset above 0xFFFFFFFF
// cannot be stored and throws.
std::string TLinearizer::firstXrefStream(const std::vector<int64_t>& offs, int64_t prev, bool compress) {
  RawByteString data;
  for (int64_t off : offs) {
    if (off < 0 || off > 0xFFFFFFFFLL) throw EPDFError("The first part is too large");
    data += '\x01';
    data += encodeBigEndian32(static_cast<uint32_t>(off), 4);
    data += encodeBigEndian32(0, 2);
  }
  TPDFStream* stm = TPDFStream::createStream();
  std::string t;
  try {
    stm->setObjectNumber(plan_.firstXrefStream);
    TPDFDictionary* d = stm->Attributes();
    d->addNameItem("Type", "XRef");
    TPDFArray* wArr = TPDFArray::createArray();
    for (int v : {1, 4, 2}) wArr->addItem(TPDFNumber::createNumber(v));
    d->addItem("W", wArr);
    TPDFArray* index = TPDFArray::createArray();
    index->addItem(TPDFNumber::createNumber(plan_.linDict));
    index->addItem(TPDFNumber::createNumber(static_cast<int64_t>(offs.size())));
    d->addItem("Index", index);
    d->addNumberItem("Size", plan_.firstXrefStream + 1);
    d->addItem("Root", TPDFIndirectObject::createIndirect(plan_.catalog));
    if (const int32_t info = newInfoNumber(); info > 0) d->addItem("Info", TPDFIndirectObject::createIndirect(info));
    if (!w_.fileID.empty()) d->addItem("ID", TPDFLiteral::createString(w_.fileID));
    if (plan_.encrypt > 0) d->addItem("Encrypt", TPDFIndirectObject::createIndirect(plan_.encrypt));
    d->addNumberItem("Prev", prev);
    if (compress) {
      stm->setStreamContent(flateEncode(data));
      d->addNameItem("Filter", "FlateDecode");
    } else {
      stm->setStreamContent(data);
    }
    // Cross-reference streams are never encrypted.
    w_.getObjectContent(stm, false, false, false, t);
  } catch (...) {
    freeAndNilSafe(stm);
    throw;
  }
  freeAndNilSafe(stm);
  // The same startxref tail as the table form.
  return t + kFirstXrefEnd;
}

// Returns the final offset that the linearization dictionary's T gives: the first entry line of
// the main table, or the start of the main xref stream.
int64_t TLinearizer::writeMainXref(int64_t mainStart, int64_t firstXrefOffset) {
  const int32_t m = plan_.mainMax;
  const int64_t relX = w_.FS_Position;
  int64_t t = 0;
  auto unwritten = [](int32_t n) { return EPDFError("Object " + std::to_string(n) + " has no place in the file"); };
  if (plan_.mainXrefStream == 0) {
    w_.writeString("xref\r\n0 " + std::to_string(m + 1) + "\r\n");
    // t is taken after the subsection header, so it points at the entry for object 0.
    t = mainStart + w_.FS_Position;
    w_.writeString(kXrefFreeLine);
    for (int32_t n = 1; n <= m; ++n) {
      if (rel_[n] < 0) throw unwritten(n);
      w_.writeString(xrefEntryLine(mainStart + rel_[n]));
      // Checks for an abort every 4096 entries.
      if ((n & 4095) == 0) checkAbort();
    }
    w_.writeString("trailer\r\n<</Size " + std::to_string(m + 1) + ">>\r\n");
  } else {
    // The xref stream is the last main object written, so its own offset is the largest. Its byte
    // width sets w2; for example, 70000 needs 3 bytes.
    t = mainStart + relX;
    rel_[plan_.mainXrefStream] = relX;
    const uint64_t maxOff = static_cast<uint64_t>(mainStart + relX);
    const int32_t w2 = bytesFor(maxOff);
    const int32_t w3 = 2;
    RawByteString data;
    data.reserve(static_cast<size_t>(m + 1) * static_cast<size_t>(1 + w2 + w3));
    // Entry 0 is free: type 0, next free 0, generation 65535.
    data += '\0';
    data += bigEndian(0, w2);
    data += encodeBigEndian32(0xFFFF, w3);
    for (int32_t n = 1; n <= m; ++n) {
      const auto& p = packedAt_[static_cast<size_t>(n)];
      // A packed object gets type 2, its stream's number in w2 bytes and its index in 2 bytes.
      if (p.second >= 0) {
        data += '\x02';
        data += bigEndian(static_cast<uint64_t>(p.first), w2);
        data += encodeBigEndian32(static_cast<uint32_t>(p.second), w3);
      } else if (rel_[n] >= 0) {
        data += '\x01';
        data += bigEndian(static_cast<uint64_t>(mainStart + rel_[n]), w2);
        data += encodeBigEndian32(0, w3);
      } else {
        // A main number that is neither packed nor written throws.
        throw unwritten(n);
      }
    }
    TPDFStream* stm = TPDFStream::createStream();
    std::string text;
    try {
      stm->setObjectNumber(plan_.mainXrefStream);
      TPDFDictionary* d = stm->Attributes();
      d->addNameItem("Type", "XRef");
      TPDFArray* wArr = TPDFArray::createArray();
      for (int v : {1, w2, w3}) wArr->addItem(TPDFNumber::createNumber(v));
      d->addItem("W", wArr);
      d->addNumberItem("Size", m + 1);
      stm->setStreamContent(flateEncode(data));
      d->addNameItem("Filter", "FlateDecode");
      w_.getObjectContent(stm, false, false, false, text);
    } catch (...) {
      freeAndNilSafe(stm);
      throw;
    }
    freeAndNilSafe(stm);
    w_.writeString(text);
    // The stream's length is recorded like any main object's, for FXrefArrayLen.
    len_[plan_.mainXrefStream] = w_.FS_Position - relX;
  }
  // The main section's startxref points back to the first-page section.
  w_.writeString("startxref\r\n" + std::to_string(firstXrefOffset) + "\r\n%%EOF\r\n");
  w_.flushBuffer();
  // run reads this to compute the first-page trailer's Prev as mainStart + startXref.
  w_.startXref = relX;
  return t;
}

// Copies the whole temporary file into the final stream in 1 MiB blocks. pread reads at offset
// done, EINTR retries, and an early end throws. The descriptor is closed on every path.
void TLinearizer::copyMainPart(TStream& out) {
  w_.flushBuffer();
  const int fd = ::open(w_.FLinFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EPDFError("Cannot read the main part: " + openFailureText(errno));
  std::string buf(1 << 20, '\0');
  int64_t done = 0;
  try {
    while (done < w_.FS_Position) {
      stopIfInterrupted();
      const size_t want = static_cast<size_t>(std::min<int64_t>(w_.FS_Position - done, 1 << 20));
      const ssize_t n = ::pread(fd, buf.data(), want, done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EPDFError("Cannot read the main part");
      out.write(buf.data(), n);
      done += n;
      checkAbort();
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

void TLinearizer::run() {
  stepTo(TLinStep::Plan);
  // Linearized output needs the writer's stream, a file name and a temporary file name.
  if (!w_.FLinearize || !w_.FS || w_.FileName().empty() || w_.FLinFileName.empty()) {
    throw EPDFError("The writer is not set up for linearized output");
  }
  // A PDF/A-1 file may hold no object streams.
  g_.objectStreams = w_.FCompressObjects && !(w_.FPDFA && w_.FPDFA_part == "1");
  // Before the graph: the catalog's extension entry states the final version.
  w_.settleVersion(g_.objectStreams);
  buildGraph();
  plan_ = planLinearization(g_);
  // The writer keeps the input-to-output map for its callers.
  w_.FOLD_NEW_NUMBERS = plan_.newNumber;
  // The file ID is created if absent, since both trailers and the first xref stream carry it.
  if (w_.fileID.empty()) w_.fileID = w_.PDFEncryption->createInfoId(w_.PDFEncryption->documentID);
  // The writer's encryption dictionary takes its planned number.
  if (plan_.encrypt > 0) w_.FEncryptionObj->setObjectNumber(plan_.encrypt);

  // The main part, in number order.
  stepTo(TLinStep::Pages);
  const int32_t m = plan_.mainMax;
  // Covers every number up to the last first-part object; -1 marks a number not written to the
  // main part.
  rel_.assign(static_cast<size_t>(plan_.firstXrefStream > 0 ? plan_.firstXrefStream : plan_.hint) + 1, -1);
  len_.assign(rel_.size(), 0);
  buildObjectStreams();
  // Without object streams packedAt_ is still sized, so the lookups in the loop stay in range.
  if (packedAt_.empty()) packedAt_.assign(static_cast<size_t>(m) + 1, {0, -1});
  // The last number of the last page run. After it the status switches to Objects.
  const int32_t lastPageRun = plan_.pageRuns.empty() ? 0 : plan_.pageRuns.back().back();
  size_t nextStream = 0;
  for (int32_t n = 1; n <= m; ++n) {
    if (n == lastPageRun + 1) stepTo(TLinStep::Objects);
    if ((n & 255) == 0) checkAbort();
    // The main xref stream is written by writeMainXref, and packed objects live inside their
    // stream.
    if (n == plan_.mainXrefStream || packedAt_[static_cast<size_t>(n)].second >= 0) continue;
    // nextStream advances only on a match, so this expects plan_.objStreams in ascending order.
    if (nextStream < plan_.objStreams.size() && n == plan_.objStreams[nextStream]) {
      writeMain(streams_[nextStream], n);
      ++nextStream;
      continue;
    }
    writeMain(prepare(n), n);
  }
  w_.flushBuffer();
  checkAbort();

  // The first part's objects, held as text.
  stepTo(TLinStep::Assembly);
  std::vector<TPartText> opening, first;
  int64_t openingLen = 0, firstLen = 0;
  for (int32_t n : plan_.openingObjs) {
    // The encryption object comes from the writer, not from the input.
    TPDFObject* o = n == plan_.encrypt ? w_.FEncryptionObj : prepare(n);
    opening.push_back(partText(o, n));
    openingLen += opening.back().size();
  }
  // The first page's objects carry consecutive numbers starting at firstPageObj.
  for (int32_t k = 0; k < plan_.firstPageCount; ++k) {
    const int32_t n = plan_.firstPageObj + k;
    first.push_back(partText(prepare(n), n));
    firstLen += first.back().size();
  }
  checkAbort();

  // Sizes before the hint stream.
  const std::string header = "%PDF-" + w_.FBaseVersion + "\r\n%\xE2\xE3\xCF\xD3\r\n";
  const std::string linHead = std::to_string(plan_.linDict) + " 0 obj\r\n";
  // The linearization dictionary directly follows the header.
  const int64_t linOff = static_cast<int64_t>(header.size());
  // The first xref follows the object head, the padded dictionary text and the \r\n added when
  // writing. With linDict 1 the head "1 0 obj\r\n" is 9 bytes, so xref1Off is linOff + 149.
  const int64_t xref1Off = linOff + static_cast<int64_t>(linHead.size() + kLinDictSpace + 2);
  // The highest first-part number: the first xref stream when there is one, else the hint stream.
  const int32_t firstLast = plan_.firstXrefStream > 0 ? plan_.firstXrefStream : plan_.hint;
  const size_t firstCount = static_cast<size_t>(firstLast - plan_.linDict + 1);
  int64_t xref1Len = 0;
  // Measured with placeholder offsets and a Prev of 0. Entry lines have a fixed width and Prev is
  // padded, so the real table has the same length.
  if (plan_.firstXrefStream == 0) {
    xref1Len = static_cast<int64_t>(firstXrefTable(std::vector<int64_t>(firstCount, 1), 0).size());
  } else {
    // Room for the stream uncompressed with the longest Prev, and a margin
    // for the compressed form's filter entry.
    xref1Len = static_cast<int64_t>(
        firstXrefStream(std::vector<int64_t>(firstCount, 1), 999999999999LL, false).size() + 64);
  }
  // The hint stream starts right after the first-page xref.
  const int64_t h0 = xref1Off + xref1Len;
  // Offsets as if the hint stream were absent.
  const int64_t firstPageOffset = h0 + openingLen;
  // fe is the end of the first-page part without the hint stream. Main objects sit at fe + rel_ in
  // hint terms and at mainStart + rel_ in the file.
  const int64_t fe = firstPageOffset + firstLen;

  // Hint tables.
  TLinHintInput hin;
  const int32_t npages = static_cast<int32_t>(g_.pages.size());
  // Entry for page one: its object count and the length of the first-page objects, with no shared
  // list.
  hin.pageObjects.push_back(plan_.firstPageCount);
  hin.pageLengths.push_back(firstLen);
  hin.pageShared.emplace_back();
  // Each later page's run must lie back to back in the temporary file; offsets and lengths check
  // this.
  for (const auto& run : plan_.pageRuns) {
    int64_t l = 0;
    for (size_t k = 0; k < run.size(); ++k) {
      const int32_t n = run[k];
      if (rel_[n] < 0 || (k > 0 && rel_[n] != rel_[run[k - 1]] + len_[run[k - 1]])) {
        throw EPDFError("A page's objects are not written together");
      }
      l += len_[n];
    }
    hin.pageObjects.push_back(static_cast<int32_t>(run.size()));
    hin.pageLengths.push_back(l);
  }
  // Shared-object lists for pages after the first, taken from the plan.
  for (int32_t i = 1; i < npages; ++i) hin.pageShared.push_back(plan_.pageShared[static_cast<size_t>(i)]);
  hin.firstPageOffset = firstPageOffset;
  hin.firstPageEntries = plan_.firstPageCount;
  // Shared entries list the first-page objects first, then the main part's shared objects, which
  // must be consecutive.
  for (const auto& f : first) hin.sharedLengths.push_back(f.size());
  if (plan_.sharedCount > 0) {
    hin.sharedFirstObj = plan_.sharedFirst;
    hin.sharedFirstOffset = fe + rel_[plan_.sharedFirst];
    for (int32_t k = 0; k < plan_.sharedCount; ++k) {
      const int32_t n = plan_.sharedFirst + k;
      if (rel_[n] < 0 || (k > 0 && rel_[n] != rel_[n - 1] + len_[n - 1])) {
        throw EPDFError("The shared objects are not written together");
      }
      hin.sharedLengths.push_back(len_[n]);
    }
  }
  if (plan_.outlineRoot > 0) {
    // Offsets without the hint stream of every outline object.
    auto offsetOf = [&](int32_t n) -> std::pair<int64_t, int64_t> {
      if (n >= plan_.firstPageObj && n < plan_.firstPageObj + plan_.firstPageCount) {
        int64_t off = firstPageOffset;
        for (int32_t k = 0; k < n - plan_.firstPageObj; ++k) off += first[k].size();
        return {off, first[n - plan_.firstPageObj].size()};
      }
      if (n <= m && rel_[n] >= 0) return {fe + rel_[n], len_[n]};
      throw EPDFError("An outline object has no place in the file");
    };
    hin.outlines = true;
    hin.outlineObj = plan_.outlineRoot;
    const auto root = offsetOf(plan_.outlineRoot);
    hin.outlineOffset = root.first;
    hin.outlineCount = static_cast<int32_t>(plan_.outlineObjs.size());
    // The length spans from the root to the farthest end of any outline object. Example: a root at
    // 5000 and an object ending at 9000 give 4000.
    int64_t end = root.first + root.second;
    for (int32_t n : plan_.outlineObjs) {
      const auto o = offsetOf(n);
      end = std::max(end, o.first + o.second);
    }
    hin.outlineLength = end - root.first;
  }
  // S gives the shared table's offset, O the outline table's offset when present, and P is 0.
  const TLinHintTables tables = encodeHintTables(hin);
  std::string hintText;
  {
    TPDFStream* hs = TPDFStream::createStream();
    try {
      hs->setObjectNumber(plan_.hint);
      TPDFDictionary* d = hs->Attributes();
      d->addNumberItem("S", tables.sharedOffset);
      if (tables.outlineOffset >= 0) d->addNumberItem("O", tables.outlineOffset);
      d->addNumberItem("P", 0);
      hs->setStreamContent(flateEncode(tables.data));
      d->addNameItem("Filter", "FlateDecode");
      hintText = text(hs, plan_.hint);
    } catch (...) {
      freeAndNilSafe(hs);
      throw;
    }
    freeAndNilSafe(hs);
  }
  const int64_t hl = static_cast<int64_t>(hintText.size());
  // The main part starts after the first-page objects and the hint stream.
  const int64_t mainStart = fe + hl;

  // Offsets of the first part.
  std::vector<int64_t> firstOffs(firstCount, 0);
  auto setFirst = [&](int32_t n, int64_t off) { firstOffs[static_cast<size_t>(n - plan_.linDict)] = off; };
  setFirst(plan_.linDict, linOff);
  if (plan_.firstXrefStream > 0) setFirst(plan_.firstXrefStream, xref1Off);
  setFirst(plan_.hint, h0);
  // After the hint stream come the opening objects, then the first page's, in the order they are
  // written.
  int64_t pos = h0 + hl;
  for (const auto& o : opening) {
    setFirst(o.n, pos);
    pos += o.size();
  }
  for (const auto& o : first) {
    setFirst(o.n, pos);
    pos += o.size();
  }
  // Each first-part number must have received an offset, otherwise this throws.
  for (size_t k = 0; k < firstCount; ++k) {
    if (firstOffs[k] <= 0) throw EPDFError("Object " + std::to_string(plan_.linDict + k) + " has no place in the file");
  }

  // The main section, then the first-page section that points to it.
  const int64_t t = writeMainXref(mainStart, xref1Off);
  stepTo(TLinStep::Trailer);
  const int64_t prev = mainStart + w_.startXref;
  std::string xref1;
  if (plan_.firstXrefStream == 0) {
    xref1 = firstXrefTable(firstOffs, prev);
  } else {
    // Tries the compressed form first and falls back to the uncompressed one. Either is padded
    // with spaces to exactly the measured length.
    xref1 = firstXrefStream(firstOffs, prev, true);
    if (static_cast<int64_t>(xref1.size()) > xref1Len - 2) xref1 = firstXrefStream(firstOffs, prev, false);
    if (static_cast<int64_t>(xref1.size()) > xref1Len - 2) {
      throw EPDFError("The first-page cross-reference stream does not fit its place");
    }
    xref1 = padded(xref1, static_cast<size_t>(xref1Len - 2)) + "\r\n";
  }
  // The first section must keep the length the offsets were computed with.
  if (static_cast<int64_t>(xref1.size()) != xref1Len) throw EPDFError("The first-page cross-reference section changed size");

  const int64_t fileLen = mainStart + w_.FS_Position;
  // L is the file length, O the first page's number, E the end of the first-page part, N the page
  // count, T the main xref's offset, and H the hint stream's offset and length.
  const std::string linDict = "<</Linearized 1/L " + std::to_string(fileLen) + "/O " +
                              std::to_string(plan_.firstPageObj) + "/E " + std::to_string(mainStart) + "/N " +
                              std::to_string(npages) + "/T " + std::to_string(t) + "/H [ " + std::to_string(h0) +
                              " " + std::to_string(hl) + "] >>\r\nendobj\r\n";
  // The text must fit the reserved space it is padded to; otherwise this throws.
  if (linDict.size() > kLinDictSpace) throw EPDFError("The linearization dictionary does not fit its place");

  // Positions for the callers: final offsets and lengths by output number.
  w_.FXrefArray.assign(static_cast<size_t>(firstLast) + 1, 0);
  w_.FXrefArrayLen.assign(static_cast<size_t>(firstLast) + 1, 0);
  for (int32_t n = 1; n <= m; ++n) {
    if (rel_[n] >= 0) {
      w_.FXrefArray[n] = mainStart + rel_[n];
      w_.FXrefArrayLen[n] = static_cast<int32_t>(len_[n]);
    } else if (packedAt_[static_cast<size_t>(n)].second >= 0) {
      w_.FXrefArray[n] = -2;
    }
  }
  for (const auto& v : {&opening, &first}) {
    for (const auto& o : *v) {
      w_.FXrefArray[o.n] = firstOffs[static_cast<size_t>(o.n - plan_.linDict)];
      w_.FXrefArrayLen[o.n] = static_cast<int32_t>(o.size());
    }
  }
  // Figures the writer keeps about the linearized layout for its callers.
  w_.FLinObjStart = m;
  w_.FMaxObjectLin = firstLast;
  w_.FStartXrefLin = xref1Off;
  w_.FStartXrefFirst = t - mainStart;
  w_.FFirstPageObjNum = plan_.firstPageObj;

  // The final file.
  stepTo(TLinStep::Close);
  // Truncates or creates the output with mode 0600.
  const int fd = ::open(w_.FileName().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    throw EPDFWriteError("Cannot open output file \"" + shownFileName(w_.FileName()) + "\": " + openFailureText(errno));
  // The writer holds the final stream. It is reset at the end of a successful run, and on failure
  // in writeLinearizedDocument.
  w_.FLinFS = std::make_unique<TFileStream>(fd, w_.FileName());
  TStream& out = *w_.FLinFS;
  auto put = [&](std::string_view s) { out.write(s.data(), static_cast<int64_t>(s.size())); };
  put(header);
  put(linHead);
  put(padded(linDict, kLinDictSpace) + "\r\n");
  put(xref1);
  put(hintText);
  // A stream copied from its file goes there in blocks, never whole.
  auto putPart = [&](const TPartText& o) {
    put(o.text);
    if (!o.fileData) return;
    w_.copyStreamData(o.fileData, o.copy, o.n, out);
    put(kFileStreamTail);
  };
  for (const auto& o : opening) putPart(o);
  for (const auto& o : first) putPart(o);
  // The first part must end exactly where mainStart was planned.
  if (out.position() != mainStart) throw EPDFError("The first part has not the planned size");
  copyMainPart(out);
  // The whole file must match the L value written into the linearization dictionary.
  if (out.position() != fileLen) throw EPDFError("The file has not the planned size");
  w_.FLinOffset = mainStart;
  w_.FLinFS.reset();
}

}  // namespace linearize_impl

// Runs one linearization. On failure it releases the writer's final stream before rethrowing; the
// linearizer's destructor frees what it built.
void writeLinearizedDocument(TPDFWriter& writer, TPDFReader& reader, const std::function<void(TLinStep)>& step) {
  linearize_impl::TLinearizer lin(writer, reader, step);
  try {
    lin.run();
  } catch (...) {
    writer.FLinFS.reset();
    throw;
  }
}
