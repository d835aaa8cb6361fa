// Object streams of compressed output.
#include "pdf_writer.h"

bool TPDFWriter::addToObjectStream(TPDFObject* /*obj*/) { return false; }

void TPDFWriter::flushObjectStream(bool /*lin*/) {}
