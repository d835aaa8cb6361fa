#include "list_files.h"

#include <exception>
#include <memory>

#include "console_words.h"
#include "interrupts.h"
#include "stream_lines.h"
#include "streams.h"
#include "system_errors.h"
#include "temp_files.h"

namespace cli {

TListFileResult runListFile(std::string listName, const std::string& programPath, const TListLineRun& runLine) {
  TListFileResult out;
  auto fail = [&out](int32_t code) {
    if (out.code == 0) out.code = code;
  };
  // A signal while the list is awaited or read is a stop; anything else
  // fails the list where it stands.
  auto readFailed = [&](const std::exception& e) {
    if (interruptSignal() != 0) {
      out.stopped = true;
    } else {
      fail(-1);
      out.failure = exceptionReason(e);
    }
    return out;
  };
  if (directoryExists(listName)) {
    fail(-1);
    out.failure = listFileIsFolder(listName);
    return out;
  }
  std::unique_ptr<TStreamLineReader> list;
  try {
    list = std::make_unique<TStreamLineReader>(std::make_unique<TFileStream>(listName, TFileStream::Mode::Read),
                                               listName);
  } catch (const std::exception& e) {
    return readFailed(e);
  }
  bool wordlessEnd = false;  // the list ended at a line that is not empty but holds no word
  for (;;) {
    RawByteString text;
    try {
      text = list->readStreamLine();
    } catch (const std::exception& e) {
      return readFailed(e);
    }
    // A line without words would run the previous line's job again, or the
    // list file itself as the input: it ends the list as an empty line does.
    if (holdsNoWord(programPath, text)) {
      wordlessEnd = !text.empty();
      break;
    }
    // Checked once the next line is known: a signal after the last line's
    // job leaves that job's result.
    if (interruptSignal() != 0) {
      out.stopped = true;
      return out;
    }
    const int64_t number = list->lineNumber();
    const TListLineResult r =
        runLine({std::move(text), number, "line " + std::to_string(number) + " of " + listName + ": "});
    ++out.linesRun;
    if (r.code != 0) fail(r.code);
    if (r.endsList) return out;
  }
  if (out.linesRun == 0) {
    fail(-1);
    out.failure = listFileWithoutJob(listName, list->nothingRead() ? TIdleList::EmptyFile
                                               : wordlessEnd         ? TIdleList::WordlessFirstLine
                                                                     : TIdleList::EmptyFirstLine);
  }
  return out;
}

}  // namespace cli
