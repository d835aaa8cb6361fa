// The split object hands its job to the console program when the program is
// installed in the configured folder, and the parts match the in-process
// route.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "automation_registry.h"
#include "config.h"
#include "console_handoff.h"
#include "exit_codes.h"
#include "merge_fixtures.h"
#include "common/child_host.h"

using namespace qauto;
namespace fs = std::filesystem;

namespace {

const char* kSplitLibrary = JT_BINARY_DIR "/split/libpartiva.so";
const char* kSplitProgram = JT_BINARY_DIR "/cli/partivaline";

class SplitConsoleRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mt::haveTool("qpdf") || !fs::exists(kSplitProgram)) GTEST_SKIP() << "qpdf and partivaline are needed";
    // An install folder whose cmdLine/ holds a wrapper that records each run
    // and its arguments, then runs the real program with the same stdin.
    fs::create_directories(install.path() / "cmdLine");
    wrapper = install.path() / "cmdLine" / "partivaline";
    std::ofstream(wrapper) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << mt::shellQuote(install / "runs")
                           << "\nexec " << mt::shellQuote(kSplitProgram) << " \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    std::ofstream(install / "junctor.conf") << "[Junctor]\nPATH=" << install.path().string() << "/\n";
    ASSERT_EQ(::setenv(kConfigEnvVar, (install / "junctor.conf").c_str(), 1), 0);
    ASSERT_EQ(::setenv(kRegistrationDirEnv, regDir.path().c_str(), 1), 0);
    lib = dlopen(kSplitLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer"))(), S_OK);
    mt::makePdf(work / "book.pdf", mt::pdf(5, 4, true));
  }
  void TearDown() override {
    if (lib) dlclose(lib);
    ::unsetenv(kRegistrationDirEnv);
    ::unsetenv(kConfigEnvVar);
  }

  // One split through the object, in `cwd`, on the console route or in process.
  int32_t split(bool console, const std::string& outPath, const fs::path& cwd,
                const std::vector<std::pair<const char*, Variant>>& options) {
    auto q = createObject("Partiva.Quorel");
    // 3: the console route, memory mode 1; 4: in process, the mode kept.
    putProperty(q.get(), "MemoryUsage", Variant(console ? 3 : 4));
    for (const auto& [name, value] : options) putProperty(q.get(), name, value);
    const fs::path old = fs::current_path();
    fs::current_path(cwd);
    const int32_t rc = callMethod(q.get(), "splitPDF", {Variant(work / "book.pdf"), Variant(outPath)}).i4();
    fs::current_path(old);
    return rc;
  }
  static std::vector<std::string> pdfs(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".pdf") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  mt::TempDir install, regDir, work;
  fs::path wrapper;
  void* lib = nullptr;
};

}  // namespace

TEST_F(SplitConsoleRoute, SameParts) {
  struct Case {
    const char* label;
    std::string outPath;  // relative to the folder the job runs in
    std::vector<std::pair<const char*, Variant>> options;
    std::string password;
  };
  const Case cases[] = {
      {"folder, pages", "parts/", {{"pages", Variant("2")}}, ""},
      {"bookmarks named", "parts/", {{"splitByBookmarks", Variant(true)}, {"nameByBk", Variant(true)}}, ""},
      {"empty output path", "", {{"pages", Variant("3")}}, ""},
      {"bare file name", "piece.pdf", {{"pages", Variant("3")}}, ""},
      {"folder named -parts", "-parts/", {{"pages", Variant("4")}}, ""},
      {"encrypted", "parts/",
       {{"pages", Variant("2")},
        {"PDFEncrypt", Variant(true)},
        {"PDFUserPassword", Variant("u s\xC3\xA9r -v")},
        {"PDFOwnerPassword", Variant("\"own\"")},
        {"PDFEncryptionType", Variant("aes256")}},
       "u s\xC3\xA9r -v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path a = work.path() / "console", b = work.path() / "inprocess";
    fs::remove_all(a);
    fs::remove_all(b);
    for (const auto& dir : {a, b}) {
      fs::create_directories(dir / "parts");
      fs::create_directories(dir / "-parts");
    }
    fs::remove(install / "runs");
    ASSERT_EQ(split(true, c.outPath, a, c.options), 0);
    EXPECT_EQ(mt::readFile(install / "runs"), "--junctor-words-on-stdin\n");  // no password among the arguments
    ASSERT_EQ(split(false, c.outPath, b, c.options), 0);
    EXPECT_EQ(mt::readFile(install / "runs"), "--junctor-words-on-stdin\n") << "the second split ran the program";
    for (const char* sub : {"", "parts", "-parts"}) {
      const auto names = pdfs(a / sub);
      ASSERT_EQ(names, pdfs(b / sub)) << sub;
      for (const auto& name : names) {
        if (name == "book.pdf") continue;
        EXPECT_EQ(mt::qpdfCheck((a / sub / name).string(), c.password), 0) << name;
        EXPECT_EQ(mt::renderPages((a / sub / name).string(), c.password),
                  mt::renderPages((b / sub / name).string(), c.password))
            << name;
        EXPECT_EQ(mt::outlineTitles((a / sub / name).string(), c.password),
                  mt::outlineTitles((b / sub / name).string(), c.password))
            << name;
      }
    }
  }
}

// A NUL in any value is a byte of that value alone on both routes: no option
// follows it into the program (no part is linearized, none encrypted), and a
// name holding one is refused alike. The pages option refuses it as -p does.
TEST_F(SplitConsoleRoute, ANulChangesNothingButItsValue) {
  const auto nul = [](const char* before, const char* after) {
    return Variant(Bstr(std::string(before) + '\0' + after));
  };
  struct Case {
    const char* label;
    std::string inName;   // in the work folder
    std::string outPath;  // relative to the folder the job runs in
    std::vector<std::pair<const char*, Variant>> options;
    std::string password;
  };
  const Case cases[] = {
      {"title", "book.pdf", "parts/", {{"pages", Variant("2")}, {"documentTitle", nul("T", "-lin")}}, ""},
      {"other texts", "book.pdf", "parts/",
       {{"pages", Variant("2")},
        {"documentSubject", nul("s", "-encrypt")},
        {"documentAuthor", nul("", "-lin")},
        {"documentKeywords", nul("k", "-cos")},
        {"documentCreator", nul("c", "-b")}}, ""},
      {"chapter title", "book.pdf", "parts/",
       {{"splitByBookmarks", Variant(true)}, {"bookmarkToExtract", nul("Chapter", "-lin")}}, ""},
      {"chapter file", "book.pdf", "parts/",
       {{"splitByBookmarks", Variant(true)}, {"nameByBk", Variant(true)}, {"bookmarkToExtractFileName", nul("f", "-lin")}}, ""},
      {"link texts", "book.pdf", "parts/",
       {{"pages", Variant("2")}, {"fixLinks", Variant(true)}, {"replChar", nul("_", "-lin")}, {"linkFormat", nul("%fn", "-lin")}}, ""},
      {"input password", "book.pdf", "parts/", {{"pages", Variant("2")}, {"PDFPassword", nul("", "-lin")}}, ""},
      {"passwords", "book.pdf", "parts/",
       {{"pages", Variant("2")},
        {"PDFEncrypt", Variant(true)},
        {"PDFEncryptionType", Variant("aes256")},
        {"PDFUserPassword", Variant("u")},
        {"PDFOwnerPassword", nul("o", "-lin")}}, "u"},
      {"version", "book.pdf", "parts/", {{"pages", Variant("2")}, {"PDFVersion", nul("1.6", "-lin")}}, ""},
      {"output path", "book.pdf", std::string("parts/") + '\0' + "-lin", {{"pages", Variant("2")}}, ""},
      {"input name", std::string("book.pdf") + '\0' + "-lin", "parts/", {{"pages", Variant("2")}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t results[2];
    const fs::path dirs[2] = {work.path() / "console", work.path() / "inprocess"};
    for (int route = 0; route < 2; ++route) {
      fs::remove_all(dirs[route]);
      fs::create_directories(dirs[route] / "parts");
      auto q = createObject("Partiva.Quorel");
      putProperty(q.get(), "MemoryUsage", Variant(route == 0 ? 3 : 4));
      for (const auto& [name, value] : c.options) putProperty(q.get(), name, value);
      const fs::path old = fs::current_path();
      fs::current_path(dirs[route]);
      results[route] =
          callMethod(q.get(), "splitPDF", {Variant((work.path() / c.inName).string()), Variant(c.outPath)}).i4();
      fs::current_path(old);
    }
    EXPECT_EQ(results[0], cli::foldExitCode(results[1]));
    EXPECT_TRUE(fs::exists(work / "book.pdf"));
    const auto names = pdfs(dirs[0] / "parts");
    ASSERT_EQ(names, pdfs(dirs[1] / "parts"));
    EXPECT_EQ(names.empty(), results[1] != 0);
    for (const auto& name : names) {
      for (const auto& dir : dirs) {
        const std::string part = (dir / "parts" / name).string();
        const std::string pw = c.password.empty() ? "" : " --password=" + mt::shellQuote(c.password);
        EXPECT_NE(mt::run("qpdf --is-linearized" + pw + " " + mt::shellQuote(part)), 0) << part;
        std::string enc;
        mt::run("qpdf --show-encryption" + pw + " " + mt::shellQuote(part), &enc);
        EXPECT_EQ(enc.find("not encrypted") != std::string::npos, c.password.empty()) << part << enc;
      }
    }
  }
  // The pages option reads what -p reads.
  auto q = createObject("Partiva.Quorel");
  for (const std::string& refused : {std::string("a,b"), std::string("2;3"), std::string("2,x"), std::string("{2}"),
                                     std::string("2") + '\0'}) {
    SCOPED_TRACE(refused);
    try {
      putProperty(q.get(), "pages", Variant(refused));
      ADD_FAILURE() << "taken";
    } catch (const AutomationError& e) {
      EXPECT_NE(std::string(e.what()).find("pages needs numbers of pages per part"), std::string::npos) << e.what();
    }
    EXPECT_EQ(getProperty(q.get(), "pages").bstr(), "");
  }
}

TEST_F(SplitConsoleRoute, AProgramThatCannotStartLeavesTheJobInProcess) {
  fs::permissions(wrapper, fs::perms::owner_read | fs::perms::owner_write);  // there, but not runnable
  fs::create_directories(work.path() / "out");
  auto q = createObject("Partiva.Quorel");
  EXPECT_EQ(callMethod(q.get(), "splitPDF", {Variant(work / "book.pdf"), Variant(work / "out/")}).i4(), 0);
  EXPECT_EQ(pdfs(work.path() / "out").size(), 5u);
  EXPECT_FALSE(fs::exists(install / "runs"));
  EXPECT_EQ(getProperty(q.get(), "MemoryUsage").i4(), 1);  // switched to in process
}

namespace {

// One console-route split of a new object in a host set up as `host`: its
// result and then the object's MemoryUsage, as "rc mem".
std::string splitInHost(mt::ChildHost host, const std::string& input, const std::string& outPath) {
  return mt::runInChildHost(host, [&] {
    auto q = createObject("Partiva.Quorel");
    putProperty(q.get(), "MemoryUsage", Variant(3));
    const int32_t rc = callMethod(q.get(), "splitPDF", {Variant(input), Variant(outPath)}).i4();
    return std::to_string(rc) + " " + std::to_string(getProperty(q.get(), "MemoryUsage").i4());
  });
}

}  // namespace

// A host that cannot read its program's status (SIGCHLD ignored, or its
// children reaped by a thread of its own) runs each split once on the
// console route: every part written once, the object still on the console
// route, and a failing split gives the program's result, as for a host that
// reads the status.
TEST_F(SplitConsoleRoute, AHostThatCannotReadTheStatusRunsEachJobOnce) {
  const std::string missing = work / "missing.pdf";
  fs::create_directories(work.path() / "none");
  const std::string none = work.path().string() + "/none/";
  int32_t failing = 0;
  {
    auto q = createObject("Partiva.Quorel");
    putProperty(q.get(), "MemoryUsage", Variant(3));
    failing = callMethod(q.get(), "splitPDF", {Variant(missing), Variant(none)}).i4();
  }
  ASSERT_LT(failing, 0);
  for (const mt::ChildHost host : {mt::ChildHost::IgnoresSigchld, mt::ChildHost::ReapsChildren}) {
    SCOPED_TRACE(mt::childHostName(host));
    fs::remove(install / "runs");
    fs::remove_all(work.path() / "out");
    fs::create_directories(work.path() / "out");
    EXPECT_EQ(splitInHost(host, work / "book.pdf", work / "out/"), "0 3");
    EXPECT_EQ(pdfs(work.path() / "out").size(), 5u);
    for (const std::string& part : pdfs(work.path() / "out"))
      EXPECT_EQ(mt::pageCount((work.path() / "out" / part).string()), 1) << part;
    EXPECT_EQ(splitInHost(host, missing, none), std::to_string(failing) + " 3");
    EXPECT_TRUE(pdfs(work.path() / "none").empty());
    EXPECT_EQ(mt::readFile(install / "runs"), "--junctor-words-on-stdin\n--junctor-words-on-stdin\n");
  }
}

// A host under nohup keeps its console-route split through a hang-up to its
// process group: the program keeps SIGHUP ignored.
TEST_F(SplitConsoleRoute, AHostUnderNohupKeepsItsJobThroughAHangUp) {
  std::ofstream(wrapper) << "#!/bin/sh\nexec 3<&0\n" << mt::shellQuote(kSplitProgram)
                         << " \"$@\" <&3 3<&- &\nkill -HUP 0\nwait $!\n";
  fs::create_directories(work.path() / "out");
  EXPECT_EQ(splitInHost(mt::ChildHost::UnderNohup, work / "book.pdf", work / "out/"), "0 3");
  EXPECT_EQ(pdfs(work.path() / "out").size(), 5u);
}

// A console program that ends with success but writes no part: the job
// fails with the output stage's code and the program is named.
TEST_F(SplitConsoleRoute, AProgramThatWritesNothingFails) {
  std::ofstream(wrapper) << "#!/bin/sh\ncat >/dev/null\nexit 0\n";
  fs::create_directories(work.path() / "out");
  ::testing::internal::CaptureStderr();
  const int32_t rc = split(true, work / "out/", work.path(), {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, kHandoffNoOutputResult);
  EXPECT_NE(err.find(wrapper.string()), std::string::npos) << err;
  EXPECT_TRUE(pdfs(work.path() / "out").empty());
}

// An existing folder named without its trailing "/" receives the parts on
// both routes, relative or absolute.
TEST_F(SplitConsoleRoute, AFolderWithoutItsSlash) {
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "console" : "in process");
    const fs::path cwd = work.path() / (console ? "c" : "i");
    fs::create_directories(cwd / "parts");
    fs::create_directories(cwd / "whole");
    ASSERT_EQ(split(console, "parts", cwd, {{"pages", Variant("2")}}), 0);
    EXPECT_EQ(pdfs(cwd / "parts"), (std::vector<std::string>{"book-1.pdf", "book-2.pdf", "book-3.pdf"}));
    ASSERT_EQ(split(console, (cwd / "whole").string(), cwd, {{"pages", Variant("5")}}), 0);
    EXPECT_EQ(pdfs(cwd / "whole"), std::vector<std::string>{"book-1.pdf"});
    EXPECT_TRUE(pdfs(cwd).empty());
  }
}

// Neither route lets a part replace the input, whether the folder is named
// or taken from the current directory: the job is refused with the split's
// code for a refused job, and the input stays as it was.
TEST_F(SplitConsoleRoute, APartNeverReplacesTheInput) {
  const std::string input = mt::readFile(work / "book.pdf");
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "console" : "in process");
    for (const std::string& outPath : {work.path().string() + "/", std::string()}) {
      EXPECT_EQ(split(console, outPath, work.path(), {{"pages", Variant("0")}}), -1) << outPath;
      EXPECT_EQ(mt::readFile(work / "book.pdf"), input) << outPath;
      EXPECT_EQ(pdfs(work.path()), std::vector<std::string>{"book.pdf"}) << outPath;
    }
  }
}

// An input named ".txt" is the file to split on both routes, never a list
// file whose lines would run as jobs: both routes fail on it alike.
TEST_F(SplitConsoleRoute, ATxtInputIsNoListFile) {
  fs::create_directories(work.path() / "listed");
  fs::create_directories(work.path() / "out");
  std::ofstream(work / "jobs.txt") << "\"" << (work / "book.pdf") << "\" \"" << (work / "listed/") << "\" -p 1\n";
  int32_t results[2];
  for (int route = 0; route < 2; ++route) {
    auto q = createObject("Partiva.Quorel");
    putProperty(q.get(), "MemoryUsage", Variant(route == 0 ? 3 : 4));
    results[route] = callMethod(q.get(), "splitPDF", {Variant(work / "jobs.txt"), Variant(work / "out/")}).i4();
  }
  EXPECT_EQ(mt::readFile(install / "runs"), "--junctor-words-on-stdin\n");  // one run: the console's
  EXPECT_EQ(results[1], -211);                                              // the input cannot be opened
  EXPECT_EQ(results[0], cli::foldExitCode(results[1]));
  EXPECT_TRUE(pdfs(work.path() / "listed").empty());
  EXPECT_TRUE(pdfs(work.path() / "out").empty());
}

// Where the program's own rules apply, the routes give different parts: each
// difference is pinned on both routes, so a change to either one shows.
TEST_F(SplitConsoleRoute, RouteDifferences) {
  mt::PdfSpec spec = mt::pdf(4, 6);
  spec.outlineTree = {{"Ch:1", 1, {}, "dest"}, {"Ch:2", 3, {}, "dest"}};
  mt::LinkSpec toPage3;
  toPage3.from = 1;
  toPage3.to = 3;
  spec.links = {toPage3};
  mt::makePdf(work / "book.pdf", spec);
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, Variant>> options;
    std::vector<std::string> console, inProcess;  // the parts in parts/
    // In the first part of each route: the target of its link to page 3.
    std::string consoleLink, inProcessLink;
    std::vector<int> consoleFirstPart = {};  // the pages of the console's first part, when checked
  };
  const std::vector<std::pair<const char*, Variant>> byBookmarks = {{"splitByBookmarks", Variant(true)},
                                                                    {"nameByBk", Variant(true)}};
  auto with = [&](std::pair<const char*, Variant> option) {
    auto options = byBookmarks;
    options.push_back(option);
    return options;
  };
  const Case cases[] = {
      {"an empty replChar: '_' on the console, removed in process", byBookmarks, {"Ch_1.pdf", "Ch_2.pdf"},
       {"Ch1.pdf", "Ch2.pdf"}, "", ""},
      {"a replChar of several characters: its first on the console", with({"replChar", Variant("xyz")}),
       {"Chx1.pdf", "Chx2.pdf"}, {"Chxyz1.pdf", "Chxyz2.pdf"}, "", ""},
      {"a linkFormat without %d: emptied on the console",
       {{"pages", Variant("2")}, {"fixLinks", Variant(true)}, {"linkFormat", Variant("all.pdf")}},
       {"book-1.pdf", "book-2.pdf"}, {"book-1.pdf", "book-2.pdf"}, "/F (book-2.pdf)", "/F (all.pdf)"},
      {"bookmarkToExtract without splitByBookmarks: bookmarks on the console, ignored in process",
       {{"bookmarkToExtract", Variant("Ch:2")}}, {"book-1.pdf"},
       {"book-1.pdf", "book-2.pdf", "book-3.pdf", "book-4.pdf"}, "", "", {3, 4}},
      {"bkLevel -1: no level on the console (its 1), no item of that level in process",
       with({"bkLevel", Variant(-1)}), {"Ch_1.pdf", "Ch_2.pdf"}, {"book-1.pdf"}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path a = work.path() / "console", b = work.path() / "inprocess";
    for (const auto& dir : {a, b}) {
      fs::remove_all(dir);
      fs::create_directories(dir / "parts");
    }
    fs::remove(install / "runs");
    ASSERT_EQ(split(true, "parts/", a, c.options), 0);
    ASSERT_EQ(split(false, "parts/", b, c.options), 0);
    EXPECT_EQ(mt::readFile(install / "runs"), "--junctor-words-on-stdin\n");  // one run: the console's
    EXPECT_EQ(pdfs(a / "parts"), c.console);
    EXPECT_EQ(pdfs(b / "parts"), c.inProcess);
    if (!c.consoleLink.empty() && !c.console.empty() && !c.inProcess.empty()) {
      EXPECT_NE(mt::qdfText((a / "parts" / c.console[0]).string()).find(c.consoleLink), std::string::npos);
      EXPECT_NE(mt::qdfText((b / "parts" / c.inProcess[0]).string()).find(c.inProcessLink), std::string::npos);
    }
    if (!c.consoleFirstPart.empty() && !c.console.empty()) {
      const std::vector<std::string> pages = mt::renderPages((a / "parts" / c.console[0]).string());
      const std::vector<std::string> book = mt::renderPages(work / "book.pdf");
      // An extracted last chapter runs to the end, as in a split of every chapter.
      ASSERT_EQ(pages.size(), c.consoleFirstPart.size());
      for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i], book[static_cast<size_t>(c.consoleFirstPart[i] - 1)]) << i;
    }
  }
}

// With no program installed and none beside the library, a "partivaline"
// planted in the host's current directory (or in a relative install folder
// the configuration names) never runs: it would receive the job's words,
// passwords included. The object splits in process instead.
TEST(SplitWithoutConsoleProgram, APlantedProgramNeverRunsAndTheJobIsSplit) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::TempDir work;
  mt::makePdf(work / "book.pdf", mt::pdf(4, 1));
  int32_t rc = -1, route = -1;
  EXPECT_FALSE(mt::runWithPlantedPrograms(kSplitLibrary, "partivaline", [&] {
    auto q = createObject("Partiva.Quorel");
    putProperty(q.get(), "pages", Variant("2"));
    putProperty(q.get(), "PDFEncrypt", Variant(true));
    putProperty(q.get(), "PDFOwnerPassword", Variant("secret"));
    rc = callMethod(q.get(), "splitPDF", {Variant(work / "book.pdf"), Variant(work / "")}).i4();
    route = getProperty(q.get(), "MemoryUsage").i4();
  }));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(route, 1);  // in process from now on
  EXPECT_EQ(mt::pageCount(work / "book-1.pdf", "secret"), 2);
  EXPECT_EQ(mt::pageCount(work / "book-2.pdf", "secret"), 2);
}
