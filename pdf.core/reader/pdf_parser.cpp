#include "pdf_parser.h"

#include "pdf_exception.h"

TPDFObject* TPDFParser::readObject() { throw EPDFError("not implemented"); }
TPDFDictionary* TPDFParser::readDictionary() { throw EPDFError("not implemented"); }
TPDFArray* TPDFParser::readArray() { throw EPDFError("not implemented"); }
TPDFObject* TPDFParser::readObjectAt(int32_t) { return nullptr; }
TPDFDictionary* TPDFParser::readDictionaryAt(int32_t) { return nullptr; }
TPDFArray* TPDFParser::readArrayAt(int32_t) { return nullptr; }
TPDFObject* TPDFParser::makeStreamIfFollows(TPDFDictionary* d) { return d; }
