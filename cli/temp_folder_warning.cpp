#include "temp_folder_warning.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "temp_files.h"

namespace cli {

namespace {

// Where the files go when the folder asked for cannot be used.
std::string whereInstead() {
  try {
    std::string instead = systemTempDir();
    if (instead.size() > 1) instead.pop_back();  // shown as folders are named: without the slash
    return "temporary files go to " + instead;
  } catch (const EPDFWriteError& e) {
    return "no temporary folder can be used: " + std::string(e.what());
  }
}

// Why dir cannot hold temporary files; empty when it can.
std::string fault(const std::string& dir) {
  if (directoryExists(dir)) {
    if (::access(dir.c_str(), W_OK | X_OK) == 0) return {};
    return " cannot be written (" + std::string(std::strerror(errno)) + ")";
  }
  if (fileExists(dir) || namesFileWithSlash(dir)) return " is a file, not a folder";
  return " does not exist";
}

}  // namespace

bool namesFileWithSlash(const std::string& given) {
  const size_t end = given.find_last_not_of('/');
  return end != std::string::npos && end + 1 < given.size() && fileExists(given.substr(0, end + 1));
}

std::vector<std::string> tempFolderWarnings(const std::string& configured) {
  std::vector<std::string> out;
  if (!configured.empty()) {
    const std::string why = fault(configured);
    if (!why.empty()) out.push_back("the temporary folder " + configured + why + ": " + whereInstead());
    return out;
  }
  const char* env = std::getenv("TMPDIR");
  if (env == nullptr || *env == 0) return out;
  const std::string given = env;
  std::string used;
  try {
    used = systemTempDir();  // makes a missing TMPDIR when it can
  } catch (const EPDFWriteError&) {
  }
  std::string asGiven = given;
  if (asGiven.back() != '/') asGiven += '/';
  if (used == asGiven) return out;
  out.push_back("the temporary folder " + given + " (TMPDIR)" + fault(given) + ": " + whereInstead());
  return out;
}

}  // namespace cli
