#include "pdf_rewrite.h"

#include "temp_files.h"

// Linearized output is not part of this build yet: the step reports the stage
// at which a linearizing writer would be set up, and writes nothing.
int32_t rewritePDF(const UnicodeString& inFile, const UnicodeString& outFile, TMERGEparams& params,
                   TNotifyRecord& notify) {
  (void)outFile;
  (void)params;
  (void)notify;
  if (!fileExists(inFile)) return rewrite_rc::InputMissing;
  return rewrite_rc::WriterSetup;
}
