// The console programs' progress display under failed allocations and a
// thread that cannot start: the display turns off for the input, the job goes
// on, and nothing escapes the display (a progress thread's escape ends the
// program with std::terminate).
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "common/alloc_faults.h"
#include "common/thread_console.h"
#include "merge_console_progress.h"
#include "split_console_progress.h"

using namespace cli;

namespace {

void importPages(TMergeObserver& p, int from, int count) {
  for (int i = from; i <= count; ++i) p.pageImporting(i, count);
}

// Every thread started in the scope gets a stack larger than the address
// space: the system refuses to start it (EAGAIN), as at its limit of threads.
class ThreadsRefused {
 public:
  ThreadsRefused() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t{1} << 62);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~ThreadsRefused() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  ThreadsRefused(const ThreadsRefused&) = delete;
  ThreadsRefused& operator=(const ThreadsRefused&) = delete;

 private:
  pthread_attr_t saved_;
};

}  // namespace

// A large input whose progress thread cannot start is merged without
// progress, told once on its line; the next input draws again.
TEST(ProgressDisplayFaults, AThreadThatCannotStartLeavesTheInputWithoutProgress) {
  struct Case {
    const char* what;
    std::function<void(TMergeObserver&)> start;
    const char* told;
  };
  const Case cases[] = {
      {"its memory runs out",
       [](TMergeObserver& p) {
         ft::AllocFailure fail(1, false);
         p.pagesStarting(1001);
         EXPECT_TRUE(ft::allocFailureHit());
       },
       "progress display off: its thread cannot start (out of memory)\n"},
      {"the system refuses a thread",
       [](TMergeObserver& p) {
         ThreadsRefused refused;
         p.pagesStarting(1001);
       },
       "progress display off: its thread cannot start (Resource temporarily unavailable)\n"},
  };
  for (const Case& c : cases) {
    mt::ThreadConsole con;
    TMergeConsoleProgress p(con, true);
    p.inputStarting("/big.pdf");
    EXPECT_NO_THROW(c.start(p)) << c.what;
    importPages(p, 1, 1001);
    p.pagesDone();
    p.inputDone();
    EXPECT_EQ(con.textNow(), std::string("Merging /big.pdf - ") + c.told) << c.what;
    p.inputStarting("/small.pdf");
    p.pagesStarting(2);
    importPages(p, 1, 2);
    p.pagesDone();
    p.inputDone();
    EXPECT_NE(con.textNow().find("Merging /small.pdf - \rpage 1 of 2\rpage 2 of 2\rdone."), std::string::npos)
        << c.what << ": " << con.textNow();
  }
}

// Memory that runs out for the thread's drawing stops the drawing for the
// input; the run goes on to its end.
TEST(ProgressDisplayFaults, TheThreadsDrawingWithoutMemoryTurnsTheDisplayOff) {
  mt::ThreadConsole con;
  TMergeConsoleProgress p(con, true);
  p.inputStarting("/big.pdf");
  p.pagesStarting(1001);
  importPages(p, 1, 500);
  {
    ft::AllocFailure fail(1, true);
    // The thread draws every 200 ms: a generous limit for a busy machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!ft::allocFailureHit() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(ft::allocFailureHit());
  importPages(p, 501, 1001);
  p.pagesDone();
  p.inputDone();
  EXPECT_EQ(con.textNow().find("done."), std::string::npos) << con.textNow();
}

// A drawing of the run itself that runs out of memory turns the display off
// for the input instead of failing the job.
TEST(ProgressDisplayFaults, ADrawingWithoutMemoryFailsNoJob) {
  struct Case {
    const char* what;
    std::function<void(TCaptureConsole&)> run;  // fails the first allocation of its last call
  };
  const Case cases[] = {
      {"merge page line",
       [](TCaptureConsole& con) {
         TMergeConsoleProgress p(con, true);
         p.inputStarting("/a.pdf");
         p.pagesStarting(1000);
         importPages(p, 1, 99);
         ft::AllocFailure fail(1, false);
         p.pageImporting(100, 1000);  // "page 100 of 1000"
       }},
      {"merge step line",
       [](TCaptureConsole& con) {
         TMergeConsoleProgress p(con, true);
         p.inputStarting("/a.pdf");
         ft::AllocFailure fail(1, false);
         p.stepStarting("creating page level bookmarks");
       }},
      {"split page line",
       [](TCaptureConsole& con) {
         TSplitConsoleProgress p(con, true);
         p.runStarting();
         ft::AllocFailure fail(1, false);
         p.pageImported(1);  // "extracting page 1"
       }},
      {"split clearing",
       [](TCaptureConsole& con) {
         TSplitConsoleProgress p(con, true);
         p.runStarting();
         p.pageImported(1);
         ft::AllocFailure fail(1, false);
         p.runDone();
       }},
  };
  for (const Case& c : cases) {
    TCaptureConsole con(true);
    EXPECT_NO_THROW(c.run(con)) << c.what;
    EXPECT_TRUE(ft::allocFailureHit()) << c.what;
  }
}
