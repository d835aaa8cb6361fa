#include "automation_trust.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace qauto {

namespace {

std::atomic<bool> g_privilegedForTest{false};

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why st, of what, may be changed by others; empty when it may not.
std::string othersMayWrite(const struct stat& st, const std::string& what) {
  const uid_t me = geteuid();
  if (st.st_uid != me && st.st_uid != 0)
    return what + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky)
    return what + " may be written by other users (mode " + octal(st.st_mode) + ")";
  return {};
}

}  // namespace

std::string writableByOthers(const std::string& path) {
  char resolved[PATH_MAX];
  if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr) return path + " cannot be looked at";
  const std::string real = resolved;
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return path + " cannot be looked at";
  std::string why = othersMayWrite(st, path);
  if (!why.empty() || real == "/") return why;
  const size_t slash = real.rfind('/');
  const std::string folder = slash == 0 ? std::string("/") : real.substr(0, slash);
  if (::stat(folder.c_str(), &st) != 0) return "the folder " + folder + " cannot be looked at";
  return othersMayWrite(st, "its folder " + folder);
}

std::string toolkitVariable(const char* name) {
  if (g_privilegedForTest.load()) return {};
  const char* value = ::secure_getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

void setPrivilegedForTest(bool privileged) { g_privilegedForTest.store(privileged); }

}  // namespace qauto
