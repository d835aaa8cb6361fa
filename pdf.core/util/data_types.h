// Value types passed between every part of the engine.
//
// PDF data (objects, names, strings, passwords) are 8-bit byte strings held in
// std::string; Unicode text (file names, messages, settings) is UTF-8, also in
// std::string. The two are distinguished by name only (RawByteString vs
// std::string) and never converted implicitly.
#pragma once

#include <cstdint>
#include <functional>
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

// ---------------------------------------------------------------------------
// Records, events and byte/file helpers shared across the engine.

class TPDFDocument;
class TStream;

// Days since 1899-12-30, fraction = time of day (the engine's date-time value).
using TDateTime = double;

// Progress over files: current file, number of files, steps. A plain function.
using TCallBackEvent = void (*)(int32_t CFile, int32_t Files, int32_t Steps);

// What a caller hands to the merge and split main routines and the rewrite
// step. No routine initialises it; the caller fills every field.
struct TNotifyRecord {
  UnicodeString ErrorMessage;
  // Same type as TPDFDocument::TNotifyEvent: handed on as the change event
  // of the readers and writers the routine creates.
  std::function<void(TPDFDocument* sender)> msgcallback;
  TCallBackEvent filescallback = nullptr;
};

// Decoded stream bytes, held in memory or in a temporary file. Whoever fills
// dataFile owns that file; loadInMem deletes it.
struct TStreamContent {
  TByteArray dataBA;
  UnicodeString dataFile;

  void Init();              // empties both fields; the file is left alone
  bool isMemory() const;    // dataBA not empty, or dataFile names no file
  int64_t Size() const;
  void loadInMem();         // file -> dataBA, then the file is deleted
};

TByteArray ansiStringToBytes(const RawByteString& s);
RawByteString bytesToAnsiString(const TByteArray& b);

// Copies a range of a file into target at its current position; returns the
// number of bytes copied (the full 64-bit count). An offset at or past the end
// copies the whole file from its start. Throws EPDFError on open/read failure.
int64_t copyFileToStream(const UnicodeString& fileName, int64_t offset, int64_t length,
                         TStream& target);

// Writes data into the file at offset without ever truncating it. A non-zero
// offset needs an existing file. Throws EPDFError on failure.
void writeBytesToFile(const TByteArray& data, const UnicodeString& fileName, int64_t offset);
void writeBytesToFile(const RawByteString& data, const UnicodeString& fileName, int64_t offset);

// Missing file: empty. (0, 0): whole file. (offset, 0): empty. Reads past the
// end are cut short.
TByteArray readFileBytes(const UnicodeString& fileName, int64_t offset, int32_t count);
RawByteString readFileAnsi(const UnicodeString& fileName, int64_t offset, int32_t count);
