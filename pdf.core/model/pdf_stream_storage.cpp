// Where a stream's data live: in memory, in the stream's own swap file, or in
// the input document the reader left them in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "input_file.h"
#include "pdf_exception.h"
#include "pdf_types.h"
#include "temp_files.h"
#include "utils.h"

namespace {

// Owns a descriptor for the length of one operation.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool regularFileExists(const UnicodeString& path, int64_t* size = nullptr) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (size) *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool hasPdfExtension(const UnicodeString& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return false;
  std::string ext = path.substr(dot);
  while (!ext.empty() && std::isspace(static_cast<unsigned char>(ext.back()))) ext.pop_back();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".pdf";
}

// Reads up to `count` bytes at `offset`; returns what the file had. A read
// the system refuses raises: it is never data that end early.
std::string readRange(int fd, int64_t offset, int64_t count, const UnicodeString& path) {
  std::string out;
  out.resize(static_cast<size_t>(count));
  int64_t done = 0;
  while (done < count) {
    ssize_t r = ::pread(fd, out.data() + done, static_cast<size_t>(count - done),
                        static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw EPDFReadError(path, errno, "Cannot read " + path + ": " + std::strerror(errno));
    if (r == 0) break;
    done += r;
  }
  out.resize(static_cast<size_t>(done));
  return out;
}

void writeAll(int fd, const std::string& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw EPDFWriteError("Cannot write swap file " + path + ": " + std::strerror(w < 0 ? errno : ENOSPC));
    done += static_cast<size_t>(w);
  }
}

}  // namespace

void TPDFStream::dropSwapFile() noexcept {
  if (!FSwapFile) return;
  FSwapFile = false;
  if (FLocation.empty() || FReaderDocument || hasPdfExtension(FLocation)) return;
  deleteFileQuiet(FLocation);  // failures are of no consequence
}

void TPDFStream::setStreamContent(const std::string* data) {
  if (!data) reportError("Nil stream", "setStreamContent", true);
  std::string copy = *data;  // data may be our own buffer
  // The old swap file would otherwise be orphaned in the temp folder.
  dropSwapFile();
  FStreamType = MEMORY_STM;
  FLocation.clear();
  FSource.reset();
  FReaderDocument = false;
  FStreamPointer = -1;
  FStream.swap(copy);
  if (FAttributes) FAttributes->addNumberItem("Length", static_cast<int64_t>(FStream.size()));
}

void TPDFStream::loadFromFile(const UnicodeString& fileName) {
  int64_t size = 0;
  if (!regularFileExists(fileName, &size)) return;
  Fd f(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return;
  std::string data = readRange(f.fd, 0, size, fileName);
  setStreamContent(&data);
}

int64_t TPDFStream::copyFromStream(const std::string& source, int64_t count) {
  if (count == 0) count = static_cast<int64_t>(source.size());
  if (count < 0 || count > static_cast<int64_t>(source.size()))
    throw EPDFError("Stream read error");
  FStream.append(source, 0, static_cast<size_t>(count));
  return count;
}

void TPDFStream::saveStream() {
  if (FStreamType == DISK_STM) return;
  TTempFile t = createTempFile();
  if (t.fd < 0 || t.path.empty()) {
    if (t.fd >= 0) ::close(t.fd);
    throw EPDFWriteError("Cannot create swap file");
  }
  Fd f(t.fd);
  try {
    writeAll(f.fd, FStream, t.path);
  } catch (...) {
    deleteFileQuiet(t.path);
    throw;
  }
  std::string().swap(FStream);
  FStreamType = DISK_STM;
  FLocation = t.path;
  FStreamPointer = 0;
  FSwapFile = true;
  FReaderDocument = false;
  FSource.reset();
}

void TPDFStream::loadStream() {
  if (FStreamType != DISK_STM) return;
  // Data of an input come from the file that was parsed, whatever its name
  // leads to now; only a swap file of our own is opened by name.
  int64_t fileSize = 0;
  Fd f(-1);
  if (FSource) {
    fileSize = FSource->size();
  } else {
    // Our own swap file that cannot be opened is a failure of the machine;
    // the data would otherwise read as none.
    if (!regularFileExists(FLocation, &fileSize)) {
      if (FSwapFile) throw EPDFReadError(FLocation, ENOENT, "Cannot read swap file " + FLocation + ": " + std::strerror(ENOENT));
      return;
    }
    f.fd = ::open(FLocation.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) {
      if (FSwapFile) throw EPDFReadError(FLocation, errno, "Cannot read swap file " + FLocation + ": " + std::strerror(errno));
      return;
    }
  }
  int64_t start = std::max<int64_t>(FStreamPointer, 0);
  int64_t available = std::max<int64_t>(fileSize - start, 0);

  TPDFNumber* len = FAttributes ? FAttributes->PDFNumberByName("Length") : nullptr;
  int64_t count = len ? (len->isRealNumber() ? static_cast<int64_t>(len->RealValue()) : len->Value()) : 0;
  if (count <= 0) {
    // Only our own swap file runs "to the end of the file"; a zero (or
    // missing) Length in an input document means no data.
    count = FSwapFile ? available : 0;
  } else if (count > fileSize) {
    // A Length larger than the whole file cannot be right; padding it with
    // zeros would let a hostile file demand any amount of memory.
    count = available;
  }
  std::string data;
  if (FSource) {
    // What the file held when it was parsed must still be there.
    data.resize(static_cast<size_t>(std::min(count, available)));
    FSource->readExactly(start, data.data(), data.size());
  } else {
    data = readRange(f.fd, start, std::min(count, available), FLocation);
  }
  data.resize(static_cast<size_t>(count), '\0');  // bytes beyond the end read as zeros

  FStream.swap(data);
  FStreamType = MEMORY_STM;
  if (FAttributes) FAttributes->addNumberItem("Length", count);
  if (FSwapFile) {
    dropSwapFile();
    FLocation.clear();
  }
  // A stream of an input document keeps its location (and offset), so its
  // data can be dropped and read again later.
}
