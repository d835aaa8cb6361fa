// The reader's lexer: one PDF token at a time from a byte source, plus the
// file-level probes the open sequence needs before any object is parsed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data_types.h"
#include "pdf_byte_source.h"

// Token codes of the lexer (not the object model's type codes).
enum : int32_t {
  TOKEN_NUMBER = 1,
  TOKEN_STRING = 2,
  TOKEN_NAME = 3,
  TOKEN_COMMENT = 4,
  TOKEN_ARRAY_START = 5,
  TOKEN_ARRAY_END = 6,
  TOKEN_DICT_START = 7,
  TOKEN_DICT_END = 8,
  TOKEN_REFERENCE = 9,
  TOKEN_KEYWORD = 10,
  TOKEN_BOOLEAN = 11,
  TOKEN_EOF = 12,
};

// One classic cross-reference entry.
struct XrefLine {
  int64_t offset = -1;
  int32_t gen = 0;
  char keyword = 0;
};

class TPDFTokeniser {
 public:
  // Over a source the caller owns and keeps alive.
  explicit TPDFTokeniser(TPDFByteSource* FStream);
  // Over a private copy of the bytes (FStringParsingMode).
  explicit TPDFTokeniser(const RawByteString& inData);
  ~TPDFTokeniser();
  TPDFTokeniser(const TPDFTokeniser&) = delete;
  TPDFTokeniser& operator=(const TPDFTokeniser&) = delete;

  // Reads the next token; false only at the end of data (type TOKEN_EOF).
  bool nextToken();
  // Next token without comments; "n g R" folded into one reference token.
  bool nextValidToken();

  int32_t getReference() const { return FReference; }
  int32_t getGeneration() const { return FGeneration; }
  int32_t getTokenType() const { return FType; }
  TPDFByteSource* getFileStream() const { return FObjStream; }
  const RawByteString& getStringValue() const { return FStringValue; }
  bool isHexString() const { return FHexString; }
  void setHexString(bool v) { FHexString = v; }

  int32_t intValue() const;    // decimal, 0 default, no validation
  int64_t int64Value() const;  // strict 64-bit decimal, 0 when not a number
  double doubleValue() const;  // locale-free, 0 when not a number
  bool getBooleanValue() const { return FStringValue == "true"; }
  static int getHex(int v);

  void Seek(int64_t offset) { FObjStream->seek(offset); }
  int64_t getFilePointer() const { return FObjStream->position(); }
  int64_t getLength() const { return FObjStream->size(); }
  int readChar() { return FObjStream->readByte(); }
  RawByteString readString(int32_t size);  // exactly `size` bytes, zero-filled
  void backOnePosition(int /*ch*/ = 0) { FObjStream->backOne(); }

  static bool isWhitespace(int ch, bool isNullWhiteSpace) {
    return ch == 9 || ch == 10 || ch == 12 || ch == 13 || ch == 32 || (isNullWhiteSpace && ch == 0);
  }
  static bool isDelimiter(int ch) {
    return ch == '%' || ch == '(' || ch == ')' || ch == '/' || ch == '<' || ch == '>' || ch == '[' ||
           ch == ']';
  }
  static bool isDelimiterWhitespace(int ch) { return isWhitespace(ch, true) || isDelimiter(ch); }
  static int32_t lastIndexOf(const RawByteString& sub, const RawByteString& str);

  // Number conversions of the reader. strToInt64Def: optional blanks and
  // sign, then decimal digits (or "$"/"0x" hex); anything else gives def.
  // pcharToIntDef: blanks, then decimal digits only; anything else gives def,
  // nothing gives 0. ansiStrToIntDef: unchecked decimal, 32-bit wrap.
  static int64_t strToInt64Def(const RawByteString& s, int64_t def);
  static int64_t pcharToIntDef(const RawByteString& s, int32_t def);
  static int32_t ansiStrToIntDef(const RawByteString& s, int32_t def);

  // File probes.
  RawByteString checkPDFHeader();  // version text; the 1024-byte window stays in FStringValue
  RawByteString checkFDFHeader();
  int64_t getStartXref();          // position of the last "startxref" keyword
  XrefLine readXrefLine();
  // One line into input[0..len): see the line rules in the .cpp.
  bool readLineSegment(char* input, int32_t len, bool isNullWhiteSpace);
  // [n, g] when the line starts with "n g obj", else empty.
  static TIntegerArray checkObjectStart(const RawByteString& line);
  // The same test over raw bytes with strict numbers: true and n, g only for
  // plain non-negative decimal numbers (the rebuild scan must not take "-5"
  // or "1.5" for an object number).
  static bool checkObjectStartStrict(const char* line, size_t len, int64_t& n, int64_t& g);
  // Absolute position of the first `pattern` at or after the current
  // position, 0 when absent; leaves the position after the last block read.
  int64_t findInStream(const RawByteString& pattern);

  // Raises EPDFError: "Api error at file pointer N", or the plain text when
  // Api is empty.
  [[noreturn]] void throwError(const std::string& error, const std::string& Api) const;

 private:
  RawByteString checkHeader(const char* marker, const char* failure);
  // The first byte past white space (-1 at the end); the position stays.
  int peekPastBlanks();

  TPDFByteSource* FObjStream = nullptr;
  std::unique_ptr<TPDFByteSource> ownedStream_;
  int32_t FReference = -1;
  int32_t FGeneration = 0;
  int32_t FType = 0;
  RawByteString FStringValue;
  bool FHexString = false;
  bool FStringParsingMode = false;
};
