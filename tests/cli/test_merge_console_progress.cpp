#include <gtest/gtest.h>

#include <functional>

#include "common/thread_console.h"
#include "merge_console_progress.h"

using namespace cli;

namespace {
// pause(i) runs after page i is imported.
void importPages(TMergeObserver& p, int count, const std::function<void(int)>& pause = {}) {
  p.pagesStarting(count);
  for (int i = 1; i <= count; ++i) {
    p.pageImporting(i, count);
    if (pause) pause(i);
  }
  p.pagesDone();
}

}  // namespace

TEST(MergeConsoleProgress, QuietRunShowsOnlyMergingAndMessageLines) {
  TCaptureConsole con(true);
  TMergeConsoleProgress p(con, false);
  p.inputStarting("/a.pdf");
  importPages(p, 3);
  p.stepStarting("merging names");
  p.inputDone();
  p.inputStarting("/b.pdf");
  p.passwordRefused("/b.pdf", true);
  p.inputInvalid("/c.pdf", false);
  EXPECT_EQ(con.text(),
            "Merging /a.pdf - Merging /b.pdf -  Invalid password supplied for /b.pdf - skipping...\n"
            "invalid PDF document\n");
}

TEST(MergeConsoleProgress, VerboseDrawsPagesStepsAndPadsShorterTexts) {
  TCaptureConsole con(true);
  TMergeConsoleProgress p(con, true);
  p.inputStarting("/a.pdf");
  importPages(p, 10);
  p.stepStarting("merging names");
  p.inputDone();
  const std::string& t = con.text();
  EXPECT_NE(t.find("\rpage 1 of 10"), std::string::npos);
  EXPECT_NE(t.find("\rpage 10 of 10"), std::string::npos);
  EXPECT_NE(t.find("\rmerging names"), std::string::npos);
  EXPECT_NE(t.find("\rdone." + std::string(13 + 2 - 5, ' ') + "\n"), std::string::npos);
}

TEST(MergeConsoleProgress, LongFileNameMovesProgressToNextLine) {
  std::string name(90, 'x');
  TCaptureConsole terminal(true), pipe(false);
  TMergeConsoleProgress(terminal, false).inputStarting(name);
  EXPECT_EQ(terminal.text(), "Merging " + name + ":\n   > ");
  TMergeConsoleProgress(pipe, false).inputStarting(name);
  EXPECT_EQ(pipe.text(), "Merging " + name + ":\n   > \n");
}

// A terminal shows each input's outcome on its "Merging" line; a pipe or a
// file gets one message a line, and nothing follows a started line.
TEST(MergeConsoleProgress, OffATerminalEachMessageEndsItsLine) {
  struct Case {
    bool terminal;
    std::string text;
  };
  const Case cases[] = {
      {true,
       "Merging /a.pdf - invalid PDF document - skipping\n"
       "File not found: /m.pdf - skipping\n"
       "Merging /b.pdf - "},
      {false,
       "Merging /a.pdf - \n"
       "invalid PDF document - skipping\n"
       "File not found: /m.pdf - skipping\n"
       "Merging /b.pdf - \n"},
  };
  for (const Case& c : cases) {
    TCaptureConsole con(c.terminal);
    TMergeConsoleProgress p(con, true);
    p.inputStarting("/a.pdf");
    p.inputInvalid("/a.pdf", true);
    p.inputMissing("/m.pdf", "", true);
    p.inputStarting("/b.pdf");
    // The failure's cause is kept for the program's report, which tells it
    // once after the error line.
    p.jobFailed("Cannot create the output file in ro: Permission denied");
    EXPECT_EQ(con.text(), c.text) << c.terminal;
    EXPECT_EQ(p.failureReason(), "Cannot create the output file in ro: Permission denied");
  }
}

TEST(MergeConsoleProgress, LargeInputsAreDrawnByTheThread) {
  mt::ThreadConsole con;
  TMergeConsoleProgress p(con, true);
  p.inputStarting("/big.pdf");
  // Halfway through, the import waits until the thread has drawn.
  importPages(p, 1001, [&con](int page) {
    if (page == 500) {
      EXPECT_TRUE(con.waitForPercentage());
    }
  });
  // The thread draws with the percentage form.
  EXPECT_NE(con.text().find(" of 1001 - "), std::string::npos);
  EXPECT_NE(con.text().find("%"), std::string::npos);
  // The run itself never drew a plain page line.
  EXPECT_EQ(con.text().find("page 1 of 1001\r"), std::string::npos);
}

TEST(MergeConsoleProgress, RefusedCursorStopsDrawingForThatInput) {
  TCaptureConsole con(false);
  TMergeConsoleProgress p(con, true);
  p.inputStarting("/a.pdf");
  importPages(p, 3);
  p.inputDone();
  EXPECT_EQ(con.text(), "Merging /a.pdf - \n");
}
