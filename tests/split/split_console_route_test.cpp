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
#include "merge_fixtures.h"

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
    putProperty(q.get(), "MemoryUsage", Variant(console ? 3 : 5));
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

TEST_F(SplitConsoleRoute, AProgramThatCannotStartLeavesTheJobInProcess) {
  fs::permissions(wrapper, fs::perms::owner_read | fs::perms::owner_write);  // there, but not runnable
  fs::create_directories(work.path() / "out");
  auto q = createObject("Partiva.Quorel");
  EXPECT_EQ(callMethod(q.get(), "splitPDF", {Variant(work / "book.pdf"), Variant(work / "out/")}).i4(), 0);
  EXPECT_EQ(pdfs(work.path() / "out").size(), 5u);
  EXPECT_FALSE(fs::exists(install / "runs"));
  EXPECT_EQ(getProperty(q.get(), "MemoryUsage").i4(), 1);  // switched to in process
}
