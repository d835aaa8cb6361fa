#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "process.h"
#include "pump.h"
#include "scratch_dir.h"
#include "common/child_host.h"

namespace {

using std::string;
using Clock = std::chrono::steady_clock;

// A shell is the child under test here; runAndWait itself never uses one.
int sh(const string& script, std::vector<string> extra = {}, std::atomic<bool>* abortFlag = nullptr,
       const std::optional<string>& payload = std::nullopt) {
  std::vector<string> args = {"-c", script, "sh"};
  args.insert(args.end(), extra.begin(), extra.end());
  return runAndWait("/bin/sh", args, abortFlag, payload);
}

std::atomic<int> g_pumped{0};
void countPump() { ++g_pumped; }
std::atomic<bool> g_abortLater{false};
// The child of the pump test waits for this file, which the third pump makes.
std::string g_pumpSign;
void countPumpAndSignAtThree() {
  if (++g_pumped == 3) ::close(::open(g_pumpSign.c_str(), O_WRONLY | O_CREAT, 0600));
}

TEST(RunAndWait, ExitCodesAndSignals) {
  EXPECT_EQ(runAndWait("/bin/true", {}), 0);
  EXPECT_EQ(runAndWait("/bin/false", {}), 1);
  EXPECT_EQ(sh("exit 3"), 3);
  EXPECT_EQ(sh("kill -TERM $$"), RUN_SIGNAL_BASE + 15);
  EXPECT_TRUE(runEndedBySignal(sh("kill -TERM $$")));
  // A status a program can exit with is never read as a signal or a failed
  // start: 143 is what a shell reports for SIGTERM, 127 for a missing command.
  EXPECT_EQ(sh("exit 143"), 143);
  EXPECT_FALSE(runEndedBySignal(143));
  EXPECT_EQ(sh("exit 127"), 127);
  EXPECT_EQ(sh("exit 255"), 255);
  EXPECT_EQ(runAndWait("/no/such/program", {}), RUN_START_FAILED);
  EXPECT_EQ(runAndWait("", {}), RUN_START_FAILED);
}

// Given the program's open file, the child runs that file, whatever its name
// leads to by then. A script runs by its name, which its interpreter opens:
// a name that leads elsewhere by then runs nothing.
TEST(RunAndWait, TheOpenProgramFileIsWhatRuns) {
  ScratchDir dir;
  const string program = dir.path() + "program";
  struct Case {
    const char* what;
    string ran, swapped;  // the file opened, and what the name leads to at the start
    int status;
  };
  const Case cases[] = {
      {"a program", "/bin/true", "/bin/false", 0},
      {"a script", "#!/bin/sh\nexit 7\n", "#!/bin/sh\nexit 9\n", RUN_START_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto make = [&](const string& what, const string& at) {
      if (what.front() == '/') {
        std::filesystem::copy_file(what, at);
      } else {
        std::ofstream(at) << what;
      }
      ASSERT_EQ(::chmod(at.c_str(), 0755), 0);
    };
    make(c.ran, program);
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    make(c.swapped, program + ".new");
    ASSERT_EQ(::rename((program + ".new").c_str(), program.c_str()), 0);
    EXPECT_EQ(runAndWait(program, {}, nullptr, std::nullopt, fd), c.status);
    EXPECT_NE(runAndWait(program, {}), c.status);
    ::close(fd);
  }
}

// A script started from its open file is given its own name as $0, as a
// wrapper that finds its files beside itself needs, and runs.
TEST(RunAndWait, AScriptFindsItsFilesByItsName) {
  ScratchDir dir;
  const string program = dir.path() + "wrapper";
  std::ofstream(program) << "#!/bin/sh\n. \"$(dirname \"$0\")/settings.sh\"\nexit \"$code\"\n";
  std::ofstream(dir.path() + "settings.sh") << "code=5\n";
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(runAndWait(program, {}, nullptr, std::nullopt, fd), 5);
  ::close(fd);
}

TEST(RunAndWait, ArgumentsPassVerbatimWithoutAShell) {
  // Each argument arrives as one word, metacharacters untouched.
  const string tricky = "a b;c $(touch /tmp/never) 'q' \"d\" *";
  EXPECT_EQ(sh("[ \"$#\" = 2 ] && [ \"$1\" = \"$2\" ] && exit 7 || exit 9", {tricky, tricky}), 7);
  EXPECT_EQ(sh("[ \"$1\" = '' ] && exit 4", {""}), 4);
}

TEST(RunAndWait, ChildFinishingAtOnceNeedsNoSleep) {
  // The first reading may come before the child has ended; one pass at most.
  // The quickest of a few runs: a busy machine may stall any single one.
  auto quickest = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    EXPECT_EQ(runAndWait("/bin/true", {}), 0);
    quickest = std::min<std::chrono::steady_clock::duration>(quickest, Clock::now() - start);
  }
  EXPECT_LT(quickest, std::chrono::milliseconds(1500));
}

TEST(RunAndWait, StdioOnDevNullAndNoInheritedDescriptors) {
  int leaked = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 3);
  string fd = std::to_string(leaked);
  EXPECT_EQ(sh("[ -e /proc/self/fd/" + fd + " ] && exit 1; exit 0"), 0);
  close(leaked);
  // stdin reads empty; stdout and stderr go nowhere.
  EXPECT_EQ(sh("read x; [ -z \"$x\" ] && exit 0; exit 1"), 0);
  EXPECT_EQ(sh("[ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] && [ \"$(readlink /proc/$$/fd/2)\" = /dev/null ] && exit 0; exit 1"), 0);
}

TEST(RunAndWait, StdinPayloadFeedsTheChild) {
  EXPECT_EQ(sh("read x; [ \"$x\" = 'secret pw' ] && exit 5; exit 6", {}, nullptr, string("secret pw\n")), 5);
  // A large payload and a child that reads all of it.
  string big(300000, 'z');
  EXPECT_EQ(sh("n=$(wc -c); [ $n -eq 300000 ] && exit 0; exit 1", {}, nullptr, big), 0);
  // A child that never reads its input does not block or kill us.
  EXPECT_EQ(sh("exit 2", {}, nullptr, string(1 << 20, 'x')), 2);
  EXPECT_EQ(sh("read x; exit 3", {}, nullptr, string()), 3);
}

TEST(RunAndWait, AbortKillsTheChild) {
  std::atomic<bool> abortFlag{true};
  auto start = Clock::now();
  EXPECT_EQ(runAndWait("/bin/sleep", {"30"}, &abortFlag), RUN_ABORTED);
  // Well before the child would have ended on its own.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));

  // A flag set while the child runs: the wait's first pump sets it.
  g_abortLater = false;
  setMessagePumpHook([] { g_abortLater = true; });
  EXPECT_EQ(runAndWait("/bin/sleep", {"30"}, &g_abortLater), RUN_ABORTED);
  setMessagePumpHook(nullptr);

  // A flag that stays false never ends the child.
  std::atomic<bool> never{false};
  EXPECT_EQ(sh("sleep 0.3; exit 8", {}, &never), 8);
}

TEST(MessagePump, NoQueueButAnObservableHook) {
  EXPECT_FALSE(processMessage());
  processMessages();  // returns at once
  g_pumped = 0;
  setMessagePumpHook(countPump);
  processMessages();
  EXPECT_EQ(g_pumped.load(), 1);
  // The wait pumps on every pass: the child ends only once a pump during the
  // wait has made its sign.
  ScratchDir dir;
  g_pumpSign = dir.file("sign");
  setMessagePumpHook(countPumpAndSignAtThree);
  EXPECT_EQ(sh("while [ ! -e \"$1\" ]; do sleep 0.05; done", {g_pumpSign}), 0);
  EXPECT_GE(g_pumped.load(), 3);
  setMessagePumpHook(nullptr);
  int before = g_pumped.load();
  processMessages();
  EXPECT_EQ(g_pumped.load(), before);
}

}  // namespace

namespace {

// runAndWait's outcomes for a host that cannot read its children's status:
// a program that could not start, one that ended without sending its status
// back, and one that sent it on its standard input.
std::string outcomesInHost() {
  const std::optional<string> words = string("words");
  std::string out;
  out += std::to_string(runAndWait("/no/such/program", {}, nullptr, words)) + " ";
  out += std::to_string(sh("exit 3")) + " ";
  out += std::to_string(sh("cat >/dev/null; exit 4", {}, nullptr, words)) + " ";
  out += std::to_string(sh("cat >/dev/null; printf '5\\n' >&0; exit 5", {}, nullptr, words));
  return out;
}

}  // namespace

// Where the host ignores SIGCHLD or reaps its children itself, the wait
// cannot read a program's status: that is never taken for a program that
// could not start, and the status the program sent back counts. A reaping
// host races the wait for each child, so there a status may also be read.
TEST(RunAndWait, AStatusTheHostCannotReadIsNeverAStartFailure) {
  const string noStart = std::to_string(RUN_START_FAILED) + " ";
  const string lost = std::to_string(RUN_STATUS_LOST);
  EXPECT_EQ(mt::runInChildHost(mt::ChildHost::IgnoresSigchld, outcomesInHost), noStart + lost + " " + lost + " 5");
  const string reaped = mt::runInChildHost(mt::ChildHost::ReapsChildren, outcomesInHost);
  bool matched = false;
  for (const string& second : {lost, string("3")})
    for (const string& third : {lost, string("4")}) matched |= reaped == noStart + second + " " + third + " 5";
  EXPECT_TRUE(matched) << reaped;
  // A host that reads the status takes it, whatever the program sent back.
  EXPECT_EQ(outcomesInHost(), std::to_string(RUN_START_FAILED) + " 3 4 5");
}

// A signal the host ignores stays ignored in the program it starts; one it
// catches starts with its default action, as every other signal does.
TEST(RunAndWait, IgnoredSignalsStayIgnored) {
  const auto outcomes = [] {
    struct sigaction caught {};
    caught.sa_handler = [](int) {};
    sigaction(SIGUSR1, &caught, nullptr);
    return std::to_string(sh("kill -HUP $$; exit 3")) + " " + std::to_string(sh("kill -USR1 $$; exit 3"));
  };
  EXPECT_EQ(mt::runInChildHost(mt::ChildHost::UnderNohup, outcomes),
            "3 " + std::to_string(RUN_SIGNAL_BASE + SIGUSR1));
  EXPECT_EQ(sh("kill -HUP $$; exit 3"), RUN_SIGNAL_BASE + SIGHUP);
}
