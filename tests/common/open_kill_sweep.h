// A replacing job killed outright (SIGKILL) at its first system call that
// opens a file, then at its second, and so on until a run ends by itself,
// through strace's fault injection; after each killed run the same job runs
// again (the next job). Nothing of the killed job may outlive the next one:
// the output folder holds the outputs and nothing else, the temporary folder
// nothing of the jobs'.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "merge/merge_fixtures.h"

namespace mt {

struct TOpenKillJob {
  std::string env;                   // put before the program: "NAME=value ..."
  std::vector<std::string> command;  // the program and its arguments
  std::string outDir;                // holds the outputs (old ones before the job) and nothing else
  std::string tempDir;               // the jobs' TMPDIR
  std::vector<std::string> outputs;  // sorted names in outDir
  int pages = 0;                     // of each output the job makes
};

// The entries of dir, hidden ones included, sorted.
inline std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file that is whole: what a job wrote to the end, not a part of it.
inline bool wholePdf(const std::string& file) {
  const std::string data = readFile(file);
  return data.rfind("%PDF-", 0) == 0 && data.find("%%EOF", data.size() < 32 ? 0 : data.size() - 32) != std::string::npos;
}

// Runs job under strace killing it at its nth openat (0: never); its exit
// status, 137 when it was killed.
inline int runKilledAtOpen(const TOpenKillJob& job, int nth) {
  std::string line = "TMPDIR=" + shellQuote(job.tempDir) + " " + job.env + " ";
  // The leak checker of a sanitizer build cannot work under ptrace.
  if (nth > 0)
    line += "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -o /dev/null -e trace=openat "
            "-e inject=openat:signal=KILL:when=" + std::to_string(nth) + " ";
  for (const std::string& word : job.command) line += shellQuote(word) + " ";
  std::string status;
  run(line + ">/dev/null 2>&1; echo $?", &status);
  return std::atoi(status.c_str());
}

// Kills job at each openat in turn (see above); the number of runs killed.
// The outputs must exist before the first run: a killed job leaves each
// name holding a whole file, the old or the new.
inline int killAtEachOpen(const TOpenKillJob& job) {
  int killed = 0;
  for (int nth = 1; nth <= 400; ++nth) {
    SCOPED_TRACE("killed at openat " + std::to_string(nth));
    std::vector<std::string> before;
    for (const std::string& o : job.outputs) before.push_back(readFile(job.outDir + "/" + o));
    const int status = runKilledAtOpen(job, nth);
    bool nextJob = false;
    if (status != 137) {
      EXPECT_EQ(status, 0) << "the run that was not killed failed";
    } else {
      ++killed;
      for (const std::string& o : job.outputs) {
        EXPECT_TRUE(wholePdf(job.outDir + "/" + o)) << o << " after the kill";
      }
      // A kill that left no trace (before the job made anything) needs no
      // next job to clear it.
      nextJob = entriesOf(job.outDir) != job.outputs || !holdsNoTemporaryFile(job.tempDir);
      if (nextJob) {
        EXPECT_EQ(runKilledAtOpen(job, 0), 0) << "the next job failed";
      }
    }
    EXPECT_EQ(entriesOf(job.outDir), job.outputs);
    for (size_t i = 0; i < job.outputs.size(); ++i) {
      const std::string file = job.outDir + "/" + job.outputs[i];
      if (nextJob || readFile(file) != before[i]) {
        EXPECT_EQ(pageCount(file), job.pages) << job.outputs[i];
      }
    }
    EXPECT_TRUE(holdsNoTemporaryFile(job.tempDir))
        << testing::PrintToString(entriesOf(job.tempDir)) << " private: "
        << testing::PrintToString(entriesOf(job.tempDir + "/jt-private-" + std::to_string(geteuid())));
    if (::testing::Test::HasFailure() || status != 137) return killed;
  }
  ADD_FAILURE() << "every run was killed";
  return killed;
}

}  // namespace mt
