// Running a console program's code as another user, in a child of the test
// process: what a user without some right (to read a file, to write a
// folder) sees, also when the tests run as root.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "console.h"
#include "exit_codes.h"
#include "merge_program.h"
#include "pdf_types.h"
#include "split_program.h"
#include "temp_files.h"
#include "zlib_library.h"
#include "common/program_paths.h"

namespace mt {

// The user a test runs a program as to be refused what its files hold back:
// nobody when the tests run as root, else the tests' own user.
inline uid_t unprivilegedUser() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }

// Runs what the console program (junctorline or partivaline) runs, as user
// with no supplementary groups, in a child of this process, with TMPDIR at
// tmpDir; its exit status, and both output streams in text. The child takes
// the user's identity only after the code is loaded, so the user needs no way
// into the build tree (a clone inside a folder of mode 0700 has none).
inline int runProgramAs(uid_t user, const std::string& program, const std::vector<std::string>& args,
                        const std::string& tmpDir, std::string& text) {
  text.clear();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    text = std::string("pipe: ") + std::strerror(errno);
    return -1;
  }
  // Nothing of this process's buffered output may be written twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    text = std::string("fork: ") + std::strerror(errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return -1;
  }
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    int code = 0;
    try {
      // The program loads its zlib library at start; here that is before the
      // identity changes, as the rest of the code was loaded.
      TZlibModuleUse zlibLibrary;
      if (user != ::geteuid() &&
          (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) {
        std::fprintf(stderr, "cannot take uid %u: %s\n", static_cast<unsigned>(user), std::strerror(errno));
        std::fflush(stderr);
        ::_exit(127);
      }
      ::setenv("TMPDIR", tmpDir.c_str(), 1);
      {
        TObjectHeap heap;
        TObjectScope scope(heap);
        TStdConsole console;
        TStdConsole errors(stderr);
        if (program == kJunctorline) {
          cli::TMergeProgramIO io{console, program, {}, &errors, false};
          code = cli::mergeProgramMain(args, io);
        } else {
          cli::TSplitProgramIO io{console, program, {}, &errors, false};
          code = cli::splitProgramMain(args, io);
        }
        console.flush();
      }
      removeRegisteredTempFiles();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the job threw: %s\n", e.what());
      code = 126;
    }
    std::fflush(nullptr);
    ::_exit(cli::toExitStatus(code));
  }
  ::close(pipeFds[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) != 0;) {
    if (n > 0) text.append(buf, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace mt
