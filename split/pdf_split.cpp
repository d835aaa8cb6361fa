#include "pdf_split.h"

int32_t splitFile(const UnicodeString& inFile, const UnicodeString& outPath, const UnicodeString& baseDir,
                  const TSPLITparams& params, TNotifyRecord& notify, TSplitObserver* observer) {
  (void)inFile, (void)outPath, (void)baseDir, (void)params, (void)notify, (void)observer;
  return split_rc::Setup;  // the job comes with the output steps
}
