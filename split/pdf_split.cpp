// The frame of one split job: the input and output paths, the page groups
// (by counts, by a page list, or by bookmarks), the part loop, placing each
// part, result codes and clean-up.
#include "pdf_split.h"

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "input_spec.h"
#include "job_text.h"
#include "pdf_rewrite.h"
#include "pdf_types.h"
#include "split_job.h"
#include "system_errors.h"
#include "temp_files.h"

namespace {

bool hasFolder(const UnicodeString& name) { return name.find('/') != std::string::npos; }

UnicodeString fileNamePart(const UnicodeString& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void openReader(TSplitJob& job, int32_t lastPage) {
  auto& r = job.reader;
  // A refused password fails the open for every revision (revisions 5 and 6
  // open without their catalog and ask for the check), in the merge's words.
  try {
    r = std::make_unique<TPDFReader>(job.inFile, job.p.User, false, lastPage, false, 1);
  } catch (const EPDFError& e) {
    if (readerRefusedPassword(e.what())) throw EPDFError(kPasswordRefused);
    throw;
  }
  if (r->isEncrypted() && r->hasUserPassword() && !r->checkUserPassword(job.p.User))
    throw EPDFError(kPasswordRefused);
  if (job.notify.msgcallback) {
    r->OnEventChange() = job.notify.msgcallback;
    job.notify.msgcallback(r.get());
  }
  r->setLoadAllPDFStreamsToMemory(true);
  // Link fixing leaves a link to a page of its own part as it is: one that
  // names its destination keeps the name, which the part's name tree holds.
  r->convertNamesToDestinations = !(job.p.FixLinks && !job.p.removeAnnotations);
  // A part never replaces the file that was parsed, whatever the input's
  // name leads to by now (another process may rename files meanwhile).
  job.inputIdentity = fileIdentity(r->inputFile(), job.inFile);
  job.pageCount = r->getNumberOfPages();
  // A page tree read to its end counts its pages itself: a Count that a
  // damaged file declares must not size the work.
  if (lastPage < 0 && r->PageRefs && r->PageRefs->pagesRead)
    job.pageCount = std::min<int32_t>(job.pageCount, static_cast<int32_t>(r->PageRefs->refsn.size()));
  // A tree in which no page can be read keeps its declared Count: nothing
  // of it is there to split.
  if (r->getNumberOfPagesFound() == 0) job.pageCount = 0;
}

void prepareImportMarks(TPDFReader& r) {
  if (r.auxXref.empty()) r.auxXref.assign(r.xref.size() / 2 + 1, 0xFF);
}

void bookmarkGroups(TSplitJob& job) {
  job.result = split_rc::BkOpen;
  openReader(job, -1);
  TPDFReader& r = *job.reader;
  job.result = split_rc::BkNameTrees;
  importNameTrees(&r, nullptr, true);
  if (!r.Outlines) {
    job.result = split_rc::NoBookmarks;
    throw EPDFError("Input file " + job.inFile + " contains no bookmarks!");
  }
  prepareImportMarks(r);
  // A name made from a title is cut to what the output folder holds before
  // names are made unique; a name the user gave is not.
  if (job.p.BkNames) job.bkNames.setMaxBytes(bookmarkNameRoom(job.templateName, job.nameMax));
  job.result = split_rc::BkOutlines;
  r.readOutlines(true);
  job.result = split_rc::BkWalk;
  collectBookmarkGroups(job);
  job.result = split_rc::BkGroups;
  finishBookmarkGroups(job);
}

// A page list that stopped short before the page count was known is read
// again with its ranges cut to the document; one still too long fails.
void cutPageListToDocument(TSplitJob& job) {
  if (!pageListTooLong(job.pageList) && !pageListTooLong(job.specSizes)) return;
  job.pageList.clear();
  job.specSizes.clear();
  RawByteString pw, bk;
  parseFileSpec(job.spec, job.pageList, job.specSizes, pw, bk, job.pageCount);
  if (pageListTooLong(job.pageList) || pageListTooLong(job.specSizes)) {
    job.result = split_rc::Setup;
    throw EPDFError("The input " + job.inFile + " cannot be split: " + pageListTooLongReason(job.pageCount));
  }
}

void pageGroups(TSplitJob& job) {
  job.result = split_rc::PgOpen;
  // A list cut short does not know the last page it needs: every page is read.
  const bool cutShort = pageListTooLong(job.pageList);
  openReader(job, cutShort ? -1 : TPageSelection(job.pageList).lastPageNeeded());
  TPDFReader& r = *job.reader;
  cutPageListToDocument(job);
  const TPageSelection selection(job.pageList);

  job.result = split_rc::PgSizes;
  TIntegerArray sizes;
  const UnicodeString pages = trimEntry(job.p.pages);
  if (!pages.empty()) {
    RawByteString name, pw, bk;
    parseFileSpecAnsi("test.pdf(" + pages + ")", name, sizes, pw, bk, job.pageCount);
    if (pageListTooLong(sizes))
      throw EPDFError("The list of pages per part cannot be used: " + pageListTooLongReason(job.pageCount));
  } else if (!job.specSizes.empty()) {
    sizes = job.specSizes;
  } else {
    sizes = {1};
  }

  job.result = split_rc::PgGrouping;
  // Pages past those the reader read are never selected: a page count that
  // a damaged file declares must not turn into as many steps.
  const int32_t last = job.pageCount;
  int32_t readable = last;
  if (selection.lastPageNeeded() > 0) readable = std::min(last, selection.lastPageNeeded());
  size_t s = 0;
  int32_t c = 0;
  for (int32_t p = 1; p <= readable; ++p) {
    if (!selection.contains(p)) continue;
    if (c == 0) {
      job.groups.emplace_back();
      c = 1;
    }
    if (c == sizes[s] || p == last) {
      job.groups.back().push_back(p);
      c = 0;
      s = (s + 1) % sizes.size();
    } else {
      job.groups.back().push_back(p);
      ++c;
    }
  }

  if (!job.groups.empty()) {
    job.result = split_rc::PgNameTrees;
    importNameTrees(&r, nullptr, true);
    prepareImportMarks(r);
    if (!job.p.removeOutlines) {
      job.result = split_rc::PgOutlines;
      r.readOutlines(true);
    }
  }
}

void indexPages(TSplitJob& job) {
  int32_t highest = 0;
  for (const TIntegerArray& g : job.groups)
    for (int32_t p : g) highest = std::max(highest, p);
  job.pagePart.assign(static_cast<size_t>(highest) + 1, 0);
  job.pagePlace.assign(job.pagePart.size(), 0);
  for (size_t g = 0; g < job.groups.size(); ++g) {
    const TIntegerArray& group = job.groups[g];
    for (size_t k = 0; k < group.size(); ++k) {
      const int32_t page = group[k];
      if (page < 1 || static_cast<size_t>(page) >= job.pagePart.size() || job.pagePart[page] != 0) continue;
      job.pagePart[page] = static_cast<int32_t>(g + 1);
      job.pagePlace[page] = static_cast<int32_t>(k + 1);
    }
  }
}

void makeRewriteRecord(TSplitJob& job) {
  const TSPLITparams& s = job.p;
  TMERGEparams& m = job.rewrite;
  initMergeParams(m);
  m.Ver = s.Ver;
  m.Lin = s.Lin;
  m.User = s.User;
  m.removeAnnotations = s.removeAnnotations;
  m.removeAcroForms = s.removeAcroForms;
  m.removePageLabels = s.removePageLabels;
  m.removeLayers = s.removeLayers;
  m.removeNamedDests = s.removeNamedDests;
  m.removeArticleThreads = s.removeArticleThreads;
  m.removeTaggedInfo = s.removeTaggedInfo;
  m.removeEmbeddedFiles = s.removeEmbeddedFiles;
  m.doNotImportOriginal = s.removeOutlines;
  m.encrypt = s.encrypt;
  m.ownerPwd = s.ownerPwd;
  m.userPwd = s.userPwd;
  m.aes = s.aes;
  m.encryptKeyLength = s.encryptKeyLength;
  m.encryptMeta = s.encryptMeta;
  m.encryptOnlyAttachments = s.encryptOnlyAttachments;
  m.perms = s.perms;
  m.hideMenuBar = s.hideMenuBar;
  m.hideToolbar = s.hideToolbar;
  m.hideWindowUI = s.hideWindowUI;
  m.fitWindow = s.fitWindow;
  m.centerWindow = s.centerWindow;
  m.displayDocTitle = s.displayDocTitle;
  m.openAtPage = s.openAtPage;
  m.openMagn = s.openMagn;
  m.pageMode = s.pageMode;
  m.pageLayout = s.pageLayout;
  m.docAuthor = s.docAuthor;
  m.docTitle = s.docTitle;
  m.docSubject = s.docSubject;
  m.docKeywords = s.docKeywords;
  m.originTool = s.originTool;
  m.COS = s.COS;
  m.preservePDFA = s.preservePDFA;
  m.Verbose = s.Verbose;
}

// A part refused because it would replace the input.
class EInputAsPart : public EPDFError {
 public:
  using EPDFError::EPDFError;
};

EInputAsPart inputAsPart(const TSplitJob& job, const UnicodeString& outFile, const char* consequence) {
  return EInputAsPart("The part " + outFile + " would replace the input file " + job.inFile +
                      "; give another folder or output name; " + consequence);
}

// A part never replaces its input, whatever spells its name (a link, the
// folder by another path, a hard link): the pages it leaves out would be
// lost. A name that does not exist yet cannot be the input.
void refuseInputAsPart(const TSplitJob& job, const UnicodeString& outFile, const char* consequence) {
  if (sameFile(fileIdentity(outFile), job.inputIdentity)) throw inputAsPart(job, outFile, consequence);
}

// Puts a finished part in place. The placing itself keeps the rule: it
// replaces only the file its own check saw, and that never when it is the
// input, so the input renamed onto the part's name at any moment is never
// lost. tmpFile is placed or removed.
void placePart(const TSplitJob& job, const UnicodeString& tmpFile, const UnicodeString& outFile) {
  static constexpr const char* kConsequence = "this part and those after it were not written";
  try {
    placeOutput(tmpFile, outFile, 0, [&](const TOutputPlace& seen) {
      if (sameFile(seen.file(), job.inputIdentity)) throw inputAsPart(job, outFile, kConsequence);
    });
  } catch (const EOutputTaken& e) {
    if (sameFile(foundFile(e), job.inputIdentity)) throw inputAsPart(job, outFile, kConsequence);
    throw;
  }
}

void runParts(TSplitJob& job) {
  for (job.current = 0; job.current < static_cast<int32_t>(job.groups.size()); ++job.current) {
    const UnicodeString outFile = job.outFolder + job.outNames[static_cast<size_t>(job.current)];
    int32_t partResult = split_rc::OK;
    {
      // What the part frees of the reader's objects goes when the part ends;
      // nothing of the reader points into it by then.
      TObjectHeap partHeap;
      TObjectScope scope(partHeap);
      try {
        partResult = writePart(job, outFile);
        // Pages read from a file that changed meanwhile lack what was cut off.
        job.reader->checkInputUnchanged();
      } catch (...) {
        undoLinkEdits(job);
        job.writer.reset();  // before the part's heap goes
        throw;
      }
      undoLinkEdits(job);
    }
    job.result = split_rc::Close;
    // Checked again at placing: the folder may have changed since the parts
    // were named.
    if (partResult == split_rc::OK) refuseInputAsPart(job, outFile, "this part and those after it were not written");
    if (job.p.Lin) {
      const UnicodeString tmp = job.writerFile;
      job.writerFile.clear();
      if (partResult == split_rc::OK) {
        // A part the placing refuses ends the job as on the plain route; the
        // rewrite reports any other failure of its placing as its own.
        std::exception_ptr refused;
        partResult = rewritePDF(tmp, outFile, job.rewrite, job.notify, TRewriteSource::Prepared, {},
                                [&](const UnicodeString& rewritten) {
                                  try {
                                    placePart(job, rewritten, outFile);
                                  } catch (const EOutputTaken&) {
                                    refused = std::current_exception();
                                    throw;
                                  } catch (const EInputAsPart&) {
                                    refused = std::current_exception();
                                    throw;
                                  }
                                });
        if (refused) {
          deleteFileQuiet(tmp);
          std::rethrow_exception(refused);
        }
      }
      deleteFileQuiet(tmp);
    } else if (partResult == split_rc::OK) {
      const UnicodeString tmp = job.writerFile;
      job.writerFile.clear();
      placePart(job, tmp, outFile);
    } else {
      deleteFileQuiet(job.writerFile);
      job.writerFile.clear();
    }
    if (partResult != split_rc::OK && job.firstFailure == 0) job.firstFailure = partResult;
    job.result = partResult;
  }
}

int32_t runJob(TSplitJob& job, const UnicodeString& inFile, const UnicodeString& outPath,
               const UnicodeString& baseDir) {
  RawByteString pw, bk;
  job.spec = inFile;
  job.inFile = parseFileSpec(inFile, job.pageList, job.specSizes, pw, bk);
  refuseNulInFileName(job.inFile, "input file");
  refuseNulInFileName(outPath, "output");

  const UnicodeString base = baseDir.empty() || baseDir.back() == '/' ? baseDir : baseDir + "/";
  if (!hasFolder(job.inFile)) job.inFile = base + job.inFile;
  UnicodeString out = outPath;
  // A name that is an existing folder is that folder, with or without its
  // trailing "/"; any other name without a folder is dropped.
  const UnicodeString named = hasFolder(out) ? out : base + out;
  if (!out.empty() && out.back() != '/' && directoryExists(named)) out = named + "/";
  if (!hasFolder(out)) out = base;
  if (out.empty() || out.back() == '/') out += fileNamePart(job.inFile);
  const size_t slash = out.rfind('/');
  job.outFolder = slash == std::string::npos ? UnicodeString() : out.substr(0, slash + 1);
  job.templateName = out.substr(slash == std::string::npos ? 0 : slash + 1);
  if (job.p.BkSplit && job.p.BkNames) job.nameMax = fileNameMax(job.outFolder);

  if (job.p.BkSplit) bookmarkGroups(job);
  else pageGroups(job);

  std::erase_if(job.groups, [](const TIntegerArray& g) { return g.empty(); });
  if (job.groups.empty()) {
    job.result = split_rc::NoPages;
    throw EPDFError("No pages to split!");
  }

  job.result = split_rc::Setup;
  job.isPDFA = job.reader->isPDFA;
  if (job.p.Lin) makeRewriteRecord(job);
  const TPartNaming naming{job.templateName, job.p.BkSplit && job.p.BkNames, job.p.pages == "0", job.nameMax};
  job.outNames = makeOutputNames(naming, job.groups, job.bkNames.names());
  job.obs.partsNamed(job.outFolder, job.outNames);
  for (const UnicodeString& name : job.outNames) refuseInputAsPart(job, job.outFolder + name, "nothing was written");
  indexPages(job);

  runParts(job);
  return job.firstFailure != 0 ? job.firstFailure : job.result;
}

}  // namespace

int32_t splitFile(const UnicodeString& inFile, const UnicodeString& outPath, const UnicodeString& baseDir,
                  const TSPLITparams& params, TNotifyRecord& notify, TSplitObserver* observer) {
  // Its private folders are let go when the last running job ends.
  const TPrivateFolderUse folderUse;
  TSplitObserver quiet;
  TObjectHeap heap;
  TObjectScope scope(heap);
  TSplitJob job(params, notify, observer ? *observer : quiet);
  job.obs.runStarting();

  int32_t result = split_rc::Setup;
  UnicodeString failure;
  bool failed = false;
  try {
    result = runJob(job, inFile, outPath, baseDir);
  } catch (const std::exception& e) {
    failed = true;
    failure = exceptionReason(e);
    result = job.result;
  } catch (...) {
    failed = true;
    result = job.result;
  }

  try {
    job.writer.reset();
  } catch (...) {
  }
  if (!job.writerFile.empty()) deleteFileQuiet(job.writerFile);
  job.reader.reset();

  if (failed) {
    if (result == split_rc::OK) result = split_rc::Setup;
    // A part that failed before the one that ended the job keeps its code.
    if (job.firstFailure != 0) result = job.firstFailure;
    job.obs.jobFailed(failure);
  } else {
    job.obs.runDone();
  }
  return result;
}
