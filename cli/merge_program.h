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


// Runs one merge; the console program's merge run by default.
using TMergeRun = std::function<int32_t(const TMergeCommand& cmd, TMergeObserver& progress)>;

struct TMergeProgramIO {
  TConsole& console;
  std::string programPath;  // the program's own file
  TMergeRun run;            // empty: mergeFiles
};

// Returns the job's exit code before it is cut to the 8 bits of a Linux exit
// status (folded unless verbose).
int mergeProgramMain(const std::vector<std::string>& args, TMergeProgramIO& io);

// Splits a NUL-separated payload into words (empty words are dropped).
std::vector<std::string> splitNulWords(const std::string& payload);

std::string mergeBanner();

}  // namespace cli
