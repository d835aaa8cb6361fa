// partivaline: splits a PDF file from the command line or from list files.
#include "program_guard.h"
#include "console_program.h"
#include "split_program.h"

int main(int argc, char** argv) {
  return cli::runConsoleProgram(argc, argv, cli::kSplitErrorLine,
                                [](const std::vector<std::string>& args, TConsole& console, TConsole& errors,
                                   const std::string& programPath, bool handoff) {
                                  cli::TSplitProgramIO io{console, programPath, {}, &errors, handoff};
                                  return cli::splitProgramMain(args, io);
                                });
}
