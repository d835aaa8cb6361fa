// The merge console program's screen: the "Merging" line per input, message
// lines, and in verbose mode a progress line redrawn in place. Inputs of more
// than 1000 pages have their page progress drawn by a background thread every
// 200 ms, so the page loop only stores an integer per page.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "console.h"
#include "pdf_merge.h"

namespace cli {

class TMergeConsoleProgress : public TMergeObserver {
 public:
  TMergeConsoleProgress(TConsole& console, bool verbose);
  ~TMergeConsoleProgress() override;

  void inputStarting(const UnicodeString& fileName) override;
  void inputInvalid(const UnicodeString& fileName, bool skipping) override;
  void passwordRefused(const UnicodeString& fileName, bool skipping) override;
  void pagesStarting(int32_t pageCount) override;
  void pageImporting(int32_t page, int32_t pageCount) override;
  void pagesDone() override;
  void stepStarting(const char* text) override;
  void inputDone() override;
  void jobFailed(const UnicodeString& message) override;
  void rewriteStarting() override;

  static constexpr int32_t kThreadedPageCount = 1000;

 private:
  void drawPadded(std::string text, bool lineEnd, bool stepPadding);
  void drawFromThread();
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
};

}  // namespace cli
