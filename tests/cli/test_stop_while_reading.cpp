// A stop that lands while an input is read cuts its reading short, and what
// the reading left looks like a damaged file (a failed rebuild, no catalog,
// no page). Both programs tell it as the stop: standard output says no word
// about the input, standard error says "stopped by SIGTERM", and the status
// is the abort status; a skipping merge neither skips nor refuses the input.
// The stop lands at a chosen point: the signal is raised as the reader first
// reads a chosen stretch of the file, and is heard at the reader's next check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/program_paths.h"
#include "common/spread_pdf.h"
#include "common/stop_on_read.h"
#include "common/stopped_run.h"
#include "exit_codes.h"
#include "merge_console.h"
#include "merge_fixtures.h"
#include "merge_program.h"
#include "pdf_types.h"
#include "split_console.h"
#include "split_program.h"

namespace {

enum class TProgram { Merge, Split };

struct TProgramRun {
  int32_t code = 0;  // before it is cut to the exit status
  std::string out, err;
  bool landed = false;  // the stop was raised
};

// Runs a program in process (as its main does) on words, the object's
// hand-off words when handoff is set. With `stopIn`, SIGTERM is raised as
// the reader first reads a byte of that stretch of `file`.
TProgramRun runProgram(TProgram program, const std::vector<std::string>& words, bool handoff,
                       const std::string& file = {}, const mt::TStretch* stopIn = nullptr) {
  TProgramRun run;
  mt::StopOnRead stop(file, stopIn ? *stopIn : mt::TStretch{});
  {
    TObjectHeap heap;
    TObjectScope scope(heap);
    TCaptureConsole console, errors;
    if (program == TProgram::Merge) {
      cli::TMergeProgramIO io{console, "/opt/junctor/bin/junctorline", {}, &errors, handoff};
      run.code = cli::mergeProgramMain(words, io);
    } else {
      cli::TSplitProgramIO io{console, "/opt/junctor/bin/partivaline", {}, &errors, handoff};
      run.code = cli::splitProgramMain(words, io);
    }
    run.out = console.text();
    run.err = errors.text();
  }
  run.landed = stop.landed();
  return run;
}

// The words of a merge of inputs (joined by "+") into out, or of a split of
// input into the folder out: the user's, or those the object hands over.
std::vector<std::string> programWords(TProgram program, const std::string& inputs, const std::string& out,
                                      bool skip, bool handoff) {
  if (program == TProgram::Merge) {
    if (!handoff) return skip ? std::vector<std::string>{inputs, out, "-skip"} : std::vector<std::string>{inputs, out};
    TMERGEparams p;
    initMergeParams(p);
    p.SkipErrors = skip;
    return buildMergeWords(inputs, out, p);
  }
  if (!handoff) return {inputs, out};
  TSPLITparams p;
  initSplitParams(p);
  return buildSplitWords(inputs, out, p);
}

class StopWhileReading : public ::testing::Test {
 protected:
  void SetUp() override {
    spread = mt::spreadPdf(false);
    damaged = mt::spreadPdf(true);
    streams = mt::objectStreamPdf();
    spread.save(dir / "spread.pdf");
    damaged.save(dir / "damaged.pdf");
    streams.save(dir / "streams.pdf");
    mt::makePdf(dir / "good.pdf", mt::pdf(2, 1));
  }
  mt::TempDir dir;
  mt::TSpreadPdf spread, damaged, streams;
};

// Without a stop every input is good: each merges whole, and splits into a
// part per page.
TEST_F(StopWhileReading, TheInputsAreGood) {
  for (const char* name : {"spread.pdf", "damaged.pdf", "streams.pdf"}) {
    SCOPED_TRACE(name);
    mt::TempDir out;
    const TProgramRun merged = runProgram(TProgram::Merge, {dir / name, out / "out.pdf"}, false);
    EXPECT_EQ(merged.code, 0) << merged.out << merged.err;
    EXPECT_EQ(mt::pageCount(out / "out.pdf"), mt::kSpreadPages);
    const TProgramRun split = runProgram(TProgram::Split, {dir / name, out.path().string() + "/"}, false);
    EXPECT_EQ(split.code, 0) << split.out << split.err;
    EXPECT_EQ(out.names().size(), size_t(mt::kSpreadPages + 1));  // the parts beside the merge
  }
}

TEST_F(StopWhileReading, IsToldAsTheStopNeverAsAnInputFault) {
  struct Case {
    const char* what;
    TProgram program;
    std::string inputs;   // the input list ("+" between inputs)
    std::string stopped;  // the input read when the stop lands
    mt::TStretch stretch;  // the stretch of it being read
    bool skip = false;
  };
  const std::string s = dir / "spread.pdf", d = dir / "damaged.pdf", o = dir / "streams.pdf", g = dir / "good.pdf";
  std::vector<Case> cases;
  for (TProgram program : {TProgram::Merge, TProgram::Split}) {
    cases.push_back({"the header", program, s, s, spread.at("header")});
    cases.push_back({"the cross-reference table", program, s, s, spread.at("xref table")});
    cases.push_back({"the catalog", program, s, s, spread.at("catalog")});
    cases.push_back({"the page tree's root", program, s, s, spread.at("page tree root")});
    cases.push_back({"the page tree walk, at page 3", program, s, s, spread.at("page 3")});
    cases.push_back({"the scan rebuilding a damaged table", program, d, d, damaged.at("gap read by a scan")});
    cases.push_back({"an object stream's data, then its decoding", program, o, o, streams.at("object stream data")});
  }
  // A skipping merge neither skips the stopped input nor refuses it, first
  // or after an input merged.
  cases.push_back({"-skip, the first input's table", TProgram::Merge, s + "+" + g, s, spread.at("xref table"), true});
  cases.push_back({"-skip, the first input's scan", TProgram::Merge, d + "+" + g, d, damaged.at("gap read by a scan"),
                   true});
  cases.push_back({"-skip, the second input's catalog", TProgram::Merge, g + "+" + s, s, spread.at("catalog"), true});
  cases.push_back({"the second input's header", TProgram::Merge, g + "+" + s, s, spread.at("header")});

  // The words that would tell an input's fault on standard output.
  const char* const faults[] = {"invalid PDF document", "skipping", "Invalid password", "not found", "no pages"};
  for (const Case& c : cases) {
    for (bool handoff : {false, true}) {
      SCOPED_TRACE(std::string(c.program == TProgram::Merge ? "merge, " : "split, ") + c.what +
                   (handoff ? ", the object's hand-off" : ""));
      mt::TempDir out;
      const std::string target = c.program == TProgram::Merge ? out / "out.pdf" : out.path().string() + "/";
      const TProgramRun run =
          runProgram(c.program, programWords(c.program, c.inputs, target, c.skip, handoff), handoff, c.stopped,
                     &c.stretch);
      ASSERT_TRUE(run.landed) << "the stretch was never read";
      EXPECT_EQ(cli::toExitStatus(run.code), 247) << run.code;
      // The object reads its result back from the status.
      EXPECT_EQ(cli::resultFromRunStatus(cli::toExitStatus(run.code)), cli::kAbortedResult);
      for (const char* fault : faults) EXPECT_EQ(run.out.find(fault), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(c.program == TProgram::Merge ? "There was an error during merging!\n"
                                                          : "There was an error splitting the document!\n"),
                std::string::npos)
          << run.out;
      EXPECT_EQ(run.err, "stopped by SIGTERM\n");
      EXPECT_EQ(out.names(), std::vector<std::string>{});
    }
  }
}

// Whether pid catches `signal` by now (its handlers are installed).
bool catchesSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

// The programs themselves on a document of 1158 pages, stopped by each of
// the three signals at times from the first moments of reading (its cross-
// reference data, object streams and page tree take a few hundred
// milliseconds) on. A program that ended first is not counted.
TEST(StopWhileReadingALargeDocument, IsToldAsTheStop) {
  const std::string input = std::string(JT_SHARED_DIR) + "/bench/octave.pdf";
  if (!std::filesystem::exists(input)) GTEST_SKIP() << "no bench documents";
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  const int delaysMs[] = {0, 10, 25, 50, 100, 150, 250, 400};
  int stopped = 0;
  for (const bool merge : {true, false}) {
    for (size_t i = 0; i < std::size(delaysMs); ++i) {
      const int signal = signals[i % std::size(signals)];
      SCOPED_TRACE(std::string(merge ? "merge" : "split") + ", " + signalName(signal) + " " +
                   std::to_string(delaysMs[i]) + " ms after the handlers are in place");
      mt::TempDir out, tmp;
      const std::vector<std::string> args =
          merge ? std::vector<std::string>{kJunctorline, input, out / "out.pdf"}
                : std::vector<std::string>{kPartivaline, input, out.path().string() + "/"};
      std::chrono::steady_clock::time_point ready{};
      const auto due = [&](pid_t pid) {
        if (ready == std::chrono::steady_clock::time_point{}) {
          if (!catchesSignal(pid, signal)) return false;
          ready = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - ready >= std::chrono::milliseconds(delaysMs[i]);
      };
      mt::TStopped run;
      if (!mt::stopWhen(args, tmp.path().string(), due, run, signal, true)) continue;
      ++stopped;
      ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
      if (WEXITSTATUS(run.status) == 0) continue;  // it ended before it heard the signal
      EXPECT_EQ(WEXITSTATUS(run.status), 247);
      for (const char* fault : {"invalid PDF document", "skipping", "Invalid password", "not found"})
        EXPECT_EQ(run.out.find(fault), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "stopped by " + signalName(signal) + "\n");
      if (merge) {
        EXPECT_EQ(out.names(), std::vector<std::string>{});
      }
    }
  }
  EXPECT_GT(stopped, 0) << "every job ended before its signal";
}

}  // namespace
