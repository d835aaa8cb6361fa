// The split engine's entry: writes the pages of one PDF file into several
// output files, by page counts, by a page list with group sizes, or by
// bookmarks.
#pragma once

#include <cstdint>

#include "data_types.h"
#include "split_params.h"
#include "split_spec.h"

// What a caller may watch while a split runs (the console program draws its
// progress line from it). Every hook does nothing by default and runs on the
// calling thread.
class TSplitObserver {
 public:
  virtual ~TSplitObserver() = default;
  // The job has started (before the input is opened).
  virtual void runStarting() {}
  // A page has been imported into the current part; page is its number in
  // the input.
  virtual void pageImported(int32_t page) { (void)page; }
  // Every part is named (folder + name), before the first is written. An
  // exception thrown here ends the job before anything is written.
  virtual void partsNamed(const UnicodeString& folder, const TWideStringArray& names) {
    (void)folder;
    (void)names;
  }
  // A warning about the part fileName, which is written as reason says.
  virtual void partWarning(const UnicodeString& fileName, const UnicodeString& reason) {
    (void)fileName;
    (void)reason;
  }
  // The job has ended normally (every part written, the reader freed),
  // whatever the parts' own results.
  virtual void runDone() {}
  // An exception ended the job (the partial part already removed); message
  // is its text ("No pages to split!", ...). An exception thrown here leaves
  // splitFile.
  virtual void jobFailed(const UnicodeString& message) { (void)message; }
};

// Splits inFile (a specification "name.pdf(list)") into parts named after
// outPath (a folder ending in "/", a name template, or empty). Relative names
// are resolved against baseDir. Returns 0, or the code of the first part that
// failed, or else the negative code of the stage an exception ended
// (split_rc).
// A part appears whole or not at all; parts finished before a failure stay.
// A part whose file would be the input (by any name, links included) refuses
// the job with split_rc::Setup before anything is written; one whose name
// comes to hold the input while the job runs, up to its rename, ends the job
// with split_rc::Close, the input left as it is.
int32_t splitFile(const UnicodeString& inFile, const UnicodeString& outPath, const UnicodeString& baseDir,
                  const TSPLITparams& params, TNotifyRecord& notify, TSplitObserver* observer = nullptr);

// Version numbers of the split library.
constexpr int32_t kSplitVersionMajor = 4;
constexpr int32_t kSplitVersionMinor = 4;
