// Output encryption set-up.
#include "pdf_writer.h"

void TPDFWriter::setupEncryption() {}
