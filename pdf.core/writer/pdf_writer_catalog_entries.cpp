// Remaining catalog entries of an input, new actions, and attachments.
#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

#include "crc_optlist.h"
#include "pdf_dates.h"
#include "pdf_doc_import_helpers.h"
#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "pdf_writer.h"
#include "temp_files.h"
#include "utils.h"

namespace {

// Lists the catalog keys this import never copies. Perms and MarkInfo are skipped only when
// importSign is false, so importCatalogEntries(reader, true) carries them over and false leaves
// them out.
bool skippedCatalogKey(const RawByteString& key, bool importSign) {
  static const char* const kSkipped[] = {
      "Type",     "Version",  "Pages",     "PageLabels",     "Names",        "Dests",
      "ViewerPreferences",    "PageLayout", "PageMode",      "Outlines",     "Threads",
      "OpenAction", "AcroForm", "Metadata", "StructTreeRoot", "OCProperties", "Collection",
      "SpiderInfo"};
  for (const char* k : kSkipped)
    if (key == k) return true;
  return !importSign && (key == "Perms" || key == "MarkInfo");
}

// A direct value comes back unchanged. A reference comes back as its target, or as nullptr when it
// resolves to nothing, to itself or to another reference, so callers never receive an unresolved
// reference.
TPDFObject* resolvedIn(TPDFReader* r, TPDFObject* v) {
  if (!v || v->getType() != PDF_REFERENCE) return v;
  TPDFObject* o = r->getDirectPDFObject(v, false);
  return o && o != v && o->getType() != PDF_REFERENCE ? o : nullptr;
}

// Every byte up to and including space (tab, CR, LF and other controls) is stripped from both
// ends. An all-blank string becomes empty.
RawByteString trimAscii(const RawByteString& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Only A to Z change; bytes of 128 and above pass through untouched, so multi-byte text is never
// altered.
RawByteString lowerAscii(RawByteString s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// key=value options; keys trimmed and lower-cased, values trimmed and freed
// of one trailing "," or ";"; a later option overwrites an earlier one.
std::map<RawByteString, RawByteString> readOptions(const RawByteString& optlist) {
  // Example: the option " Zoom = 150; " gives the key "zoom" and the value "150".
  std::map<RawByteString, RawByteString> out;
  const int32_t n = optionCount(optlist);
  // The loop ends at the first empty option, whatever n says.
  for (int32_t i = 0; i <= n; ++i) {
    const RawByteString opt = getOption(optlist, i);
    if (opt.empty()) break;
    AnsiStringList parts;
    splitAnsiString(opt, '=', parts);
    // An option without "=" or without a value part is skipped rather than stored with an empty
    // value.
    if (parts.size() < 2 || opt.find('=') == RawByteString::npos) continue;
    RawByteString v = trimAscii(parts[1]);
    // The trailing separator comes off first, and the value is trimmed again, so "150 ;" ends as
    // "150".
    if (!v.empty() && (v.back() == ',' || v.back() == ';')) v.pop_back();
    out[lowerAscii(trimAscii(parts[0]))] = trimAscii(v);
  }
  return out;
}

TPDFIndirectObject* ref(int32_t n) { return TPDFIndirectObject::createIndirect(n); }

TPDFNumber* realNum(double v) { return TPDFNumber::createRealNumber(v); }

// Splits only at "/". A path using only backslashes is returned whole.
RawByteString baseName(const UnicodeString& path) {
  const size_t p = path.find_last_of('/');
  return p == UnicodeString::npos ? path : path.substr(p + 1);
}

// Highest key of a number tree (explicit stack, visited nodes); -1 for none.
int64_t highestNumberTreeKey(TPDFReader* r, TPDFObject* root) {
  // Stays -1 when the tree has no integer key at all, and callers rely on that value to mean
  // "none".
  int64_t best = -1;
  std::unordered_set<int32_t> seen;
  std::unordered_set<const TPDFObject*> seenDirect;
  // An explicit stack rather than recursion, so a deep or hostile Kids chain cannot exhaust the
  // call stack.
  std::vector<TPDFObject*> stack{root};
  while (!stack.empty()) {
    TPDFObject* n = stack.back();
    stack.pop_back();
    // References are deduplicated by object number, and resolved dictionaries by address (next
    // check), so a Kids cycle through either kind of node ends the walk.
    if (n && n->getType() == PDF_REFERENCE && !seen.insert(n->objectNumber()).second) continue;
    TPDFObject* d = resolvedIn(r, n);
    if (!d || d->getType() != PDF_DICTIONARY || !seenDirect.insert(d).second) continue;
    auto* dict = static_cast<TPDFDictionary*>(d);
    if (auto* kids = resolvedIn(r, dict->ValueByName("Kids"))) {
      if (kids->getType() == PDF_ARRAY)
        for (TPDFObject* k : static_cast<TPDFArray*>(kids)->FArray)
          if (k) stack.push_back(k);
    }
    if (auto* nums = resolvedIn(r, dict->ValueByName("Nums"))) {
      if (nums->getType() != PDF_ARRAY) continue;
      auto* a = static_cast<TPDFArray*>(nums);
      // Nums holds key/value pairs, so only even positions are keys. Example: Nums [0 a 5 b 3 c]
      // gives 5.
      for (int32_t i = 0; i < a->itemCount(); i += 2) {
        TPDFObject* k = a->getItems(i);
        if (k && k->getType() == PDF_NUMBER) best = std::max<int64_t>(best, static_cast<TPDFNumber*>(k)->Value());
      }
    }
  }
  return best;
}

// Whether value, or an object collected for it, refers to an object of the
// input that neither comes with them nor is in the output: the copy would
// name a number that is never written. The walk that collected them stops
// at pages and annotations, which are in the output only with their pages.
bool namesObjectNotWritten(TPDFReader* r, TPDFWriter* w, TPDFObject* value, const TPDFObjectsList* list) {
  // The walk starts from the value and from every collected object, because a collected object may
  // itself hold the reference that would dangle.
  std::vector<TPDFObject*> stack{value};
  if (list)
    for (TPDFObject* o : list->FList)
      if (o) stack.push_back(o);
  std::unordered_set<const TPDFObject*> seen;
  while (!stack.empty()) {
    TPDFObject* o = stack.back();
    stack.pop_back();
    if (!o || !seen.insert(o).second) continue;
    switch (o->getType()) {
      case PDF_REFERENCE: {
        const int32_t n = o->objectNumber();
        // A reference to an object coming along in the list, or to the input catalog (which the
        // output's own catalog stands in for), needs no further check.
        if ((list && list->objByNum(n)) || (r->Catalog && n == r->Catalog->objectNumber())) break;
        TPDFObject* target = resolvedIn(r, o);
        // A reference that resolves to nothing in the input is not counted as dangling.
        if (!target) break;  // names nothing in the input either
        auto* page = asDictionary(target);
        // A page counts only when its mapped output number is in the output's page list. A page
        // merely numbered, or dropped by page selection, makes the value dangle.
        if (page && getTypeName(page) == "Page") {
          const int32_t out = w->lookupNewObjectNumber(n);
          if (out <= 0 || !w->Pages() || !w->Pages()->objByNum(out)) return true;
        } else if (!w->inputObjectInOutput(n)) {
          return true;
        }
        break;
      }
      case PDF_ARRAY:
        for (TPDFObject* item : static_cast<TPDFArray*>(o)->FArray) stack.push_back(item);
        break;
      case PDF_STREAM:
        stack.push_back(static_cast<TPDFStream*>(o)->Attributes());
        break;
      case PDF_DICTIONARY:
        for (TPDFObject* item : static_cast<TPDFDictionary*>(o)->FArrayValue) stack.push_back(item);
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

// Gives the first struct-parent key past every key this input uses. It takes the larger of the
// input's ParentTreeNextKey (negative values read as 0) and its highest ParentTree key shifted by
// one. With no reader the result is 0.
int32_t inputParentTreeNextKey(TPDFReader* reader) {
  if (!reader) return 0;
  int64_t next = std::max(reader->ParentTreeNextKey, 0);
  TPDFObject* root = resolvedIn(reader, reader->StructTreeRoot);
  if (root && root->getType() == PDF_DICTIONARY) {
    TPDFObject* tree = static_cast<TPDFDictionary*>(root)->ValueByName("ParentTree");
    if (tree) next = std::max(next, docimport::shiftedKey(highestNumberTreeKey(reader, tree), 1));
  }
  // Capped at half the 32-bit range, so one input cannot take the whole key space by itself.
  return static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX / 2));
}

// Copies catalog entries of the input that the output catalog lacks, together with the objects
// they reach. Afterwards it moves ParentTreeNextKey past this input's keys, even when the input
// has no catalog.
void TPDFWriter::importCatalogEntries(TPDFReader* reader, bool importSign) {
  if (!reader || Aborted()) return;
  TPDFDictionary* in = reader->Catalog;
  if (in) {
    if (auxXref.size() < reader->xrefObj.size() + 1) auxXref.resize(reader->xrefObj.size() + 1, 255);
    // The keys are copied before the loop, so the iteration runs over a fixed list.
    const std::vector<RawByteString> keys = in->FArrayKey;
    for (const RawByteString& key : keys) {
      // An entry the output catalog already has is never replaced by the input's.
      if (skippedCatalogKey(key, importSign) || Catalog->ValueByName(key)) continue;
      if (skipInputOutputIntents && key == "OutputIntents") continue;
      if (importOmitsEntry(key, reader->importOmissions)) continue;
      TPDFObject* value = in->ValueByName(key);
      // The resolved value is checked too, so an entry referring to an omitted object is dropped
      // like a directly omitted one.
      if (!value || importOmits(resolvedIn(reader, value), reader->importOmissions, reader)) continue;
      if (key == "Extensions") {
        // The "ADBE" entry is the writer's own, made from the output's
        // level; the rest is taken over as a direct dictionary, which the
        // writer adds its entry to, so nothing imported is left unreferenced.
        TPDFDictionary* ext = asDictionary(resolvedIn(reader, value));
        if (!ext) continue;
        // ADBE is removed from the resolved input dictionary itself. If nothing else remains, no
        // Extensions entry is imported.
        ext->removeItem("ADBE", true);
        if (ext->ItemCount() == 0) continue;
        value = ext;
      }
      TPDFObjectsList* list = nullptr;
      try {
        ::enumObjects(reader, value, list, TEnumModeSet(noPages) | noAnnotations | noArticleBeads | noCatalog,
                      [this](int32_t n) {
                        countImportWalkSteps(1);
                        return inputObjectInOutput(n);
                      });
        // The list shares these objects with the input's cache, so each gets an extra reference
        // that freeObjectList later balances.
        for (TPDFObject* o : list->FList)
          if (o) ++o->RefCount;
        // An entry is copied whole or not at all: one dangling reference anywhere in it drops the
        // key.
        if (namesObjectNotWritten(reader, this, value, list)) {
          freeObjectList(list, reader);
          continue;
        }
        TPDFObject* copy = copyPDFObject(value);
        if (copy) {
          fixObjectNumber(copy, value->getType() == PDF_REFERENCE, false, nullptr);
          Catalog->addItem(key, copy);
        }
        for (TPDFObject* o : list->FList) {
          if (!o) continue;
          // The catalog itself is never copied: it is the output's own.
          if (reader->Catalog && o->objectNumber() == reader->Catalog->objectNumber()) continue;
          // An object already written or queued under its output number is not copied again. For
          // example, an object shared by two catalog entries is written once.
          const int32_t out = lookupNewObjectNumber(o->objectNumber());
          if (out > 0 && (isObjectInXrefTable(out) || isObjectInObjectsArray(out))) continue;
          TPDFObject* c = copyPDFObject(o);
          if (!c) continue;
          fixObjectNumber(c, true, false, nullptr);
          writeUnshared(c);
        }
      } catch (...) {
        freeObjectList(list, reader);
        throw;
      }
      freeObjectList(list, reader);
    }
  }
  // An input without ParentTreeNextKey still used keys up to its highest
  // parent-tree key: the next input's keys must start past them.
  // Inputs whose keys together pass the largest 32-bit key share the last.
  ParentTreeNextKey = static_cast<int32_t>(
      std::min<int64_t>(int64_t(ParentTreeNextKey) + inputParentTreeNextKey(reader), INT32_MAX));
}

// openAct is not used: every action, open action or not, is written the same way.
void TPDFWriter::placeActionObject(TPDFObject* obj, bool /*openAct*/) { writePDFObject(obj, false, true); }

// Builds one action from optlist and returns its new object number, or 0 when aborted, when the
// type's required option is missing or when the page is not valid. A positive parentIndx chains
// the new action through that object's Next entry.
int32_t TPDFWriter::addAction(TPDFActionType aType, int32_t parentIndx, const RawByteString& optlist,
                              bool openAct) {
  if (Aborted()) return 0;
  auto opts = readOptions(optlist);
  auto opt = [&](const char* k) -> RawByteString {
    auto it = opts.find(k);
    return it == opts.end() ? RawByteString() : it->second;
  };
  // zoom is lower-cased, so "FitWidth" and "fitwidth" pick the same view.
  const RawByteString link = opt("link"), file = opt("file"), zoom = lowerAscii(opt("zoom"));
  TPDFDictionary* act = nullptr;
  TPDFDictionary* spec = nullptr;
  TPDFObject* remoteDest = nullptr;
  try {
    switch (aType) {
      case actLink:
        if (link.empty()) return 0;
        act = TPDFDictionary::createDictionary();
        act->addItem("URI", TPDFString::createString(link));
        act->addNameItem("S", "URI");
        break;
      case actLaunchFile:
        if (file.empty()) return 0;
        spec = TPDFDictionary::createDictionary();
        spec->addNameItem("Type", "Filespec");
        spec->addItem("F", TPDFString::createString(file));
        act = TPDFDictionary::createDictionary();
        break;
      case actPage: {
        if (opt("page").empty()) return 0;
        // A page value that is not a number counts as page 1. Any page must lie within both
        // getNumberOfPages() and FPages.
        const int32_t p = ansiStrToIntDef(opt("page"), 1);
        if (p < 1 || p > getNumberOfPages() || !FPages || p > FPages->ItemCount()) return 0;
        TPDFObject* page = FPages->getObject(p - 1);
        if (!page || page->objectNumber() <= 0) return 0;
        TPDFRect box = getPageSize(p);
        // Top and right are the larger edges, whatever way the box is oriented. An all-zero box
        // falls back to US Letter (612 by 792 points).
        double T = std::max(box.top, box.bottom), R = std::max(box.left, box.right);
        if (T == 0 && R == 0) {
          T = 792;
          R = 612;
        }
        TPDFArray* d = TPDFArray::createArray();
        d->addItem(ref(page->objectNumber()));
        const size_t base = 1;
        if (zoom.empty() || zoom == "fitpage" || zoom == "fitwindow") d->addItem(TPDFName::createName("Fit"));
        if (zoom == "actualsize") {
          d->addItem(TPDFName::createName("XYZ"));
          d->addItem(TPDFNumber::createNumber(0));
          d->addItem(realNum(T));
          d->addItem(TPDFNumber::createNumber(1));
        }
        if (zoom == "fitwidth") {
          d->addItem(TPDFName::createName("FitH"));
          // FitH and FitV sit 5 units past the page edge. For example, a top of 792 gives FitH
          // 797.
          d->addItem(realNum(T + 5));
        }
        if (zoom == "fitheight") {
          d->addItem(TPDFName::createName("FitV"));
          d->addItem(realNum(R + 5));
        }
        if (zoom == "fitvisible") {
          d->addItem(TPDFName::createName("FitBH"));
          d->addItem(realNum(T));
        }
        // A numeric zoom is a percentage: "150" gives XYZ with left and top -32768 and scale 1.5.
        // The named views do not parse as numbers, so they add nothing here.
        const double z = ansiStrToFloatDef(zoom, -1);
        if (!zoom.empty() && z != -1) {
          d->addItem(TPDFName::createName("XYZ"));
          d->addItem(TPDFNumber::createNumber(-32768));
          d->addItem(realNum(-32768.0));
          d->addItem(realNum(z / 100));
        }
        // An unknown view falls back to the whole page: a bare [page] is no
        // valid destination.
        if (d->FArray.size() == base) d->addItem(TPDFName::createName("Fit"));
        act = TPDFDictionary::createDictionary();
        act->addItem("D", d);
        act->addNameItem("S", "GoTo");
        break;
      }
      case actSubmit: {
        if (link.empty()) return 0;
        act = TPDFDictionary::createDictionary();
        RawByteString fields = opt("fields");
        if (!fields.empty()) {
          // Brackets and braces are removed, so "{a|b}" becomes "a|b".
          fields.erase(std::remove_if(fields.begin(), fields.end(),
                                      [](char c) { return c == '{' || c == '}' || c == '[' || c == ']'; }),
                       fields.end());
          // "|" when the list uses it, else ","; a field name may hold any
          // letter, so no letter separates names.
          const char sep = fields.find('|') != RawByteString::npos ? '|' : ',';
          TPDFArray* names = TPDFArray::createArray();
          size_t from = 0;
          for (;;) {
            const size_t at = fields.find(sep, from);
            // Empty pieces are kept as names: "a,,b" gives three names, and a trailing separator
            // gives an empty last name.
            names->addItem(TPDFString::createString(fields.substr(from, at == RawByteString::npos ? RawByteString::npos : at - from)));
            if (at == RawByteString::npos) break;
            from = at + 1;
          }
          act->addItem("Fields", names);
        }
        TPDFDictionary* f = TPDFDictionary::createDictionary();
        f->addItem("F", TPDFString::createString(link));
        f->addNameItem("FS", "URL");  // a web address, not a file-system name
        act->addItem("F", f);
        act->addNameItem("S", "SubmitForm");
        break;
      }
      case actPDFFile: {
        if (file.empty()) return 0;
        spec = TPDFDictionary::createDictionary();
        spec->addNameItem("Type", "Filespec");
        spec->addItem("F", TPDFString::createString(file));
        spec->addItem("UF", TPDFString::createString(file));
        act = TPDFDictionary::createDictionary();
        const RawByteString destname = opt("destname");
        const int32_t destpage = ansiStrToIntDef(opt("destpage"), 0);
        // destname takes precedence over destpage. destpage is 1-based in the options but written
        // 0-based, as a remote destination names pages by index. Example: destpage=3 becomes 2.
        // Zoom defaults to 100, which is scale 1.
        if (!destname.empty()) {
          remoteDest = TPDFName::createName(escapeNameFromText(destname));
        } else if (destpage > 0) {
          TPDFArray* d = TPDFArray::createArray();
          d->addItem(TPDFNumber::createNumber(destpage - 1));
          d->addItem(TPDFName::createName("XYZ"));
          d->addItem(TPDFNumber::createNumber(ansiStrToIntDef(opt("destleft"), 0)));
          d->addItem(TPDFNumber::createNumber(ansiStrToIntDef(opt("desttop"), 0)));
          d->addItem(realNum(ansiStrToFloatDef(zoom, 100) / 100));
          remoteDest = d;
        }
        break;
      }
    }
    if (!act) return 0;
    if (spec) {
      // The file spec is numbered before the action, so it gets the lower number. The action names
      // it by reference.
      spec->setObjectNumber(getLastObjectNumber(false, false, nullptr));
      act->addItem("F", ref(spec->objectNumber()));
      act->addNameItem("S", aType == actLaunchFile ? "Launch" : "GoToR");
      if (remoteDest) {
        act->addItem("D", remoteDest);
        // Ownership of the destination has passed to the action, so the catch block must not free
        // it too.
        remoteDest = nullptr;
      }
    }
    act->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    const int32_t num = act->objectNumber();
    // parentIndx indexes FObjectsArray directly. 0 or an index out of range leaves the new action
    // unchained.
    if (parentIndx > 0 && parentIndx < static_cast<int32_t>(FObjectsArray.size())) {
      TPDFObject* parent = FObjectsArray[parentIndx];
      if (parent && parent->getType() == PDF_DICTIONARY) {
        static_cast<TPDFDictionary*>(parent)->addItem("Next", ref(num));
      }
    }
    if (spec) {
      // Each pointer is cleared before it is handed to placeActionObject, so the catch block frees
      // only objects not yet handed over.
      TPDFDictionary* s = spec;
      spec = nullptr;
      placeActionObject(s, openAct);
    }
    TPDFDictionary* a = act;
    act = nullptr;
    placeActionObject(a, openAct);
    return num;
  } catch (...) {
    freeAndNilSafe(spec);
    freeAndNilSafe(act);
    freeAndNilSafe(remoteDest);
    throw;
  }
}

void TPDFWriter::finishEmbeddedFileStream(TPDFStream* s) {
  // The size is taken before compression, so Size and DL hold the uncompressed length.
  // CreationDate and ModDate share one timestamp.
  const int64_t size = static_cast<int64_t>(s->MemoryStream().size());
  TPDFDictionary* a = s->Attributes();
  a->addNameItem("Type", "EmbeddedFile");
  TPDFDictionary* params = TPDFDictionary::createDictionary();
  params->addNumberItem("Size", size);
  const RawByteString now = nowPDFDate();
  params->addItem("CreationDate", TPDFString::createString(now));
  params->addItem("ModDate", TPDFString::createString(now));
  a->addItem("Params", params);
  a->addNumberItem("DL", size);
  s->compressStream("FlateDecode");
  // Attachment-only encryption: an internal flag, never an entry of the file.
  if (FEncryptOutput && FEncryptOnlyAttachments) s->FEncryptAttachment = true;
}

namespace {

// Makes s, its bytes loaded, the document-level attachment name. Owns s.
void embedStream(TPDFWriter& w, TPDFStream* s, const RawByteString& fileName) {
  // A name in bytes that are no UTF-8 is read in the ANSI code page, as other
  // such text is.
  const UnicodeString name = bytesAsText(fileName);
  TPDFDictionary* f = nullptr;
  try {
    // The stream is numbered before the file spec, which refers to it through EF.
    s->setObjectNumber(w.getLastObjectNumber(false, false, nullptr));
    w.finishEmbeddedFileStream(s);

    f = TPDFDictionary::createDictionary();
    f->setObjectNumber(w.getLastObjectNumber(false, false, nullptr));
    f->addNameItem("Type", "Filespec");
    f->addItem("UF", TPDFString::createString(encodeTextString(name, false)));
    f->addItem("F", TPDFString::createString(encodeTextString(name, false)));
    TPDFDictionary* ef = TPDFDictionary::createDictionary();
    ef->addItem("F", ref(s->objectNumber()));
    f->addItem("EF", ef);

    // The name-tree key is encoded differently from the F and UF strings (second argument true).
    // An earlier attachment under the same key gives way, so the latest one with a name keeps it.
    const RawByteString key = encodeTextString(name, true);
    if (w.Names_EmbeddedFiles->containsKey(key)) w.Names_EmbeddedFiles->removeItem(key);
    w.Names_EmbeddedFiles->addItem(key, ref(f->objectNumber()));
    TPDFStream* st = s;
    s = nullptr;
    w.writePDFObject(st, false, true);
    TPDFDictionary* fs = f;
    f = nullptr;
    w.writePDFObject(fs, false, true);
  } catch (...) {
    freeAndNilSafe(s);
    freeAndNilSafe(f);
    throw;
  }
}

}  // namespace

void TPDFWriter::embedFile(const UnicodeString& fileToEmbed) {
  if (Aborted() || fileToEmbed.empty()) return;
  // The attachment name comes from the path as given, not the long form. The bytes of a file held
  // on disk are loaded into memory, so their size can be measured.
  const UnicodeString path = longPathName(fileToEmbed);
  if (!fileExists(path)) return;
  TPDFStream* s = TPDFStream::createStream();
  try {
    s->loadFromFile(path);
    if (s->streamType() == DISK_STM) s->loadStream();
  } catch (...) {
    freeAndNilSafe(s);
    throw;
  }
  embedStream(*this, s, baseName(fileToEmbed));
}

// The caller's data is handed to the stream and the caller's string is left empty.
void TPDFWriter::embedFileData(const RawByteString& name, std::string& data) {
  if (Aborted()) return;
  TPDFStream* s = TPDFStream::createStream();
  try {
    s->setStreamContent(&data);
    data.clear();
  } catch (...) {
    freeAndNilSafe(s);
    throw;
  }
  embedStream(*this, s, name);
}
