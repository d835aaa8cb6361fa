#include "attachment_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "input_file.h"
#include "interrupts.h"
#include "pdf_exception.h"
#include "streams.h"

namespace {

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string lastPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// /dev/fd/N, /proc/self/fd/N or /proc/<pid>/fd/N.
bool isDescriptorPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || !allDigits(path.substr(slash + 1))) return false;
  const std::string folder = path.substr(0, slash);
  if (folder == "/dev/fd" || folder == "/proc/self/fd") return true;
  if (!folder.starts_with("/proc/") || !folder.ends_with("/fd")) return false;
  return allDigits(folder.substr(6, folder.size() - 9));
}

}  // namespace

RawByteString attachmentName(const UnicodeString& path) {
  if (!isDescriptorPath(path)) return lastPart(path);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  std::string opened = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (opened.ends_with(kDeleted)) opened.resize(opened.size() - kDeleted.size());
  // "pipe:[...]" and "socket:[...]" name no file.
  if (opened.starts_with("/") && !lastPart(opened).empty()) return lastPart(opened);
  return "attachment";
}

TAttachmentRead readFileToAttach(const UnicodeString& path, int64_t pipeLimit) {
  TAttachmentRead out;
  out.name = attachmentName(path);
  try {
    // A FIFO's writer is waited for in a way a stop ends; anything else is
    // opened here, so that a refusal is told by its cause alone.
    struct stat st {};
    std::unique_ptr<TFileStream> in;
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      in = std::make_unique<TFileStream>(path, TFileStream::Mode::Read);
    } else {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        out.failure = "cannot be read (" + std::string(std::strerror(errno)) + ")";
        return out;
      }
      in = std::make_unique<TFileStream>(fd, path);
    }
    const bool regular = ::fstat(in->handle(), &st) == 0 && S_ISREG(st.st_mode);
    // A folder opens but is no file to read: refused as one that cannot be
    // opened, before any read.
    if (S_ISDIR(st.st_mode)) {
      out.failure = "cannot be read (" + std::string(std::strerror(EISDIR)) + ")";
      return out;
    }
    // A file that grows while it is read is cut off as a pipe is.
    const int64_t limit = regular ? std::max<int64_t>(st.st_size, pipeLimit) : pipeLimit;
    if (regular) out.data.reserve(static_cast<size_t>(st.st_size));
    constexpr int64_t kPiece = int64_t(1) << 20;
    auto buffer = std::make_unique<char[]>(static_cast<size_t>(kPiece));
    for (;;) {
      if (const int err = TInputFile::readFailureForTest(path, static_cast<int64_t>(out.data.size()), kPiece))
        throwReadFailure(path, err);
      const int64_t got = in->read(buffer.get(), kPiece);
      if (got <= 0) break;
      if (static_cast<int64_t>(out.data.size()) + got > limit) {
        out.data.clear();
        out.data.shrink_to_fit();
        out.failure = "gives more than " + std::to_string(limit) + " bytes, the most read from a pipe or a growing file";
        return out;
      }
      out.data.append(buffer.get(), static_cast<size_t>(got));
    }
  } catch (const EPDFError& e) {
    stopIfInterrupted();  // a stop is the job's, not the file's
    out.data.clear();
    out.failure = "cannot be read (" + std::string(e.what()) + ")";
  }
  // A read the system fails midway (EPDFReadError) is the machine's failure,
  // not the file's: it passes on and fails the job.
  return out;
}
