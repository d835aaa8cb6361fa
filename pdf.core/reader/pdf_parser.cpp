#include "pdf_parser.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "interrupts.h"
#include "pdf_exception.h"

namespace {

void freeFailedParse(TPDFObject* root) noexcept;

// Arrays leave items of generation 1000 or more to their owners; in a parse
// that failed nobody else owns them, so each is taken out of its array and
// freed with what it holds.
void freeKeptItems(TPDFObject* o) noexcept {
  if (!o || o->RefCount < 0) return;
  if (o->getType() == PDF_ARRAY) {
    for (TPDFObject*& it : static_cast<TPDFArray*>(o)->FArray) {
      if (it && it->RefCount >= 0 && it->generationNumber() >= 1000) {
        TPDFObject* kept = std::exchange(it, nullptr);
        freeFailedParse(kept);
      } else {
        freeKeptItems(it);
      }
    }
  } else if (o->getType() == PDF_DICTIONARY) {
    for (TPDFObject* it : static_cast<TPDFDictionary*>(o)->FArrayValue) freeKeptItems(it);
  } else if (o->getType() == PDF_STREAM) {
    freeKeptItems(static_cast<TPDFStream*>(o)->Attributes());
  }
}

// Frees a parsed tree completely, allocating nothing: it runs while a
// failure unwinds. A parse nests at most kMaxNesting deep, which bounds the
// recursion.
void freeFailedParse(TPDFObject* root) noexcept {
  freeKeptItems(root);
  destroyPDFObject(root);
}

// Frees a half-built container when a parse below it raises. A stop leaves
// it to the end of the process: freeing millions of items costs seconds.
template <class T>
struct BuildGuard {
  T* obj;
  ~BuildGuard() {
    if (!obj) return;
    if (interruptSignal() != 0) abandonPDFObject(obj);
    else freeFailedParse(obj);
  }
  T* release() {
    T* o = obj;
    obj = nullptr;
    return o;
  }
};

bool isMergeableToken(int32_t t) {
  return t == TOKEN_NUMBER || t == TOKEN_KEYWORD || t == TOKEN_BOOLEAN;
}

// Value kinds whose text a stray token may be merged with.
bool isMergeableValue(const TPDFObject* v) {
  if (!v) return false;
  switch (v->getType()) {
    case PDF_BOOLEAN:
    case PDF_NUMBER:
    case PDF_STRING:
    case PDF_NAME:
    case PDF_KEYWORD_LITERAL:
      return true;
    default:
      return false;
  }
}

RawByteString valueText(const TPDFObject* v) {
  switch (v->getType()) {
    case PDF_BOOLEAN:
      return static_cast<const TPDFBoolean*>(v)->ValueAsString();
    case PDF_NUMBER: {
      auto* n = static_cast<const TPDFNumber*>(v);
      return n->isRealNumber() ? formatReal(n->RealValue()) : std::to_string(n->Value());
    }
    case PDF_STRING:
      return static_cast<const TPDFString*>(v)->Value();
    case PDF_KEYWORD_LITERAL:
      return static_cast<const TPDFLiteral*>(v)->Value();
    default:  // a name adds no text
      return {};
  }
}

}  // namespace

TPDFObject* TPDFParser::readObject() {
  const size_t stringsBefore = FStringsObj.size();
  try {
    return readObjectAt(0);
  } catch (...) {
    // The strings of the failed parse have been freed with it.
    if (FStringsObj.size() > stringsBefore) FStringsObj.resize(stringsBefore);
    throw;
  }
}

TPDFDictionary* TPDFParser::readDictionary() {
  const size_t stringsBefore = FStringsObj.size();
  try {
    return readDictionaryAt(1);
  } catch (...) {
    if (FStringsObj.size() > stringsBefore) FStringsObj.resize(stringsBefore);
    throw;
  }
}

TPDFArray* TPDFParser::readArray() {
  const size_t stringsBefore = FStringsObj.size();
  try {
    return readArrayAt(1);
  } catch (...) {
    if (FStringsObj.size() > stringsBefore) FStringsObj.resize(stringsBefore);
    throw;
  }
}

void TPDFParser::nestingLimit() {
  nestingLimitHit = true;
  PDFTokeniser->throwError("Objects nested too deeply", "readObject");
}

TPDFObject* TPDFParser::readObjectAt(int32_t depth) {
  const int32_t num = tmp_objNum;
  const int32_t gen = tmp_objGen;
  TPDFTokeniser& tok = *PDFTokeniser;
  tok.nextValidToken();
  TPDFObject* obj = nullptr;
  switch (tok.getTokenType()) {
    case TOKEN_NUMBER:
      obj = TPDFNumber::createNumber(tok.getStringValue());
      break;
    case TOKEN_STRING:
      obj = TPDFString::createString(tok.getStringValue(), tok.isHexString());
      FStringsObj.push_back(obj);
      break;
    case TOKEN_NAME:
      obj = TPDFName::createName(tok.getStringValue());
      break;
    case TOKEN_ARRAY_START:
      if (depth >= kMaxNesting) nestingLimit();
      return readArrayAt(depth + 1);
    case TOKEN_DICT_START: {
      if (depth >= kMaxNesting) nestingLimit();
      return makeStreamIfFollows(readDictionaryAt(depth + 1));
    }
    case TOKEN_REFERENCE: {
      TPDFIndirectObject* ref = TPDFIndirectObject::createIndirect(tok.getReference());
      ref->setGenerationNumber(storedGeneration(tok.getGeneration()));
      return ref;
    }
    case TOKEN_KEYWORD:
      if (tok.getStringValue() == "null")
        obj = TPDFNull::createNull();
      else
        obj = TPDFLiteral::createString(PDF_KEYWORD_LITERAL, tok.getStringValue());
      break;
    case TOKEN_BOOLEAN:
      obj = TPDFBoolean::createBoolean(tok.getBooleanValue());
      break;
    default:  // "]", ">>", end of data
      obj = TPDFLiteral::createString(-tok.getTokenType(), "");
      break;
  }
  obj->setObjectNumber(num);
  obj->setGenerationNumber(storedGeneration(gen));
  return obj;
}

TPDFObject* TPDFParser::makeStreamIfFollows(TPDFDictionary* dict) {
  if (noStreamDetection) return dict;
  TPDFTokeniser& tok = *PDFTokeniser;
  const int64_t pos = tok.getFilePointer();
  bool isStream = false;
  try {
    bool more;
    do {
      more = tok.nextToken();
    } while (more && tok.getTokenType() == TOKEN_COMMENT);
    isStream = more && tok.getTokenType() == TOKEN_KEYWORD && tok.getStringValue() == "stream";
  } catch (const EPDFError&) {
    isStream = false;  // whatever follows is the next parse's business
  }
  if (!isStream) {
    tok.Seek(pos);
    return dict;
  }
  TPDFByteSource& s = *tok.getFileStream();
  int c;
  do {
    c = s.readByte();
  } while (c == 0 || c == 9 || c == 12 || c == 32);
  if (c >= 0 && c != 10) {
    int next = s.readByte();
    if (next >= 0 && next != 10) s.backOne();
  }
  TPDFStream* stream = TPDFStream::createStream();
  freePDFObject(stream->FAttributes);
  stream->FAttributes = dict;
  stream->FStreamPointer = tok.getFilePointer();
  stream->FLocation = FFileName;
  stream->FSource = FInput;
  stream->FStreamType = FLoadAllPDFStreamsToMemory ? MEMORY_STM : DISK_STM;
  stream->setObjectNumber(dict->objectNumber());
  stream->setGenerationNumber(dict->generationNumber());
  return stream;
}

TPDFDictionary* TPDFParser::readDictionaryAt(int32_t depth) {
  TPDFTokeniser& tok = *PDFTokeniser;
  BuildGuard<TPDFDictionary> guard{TPDFDictionary::createDictionary()};
  TPDFDictionary* dict = guard.obj;
  dict->setObjectNumber(tmp_objNum);
  dict->setGenerationNumber(storedGeneration(tmp_objGen));
  int32_t lastSet = -1;  // the entry the latest value went to
  for (;;) {
    tok.nextValidToken();
    const int32_t t = tok.getTokenType();
    if (t == TOKEN_DICT_END) return guard.release();
    RawByteString key;
    int32_t mergeAt = -1;  // the entry a stray run joins: the joined key takes its place
    if (t == TOKEN_NAME) {
      key = tok.getStringValue();
      if (key == "Linearized") isLinearizedObject = true;
    } else if (isMergeableToken(t) && lastSet >= 0 && isMergeableValue(dict->FArrayValue[lastSet])) {
      // A stray token where a key is due belongs to the previous entry
      // (an unescaped blank in a key, a value split in two) ...
      RawByteString run = tok.getStringValue();
      int64_t after = tok.getFilePointer();
      for (;;) {
        tok.nextValidToken();
        if (!isMergeableToken(tok.getTokenType())) break;
        run += " " + tok.getStringValue();
        after = tok.getFilePointer();
      }
      // ... unless a key with its value follows the run: then the run is a
      // stray word after a value (`/BaseFont /AB+Arial,Unicode MS /FirstChar
      // 32`), skipped as other readers skip it, and every entry is kept.
      bool keyFollows = false;
      if (tok.getTokenType() == TOKEN_NAME) {
        tok.nextValidToken();
        keyFollows = tok.getTokenType() != TOKEN_DICT_END && tok.getTokenType() != TOKEN_EOF;
      }
      tok.Seek(after);
      if (keyFollows) continue;
      TPDFObject* prev = dict->FArrayValue[lastSet];
      key = dict->FArrayKey[lastSet] + " " + valueText(prev) + " " + run;
      if (prev->getType() == PDF_STRING) {
        auto it = std::find(FStringsObj.begin(), FStringsObj.end(), prev);
        if (it != FStringsObj.end()) FStringsObj.erase(it);
      }
      mergeAt = lastSet;
    } else {
      throw EPDFError("readDictionary Dictionary key is not a name.");
    }

    TPDFObject* value = readObjectAt(depth);
    if (isParserMarker(value)) {
      const int32_t m = value->getType();
      dropParserMarker(value);
      if (m == PDF_MARKER_ARRAY_END) tok.throwError("Unexpected ']'", "readDictionary");
      if (m == PDF_MARKER_DICT_END) tok.throwError("Unexpected '>>'", "readDictionary");
      // End of data: the next key read fails.
      continue;
    }
    // A key given twice keeps its last value, as other readers take it, in
    // the place where it first stood: the dictionary never holds a key twice,
    // so no output repeats one.
    const int32_t at = mergeAt >= 0 ? mergeAt : dict->indexOfKey(key);
    if (at >= 0) {
      dict->changeItem(at, key, value, true);
      lastSet = at;
    } else {
      dict->addNewItem(key, value);
      lastSet = dict->ItemCount() - 1;
    }
    if ((dict->ItemCount() & 0xFFFF) == 0) stopIfInterrupted();
  }
}

TPDFArray* TPDFParser::readArrayAt(int32_t depth) {
  TPDFTokeniser& tok = *PDFTokeniser;
  BuildGuard<TPDFArray> guard{TPDFArray::createArray()};
  TPDFArray* arr = guard.obj;
  arr->setObjectNumber(tmp_objNum);
  arr->setGenerationNumber(storedGeneration(tmp_objGen));
  for (;;) {
    TPDFObject* item = readObjectAt(depth);
    if (isParserMarker(item)) {
      const int32_t m = item->getType();
      dropParserMarker(item);
      if (m == PDF_MARKER_ARRAY_END) return guard.release();
      if (m == PDF_MARKER_DICT_END) tok.throwError("Unexpected '>>'", "readArray");
      tok.throwError("Unexpected end of data", "readArray");
    }
    arr->addItem(item);
    // Decoded data in memory are parsed without reading the file: a long
    // array hears a stop here.
    if ((arr->itemCount() & 0xFFFF) == 0) stopIfInterrupted();
  }
}
