#include "pdf_xref.h"

#include "pdf_exception.h"

TXrefTable::~TXrefTable() { freeTrailer(); }
void TXrefTable::freeTrailer() { freePDFObject(Trailer); }
void TXrefTable::growXref(int64_t) {}
void TXrefReader::readXref(const RawByteString&) { throw EPDFError("not implemented"); }
TPDFDictionary* TXrefReader::readXrefSection() { throw EPDFError("not implemented"); }
bool TXrefReader::readXrefStream(int64_t) { return false; }
void TXrefReader::rebuildXref() { throw EPDFError("not implemented"); }
void TXrefReader::markObjectStreams() {}
bool TXrefReader::readXrefStreamOne(int64_t, int64_t&) { return false; }
TPDFObject* TXrefReader::parseAt(int64_t) { return nullptr; }
