// junctorline: merges PDF files from the command line or from list files.
#include <iostream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "console.h"
#include "exit_codes.h"
#include "interrupts.h"
#include "merge_program.h"
#include "pdf_types.h"
#include "process.h"
#include "program_guard.h"
#include "temp_files.h"
#include "zlib_library.h"

int main(int argc, char** argv) {
  installInterruptHandlers();
  ignoreFileSizeSignal();
  bool handoff = false;
  // Everything that allocates runs under the guard, the set-up too.
  int code = cli::guardProgram(
      [&] {
        TZlibModuleUse zlibLibrary;
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        // The merge object passes its words on standard input, never as arguments.
        handoff = args.size() == 1 && args[0] == kWordsOnStdin;
        if (handoff) {
          std::string payload((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
          args = splitNulWords(payload);
        }
        TObjectHeap heap;
        TObjectScope scope(heap);
        TStdConsole console;
        TStdConsole errors(stderr);
        cli::TMergeProgramIO io{console, cli::programFilePath(argc > 0 ? argv[0] : nullptr), {}, &errors, handoff};
        const int result = cli::mergeProgramMain(args, io);
        console.flush();
        return result;
      },
      cli::kMergeErrorLine, stdout, stderr);
  // Whatever a stopped job could not remove itself goes now. The job's
  // result stands: should memory be short here, what is left is cleared by
  // the next run's sweep of the private folder.
  try {
    removeRegisteredTempFiles();
  } catch (const std::bad_alloc&) {
  }
  // The object that started the program may be unable to read its status.
  if (handoff) reportExitStatus(cli::toExitStatus(code));
  return cli::toExitStatus(code);
}
