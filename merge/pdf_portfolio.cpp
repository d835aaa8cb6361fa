#include "pdf_portfolio.h"

#include "pdf_exception.h"

// Portfolio import is not part of this build yet: a job that needs it
// fails at its own stage and leaves no output.
void importCollection(TPDFWriter&, TPDFReader&) {
  throw EPDFError("importCollection: portfolio output is not supported in this build");
}
