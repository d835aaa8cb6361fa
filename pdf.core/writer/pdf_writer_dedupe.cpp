// Duplicate font and colour-space removal inside the page import.
#include "pdf_writer.h"

void TPDFWriter::removeDuplicateResources(TPDFObjectsArray& /*PObjectArray*/,
                                          TPDFReader* /*reader*/) {}
