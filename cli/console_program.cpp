#include "console_program.h"

#include <new>

#include "console_handoff.h"
#include "console_words.h"
#include "exit_codes.h"
#include "interrupts.h"
#include "pdf_types.h"
#include "process.h"
#include "program_guard.h"
#include "temp_files.h"
#include "zlib_library.h"

namespace cli {

int runConsoleProgram(int argc, char** argv, const char* errorLine, TProgramRun run) {
  installInterruptHandlers();
  ignoreFileSizeSignal();
  bool handoff = false;
  // Everything that allocates runs under the guard, the set-up too.
  int code = guardProgram(
      [&] {
        TZlibModuleUse zlibLibrary;
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        // The automation objects pass their words on standard input, never as arguments.
        handoff = args.size() == 1 && args[0] == kWordsOnStdin;
        if (handoff && !readHandoffWords(args)) return -1;
        TObjectHeap heap;
        TObjectScope scope(heap);
        TStdConsole console;
        TStdConsole errors(stderr);
        const int result = run(args, console, errors, programFilePath(argc > 0 ? argv[0] : nullptr), handoff);
        console.flush();
        return result;
      },
      errorLine, stdout, stderr);
  // Whatever a stopped job could not remove itself goes now. The job's
  // result stands: should memory be short here, what is left is cleared by
  // the next run's sweep of the private folder.
  try {
    removeRegisteredTempFiles();
  } catch (const std::bad_alloc&) {
  }
  // The object that started the program may be unable to read its status.
  if (handoff) reportExitStatus(toExitStatus(code));
  return toExitStatus(code);
}

}  // namespace cli
