/*
 * Tests the configuration lookups. They cover which file is read, key lookups by section ignoring
 * case, the install folder and its cache, product folders, and the resource, library and ICC
 * folders. One test runs lookups on several threads. Each test points the module at its own
 * scratch file and releases cached state before and after, because the lookups keep state across
 * calls.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "scratch_dir.h"
#include "temp_files.h"

namespace {

using std::string;

// Each test writes its own configuration file and starts from empty caches.
class Config : public ::testing::Test {
 protected:
  // Releasing first means a value cached by an earlier test, such as the install folder, cannot
  // carry over.
  void SetUp() override {
    releaseConfigState();
    setConfigFile(dir.file("vendor.conf"));
  }
  void TearDown() override {
    setConfigFile("");
    releaseConfigState();
  }
  void writeConfig(const string& text) { dir.write("vendor.conf", text); }
  string programDir() { return getProgramDir(); }

  ScratchDir dir;
};

// With no file set, the environment variable decides, and without it the system file. The
// variable's earlier value is restored at the end.
TEST_F(Config, FileSelection) {
  EXPECT_EQ(configFile(), dir.file("vendor.conf"));
  setConfigFile("");
  const char* old = std::getenv(kConfigEnvVar);
  string saved = old != nullptr ? old : "";
  setenv(kConfigEnvVar, "/somewhere/else.conf", 1);
  EXPECT_EQ(configFile(), "/somewhere/else.conf");
  unsetenv(kConfigEnvVar);
  EXPECT_EQ(configFile(), kSystemConfigFile);
  if (old != nullptr) setenv(kConfigEnvVar, saved.c_str(), 1);
}

// Section and key names match without case, and values are trimmed. Keys before any section are
// not found under an empty section name. Lines starting with "#" or ";", and lines without "=",
// are skipped. A missing file gives "".
TEST_F(Config, ValuesBySectionIgnoringCase) {
  writeConfig(
      "# comment\n"
      "PATH=/outside/any/section\n"
      "[Other]\n"
      "PATH=/other\n"
      "[junctor]\n"
      "  path = /opt/j  \n"
      "; another comment\n"
      "RES_PATH=/opt/j/res\n"
      "broken line\n");
  EXPECT_EQ(readConfigValue("Junctor", "PATH"), "/opt/j");
  EXPECT_EQ(readConfigValue("Junctor", "res_path"), "/opt/j/res");
  EXPECT_EQ(readConfigValue("Other", "PATH"), "/other");
  EXPECT_EQ(readConfigValue("Junctor", "LIBS_PATH"), "");
  EXPECT_EQ(readConfigValue("", "PATH"), "");
  setConfigFile(dir.file("missing.conf"));
  EXPECT_EQ(readConfigValue("Junctor", "PATH"), "");
}

// A configured folder counts only if it exists. A miss falls back to the program's folder and is
// retried on the next call, while a hit is kept.
TEST_F(Config, InstallDirCountsOnlyExistingFoldersAndCachesSuccess) {
  string install = dir.mkdir("install");
  writeConfig("[Junctor]\nPATH=" + dir.file("not-there") + "\n");
  // Not found: the program's folder, asked again next time.
  EXPECT_EQ(getInstallDir(), programDir());
  writeConfig("[Junctor]\nPATH=" + dir.file("install") + "\n");
  EXPECT_EQ(getInstallDir(), install);
  // Found once: cached for the life of the module, whatever the file says.
  writeConfig("[Junctor]\nPATH=" + dir.file("not-there") + "\n");
  EXPECT_EQ(getInstallDir(), install);
  EXPECT_EQ(getProductDir("AnyKey"), install);
}

// "Partiva" uses the "Junctor" PATH until it has its own section; an unknown or empty product
// gives "".
TEST_F(Config, SplitProductFallsBackToMergeProduct) {
  string merge = dir.mkdir("merge");
  writeConfig("[Junctor]\nPATH=" + merge + "\n");
  EXPECT_EQ(getProductDir("Partiva"), merge);
  string split = dir.mkdir("split");
  writeConfig("[Junctor]\nPATH=" + merge + "\n[Partiva]\nPATH=" + split + "\n");
  EXPECT_EQ(getProductDir("Partiva"), split);
  EXPECT_EQ(getProductDir("Unknown"), "");
  EXPECT_EQ(getProductDir(""), "");
}

// Without a Resource folder the library and ICC folders are empty too. The returned folders end
// with "/". A 64-bit build picks LIBS.x64 when both library folders exist.
TEST_F(Config, ResourceLibraryAndIccFolders) {
  string install = dir.mkdir("inst");
  writeConfig("[Junctor]\nPATH=" + install + "\n");
  // Without a resource folder there is no library or ICC folder.
  EXPECT_EQ(getResourceDir(), "");
  EXPECT_EQ(getLibsDir(), "");
  EXPECT_EQ(getICCDir(), "");
  // The default resource folder below the install folder.
  string res = dir.mkdir("inst/Resource");
  EXPECT_EQ(getResourceDir(), res);
  EXPECT_EQ(getICCDir(), res + "ICC/");
  dir.mkdir("inst/Resource/LIBS");
  dir.mkdir("inst/Resource/LIBS.x64");
  EXPECT_EQ(getLibsDir(), sizeof(void*) == 8 ? res + "LIBS.x64/" : res + "LIBS/");
}

// LIBS_PATH is taken only when it names an existing folder; otherwise LIB_PATH is used.
TEST_F(Config, ConfiguredResourceAndLibraryValues) {
  string res = dir.mkdir("res");
  string libs = dir.mkdir("libs");
  string lib = dir.mkdir("lib");
  writeConfig("[Junctor]\nRES_PATH=" + dir.file("res") + "\nLIBS_PATH=" + dir.file("nope") +
              "\nLIB_PATH=" + dir.file("lib") + "\n");
  EXPECT_EQ(getRegistryResourceDir(), res);
  EXPECT_EQ(getRegistryLibsDir(), lib);  // LIBS_PATH names no folder
  writeConfig("[Junctor]\nLIBS_PATH=" + libs + "\nLIB_PATH=" + lib + "\n");
  EXPECT_EQ(getRegistryLibsDir(), libs);
  // The split product reads the merge product's section.
  setProductKey("Partiva");
  EXPECT_EQ(getRegistryLibsDir(), libs);
  // An empty product key reads nothing.
  setProductKey("");
  EXPECT_EQ(getRegistryLibsDir(), "");
}

// releaseConfigState brings back the "Junctor" key and clears the configured temporary folder.
TEST_F(Config, ProductKeyAndRelease) {
  EXPECT_EQ(productKey(), "Junctor");
  setProductKey("");
  EXPECT_EQ(productKey(), "");
  setConfiguredTempDir("/x");
  releaseConfigState();
  EXPECT_EQ(productKey(), "Junctor");
  EXPECT_EQ(configuredTempDir(), "");
  EXPECT_FALSE(getFileBuildNumber("any").empty());
}

// Eight threads read the library folder at the same time, and each must end with the same path.
TEST_F(Config, ConcurrentLookupsAgree) {
  string install = dir.mkdir("conc");
  dir.mkdir("conc/Resource/LIBS");
  writeConfig("[Junctor]\nPATH=" + install + "\n");
  std::vector<std::thread> threads;
  std::vector<string> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) seen[i] = getLibsDir();
    });
  }
  for (auto& t : threads) t.join();
  for (const string& s : seen) EXPECT_EQ(s, install + "Resource/LIBS/");
}

}  // namespace
