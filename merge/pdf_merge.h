// The merge engine's entry: merges the inputs named in an input list into one
// output PDF file.
#pragma once

#include <cstdint>

#include "data_types.h"
#include "merge_params.h"

class TPDFReader;

// What a caller may watch while a merge runs (the console program draws its
// progress lines from it). Every hook does nothing by default and runs on the
// calling thread; an exception thrown by a hook ends the job like any other.
class TMergeObserver {
 public:
  virtual ~TMergeObserver() = default;
  // Just before an existing input is opened; fileName is resolved.
  virtual void inputStarting(const UnicodeString& fileName) { (void)fileName; }
  // A named input does not exist; skipping: SkipErrors is set.
  virtual void inputMissing(const UnicodeString& fileName, bool skipping) { (void)fileName; (void)skipping; }
  // Why an input could not be opened (the reader's message); comes just
  // before inputInvalid or passwordRefused.
  virtual void inputError(const UnicodeString& fileName, const UnicodeString& reason) {
    (void)fileName;
    (void)reason;
  }
  // An input could not be opened or has no pages; skipping: SkipErrors is set.
  virtual void inputInvalid(const UnicodeString& fileName, bool skipping) { (void)fileName; (void)skipping; }
  // An input refused its password.
  virtual void passwordRefused(const UnicodeString& fileName, bool skipping) { (void)fileName; (void)skipping; }
  // Around the page import of one input.
  virtual void pagesStarting(int32_t pageCount) { (void)pageCount; }
  virtual void pageImporting(int32_t page, int32_t pageCount) { (void)page; (void)pageCount; }
  virtual void pagesDone() {}
  // A document-level step of the current input ("merging names", ...).
  virtual void stepStarting(const char* text) { (void)text; }
  // The current input is finished.
  virtual void inputDone() {}
  // An exception ended the job; message is its text.
  virtual void jobFailed(const UnicodeString& message) { (void)message; }
  // Linearized output: the rewrite step is about to run.
  virtual void rewriteStarting() {}
};

// Merges the inputs of inFiles into outFile. Relative names are resolved
// against baseDir. Returns 0 or the negative code of the stage that failed
// (merge_rc). A failed job leaves no output file behind and never changes an
// existing outFile; the output appears (atomically) only on success.
int32_t mergeFiles(const UnicodeString& inFiles, const UnicodeString& outFile, const UnicodeString& baseDir,
                   const TMERGEparams& params, TNotifyRecord& notify, TMergeObserver* observer = nullptr);

// Version numbers of the merge library and its build number text (may be empty).
constexpr int32_t kMergeVersionMajor = 4;
constexpr int32_t kMergeVersionMinor = 4;
