// Outline import and new bookmarks.
#include "pdf_writer.h"

void TPDFWriter::importOutlines(TPDFReader* /*reader*/, bool /*addTopLevel*/, const UnicodeString& /*BKM*/,
                                bool /*fixZoom*/, bool /*splitMode*/, int32_t /*bookmarksDepth*/) {}

int32_t TPDFWriter::addBookmark(const RawByteString& /*title*/, int32_t /*parentIndx*/,
                                const RawByteString& /*optlist*/) {
  return 0;
}
