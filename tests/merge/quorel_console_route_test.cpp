// The merge object hands its job to the console program when the program is
// installed in the configured folder, and the result matches the in-process
// route.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cctype>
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

const char* kLibrary = JT_BINARY_DIR "/merge/libjunctor.so";
const char* kProgram = JT_BINARY_DIR "/cli/junctorline";

class QuorelConsoleRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mt::haveTool("qpdf") || !fs::exists(kProgram)) GTEST_SKIP() << "qpdf and junctorline are needed";
    // An install folder whose cmdLine/ holds a wrapper that records each run
    // and its arguments, then runs the real program with the same stdin.
    fs::create_directories(install.path() / "cmdLine");
    const fs::path wrapper = install.path() / "cmdLine" / "junctorline";
    std::ofstream(wrapper) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << mt::shellQuote(install / "runs")
                           << "\nexec " << mt::shellQuote(kProgram) << " \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    std::ofstream(install / "junctor.conf") << "[Junctor]\nPATH=" << install.path().string() << "/\n";
    ASSERT_EQ(::setenv(kConfigEnvVar, (install / "junctor.conf").c_str(), 1), 0);
    ASSERT_EQ(::setenv(kRegistrationDirEnv, regDir.path().c_str(), 1), 0);
    lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer"));
    ASSERT_EQ(reg(), S_OK);
  }
  void TearDown() override {
    if (lib) dlclose(lib);
    ::unsetenv(kRegistrationDirEnv);
    ::unsetenv(kConfigEnvVar);
  }

  int32_t merge(bool console, const std::string& inputs, const std::string& out) {
    auto q = createObject("Junctor.Quorel");
    putProperty(q.get(), "MemoryUsage", Variant(console ? 3 : 5));
    putProperty(q.get(), "documentTitle", Variant("A \"quoted\" -lin title"));
    putProperty(q.get(), "PDFEncrypt", Variant(true));
    putProperty(q.get(), "PDFUserPassword", Variant("u s\xC3\xA9r -skip"));
    putProperty(q.get(), "PDFOwnerPassword", Variant("\"owner\""));
    putProperty(q.get(), "PDFEncryptionType", Variant("aes256"));
    return callMethod(q.get(), "mergePDF", {Variant(inputs), Variant(out)}).i4();
  }

  mt::TempDir install, regDir, work;
  void* lib = nullptr;
};

}  // namespace

TEST_F(QuorelConsoleRoute, SameOutputAsInProcessAndNoSecretInArguments) {
  mt::makePdf(work / "one.pdf", mt::pdf(3, 1, true));
  mt::makePdf(work / "two.pdf", mt::pdf(2, 2));
  const std::string inputs = work / "one.pdf(3,1)+" + work / "two.pdf";
  const std::string viaConsole = work / "console.pdf";
  const std::string inProcess = work / "inprocess.pdf";

  ASSERT_EQ(merge(true, inputs, viaConsole), 0);
  const std::string runs = mt::readFile(install / "runs");
  EXPECT_EQ(runs, "--junctor-words-on-stdin\n");  // one run, and no password among its arguments
  ASSERT_EQ(merge(false, inputs, inProcess), 0);
  EXPECT_EQ(mt::readFile(install / "runs"), runs);  // the second job stayed in process

  const std::string user = "u s\xC3\xA9r -skip";
  for (const auto* file : {&viaConsole, &inProcess}) {
    EXPECT_EQ(mt::qpdfCheck(*file, user), 0) << *file;
    EXPECT_EQ(mt::qpdfCheck(*file, "\"owner\""), 0) << *file;
    EXPECT_NE(mt::qpdfCheck(*file, "wrong"), 0) << *file;
  }
  EXPECT_EQ(mt::renderPages(viaConsole, user), mt::renderPages(inProcess, user));
  EXPECT_EQ(mt::outlineTitles(viaConsole, user), mt::outlineTitles(inProcess, user));
  std::string encConsole, encInProcess;
  mt::run("qpdf --password=" + mt::shellQuote(user) + " --show-encryption " + mt::shellQuote(viaConsole),
          &encConsole);
  mt::run("qpdf --password=" + mt::shellQuote(user) + " --show-encryption " + mt::shellQuote(inProcess),
          &encInProcess);
  EXPECT_NE(encConsole.find("R = 5"), std::string::npos) << encConsole;
  EXPECT_EQ(encConsole.substr(0, encConsole.find("User password")),
            encInProcess.substr(0, encInProcess.find("User password")));
  EXPECT_NE(mt::qdfText(viaConsole, user).find("A \"quoted\" -lin title"), std::string::npos);
}

namespace {

// One setting of the object's options; the inputs name files of the work
// folder as ONE, TWO, ENC (protected by "upw"), BAD (no PDF), JOBS (a PDF
// named jobs.txt), TITLES (a bookmarks file) and ATTACH (a file to attach).
struct RouteCase {
  RouteCase(std::string n, std::vector<std::pair<std::string, Variant>> p, std::string in = "ONE(3,1)+TWO",
            std::string pw = "", bool rel = false, int mem = 1)
      : name(std::move(n)), puts(std::move(p)), inputs(std::move(in)), password(std::move(pw)), relative(rel),
        memUsage(mem) {}
  std::string name;
  std::vector<std::pair<std::string, Variant>> puts;
  std::string inputs;
  std::string password;  // opens the outputs
  bool relative;         // names relative to the current directory
  int memUsage;
};

std::ostream& operator<<(std::ostream& os, const RouteCase& c) { return os << c.name; }

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// qpdf's JSON form of a file without what differs from run to run: the
// identifiers, dates (the attachments' too), the encryption dictionary's
// salted keys and the lengths of streams that hold them.
std::string comparableJson(const std::string& file, const std::string& password) {
  std::string json;
  mt::run("qpdf --json=2" + (password.empty() ? std::string() : " --password=" + mt::shellQuote(password)) + " " +
              mt::shellQuote(file),
          &json);
  // Each such key's value: a string, an array of strings, or a number.
  for (const char* key : {"/ID", "/CreationDate", "/ModDate", "/O", "/U", "/OE", "/UE", "/Perms", "/Length",
                          "creationdate", "modificationdate"}) {
    const std::string k = std::string("\"") + key + "\": ";
    for (size_t p = 0; (p = json.find(k, p)) != std::string::npos;) {
      size_t e = p + k.size();
      // The end of the string that opens at i (its closing quote).
      auto stringEnd = [&](size_t i) {
        for (++i; i < json.size() && json[i] != '"'; ++i)
          if (json[i] == '\\') ++i;
        return i;
      };
      if (json[e] == '[') {
        // An identifier's bytes may hold "]" or an escaped quote.
        while (e < json.size() && json[e] != ']') e = json[e] == '"' ? stringEnd(e) + 1 : e + 1;
      } else if (json[e] == '"') {
        e = stringEnd(e);
      } else {
        while (e + 1 < json.size() && std::isdigit(static_cast<unsigned char>(json[e + 1]))) ++e;
      }
      json.erase(p, e == std::string::npos ? std::string::npos : e + 1 - p);
    }
  }
  return json;
}

class QuorelRoutes : public QuorelConsoleRoute, public ::testing::WithParamInterface<RouteCase> {};

}  // namespace

// Every option of the object through both routes gives the same output (page
// count, outline, document information, encryption: the whole object graph)
// and the same result once the console route's folding is applied.
TEST_P(QuorelRoutes, BothRoutesGiveTheSameOutput) {
  const RouteCase& c = GetParam();
  mt::makePdf(work / "one.pdf", mt::pdf(3, 1, true));
  mt::makePdf(work / "two.pdf", mt::pdf(2, 2, true));
  mt::makePdf(work / "jobs.txt", mt::pdf(1, 3));
  std::ofstream(work / "bad.pdf") << "not a pdf at all";
  std::ofstream(work / "titles.txt") << "First title\nSecond title\n";
  std::ofstream(work / "attach.bin") << "attached bytes";
  ASSERT_EQ(mt::run("qpdf --encrypt upw opw 256 -- " + mt::shellQuote(work / "one.pdf") + " " +
                    mt::shellQuote(work / "enc.pdf")),
            0);
  const std::string dir = c.relative ? std::string() : work.path().string() + "/";
  std::string inputs = c.inputs;
  for (auto [key, file] : {std::pair{"ONE", "one.pdf"}, {"TWO", "two.pdf"}, {"ENC", "enc.pdf"},
                           {"BAD", "bad.pdf"}, {"JOBS", "jobs.txt"}})
    inputs = replaceAll(inputs, key, dir + file);
  const fs::path oldDir = fs::current_path();
  if (c.relative) fs::current_path(work.path());

  int32_t results[2];
  const std::string outputs[2] = {dir + "console.pdf", dir + "inprocess.pdf"};
  for (int route = 0; route < 2; ++route) {
    auto q = createObject("Junctor.Quorel");
    putProperty(q.get(), "MemoryUsage", Variant(c.memUsage + (route == 0 ? 2 : 4)));
    for (const auto& [name, value] : c.puts) {
      if (value.vt() == VT_BSTR) {
        std::string text = replaceAll(replaceAll(value.bstr(), "TITLES", work / "titles.txt"), "ATTACH", work / "attach.bin");
        putProperty(q.get(), name, Variant(text));
      } else {
        putProperty(q.get(), name, value);
      }
    }
    results[route] = callMethod(q.get(), "mergePDF", {Variant(inputs), Variant(outputs[route])}).i4();
    // No value took a program's option along: the inputs are all there.
    for (const char* input : {"one.pdf", "two.pdf", "enc.pdf", "bad.pdf", "jobs.txt", "titles.txt", "attach.bin"})
      EXPECT_TRUE(fs::exists(work / input)) << input << " is gone after route " << route;
  }
  if (c.relative) fs::current_path(oldDir);

  // The console route ran once, the in-process one not at all.
  EXPECT_EQ(mt::readFile(install / "runs"), "--junctor-words-on-stdin\n");
  EXPECT_EQ(results[0], cli::foldExitCode(results[1]));
  const std::string console = work / "console.pdf", inProcess = work / "inprocess.pdf";
  ASSERT_EQ(fs::exists(console), fs::exists(inProcess));
  if (!fs::exists(console)) return;
  EXPECT_EQ(mt::pageCount(console, c.password), mt::pageCount(inProcess, c.password));
  EXPECT_EQ(mt::outlineTitles(console, c.password), mt::outlineTitles(inProcess, c.password));
  EXPECT_EQ(comparableJson(console, c.password), comparableJson(inProcess, c.password));
  const std::string pw = c.password.empty() ? std::string() : " --password=" + mt::shellQuote(c.password);
  EXPECT_EQ(mt::run("qpdf --is-linearized" + pw + " " + mt::shellQuote(console)),
            mt::run("qpdf --is-linearized" + pw + " " + mt::shellQuote(inProcess)));
}

namespace {

RouteCase flag(const char* property) { return {property, {{property, Variant(true)}}}; }

// A text whose NUL is followed by what would be a program option.
Variant withNul(const char* before, const char* after) { return Variant(Bstr(std::string(before) + '\0' + after)); }

RouteCase encrypted(const char* type) {
  return {std::string("encryption ") + type,
          {{"PDFEncrypt", Variant(true)},
           {"PDFEncryptionType", Variant(type)},
           {"PDFUserPassword", Variant("u s\xC3\xA9r")},
           {"PDFOwnerPassword", Variant("own")}},
          "ONE(3,1)+TWO",
          "own"};
}

std::vector<RouteCase> routeCases() {
  std::vector<RouteCase> cases = {
      {"defaults", {}},
      {"memory mode 0", {}, "ONE+TWO", "", false, 0},
      flag("hideToolbar"),
      flag("hideMenuBar"),
      flag("hideWindowUI"),
      flag("fitWindow"),
      flag("centerWindow"),
      {"open magnification 3", {{"openMagnification", Variant(3)}}},
      {"open magnification -3", {{"openMagnification", Variant(-3)}}},
      {"open at page 2", {{"openAtPage", Variant(2)}}},
      {"open at page 0", {{"openAtPage", Variant(0)}}},
      {"document texts",
       {{"documentTitle", Variant("A \"quoted\" -lin title")},
        {"documentSubject", Variant("subject -cos")},
        {"documentKeywords", Variant("k1, k2")},
        {"documentAuthor", Variant(" spaced  author ")},
        {"documentCreator", Variant("creator")}}},
      {"page layout and mode", {{"pageLayout", Variant("3")}, {"pageMode", Variant("2")}}},
      flag("Linearize"),
      flag("preservePDFA"),
      {"input password", {{"PDFPassword", Variant("upw")}}, "ENC+TWO"},
      {"input password missing", {}, "ENC+TWO"},
      {"encryption without passwords", {{"PDFEncrypt", Variant(true)}}},
      encrypted("40"),
      encrypted("rc4"),
      encrypted("aes"),
      encrypted("aes256"),
      encrypted("aes256v2"),
      {"permissions",
       {{"PDFEncrypt", Variant(true)}, {"PDFOwnerPassword", Variant("own")}, {"PDFPermissions", Variant("pcsa")}}},
      {"metadata encrypted",
       {{"PDFEncrypt", Variant(true)}, {"PDFOwnerPassword", Variant("own")}, {"PDFEncryptMeta", Variant(true)}}},
      {"only attachments encrypted",
       {{"PDFEncrypt", Variant(true)},
        {"PDFEncryptionType", Variant("aes256")},
        {"PDFOwnerPassword", Variant("own")},
        {"PDFEncryptOnlyAttachments", Variant(true)},
        {"fileToAttach", Variant("ATTACH")}}},
      flag("removeAnnotations"),
      flag("removeAcroForms"),
      flag("removePageLabels"),
      flag("removeArticleThreads"),
      flag("removeTaggedInfo"),
      flag("removeNamedDestinations"),
      flag("removeLayers"),
      flag("removeEmbeddedFiles"),
      flag("createNewBookmarks"),
      flag("createPageBookmarks"),
      {"bookmarks file", {{"bookmarksFile", Variant("TITLES")}}},
      {"bookmarks file and new bookmarks", {{"bookmarksFile", Variant("TITLES")}, {"createNewBookmarks", Variant(true)}}},
      flag("noOriginalBookmarks"),
      flag("fixBookmarkZoomLevel"),
      flag("renameDuplicateFormFields"),
      flag("createPortfolio"),
      flag("noPortfolio"),
      flag("createObjectStreams"),
      flag("removeDuplicates"),
      {"skip a bad input", {{"skipPDFonError", Variant(true)}}, "ONE+BAD+TWO"},
      {"a bad input", {}, "ONE+BAD+TWO"},
      {"a missing input", {}, "ONE+MISSING+TWO"},
      {"file to attach", {{"fileToAttach", Variant("ATTACH")}}},
      {"version 1.7", {{"PDFVersion", Variant("1.7")}}},
      {"version that is none", {{"PDFVersion", Variant("abc")}}},
      {"input list beginning with a line break", {}, "\nONE+TWO"},
      {"input named jobs.txt", {}, "JOBS+TWO"},
      {"input list that reads like an option", {{"documentTitle", Variant("t")}}, "-lin"},
      {"relative names", {}, "ONE(2)+TWO", "", true},
      // A NUL in any value is a byte of that value alone on both routes: no
      // option follows it into the program, and a file name holding one is
      // refused alike.
      {"NUL in the title", {{"documentTitle", withNul("Harmless", "-delaftermerging")}}},
      {"NUL in the other texts",
       {{"documentSubject", withNul("s", "-lin")},
        {"documentKeywords", withNul("k", "-cos")},
        {"documentAuthor", withNul("", "-skip")},
        {"documentCreator", withNul("c", "-noorig")}}},
      {"NUL in the passwords",
       {{"PDFEncrypt", Variant(true)},
        {"PDFEncryptionType", Variant("aes256")},
        {"PDFUserPassword", Variant("u")},
        {"PDFOwnerPassword", withNul("o", "-delaftermerging")}},
       "ONE(3,1)+TWO",
       "u"},
      {"NUL in the RC4 passwords",
       {{"PDFEncrypt", Variant(true)},
        {"PDFEncryptionType", withNul("rc4", "-aes")},
        {"PDFUserPassword", Variant("u")},
        {"PDFOwnerPassword", withNul("o", "-lin")},
        {"PDFPermissions", withNul("p", "-cos")}},
       "ONE(3,1)+TWO",
       "u"},
      {"NUL in the input password", {{"PDFPassword", withNul("upw", "-delaftermerging")}}, "ENC+TWO"},
      {"NUL in the version and the view", {{"PDFVersion", withNul("1.7", "-lin")}, {"pageLayout", withNul("3", "-cos")}, {"pageMode", withNul("2", "-lin")}}},
      {"NUL in the file to attach", {{"fileToAttach", withNul("ATTACH", "-delaftermerging")}}},
      {"NUL in the bookmarks file", {{"bookmarksFile", withNul("TITLES", "-lin")}, {"createNewBookmarks", Variant(true)}}},
      {"NUL in an input name", {}, std::string("ONE") + '\0' + "-delaftermerging+TWO"},
      {"NUL in a bookmark title", {{"createNewBookmarks", Variant(true)}}, std::string("ONE(1,B:T") + '\0' + "-lin)+TWO"},
  };
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<RouteCase>& info) {
  std::string n;
  for (char ch : info.param.name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(EveryOption, QuorelRoutes, ::testing::ValuesIn(routeCases()), caseName);

// An output name holding a NUL would name another file: both routes refuse
// it with the same result, write nothing, and delete no input.
TEST_F(QuorelConsoleRoute, AnOutputNameWithANulIsRefusedOnBothRoutes) {
  mt::makePdf(work / "one.pdf", mt::pdf(3, 1));
  const std::string out = work / "out.pdf" + '\0' + "-delaftermerging";
  int32_t results[2];
  for (int route = 0; route < 2; ++route) {
    auto q = createObject("Junctor.Quorel");
    putProperty(q.get(), "MemoryUsage", Variant(route == 0 ? 3 : 5));
    results[route] = callMethod(q.get(), "mergePDF", {Variant(work / "one.pdf"), Variant(out)}).i4();
    EXPECT_TRUE(fs::exists(work / "one.pdf"));
    EXPECT_FALSE(fs::exists(work / "out.pdf"));
  }
  EXPECT_EQ(results[1], -101);
  EXPECT_EQ(results[0], cli::foldExitCode(results[1]));
  EXPECT_EQ(mt::readFile(install / "runs"), "--junctor-words-on-stdin\n");
}

// A console program that ends with success but writes no output: the job
// fails with the output stage's code and the program is named.
TEST_F(QuorelConsoleRoute, AProgramThatWritesNothingFails) {
  mt::makePdf(work / "one.pdf", mt::pdf(3, 1));
  const fs::path program = install.path() / "cmdLine" / "junctorline";
  std::ofstream(program) << "#!/bin/sh\ncat >/dev/null\nexit 0\n";
  ::testing::internal::CaptureStderr();
  const int32_t rc = merge(true, work / "one.pdf", work / "out.pdf");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, kHandoffNoOutputResult);
  EXPECT_NE(err.find(program.string()), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(work / "out.pdf"));
}

// A console program that aborts, having said it ran out of memory: the job
// fails as a program without a result of its own does, and the host's line
// names the signal and the memory, where it got no reason before.
TEST_F(QuorelConsoleRoute, AProgramThatAbortsIsToldByItsSignal) {
  mt::makePdf(work / "one.pdf", mt::pdf(3, 1));
  const fs::path program = install.path() / "cmdLine" / "junctorline";
  std::ofstream(program) << "#!/bin/sh\nulimit -c 0\ncat >/dev/null\n"
                            "echo 'Fatal glibc error: failed to register TLS destructor: out of memory' >&2\n"
                            "kill -ABRT $$\n";
  ::testing::internal::CaptureStderr();
  const int32_t rc = merge(true, work / "one.pdf", work / "out.pdf");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, -1);
  EXPECT_NE(err.find(program.string() + " ended by signal 6 (Aborted): out of memory\n"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(work / "out.pdf"));
}

namespace {

// One console-route job of a new object in a host set up as `host`: its
// result and then the object's MemoryUsage, as "rc mem".
std::string mergeInHost(mt::ChildHost host, const std::string& inputs, const std::string& out) {
  return mt::runInChildHost(host, [&] {
    auto q = createObject("Junctor.Quorel");
    putProperty(q.get(), "MemoryUsage", Variant(3));
    const int32_t rc = callMethod(q.get(), "mergePDF", {Variant(inputs), Variant(out)}).i4();
    return std::to_string(rc) + " " + std::to_string(getProperty(q.get(), "MemoryUsage").i4());
  });
}

}  // namespace

// A host that cannot read its program's status (SIGCHLD ignored, or its
// children reaped by a thread of its own) runs each job once on the console
// route: an in-place merge of 4 + 4 pages writes 8, the object stays on the
// console route, and a failing job gives the program's result, as for a
// host that reads the status.
TEST_F(QuorelConsoleRoute, AHostThatCannotReadTheStatusRunsEachJobOnce) {
  const std::string a = work / "a.pdf", b = work / "b.pdf";
  const std::string missing = work / "missing.pdf", unwritten = work / "never.pdf";
  int32_t failing = 0;
  {
    auto q = createObject("Junctor.Quorel");
    putProperty(q.get(), "MemoryUsage", Variant(3));
    failing = callMethod(q.get(), "mergePDF", {Variant(missing), Variant(unwritten)}).i4();
  }
  ASSERT_LT(failing, 0);
  for (const mt::ChildHost host : {mt::ChildHost::IgnoresSigchld, mt::ChildHost::ReapsChildren}) {
    SCOPED_TRACE(mt::childHostName(host));
    fs::remove(install / "runs");
    mt::makePdf(a, mt::pdf(4, 1));
    mt::makePdf(b, mt::pdf(4, 2));
    EXPECT_EQ(mergeInHost(host, a + "+" + b, a), "0 3");
    EXPECT_EQ(mt::pageCount(a), 8);
    EXPECT_EQ(mergeInHost(host, missing, unwritten), std::to_string(failing) + " 3");
    EXPECT_FALSE(fs::exists(unwritten));
    EXPECT_EQ(mt::readFile(install / "runs"), "--junctor-words-on-stdin\n--junctor-words-on-stdin\n");
  }
}

// A daemon-like host: standard input (and output and error) closed, SIGCHLD
// ignored. The descriptors the route opens must not take 0, 1 and 2, or the
// program's messages would go into its status channel: each job gets its own
// result, and a job with a lot of messages (a warning for each of thousands
// of missing inputs skipped) finishes.
TEST_F(QuorelConsoleRoute, AHostWithClosedStandardStreamsGetsEachJobsResult) {
  const std::string a = work / "a.pdf", b = work / "b.pdf", out = work / "out.pdf";
  mt::makePdf(a, mt::pdf(4, 1));
  mt::makePdf(b, mt::pdf(4, 2));
  std::string many = a;
  const std::string missing = work / std::string(150, 'm');
  for (int i = 0; i < 3000; ++i) many += "+" + missing + std::to_string(i) + ".pdf";
  for (const int closed : {1, 3}) {
    SCOPED_TRACE(std::to_string(closed) + " standard descriptors closed");
    fs::remove(out);
    const std::string got = mt::runInChildHost(mt::ChildHost::IgnoresSigchld, [&] {
      for (int fd = 0; fd < closed; ++fd) ::close(fd);
      std::string results;
      for (const auto& [inputs, skip] : {std::pair{a + "+" + b, false}, {work / "missing.pdf", false}, {many, true}}) {
        auto q = createObject("Junctor.Quorel");
        putProperty(q.get(), "MemoryUsage", Variant(3));
        putProperty(q.get(), "skipPDFonError", Variant(skip));
        results += std::to_string(callMethod(q.get(), "mergePDF", {Variant(inputs), Variant(out)}).i4()) + " ";
      }
      return results;
    });
    EXPECT_EQ(got, "0 -2 0 ");
    EXPECT_EQ(mt::pageCount(out), 4);
  }
}

// A host under nohup keeps its console-route job through a hang-up to its
// process group: the program keeps SIGHUP ignored. The wrapper sends the
// hang-up with the program started (in its start or its job).
TEST_F(QuorelConsoleRoute, AHostUnderNohupKeepsItsJobThroughAHangUp) {
  const fs::path wrapper = install.path() / "cmdLine" / "junctorline";
  std::ofstream(wrapper) << "#!/bin/sh\nexec 3<&0\n" << mt::shellQuote(kProgram)
                         << " \"$@\" <&3 3<&- &\nkill -HUP 0\nwait $!\n";
  const std::string a = work / "a.pdf", b = work / "b.pdf", out = work / "out.pdf";
  mt::makePdf(a, mt::pdf(4, 1));
  mt::makePdf(b, mt::pdf(4, 2));
  EXPECT_EQ(mergeInHost(mt::ChildHost::UnderNohup, a + "+" + b, out), "0 3");
  EXPECT_EQ(mt::pageCount(out), 8);
}

// With no program installed and none beside the library, a "junctorline"
// planted in the host's current directory (or in a relative install folder
// the configuration names) never runs: it would receive the job's words,
// passwords included. The object merges in process instead.
TEST(QuorelWithoutConsoleProgram, APlantedProgramNeverRunsAndTheJobIsMerged) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::TempDir work;
  mt::makePdf(work / "one.pdf", mt::pdf(3, 1));
  int32_t rc = -1, route = -1;
  EXPECT_FALSE(mt::runWithPlantedPrograms(kLibrary, "junctorline", [&] {
    auto q = createObject("Junctor.Quorel");
    putProperty(q.get(), "PDFEncrypt", Variant(true));
    putProperty(q.get(), "PDFOwnerPassword", Variant("secret"));
    rc = callMethod(q.get(), "mergePDF", {Variant(work / "one.pdf"), Variant(work / "out.pdf")}).i4();
    route = getProperty(q.get(), "MemoryUsage").i4();
  }));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(route, 1);  // in process from now on
  EXPECT_EQ(mt::pageCount(work / "out.pdf", "secret"), 3);
}
