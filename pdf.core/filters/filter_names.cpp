// Filter names: full names and abbreviations when decoding, a lower-cased
// list for the encoder, and always the full name when writing.
#include "pdf_filters.h"
#include "utils.h"

// Matches exactly and with case, against the full name and then the abbreviation of each entry;
// e.g. "AHx" gives asciiHex, while "ahx" gives unknown.
TFilterKind filterKindByName(const RawByteString& name) {
  struct Entry {
    const char* full;
    const char* abbrev;
    TFilterKind kind;
  };
  // No name appears twice in the table, so the order of the scan cannot change the result.
  static constexpr Entry kNames[] = {
      {"FlateDecode", "Fl", TFilterKind::flate},       {"ASCIIHexDecode", "AHx", TFilterKind::asciiHex},
      {"ASCII85Decode", "A85", TFilterKind::ascii85},  {"RunLengthDecode", "RL", TFilterKind::runLength},
      {"LZWDecode", "LZW", TFilterKind::lzw},          {"JBIG2Decode", "JB2", TFilterKind::jbig2},
      {"JPXDecode", "JPX", TFilterKind::jpx},          {"CCITTFaxDecode", "CCF", TFilterKind::ccittFax},
      {"DCTDecode", "DCT", TFilterKind::dct},
  };
  for (const Entry& e : kNames)
    if (name == e.full || name == e.abbrev) return e.kind;
  return TFilterKind::unknown;
}

// Expects a name the caller has already lower-cased, so "FlateDecode" as given finds nothing; only
// the five kinds that have an encoder are listed, and image kinds come back unknown.
TFilterKind encoderKindByName(const RawByteString& lowerName) {
  struct Entry {
    const char* name;
    TFilterKind kind;
  };
  static constexpr Entry kNames[] = {
      {"flate", TFilterKind::flate},           {"flatedecode", TFilterKind::flate},
      {"flateencode", TFilterKind::flate},     {"fl", TFilterKind::flate},
      {"asciihexdecode", TFilterKind::asciiHex}, {"asciihexencode", TFilterKind::asciiHex},
      {"ahx", TFilterKind::asciiHex},          {"ascii85decode", TFilterKind::ascii85},
      {"ascii85encode", TFilterKind::ascii85}, {"a85", TFilterKind::ascii85},
      {"runlength", TFilterKind::runLength},   {"runlengthdecode", TFilterKind::runLength},
      {"runlengthencode", TFilterKind::runLength}, {"rl", TFilterKind::runLength},
      {"lzw", TFilterKind::lzw},               {"lzwdecode", TFilterKind::lzw},
  };
  for (const Entry& e : kNames)
    if (lowerName == e.name) return e.kind;
  return TFilterKind::unknown;
}

// The reverse of filterKindByName for full names; unknown falls out of the switch and gets an
// empty string.
RawByteString filterFullName(TFilterKind kind) {
  switch (kind) {
    case TFilterKind::flate: return "FlateDecode";
    case TFilterKind::asciiHex: return "ASCIIHexDecode";
    case TFilterKind::ascii85: return "ASCII85Decode";
    case TFilterKind::runLength: return "RunLengthDecode";
    case TFilterKind::lzw: return "LZWDecode";
    case TFilterKind::jbig2: return "JBIG2Decode";
    case TFilterKind::jpx: return "JPXDecode";
    case TFilterKind::ccittFax: return "CCITTFaxDecode";
    case TFilterKind::dct: return "DCTDecode";
    case TFilterKind::unknown: break;
  }
  return {};
}

// levelIndex matters only to flate, where flateLevelFromIndex takes 0 to 3 and sends any other
// value to the default level.
RawByteString encodeWithFilter(TFilterKind kind, const RawByteString& data, int levelIndex) {
  switch (kind) {
    case TFilterKind::flate: return flateEncode(data, levelIndex);
    case TFilterKind::asciiHex: return asciiHexEncode(data);
    case TFilterKind::ascii85: return ascii85Encode(data);
    case TFilterKind::runLength: return runLengthEncode(data);
    case TFilterKind::lzw: return lzwEncode(data);
    default: break;
  }
  // Image kinds and unknown end up here; for unknown the message names an empty filter, since
  // filterFullName has nothing for it.
  reportErrorAnsi("No encoder for the filter " + filterFullName(kind) + ".", "encodeWithFilter", true);
  // If reportErrorAnsi returns, the caller gets empty data.
  return {};
}
