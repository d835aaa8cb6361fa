// Per entry of the input list: finding and opening the input, portfolio
// decisions and the page import.
#include <algorithm>
#include <new>

#include "input_file.h"
#include "input_spec.h"
#include "interrupts.h"
#include "job_text.h"
#include "merge_job.h"
#include "pdf_portfolio.h"
#include "system_errors.h"
#include "temp_files.h"

namespace {

bool hasFolder(const UnicodeString& name) { return name.find('/') != std::string::npos; }

// Called before an input is told as bad. A stop (a signal, or the writer's
// abort) cuts an input's reading short, and what it left looks like a damaged
// file: the job ends as stopped instead, and the input is neither refused nor
// skipped.
void stopBeforeRefusing(const TMergeJob& job) {
  stopIfInterrupted();
  if (job.aborted()) throw TMergeJobEnd{merge_rc::Aborted};
}

// Ends the entry for an input that cannot be used: skipped with SkipErrors,
// otherwise the end of the job with that code.
void refuseInput(TMergeJob& job, int32_t code) {
  job.freeReader();
  if (job.p.SkipErrors) return;
  throw TMergeJobEnd{code};
}

// The claim is settled after the last input (mergeDocumentSettings). Until
// then the writer takes the part of an opened input that may still share
// the claim of those taken so far: the header is written with the part's
// version, and a part-1 output has no object streams from the start.
void pdfaFacts(TMergeJob& job) {
  TPDFWriter& w = *job.writer;
  const TPDFReader& r = *job.reader;
  const TMergePdfaClaim& claim = job.pdfa;
  const bool fits = mergePdfaWanted(job.p) && r.isPDFA && !pdfaPartVersion(r.PDFA_part).empty() &&
                    (!claim.taken() || (claim.holds() && claim.part() == r.PDFA_part));
  if (!fits) {
    mergePdfaWriterOff(job);
    return;
  }
  if (!w.PDFA()) {
    job.versionBeforePdfa = w.PDFVersion();
    if (w.PDFExtensionLevel() > 0) job.versionBeforePdfa += "_" + std::to_string(w.PDFExtensionLevel());
  }
  w.setPDFA(true);
  w.setPDFA_part(r.PDFA_part);
  w.setPDFVersion(pdfaPartVersion(r.PDFA_part));
  // PDF/A-1 forbids object streams; switch them off while nothing has been
  // imported yet.
  if (r.PDFA_part == "1" && w.getNumberOfPages() == 0) w.setCompressObjects(false);
}

void writeHeaderOnce(TMergeJob& job) {
  if (!job.writer->step_writeHeader) {
    job.writer->writeHeader();
    job.headerVersion = job.writer->PDFVersion();
  }
}

void prepareOpenedReader(TMergeJob& job) {
  job.reader->setLoadAllPDFStreamsToMemory(true);
  job.writer->initReaderImport(job.reader.get());
}

void importPage(TMergeJob& job, int32_t page, int32_t pageCount) {
  job.obs.pageImporting(page, pageCount);
  job.writer->importPageObjects(job.reader.get(), page, nullptr, false);
}

// Steps from the portfolio-output decision to the end of the input.
void importDocument(TMergeJob& job) {
  TMERGEparams& p = job.p;
  job.result = merge_rc::PortfolioAdd;
  if (p.createCollection == 1) {
    p.Lin = false;
    writeHeaderOnce(job);
    // A parsed input is taken as parsed, not as its name leads by now.
    addFileToCollection(*job.writer, job.fileName, job.reader ? job.reader->inputFile().get() : nullptr);
    job.freeReader();
    return;
  }
  TPDFWriter& w = *job.writer;
  job.fullFile = job.pages.size() == 1 && job.pages[0] == 0;
  w.flushBuffer();
  const int32_t pageCount = job.reader->getNumberOfPages();
  job.prevPages = w.getNumberOfPages();
  job.result = merge_rc::PageImport;
  job.obs.pagesStarting(pageCount);
  // The pages in the order they come, known before the first: a page's own
  // actions may lead to any of them.
  std::vector<int32_t> order;
  int32_t lastPage = 0;
  for (size_t i = 0; i < job.pages.size(); ++i) {
    const int32_t n = job.pages[i];
    if (n > 0) {
      lastPage = n;
      if (n <= pageCount) {
        order.push_back(n);
      } else if (i == 0) {
        lastPage = pageCount;
        order.push_back(pageCount);
      }
    } else {
      for (int32_t pg = lastPage + 1; pg <= pageCount; ++pg) order.push_back(pg);
    }
  }
  w.planPageImport(job.reader.get(), order);
  for (int32_t n : order) {
    if (job.aborted()) {
      job.reader->Abort();
      break;
    }
    importPage(job, n, pageCount);
  }
  job.obs.pagesDone();
  w.flushBuffer();
  // An entry whose name holds no ".pdf" (any case) selects no pages; its
  // document-level parts are still merged, and the job fails only when the
  // output ends up without a page.
  if (job.pages.empty()) {
    job.obs.inputEmpty(job.shownName, "no pages imported (the name holds no .pdf)");
  } else if (w.getNumberOfPages() == job.prevPages && !job.aborted()) {
    // A page tree that counts pages but yields none: the entry failed.
    job.result = merge_rc::OpenFailed;
    job.obs.inputInvalid(job.shownName, p.SkipErrors);
    refuseInput(job, merge_rc::OpenFailed);
    return;
  }
  mergeDocumentParts(job);
}

// The next file unpacked from an input portfolio, following the portfolio
// entry's own page list; false when there is none.
bool nextUnpacked(TMergeJob& job, UnicodeString& candidate) {
  for (;;) {
    if (job.selK >= job.selection.size() || job.selM >= job.unpackedFiles.size()) return false;
    const int32_t s = job.selection[job.selK];
    if (s > 0) {
      job.selM = static_cast<size_t>(s - 1);
      if (job.selM >= job.unpackedFiles.size()) return false;
      candidate = job.unpackedFiles[job.selM];
      ++job.selK;
    } else {
      candidate = job.unpackedFiles[job.selM];
      ++job.selM;
    }
    if (!candidate.empty() && fileExists(candidate)) return true;
  }
}

// A member that cannot be merged ends the job, whatever SkipErrors says.
[[noreturn]] void memberFailed(TMergeJob& job, const UnicodeString& member, const std::string& reason) {
  stopBeforeRefusing(job);
  job.obs.jobFailed(member + ": " + reason);
  throw TMergeJobEnd{merge_rc::PortfolioUnpack};
}

void mergeUnpacked(TMergeJob& job, const UnicodeString& password) {
  const UnicodeString portfolio = job.fileName;
  UnicodeString candidate;
  while (nextUnpacked(job, candidate)) {
    job.freeReader();
    job.result = merge_rc::PortfolioUnpack;
    const UnicodeString member = portfolioMemberName(portfolio, candidate.substr(candidate.rfind('/') + 1));
    try {
      job.reader = std::make_unique<TPDFReader>(candidate, password, false, -1, false, 1);
    } catch (const EPDFOutOfFiles& e) {
      memberFailed(job, member, "cannot be opened: " + e.cause);
    } catch (const EPDFSystemError&) {
      throw;  // a read the system refused is no fault of the member
    } catch (const std::bad_alloc&) {
      throw;  // memory that ran out is no fault of the member
    } catch (const EPDFError& e) {
      // The reader's reason, told once and in words about the member.
      std::string reason = openFailureCause(candidate, e.what());
      for (size_t at; (at = reason.find(candidate)) != std::string::npos;) reason.replace(at, candidate.size(), member);
      memberFailed(job, member, "invalid PDF document (" + reason + ")");
    }
    // The member's file goes with the unpack folder when the entry is done:
    // a parked descriptor could never be had again for its held streams.
    if (const auto file = job.reader->inputFile()) file->keepOpen();
    prepareOpenedReader(job);
    if (job.reader->isEncrypted() && job.reader->hasUserPassword() && !job.reader->checkUserPassword(password))
      memberFailed(job, member, kPasswordRefused);
    pdfaFacts(job);
    job.fileName = candidate;
    job.shownName = member;
    job.pages = {0};
    importDocument(job);
  }
}

// A page list that stopped short before the count it selects from was known
// is read again with its ranges cut to `limit`; one still too long ends the
// job rather than lose its entries.
void cutPagesTo(TMergeJob& job, const UnicodeString& entry, int32_t limit) {
  if (!pageListTooLong(job.pages)) return;
  job.pages.clear();
  UnicodeString password, title;
  parseMergeFileSpec(entry, job.pages, password, title, limit);
  if (pageListTooLong(job.pages)) throw EPDFError(job.shownName + ": " + pageListTooLongReason(limit));
}

}  // namespace

void mergeRemoveUnpacked(TMergeJob& job) noexcept {
  if (!job.unpackFolder.empty()) {
    // What stays is whole copies of the members: the job's result stands,
    // but the user hears where they lie and why.
    const int err = deleteFolder(job.unpackFolder, true);
    if (err != 0) {
      try {
        job.obs.tempLeft(job.unpackFolder, "the members unpacked from a portfolio are left in this temporary folder: "
                                           "it could not be removed (" + systemErrorText(err) + ")");
      } catch (...) {
      }
    }
  }
  job.unpackFolder.clear();
  job.unpackedFiles.clear();
  job.unpackPending = false;
}

void mergeHandleEntry(TMergeJob& job, const UnicodeString& rawEntry) {
  TObjectScope inputScope(job.inputShells);
  TMERGEparams& p = job.p;
  mergeRemoveUnpacked(job);

  job.pages.clear();
  const UnicodeString entry = trimEntry(rawEntry);
  UnicodeString name = entry;
  if (isPdfSpec(entry)) name = parseMergeFileSpec(entry, job.pages, job.password, job.title);

  int32_t maxPage = -1;
  if (!job.pages.empty()) {
    // A list cut short does not know the last page it needs: every page is read.
    maxPage = pageListTooLong(job.pages) || std::find(job.pages.begin(), job.pages.end(), 0) != job.pages.end()
                  ? 0
                  : *std::max_element(job.pages.begin(), job.pages.end());
  }

  if (name.empty()) return;  // an empty entry names no file
  const bool inFirstFolder = !hasFolder(name) && job.curFile > 1;
  name = inputPath(name, job.inputFolder);
  if (!fileExists(name)) {
    // A named input that is missing is an error, never silently dropped
    // while the job reports success.
    job.obs.inputMissing(name, inFirstFolder ? job.namedInputFolder : UnicodeString(), p.SkipErrors);
    if (p.SkipErrors) return;
    throw TMergeJobEnd{merge_rc::OpenFailed};
  }
  job.fileName = name;
  job.shownName = name;
  if (trimEntry(job.password).empty()) job.password = p.User;

  job.hookEvent();
  if (job.notify.filescallback) job.notify.filescallback(job.curFile, job.fileCount, 1);
  if (job.title.empty() && job.bookmarks)
    job.title = job.bookmarks->readStreamLine();

  if (p.createCollection == 1 && !isValidPDFFile(name)) {
    job.readInputs.push_back(job.openedInput());
    importDocument(job);
    return;
  }

  job.obs.inputStarting(name);
  job.result = merge_rc::OpenFailed;
  try {
    job.reader = std::make_unique<TPDFReader>(name, job.password, false, maxPage, false, 1);
  } catch (const EPDFSystemError&) {
    // A read the system refused, a limit reached, an input that changed:
    // never a bad input, never skipped; the job fails with the reason.
    throw;
  } catch (const std::bad_alloc&) {
    throw;  // so is memory that ran out
  } catch (const EPDFError& e) {
    stopBeforeRefusing(job);
    job.obs.inputError(name, e.what());
    // A refused password is reported as such, not as an unreadable file.
    if (readerRefusedPassword(e.what())) {
      job.result = merge_rc::Password;
      job.obs.passwordRefused(name, p.SkipErrors);
      refuseInput(job, merge_rc::Password);
      return;
    }
    job.obs.inputInvalid(name, p.SkipErrors);
    refuseInput(job, merge_rc::OpenFailed);
    return;
  }
  job.obs.inputOpened(name);
  job.readInputs.push_back(job.openedInput());
  if (p.Ver.empty() && job.curFile == 1) {
    p.Ver = job.reader->PDFVersion();
    if (job.reader->PDFExtensionLevel() > 0) {
      p.Ver += ' ';
      p.Ver += std::to_string(job.reader->PDFExtensionLevel());
    }
    job.writer->setPDFVersion(p.Ver);
    mergeApplyCipherVersion(job);
  }
  // The password is checked before the page count: a document whose password
  // was refused has not read its pages and would otherwise look empty.
  job.result = merge_rc::Password;
  if (job.reader->isEncrypted() && job.reader->hasUserPassword() && !job.reader->checkUserPassword(job.password)) {
    stopBeforeRefusing(job);
    job.obs.passwordRefused(name, p.SkipErrors);
    refuseInput(job, merge_rc::Password);
    return;
  }
  job.result = merge_rc::OpenFailed;
  if (job.reader->getNumberOfPages() <= 0) {
    stopBeforeRefusing(job);
    job.obs.inputInvalid(name, p.SkipErrors);
    refuseInput(job, merge_rc::OpenFailed);
    return;
  }

  job.result = merge_rc::PostOpen;
  prepareOpenedReader(job);
  // The portfolio decision comes before the PDF/A facts and the header: a
  // portfolio output drops Lin, and the encryption and object streams that
  // Lin held back must be in place before anything is written.
  if (job.firstInput && p.createCollection == -1) {
    p.createCollection = job.reader->isCollection() ? 1 : 0;
    if (p.createCollection == 1 && p.Lin) {
      p.Lin = false;
      mergeProtectionOptions(job);
    }
  }
  pdfaFacts(job);
  writeHeaderOnce(job);

  if (p.createCollection == 1 && job.reader->isCollection()) {
    p.Lin = false;
    job.result = merge_rc::PortfolioMerge;
    importCollection(*job.writer, *job.reader);
    job.freeReader();
    return;
  }
  job.result = merge_rc::PortfolioUnpack;
  if (p.createCollection == 0 && job.reader->isCollection()) {
    job.unpackFolder = createPrivateTempDir();
    TWideStringArray files;
    try {
      files = extractPortfolioFiles(*job.reader, job.unpackFolder);
    } catch (const EPortfolioMember& e) {
      const std::string what = portfolioMemberName(name, e.member) + ": cannot be unpacked (" + e.what() + ")";
      if (e.writeFault) throw EPDFWriteError(what);
      throw EPDFError(what);
    } catch (const EPDFWriteError& e) {
      // The folder the members go to failed: it is named, and so is the
      // portfolio the job was unpacking.
      throw EPDFWriteError(name + ": its members cannot be unpacked: " + e.what());
    }
    // A member cut short by a change of the portfolio must not be dropped.
    job.checkInputs();
    if (job.aborted()) return;
    if (!files.empty()) {
      // The list selects members here; the first number past them ends it.
      cutPagesTo(job, entry, static_cast<int32_t>(std::min<size_t>(files.size(), INT32_MAX - 1)) + 1);
      job.unpackedFiles = std::move(files);
      job.unpackPending = true;
      job.selection = job.pages;
      job.selK = job.selM = 0;
      const UnicodeString password = job.password;
      mergeUnpacked(job, password);
      return;
    }
  }
  cutPagesTo(job, entry, job.reader->getNumberOfPages());
  if (pagesListed(job.pages, job.reader->getNumberOfPages()) > static_cast<int64_t>(kMaxPageListItems))
    throw EPDFError(job.shownName + ": " + pageListTooManyPagesReason(job.reader->getNumberOfPages()));
  importDocument(job);
}
