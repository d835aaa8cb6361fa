#include "config.h"
#include "system_errors.h"

#include <limits.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <mutex>
#include <set>

#include "automation_trust.h"

#include "temp_files.h"

#ifndef JT_BUILD_NUMBER
#define JT_BUILD_NUMBER "1"
#endif

namespace {

struct State {
  std::mutex mutex;
  std::string configFileOverride;
  std::string productKey = kMergeProductKey;
  std::string installDirCache;
  std::string resourceDirCache;
  std::string libsDirCache;
};

State& state() {
  static State s;
  return s;
}

std::string cached(std::string State::*field) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.*field;
}

void store(std::string State::*field, const std::string& value) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.*field = value;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Registry keys and value names ignore letter case; so does the file.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// A value counts only when it names an existing folder by an absolute path:
// a relative one would be the host's current directory, where anyone may
// have put a library.
std::string existingFolder(const std::string& value) {
  return !value.empty() && value.front() == '/' && directoryExists(value) ? withTrailingSlash(value)
                                                                            : std::string();
}

// A configuration file another user may change, or one that cannot be read,
// decides nothing: it is passed over, with one line on standard error per
// file and process naming it and why.
void tellRefused(const std::string& path, const std::string& why) {
  static std::mutex mutex;
  static auto* told = new std::set<std::string>;
  std::lock_guard<std::mutex> lock(mutex);
  if (told->insert(path).second)
    std::fprintf(stderr, "The configuration file %s is not read: %s\n", path.c_str(), why.c_str());
}

// The split product shares the merge product's resource and library folders.
std::string resourceKey() {
  std::string key = productKey();
  return key == kSplitProductKey ? std::string(kMergeProductKey) : key;
}

}  // namespace

void setConfigFile(const std::string& path) { store(&State::configFileOverride, path); }

std::string configFile() {
  std::string path = cached(&State::configFileOverride);
  if (!path.empty()) return path;
  const std::string env = qauto::toolkitVariable(kConfigEnvVar);
  if (!env.empty()) return env;
  return kSystemConfigFile;
}

std::string readConfigValue(const std::string& key, const std::string& name) {
  if (key.empty()) return {};
  const std::string file = configFile();
  // Checked and read through one descriptor: what was judged is what is read.
  const qauto::TrustedFile opened = qauto::openTrusted(file);
  if (!opened.trusted() && !opened.missing()) {
    // Out of descriptors is the process's state, not the file's: told as
    // every step of a job tells it.
    const std::string outOfFiles = outOfFilesCause(opened.error());
    tellRefused(file, outOfFiles.empty() ? opened.why() : outOfFiles);
  }
  std::string text;
  if (!qauto::readTrusted(opened, text, 1u << 20)) return {};  // a configuration file is small
  std::istringstream in(text);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (t.front() == '[') {
      size_t close = t.find(']');
      inSection = close != std::string::npos && sameName(trim(t.substr(1, close - 1)), key);
      continue;
    }
    if (!inSection) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (sameName(trim(t.substr(0, eq)), name)) return trim(t.substr(eq + 1));
  }
  return {};
}

std::string productKey() { return cached(&State::productKey); }
void setProductKey(const std::string& key) { store(&State::productKey, key); }

std::string getProductDir(const std::string& key) {
  std::string dir = cached(&State::installDirCache);
  if (!dir.empty()) return dir;
  if (!key.empty()) dir = existingFolder(readConfigValue(key, "PATH"));
  if (dir.empty() && key == kSplitProductKey) return getProductDir(kMergeProductKey);
  return dir;
}

std::string getProgramDir() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // Without /proc (a chroot, a container) the program's folder is unknown:
  // never the current directory, which the host chose, not the install.
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos || path.front() != '/' ? std::string() : path.substr(0, slash + 1);
}

namespace {

// keep: a folder found is cached for the later calls.
std::string installDir(bool keep) {
  std::string dir = cached(&State::installDirCache);
  if (!dir.empty()) return dir;
  dir = getProductDir(productKey());
  if (!dir.empty() && directoryExists(dir)) {
    if (keep) store(&State::installDirCache, dir);
    return dir;
  }
  // The program's own folder is not cached: the configuration is asked again.
  return getProgramDir();
}

std::string resourceDir(bool keep) {
  std::string dir = cached(&State::resourceDirCache);
  if (!dir.empty()) return dir;
  dir = getRegistryResourceDir();
  const std::string install = dir.empty() ? installDir(keep) : std::string();
  if (!install.empty()) {
    std::string candidate = install + "Resource/";
    if (directoryExists(candidate)) dir = candidate;
  }
  if (keep && !dir.empty()) store(&State::resourceDirCache, dir);
  return dir;
}

std::string libsDir(bool keep) {
  std::string dir = cached(&State::libsDirCache);
  if (!dir.empty()) return dir;
  dir = getRegistryLibsDir();
  if (dir.empty()) {
    std::string res = resourceDir(keep);
    if (!res.empty()) {
      if (directoryExists(res + "LIBS/")) dir = res + "LIBS/";
      // The platform's own folder wins when both exist.
      std::string platform = res + (sizeof(void*) == 8 ? "LIBS.x64/" : "LIBS.x86/");
      if (directoryExists(platform)) dir = platform;
    }
  }
  if (keep && !dir.empty()) store(&State::libsDirCache, dir);
  return dir;
}

}  // namespace

std::string getInstallDir() { return installDir(true); }
std::string lookUpInstallDir() { return installDir(false); }

std::string getRegistryResourceDir() { return existingFolder(readConfigValue(resourceKey(), "RES_PATH")); }

std::string getResourceDir() { return resourceDir(true); }

std::string getRegistryLibsDir() {
  std::string key = resourceKey();
  std::string dir = existingFolder(readConfigValue(key, "LIBS_PATH"));
  if (dir.empty()) dir = existingFolder(readConfigValue(key, "LIB_PATH"));
  return dir;
}

std::string getLibsDir() { return libsDir(true); }
std::string lookUpLibsDir() { return libsDir(false); }

std::string getICCDir() {
  std::string res = getResourceDir();
  return res.empty() ? std::string() : res + "ICC/";
}

std::string getFileBuildNumber(const std::string&) { return JT_BUILD_NUMBER; }

void releaseConfigState() {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.productKey = kMergeProductKey;
    s.installDirCache.clear();
    s.resourceDirCache.clear();
    s.libsDirCache.clear();
  }
  setConfiguredTempDir({});
}
