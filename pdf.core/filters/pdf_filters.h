// Stream codecs, predictors, filter chains and object-graph walks.
//
// Every codec is a plain function from bytes to bytes (RawByteString) with no
// state kept between calls, so the reader's own filter loop and the stream
// methods of the object model share them. Decoders take an output ceiling:
// hostile data (a Flate or LZW bomb) must not exhaust memory, and hitting the
// ceiling is a decoding failure (EDecodeLimit), never silently cut data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data_types.h"
#include "pdf_exception.h"
#include "pdf_types.h"

// ---------------------------------------------------------------------------
// Output ceiling of the decoders.

// Generous default: large enough for any real page or image, small enough
// that a crafted stream cannot take the machine down.
inline constexpr int64_t kDefaultDecodeLimit = int64_t(1) << 30;  // 1 GiB

// Process-wide setting read by every decoder whose maxOutput is left at -1.
int64_t getDecodeOutputLimit();
void setDecodeOutputLimit(int64_t limit);  // <= 0 restores the default

// Raised by a decoder whose output would pass its ceiling.
class EDecodeLimit : public EPDFError {
 public:
  explicit EDecodeLimit(const std::string& msg) : EPDFError(msg) {}
};

// ---------------------------------------------------------------------------
// Codecs. maxOutput -1 means getDecodeOutputLimit().

// Flate level index 0..3 maps to zlib levels 0, 1, Z_DEFAULT_COMPRESSION, 9.
inline constexpr int kFlateLevelStreams = 2;
inline constexpr int kFlateLevelPageContent = 3;
int flateLevelFromIndex(int levelIndex);

// Tolerant inflate: damaged or truncated data yield what could be inflated
// before the damage; other failures give empty data. Raises EDecodeLimit only.
RawByteString flateDecode(const RawByteString& data, int64_t maxOutput = -1);
// Deflate with the level table; empty on failure.
RawByteString flateEncode(const RawByteString& data, int levelIndex = kFlateLevelStreams);

RawByteString asciiHexDecode(const RawByteString& data);
RawByteString asciiHexEncode(const RawByteString& data);
RawByteString ascii85Decode(const RawByteString& data, int64_t maxOutput = -1);
RawByteString ascii85Encode(const RawByteString& data);
RawByteString runLengthDecode(const RawByteString& data, int64_t maxOutput = -1);
RawByteString runLengthEncode(const RawByteString& data);
// 9- to 12-bit codes with early change. Bad data stop decoding cleanly.
RawByteString lzwDecode(const RawByteString& data, int64_t maxOutput = -1);
RawByteString lzwEncode(const RawByteString& data);

// Image filters are recognised but no decoder is supplied: they yield no data.
RawByteString jbig2Decode(const RawByteString& data, const RawByteString& globals);
RawByteString jpxDecode(const RawByteString& data, bool isIndexed, void* jpxData);
struct TCCITTParams {
  int64_t K = 0;
  bool EndOfLine = false;
  bool EncodedByteAlign = false;
  int64_t Columns = 1728;
  int64_t Rows = 0;
  bool EndOfBlock = true;
  bool BlackIs1 = false;
};
RawByteString ccittFaxDecode(const RawByteString& data, const TCCITTParams& parms);
RawByteString dctDecode(const RawByteString& data);

// ---------------------------------------------------------------------------
// Filter names.

enum class TFilterKind {
  unknown,
  flate,
  asciiHex,
  ascii85,
  runLength,
  lzw,
  jbig2,
  jpx,
  ccittFax,
  dct,
};

// Decoding: full names and their abbreviations, matched exactly.
TFilterKind filterKindByName(const RawByteString& name);
// Encoding: the already lower-cased list entry ("flate", "fl", "ahx", ...);
// image filters are never encoders and give unknown.
TFilterKind encoderKindByName(const RawByteString& lowerName);
// The full name written into a stream ("FlateDecode"); empty for unknown.
RawByteString filterFullName(TFilterKind kind);

// Encodes with one encoder; raises for unknown or image filters.
RawByteString encodeWithFilter(TFilterKind kind, const RawByteString& data,
                               int levelIndex = kFlateLevelStreams);

// ---------------------------------------------------------------------------
// Predictors.

// Undoes the TIFF (2) or PNG (>= 10) predictor described by parms (a
// dictionary, or a reference resolved through doc). Anything that is not a
// predictor request returns content unchanged; an unknown PNG row type gives
// empty data. Never raises.
RawByteString DecodePredictor(const RawByteString& content, TPDFObject* parms,
                              TPDFDocument* doc);

// ---------------------------------------------------------------------------
// Filter chains.

// The value of key in a dictionary or in a stream's dictionary; nil for any
// other object or a missing key. References are not resolved.
TPDFObject* getDictValue(TPDFObject* obj, const RawByteString& key);

struct TFilterChainOptions {
  bool applyParms = true;         // predictors and image parameters
  bool applyDecodeInversion = false;  // Decode [1 0]
  TPDFDocument* doc = nullptr;    // resolves references; none: Filter ref = no filter
  void* jpxData = nullptr;        // handed to jpxDecode untouched
  RawByteString context = "GetStreamContent";  // operation name in errors
  int64_t maxOutput = -1;         // per decoding step
  bool imageFiltersFail = false;  // image filters raise instead of giving no data
  bool cryptFilterPasses = false; // "Crypt" passes the data instead of raising
};

// Runs data through the chain of attrs ("Filter", "DecodeParms"/"DP").
// Raises EPDFError for an unsupported filter ("<context>: The filter X is not
// supported.") and EDecodeLimit past the ceiling. Shared by GetStreamContent
// and the reader's own stream decoding.
RawByteString decodeFilterChain(const RawByteString& data, TPDFDictionary* attrs,
                                const TFilterChainOptions& opts);

// True when "Decode" of attrs asks for inversion ([1 0], 6 or 8 of that form).
bool decodeArrayInverts(TPDFDictionary* attrs);

// Decoded stream data. Never raises: a failure anywhere gives empty data.
TByteArray GetStreamContent(TPDFStream* stream, bool applyParms,
                            TPDFDocument* doc = nullptr, void* jpxData = nullptr);
RawByteString GetStreamContentAsString(TPDFStream* stream, bool applyParms,
                                       TPDFDocument* doc = nullptr);

// ---------------------------------------------------------------------------
// Object-graph walks.

// Members of the flag set; the value of each is its bit number.
enum TEnumMode : uint32_t {
  addRootObject = 0,
  noPages = 1,
  noAnnotations = 2,
  noArticleBeads = 3,
  noTaggedInfo = 4,
  noAlternates = 5,
  noCatalog = 6,
  noSubsetFonts = 7,
  enumPages = 8,
  enumPageObjectsOnly = 9,
  enumAnnotations = 10,
  enumArticleBeads = 11,
  enumOutlines = 12,
  enumOutlineBody = 13,
  enumJavaScript = 14,
  enumTaggedInfo = 15,
  removetaggedInfo = 16,
  doExceptions = 17,
  // The document's import omissions, which every walk adds itself.
  walkOmitsFormFields = 18,
  walkOmitsEmbeddedFiles = 19,
};

struct TEnumModeSet {
  uint32_t bits = 0;
  constexpr TEnumModeSet() = default;
  constexpr TEnumModeSet(TEnumMode m) : bits(uint32_t(1) << m) {}
  static constexpr TEnumModeSet fromBits(uint32_t b) {
    TEnumModeSet s;
    s.bits = b;
    return s;
  }
  constexpr bool contains(TEnumMode m) const { return (bits >> m) & 1u; }
  friend constexpr TEnumModeSet operator|(TEnumModeSet a, TEnumModeSet b) {
    return fromBits(a.bits | b.bits);
  }
  constexpr TEnumModeSet& operator|=(TEnumModeSet o) {
    bits |= o.bits;
    return *this;
  }
  constexpr TEnumModeSet without(TEnumMode m) const {
    return fromBits(bits & ~(uint32_t(1) << m));
  }
  constexpr bool operator==(const TEnumModeSet&) const = default;
};
constexpr TEnumModeSet operator|(TEnumMode a, TEnumMode b) {
  return TEnumModeSet(a) | TEnumModeSet(b);
}

// ---- What an import leaves out (TPDFDocument::importOmissions) ----------
// Whether obj, a resolved object or a direct value, is left out by the
// omissions: with omitFormFields a widget annotation or a form field (FT, or
// a node of a field tree: T with Kids or Parent and neither Type nor
// Subtype); with omitEmbeddedFiles an embedded-file stream or a
// file-attachment annotation. An object reference (OBJR) goes with the object
// it names, looked up through resolver when one is given.
bool importOmits(const TPDFObject* obj, uint8_t omissions, TPDFDocument* resolver);
// Whether a dictionary entry under key is left out: with omitEmbeddedFiles
// associated files (AF) and a file specification's embedded files (EF).
bool importOmitsEntry(const RawByteString& key, uint8_t omissions);
// The omissions as walk flags, and back.
TEnumModeSet withImportOmissions(const TPDFDocument* doc, TEnumModeSet flags);
uint8_t walkOmissions(TEnumModeSet flags);

// One entry of the page-array walk's skip list.
struct TSubsetFontInfo {
  int32_t fontObjNum = -1;
};
using TSubsetFontInfoA = std::vector<TSubsetFontInfo>;

// Keyed-list walk: objects under the decimal text of their number; cached
// objects; the list is the visited set. list is created when nil.
void enumObjects(TPDFDocument* doc, TPDFObject* obj, TPDFObjectList*& list,
                 TEnumModeSet flags);
// List walk: as above, in list order.
void enumObjects(TPDFDocument* doc, TPDFObject* obj, TPDFObjectsList*& list,
                 TEnumModeSet flags);
// Both list walks with a stop test: a reference whose number it accepts is
// neither collected nor followed (the caller has that object and everything
// below it already). It is asked once per reference the walk meets.
using TWalkStop = std::function<bool(int32_t objNum)>;
void enumObjects(TPDFDocument* doc, TPDFObject* obj, TPDFObjectList*& list,
                 TEnumModeSet flags, const TWalkStop& stop);
void enumObjects(TPDFDocument* doc, TPDFObject* obj, TPDFObjectsList*& list,
                 TEnumModeSet flags, const TWalkStop& stop);
// Counting walk: object numbers; auxXref marks; sharedXref, sharedOType and
// objNumsCache are kept up to date. The cache of one object holds everything
// reached from it, which grows with the square of a long chain's length; a
// walk that would store more numbers than the cache limit raises instead.
inline constexpr int64_t kDefaultObjNumsCacheLimit = int64_t(32) << 20;  // numbers per walk
int64_t getObjNumsCacheLimit();
void setObjNumsCacheLimit(int64_t limit);  // <= 0 restores the default
void enumObjects(TPDFDocument* doc, TPDFObject* obj, TIntegerArray& numbers,
                 TEnumModeSet flags, bool useObjNumsCache, int32_t memUsage);
// Page-array walk: temporary objects collected into objs; auxXref marks.
void enumObjects(TPDFDocument* doc, TPDFObject* obj, TPDFObjectsArray& objs,
                 TEnumModeSet flags, const RawByteString& keyName, int32_t pageObjNum,
                 int32_t memUsage, const TSubsetFontInfoA& subsetFonts);
// Outline walk: the list walk with auxXref marks and the large-node loop.
struct TOutlineWalk {};
inline constexpr TOutlineWalk outlineWalk{};
void enumObjects(TPDFDocument* doc, TPDFObject* obj, TPDFObjectsList*& list,
                 TEnumModeSet flags, TOutlineWalk);

TPDFRect arrayToRect(TPDFObject* array, float scale);
TPDFRect swapRectAxes(const TPDFRect& rect);
