// Child processes: start a program with an argument vector (never through a
// shell), wait for it while pumping messages, and return its exit code.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

// A program's own exit status is 0..255; the runner's own outcomes lie outside
// that range, so a caller can never take one for the other.
// Returned when the abort flag ended the child.
inline constexpr int RUN_ABORTED = 1223;
// Returned at once when the program cannot be started.
inline constexpr int RUN_START_FAILED = 0x100;
// A child killed by a signal gives RUN_SIGNAL_BASE + the signal number.
inline constexpr int RUN_SIGNAL_BASE = 0x200;
// Returned when the program started and ended but its status could not be
// read (the process ignores SIGCHLD, or reaps its children itself) and the
// program sent none back (see reportExitStatus).
inline constexpr int RUN_STATUS_LOST = 0x300;

inline constexpr bool runEndedBySignal(int status) {
  return status > RUN_SIGNAL_BASE && status < RUN_SIGNAL_BASE + 0x100;
}

// Starts program with argv = {program, args...}, the caller's environment and
// current folder, no inherited descriptors, and stdin/stdout/stderr on
// /dev/null; stdinPayload, when given, is fed to the child's stdin instead.
// The signals the caller ignores stay ignored in the child (nohup, a script's
// background job); every other one starts with its default action and none
// is blocked. RUN_START_FAILED comes from the start alone (the system's
// answer to it), never from the wait. Wakes when the child ends (a pidfd),
// when a signal arrives, and every 200 ms besides (pumping messages); a set
// abortFlag kills the child and gives RUN_ABORTED. Whatever standard
// descriptors the caller has closed, the child gets its own three.
//
// Where the child's status cannot be read once it has ended (ECHILD: the
// caller ignores SIGCHLD or reaps its children itself), the status a program
// given stdinPayload sent back on its standard input is taken, else
// RUN_STATUS_LOST.
//
// errorTail, when given, receives the last bytes (up to kRunErrorTailBytes)
// the program wrote on its standard error, which otherwise goes to /dev/null:
// what a program said as it failed (a fatal "out of memory" among them). The
// pipe is drained while the program runs, so a talkative one never blocks.
//
// programFd, when given, is program opened for reading (closed on exec): the
// child runs that open file (through /proc/self/fd, or by program's name
// where /proc cannot be read), so the program run is the one the caller
// checked, whatever the name leads to by then; argv[0] is still program. A
// script ("#!") runs by program's name, which its interpreter opens and
// gives it as $0, and only while that name leads to the open file:
// RUN_START_FAILED when it leads elsewhere. (The caller checked that no one
// but the user and root may change the file or its folders.)
int runAndWait(const std::string& program, const std::vector<std::string>& args,
               std::atomic<bool>* abortFlag = nullptr,
               const std::optional<std::string>& stdinPayload = std::nullopt, int programFd = -1,
               std::string* errorTail = nullptr);
inline constexpr size_t kRunErrorTailBytes = 4096;

// For a program given its words on standard input by runAndWait: sends its
// exit status back on that socket, for a runner that cannot read the status
// itself. Nothing happens where standard input is no socket.
void reportExitStatus(int status);

// The words a library hands to its console program on the program's standard
// input: each word as its length in decimal digits, ":" and its bytes, so a
// word may hold any byte, a NUL included, and may be empty (an empty output
// name keeps its place); no byte of a value can end its word or begin
// another. splitHandoffWords is false for a payload not made so.
std::string joinHandoffWords(const std::vector<std::string>& words);
bool splitHandoffWords(const std::string& payload, std::vector<std::string>& words);

// For a program started with kWordsOnStdin-style hand-off: reads its standard
// input to the end and splits it into words; false (with a line on standard
// error) when the input is not a hand-off's words.
bool readHandoffWords(std::vector<std::string>& words);
