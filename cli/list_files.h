// Running a list file: each line a command line of its own, run in order
// until the first line that holds no word (holdsNoWord: empty, or blanks,
// control bytes and empty quoted pairs only, or the program's name alone), or
// the end of the file. Both
// console programs run their lists alike; what a line does is theirs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "data_types.h"

namespace cli {

struct TListLine {
  RawByteString text;
  int64_t number = 0;
  std::string where;  // "line 3 of jobs.txt: ", put before what is said of the line
};

// What a line came to: its result (0 when it worked; its run has reported a
// failure) and whether the list ends with it.
struct TListLineResult {
  int32_t code = 0;
  bool endsList = false;
};

using TListLineRun = std::function<TListLineResult(const TListLine& line)>;

struct TListFileResult {
  // The first failure's result: a line's, or -1 for the list's own failure;
  // 0 when every line worked. A script that runs the list learns that
  // something failed, whichever line it was.
  int32_t code = 0;
  int64_t linesRun = 0;
  // A signal stopped the list: lines were left, or it came while the list
  // was awaited or read.
  bool stopped = false;
  // The list's own failure, not yet reported: it cannot be opened or read,
  // or it holds no job.
  std::string failure;
};

// Opens the list file (a FIFO or a pipe is awaited and read as it comes) and
// runs its lines. Errors of a line's run pass on.
TListFileResult runListFile(std::string listName, const std::string& programPath, const TListLineRun& runLine);

}  // namespace cli
