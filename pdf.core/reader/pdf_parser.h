// The object grammar: tokens from the lexer become objects of the object
// model. Loading objects by number (the cache, offsets, decryption) is the
// reader's; this only parses what sits at the tokenizer's position.
#pragma once

#include <cstdint>
#include <string>

#include "Tokeniser.h"
#include "pdf_types.h"

// Token type of a keyword that is not null/true/false (TPDFLiteral).
inline constexpr int32_t PDF_KEYWORD_LITERAL = 200;
// Marker results of readObject for "]", ">>" and the end of data
// (TPDFLiteral with the negated lexer code).
inline constexpr int32_t PDF_MARKER_ARRAY_END = -TOKEN_ARRAY_END;
inline constexpr int32_t PDF_MARKER_DICT_END = -TOKEN_DICT_END;
inline constexpr int32_t PDF_MARKER_EOF = -TOKEN_EOF;

inline bool isParserMarker(const TPDFObject* obj) {
  return obj && obj->getType() < 0;
}

// A marker never leaves the code that asked for the object, so it is deleted
// at once rather than retired to the job's heap: one per "]" of every file
// read would otherwise stay there until the job ends.
inline void dropParserMarker(TPDFObject* marker) { delete marker; }

// Generations from 1000 up mark the writer's own placeholder records, which
// arrays and numbered lists leave to their owner. Objects and references made
// from input store at most this value, so no file can forge that mark (and
// leak what it holds). Nothing resolves by generation; decryption, the one
// user of the exact value, takes it from tmp_objGen, which stays exact.
inline constexpr int32_t kMaxParsedGeneration = 999;
inline int32_t storedGeneration(int32_t gen) {
  return gen > kMaxParsedGeneration ? kMaxParsedGeneration : gen;
}

class TPDFParser {
 public:
  // The tokenizer is not owned; the reader may swap it (object streams) by
  // assigning PDFTokeniser and restoring it afterwards.
  explicit TPDFParser(TPDFTokeniser* tokeniser) : PDFTokeniser(tokeniser) {}

  // Parses the next object. Every object made carries tmp_objNum /
  // tmp_objGen (references carry their target). The caller owns the result,
  // which may be a marker literal (isParserMarker) for "]", ">>" or the end
  // of data. Raises EPDFError on malformed input; nothing leaks then.
  TPDFObject* readObject();
  // Bodies after "<<" and "[" (the opening token already read).
  TPDFDictionary* readDictionary();
  TPDFArray* readArray();

  TPDFTokeniser* PDFTokeniser;
  int32_t tmp_objNum = -1;
  int32_t tmp_objGen = 0;
  // Strings made since the caller last cleared it, in creation order; not
  // owned. Cleared by the parser when a parse fails (the strings are gone).
  TPDFObjectsArray FStringsObj;
  // Set when a dictionary with the key Linearized was parsed; the caller
  // clears it before each parse.
  bool isLinearizedObject = false;
  // Written into streams that stay in the file.
  UnicodeString FFileName;
  std::shared_ptr<TInputFile> FInput;
  // Streams become memory streams with no data yet instead of DISK_STM.
  bool FLoadAllPDFStreamsToMemory = false;
  // Inside object streams "stream" after a dictionary means nothing.
  bool noStreamDetection = false;
  // Set when a parse failed for nesting deeper than kMaxNesting, so that a
  // caller can tell the limit from damage; the caller clears it.
  bool nestingLimitHit = false;

 private:
  TPDFObject* readObjectAt(int32_t depth);
  TPDFDictionary* readDictionaryAt(int32_t depth);
  TPDFArray* readArrayAt(int32_t depth);
  TPDFObject* makeStreamIfFollows(TPDFDictionary* dict);
  [[noreturn]] void nestingLimit();
};
