#include "merge_program.h"

#include <exception>
#include <memory>
#include <new>

#include "config.h"
#include "exit_codes.h"
#include "failure_report.h"
#include "input_spec.h"
#include "interrupts.h"
#include "list_files.h"
#include "merge_console_progress.h"
#include "pdf_types.h"
#include "program_guard.h"
#include "pump.h"
#include "system_errors.h"
#include "temp_files.h"
#include "usage_screens.h"

namespace cli {

namespace {

constexpr int kUsageShown = -1111;

bool isListFile(const std::string& name) { return hasListFileExtension(name) && fileExists(name); }

struct TRunOutcome {
  int32_t code = 0;
  std::string reason;  // why it failed, when the job said
};

TRunOutcome runOne(TMergeProgramIO& io, TMergeCommand& cmd, TConsole& errors) {
  if (cmd.tempFolderSet) setConfiguredTempDir(cmd.tempFolderSetting);
  TMergeConsoleProgress progress(io.console, cmd.params.Verbose);
  // A signal asks the job to stop: its writer is aborted at the next hook or
  // pump call, and the job ends through its abort path, removing its files.
  TPDFDocument* writer = nullptr;
  TNotifyRecord notify;
  notify.msgcallback = [&writer](TPDFDocument* sender) { writer = sender; };
  auto pollInterrupt = [&writer] {
    if (interruptSignal() != 0 && writer != nullptr && !writer->Aborted()) writer->Abort();
  };
  progress.poll = pollInterrupt;
  static std::function<void()>* pumpPoll = nullptr;
  std::function<void()> pump = pollInterrupt;
  pumpPoll = &pump;
  setMessagePumpHook([] {
    if (pumpPoll) (*pumpPoll)();
  });
  struct PumpReset {
    ~PumpReset() {
      setMessagePumpHook(nullptr);
      pumpPoll = nullptr;
    }
  } pumpReset;

  TRunOutcome out;
  out.code = io.run ? io.run(cmd, progress, notify)
                    : mergeFiles(cmd.inFiles, cmd.outFile, cmd.baseDir, cmd.params, notify, &progress);
  if (out.code != 0) out.reason = progress.failureReason();
  io.console.endLine();
  for (const auto& s : progress.skipped()) errors.writeLine("skipped " + s.name + ": " + s.reason);
  if (out.code == 0)
    for (const auto& w : progress.warnings()) errors.writeLine("warning: " + w.name + ": " + w.reason);
  for (const auto& t : progress.tempsLeft()) errors.writeLine("warning: " + t.name + ": " + t.reason);
  return out;
}

std::string mergeErrorLine(int32_t code, bool verbose) {
  std::string line = kMergeErrorLine;
  if (verbose) line += " Error code=" + std::to_string(code);
  return line;
}

void warn(TConsole& errors, const TMergeCommand& cmd) {
  for (const auto& w : mergeOptionWarnings(cmd)) errors.writeLine(w);
}

}  // namespace

std::string describeMergeResult(int32_t code) {
  if (code == kAbortedResult) return "the job was aborted";
  if (code == -200) return "the input list names no file";
  if (code == -201) return "an input cannot be opened or has no page";
  if (code == -202) return "an input refused its password";
  if (code >= -299 && code <= -200) return "an input could not be merged (stage " + std::to_string(code) + ")";
  if (code >= -159 && code <= -150) return "the output could not be linearized (stage " + std::to_string(code) + ")";
  if (code >= -199 && code <= -100) return "the output could not be written (stage " + std::to_string(code) + ")";
  return "the job failed with code " + std::to_string(code);
}

std::string mergeBanner() {
  return "Junctorline PDF merge v" + std::to_string(kMergeVersionMajor) + "." +
         std::to_string(kMergeVersionMinor) + " build " + getFileBuildNumber("") +
         " - merges PDF files into one";
}

int mergeProgramMain(const std::vector<std::string>& args, TMergeProgramIO& io) {
  TConsole& con = io.console;
  TConsole& errors = io.errors ? *io.errors : io.console;
  TMergeCommand cmd;
  initMergeParams(cmd.params);
  con.writeLine(mergeBanner());

  if (!io.handoff && args.size() == 1 && isHelpWord(args[0])) {
    for (const auto& line : mergeUsageLines()) con.writeLine(line);
    return 0;
  }

  const TParseMode mode = io.handoff ? TParseMode::Handoff : TParseMode::User;
  int exitCode = 0;
  std::string reason;
  const TParamWords words(io.programPath, args);
  if (!args.empty()) {
    const bool parsed = parseMergeCommandLine(words, cmd, mode);
    con.flush();  // the warnings follow the banner
    for (const auto& w : cmd.notes.warnings) errors.writeLine("warning: " + w);
    if (!parsed) {
      exitCode = -1;
      reason = cmd.parseFailure;
      if (!cmd.notes.strayWord.empty()) reason += kStrayStopsCommand;
    }
  }

  const uint32_t start = tickCount();
  bool linesLeft = false;  // a signal stopped a list before its end
  bool failureTold = false;  // a list's failures were told line by line
  if (exitCode != -1) {
    if (args.empty()) {
      for (const auto& line : mergeUsageLines()) con.writeLine(line);
      exitCode = kUsageShown;
    } else {
      try {
        if (io.handoff || !isListFile(cmd.inFiles)) {
          warn(errors, cmd);
          TRunOutcome r = runOne(io, cmd, errors);
          exitCode = r.code;
          reason = r.reason;
          // One word naming a ".txt" file that is not there was meant as a
          // list file: the merge's own reason (no output name) would hide that.
          if (exitCode != 0 && !io.handoff && cmd.outFile.empty() && hasListFileExtension(cmd.inFiles))
            reason = directoryExists(cmd.inFiles)
                         ? listFileIsFolder(cmd.inFiles)
                         : "List file not found: " + cmd.inFiles + " (a merge would need an output file name)";
        } else {
          const TListFileResult list = runListFile(cmd.inFiles, io.programPath, [&](const TListLine& line) -> TListLineResult {
            const bool parsed = parseMergeCommandLine(TParamWords::fromListLine(io.programPath, line.text), cmd);
            con.flush();
            for (const auto& w : cmd.notes.warnings) errors.writeLine("warning: " + line.where + w);
            // A stray word ends the list before its line runs: the line meant
            // other files than those the merge would read and write.
            if (!cmd.notes.strayWord.empty()) {
              reportFailure(con, errors, mergeErrorLine(-1, cmd.params.Verbose),
                            line.where + cmd.parseFailure + kStrayStopsList);
              return {-1, true};
            }
            // A failed parse of a line still runs the merge with what was read.
            if (!parsed)
              errors.writeLine("warning: " + line.where + cmd.parseFailure + "; the rest of the line is ignored");
            warn(errors, cmd);
            const TRunOutcome r = runOne(io, cmd, errors);
            // Each failed line is told as a single run's failure is; a job
            // stopped by a signal is told by the program's closing lines.
            if (r.code != 0 && interruptSignal() == 0)
              reportFailure(con, errors, mergeErrorLine(r.code, cmd.params.Verbose),
                            line.where + (r.reason.empty() ? describeMergeResult(r.code) : r.reason));
            con.writeLine("");
            return {r.code, false};
          });
          if (!list.failure.empty())
            reportFailure(con, errors, mergeErrorLine(-1, cmd.params.Verbose), list.failure);
          exitCode = list.code;
          linesLeft = list.stopped;
          failureTold = true;
        }
      } catch (const std::exception& e) {
        exitCode = -1;
        reason = exceptionReason(e);
      }
    }
  }
  // A job that finished before the signal was seen keeps its result.
  if (const int signal = interruptSignal(); signal != 0 && exitCode != kUsageShown && (exitCode != 0 || linesLeft)) {
    exitCode = kAbortedResult;
    reason = "stopped by " + signalName(signal);
    failureTold = false;
  }

  if (exitCode == 0) {
    // The job is done and its output in place: memory that runs out for
    // this line leaves the line out, not the job's result.
    try {
      con.writeLine("Total merging time: " + std::to_string(elapsedTicks(start, tickCount())) + " msec");
    } catch (const std::bad_alloc&) {
    }
  } else if (exitCode == kUsageShown) {
    exitCode = -1;
  } else if (!failureTold) {
    reportFailure(con, errors, mergeErrorLine(exitCode, cmd.params.Verbose),
                  reason.empty() ? describeMergeResult(exitCode) : reason);
  }
  if (!cmd.params.Verbose) exitCode = foldExitCode(exitCode);
  return exitCode;
}

}  // namespace cli
