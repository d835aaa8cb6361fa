// The merge engine's entry: merges the inputs named in an input list into one
// output PDF file.
#pragma once

#include <cstdint>

#include "data_types.h"
#include "merge_params.h"

class TPDFReader;

// Result codes of mergeFiles: 0 on success, otherwise the stage reached.
namespace merge_rc {
constexpr int32_t OK = 0;
constexpr int32_t BeforeWriter = -1;        // temporary name, folders
constexpr int32_t WriterCreate = -101;      // writer creation, output version
constexpr int32_t WriterOptions = -102;     // writer options, bookmarks file
constexpr int32_t EntryPrologue = -103;     // entry loop before an input opens
constexpr int32_t PageImport = -104;
constexpr int32_t DocInfo = -105;           // first input's document information
constexpr int32_t OutputIntent = -106;
constexpr int32_t ViewerSettings = -107;    // producer, mode, layout, prefs, zoom, title
constexpr int32_t Names = -108;
constexpr int32_t Tagged = -109;
constexpr int32_t Annots = -110;
constexpr int32_t Labels = -111;
constexpr int32_t Layers = -112;
constexpr int32_t Threads = -113;
constexpr int32_t Outlines = -114;
constexpr int32_t Form = -115;
constexpr int32_t CatalogEntries = -116;    // remaining catalog entries, end of input
constexpr int32_t DocSettings = -117;       // document settings after the last input
constexpr int32_t NewBookmarks = -118;      // new bookmarks, version raise
constexpr int32_t InfoDict = -120;
constexpr int32_t Catalog = -121;
constexpr int32_t Objects = -122;
constexpr int32_t Xref = -123;              // cross-reference, signature bookkeeping
constexpr int32_t Trailer = -124;
constexpr int32_t Close = -125;             // closing and placing the output file
constexpr int32_t NoEntries = -200;
constexpr int32_t OpenFailed = -201;        // cannot open, no pages, or empty output
constexpr int32_t Password = -202;
constexpr int32_t PostOpen = -203;
constexpr int32_t PortfolioMerge = -204;
constexpr int32_t PortfolioUnpack = -205;
constexpr int32_t PortfolioAdd = -206;
constexpr int32_t Aborted = -777;
}  // namespace merge_rc

// What a caller may watch while a merge runs (the console program draws its
// progress lines from it). Every hook does nothing by default and runs on the
// calling thread; an exception thrown by a hook ends the job like any other.
class TMergeObserver {
 public:
  virtual ~TMergeObserver() = default;
  // Just before an existing input is opened; fileName is resolved.
  virtual void inputStarting(const UnicodeString& fileName) { (void)fileName; }
  // An input was opened: from now on the job reads the file its name led to
  // then, whatever the name leads to later.
  virtual void inputOpened(const UnicodeString& fileName) { (void)fileName; }
  // A named input does not exist; skipping: SkipErrors is set. laterInFolder:
  // the first input's folder when this later input, named without a folder,
  // was looked for there (the first input's name has a folder), else empty.
  virtual void inputMissing(const UnicodeString& fileName, const UnicodeString& laterInFolder, bool skipping) {
    (void)fileName;
    (void)laterInFolder;
    (void)skipping;
  }
  // Why an input could not be opened (the reader's message); comes just
  // before inputInvalid or passwordRefused.
  virtual void inputError(const UnicodeString& fileName, const UnicodeString& reason) {
    (void)fileName;
    (void)reason;
  }
  // An input could not be opened or has no pages; skipping: SkipErrors is set.
  virtual void inputInvalid(const UnicodeString& fileName, bool skipping) { (void)fileName; (void)skipping; }
  // A warning: an input was read but imports no page, for the reason given;
  // its document-level parts are still merged and the job goes on.
  virtual void inputEmpty(const UnicodeString& fileName, const UnicodeString& reason) {
    (void)fileName;
    (void)reason;
  }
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
  // A warning: an input that the job was to delete after merging is kept,
  // for the reason given (its name leads to another file by now).
  virtual void inputKept(const UnicodeString& fileName, const UnicodeString& reason) {
    (void)fileName;
    (void)reason;
  }
  // A warning about the output fileName: the job goes on as reason says.
  virtual void outputWarning(const UnicodeString& fileName, const UnicodeString& reason) {
    (void)fileName;
    (void)reason;
  }
  // A warning: a temporary folder of the job, with what the job put in it,
  // could not be removed, for the reason given; the job's result stands.
  virtual void tempLeft(const UnicodeString& folder, const UnicodeString& reason) {
    (void)folder;
    (void)reason;
  }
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
