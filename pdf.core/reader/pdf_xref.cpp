#include "pdf_xref.h"

#include <algorithm>
#include <functional>
#include <cstring>
#include <limits>

#include "pdf_exception.h"
#include "pdf_filters.h"

namespace {

constexpr int64_t kMaxSlots = 2 * (kMaxObjectNumber + 1);

// A direct integer value of the dictionary, or `def`.
bool numberValue(TPDFDictionary* d, const char* key, int64_t& out) {
  TPDFObject* v = d ? d->ValueByName(key) : nullptr;
  if (!v || v->getType() != PDF_NUMBER) return false;
  auto* n = static_cast<TPDFNumber*>(v);
  out = n->isRealNumber() ? static_cast<int64_t>(n->RealValue()) : n->Value();
  return true;
}

bool isNameValue(TPDFObject* v, const char* name) {
  return v && v->getType() == PDF_NAME && static_cast<TPDFName*>(v)->Value() == name;
}

// Restores the parser's per-object state after a parse done for the xref
// reader, so that the object loader's bookkeeping is untouched.
struct ParserStateGuard {
  TPDFParser& p;
  int32_t num, gen;
  bool lin, noStream;
  size_t strings;
  explicit ParserStateGuard(TPDFParser& parser)
      : p(parser),
        num(parser.tmp_objNum),
        gen(parser.tmp_objGen),
        lin(parser.isLinearizedObject),
        noStream(parser.noStreamDetection),
        strings(parser.FStringsObj.size()) {}
  ~ParserStateGuard() {
    p.tmp_objNum = num;
    p.tmp_objGen = gen;
    p.isLinearizedObject = lin;
    p.noStreamDetection = noStream;
    if (p.FStringsObj.size() > strings) p.FStringsObj.resize(strings);
  }
};

}  // namespace

// ---------------------------------------------------------------------------

TXrefTable::~TXrefTable() { freeTrailer(); }

void TXrefTable::freeTrailer() { freePDFObject(Trailer); }

void TXrefTable::growXref(int64_t n) {
  if (n > kMaxSlots) n = kMaxSlots;
  if (n > static_cast<int64_t>(xref.size())) xref.resize(static_cast<size_t>(n), 0);
}

// ---------------------------------------------------------------------------

bool TXrefReader::markVisited(int64_t pos) { return visited_.insert(pos).second; }

TPDFObject* TXrefReader::parseObjectHere(int32_t num, int32_t gen) {
  ParserStateGuard guard(parser_);
  parser_.tmp_objNum = num;
  parser_.tmp_objGen = gen;
  parser_.noStreamDetection = false;
  return parser_.readObject();
}

void TXrefReader::readXref(const RawByteString& headerWindow) {
  if (onStatus) onStatus("Reading xref table");
  if (headerWindow.find("/Linearized ") != RawByteString::npos) table_.FIsLinearized = true;
  visited_.clear();
  try {
    tok_.Seek(tok_.getStartXref());
    tok_.nextToken();
    if (tok_.getTokenType() != TOKEN_KEYWORD || tok_.getStringValue() != "startxref")
      tok_.throwError("startxref not found", "readXref");
    tok_.nextToken();
    if (tok_.getTokenType() != TOKEN_NUMBER)
      tok_.throwError("startxref is not followed by a number", "readXref");
    table_.startXref = TPDFTokeniser::strToInt64Def(tok_.getStringValue(), 0);
    const int64_t afterNumber = tok_.getFilePointer();

    readSectionChain(table_.startXref, false);
    // The chain read is an older revision of a file cut short: the entries
    // it gave stand where the rebuild's scan finds nothing newer.
    if (revisionFollows(afterNumber)) {
      tok_.Seek(afterNumber);
      tok_.throwError("The last cross-reference section is missing", "readXref");
    }
  } catch (...) {
    table_.freeTrailer();
    throw;
  }
}

bool TXrefReader::revisionFollows(int64_t pos) {
  const int64_t fileSize = tok_.getLength();
  tok_.Seek(pos);
  char buf[64];
  std::memset(buf, 0, sizeof buf);
  while (tok_.getFilePointer() < fileSize && tok_.readLineSegment(buf, sizeof buf, true)) {
    if (std::memcmp(buf, "trailer", 7) == 0 || std::memcmp(buf, "xref", 4) == 0) return true;
    int64_t n, g;
    if (buf[0] >= '0' && buf[0] <= '9' && TPDFTokeniser::checkObjectStartStrict(buf, sizeof buf, n, g))
      return true;
  }
  return false;
}

// Depth first from pos, newest first, so that the first entry read for a
// number stands: a classic trailer's XRefStm before its Prev, a section's
// Prev whichever kind it names (an update saved with a classic table over
// xref streams, or the other way round). Every offset is read once. The
// first classic trailer, else the first stream dictionary, becomes the
// trailer when none is set.
bool TXrefReader::readSectionChain(int64_t pos, bool streamFirst) {
  struct Pending {
    int64_t pos;
    bool xrefStm;  // a hybrid trailer's stream: adds what its table leaves empty
  };
  std::vector<Pending> todo{{pos, false}};
  bool first = true;
  for (int32_t sections = 0; !todo.empty() && sections < kMaxXrefSections; ++sections) {
    const Pending cur = todo.back();
    todo.pop_back();
    if (!markVisited(cur.pos)) continue;
    int64_t prev = -1;
    bool stream = false;
    if (cur.xrefStm) {
      try {
        stream = readXrefStreamOne(cur.pos, prev, false);
      } catch (const EPDFError& e) {
        table_.xref.clear();
        tok_.throwError(e.what(), "readXrefSection");
      }
      if (!stream) continue;
    } else {
      stream = readXrefStreamOne(cur.pos, prev, true);
    }
    if (stream) {
      if (prev > 0) todo.push_back({prev, false});
      first = false;
      continue;
    }
    if (first && streamFirst) return false;
    first = false;
    tok_.Seek(cur.pos);
    TPDFDictionary* trailer = readXrefSection();
    int64_t xrefStm = -1;
    if (!numberValue(trailer, "Prev", prev)) prev = -1;
    if (!numberValue(trailer, "XRefStm", xrefStm)) xrefStm = -1;
    if (!table_.Trailer) table_.Trailer = trailer;
    else freePDFObject(trailer);
    if (prev >= 0) todo.push_back({prev, false});
    if (xrefStm >= 0) todo.push_back({xrefStm, true});
  }
  return true;
}

TPDFDictionary* TXrefReader::readXrefSection() {
  static const char* const kApi = "readXrefSection";
  const int64_t p0 = tok_.getFilePointer();
  int64_t shift = 0;
  bool atXref = false;
  try {
    atXref = tok_.nextToken() && tok_.getTokenType() == TOKEN_KEYWORD && tok_.getStringValue() == "xref";
  } catch (const EPDFError&) {
    atXref = false;  // junk before the section: searched for below
  }
  if (!atXref) {
    const int64_t p1 = tok_.findInStream("xref");
    if (p1 <= 0) tok_.throwError("xref subsection not found", kApi);
    tok_.Seek(p1);
    if (!(tok_.nextToken() && tok_.getTokenType() == TOKEN_KEYWORD && tok_.getStringValue() == "xref"))
      tok_.throwError("xref subsection not found", kApi);
    shift = p1 - p0;
  }

  TSparseSlots<int64_t>& xref = table_.xref;
  // Numbers this section placed by a shift: the shift must be proved before
  // they stand.
  std::vector<int64_t> shifted;
  for (;;) {
    tok_.nextValidToken();
    if (tok_.getTokenType() == TOKEN_KEYWORD && tok_.getStringValue() == "trailer") break;
    const int64_t first0 =
        tok_.getTokenType() == TOKEN_NUMBER ? TPDFTokeniser::strToInt64Def(tok_.getStringValue(), -1) : -1;
    if (first0 < 0)
      tok_.throwError("Object number of the first object in this xref subsection not found", kApi);
    tok_.nextValidToken();
    const int64_t count =
        tok_.getTokenType() == TOKEN_NUMBER ? TPDFTokeniser::strToInt64Def(tok_.getStringValue(), -1) : -1;
    if (tok_.getTokenType() != TOKEN_NUMBER)
      tok_.throwError("Number of entries in this xref subsection not found", kApi);
    int64_t first = first0;

    TPDFByteSource& s = *tok_.getFileStream();
    auto skipWhite = [&] {
      int c;
      do {
        c = s.readByte();
      } while (c >= 0 && TPDFTokeniser::isWhitespace(c, true));
      if (c >= 0) s.backOne();
    };
    if (first == 1 && count > 0) {
      // Writers that number the free-list head 1: the section starts at 0.
      const int64_t here = tok_.getFilePointer();
      skipWhite();
      XrefLine head = tok_.readXrefLine();
      tok_.Seek(here);
      if (head.offset == 0 && head.gen == 65535) first = 0;
    }
    skipWhite();
    if (count <= 0) continue;

    // Every entry takes at least 19 bytes: a count beyond that is a lie.
    const int64_t left = tok_.getLength() - tok_.getFilePointer();
    if (count > (left + 1) / 19)
      tok_.throwError("Invalid cross-reference entry in this xref subsection", kApi);
    // Numbers past the cap are read over but not stored; clamping the start
    // keeps first + count from overflowing (count is bounded by the file).
    first = std::min(first, kMaxObjectNumber + 1);
    const int64_t end = first + count;
    if (first <= kMaxObjectNumber) table_.growXref(2 * std::min(end, kMaxObjectNumber + 1));
    for (int64_t i = first; i < end; ++i) {
      const XrefLine e = tok_.readXrefLine();
      if (e.keyword != 'f' && e.keyword != 'n')
        tok_.throwError("Invalid cross-reference entry in this xref subsection", kApi);
      if (i > kMaxObjectNumber || !table_.isEmptyPair(i)) continue;
      xref[2 * i] = e.keyword == 'f' ? -1 : e.offset + shift;
      if (shift != 0) shifted.push_back(i);
    }
  }
  if (!shifted.empty() && !shiftLeadsToObjects(shifted)) {
    for (int64_t i : shifted) xref[2 * i] = 0;
    tok_.throwError("xref section found past the startxref offset does not lead to its objects", kApi);
  }

  TPDFObject* obj = parseObjectHere(-1, 0);
  if (!obj || obj->getType() != PDF_DICTIONARY) {
    freePDFObject(obj);
    tok_.throwError("Invalid trailer dictionary", kApi);
  }
  auto* trailer = static_cast<TPDFDictionary*>(obj);
  int64_t size;
  if (!numberValue(trailer, "Size", size)) {
    freePDFObject(trailer);
    tok_.throwError("Invalid trailer dictionary", kApi);
  }
  if (size > 0 && size <= kMaxObjectNumber + 1) table_.growXref(2 * size);
  return trailer;
}

// A section found by searching past its offset is taken only when its
// entries, moved by the shift, name the objects found there: "xref" found in
// stream data or past a startxref that points into the body would otherwise
// move every entry by a distance that means nothing. A spread sample is
// checked; more than half must hold (single wrong offsets are repaired when
// their object is loaded).
bool TXrefReader::shiftLeadsToObjects(const std::vector<int64_t>& numbers) {
  std::vector<int64_t> inUse;
  for (int64_t n : numbers)
    if (table_.xref.get(static_cast<size_t>(2 * n)) > 0) inUse.push_back(n);
  if (inUse.empty()) return true;  // nothing located, nothing to mislead
  constexpr size_t kSamples = 8;
  const size_t samples = std::min(inUse.size(), kSamples);
  size_t held = 0;
  for (size_t k = 0; k < samples; ++k) {
    const int64_t n = inUse[k * (inUse.size() - 1) / std::max<size_t>(samples - 1, 1)];
    char head[64];
    const size_t got = tok_.getFileStream()->readAt(table_.xref.get(static_cast<size_t>(2 * n)), head, sizeof head);
    int64_t hn, hg;
    if (TPDFTokeniser::checkObjectStartStrict(head, got, hn, hg) && hn == n) ++held;
  }
  return 2 * held > samples;
}

bool TXrefReader::readXrefStreamOne(int64_t pos, int64_t& prev, bool setTrailer) {
  static const char* const kApi = "readXrefStream";
  int64_t num = -1, gen = -1;
  try {
    tok_.Seek(pos);
    if (!tok_.nextToken() || tok_.getTokenType() != TOKEN_NUMBER) return false;
    num = TPDFTokeniser::strToInt64Def(tok_.getStringValue(), -1);
    if (!tok_.nextToken() || tok_.getTokenType() != TOKEN_NUMBER) return false;
    gen = TPDFTokeniser::strToInt64Def(tok_.getStringValue(), -1);
    if (!tok_.nextToken() || tok_.getTokenType() != TOKEN_KEYWORD || tok_.getStringValue() != "obj")
      return false;
  } catch (const EPDFError&) {
    return false;
  }
  if (num < 0 || num > kMaxObjectNumber || gen < 0 || gen > std::numeric_limits<int32_t>::max())
    return false;

  TPDFObject* obj = parseObjectHere(static_cast<int32_t>(num), static_cast<int32_t>(gen));
  if (!obj || obj->getType() != PDF_STREAM ||
      !isNameValue(static_cast<TPDFStream*>(obj)->Attributes()->ValueByName("Type"), "XRef")) {
    freePDFObject(obj);
    return false;
  }
  TPDFStream* stream = static_cast<TPDFStream*>(obj);
  struct Free {
    TPDFStream*& s;
    ~Free() { freePDFObject(s); }
  } freeStream{stream};
  TPDFDictionary* dict = stream->Attributes();

  if (setTrailer && !table_.Trailer) {
    TPDFObject* copy = copyPDFObject(dict);
    if (copy && copy->getType() == PDF_DICTIONARY)
      table_.Trailer = static_cast<TPDFDictionary*>(copy);
    else
      freePDFObject(copy);
  }

  int64_t size;
  if (!numberValue(dict, "Size", size)) tok_.throwError("Size not found in xref stream", kApi);
  TPDFObject* wObj = dict->ValueByName("W");
  if (!wObj || wObj->getType() != PDF_ARRAY || static_cast<TPDFArray*>(wObj)->itemCount() < 3)
    tok_.throwError("W not found in xref stream", kApi);
  int64_t w[3];
  for (int i = 0; i < 3; ++i) {
    TPDFObject* it = static_cast<TPDFArray*>(wObj)->getItems(i);
    w[i] = it && it->getType() == PDF_NUMBER ? static_cast<TPDFNumber*>(it)->Value() : -1;
    if (w[i] < 0 || w[i] > 8) tok_.throwError("Invalid W in xref stream", kApi);
  }
  const int64_t width = w[0] + w[1] + w[2];
  if (width == 0) tok_.throwError("Invalid W in xref stream", kApi);

  std::vector<int64_t> index;
  if (TPDFObject* ix = dict->ValueByName("Index"); ix && ix->getType() == PDF_ARRAY) {
    auto* arr = static_cast<TPDFArray*>(ix);
    for (int32_t i = 0; i + 1 < arr->itemCount(); i += 2) {
      TPDFObject* a = arr->getItems(i);
      TPDFObject* b = arr->getItems(i + 1);
      index.push_back(a && a->getType() == PDF_NUMBER ? static_cast<TPDFNumber*>(a)->Value() : -1);
      index.push_back(b && b->getType() == PDF_NUMBER ? static_cast<TPDFNumber*>(b)->Value() : -1);
    }
  } else {
    index = {0, size};
  }
  if (!numberValue(dict, "Prev", prev)) prev = -1;

  if (size > 0 && size <= kMaxObjectNumber + 1) table_.growXref(2 * size);
  table_.hasObjStmMark = true;
  // A newer section may have given this stream's number to another object
  // (an update that reuses the number of the stream it replaced): that entry
  // stands, unless it names this very stream.
  const bool numberReused = num < table_.objectCount() && !table_.isEmptyPair(num) &&
                            !(table_.xref[2 * num] == pos && table_.xref[2 * num + 1] == 0);

  // The entries named by Index bound what decoding may produce: a bomb in
  // an xref stream fails instead of filling memory.
  int64_t named = 0;
  for (size_t pi = 0; pi + 1 < index.size(); pi += 2)
    if (index[pi] >= 0 && index[pi + 1] > 0) named = std::min(named + index[pi + 1], kMaxObjectNumber + 1);
  const RawByteString data = decodeXrefStream(stream, 2 * named * (width + 1) + 65536);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  const int64_t dataLen = static_cast<int64_t>(data.size());
  TSparseSlots<int64_t>& xref = table_.xref;
  int64_t p = 0;
  auto field = [&](int64_t n) {
    uint64_t v = 0;
    for (int64_t k = 0; k < n; ++k) v = (v << 8) | bytes[p++];
    return v;
  };
  for (size_t pi = 0; pi + 1 < index.size() && p < dataLen; pi += 2) {
    const int64_t start = std::min(index[pi], kMaxObjectNumber + 1);  // no overflow below
    const int64_t count = index[pi + 1];
    if (start < 0 || count <= 0) continue;  // a negative pair names nothing
    // Entries the data cannot hold are not there.
    const int64_t entries = std::min(count, (dataLen - p) / width);
    if (start <= kMaxObjectNumber)
      table_.growXref(2 * std::min(start + entries, kMaxObjectNumber + 1));
    for (int64_t k = 0; k < entries; ++k) {
      const int64_t n = start + k;
      const uint64_t type = w[0] == 0 ? 1 : field(w[0]);
      const uint64_t f2 = field(w[1]);
      const uint64_t f3 = field(w[2]);
      if (n > kMaxObjectNumber || !table_.isEmptyPair(n)) continue;
      if (type == 0) {
        xref[2 * n] = -1;
      } else if (type == 1) {
        if (f2 <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
          xref[2 * n] = static_cast<int64_t>(f2);
      } else if (type == 2) {
        if (f2 == 0 || f2 > static_cast<uint64_t>(kMaxObjectNumber) ||
            f3 > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
          continue;
        xref[2 * n] = static_cast<int64_t>(f3);
        xref[2 * n + 1] = static_cast<int64_t>(f2);
        table_.objStmMark.emplace(static_cast<int32_t>(f2), -1);
      }
    }
  }
  if (!numberReused && 2 * num < static_cast<int64_t>(xref.size())) {
    xref[2 * num] = -1;  // the xref stream itself is never an object to load
    xref[2 * num + 1] = 0;
  }
  return true;
}

RawByteString TXrefReader::decodeXrefStream(TPDFStream* stream, int64_t maxOutput) {
  TPDFDictionary* dict = stream->Attributes();
  const int64_t start = stream->Offset();
  const int64_t fileSize = tok_.getLength();
  if (start < 0 || start > fileSize) return {};
  int64_t len = -1;
  TPDFObject* lenObj = dict->ValueByName("Length");
  if (lenObj && lenObj->getType() == PDF_NUMBER) len = static_cast<TPDFNumber*>(lenObj)->Value();
  if (len < 0) {
    // Length given by reference (or missing): the data ends at "endstream".
    tok_.Seek(start);
    const int64_t e = tok_.findInStream("endstream");
    len = e > 0 ? e - start : fileSize - start;
  }
  len = std::min(len, fileSize - start);  // never more than the file holds
  RawByteString raw(static_cast<size_t>(len), '\0');
  raw.resize(tok_.getFileStream()->readAt(start, raw.data(), raw.size()));

  // The shared filter chain, without a document: nothing can be resolved
  // before the table exists, so a Filter that is neither a name nor an array
  // counts as no filter.
  TFilterChainOptions opts;
  opts.applyParms = true;
  opts.context = "readXrefStream";
  opts.maxOutput = maxOutput;
  return decodeFilterChain(raw, dict, opts);
}

void TXrefReader::rebuildXref() {
  if (onStatus) onStatus("Rebuilding xref table");
  table_.freeTrailer();
  tok_.Seek(0);
  const int64_t fileSize = tok_.getLength();
  // Found headers in file order: each takes bytes of the file, so this list
  // follows the file's length, not the highest number a header names.
  struct Header {
    int64_t offset;
    int32_t num, gen;
  };
  std::vector<Header> headers;
  int64_t size = 0;
  // Trailer candidates are parsed in place; a file full of unterminated
  // "trailer <<" lines must not make the scan quadratic.
  int64_t trailerBudget = 8 * fileSize + (int64_t(1) << 20);
  char buf[64];
  std::memset(buf, 0, sizeof buf);
  while (tok_.getFilePointer() < fileSize) {
    const int64_t lineStart = tok_.getFilePointer();
    if (!tok_.readLineSegment(buf, sizeof buf, true)) break;
    if (buf[0] == 't') {
      if (std::memcmp(buf, "trailer", 7) != 0 || trailerBudget <= 0) continue;
      tok_.Seek(lineStart);
      tok_.nextToken();
      const int64_t after = tok_.getFilePointer();
      TPDFObject* obj = nullptr;
      try {
        obj = parseObjectHere(-1, 0);
      } catch (const EPDFError&) {
        obj = nullptr;
      }
      trailerBudget -= std::max<int64_t>(tok_.getFilePointer() - after, 1);
      if (!(obj && obj->getType() == PDF_DICTIONARY &&
            static_cast<TPDFDictionary*>(obj)->ValueByName("Root"))) {
        // A damaged trailer: take the entries that matter from it.
        freePDFObject(obj);
        tok_.Seek(after);
        obj = salvageTrailer(trailerBudget);
        trailerBudget -= std::max<int64_t>(tok_.getFilePointer() - after, 1);
      }
      if (obj) {
        table_.freeTrailer();
        table_.Trailer = static_cast<TPDFDictionary*>(obj);
      } else {
        tok_.Seek(after);
      }
    } else if (buf[0] >= '0' && buf[0] <= '9') {
      int64_t n, g;
      if (!TPDFTokeniser::checkObjectStartStrict(buf, sizeof buf, n, g) || n > kMaxObjectNumber ||
          g > std::numeric_limits<int32_t>::max())
        continue;
      size = std::max(size, n + 1);
      headers.push_back({lineStart, static_cast<int32_t>(n), static_cast<int32_t>(g)});
    }
  }
  // One header per number: the highest generation, the last in the file
  // among equal ones.
  std::stable_sort(headers.begin(), headers.end(),
                   [](const Header& a, const Header& b) { return a.num < b.num; });
  size_t kept = 0;
  for (const Header& h : headers) {
    if (kept > 0 && headers[kept - 1].num == h.num) {
      if (headers[kept - 1].gen <= h.gen) headers[kept - 1] = h;
    } else {
      headers[kept++] = h;
    }
  }
  headers.resize(kept);
  // Slots the scan cannot know (objects in object streams) keep what the
  // failed reading stored.
  table_.growXref(2 * size);
  for (const Header& h : headers) {
    table_.xref[2 * static_cast<size_t>(h.num)] = h.offset;
    table_.xref[2 * static_cast<size_t>(h.num) + 1] = 0;
  }
  if (table_.Trailer) return;

  // No trailer dictionary: the newest xref stream serves, and its entries
  // locate the objects in object streams; failing that, the last catalog of
  // the file makes a trailer of its own.
  std::vector<Header>& byOffset = headers;  // newest first
  std::sort(byOffset.begin(), byOffset.end(),
            [](const Header& a, const Header& b) { return a.offset > b.offset; });
  // Each object's text up to the next header: a cheap test before it is
  // parsed, and all windows together read the file at most once.
  auto looksLike = [&](size_t i, const char* needle) {
    const int64_t end = i == 0 ? fileSize : byOffset[i - 1].offset;
    char buf[4096];
    const size_t want = static_cast<size_t>(std::clamp<int64_t>(end - byOffset[i].offset, 0, sizeof buf));
    const size_t got = tok_.getFileStream()->readAt(byOffset[i].offset, buf, want);
    return std::search(buf, buf + got, needle, needle + std::strlen(needle)) != buf + got;
  };
  const TSparseSlots<int64_t> scanned = table_.xref;
  for (size_t i = 0; i < byOffset.size(); ++i) {
    if (!looksLike(i, "/XRef")) continue;
    visited_.clear();
    try {
      if (!readSectionChain(byOffset[i].offset, true)) continue;
    } catch (const EPDFError&) {
      table_.xref = scanned;  // a failing section may have cleared the table
    }
    if (table_.Trailer && table_.Trailer->ValueByName("Root")) return;
    table_.freeTrailer();
    table_.xref = scanned;
    break;
  }
  for (size_t i = 0; i < byOffset.size(); ++i) {
    if (!looksLike(i, "/Catalog")) continue;
    const Header& h = byOffset[i];
    TPDFObject* obj = nullptr;
    try {
      tok_.Seek(h.offset);
      for (int k = 0; k < 3; ++k) tok_.nextToken();  // "n g obj"
      obj = parseObjectHere(h.num, h.gen);
    } catch (const EPDFError&) {
      obj = nullptr;
    }
    const bool catalog = obj && obj->getType() == PDF_DICTIONARY &&
                         isNameValue(static_cast<TPDFDictionary*>(obj)->ValueByName("Type"), "Catalog");
    freePDFObject(obj);
    if (!catalog) continue;
    TPDFDictionary* trailer = TPDFDictionary::createDictionary();
    trailer->addItem("Root", TPDFIndirectObject::createIndirect(h.num));
    table_.Trailer = trailer;
    return;
  }
  tok_.throwError("Trailer not found.", "rebuildXref");
}

// Parses what follows "trailer" leniently: only Root, Info, Encrypt and ID
// are taken, everything else (stray tokens, keys without their slash, values
// of the wrong kind) is stepped over. Nil when no Root is found.
TPDFDictionary* TXrefReader::salvageTrailer(int64_t budget) {
  static const char* const kKeys[] = {"Root", "Info", "Encrypt", "ID"};
  const int64_t start = tok_.getFilePointer();
  TPDFDictionary* trailer = nullptr;
  try {
    if (!tok_.nextValidToken() || tok_.getTokenType() != TOKEN_DICT_START) return nullptr;
    trailer = TPDFDictionary::createDictionary();
    int32_t depth = 1;
    while (depth > 0 && tok_.getFilePointer() - start < budget && tok_.nextValidToken()) {
      const int32_t t = tok_.getTokenType();
      if (t == TOKEN_DICT_START || t == TOKEN_ARRAY_START) {
        ++depth;
      } else if (t == TOKEN_DICT_END || t == TOKEN_ARRAY_END) {
        --depth;
      } else if (t == TOKEN_KEYWORD) {
        const RawByteString& k = tok_.getStringValue();
        if (k == "startxref" || k == "xref" || k == "trailer" || k == "obj" || k == "endobj") break;
      } else if (t == TOKEN_NAME && depth == 1) {
        const RawByteString key = tok_.getStringValue();
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys) ||
            trailer->indexOfKey(key) >= 0)
          continue;
        const int64_t valueAt = tok_.getFilePointer();
        TPDFObject* v = nullptr;
        try {
          v = parseObjectHere(-1, 0);
        } catch (const EPDFError&) {
          v = nullptr;
        }
        if (!v || isParserMarker(v)) {
          if (v) dropParserMarker(v);
          tok_.Seek(valueAt);
          continue;
        }
        const int32_t vt = v->getType();
        const bool fits = key == "ID" ? vt == PDF_ARRAY : vt == PDF_REFERENCE || vt == PDF_DICTIONARY;
        if (fits) trailer->addItem(key, v);
        else freePDFObject(v);
      }
    }
  } catch (const EPDFError&) {
    // The end of what could be read.
  }
  if (trailer && trailer->ValueByName("Root")) return trailer;
  freePDFObject(trailer);
  return nullptr;
}

void TXrefReader::markObjectStreams() {
  if (!table_.hasObjStmMark) return;
  table_.FIsCOS = true;
  for (auto& [s, offset] : table_.objStmMark) {
    const int64_t slot = 2 * static_cast<int64_t>(s);
    // get(), not the slot's proxy: beside a literal 0 the proxy would be
    // read as an int, cutting an offset past 2 GiB.
    offset = slot < static_cast<int64_t>(table_.xref.size()) ? table_.xref.get(static_cast<size_t>(slot)) : 0;
  }
}
