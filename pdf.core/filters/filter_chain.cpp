// Decoding a stream through its Filter chain.
#include "filters_internal.h"
#include "pdf_filters.h"
#include "thread_slot.h"
#include "utils.h"

namespace {

// JBIG2 globals are streams decoded through the same chain; a globals stream
// that names itself (or a loop of them) must end. The depth is the calling
// thread's (std::bad_alloc when it has no memory for it).
constexpr int kMaxGlobalsDepth = 4;

int& globalsDepth() {
  static ThreadSlot<int> slot;
  return slot.obtain();
}

struct GlobalsDepthGuard {
  int& depth;
  GlobalsDepthGuard() : depth(globalsDepth()) { ++depth; }
  ~GlobalsDepthGuard() { --depth; }
  GlobalsDepthGuard(const GlobalsDepthGuard&) = delete;
  GlobalsDepthGuard& operator=(const GlobalsDepthGuard&) = delete;
};

bool isDictOrArray(TPDFObject* o) {
  return o && (o->getType() == PDF_DICTIONARY || o->getType() == PDF_ARRAY);
}

bool isNumberOne(TPDFObject* o) {
  int64_t v;
  if (!o || o->getType() != PDF_NUMBER) return false;
  auto* n = static_cast<TPDFNumber*>(o);
  if (n->isRealNumber()) return n->RealValue() == 1.0;
  return numberValue(o, v) && v == 1;
}

bool boolEntry(TPDFDictionary* d, const char* key, bool def) {
  TPDFObject* o = d ? d->ValueByName(key) : nullptr;
  if (o && o->getType() == PDF_BOOLEAN) return static_cast<TPDFBoolean*>(o)->Value();
  return def;
}

}  // namespace

TPDFObject* getDictValue(TPDFObject* obj, const RawByteString& key) {
  if (!obj) return nullptr;
  if (obj->getType() == PDF_DICTIONARY) return static_cast<TPDFDictionary*>(obj)->ValueByName(key);
  if (obj->getType() == PDF_STREAM) {
    TPDFDictionary* d = static_cast<TPDFStream*>(obj)->Attributes();
    return d ? d->ValueByName(key) : nullptr;
  }
  return nullptr;
}

bool decodeArrayInverts(TPDFDictionary* attrs) {
  TPDFObject* o = attrs ? attrs->ValueByName("Decode") : nullptr;
  if (!o || o->getType() != PDF_ARRAY) return false;
  auto* a = static_cast<TPDFArray*>(o);
  const int32_t n = a->itemCount();
  if (n != 2 && n != 6 && n != 8) return false;
  for (int32_t i = 0; i < n && i < 8; ++i) {
    const bool one = isNumberOne(a->getItems(i));
    if ((i % 2 == 0) != one) return false;
  }
  return true;
}

RawByteString decodeFilterChain(const RawByteString& data, TPDFDictionary* attrs,
                                const TFilterChainOptions& opts) {
  if (!attrs) return data;
  TPDFDocument* doc = opts.doc;

  std::vector<TPDFObject*> filters;
  TPDFObject* filter = attrs->ValueByName("Filter");
  if (filter && filter->getType() == PDF_REFERENCE) filter = resolveWith(doc, filter);
  if (filter && filter->getType() == PDF_NAME) {
    filters.push_back(filter);
  } else if (filter && filter->getType() == PDF_ARRAY) {
    auto* a = static_cast<TPDFArray*>(filter);
    for (int32_t i = 0; i < a->itemCount(); ++i) filters.push_back(a->getItems(i));
  }

  // Parameters: "DecodeParms", else "DP"; a dictionary serves the first
  // filter, an array one element per filter position.
  // With a document at hand, a reference (the entry itself or an element of
  // its array) is resolved: writers do put predictor parameters indirectly.
  TPDFObject* parmsObj = nullptr;
  if (opts.applyParms) {
    parmsObj = resolveWith(doc, attrs->ValueByName("DecodeParms"));
    if (!isDictOrArray(parmsObj)) parmsObj = resolveWith(doc, attrs->ValueByName("DP"));
    if (!isDictOrArray(parmsObj)) parmsObj = nullptr;
  }
  auto parmsAt = [&](size_t i) -> TPDFObject* {
    if (!parmsObj) return nullptr;
    if (parmsObj->getType() == PDF_DICTIONARY) return i == 0 ? parmsObj : nullptr;
    return resolveWith(doc, static_cast<TPDFArray*>(parmsObj)->getItems(int32_t(i)));
  };
  bool invert = opts.applyDecodeInversion && decodeArrayInverts(attrs);

  // The first filter reads the data where they are: a copy of a stream of
  // hundreds of megabytes would be made before any filter could hear a stop.
  RawByteString cur;
  bool decoded = false;
  auto in = [&]() -> const RawByteString& { return decoded ? cur : data; };
  auto put = [&](RawByteString&& out) {
    cur = std::move(out);
    decoded = true;
  };
  for (size_t i = 0; i < filters.size(); ++i) {
    TPDFObject* f = filters[i];
    const bool isName = f && f->getType() == PDF_NAME;
    const RawByteString name = isName ? static_cast<TPDFName*>(f)->Value() : RawByteString();
    const TFilterKind kind = isName ? filterKindByName(name) : TFilterKind::unknown;
    const bool image = kind == TFilterKind::jbig2 || kind == TFilterKind::jpx ||
                       kind == TFilterKind::ccittFax || kind == TFilterKind::dct;
    // A crypt filter is the security handler's business, done before the
    // chain runs (or, Identity, nothing to do): the data pass.
    if (kind == TFilterKind::unknown && opts.cryptFilterPasses && name == "Crypt") continue;
    if (kind == TFilterKind::unknown || (image && opts.imageFiltersFail))
      reportErrorAnsi("The filter " + name + " is not supported.", opts.context, true);

    switch (kind) {
      case TFilterKind::flate:
      case TFilterKind::lzw: {
        put(kind == TFilterKind::flate ? flateDecode(in(), opts.maxOutput) : lzwDecode(in(), opts.maxOutput));
        if (TPDFObject* p = parmsAt(i)) put(DecodePredictor(in(), p, doc));
        break;
      }
      case TFilterKind::asciiHex: put(asciiHexDecode(in())); break;
      case TFilterKind::ascii85: put(ascii85Decode(in(), opts.maxOutput)); break;
      case TFilterKind::runLength: put(runLengthDecode(in(), opts.maxOutput)); break;
      case TFilterKind::jbig2: {
        RawByteString globals;
        TPDFObject* g = resolveWith(doc, getDictValue(parmsObj, "JBIG2Globals"));
        if (g && g->getType() == PDF_STREAM && globalsDepth() < kMaxGlobalsDepth) {
          GlobalsDepthGuard guard;
          globals = GetStreamContentAsString(static_cast<TPDFStream*>(g), true, doc);
        }
        put(jbig2Decode(in(), globals));
        break;
      }
      case TFilterKind::jpx: {
        bool isIndexed = false;
        if (doc) {
          TPDFObject* cs = resolveWith(doc, attrs->ValueByName("ColorSpace"));
          if (cs && cs->getType() == PDF_ARRAY) cs = static_cast<TPDFArray*>(cs)->getItems(0);
          isIndexed = cs && cs->getType() == PDF_NAME && static_cast<TPDFName*>(cs)->Value() == "Indexed";
        }
        put(jpxDecode(in(), isIndexed, opts.jpxData));
        break;
      }
      case TFilterKind::ccittFax: {
        TCCITTParams cp;
        TPDFObject* po = resolveWith(doc, parmsAt(i));
        auto* pd = (po && po->getType() == PDF_DICTIONARY) ? static_cast<TPDFDictionary*>(po) : nullptr;
        if (pd) {
          cp.K = intEntry(pd, "K", nullptr, cp.K);
          cp.EndOfLine = boolEntry(pd, "EndOfLine", cp.EndOfLine);
          cp.EncodedByteAlign = boolEntry(pd, "EncodedByteAlign", cp.EncodedByteAlign);
          cp.Columns = intEntry(pd, "Columns", doc, cp.Columns);
          cp.Rows = intEntry(pd, "Rows", doc, cp.Rows);
          cp.EndOfBlock = boolEntry(pd, "EndOfBlock", cp.EndOfBlock);
          cp.BlackIs1 = boolEntry(pd, "BlackIs1", cp.BlackIs1);
        }
        if (cp.Rows < 1) cp.Rows = intEntry(attrs, "Height", doc, cp.Rows);
        if (cp.BlackIs1 && invert) cp.BlackIs1 = invert = false;
        put(ccittFaxDecode(in(), cp));
        break;
      }
      case TFilterKind::dct: put(dctDecode(in())); break;
      case TFilterKind::unknown: break;
    }
  }
  if (!decoded) cur = data;
  if (invert)
    for (char& c : cur) c = static_cast<char>(~c);
  return cur;
}

