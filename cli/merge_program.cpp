#include "merge_program.h"

#include <cctype>
#include <exception>
#include <memory>

#include "config.h"
#include "exit_codes.h"
#include "merge_console_progress.h"
#include "merge_input.h"
#include "streams.h"
#include "temp_files.h"
#include "usage_screens.h"

namespace cli {

namespace {

constexpr int kUsageShown = -1111;

bool isListFile(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".txt" && fileExists(name);
}

int32_t runOne(TMergeProgramIO& io, TMergeCommand& cmd) {
  if (cmd.tempFolderSet) setConfiguredTempDir(cmd.tempFolderSetting);
  TMergeConsoleProgress progress(io.console, cmd.params.Verbose);
  if (io.run) return io.run(cmd, progress);
  TNotifyRecord notify;
  return mergeFiles(cmd.inFiles, cmd.outFile, cmd.baseDir, cmd.params, notify, &progress);
}

}  // namespace

std::vector<std::string> splitNulWords(const std::string& payload) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= payload.size()) {
    size_t end = payload.find('\0', start);
    if (end == std::string::npos) end = payload.size();
    if (end > start) words.push_back(payload.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string mergeBanner() {
  return "Junctorline PDF merge v" + std::to_string(kMergeVersionMajor) + "." +
         std::to_string(kMergeVersionMinor) + " build " + getFileBuildNumber("") +
         " - merges PDF files into one";
}

int mergeProgramMain(const std::vector<std::string>& args, TMergeProgramIO& io) {
  TConsole& con = io.console;
  TMergeCommand cmd;
  initMergeParams(cmd.params);
  con.writeLine(mergeBanner());

  int exitCode = 0;
  const TParamWords words(io.programPath, args);
  if (!args.empty() && !parseMergeCommandLine(words, cmd)) exitCode = -1;

  const uint32_t start = tickCount();
  if (exitCode != -1) {
    if (args.empty()) {
      for (const auto& line : mergeUsageLines()) con.writeLine(line);
      exitCode = kUsageShown;
    } else {
      try {
        if (!isListFile(cmd.inFiles)) {
          exitCode = runOne(io, cmd);
        } else {
          TFileStream list(cmd.inFiles, TFileStream::Mode::Read);
          for (RawByteString line = readStreamLine(list); !line.empty(); line = readStreamLine(list)) {
            // A failed parse of a line still runs the merge with what was read.
            parseMergeCommandLine(TParamWords::fromListLine(io.programPath, line), cmd);
            exitCode = runOne(io, cmd);
            con.writeLine("");
          }
        }
      } catch (const std::exception&) {
        exitCode = -1;
      }
    }
  }

  if (exitCode == 0) {
    con.writeLine("Total merging time: " + std::to_string(elapsedTicks(start, tickCount())) + " msec");
  } else if (exitCode == kUsageShown) {
    exitCode = -1;
  } else if (cmd.params.Verbose) {
    con.writeLine("There was an error during merging! Error code=" + std::to_string(exitCode));
  } else {
    con.writeLine("There was an error during merging!");
  }
  if (!cmd.params.Verbose) exitCode = foldExitCode(exitCode);
  return exitCode;
}

}  // namespace cli
