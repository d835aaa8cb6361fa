// Where the console programs put their outputs: a replaced output keeps its
// owner's protection, a linked one is replaced at its target, one that is not
// a regular file is refused, so is what another user planted in a shared
// folder and a file the user may not write, and no file of the user's is
// ever taken for a leftover of an earlier run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "console.h"
#include "exit_codes.h"
#include "merge_fixtures.h"
#include "merge_program.h"
#include "pdf_types.h"
#include "split_program.h"
#include "temp_files.h"
#include "zlib_library.h"
#include "common/process_files.h"
#include "common/program_paths.h"
#include "common/program_as_user.h"
#include "common/stopped_run.h"

namespace {

namespace fs = std::filesystem;


// Runs a command line with both output streams captured; its exit status.
int runBoth(const std::string& command, std::string& text) { return mt::run(command + " 2>&1", &text); }

mode_t modeOf(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

using mt::endedPid;
using mt::runProgramAs;

class OutputPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    a = in / "a.pdf";
    b = in / "b.pdf";
    mt::makePdf(a, mt::pdf(3, 1));
    mt::makePdf(b, mt::pdf(2, 2));
  }
  // junctorline or partivaline with args, each word quoted.
  static std::string command(const std::string& program, const std::vector<std::string>& args) {
    std::string c = mt::shellQuote(program);
    for (const auto& a : args) c += " " + mt::shellQuote(a);
    return c;
  }
  mt::TempDir in, out, tmp;
  std::string a, b;
};

struct Route {
  const char* name;
  std::string program;
  std::vector<std::string> args;  // "{a}", "{b}", "{out}" filled in
  std::vector<std::string> outputs;
  int pages;  // of each output
};

std::vector<Route> routes() {
  return {
      {"merge", kJunctorline, {"{a}+{b}", "{out}/o.pdf"}, {"o.pdf"}, 5},
      {"merge -lin", kJunctorline, {"{a}+{b}", "{out}/o.pdf", "-lin"}, {"o.pdf"}, 5},
      {"merge -cos", kJunctorline, {"{a}+{b}", "{out}/o.pdf", "-cos"}, {"o.pdf"}, 5},
      {"portfolio output", kJunctorline, {"{a}+{b}", "{out}/o.pdf", "-createportfolio"}, {"o.pdf"}, 1},
      {"split parts", kPartivaline, {"{b}", "{out}/"}, {"b-1.pdf", "b-2.pdf"}, 1},
      {"split -lin parts", kPartivaline, {"{b}", "{out}/", "-lin"}, {"b-1.pdf", "b-2.pdf"}, 1},
  };
}

std::vector<std::string> filled(const Route& r, const std::string& a, const std::string& b, const std::string& out) {
  std::vector<std::string> args;
  for (std::string s : r.args) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{a}", a}, {"{b}", b}, {"{out}", out}}) {
      for (size_t at = s.find(key); at != std::string::npos; at = s.find(key)) s.replace(at, key.size(), value);
    }
    args.push_back(s);
  }
  return args;
}

// The routes above and a merge whose output is its first input, for outputs
// that exist before the job (copies of input a, which the in-place merge
// reads).
std::vector<Route> routesOverAnExistingOutput() {
  std::vector<Route> r = routes();
  r.push_back({"merge in place", kJunctorline, {"{out}/o.pdf+{b}", "{out}/o.pdf"}, {"o.pdf"}, 5});
  return r;
}

// Everything a folder holds, by name: kind and mode, owner, and a digest of
// the content (a link's text), to tell that a job left it as it was.
std::map<std::string, std::string> folderState(const std::string& dir) {
  std::map<std::string, std::string> state;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    const std::string content = S_ISLNK(st.st_mode)   ? fs::read_symlink(e.path()).string()
                                : S_ISREG(st.st_mode) ? mt::readFile(e.path().string())
                                                      : std::string();
    state[e.path().filename().string()] = std::to_string(st.st_mode) + " uid " + std::to_string(st.st_uid) +
                                          " #" + std::to_string(std::hash<std::string>{}(content));
  }
  return state;
}

// Whether text refuses one of the route's outputs in folder, the output's
// name followed by then. (A linearized split goes on to the next part and
// tells the last failure.)
bool namesAnOutput(const std::string& text, const std::string& folder, const Route& r, const std::string& then) {
  return std::any_of(r.outputs.begin(), r.outputs.end(), [&](const std::string& o) {
    return text.find("Cannot write the output file " + folder + "/" + o + then) != std::string::npos;
  });
}

void emptyFolder(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

void copyAs(const std::string& from, const std::string& to, mode_t mode, uid_t uid) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  ASSERT_EQ(::chmod(to.c_str(), mode), 0);
  ASSERT_EQ(::chown(to.c_str(), uid, uid), 0);
}

}  // namespace

// A replaced output keeps the mode of the file it replaces (and, where the
// process may set them, its owner and group); a new one gets 0666 less the
// umask. On every route that writes an output.
TEST_F(OutputPlacement, AReplacedOutputKeepsItsModeAndANewOneFollowsTheUmask) {
  const std::string outDir = out.path().string();
  const bool root = geteuid() == 0;
  for (const Route& r : routes()) {
    SCOPED_TRACE(r.name);
    for (const std::string& o : r.outputs) {
      std::ofstream(outDir + "/" + o) << "an old version";
      ASSERT_EQ(::chmod((outDir + "/" + o).c_str(), 0600), 0);
      // Root may hand a file to anyone: then owner and group stay too.
      if (root) {
        ASSERT_EQ(::chown((outDir + "/" + o).c_str(), 4321, 4322), 0);
      }
    }
    std::string text;
    ASSERT_EQ(runBoth("umask 022; " + command(r.program, filled(r, a, b, outDir)), text), 0) << text;
    for (const std::string& o : r.outputs) {
      const std::string file = outDir + "/" + o;
      EXPECT_EQ(mt::pageCount(file), r.pages) << o;
      EXPECT_EQ(modeOf(file), 0600u) << o;
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      if (root) {
        EXPECT_EQ(st.st_uid, 4321u) << o;
        EXPECT_EQ(st.st_gid, 4322u) << o;
      } else {
        EXPECT_EQ(st.st_uid, geteuid()) << o;
      }
      fs::remove(file);
    }
    // New outputs: what the umask leaves of 0666.
    ASSERT_EQ(runBoth("umask 027; " + command(r.program, filled(r, a, b, outDir)), text), 0) << text;
    for (const std::string& o : r.outputs) {
      EXPECT_EQ(modeOf(outDir + "/" + o), 0640u) << o;
      fs::remove(outDir + "/" + o);
    }
    EXPECT_EQ(out.names(), std::vector<std::string>{});
  }
}

// A merge whose output is one of its inputs replaces that input the same way.
TEST_F(OutputPlacement, AnInputReplacedByTheOutputKeepsItsMode) {
  for (const bool lin : {false, true}) {
    SCOPED_TRACE(lin ? "-lin" : "plain");
    const std::string target = in / "target.pdf";
    mt::makePdf(target, mt::pdf(1, 3));
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    std::vector<std::string> args{target + "+" + b, target};
    if (lin) args.push_back("-lin");
    std::string text;
    ASSERT_EQ(runBoth("umask 022; " + command(kJunctorline, args), text), 0) << text;
    EXPECT_EQ(mt::pageCount(target), 3);
    EXPECT_EQ(modeOf(target), 0600u);
  }
}

// An output named by a symbolic link: the link's target is replaced (with
// its mode) and the link stays, also through a relative link and a chain.
TEST_F(OutputPlacement, ALinkedOutputReplacesItsTargetAndKeepsTheLink) {
  const std::string outDir = out.path().string();
  fs::create_directory(outDir + "/real");
  const std::string target = outDir + "/real/t.pdf";
  for (const Route& r : routes()) {
    if (r.outputs.size() != 1) continue;  // the merge routes
    SCOPED_TRACE(r.name);
    std::ofstream(target) << "an old version";
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    fs::create_symlink("real/t.pdf", outDir + "/hop.pdf");
    fs::create_symlink(outDir + "/hop.pdf", outDir + "/o.pdf");
    std::string text;
    ASSERT_EQ(runBoth("umask 022; " + command(r.program, filled(r, a, b, outDir)), text), 0) << text;
    EXPECT_TRUE(fs::is_symlink(outDir + "/o.pdf"));
    EXPECT_TRUE(fs::is_symlink(outDir + "/hop.pdf"));
    EXPECT_EQ(fs::read_symlink(outDir + "/hop.pdf"), "real/t.pdf");
    EXPECT_EQ(mt::pageCount(target), r.pages);
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(out.names(), (std::vector<std::string>{"hop.pdf", "o.pdf", "real"}));
    EXPECT_EQ(fs::directory_iterator(outDir + "/real")->path().filename(), "t.pdf");
    fs::remove(outDir + "/o.pdf");
    fs::remove(outDir + "/hop.pdf");
  }
  // A link to nowhere yet: its target is made.
  fs::remove(target);
  fs::create_symlink("real/t.pdf", outDir + "/o.pdf");
  std::string text;
  ASSERT_EQ(runBoth(command(kJunctorline, {a, outDir + "/o.pdf"}), text), 0) << text;
  EXPECT_TRUE(fs::is_symlink(outDir + "/o.pdf"));
  EXPECT_EQ(mt::pageCount(target), 3);
}

// An output that exists and is not a regular file is refused, named, and
// left as it was: a FIFO, a character device, a folder; by a merge, its
// linearized form and a split part.
TEST_F(OutputPlacement, AnOutputThatIsNotARegularFileIsRefusedAndLeftAsItWas) {
  const std::string outDir = out.path().string();
  std::vector<std::string> kinds{"fifo", "folder"};
  // The device node is the one /dev/null is, made in the test's own folder.
  if (::mknod((outDir + "/probe").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    fs::remove(outDir + "/probe");
    kinds.push_back("device");
  } else {
    std::cout << "[ NOTE     ] no character device case: mknod is refused here\n";
  }
  for (const std::string& kind : kinds) {
    const std::string dir = outDir + "/" + kind;
    fs::create_directory(dir);
    for (const std::string name : {"o.pdf", "b-1.pdf"}) {
      const std::string path = dir + "/" + name;
      if (kind == "fifo") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0640), 0);
      } else if (kind == "device") {
        ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
      } else {
        fs::create_directory(path);
      }
    }
    struct Job {
      std::string program;
      std::vector<std::string> args;
      std::string output;
    };
    const std::vector<Job> jobs{{kJunctorline, {a + "+" + b, dir + "/o.pdf"}, "o.pdf"},
                                {kJunctorline, {a + "+" + b, dir + "/o.pdf", "-lin"}, "o.pdf"},
                                {kPartivaline, {b, dir + "/"}, "b-1.pdf"}};
    for (const Job& job : jobs) {
      SCOPED_TRACE(kind + ": " + fs::path(job.program).filename().string() + (job.args.size() > 2 ? " -lin" : ""));
      const std::string path = dir + "/" + job.output;
      struct stat before {};
      ASSERT_EQ(::lstat(path.c_str(), &before), 0);
      std::string text;
      EXPECT_NE(runBoth(command(job.program, job.args), text), 0) << text;
      EXPECT_NE(text.find(job.output), std::string::npos) << text;
      // A folder is told as such (the merge says so before it starts).
      EXPECT_NE(text.find(kind == "folder" ? "folder" : "not a regular file"), std::string::npos) << text;
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
    // Nothing of the jobs' own stays beside them.
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE(n == "o.pdf" || n == "b-1.pdf" || n == "b-2.pdf") << n;
    }
  }
}

// An output name that leads to a pipe, /dev/stdout with the output piped to
// another program, is refused as one, named as given: no file is made
// where the link's text leads (no folder there holds files). Also through a
// link of the user's to it, and for a linearized output.
TEST_F(OutputPlacement, AnOutputThatLeadsToAPipeIsRefusedAsOne) {
  const std::string link = out / "stdout.pdf";
  fs::create_symlink("/dev/stdout", link);
  using TCase = std::tuple<const char*, std::string, bool>;  // what, the output, -lin
  for (const auto& [what, output, lin] : {TCase{"/dev/stdout", "/dev/stdout", false},
                                          TCase{"/dev/stdout -lin", "/dev/stdout", true},
                                          TCase{"a link to /dev/stdout", link, false}}) {
    SCOPED_TRACE(what);
    std::vector<std::string> args{a, output};
    if (lin) args.push_back("-lin");
    std::string text;
    // The program's standard output is the pipe to cat; its status follows.
    ASSERT_EQ(mt::run("{ TMPDIR=" + mt::shellQuote(tmp.path().string()) + " " + command(kJunctorline, args) +
                          " 2>&1; echo \"status $?\"; } | cat",
                      &text),
              0);
    EXPECT_NE(text.find("Cannot write the output file " + output +
                        ": it is a pipe, not a regular file, and is left as it is\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("status 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("%PDF"), std::string::npos) << "the PDF went into the pipe";
    EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
  }
  EXPECT_EQ(out.names(), std::vector<std::string>{"stdout.pdf"});
}

namespace {

// Runs program with args, its standard output on outFd and its standard
// error captured in err, with TMPDIR at tmpDir; its exit status.
int runOnto(int outFd, const std::string& program, const std::vector<std::string>& args, const std::string& tmpDir,
            std::string& err) {
  err.clear();
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = mt::startProgram(words, tmpDir, errPipe[1], outFd);
  ::close(errPipe[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(errPipe[0], buf, sizeof buf)) != 0;) {
    if (n > 0) err.append(buf, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(errPipe[0]);
  int status = 0;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return pid < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Everything the file of fd holds, read from its start.
std::string contentOf(int fd) {
  std::string text;
  char buf[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

}  // namespace

// An output name that leads through /proc to a file with no name (standard
// output on a removed file or on a memfd, as a script captures a program's
// output) is refused: the link's text ("F (deleted)", "/memfd:N (deleted)")
// is no name, so no file is made under it, and a file that has that very
// name is left with its bytes. So is one whose name in the text was removed
// while another name still holds it. The caller's file gets the console
// text only. Standard output on a named file stays an output replaced at
// that name.
TEST_F(OutputPlacement, AnOutputThatLeadsToAFileWithoutANameIsRefused) {
  const std::string outDir = out.path().string();
  const std::string memfdName = "jt-output-" + std::to_string(::getpid()) + ".pdf";
  std::ofstream(out / "taken.pdf (deleted)") << "other data";
  struct Job {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string output;  // the name the job is given
    int pages;
  };
  const std::vector<Job> jobs{{"merge", kJunctorline, {a + "+" + b, "/dev/stdout"}, "/dev/stdout", 5},
                              {"merge -lin", kJunctorline, {a + "+" + b, "/dev/fd/1", "-lin"}, "/dev/fd/1", 5},
                              {"split -p 0", kPartivaline, {a, "/proc/self/fd/1", "-p", "0"}, "/proc/self/fd/1", 3}};
  const std::string nameless = ": it leads to a file that has no name (removed, or made without one), and is left "
                               "as it is\n";
  const std::string renamed = ": it leads to a file that its link's text does not name (that name was removed or "
                              "changed), and is left as it is\n";
  // A file opened by its name, which is then removed.
  const auto removed = [&](const std::string& name) {
    const int fd = ::open((out / name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::unlink((out / name).c_str());
    return fd;
  };
  struct Case {
    const char* what;
    std::function<int()> open;  // the program's standard output
    std::string says;           // after the output's name
  };
  const std::vector<Case> cases{
      {"a removed file", [&] { return removed("gone.pdf"); }, nameless},
      {"a removed file whose name with \" (deleted)\" is taken", [&] { return removed("taken.pdf"); }, nameless},
      {"a memfd", [&] { return static_cast<int>(::memfd_create(memfdName.c_str(), MFD_CLOEXEC)); }, nameless},
      {"a file whose other name stays",
       [&] {
         std::ofstream(out / "first.pdf") << "kept";
         fs::create_hard_link(out / "first.pdf", out / "second.pdf");
         return removed("first.pdf");
       },
       renamed},
  };
  for (const Job& job : jobs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(job.what) + ", standard output on " + c.what);
      const int fd = c.open();
      ASSERT_GE(fd, 0) << std::strerror(errno);
      // The file's other name leads to what the caller's file holds.
      const auto others = [&] {
        auto state = folderState(outDir);
        state.erase("second.pdf");
        return state;
      };
      const auto before = others();
      std::string err;
      EXPECT_EQ(runOnto(fd, job.program, job.args, tmp.path().string(), err), 255) << err;
      EXPECT_EQ(err, "Cannot write the output file " + job.output + c.says);
      EXPECT_EQ(others(), before);
      EXPECT_EQ(mt::readFile(out / "taken.pdf (deleted)"), "other data");
      EXPECT_FALSE(fs::exists("/memfd:" + memfdName + " (deleted)"));
      fs::remove("/memfd:" + memfdName + " (deleted)");
      const std::string console = contentOf(fd);
      EXPECT_NE(console.find("There was an error"), std::string::npos) << console;
      EXPECT_EQ(console.find("%PDF"), std::string::npos);
      if (fs::exists(out / "second.pdf")) {
        EXPECT_EQ(mt::readFile(out / "second.pdf"), console);
      }
      ::close(fd);
      EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
      fs::remove(out / "second.pdf");
    }
    // Standard output on a file that has its name: the output replaces it.
    SCOPED_TRACE(std::string(job.what) + ", standard output on a named file");
    const int fd = ::open((out / "named.pdf").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string err;
    EXPECT_EQ(runOnto(fd, job.program, job.args, tmp.path().string(), err), 0) << err;
    ::close(fd);
    EXPECT_EQ(mt::pageCount(out / "named.pdf"), job.pages);
    EXPECT_EQ(out.names(), (std::vector<std::string>{"named.pdf", "taken.pdf (deleted)"}));
    fs::remove(out / "named.pdf");
  }
}

// Files of the user's whose names look like what earlier runs left behind
// survive every job, in the output folder and in the temporary folder (-tmp
// for the merge, TMPDIR for the split).
TEST_F(OutputPlacement, TheUsersFilesSurviveEveryJobWhateverTheirNames) {
  const std::string gone = std::to_string(endedPid());
  const std::string guid = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
  const std::vector<std::string> files{"jt-2024-notes.txt", "jt-" + gone + "-notes.txt",
                                       "jt-" + gone + "-" + guid + ".tmp", ".o.pdf." + gone + "-" + guid + ".tmp",
                                       "jt-" + gone + "-Ab12Cd/member.pdf"};
  for (const std::string& dir : {out.path().string(), tmp.path().string()}) {
    fs::create_directory(dir + "/jt-" + gone + "-Ab12Cd");
    for (const std::string& f : files) std::ofstream(dir + "/" + f) << "the user's";
  }
  const std::string outDir = out.path().string();
  const std::string tmpDir = tmp.path().string();
  for (const Route& r : routes()) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = filled(r, a, b, outDir);
    std::string prefix = "TMPDIR=" + mt::shellQuote(tmpDir) + " ";
    if (r.program == kJunctorline) {
      args.push_back("-tmp");
      args.push_back(tmpDir);
      prefix = "TMPDIR=/nowhere ";
    }
    std::string text;
    ASSERT_EQ(runBoth(prefix + command(r.program, args), text), 0) << text;
    for (const std::string& dir : {outDir, tmpDir}) {
      for (const std::string& f : files) EXPECT_EQ(mt::readFile(dir + "/" + f), "the user's") << dir << "/" << f;
    }
    for (const std::string& o : r.outputs) fs::remove(outDir + "/" + o);
    // What the jobs keep of their own in the temporary folder: at most
    // their private folder, empty.
    const std::string priv = tmpDir + "/jt-private-" + std::to_string(geteuid());
    EXPECT_TRUE(!fs::exists(priv) || fs::is_empty(priv));
  }
}

// In a folder that is sticky and writable by all, what another user planted
// at an output's name, or on the way from it, is neither followed nor
// replaced: the job is refused, naming the output and why, and every folder
// involved is left exactly as it was (the link's target included, nothing of
// the job's beside it). On every route.
TEST_F(OutputPlacement, WhatAnotherUserPlantedInASharedFolderIsRefusedAndLeftAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "handing a link or a file to another user needs root";
  const uid_t other = 12345;
  const std::string outDir = out.path().string();
  const std::string shared = outDir + "/shared", mine = outDir + "/mine", real = outDir + "/real";
  for (const std::string& d : {shared, mine, real}) fs::create_directory(d);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const auto othersLink = [&](const std::string& to, const std::string& link) {
    fs::create_symlink(to, link);
    ASSERT_EQ(::lchown(link.c_str(), other, other), 0);
  };
  struct Case {
    const char* name;
    std::string folder;                             // where the route's outputs go
    std::function<void(const std::string&)> plant;  // at an output's name
    std::string says;                               // besides the output's name
  };
  const std::vector<Case> cases{
      {"another user's link", shared,
       [&](const std::string& o) {
         copyAs(a, real + "/" + o, 0600, 0);
         othersLink(real + "/" + o, shared + "/" + o);
       },
       "it is a link that belongs to another user in the shared folder " + shared},
      {"another user's file", shared, [&](const std::string& o) { copyAs(a, shared + "/" + o, 0644, other); },
       "it belongs to another user in the shared folder " + shared},
      {"another user's link on the way", mine,
       [&](const std::string& o) {
         copyAs(a, real + "/" + o, 0600, 0);
         othersLink(real + "/" + o, shared + "/hop-" + o);
         fs::create_symlink(shared + "/hop-" + o, mine + "/" + o);
       },
       "the link " + shared + "/hop-"},
      {"another user's file at the end", mine,
       [&](const std::string& o) {
         copyAs(a, shared + "/" + o, 0644, other);
         fs::create_symlink(shared + "/" + o, mine + "/" + o);
       },
       "the file " + shared + "/"},
  };
  for (const Case& c : cases) {
    for (const Route& r : routesOverAnExistingOutput()) {
      SCOPED_TRACE(std::string(c.name) + ", " + r.name);
      for (const std::string& d : {shared, mine, real}) emptyFolder(d);
      for (const std::string& o : r.outputs) c.plant(o);
      const auto states = [&] { return std::vector{folderState(shared), folderState(mine), folderState(real)}; };
      const auto before = states();
      std::string text;
      EXPECT_NE(runBoth(command(r.program, filled(r, a, b, c.folder)), text), 0) << text;
      EXPECT_TRUE(namesAnOutput(text, c.folder, r, ": ")) << text;
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
      EXPECT_NE(text.find("belongs to another user"), std::string::npos) << text;
      EXPECT_EQ(states(), before);
    }
  }
}

// Where the rule above lets a link be followed it still replaces its target
// and stays: a link of the user's own, and one of the shared folder's owner.
TEST_F(OutputPlacement, ALinkOfTheUserOrOfTheFolderOwnerInASharedFolderIsFollowed) {
  const bool root = geteuid() == 0;
  const std::string outDir = out.path().string();
  const std::string shared = outDir + "/shared", real = outDir + "/real";
  fs::create_directory(shared);
  fs::create_directory(real);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::vector<uid_t> owners{geteuid()};
  // Root hands the folder and the link to another user.
  if (root) owners.push_back(12346);
  else std::cout << "[ NOTE     ] no case of the folder owner's link: handing it over needs root\n";
  for (const uid_t owner : owners) {
    ASSERT_EQ(::chown(shared.c_str(), owner, owner), 0);
    for (const Route& r : routesOverAnExistingOutput()) {
      SCOPED_TRACE(std::string(r.name) + ", link of uid " + std::to_string(owner));
      emptyFolder(shared);
      emptyFolder(real);
      for (const std::string& o : r.outputs) {
        copyAs(a, real + "/" + o, 0640, geteuid());
        fs::create_symlink(real + "/" + o, shared + "/" + o);
        ASSERT_EQ(::lchown((shared + "/" + o).c_str(), owner, owner), 0);
      }
      std::string text;
      ASSERT_EQ(runBoth(command(r.program, filled(r, a, b, shared)), text), 0) << text;
      for (const std::string& o : r.outputs) {
        EXPECT_TRUE(fs::is_symlink(shared + "/" + o)) << o;
        EXPECT_EQ(mt::pageCount(real + "/" + o), r.pages) << o;
        EXPECT_EQ(modeOf(real + "/" + o), 0640u) << o;
      }
      EXPECT_EQ(folderState(shared).size(), r.outputs.size());
      EXPECT_EQ(folderState(real).size(), r.outputs.size());
    }
  }
}

// An existing output the user may not write (a read-only file of the user's
// own) is refused, named and left as it was, as a copy refuses it; a user
// with the right to override file modes replaces it as before. As root the
// jobs run as another user (nobody) for the refusal.
TEST_F(OutputPlacement, AnOutputTheUserMayNotWriteIsRefusedAndLeftAsItWas) {
  const bool root = geteuid() == 0;
  const uid_t user = root ? 65534 : geteuid();
  const std::string outDir = out.path().string();
  // The user reads the inputs and reaches its folders whatever the umask.
  for (const std::string& d : {in.path().string(), outDir}) ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
  for (const std::string& f : {a, b}) ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
  const std::string mine = outDir + "/mine", tmpDir = outDir + "/tmp";
  for (const std::string& d : {mine, tmpDir}) {
    fs::create_directory(d);
    ASSERT_EQ(::chown(d.c_str(), user, user), 0);
  }
  for (const Route& r : routesOverAnExistingOutput()) {
    SCOPED_TRACE(r.name);
    emptyFolder(mine);
    for (const std::string& o : r.outputs) copyAs(a, mine + "/" + o, 0444, user);
    const auto before = folderState(mine);
    std::string text;
    EXPECT_NE(runProgramAs(user, r.program, filled(r, a, b, mine), tmpDir, text), 0) << text;
    EXPECT_TRUE(namesAnOutput(text, mine, r, ": it may not be written (" + std::string(std::strerror(EACCES)) + ")"))
        << text;
    EXPECT_EQ(folderState(mine), before);
    EXPECT_TRUE(!fs::exists(tmpDir + "/jt-private-" + std::to_string(user)) ||
                fs::is_empty(tmpDir + "/jt-private-" + std::to_string(user)));
    if (!root) continue;
    ASSERT_EQ(runBoth(command(r.program, filled(r, a, b, mine)), text), 0) << text;
    for (const std::string& o : r.outputs) {
      EXPECT_EQ(mt::pageCount(mine + "/" + o), r.pages) << o;
      EXPECT_EQ(modeOf(mine + "/" + o), 0444u) << o;
    }
  }
}

// Many programs writing one output name at once, to a free name and over a
// file there before: the outputs are whole, every job that did not place one
// fails with an output code, and the output folder and the temporary folder
// hold nothing else (no hidden copy of any job's output). On every route
// that writes an output.
TEST_F(OutputPlacement, JobsRacingForOneNameLeaveOnlyTheOutputs) {
  constexpr int kJobs = 12;
  const std::string outDir = out.path().string();
  for (const Route& r : routes()) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (existing ? ", over an earlier output" : ", a free name"));
      emptyFolder(outDir);
      emptyFolder(tmp.path().string());
      if (existing)
        for (const std::string& o : r.outputs) fs::copy_file(a, outDir + "/" + o);
      std::vector<std::string> args = filled(r, a, b, outDir);
      args.insert(args.begin(), r.program);
      std::vector<pid_t> jobs;
      for (int i = 0; i < kJobs; ++i) jobs.push_back(mt::startProgram(args, tmp.path().string()));
      int placed = 0;
      for (const pid_t pid : jobs) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 255) << WEXITSTATUS(status);
        placed += WEXITSTATUS(status) == 0;
      }
      EXPECT_GE(placed, 1);
      std::vector<std::string> expected = r.outputs;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(out.names(), expected);
      for (const std::string& o : r.outputs) EXPECT_EQ(mt::pageCount(outDir + "/" + o), r.pages) << o;
      EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp.path().string()));
    }
  }
}
