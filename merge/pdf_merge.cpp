// The frame of one merge job: cutting the input list, the output and its
// temporary file, the order of the stages, result codes and clean-up.
#include "pdf_merge.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "input_file.h"
#include "input_spec.h"
#include "job_text.h"
#include "merge_job.h"
#include "output_target.h"
#include "pdf_exception.h"
#include "pdf_rewrite.h"
#include "pdf_types.h"
#include "system_errors.h"
#include "temp_files.h"

namespace {

bool hasFolder(const UnicodeString& name) { return name.find('/') != std::string::npos; }

UnicodeString joinPath(const UnicodeString& dir, const UnicodeString& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

void deleteQuietly(const UnicodeString& name) { deleteFileQuiet(name); }

bool wasRead(const TMergeJob& job, const TFileIdentity& file) {
  for (const TFileIdentity& read : job.readInputs)
    if (sameFile(read, file)) return true;
  return false;
}

// Puts the merge in place. An output that is one of its inputs replaces
// only a file that was merged, up to the rename itself: a new version saved
// over that input while the job ran is never replaced by the merge of the
// old one. tmpFile is placed or removed.
void placeMerge(const TMergeJob& job, const UnicodeString& tmpFile, mode_t mode) {
  const auto changed = [&] {
    return EPDFWriteError("Cannot replace the input file " + job.outFile +
                          " with the merge: its name leads to another file than the one merged (it changed while "
                          "the job ran); nothing was placed, and that file is left as it is");
  };
  try {
    placeOutput(tmpFile, job.outFile, mode, [&](const TOutputPlace& seen) {
      if (job.sameAsOutput && seen.replaces && !wasRead(job, seen.file())) throw changed();
    });
  } catch (const EOutputTaken&) {
    if (job.sameAsOutput) throw changed();
    throw;
  }
}

// After a merge is in place: each input is deleted only while its name
// still leads to a file that was merged from it, and never when it leads to
// the output. A name that leads to another file by now keeps it, with a
// warning; a name that leads nowhere has nothing left to delete.
void deleteMergedInputs(TMergeJob& job) {
  const TFileIdentity out = fileIdentity(job.outFile);
  std::vector<UnicodeString> done;
  for (const auto& input : job.mergedInputs) {
    if (std::find(done.begin(), done.end(), input.name) != done.end()) continue;
    done.push_back(input.name);
    const TFileIdentity now = fileIdentity(input.name);
    if (!now.exists || sameFile(now, out)) continue;
    // A name merged twice may have led to another file each time.
    const bool merged = std::any_of(job.mergedInputs.begin(), job.mergedInputs.end(), [&](const auto& other) {
      return other.name == input.name && sameFile(now, other.file);
    });
    if (merged) {
      deleteQuietly(input.name);
      continue;
    }
    try {
      job.obs.inputKept(input.name,
                        "kept, not deleted: its name leads to another file than the one merged (it changed while "
                        "the job ran)");
    } catch (...) {
    }
  }
}

int32_t runJob(TMergeJob& job, const UnicodeString& inFiles, const UnicodeString& outFile,
               const UnicodeString& baseDir) {
  try {
    // A "+" inside an existing file's name survives the cut: names are
    // looked for where the entries will be opened.
    job.entries = cutInputList(inFiles, baseDir, [](const UnicodeString& path) { return fileExists(path); });
    if (job.entries.empty()) return merge_rc::NoEntries;

    // A job without a usable output name fails before any input is read;
    // a folder is told as one, with or without its trailing "/".
    if (trimEntry(outFile).empty()) {
      job.result = merge_rc::WriterCreate;
      throw EPDFError("No output file name given");
    }
    job.result = merge_rc::WriterCreate;
    refuseNulInFileName(outFile, "output file");
    job.result = merge_rc::BeforeWriter;

    const UnicodeString first = entryFileName(job.entries.front());
    if (hasFolder(first)) {
      const size_t slash = first.rfind('/');
      job.namedInputFolder = first.substr(0, slash == 0 ? 1 : slash);
    }
    job.outFile = hasFolder(outFile) ? outFile : joinPath(baseDir, outFile);
    if (directoryExists(job.outFile)) {
      job.result = merge_rc::WriterCreate;
      throw EPDFError("The output file name names a folder: " + job.outFile);
    }
    if (outFile.back() == '/') {
      job.result = merge_rc::WriterCreate;
      throw EPDFError("No output file name given");
    }
    job.result = merge_rc::OpenFailed;
    for (const auto& e : job.entries) refuseNulInFileName(entryFileName(e), "input file");
    job.result = merge_rc::WriterOptions;
    refuseNulInFileName(job.p.fileToAttach, "attachment file");
    refuseNulInFileName(job.p.bookmarksFile, "bookmarks file");
    job.result = merge_rc::BeforeWriter;
    job.fileCount = static_cast<int32_t>(job.entries.size());
    job.inputFolder = inputsFolder(first, baseDir);

    // An input that is the output is recognised by file identity, whatever
    // the spelling of its name.
    job.outIdentity = fileIdentity(job.outFile);
    if (job.outIdentity.exists) {
      for (const auto& e : job.entries) {
        const UnicodeString n = entryFileName(e);
        if (n.empty()) continue;
        if (sameFile(fileIdentity(inputPath(n, job.inputFolder)), job.outIdentity)) {
          job.sameAsOutput = true;
          break;
        }
      }
    }

    job.result = merge_rc::WriterCreate;
    mergeCreateWriter(job);
    job.result = merge_rc::WriterOptions;
    // A portfolio is never linearized; its encryption must not wait for a
    // rewrite step that will not run.
    if (job.p.createCollection == 1) job.p.Lin = false;
    mergeWriterOptions(job);

    job.result = merge_rc::EntryPrologue;
    for (job.curFile = 1; job.curFile <= job.fileCount; ++job.curFile) {
      mergeHandleEntry(job, job.entries[job.curFile - 1]);
      job.checkInputs();
    }
    mergeRemoveUnpacked(job);

    // An abort stops every step at once, so the output may lack pages: the
    // job reports the abort, not an empty output.
    if (job.writer->Aborted()) throw TMergeJobEnd{merge_rc::Aborted};
    if (job.writer->getNumberOfPages() <= 0) {
      job.result = merge_rc::OpenFailed;
      throw TMergeJobEnd{merge_rc::OpenFailed};
    }
    job.result = merge_rc::DocSettings;
    mergeDocumentSettings(job);
    mergeWriteOutput(job);
    if (job.notify.filescallback) job.notify.filescallback(job.fileCount + 1, job.fileCount, 1);

    if (job.writer->Aborted()) job.result = merge_rc::Aborted;
    if (job.writer->getNumberOfPages() <= 0) job.result = merge_rc::OpenFailed;
    const bool ok = job.result == merge_rc::Close;  // the last stage reached
    job.writer.reset();
    if (ok) job.result = merge_rc::OK;
  } catch (const TMergeJobEnd& end) {
    job.result = end.code;
  } catch (const std::exception& e) {
    // An input that changed under the job is an input that cannot be read.
    if (!job.changedInput.empty() || (job.reader && job.reader->inputChanged())) job.result = merge_rc::OpenFailed;
    // A file of the job that cannot be written is an output fault at any
    // stage, never an invalid input.
    else if (dynamic_cast<const EPDFWriteError*>(&e) && !(job.result <= -100 && job.result >= -199))
      job.result = merge_rc::Close;
    try {
      job.obs.jobFailed(exceptionReason(e));
    } catch (...) {
    }
  } catch (...) {
  }
  return job.result;
}

}  // namespace

void TMergeJob::hookEvent() {
  if (eventHooked || !writer) return;
  eventHooked = true;
  if (notify.msgcallback) {
    writer->OnEventChange() = notify.msgcallback;
    notify.msgcallback(writer.get());
  }
}

void TMergeJob::checkInputs() {
  if (changedInput.empty() && !(reader && reader->inputChanged())) return;
  result = merge_rc::OpenFailed;
  if (reader) reader->checkInputUnchanged();
  throw EPDFInputChanged(TInputFile::changedText(changedInput));
}

void TMergeJob::freeReader() noexcept {
  // Nothing refers to a finished input's objects any more (the writer holds
  // copies), so their shells go with the reader.
  {
    TObjectScope scope(inputShells);
    try {
      if (reader && reader->inputChanged() && changedInput.empty()) changedInput = reader->FileName();
      if (writer) writer->endReaderImport();
      reader.reset();
    } catch (...) {
    }
  }
  inputShells.release();
}

TFileIdentity TMergeJob::openedInput() const {
  return fileIdentity(reader ? reader->inputFile() : nullptr, fileName);
}

int32_t mergeFiles(const UnicodeString& inFiles, const UnicodeString& outFile, const UnicodeString& baseDir,
                   const TMERGEparams& params, TNotifyRecord& notify, TMergeObserver* observer) {
  // Its private folders are let go when the last running job ends.
  const TPrivateFolderUse folderUse;
  TMergeObserver quiet;
  TObjectHeap heap;
  TObjectScope scope(heap);
  TMergeJob job(params, notify, observer ? *observer : quiet);

  int32_t result = runJob(job, inFiles, outFile, baseDir);

  // Everything that reads or writes files is closed before the output is
  // put in place (an in-place output replaces one of the inputs).
  job.freeReader();
  try {
    job.writer.reset();
  } catch (...) {
  }
  job.bookmarks.reset();
  mergeRemoveUnpacked(job);

  bool placed = false;
  if (result == merge_rc::OK) {
    try {
      if (job.p.Lin) {
        job.p.removeDuplicates = false;
        job.obs.rewriteStarting();
        job.notify.ErrorMessage.clear();
        result = rewritePDF(job.targetName, job.outFile, job.p, job.notify, TRewriteSource::Prepared, {},
                            [&](const UnicodeString& rewritten) { placeMerge(job, rewritten, 0); });
        // The rewrite catches its failures; their reason is the job's.
        if (result != merge_rc::OK && !job.notify.ErrorMessage.empty()) job.obs.jobFailed(job.notify.ErrorMessage);
      } else {
        mode_t mode = job.sameAsOutput ? job.outIdentity.mode : 0;
        placeMerge(job, job.targetName, mode);
        placed = true;
      }
    } catch (const std::exception& e) {
      result = merge_rc::Close;
      try {
        job.obs.jobFailed(exceptionReason(e));
      } catch (...) {
      }
    }
  }
  if (!placed) deleteQuietly(job.targetName);

  // Inputs are deleted only once the output is safely in place.
  if (result == merge_rc::OK && job.p.deleteFilesAfterMerging) deleteMergedInputs(job);
  return result;
}
