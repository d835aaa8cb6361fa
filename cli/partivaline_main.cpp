// partivaline: splits a PDF file from the command line or from list files.
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "console.h"
#include "exit_codes.h"
#include "merge_console.h"
#include "merge_program.h"
#include "pdf_types.h"
#include "process.h"
#include "split_program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // The split object passes its words on standard input, never as arguments.
  if (args.size() == 1 && args[0] == kWordsOnStdin) {
    std::string payload((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    args = splitNulWords(payload);
  }
  TObjectHeap heap;
  TObjectScope scope(heap);
  TStdConsole console;
  cli::TSplitProgramIO io{console, cli::programFilePath(argc > 0 ? argv[0] : nullptr), {}};
  int code = cli::splitProgramMain(args, io);
  console.flush();
  return cli::toExitStatus(code);
}
