// The split console program's screen while a split runs: with "-v", the
// page being extracted is redrawn in place; without it nothing is written.
// A failure's message is kept for the program, which reports it once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "pdf_split.h"

namespace cli {

class TSplitConsoleProgress : public TSplitObserver {
 public:
  TSplitConsoleProgress(TConsole& console, bool verbose) : console_(console), verbose_(verbose) {}

  void runStarting() override;
  void pageImported(int32_t page) override;
  void partsNamed(const UnicodeString& folder, const TWideStringArray& names) override {
    if (checkNames) checkNames(folder, names);
  }
  void partWarning(const UnicodeString& fileName, const UnicodeString& reason) override {
    warnings_.push_back(fileName + ": " + reason);
  }
  void runDone() override;
  void jobFailed(const UnicodeString& message) override;
  // The message of the last failed job; empty when none failed.
  const std::string& failureReason() const { return failureReason_; }
  // The parts' warnings ("name: reason"), told once the job is done.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // Called after each page; may throw to stop the run (a signal arrived).
  std::function<void()> poll;
  // Called once the parts are named; may throw to refuse the job.
  std::function<void(const UnicodeString& folder, const TWideStringArray& names)> checkNames;

 private:
  void clearArea();

  TConsole& console_;
  const bool verbose_;
  bool broken_ = true;  // no drawing until a run starts on a console that can place the cursor
  int x_ = 0, y_ = 0;
  size_t longest_ = 0;
  std::string failureReason_;
  std::vector<std::string> warnings_;
};

}  // namespace cli
