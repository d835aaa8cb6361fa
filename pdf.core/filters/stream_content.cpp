// Decoded stream data for callers that must never fail, and the stream's own
// encode / decode-in-place methods.
#include <algorithm>

#include "pdf_filters.h"
#include "utils.h"

namespace {

RawByteString streamContent(TPDFStream* stream, bool applyParms, TPDFDocument* doc, void* jpxData) {
  if (!stream) return {};
  try {
    stream->loadStream();
    if (stream->MemoryStream().empty()) return {};
    TFilterChainOptions opts;
    opts.applyParms = applyParms;
    opts.applyDecodeInversion = applyParms;
    opts.doc = doc;
    opts.jpxData = jpxData;
    opts.context = "GetStreamContent";
    return decodeFilterChain(stream->MemoryStream(), stream->Attributes(), opts);
  } catch (const EPDFError&) {
    // Callers take empty data as "no content"; the error reaches nobody.
    // Memory or a read that fails is no content problem: it goes on.
    return {};
  }
}

// Lower-cased, cut at commas and trimmed; an empty list means Flate.
std::vector<RawByteString> encoderList(const RawByteString& filterList) {
  auto trim = [](RawByteString s) {
    const auto notSpace = [](unsigned char c) { return !isPDFWhitespace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
  };
  RawByteString lower = filterList;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::vector<RawByteString> parts;
  if (trim(lower).empty()) {
    parts.push_back("flate");
    return parts;
  }
  size_t start = 0;
  for (;;) {
    const size_t comma = lower.find(',', start);
    parts.push_back(trim(lower.substr(start, comma == RawByteString::npos ? RawByteString::npos : comma - start)));
    if (comma == RawByteString::npos) break;
    start = comma + 1;
  }
  return parts;
}

void compressWith(TPDFStream* stream, const RawByteString& filterList, int levelIndex,
                  const char* context) {
  std::vector<TFilterKind> kinds;
  for (const RawByteString& part : encoderList(filterList)) {
    const TFilterKind k = encoderKindByName(part);
    // Writing an unknown name would leave a stream no reader can decode.
    if (k == TFilterKind::unknown)
      reportErrorAnsi("The filter " + part + " is not supported.", context, true);
    kinds.push_back(k);
  }
  // A disk stream has no memory data until loaded; encoding the empty memory
  // data would silently replace the real data.
  if (stream->streamType() == DISK_STM) stream->loadStream();

  // Decoders apply the Filter entries first to last, so the encoders run
  // last to first and the names are written in list order.
  RawByteString data = stream->MemoryStream();
  for (size_t i = kinds.size(); i-- > 0;) {
    RawByteString encoded = encodeWithFilter(kinds[i], data, levelIndex);
    if (encoded.empty() && !data.empty())
      reportErrorAnsi("Encoding with " + filterFullName(kinds[i]) + " failed.", context, true);
    data.swap(encoded);
  }

  TPDFDictionary* attrs = stream->Attributes();
  if (attrs) {
    TPDFObject* filter;
    if (kinds.size() == 1) {
      filter = TPDFName::createName(filterFullName(kinds[0]));
    } else {
      TPDFArray* arr = TPDFArray::createArray();
      for (TFilterKind k : kinds) arr->addItem(TPDFName::createName(filterFullName(k)));
      filter = arr;
    }
    attrs->addItem("Filter", filter);
  }
  stream->setStreamContent(data);
}

}  // namespace

TByteArray GetStreamContent(TPDFStream* stream, bool applyParms, TPDFDocument* doc, void* jpxData) {
  const RawByteString s = streamContent(stream, applyParms, doc, jpxData);
  return TByteArray(s.begin(), s.end());
}

RawByteString GetStreamContentAsString(TPDFStream* stream, bool applyParms, TPDFDocument* doc) {
  return streamContent(stream, applyParms, doc, nullptr);
}

void TPDFStream::compressStream(const RawByteString& filterList) {
  compressWith(this, filterList, kFlateLevelStreams, "compressStream");
}

void TPDFStream::compressStream2(const RawByteString& filterList, int level) {
  compressWith(this, filterList, level, "compressStream2");
}

void TPDFStream::decompressStream() {
  RawByteString decoded;
  try {
    loadStream();
    TFilterChainOptions opts;
    opts.applyParms = true;
    opts.applyDecodeInversion = false;  // inverting would change the image's meaning
    opts.context = "decompressStream";
    opts.imageFiltersFail = true;       // no decoder: keeping the data beats losing them
    decoded = decodeFilterChain(MemoryStream(), Attributes(), opts);
  } catch (const EPDFError&) {
    return;  // still encoded and still consistent with its Filter
  }
  setStreamContent(decoded);
  if (FAttributes) FAttributes->removeItem("Filter", true);
}
