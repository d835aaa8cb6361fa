#include "pdf_portfolio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Tokeniser.h"
#include "pdf_byte_source.h"
#include "pdf_exception.h"
#include "temp_files.h"

bool isValidPDFFile(const UnicodeString& fileName) {
  const UnicodeString path = longPathName(fileName);
  if (!fileExists(path)) return false;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; only a regular
  // file is read at all (a device would never end).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw EPDFError("Cannot open " + path + ": " + std::strerror(errno));
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return false;
  std::unique_ptr<TPDFByteSource> source = TPDFByteSource::CreateFromFile(path);
  try {
    TPDFTokeniser tok(source.get());
    if (tok.checkPDFHeader().empty()) return false;
    return tok.getStartXref() > 0;
  } catch (const std::exception&) {
    return false;
  }
}

// Portfolio handling is not part of this build yet: every job that needs it
// fails at its own stage and leaves no output.
TWideStringArray extractPortfolioFiles(TPDFReader&, const UnicodeString&) {
  throw EPDFError("extractPortfolioFiles: portfolio input is not supported in this build");
}
void importCollection(TPDFWriter&, TPDFReader&) {
  throw EPDFError("importCollection: portfolio output is not supported in this build");
}
