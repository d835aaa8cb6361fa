// junctorline: merges PDF files from the command line or from list files.
#include <unistd.h>

#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "console.h"
#include "exit_codes.h"
#include "merge_program.h"
#include "pdf_types.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // The merge object passes its words on standard input, never as arguments.
  if (args.size() == 1 && args[0] == kWordsOnStdin) {
    std::string payload((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    args = cli::splitNulWords(payload);
  }
  TObjectHeap heap;
  TObjectScope scope(heap);
  TStdConsole console;
  cli::TMergeProgramIO io{console, cli::programFilePath(argc > 0 ? argv[0] : nullptr), {}};
  int code = cli::mergeProgramMain(args, io);
  console.flush();
  return cli::toExitStatus(code);
}
