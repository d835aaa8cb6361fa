#include "split_console_progress.h"

namespace cli {

void TSplitConsoleProgress::runStarting() {
  longest_ = 0;
  // Off a terminal the console cannot place the cursor: no progress then.
  broken_ = !verbose_ || !console_.cursor(x_, y_);
}

void TSplitConsoleProgress::pageImported(int32_t page) {
  if (poll) poll();
  if (broken_) return;
  if (!drawnWithinMemory([&] {
        std::string text = "extracting page " + std::to_string(page);
        const size_t length = text.size();
        // Blanks over whatever a longer text left; a terminal does not advance over NUL.
        if (length < longest_) text.append(longest_ + 1 - length, ' ');
        if (length > longest_) longest_ = length;
        if (!(console_.moveCursor(x_, y_) && console_.write(text) && console_.flush())) broken_ = true;
      }))
    broken_ = true;
}

void TSplitConsoleProgress::clearArea() {
  if (broken_) return;
  if (!drawnWithinMemory([&] {
        const std::string blank(longest_ + 1, ' ');
        if (!(console_.moveCursor(x_, y_) && console_.write(blank) && console_.flush() && console_.moveCursor(x_, y_)))
          broken_ = true;
      }))
    broken_ = true;
}

void TSplitConsoleProgress::runDone() {
  if (verbose_) clearArea();
}

// The program reports the cause once, after its error line (failure_report.h).
void TSplitConsoleProgress::jobFailed(const UnicodeString& message) {
  failureReason_ = message;
  if (verbose_) clearArea();
}

}  // namespace cli
