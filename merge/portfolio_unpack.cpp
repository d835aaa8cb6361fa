// Unpacking an input portfolio: its members written into the job's private
// folder, in portfolio order, so that the merge takes them like ordinary
// inputs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>

#include "Tokeniser.h"
#include "input_file.h"
#include "pdf_byte_source.h"
#include "pdf_doc_import_helpers.h"
#include "pdf_exception.h"
#include "pdf_filters.h"
#include "pdf_portfolio.h"
#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "portfolio_slots.h"
#include "portfolio_tree.h"
#include "system_errors.h"
#include "temp_files.h"

namespace portfolio_unpack {

using docimport::dictIn;
using docimport::resolveIn;

constexpr size_t kMaxNameBytes = 255;

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + openFailureText(errno);
}

// The decoded data of a stream, through the raising filter chain under the
// decoders' ceiling (decrypted by the reader when it has one).
RawByteString decodedStream(TPDFObject* obj, TPDFReader* reader) {
  if (!obj || obj->getType() != PDF_STREAM) throw EPDFError("savePDFObjectToFile: not a stream");
  auto* s = static_cast<TPDFStream*>(obj);
  if (reader) return reader->getStreamBytes(s);
  s->loadStream();
  TFilterChainOptions opts;
  opts.context = "savePDFObjectToFile";
  return decodeFilterChain(s->MemoryStream(), s->Attributes(), opts);
}

void writeAll(int fd, const RawByteString& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EPDFWriteError(systemError("Cannot write", path));
    }
    done += static_cast<size_t>(n);
  }
}

// The last component of a member's name (cut at "/", "\" and ":").
std::string lastComponent(const std::string& name) {
  const size_t cut = name.find_last_of("/\\:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// A name that can only stay inside the folder: no path, no "." or "..", no
// control character, not too long for one file name.
bool usableName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// The job's private folder: members are created only inside it, never over
// an existing entry; a name met again takes the next "_n" of that name.
class TUnpackFolder {
 public:
  explicit TUnpackFolder(const std::string& folder) : path_(folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The job's own folder: a fault of its files, never of the portfolio.
    if (fd_ < 0) throw EPDFWriteError(systemError("Cannot open folder", folder));
  }
  ~TUnpackFolder() { ::close(fd_); }
  TUnpackFolder(const TUnpackFolder&) = delete;
  TUnpackFolder& operator=(const TUnpackFolder&) = delete;

  // Creates a new file for name holding data; gives its path. Failures name
  // the file and the temporary folder the private one lies in, never the
  // private folder itself: that is the job's own business.
  std::string write(const std::string& name, const RawByteString& data) {
    std::string candidate = name;
    int fd;
    for (;;) {
      fd = ::openat(fd_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) break;
      if (errno != EEXIST) throw EPDFWriteError(systemError("Cannot create", shownName(candidate)));
      int64_t& next = next_[name];
      if (next < 2) next = 2;
      candidate = numbered(name, next++);
    }
    try {
      writeAll(fd, data, shownName(candidate));
    } catch (...) {
      ::close(fd);
      ::unlinkat(fd_, candidate.c_str(), 0);
      throw;
    }
    if (::close(fd) != 0) {
      const int err = errno;
      ::unlinkat(fd_, candidate.c_str(), 0);
      errno = err;
      throw EPDFWriteError(systemError("Cannot write", shownName(candidate)));
    }
    return path_ + candidate;
  }

 private:
  // "name_n.ext", losing the end of the stem when it would pass one file
  // name's length.
  static std::string numbered(const std::string& name, int64_t n) {
    std::string candidate = portfolio::numberedName(name, n);
    if (candidate.size() <= kMaxNameBytes) return candidate;
    const size_t dot = name.rfind('.');
    std::string tail = "_";
    tail += std::to_string(n);
    if (dot != std::string::npos && dot > 0 && name.size() - dot < kMaxNameBytes / 2) tail += name.substr(dot);
    return name.substr(0, kMaxNameBytes - tail.size()) + tail;
  }

  std::string shownName(const std::string& file) const {
    std::string parent = path_;
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    const size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? std::string(".") : parent.substr(0, slash + 1);
    return file + " in the temporary folder " + parent;
  }

  std::string path_;
  int fd_ = -1;
  std::unordered_map<std::string, int64_t> next_;
};

}  // namespace portfolio_unpack

bool isValidPDFFile(const UnicodeString& fileName) {
  using namespace portfolio_unpack;
  const UnicodeString path = longPathName(fileName);
  if (!fileExists(path)) return false;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; only a regular
  // file is read at all (a device would never end).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throwOpenFailure(path, errno);
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return false;
  std::unique_ptr<TPDFByteSource> source = TPDFByteSource::CreateFromFile(path);
  try {
    TPDFTokeniser tok(source.get());
    if (tok.checkPDFHeader().empty()) return false;
    return tok.getStartXref() > 0;
  } catch (const EPDFError&) {
    return false;
  }
}

void savePDFObjectToFile(TPDFObject* obj, const UnicodeString& fileName, TPDFReader* reader) {
  using namespace portfolio_unpack;
  // Decoded first: a stream that cannot be decoded leaves no file at all.
  const RawByteString data = decodedStream(obj, reader);
  const std::string path = longPathName(fileName);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw EPDFWriteError(systemError("Cannot create", path));
  try {
    writeAll(fd, data, path);
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    ::unlink(path.c_str());
    throw EPDFWriteError(systemError("Cannot write", path));
  }
}

TWideStringArray extractPortfolioFiles(TPDFReader& reader, const UnicodeString& folder) {
  using namespace portfolio_unpack;
  TWideStringArray result;
  if (!reader.Catalog) return result;
  TUnpackFolder out(folder);
  std::map<int64_t, portfolio::TMemberSlots> groups;  // by folder number, 0 = none
  int64_t nameCounter = 1;
  // One stream named by many file specifications must not fill the disk:
  // the members of one portfolio share the decoders' ceiling.
  const int64_t ceiling = getDecodeOutputLimit();
  int64_t total = 0;

  portfolio::forEachEmbeddedFilesLeaf(reader, [&](TPDFArray* names) {
    std::string key;  // each leaf starts without a key
    for (int32_t p = 0; p + 1 < names->itemCount(); ++p) {
      if (reader.Aborted()) return;
      TPDFObject* value = names->getItems(p);
      if (value && value->getType() == PDF_STRING) {
        key = decodeTextString(static_cast<TPDFString*>(value)->Value());
        value = names->getItems(++p);
      }
      TPDFDictionary* spec = dictIn(&reader, value);
      if (!spec || !spec->ValueByName("EF")) continue;

      std::string name;
      const char* nameKey = "F";
      for (const char* k : {"UF", "F", "DOS", "Mac", "Unix"}) {
        TPDFObject* s = resolveIn(&reader, spec->ValueByName(k));
        if (!s || s->getType() != PDF_STRING) continue;
        name = decodeTextString(static_cast<TPDFString*>(s)->Value());
        if (name.empty()) continue;
        if (std::strcmp(k, "UF") != 0 && std::strcmp(k, "F") != 0) nameKey = k;
        break;
      }
      name = lastComponent(name);
      if (!usableName(name)) name = "file" + std::to_string(nameCounter++) + ".pdf";

      const int64_t folderNumber = std::max<int64_t>(portfolio::keyFolderNumber(key), 0);
      int64_t order = -1;
      if (TPDFDictionary* ci = dictIn(&reader, spec->ValueByName("CI"))) {
        TPDFObject* o = ci->ValueByName("adobe:Order");
        order = portfolio::countValue(reader, o ? o : ci->ValueByName("Index"));
      }

      std::string path;  // empty: the member has no data, its slot is still taken
      TPDFDictionary* ef = dictIn(&reader, spec->ValueByName("EF"));
      TPDFObject* stream = nullptr;
      if (ef) {
        stream = resolveIn(&reader, ef->ValueByName(nameKey));
        if (!stream) stream = resolveIn(&reader, ef->ValueByName("F"));
      }
      if (stream && stream->getType() == PDF_STREAM) {
        try {
          const RawByteString data = decodedStream(stream, &reader);
          total += static_cast<int64_t>(data.size());
          if (total > ceiling) throw EDecodeLimit("extractPortfolioFiles: the members pass the decoding ceiling");
          path = out.write(name, data);
        } catch (const EPDFWriteError& e) {
          throw EPortfolioMember(name, e.what(), true);
        } catch (const EPDFError& e) {
          throw EPortfolioMember(name, e.what());
        }
      }
      portfolio::TMemberSlots& group = groups[folderNumber];
      if (order >= 0)
        group.put(static_cast<uint64_t>(order), path);
      else
        group.append(path);
    }
  });
  for (const auto& [number, group] : groups)
    for (const std::string& path : group.values())
      if (!path.empty() && fileExists(longPathName(path))) result.push_back(path);
  return result;
}
