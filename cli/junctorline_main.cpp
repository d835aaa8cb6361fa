// junctorline: merges PDF files from the command line or from list files.
#include "merge_program.h"
#include "program_guard.h"
#include "console_program.h"

int main(int argc, char** argv) {
  return cli::runConsoleProgram(argc, argv, cli::kMergeErrorLine,
                                [](const std::vector<std::string>& args, TConsole& console, TConsole& errors,
                                   const std::string& programPath, bool handoff) {
                                  cli::TMergeProgramIO io{console, programPath, {}, &errors, handoff};
                                  return cli::mergeProgramMain(args, io);
                                });
}
