// partivaline: splits a PDF file from the command line or from list files.
#include <string>
#include <vector>

#include "console.h"
#include "console_handoff.h"
#include "exit_codes.h"
#include "interrupts.h"
#include "pdf_types.h"
#include "process.h"
#include "split_program.h"
#include "temp_files.h"
#include "zlib_library.h"

int main(int argc, char** argv) {
  installInterruptHandlers();
  ignoreFileSizeSignal();
  TZlibModuleUse zlibLibrary;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // The split object passes its words on standard input, never as arguments.
  const bool handoff = args.size() == 1 && args[0] == kWordsOnStdin;
  if (handoff && !readHandoffWords(args)) {
    const int status = cli::toExitStatus(-1);
    reportExitStatus(status);
    return status;
  }
  int code;
  {
    TObjectHeap heap;
    TObjectScope scope(heap);
    TStdConsole console;
    TStdConsole errors(stderr);
    cli::TSplitProgramIO io{console, cli::programFilePath(argc > 0 ? argv[0] : nullptr), {}, &errors, handoff};
    code = cli::splitProgramMain(args, io);
    console.flush();
  }
  // Whatever a stopped job could not remove itself goes now.
  removeRegisteredTempFiles();
  // The object that started the program may be unable to read its status.
  if (handoff) reportExitStatus(cli::toExitStatus(code));
  return cli::toExitStatus(code);
}
