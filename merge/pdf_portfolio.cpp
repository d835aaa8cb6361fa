#include "pdf_portfolio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "pdf_exception.h"

bool isValidPDFFile(const UnicodeString& fileName) {
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t got = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (got < 5) return false;
  return memmem(buf, static_cast<size_t>(got), "%PDF-", 5) != nullptr;
}

// Portfolio handling is not part of this build yet: every job that needs it
// fails at its own stage and leaves no output.
TWideStringArray extractPortfolioFiles(TPDFReader&, const UnicodeString&) {
  throw EPDFError("extractPortfolioFiles: portfolio input is not supported in this build");
}
void importCollection(TPDFWriter&, TPDFReader&) {
  throw EPDFError("importCollection: portfolio output is not supported in this build");
}
void addFileToCollection(TPDFWriter&, const UnicodeString&) {
  throw EPDFError("addFileToCollection: portfolio output is not supported in this build");
}
