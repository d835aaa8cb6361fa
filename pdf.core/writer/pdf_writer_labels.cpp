// Page labels, layers and article threads.
#include "pdf_writer.h"

void TPDFWriter::importPageLabels(TPDFReader* /*reader*/) {}
void TPDFWriter::importLayers(TPDFReader* /*reader*/) {}
void TPDFWriter::importArticleThreads(TPDFReader* /*reader*/) {}
