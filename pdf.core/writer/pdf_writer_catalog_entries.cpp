// Remaining catalog entries, actions and attachments.
#include "pdf_writer.h"

void TPDFWriter::importCatalogEntries(TPDFReader* /*reader*/, bool /*importSign*/) {}

int32_t TPDFWriter::addAction(TPDFActionType /*aType*/, int32_t /*parentIndx*/,
                              const RawByteString& /*optlist*/, bool /*openAct*/) {
  return 0;
}

void TPDFWriter::embedFile(const UnicodeString& /*fileToEmbed*/) {}
