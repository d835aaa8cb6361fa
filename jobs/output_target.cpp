#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "pdf_exception.h"
#include "temp_files.h"

TFileIdentity fileIdentity(const UnicodeString& name) {
  TFileIdentity id;
  struct stat st {};
  if (!name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.mode = st.st_mode & 07777;
  }
  return id;
}

bool sameFile(const TFileIdentity& a, const TFileIdentity& b) {
  return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino;
}

namespace {
std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
std::string baseNameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

UnicodeString createTempBeside(const UnicodeString& outFile) {
  const std::string dir = folderOf(outFile);
  // A job starts by clearing away what killed runs left where it writes.
  removeStaleTempFiles(dir);
  try {
    removeStaleTempFiles(getTempDir());
  } catch (const std::exception&) {
    // No temporary folder: nothing to clear; the job says so if it needs one.
  }
  // Nameless where the file system allows: a job killed outright leaves
  // nothing; otherwise a hidden name that a later run can clear away.
  const std::string nameless = createNamelessFile(dir, outFile);
  if (!nameless.empty()) return nameless;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string guid = newGUIDString();
    if (guid.empty()) break;
    std::string name = dir + "/" + hiddenTempName(baseNameOf(outFile), guid);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      registerTempFile(name);
      return name;
    }
    if (errno != EEXIST) {
      throw EPDFWriteError("Cannot create the output file in " + dir + ": " + std::strerror(errno));
    }
  }
  throw EPDFWriteError("Cannot create a temporary output file in " + dir);
}

mode_t currentUmask() {
  // /proc keeps the mask readable without the umask() set-and-restore race
  // that would disturb other threads creating files meanwhile.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

void placeOutput(const UnicodeString& tmpFile, const UnicodeString& outFile, mode_t mode) {
  if (mode == 0) mode = 0666 & ~currentUmask();
  if (isNamelessFile(tmpFile)) {
    // Named only now, beside the output, and at once renamed over it.
    const std::string dir = folderOf(outFile);
    std::string linkName;
    for (int attempt = 0; attempt < 16 && linkName.empty(); ++attempt) {
      const std::string guid = newGUIDString();
      if (guid.empty()) break;
      const std::string candidate = dir + "/" + hiddenTempName(baseNameOf(outFile), guid);
      if (!fileExists(candidate) && !directoryExists(candidate)) linkName = candidate;
    }
    if (linkName.empty()) {
      deleteFileQuiet(tmpFile);
      throw EPDFWriteError("Cannot write the output file " + outFile + ": no temporary name could be made");
    }
    nameNamelessFile(tmpFile, linkName, mode);
    registerTempFile(linkName);
    if (::rename(linkName.c_str(), outFile.c_str()) != 0) {
      const std::string reason = std::strerror(errno);
      deleteFileQuiet(linkName);
      throw EPDFWriteError("Cannot write the output file " + outFile + ": " + reason);
    }
    forgetTempFile(linkName);
    return;
  }
  if (::chmod(tmpFile.c_str(), mode) != 0 || ::rename(tmpFile.c_str(), outFile.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    deleteFileQuiet(tmpFile);
    throw EPDFWriteError("Cannot write the output file " + outFile + ": " + reason);
  }
  forgetTempFile(tmpFile);
}
