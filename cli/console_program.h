// The main routine both console programs share: set-up, the program's run,
// the clearing after it, and the exit status, all under the outermost guard.
#pragma once

#include <string>
#include <vector>

#include "console.h"

namespace cli {

// One program's run: its words, its console and standard error, its own
// file, and whether the words came from an automation object.
using TProgramRun = int (*)(const std::vector<std::string>& args, TConsole& console, TConsole& errors,
                            const std::string& programPath, bool handoff);

// Runs the program; errorLine is its failure line. Returns the exit status.
int runConsoleProgram(int argc, char** argv, const char* errorLine, TProgramRun run);

}  // namespace cli
