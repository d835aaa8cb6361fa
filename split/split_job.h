// The working state of one split job, shared by its stages (groups, parts,
// link fixing). Internal to the split engine.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "merge_params.h"
#include "output_target.h"
#include "pdf_reader.h"
#include "pdf_split.h"
#include "pdf_writer.h"
#include "split_naming.h"

// An annotation entry that link fixing changed in the reader's objects, with
// what it held before, so the next part sees the input as it was.
struct TLinkEdit {
  TPDFDictionary* holder = nullptr;  // the annotation or its action
  int32_t cachedNumber = -1;         // cache slot of the object that owns holder, -1: none
  TPDFObject* cachedOwner = nullptr;
  std::vector<std::pair<RawByteString, TPDFObject*>> saved;  // removed entries (owned)
  std::vector<RawByteString> added;                           // entries put in their place
};

struct TSplitJob {
  TSplitJob(const TSPLITparams& params, TNotifyRecord& n, TSplitObserver& o) : p(params), notify(n), obs(o) {}

  TSPLITparams p;  // the working copy: changes carry over from part to part
  TNotifyRecord& notify;
  TSplitObserver& obs;
  int32_t result = split_rc::Setup;
  int32_t firstFailure = 0;  // the first part's failure, in part order

  UnicodeString spec;  // the input specification as given, page list and all
  UnicodeString inFile;
  UnicodeString outFolder;     // with trailing "/"
  UnicodeString templateName;  // file-name part of the output path
  size_t nameMax = 0;          // longest name the output folder holds (bookmark names only)
  TIntegerArray pageList;
  TIntegerArray specSizes;

  std::unique_ptr<TPDFReader> reader;
  int32_t pageCount = 0;
  bool isPDFA = false;

  // Groups, one page list per part, and what names them.
  T2IntegerArray groups;
  TWideStringArray titles;
  TBookmarkNames bkNames;
  TWideStringArray outNames;
  // What the outline walk saw beside the groups, to tell a user whose split
  // by bookmarks came to one part, or whose chapter starts none, why.
  int32_t deepestLevel = 0;
  bool levelHasPage = false;  // an item of the split level points to a page
  UnicodeString unstartedChapter;  // why the first item titled BkToExtract started no part
  int32_t current = 0;  // index of the part being written

  // findPageFile's index: per input page, the first part holding it and the
  // page's place there (0 = none).
  std::vector<int32_t> pagePart;
  std::vector<int32_t> pagePlace;

  // The part being written.
  std::unique_ptr<TPDFWriter> writer;
  UnicodeString writerFile;  // the file the writer writes (temporary)
  int32_t imported = 0;
  bool fullFile = false;
  std::vector<TLinkEdit> linkEdits;
  std::unordered_set<const TPDFObject*> editedLinks;

  // Linearized parts: the rewrite record, made once.
  TMERGEparams rewrite;

  // The input's file, which no part may be.
  TFileIdentity inputIdentity;

  void abortCheck() {
    if (writer && writer->Aborted() && reader) reader->Abort();
  }
};

// v itself, or the object it refers to; nil for nil.
inline TPDFObject* resolvedIn(TPDFReader& r, TPDFObject* v) { return v ? r.getDirectPDFObject(v, false) : nullptr; }

// Bookmark groups (the bookmark path).
int32_t getBookmarkPage(TPDFReader& r, TPDFDictionary* item, int32_t pageCount);
// The page a destination's first element names (a page reference or a
// 0-based number), 0 when none or outside 1..pageCount.
int32_t destinationPage(TPDFReader& r, TPDFObject* first, int32_t pageCount);
void collectBookmarkGroups(TSplitJob& job);
void finishBookmarkGroups(TSplitJob& job);

// One part: writes group job.current to the output folder.
int32_t writePart(TSplitJob& job, const UnicodeString& outFile);

// Link fixing of page p (before its import); returns the page dictionary it
// read, which the import takes.
TPDFDictionary* fixPageLinks(TSplitJob& job, int32_t page);
bool findPageFile(const TSplitJob& job, int32_t page, UnicodeString& file, int32_t& place);
// Link fixing of the document's own actions and its fields' actions (after
// the part's pages, before its document-level imports).
void fixDocumentActions(TSplitJob& job);
// Puts back what link fixing changed in the reader's objects.
void undoLinkEdits(TSplitJob& job) noexcept;
