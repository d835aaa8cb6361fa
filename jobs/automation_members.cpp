/*
 * Helpers shared by the automation objects: mapping the encryption-type text to a key length and
 * AES flag and back, the version text, the current directory and this module's folder, and
 * locating a console program that passes the trust check. TModuleValues keeps the build number and
 * console folder under one mutex, so object creations on any thread may set and read them.
 */
#include "automation_members.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "automation_trust.h"
#include "config.h"
#include "temp_files.h"

namespace qmembers {

namespace {

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Folds ASCII letters only, so "AES256" matches "aes256" but other bytes stay as they are.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

void putEncryptionType(const std::string& text, int32_t& keyLength, bool& aes) {
  // Defaults are set first, so any text not matched below, the empty one included, gives 40
  // without AES.
  keyLength = 40;
  aes = false;
  const std::string t = lowerAscii(text);
  if (t == "128" || t == "rc4") {
    keyLength = 128;
  } else if (t == "aes" || t == "aes128") {
    keyLength = 128;
    aes = true;
  } else if (t == "aes256") {
    keyLength = 256;
    aes = true;
  } else if (t == "aes256v2" || t == "aes256r6") {
    keyLength = 257;
    aes = true;
  }
}

// Later checks override earlier ones: (128, false) gives "rc4", (256, false) gives "aes256", and
// (64, false) stays "40".
std::string encryptionTypeText(int32_t keyLength, bool aes) {
  std::string t = "40";
  if (keyLength == 128) t = "rc4";
  if (aes) t = "aes";
  if (keyLength == 256) t = "aes256";
  if (keyLength == 257) t = "aes256r6";
  return t;
}

std::string versionText(int32_t major, int32_t minor, const std::string& build) {
  // For example 4, 2 and "17" give "4.2 build 17".
  return std::to_string(major) + "." + std::to_string(minor) + " build " + build;
}

std::string currentDirectory() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    // The buffer doubles from 4096 on ERANGE; past 1 MiB, or on any other error, the answer is
    // ".".
    if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
    buf.resize(buf.size() * 2);
  }
  std::string dir = buf.data();
  // The root "/" is kept as it is.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string folderOfThisModule() {
  Dl_info info{};
  // The address of this very function finds the module the code is linked into.
  if (!dladdr(reinterpret_cast<const void*>(&folderOfThisModule), &info) || !info.dli_fname) return {};
  // A relative name was relative to the directory of the load, which the
  // host may have left since.
  if (!isAbsolutePath(info.dli_fname)) return {};
  // A library loaded through its descriptor is known by the descriptor's
  // name (/proc/self/fd/N), which leads to the file.
  char resolved[PATH_MAX];
  if (::realpath(info.dli_fname, resolved) == nullptr) return {};
  const std::string path = resolved;
  // Keeps the trailing slash: "/opt/q/lib/libq.so" gives "/opt/q/lib/".
  return path.substr(0, path.rfind('/') + 1);
}

std::string findConsoleProgramFolder(const std::string& productKey, const std::string& program) {
  const std::string inst = getProductDir(productKey);
  if (!consoleProgramPath(inst + "cmdLine/", program).empty()) return inst + "cmdLine/";
  const std::string own = folderOfThisModule();
  if (!consoleProgramPath(own, program).empty()) return own;
  return {};
}

std::string consoleProgramPath(const std::string& folder, const std::string& program) {
  if (!isAbsolutePath(folder)) return {};
  const qauto::TrustedFile file = qauto::openTrusted(folder + program);
  // A refused file is reported on standard error; one neither trusted nor refused gives empty
  // silently.
  if (file.refused())
    std::fprintf(stderr, "The console program %s%s is not run: %s\n", folder.c_str(), program.c_str(),
                 file.why().c_str());
  return file.trusted() ? folder + program : std::string();
}

void TModuleValues::setBuildNumber(const std::string& build) {
  // Every accessor locks the same mutex, and getters return copies, so no caller holds a reference
  // into the shared strings.
  std::lock_guard lock(mutex_);
  build_ = build;
}
std::string TModuleValues::buildNumber() const {
  std::lock_guard lock(mutex_);
  return build_;
}
void TModuleValues::setConsoleFolder(const std::string& folder) {
  std::lock_guard lock(mutex_);
  console_ = folder;
}
std::string TModuleValues::consoleFolder() const {
  std::lock_guard lock(mutex_);
  return console_;
}

}  // namespace qmembers
