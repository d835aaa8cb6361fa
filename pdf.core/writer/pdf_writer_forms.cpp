// Interactive-form import: one Fields array for all inputs.
#include "pdf_writer.h"

void TPDFWriter::importAcroForm(TPDFReader* /*reader*/, bool /*renameDuplicate*/) {}
