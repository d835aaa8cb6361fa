// The merge console program's screen: the "Merging" line per input, message
// lines, and in verbose mode a progress line redrawn in place. Inputs of more
// than 1000 pages have their page progress drawn by a background thread every
// 200 ms, so the page loop only stores an integer per page.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "pdf_merge.h"

namespace cli {

class TMergeConsoleProgress : public TMergeObserver {
 public:
  TMergeConsoleProgress(TConsole& console, bool verbose);
  ~TMergeConsoleProgress() override;

  void inputStarting(const UnicodeString& fileName) override;
  void inputMissing(const UnicodeString& fileName, const UnicodeString& laterInFolder, bool skipping) override;
  void inputError(const UnicodeString& fileName, const UnicodeString& reason) override;
  void inputInvalid(const UnicodeString& fileName, bool skipping) override;
  void inputEmpty(const UnicodeString& fileName, const UnicodeString& reason) override;
  void passwordRefused(const UnicodeString& fileName, bool skipping) override;
  void pagesStarting(int32_t pageCount) override;
  void pageImporting(int32_t page, int32_t pageCount) override;
  void pagesDone() override;
  void stepStarting(const char* text) override;
  void inputDone() override;
  void inputKept(const UnicodeString& fileName, const UnicodeString& reason) override;
  void outputWarning(const UnicodeString& fileName, const UnicodeString& reason) override;
  void tempLeft(const UnicodeString& folder, const UnicodeString& reason) override;
  void jobFailed(const UnicodeString& message) override;
  void rewriteStarting() override;

  static constexpr int32_t kThreadedPageCount = 1000;

  // What the run told about its failures, for the line that follows the
  // program's error line: the last reason a failing job gave (empty when it
  // gave none), and every input it skipped with the reason.
  struct Skipped {
    std::string name;
    std::string reason;
  };
  const std::string& failureReason() const { return failureReason_; }
  const std::vector<Skipped>& skipped() const { return skipped_; }
  // Inputs that were merged without pages, and inputs kept that the job was
  // to delete, with the reason (warnings).
  const std::vector<Skipped>& warnings() const { return warnings_; }
  // Temporary folders the job could not remove, with what it put there and
  // why: told whether the job succeeded or not.
  const std::vector<Skipped>& tempsLeft() const { return tempsLeft_; }

  // Called at every hook: lets the program stop the job (a signal asked it to).
  std::function<void()> poll;

 private:
  void polled() {
    if (poll) poll();
  }
  void refused(const UnicodeString& fileName, bool skipping, const std::string& reason);
  void drawPadded(std::string text, bool lineEnd, bool stepPadding);
  void drawFromThread();
  void drawThreadText();
  void startThread();
  void stopThread();

  TConsole& console_;
  const bool verbose_;
  // Shared with the progress thread.
  std::atomic<int32_t> progressCurrent_{0};
  std::atomic<int32_t> progressTotal_{0};
  std::atomic<int32_t> progressMaxLength_{0};
  std::atomic<bool> consoleBroken_{true};
  std::string progressPrefix_;  // written only while no thread runs
  int progressX_ = 0, progressY_ = 0;

  std::thread thread_;
  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stopRequested_ = false;

  std::string failureReason_;
  std::string inputReason_;  // the reader's message about the input being opened
  std::vector<Skipped> skipped_;
  std::vector<Skipped> warnings_;
  std::vector<Skipped> tempsLeft_;
};

}  // namespace cli
