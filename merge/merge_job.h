// The working state of one merge job, shared by the stages of the merge
// routine (frame, input opening and page import, document-level parts,
// output settings and writing). Internal to the merge engine.
#pragma once

#include <memory>
#include <vector>

#include "merge_params.h"
#include "merge_pdfa_claim.h"
#include "output_settings.h"
#include "output_target.h"
#include "pdf_merge.h"
#include "pdf_reader.h"
#include "pdf_writer.h"
#include "stream_lines.h"
#include "streams.h"

// Ends the job at once with a code of its own (an input that cannot be
// opened, refuses its password, or a portfolio file that fails).
struct TMergeJobEnd {
  int32_t code;
};

struct TMergeJob {
  TMergeJob(const TMERGEparams& params, TNotifyRecord& n, TMergeObserver& o) : p(params), notify(n), obs(o) {}

  TMERGEparams p;  // the working copy
  TNotifyRecord& notify;
  TMergeObserver& obs;
  int32_t result = merge_rc::BeforeWriter;

  TWideStringArray entries;
  int32_t fileCount = 0;
  int32_t curFile = 0;
  UnicodeString inputFolder;  // with trailing "/"
  UnicodeString namedInputFolder;  // the first input's folder as its name gives it; empty when it gives none
  UnicodeString outFile;      // resolved
  UnicodeString targetName;   // the file the writer writes
  bool sameAsOutput = false;
  TFileIdentity outIdentity;  // of outFile before the job

  // Shells of the objects destroyed while one input is handled: its reader's
  // objects and the copies written from them. Nothing alive points to them
  // once the input's reader is gone, so freeReader deletes them instead of
  // leaving them in the job's heap, whose size would otherwise grow with
  // every input. Declared before the writer and the reader, which are
  // destroyed first.
  TObjectHeap inputShells;
  std::unique_ptr<TPDFWriter> writer;
  std::unique_ptr<TPDFReader> reader;
  std::unique_ptr<TStreamLineReader> bookmarks;  // the titles of the bookmarks file
  bool eventHooked = false;
  RawByteString headerVersion;  // version the header was written with

  // The current entry.
  UnicodeString fileName;
  // The input as messages name it: fileName, or for a member unpacked from a
  // portfolio the portfolio and the member's name (never the job's private
  // folder).
  UnicodeString shownName;
  TIntegerArray pages;
  UnicodeString password;
  UnicodeString title;
  bool fullFile = false;
  int32_t prevPages = 0;  // output pages before the current input's

  bool firstInput = true;
  // With -pdfa: the claim the inputs taken so far allow, the first one's
  // output intent, and the writer's version from before the writer took a
  // part's version for a claim that may still fall.
  TMergePdfaClaim pdfa;
  TOutputIntentCopy pdfaIntent;
  RawByteString versionBeforePdfa;
  RawByteString infoCreationDate;

  // Portfolio unpacking: the members go into a private folder of the job,
  // removed with everything in it when the entry is done and at the end.
  UnicodeString unpackFolder;
  TWideStringArray unpackedFiles;
  bool unpackPending = false;
  TIntegerArray selection;
  size_t selK = 0, selM = 0;

  // An input whose file changed while it was read, found when its reader
  // was freed; the job fails at its next check.
  UnicodeString changedInput;

  // The files the inputs' names led to when they were read: an output that
  // is one of its inputs replaces only one of these.
  std::vector<TFileIdentity> readInputs;
  // Inputs to delete once the output is in place, each with the file that
  // was merged: deleted only while the name still leads to it.
  struct TMergedInput {
    UnicodeString name;
    TFileIdentity file;
  };
  std::vector<TMergedInput> mergedInputs;

  bool aborted() const { return writer && writer->Aborted(); }
  void abortCheck() {
    if (aborted() && reader) reader->Abort();
  }
  void hookEvent();
  void freeReader() noexcept;
  // The file of the current input as it was opened: the reader's, else (an
  // entry taken without a reader) the one its name leads to now.
  TFileIdentity openedInput() const;
  // Fails the job (as an input that cannot be read) when an input read so
  // far changed while it was read.
  void checkInputs();
};

// Stages (each file implements its own).
void mergeHandleEntry(TMergeJob& job, const UnicodeString& entry);  // input opening, import, parts
void mergeRemoveUnpacked(TMergeJob& job) noexcept;
void mergeCreateWriter(TMergeJob& job);     // -101
void mergeWriterOptions(TMergeJob& job);    // -102
// Encryption and object streams, which a linearized output leaves to the
// rewrite step; applied again when a portfolio decision clears Lin.
void mergeProtectionOptions(TMergeJob& job);
void mergeDocumentParts(TMergeJob& job);    // -105 .. -116
void mergeDocumentSettings(TMergeJob& job); // -117
void mergeWriteOutput(TMergeJob& job);      // -120 .. -125
// Raises the output version to what the chosen cipher needs (never lowers it).
void mergeApplyCipherVersion(TMergeJob& job);
// -pdfa: whether the output may claim PDF/A at all (not a portfolio, not
// encrypted).
bool mergePdfaWanted(const TMERGEparams& p);
// The writer leaves a claim it took for the inputs so far, and its version
// goes back to what it was before.
void mergePdfaWriterOff(TMergeJob& job);
