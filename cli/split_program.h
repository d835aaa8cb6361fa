// The split console program: banner, usage screen, single and list mode,
// result lines and exit codes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "pdf_split.h"
#include "split_options.h"

namespace cli {

// Runs one split; the console program's split run by default.
using TSplitRun = std::function<int32_t(const TSplitCommand& cmd, TSplitObserver& progress)>;

struct TSplitProgramIO {
  TConsole& console;
  std::string programPath;  // the program's own file
  TSplitRun run;            // empty: splitFile
  // Standard error: why a job failed. None: the console.
  TConsole* errors = nullptr;
  // The words come from the split object (split_console.h).
  bool handoff = false;
};

// Returns the job's exit code before it is cut to the 8 bits of a Linux exit
// status (folded unless verbose).
int splitProgramMain(const std::vector<std::string>& args, TSplitProgramIO& io);

std::string splitBanner();

// What a failed job's result code says when the job gave no reason of its own.
std::string describeSplitResult(int32_t code);

}  // namespace cli
