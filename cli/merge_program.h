// The merge console program: banner, usage screen, single and list mode,
// final texts and exit codes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "merge_console.h"
#include "merge_options.h"
#include "pdf_merge.h"

namespace cli {

// Runs one merge; the console program's merge run by default. notify carries
// the program's abort hook (its msgcallback learns the job's writer).
using TMergeRun =
    std::function<int32_t(const TMergeCommand& cmd, TMergeObserver& progress, TNotifyRecord& notify)>;

struct TMergeProgramIO {
  TConsole& console;
  std::string programPath;  // the program's own file
  TMergeRun run;            // empty: mergeFiles
  // Standard error: the reason behind the error line, skipped inputs and
  // warnings. None: they go to the console.
  TConsole* errors = nullptr;
  // The words come from the merge object (merge_console.h).
  bool handoff = false;
};

// Returns the job's exit code before it is cut to the 8 bits of a Linux exit
// status (folded unless verbose). A signal recorded by the program's
// interrupt handlers (interrupts.h) aborts the running job and ends the run
// with the abort result.
int mergeProgramMain(const std::vector<std::string>& args, TMergeProgramIO& io);

// What a failed job's result code says when the job gave no reason of its own.
std::string describeMergeResult(int32_t code);

std::string mergeBanner();

}  // namespace cli
