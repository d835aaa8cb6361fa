// Structure-tree import.
#include "pdf_writer.h"

void TPDFWriter::importTaggedInfo(TPDFReader* /*reader*/, bool /*fullFile*/, bool /*cacheObjs*/,
                                  bool /*splitMode*/) {}
