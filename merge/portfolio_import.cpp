// Importing an input portfolio into the output portfolio: its folder tree
// merged into the output's by folder name, and its members copied with the
// folder numbers of their keys rewritten.
#include <limits>
#include <map>
#include <unordered_set>
#include <vector>

#include "pdf_doc_import_helpers.h"
#include "pdf_exception.h"
#include "pdf_filters.h"
#include "pdf_portfolio.h"
#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "pdf_writer.h"
#include "portfolio_tree.h"

namespace portfolio_import {

using docimport::dictIn;
using docimport::resolveIn;

constexpr int64_t kMaxFolderId = std::numeric_limits<int32_t>::max();

TPDFIndirectObject* ref(int32_t n) { return TPDFIndirectObject::createIndirect(n); }

RawByteString stringBytes(TPDFObject* o) {
  return o && o->getType() == PDF_STRING ? static_cast<TPDFString*>(o)->Value() : RawByteString();
}

// The state of one import.
class TCollectionImport {
 public:
  TCollectionImport(TPDFWriter& w, TPDFReader& r) : w_(w), r_(r) {
    if (!w_.CollectionObjectsList) w_.CollectionObjectsList = new TPDFObjectsList();
    for (TPDFObject* o : w_.CollectionObjectsList->FList)
      if (TPDFDictionary* d = asDictionary(o)) highest_ = std::max(highest_, numericId(d->ValueByName("ID")));
  }

  void run() {
    docimport::coverInputRange(&w_, &r_);
    TPDFDictionary* col = r_.Catalog ? dictIn(&r_, r_.Catalog->ValueByName("Collection")) : nullptr;
    if (col) {
      initCollection(w_, stringBytes(resolveIn(&r_, col->ValueByName("D"))), &r_);
      if (w_.Aborted() || !w_.Collection) return;
      // The import of the portfolio's own page set the removals of ordinary
      // content again: the members are kept whole all the same.
      r_.importOmissions = uint8_t(r_.importOmissions & ~omitEmbeddedFiles);
      if (TPDFDictionary* inRoot = dictIn(&r_, col->ValueByName("Folders"))) {
        if (TPDFDictionary* outRoot = outputFolder(w_.Collection->ValueByName("Folders")))
          mergeFolders(inRoot, outRoot);
        else
          w_.Collection->addItem("Folders", ref(copyTree(inRoot, nullptr, false)->objectNumber()));
      }
    }
    importMembers();
  }

 private:
  // A folder ID of the output (our own copies: plain integers).
  static int64_t numericId(TPDFObject* o) {
    auto* n = asNumber(o);
    return n && !n->isRealNumber() ? n->Value() : -1;
  }

  // An output folder: a reference resolved through CollectionObjectsList.
  TPDFDictionary* outputFolder(TPDFObject* o) const {
    if (!o) return nullptr;
    if (o->getType() == PDF_DICTIONARY) return static_cast<TPDFDictionary*>(o);
    if (o->getType() != PDF_REFERENCE) return nullptr;
    return asDictionary(w_.CollectionObjectsList->objByNum(o->objectNumber()));
  }

  // The children of an input folder (Child, then each Next); a folder met
  // before in seen ends the chain, so loops end.
  std::vector<TPDFDictionary*> inputChildren(TPDFDictionary* folder, std::unordered_set<const TPDFObject*>& seen) {
    std::vector<TPDFDictionary*> out;
    TPDFObject* next = folder->ValueByName("Child");
    while (next && !w_.Aborted()) {
      TPDFDictionary* c = dictIn(&r_, next);
      if (!c || !seen.insert(c).second) break;
      out.push_back(c);
      next = c->ValueByName("Next");
    }
    return out;
  }

  // The children of an output folder along Child/Next, each once; the chain
  // ends where it leaves CollectionObjectsList.
  std::vector<TPDFDictionary*> outputChildren(TPDFDictionary* folder) const {
    std::vector<TPDFDictionary*> out;
    std::unordered_set<const TPDFObject*> seen;
    TPDFDictionary* c = outputFolder(folder->ValueByName("Child"));
    while (c && seen.insert(c).second) {
      out.push_back(c);
      c = outputFolder(c->ValueByName("Next"));
    }
    return out;
  }

  // The first child of folder named name (byte for byte), when it has an ID.
  TPDFDictionary* findChildFolder(const RawByteString& name, TPDFDictionary* folder) const {
    for (TPDFDictionary* c : outputChildren(folder)) {
      if (stringBytes(c->ValueByName("Name")) != name) continue;
      return numericId(c->ValueByName("ID")) >= 0 ? c : nullptr;
    }
    return nullptr;
  }

  // The end of folder's Child/Next chain; nil without a Child, or when the
  // chain leaves the list or loops.
  TPDFDictionary* lastChildFolder(TPDFDictionary* folder) const {
    const auto children = outputChildren(folder);
    if (children.empty()) return nullptr;
    TPDFObject* next = children.back()->ValueByName("Next");
    return next ? nullptr : children.back();
  }

  int64_t nextId() {
    if (highest_ >= kMaxFolderId) throw EPDFError("importCollection: no folder ID is left");
    return ++highest_;
  }

  // A copy of an input folder without its links, numbered through the
  // reader's map, with what its other entries reach copied and written.
  TPDFDictionary* copyFolder(TPDFDictionary* in, bool renumber) {
    TPDFDictionary* copy = asDictionary(copyPDFObject(in));
    if (!copy) throw EPDFError("importCollection: a folder cannot be copied");
    for (const char* k : {"Child", "Next", "Parent"}) copy->removeItem(k);
    try {
      copyReachableObjects(&w_, &r_, copy, kEnumFlags, &r_, nullptr);
      if (renumber) {
        const int64_t id = nextId();
        const int64_t inId = portfolio::countValue(r_, in->ValueByName("ID"));
        if (inId >= 0) folderMap_[inId] = id;
        copy->addNumberItem("ID", id);
      }
      copy->setObjectNumber(r_.isCachedObject(in) ? in->objectNumber() : -1);
      w_.fixObjectNumber(copy, true, false, &r_);
      if (copy->objectNumber() <= 0) copy->setObjectNumber(w_.getLastObjectNumber(false, false, nullptr));
    } catch (...) {
      freeAndNilSafe(copy);
      throw;
    }
    w_.CollectionObjectsList->addObject(copy);
    return copy;
  }

  // Copies the input folder tree from top down into CollectionObjectsList;
  // top hangs under parent (when given). With renumber every folder gets
  // the next ID and a map entry, else the IDs stay. Gives top's copy.
  TPDFDictionary* copyTree(TPDFDictionary* top, TPDFDictionary* parent, bool renumber) {
    std::unordered_set<const TPDFObject*> seen{top};
    TPDFDictionary* topCopy = copyFolder(top, renumber);
    if (parent) topCopy->addItem("Parent", ref(parent->objectNumber()));
    std::vector<std::pair<TPDFDictionary*, TPDFDictionary*>> stack{{top, topCopy}};
    while (!stack.empty() && !w_.Aborted()) {
      auto [in, copy] = stack.back();
      stack.pop_back();
      TPDFDictionary* previous = nullptr;
      std::vector<std::pair<TPDFDictionary*, TPDFDictionary*>> children;
      for (TPDFDictionary* c : inputChildren(in, seen)) {
        TPDFDictionary* cc = copyFolder(c, renumber);
        cc->addItem("Parent", ref(copy->objectNumber()));
        if (previous)
          previous->addItem("Next", ref(cc->objectNumber()));
        else
          copy->addItem("Child", ref(cc->objectNumber()));
        previous = cc;
        children.emplace_back(c, cc);
      }
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return topCopy;
  }

  // Same-named folders are one folder; a folder the output lacks is copied
  // with its subtree as the last child, under new IDs.
  void mergeFolders(TPDFDictionary* inRoot, TPDFDictionary* outRoot) {
    // Depth first, as a recursive walk would go: a found folder is merged
    // before its later siblings are looked at.
    struct Frame {
      std::vector<TPDFDictionary*> children;
      size_t next;
      TPDFDictionary* out;
    };
    std::unordered_set<const TPDFObject*> seen{inRoot};
    std::vector<Frame> stack;
    stack.push_back({inputChildren(inRoot, seen), 0, outRoot});
    while (!stack.empty() && !w_.Aborted()) {
      Frame& f = stack.back();
      if (f.next >= f.children.size()) {
        stack.pop_back();
        continue;
      }
      TPDFDictionary* c = f.children[f.next++];
      TPDFDictionary* out = f.out;
      const RawByteString name = stringBytes(resolveIn(&r_, c->ValueByName("Name")));
      const int64_t id = portfolio::countValue(r_, c->ValueByName("ID"));
      if (name.empty() || id <= 0) continue;
      if (TPDFDictionary* found = findChildFolder(name, out)) {
        folderMap_[id] = numericId(found->ValueByName("ID"));
        stack.push_back({inputChildren(c, seen), 0, found});  // f is not used after this
        continue;
      }
      TPDFDictionary* last = lastChildFolder(out);
      TPDFDictionary* copy = copyTree(c, out, true);
      if (last) last->addItem("Next", ref(copy->objectNumber()));
      if (!out->ValueByName("Child")) out->addItem("Child", ref(copy->objectNumber()));
    }
  }

  // Every member, under its key with the folder number rewritten; a key the
  // output has already gets "_2", "_3", ... (no member is lost).
  void importMembers() {
    portfolio::forEachEmbeddedFilesLeaf(r_, [&](TPDFArray* names) {
      for (int32_t p = 0; p + 1 < names->itemCount(); ++p) {
        if (w_.Aborted()) return;
        TPDFObject* k = names->getItems(p);
        if (!k || k->getType() != PDF_STRING) continue;
        TPDFObject* value = resolveIn(&r_, names->getItems(++p));
        if (!value) continue;
        // A key is a text string of the file: PDFDocEncoding unless marked.
        std::string key = decodePDFTextString(static_cast<TPDFString*>(k)->Value());
        const int64_t n = portfolio::keyFolderNumber(key);
        const size_t close = key.find('>');
        if (n >= 0 && close != std::string::npos) {
          const auto it = folderMap_.find(n);
          if (it != folderMap_.end()) key = "<" + std::to_string(it->second) + key.substr(close);
        }
        const RawByteString wanted = encodeTextString(key, true);
        const RawByteString outKey = uniqueEmbeddedFileKey(w_, wanted);
        if (outKey != wanted) showRenamed(value, outKey);
        // The data streams of the file specification are attachments,
        // whatever their Type says.
        std::unordered_set<int32_t> streams;
        if (TPDFDictionary* spec = asDictionary(value))
          if (TPDFDictionary* ef = dictIn(&r_, spec->ValueByName("EF")))
            for (TPDFObject* v : ef->FArrayValue)
              if (v && v->getType() == PDF_REFERENCE) streams.insert(v->objectNumber());
        carryNameTreeValue(&w_, &r_, w_.Names_EmbeddedFiles, outKey, value, kEnumFlags, &r_, &streams);
      }
    });
  }

  // A member numbered on a clash shows its new name, as a member of the
  // output's own does: the key without its folder number.
  static void showRenamed(TPDFObject* value, const RawByteString& outKey) {
    TPDFDictionary* spec = asDictionary(value);
    if (!spec) return;
    std::string name = decodeTextString(outKey);
    if (portfolio::keyFolderNumber(name) >= 0) name = name.substr(name.find('>') + 1);
    const RawByteString text = encodeTextString(name, false);
    for (const char* key : {"UF", "F"}) {
      spec->removeItem(key, true);
      spec->addItem(key, TPDFString::createString(text));
    }
  }

  static constexpr uint32_t kEnumFlags =
      (TEnumModeSet(addRootObject) | noPages | noAnnotations | noArticleBeads).bits;

  TPDFWriter& w_;
  TPDFReader& r_;
  int64_t highest_ = -1;
  std::map<int64_t, int64_t> folderMap_;  // input folder ID -> output folder ID
};

}  // namespace portfolio_import

void importCollection(TPDFWriter& writer, TPDFReader& reader) {
  using namespace portfolio_import;
  if (writer.Aborted()) return;
  // A portfolio's members are its content: the embedded-file removal, which
  // drops the attachments of ordinary documents, leaves them in.
  const uint8_t omissions = reader.importOmissions;
  reader.importOmissions = uint8_t(omissions & ~omitEmbeddedFiles);
  try {
    TCollectionImport(writer, reader).run();
  } catch (...) {
    reader.importOmissions = omissions;
    throw;
  }
  reader.importOmissions = omissions;
}
