#include "split_program.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "config.h"
#include "exit_codes.h"
#include "failure_report.h"
#include "input_spec.h"
#include "interrupts.h"
#include "list_files.h"
#include "option_walk.h"
#include "output_target.h"
#include "program_guard.h"
#include "split_console_progress.h"
#include "split_spec.h"
#include "system_errors.h"
#include "temp_files.h"
#include "usage_screens.h"

namespace cli {

namespace {

constexpr int kSplitUsageShown = -1111;


// The input's file as the user named it, without page list and password
// attribute, so no password reaches the screen.
std::string inputPath(const std::string& inFile) {
  TIntegerArray pages, sizes;
  RawByteString password, bookmark;
  return parseFileSpec(inFile, pages, sizes, password, bookmark);
}

std::string inputFileName(const std::string& inFile) {
  const std::string name = inputPath(inFile);
  return name.substr(name.rfind('/') + 1);
}

// A name without a folder that names no folder is dropped by the split: the
// parts go into the base folder, named after the input.
bool outputNameDropped(const TSplitCommand& cmd) {
  const std::string& out = cmd.outPath;
  return !out.empty() && out.find('/') == std::string::npos && !directoryExists(cmd.baseDir + out);
}

// where: put before the reason of a failure ("line 3 of jobs.txt: ").
int32_t runOne(TSplitProgramIO& io, const TSplitCommand& given, const std::string& where = {}) {
  TConsole& con = io.console;
  TConsole& errors = io.errors ? *io.errors : con;
  // Without an output path a user's parts go beside the input, as the usage
  // screen says; the object's hand-off keeps the object's rule (the folder
  // the job runs in), so both of its routes write to one place.
  TSplitCommand cmd = given;
  if (!io.handoff && cmd.outPath.empty()) {
    const std::string name = inputPath(cmd.inFile);
    cmd.outPath = name.substr(0, name.rfind('/') + 1);
  }
  const bool dropped = !io.handoff && outputNameDropped(cmd);
  // The object's hand-off keeps its in-process route's silence.
  if (!io.handoff) {
    const std::vector<std::string> warnings = splitOptionWarnings(cmd);
    if (!warnings.empty()) con.flush();
    for (const auto& w : warnings) errors.writeLine("warning: " + where + w);
  }
  if (dropped) {
    con.flush();
    errors.writeLine("warning: " + cmd.outPath + " is not used: a name without a folder that is no folder is "
                     "dropped, and the parts go into " + cmd.baseDir + " (give ./" + cmd.outPath +
                     " to name them after it)");
  }
  if (cmd.params.Verbose) {
    con.writeLine("Splitting " + inputFileName(cmd.inFile) + ":");
    con.write("   > ");
    con.flush();
  }
  TSplitConsoleProgress progress(con, cmd.params.Verbose);
  // A signal stops the run at the next page: the split's failure guard then
  // removes the part it was writing.
  progress.poll = [] {
    if (const int signal = interruptSignal(); signal != 0) throw std::runtime_error("stopped by " + signalName(signal));
  };
  // The user named another file: where the dropped name leaves a part to
  // replace the input, say that it was dropped (the split refuses any part
  // that is its input, but could not tell why).
  if (dropped) {
    const std::string input = inputPath(cmd.inFile);
    const TFileIdentity inputFile = fileIdentity(input.find('/') == std::string::npos ? cmd.baseDir + input : input);
    progress.checkNames = [&cmd, inputFile](const UnicodeString& folder, const TWideStringArray& names) {
      for (const auto& name : names)
        if (sameFile(fileIdentity(folder + name), inputFile))
          throw std::runtime_error("The part " + folder + name + " would replace the input, as " + cmd.outPath +
                                   " is not used; give ./" + cmd.outPath + " or a folder; nothing was written");
    };
  }
  int32_t result;
  TNotifyRecord notify;
  if (io.run) {
    result = io.run(cmd, progress);
  } else {
    result = splitFile(cmd.inFile, cmd.outPath, cmd.baseDir, cmd.params, notify, &progress);
  }
  std::string reason = progress.failureReason();
  if (reason.empty()) reason = notify.ErrorMessage;  // a linearized part's rewrite
  // The reader's reasons for refusing the input ("invalid PDF document!",
  // "invalid password supplied") do not name it.
  if ((result == split_rc::BkOpen || result == split_rc::PgOpen) && !reason.empty()) {
    const std::string path = inputPath(cmd.inFile);
    const std::string file = path.find('/') == std::string::npos ? cmd.baseDir + path : path;
    if (reason.find(path) == std::string::npos) {
      const std::string cause = openFailureCause(file, reason);
      reason = path + ": " + (cause == reason ? reason : "invalid PDF document (" + cause + ")");
    }
  }
  if (const int signal = interruptSignal(); signal != 0) {
    result = kAbortedResult;
    reason = "stopped by " + signalName(signal);
  }
  if (result == 0) {
    con.writeLine("done.");
    for (const auto& w : progress.warnings()) errors.writeLine("warning: " + w);
  } else {
    std::string line = kSplitErrorLine;
    if (cmd.params.Verbose) line += " Error code=" + std::to_string(result);
    reportFailure(con, errors, line, where + (reason.empty() ? describeSplitResult(result) : reason));
  }
  return result;
}

}  // namespace

std::string describeSplitResult(int32_t code) {
  if (code == kAbortedResult) return "the job was aborted";
  if (code == -200) return "a part would hold no page";
  if (code >= -199 && code <= -150) return "a part could not be linearized (stage " + std::to_string(code) + ")";
  return "the job failed with code " + std::to_string(code);
}

std::string splitBanner() {
  return "Partivaline PDF split v" + std::to_string(kSplitVersionMajor) + "." +
         std::to_string(kSplitVersionMinor) + " build " + getFileBuildNumber("") +
         " - splits a PDF file into several";
}

int splitProgramMain(const std::vector<std::string>& args, TSplitProgramIO& io) {
  TConsole& con = io.console;
  TSplitCommand cmd;
  initSplitParams(cmd.params);
  cmd.params.replChar = "_";
  int exitCode = 0;
  con.writeLine(splitBanner());
  cmd.params.removeTaggedInfo = false;

  TConsole& errors = io.errors ? *io.errors : con;
  if (!io.handoff && args.size() == 1 && isHelpWord(args[0])) {
    for (const auto& line : splitUsageLines()) con.writeLine(line);
    return 0;
  }

  // A failed parse runs no split and writes no result line; standard error
  // says why.
  const TParamWords words(io.programPath, args);
  const bool parsed = parseSplitCommandLine(words, cmd, io.handoff ? TParseMode::Handoff : TParseMode::User);
  con.flush();  // what follows on standard error comes after the banner
  for (const auto& w : cmd.notes.warnings) errors.writeLine("warning: " + w);
  if (!parsed) {
    exitCode = -1;
    if (!cmd.parseFailure.empty())
      errors.writeLine(cmd.parseFailure + (cmd.notes.strayWord.empty() ? "" : kStrayStopsCommand));
  }

  if (exitCode != -1) {
    const uint32_t start = tickCount();
    if (args.empty()) {
      for (const auto& line : splitUsageLines()) con.writeLine(line);
      exitCode = kSplitUsageShown;
    } else {
      try {
        // The object's input is a PDF whatever its name: its in-process
        // route never reads a list file either.
        // Only the extension decides; a missing list file fails when it is opened.
        if (io.handoff || !hasListFileExtension(cmd.inFile)) {
          exitCode = runOne(io, cmd);
        } else {
          bool stopTold = false;  // a run stopped by a signal has said so
          const TListFileResult list = runListFile(cmd.inFile, io.programPath, [&](const TListLine& line) -> TListLineResult {
            const bool lineParsed = parseSplitCommandLine(TParamWords::fromListLine(io.programPath, line.text), cmd);
            con.flush();
            for (const auto& w : cmd.notes.warnings) errors.writeLine("warning: " + line.where + w);
            // A stray word ends the list before its line runs.
            if (!cmd.notes.strayWord.empty()) {
              errors.writeLine(line.where + cmd.parseFailure + kStrayStopsList);
              return {-1, true};
            }
            // A failed parse of a line still runs the split with what was read.
            if (!lineParsed)
              errors.writeLine("warning: " + line.where + cmd.parseFailure + "; the rest of the line is ignored");
            const int32_t result = runOne(io, cmd, line.where);
            stopTold = interruptSignal() != 0;
            con.writeLine("");
            return {result, false};
          });
          exitCode = list.code;
          if (!list.failure.empty()) {
            con.flush();
            errors.writeLine(list.failure);
          }
          // Stopped between two lines or while the list was read: no run
          // said so.
          if (list.stopped && !stopTold) {
            con.flush();
            errors.writeLine("stopped by " + signalName(interruptSignal()));
          }
          if (list.stopped || (exitCode != 0 && interruptSignal() != 0)) exitCode = kAbortedResult;
        }
      } catch (const std::exception& e) {
        // Raised past a run's own handling: no result line, only why (a
        // signal: that the program was stopped).
        const int signal = interruptSignal();
        exitCode = signal != 0 ? kAbortedResult : -1;
        con.flush();
        errors.writeLine(signal != 0 ? "stopped by " + signalName(signal) : exceptionReason(e));
      }
    }
    // The parts are done and in place: memory that runs out for this line
    // leaves the line out, not the job's result.
    if (exitCode == 0) {
      try {
        con.writeLine("Total execution time (msec) " + std::to_string(elapsedTicks(start, tickCount())));
      } catch (const std::bad_alloc&) {
      }
    }
  }
  if (exitCode == kSplitUsageShown) exitCode = -1;
  if (!cmd.params.Verbose) exitCode = foldExitCode(exitCode);
  return exitCode;
}

}  // namespace cli
