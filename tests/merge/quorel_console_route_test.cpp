// The merge object hands its job to the console program when the program is
// installed in the configured folder, and the result matches the in-process
// route.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "automation_registry.h"
#include "config.h"
#include "merge_fixtures.h"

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
