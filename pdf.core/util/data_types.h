// Value types passed between every part of the engine.
//
// PDF data (objects, names, strings, passwords) are 8-bit byte strings held in
// std::string; Unicode text (file names, messages, settings) is UTF-8, also in
// std::string. The two are distinguished by name only (RawByteString vs
// std::string) and never converted implicitly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using RawByteString = std::string;   // PDF bytes
using UnicodeString = std::string;   // UTF-8 text

using TByteArray = std::vector<uint8_t>;
using TAnsiStringArray = std::vector<RawByteString>;
using TWideStringArray = std::vector<UnicodeString>;
using TIntegerArray = std::vector<int32_t>;
using TInt64Array = std::vector<int64_t>;
using T2IntegerArray = std::vector<TIntegerArray>;
using TWordArray = std::vector<uint16_t>;
using StringList = std::vector<UnicodeString>;
using AnsiStringList = std::vector<RawByteString>;

struct TDocInfo {
  UnicodeString name;
  UnicodeString value;
};
using adocinfo = std::vector<TDocInfo>;

struct TInteger2 {
  int32_t a = 0;
  int32_t b = 0;
};

struct FRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct TPDFRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};
