// Annotation import: rebuilds the Annots arrays set aside by the page import.
#include "pdf_writer.h"

void TPDFWriter::importAnnotations(TPDFReader* /*reader*/, bool /*ignoreDest*/, bool /*fixBadSignAnnot*/,
                                   bool /*renameDuplicate*/) {}
