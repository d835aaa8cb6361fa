#include "merge_console_progress.h"

#include <chrono>
#include <system_error>

#include "failure_report.h"
#include "system_errors.h"
#include "temp_files.h"

namespace cli {

TMergeConsoleProgress::TMergeConsoleProgress(TConsole& console, bool verbose)
    : console_(console), verbose_(verbose) {}

TMergeConsoleProgress::~TMergeConsoleProgress() { stopThread(); }

void TMergeConsoleProgress::inputStarting(const UnicodeString& fileName) {
  polled();
  inputReason_.clear();
  // A terminal shows the outcome of the input on the same line; a pipe or a
  // file gets one message a line.
  std::string head = "Merging " + fileName + " - ";
  if (head.size() <= 80) {
    console_.writePart(head);
  } else {
    console_.writeLine("Merging " + fileName + ":");
    console_.writePart("   > ");
  }
  console_.flush();
  progressMaxLength_ = 0;
  if (verbose_) {
    consoleBroken_ = !console_.cursor(progressX_, progressY_);
  } else {
    progressX_ = progressY_ = 0;
    consoleBroken_ = true;
  }
}

void TMergeConsoleProgress::inputMissing(const UnicodeString& fileName, const UnicodeString& laterInFolder,
                                         bool skipping) {
  polled();
  console_.endLine();
  // A folder is there but is no file: saying "not found" would mislead.
  const bool folder = directoryExists(fileName);
  // A later input taken from the first input's folder may well exist in the
  // current directory: the rule is told, or the file seems to be there.
  const std::string where =
      folder || laterInFolder.empty()
          ? ""
          : " (a later input named without a folder is looked for in the first input's folder, " + laterInFolder + ")";
  console_.writeLine((folder ? "Folder, not a file: " : "File not found: ") + fileName + where +
                     (skipping ? " - skipping" : ""));
  refused(fileName, skipping, folder ? "a folder, not a PDF file" : "file not found" + where);
}

void TMergeConsoleProgress::inputError(const UnicodeString&, const UnicodeString& reason) {
  inputReason_ = reason;
}

void TMergeConsoleProgress::inputInvalid(const UnicodeString& fileName, bool skipping) {
  // A file the system would not open (no right to read it) is no fault of
  // its content.
  if (const std::string why = openRefusal(fileName, inputReason_); !why.empty()) {
    console_.writeLine(std::string("cannot open the file") + (skipping ? " - skipping" : ""));
    refused(fileName, skipping, "the file cannot be opened (" + why + ")");
    return;
  }
  console_.writeLine(skipping ? "invalid PDF document - skipping" : "invalid PDF document");
  refused(fileName, skipping,
          inputReason_.empty() ? "invalid PDF document"
                               : "invalid PDF document (" + openFailureCause(fileName, inputReason_) + ")");
}

void TMergeConsoleProgress::inputEmpty(const UnicodeString& fileName, const UnicodeString& reason) {
  console_.writeLine(reason);
  // The line is ended: no progress is drawn over it for this input.
  consoleBroken_ = true;
  warnings_.push_back({fileName, reason});
  // Should the output end without a page, this is why.
  failureReason_ = fileName + ": " + reason;
}

void TMergeConsoleProgress::passwordRefused(const UnicodeString& fileName, bool skipping) {
  console_.writeLine(" Invalid password supplied for " + fileName + (skipping ? " - skipping..." : ""));
  refused(fileName, skipping, kPasswordRefused);
}

void TMergeConsoleProgress::refused(const UnicodeString& fileName, bool skipping, const std::string& reason) {
  if (skipping) skipped_.push_back({fileName, reason});
  else failureReason_ = fileName + ": " + reason;
}

void TMergeConsoleProgress::pagesStarting(int32_t pageCount) {
  polled();
  if (!verbose_) return;
  progressPrefix_ = "page ";
  progressCurrent_ = 1;
  progressTotal_ = pageCount;
  if (pageCount > kThreadedPageCount) startThread();
}

void TMergeConsoleProgress::pageImporting(int32_t page, int32_t) {
  polled();
  if (!verbose_) return;
  if (thread_.joinable()) {
    progressCurrent_.store(page, std::memory_order_relaxed);
    return;
  }
  if (consoleBroken_) return;
  if (!drawnWithinMemory([&] {
        progressPrefix_ = "page " + std::to_string(page) + " of " + std::to_string(progressTotal_.load());
        drawPadded(progressPrefix_, false, false);
      }))
    consoleBroken_ = true;
}

void TMergeConsoleProgress::pagesDone() { stopThread(); }

// Redraws the progress line at its start. A shorter text than the longest one
// drawn is padded with blanks so nothing of the longer one stays visible.
void TMergeConsoleProgress::drawPadded(std::string text, bool lineEnd, bool stepPadding) {
  const int32_t len = static_cast<int32_t>(text.size());
  const int32_t maxLen = progressMaxLength_.load();
  if (len < maxLen) {
    text.append(static_cast<size_t>(stepPadding ? maxLen + 2 - len : maxLen - len + 1), ' ');
  } else {
    progressMaxLength_ = len;
  }
  bool ok = console_.moveCursor(progressX_, progressY_);
  ok = ok && (lineEnd ? console_.writeLine(text) : console_.write(text));
  ok = ok && console_.flush();
  if (!ok) consoleBroken_ = true;
}

void TMergeConsoleProgress::drawFromThread() {
  if (consoleBroken_) return;
  if (!drawnWithinMemory([this] { drawThreadText(); })) consoleBroken_ = true;
}

void TMergeConsoleProgress::drawThreadText() {
  const int32_t total = progressTotal_.load();
  const int32_t current = progressCurrent_.load(std::memory_order_relaxed);
  if (total > 0) {
    std::string text = progressPrefix_ + std::to_string(current) + " of " + std::to_string(total) + " - " +
                       std::to_string(static_cast<int64_t>(current) * 100 / total) + "%";
    drawPadded(std::move(text), false, false);
  } else {
    const int32_t len = static_cast<int32_t>(progressPrefix_.size());
    if (len > progressMaxLength_) progressMaxLength_ = len;
    bool ok = console_.moveCursor(progressX_, progressY_) && console_.write(progressPrefix_) && console_.flush();
    if (!ok) consoleBroken_ = true;
  }
}

// A thread that cannot start (no memory, or the system's limit of threads)
// leaves the input without progress, told once on its line; the merge goes on.
void TMergeConsoleProgress::startThread() {
  stopThread();
  stopRequested_ = false;
  if (consoleBroken_) return;
  int err = 0;  // none: its memory ran out
  try {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(stopMutex_);
      while (!stopRequested_ && !consoleBroken_) {
        lock.unlock();
        drawFromThread();
        lock.lock();
        stopSignal_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopRequested_; });
      }
    });
    return;
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error& e) {
    err = e.code().value();
  }
  consoleBroken_ = true;
  (void)drawnWithinMemory([&] {
    console_.writeLine(std::string("progress display off: its thread cannot start (") +
                       (err != 0 ? systemErrorText(err) : "out of memory") + ")");
  });
}

// Tells the thread to end and waits for it, so the run draws alone afterwards.
void TMergeConsoleProgress::stopThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopRequested_ = true;
  }
  stopSignal_.notify_all();
  thread_.join();
}

void TMergeConsoleProgress::stepStarting(const char* text) {
  polled();
  if (!verbose_ || consoleBroken_) return;
  if (!drawnWithinMemory([&] {
        progressPrefix_ = text;
        drawPadded(text, false, true);
      }))
    consoleBroken_ = true;
}

void TMergeConsoleProgress::inputDone() {
  if (!verbose_ || consoleBroken_) return;
  if (!drawnWithinMemory([&] {
        progressPrefix_ = "done.";
        drawPadded(progressPrefix_, true, true);
      }))
    consoleBroken_ = true;
}

// Told once the job is done, with the other warnings.
void TMergeConsoleProgress::inputKept(const UnicodeString& fileName, const UnicodeString& reason) {
  warnings_.push_back({fileName, reason});
}

void TMergeConsoleProgress::outputWarning(const UnicodeString& fileName, const UnicodeString& reason) {
  warnings_.push_back({fileName, reason});
}

void TMergeConsoleProgress::tempLeft(const UnicodeString& folder, const UnicodeString& reason) {
  tempsLeft_.push_back({folder, reason});
}

// The program reports the cause once, after its error line (failure_report.h);
// writing it here as well would show it twice.
void TMergeConsoleProgress::jobFailed(const UnicodeString& message) {
  stopThread();
  failureReason_ = message;
}

void TMergeConsoleProgress::rewriteStarting() {
  if (verbose_) console_.writeLine("Optimizing output PDF for fast web view");
}

}  // namespace cli
