// Name-tree import (whole input and split mode).
#include "pdf_writer.h"

void TPDFWriter::importNames(TPDFReader* /*reader*/, bool /*splitMode*/) {}
