// Writer life cycle: construction, output stream, version setting and the
// release of everything the writer owns.
#include "pdf_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "pdf_dates.h"
#include "pdf_exception.h"
#include "system_errors.h"
#include "temp_files.h"

namespace {

// Output files get the usual permissions (umask applies); temporary files
// come from createTempFile and stay private.
int openOutputFd(const UnicodeString& fName, bool create) {
  // A regular file without the owner write bit gets that bit added. If chmod fails, the open below
  // reports the error.
  struct stat st {};
  if (::stat(fName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
    // A read-only output file is overwritten, as the jobs expect.
    ::chmod(fName.c_str(), st.st_mode | S_IWUSR);
  }
  // Creating truncates the file, while reopening keeps its contents for appending. O_CLOEXEC keeps
  // the descriptor out of child processes. Mode 0666 is reduced by the umask.
  int flags = O_CLOEXEC | (create ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDWR);
  int fd = ::open(fName.c_str(), flags, 0666);
  if (fd < 0) {
    throw EPDFWriteError("Cannot open output file \"" + shownFileName(fName) + "\": " + openFailureText(errno));
  }
  return fd;
}

void writeAllToFile(const UnicodeString& fName, const std::string& data) {
  int fd = openOutputFd(fName, true);
  size_t done = 0;
  while (done < data.size()) {
    // Partial writes advance done and loop, and EINTR retries. errno is saved before close, which
    // may change it.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      throw EPDFWriteError("Cannot write output file \"" + shownFileName(fName) + "\": " + std::strerror(e));
    }
    done += static_cast<size_t>(n);
  }
  // The result of close is checked because a write failure can first show here.
  if (::close(fd) != 0) {
    throw EPDFWriteError("Cannot write output file \"" + shownFileName(fName) + "\": " + std::strerror(errno));
  }
}

// Each byte becomes two uppercase digits, high nibble first, so 0x3A gives "3A" and the result is
// twice the input length.
RawByteString hexUpper(const RawByteString& bytes) {
  static const char* digits = "0123456789ABCDEF";
  RawByteString r;
  r.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    r += digits[c >> 4];
    r += digits[c & 15];
  }
  return r;
}

}  // namespace

TPDFWriter::TPDFWriter(const UnicodeString& fName, bool lin, bool directWrite, int32_t memUsage) {
  FMemUsage = memUsage;
  FLinearize = lin;
  // Everything is allocated inside the try, so a failure part way releases what was made before
  // the error passes on.
  try {
    Info = TPDFDictionary::createDictionary();
    Catalog = TPDFDictionary::createDictionary();
    Root = TPDFDictionary::createDictionary();
    FPages = new TPDFObjectsList();
    PDFEncryption = new TPDFEncryption();
    FontsCollection = new TFontsCollection();
    ImagesCollection = new TImagesCollection();
    for (TPDFObjectList** l : {&Names_Dests, &Names_AP, &Names_JavaScript, &Names_Pages,
                               &Names_Templates, &Names_IDS, &Names_URLS, &Names_EmbeddedFiles,
                               &Names_AlternatePresentations, &Names_Renditions}) {
      *l = new TPDFObjectList();
      (*l)->pdfdoc = this;
    }
    MetaData = TPDFStream::createStream();
    FCompessedStreamList = new TPDFObjectsList();
    FIgnoreObjectsList = new TPDFObjectsList();
    FirstPageObjects = new TPDFObjectsList();
    FSharedObjects = new TPDFObjectsList();
    FontDescriptorsCache = new TPDFObjectList();
    ColorSpacesCache = new TPDFObjectList();
    AnnotsObjectsList = new TPDFObjectsList();
    LayersObjectsList = new TPDFObjectsList();
    // The creation and modification dates start as the same instant.
    const TNow now = nowWithOffset();
    _CreationDate = now.local;
    _ModDate = _CreationDate;
    _DateOffset = now.offsetSeconds;
    FSDirectWrite = directWrite;
    // With an empty name, openFileStream makes a memory stream, whether or not lin is set.
    if (!fName.empty()) {
      if (lin) {
        // The main part goes to a private temporary file; the final file is
        // assembled under fName when the cross-reference step runs.
        TTempFile tmp = createPrivateFile();
        FLinFileName = tmp.path;
        FS = std::make_unique<TFileStream>(tmp.fd, tmp.path);
        FFileName = fName;
      } else {
        openFileStream(fName, true);
      }
    } else {
      openFileStream(fName, true);
    }
  } catch (...) {
    releaseAll();
    throw;
  }
}

// The empty name gives a memory stream. Closing it raises "no file name".
std::unique_ptr<TPDFWriter> TPDFWriter::createVirtual() {
  return std::make_unique<TPDFWriter>("", false, true, 1);
}

TPDFWriter::~TPDFWriter() { releaseAll(); }

void TPDFWriter::setStatusText(const RawByteString& text) { setStatus(text); }

void TPDFWriter::Abort() { TPDFDocument::Abort(); }

RawByteString TPDFWriter::newDocumentId() {
  // When set, documentIdSource replaces the encryption object's generated id, and makeUUID uses it
  // too.
  if (documentIdSource) return documentIdSource();
  return PDFEncryption->createDocumentId();
}

RawByteString TPDFWriter::makeUUID() { return hexUpper(newDocumentId()); }

void TPDFWriter::openFileStream(const UnicodeString& fName, bool create) {
  if (Aborted()) return;
  FFileName = fName;
  // A stream already open is closed and the step flags reset, so the write steps run again for the
  // new file.
  if (FS && !fName.empty()) {
    step_writeHeader = step_createCatalog = step_writeObjects = step_writeXref =
        step_writeTrailer = false;
    closeFileStream();
  }
  if (!FS && !fName.empty()) {
    int fd = openOutputFd(fName, create);
    auto fs = std::make_unique<TFileStream>(fd, fName);
    if (!create) {
      // Reopening an existing file continues at its end (updates append).
      int64_t size = fs->size();
      fs->setPosition(size);
      FS_Position = size;
      STRING_BUFFER.clear();
    }
    FS = std::move(fs);
  } else if (!FS) {
    FS = std::make_unique<TMemoryStream>();
  }
}

void TPDFWriter::closeFileStream() {
  if (!FS) return;
  flushBuffer();
  // FS is moved out first, so it is null even when saving the memory stream throws.
  std::unique_ptr<TStream> fs = std::move(FS);
  if (auto* mem = dynamic_cast<TMemoryStream*>(fs.get())) {
    if (FFileName.empty()) {
      throw EPDFError("Cannot save the output: no file name");
    }
    writeAllToFile(FFileName, mem->data());
  }
  fs.reset();  // closes a file descriptor
  // Once only: a nameless file's path may name a later file after this.
  if (FLinearize && !FLinFileName.empty()) deleteFileQuiet(FLinFileName);
  FLinFileName.clear();
}

void TPDFWriter::setPDFVersion(const RawByteString& PDFver) {
  // Under PDF/A the part alone fixes the base version and PDFver is ignored. An unknown part
  // leaves the version as it was.
  if (FPDFA) {
    if (FPDFA_part == "1") {
      FBaseVersion = "1.4";
    } else if (FPDFA_part == "2" || FPDFA_part == "3") {
      FBaseVersion = "1.7";
    } else if (FPDFA_part == "4") {
      FBaseVersion = "2.0";
    }
    return;
  }
  // These defaults stand when the text is unreadable, because readPDFVersionText assigns
  // baseVersion only on success.
  FBaseVersion = "1.5";
  FExtensionLevel = 0;
  readPDFVersionText(PDFver, FBaseVersion, FExtensionLevel);
}

bool readPDFVersionText(const RawByteString& text, RawByteString& baseVersion, int32_t& extensionLevel) {
  // Traces: "5" gives 1.5, "2.0" gives 2.0 and "1.8" gives 1.7 with level 3. "%PDF-1.4" finds the
  // dot at index 6 and gives 1.4 with level 0, since its only trailing digit is the minor digit.
  const RawByteString v = text == "1.8" ? RawByteString("1.7x3") : text;
  char major = 0, minor = 0;
  int32_t level = 0;
  const size_t n = v.size();
  if (n == 1) {
    major = '1';
    minor = v[0];
  } else if (n == 3 && v[1] == '.') {
    major = v[0];
    minor = v[2];
  } else if (n > 3) {
    size_t dot = v.find('.', 1);
    if (dot != RawByteString::npos && dot + 1 < n) {
      major = v[dot - 1];
      minor = v[dot + 1];
      // The limit of nine digits keeps stoi within int range.
      size_t p = n;
      while (p > 0 && v[p - 1] >= '0' && v[p - 1] <= '9') --p;
      // The level is the run of digits at the end, not the minor digit.
      if (p > dot + 1 && n - p <= 9) level = std::stoi(v.substr(p));
    }
  }
  extensionLevel = level;
  // Major 2 allows minors 0 to 7, the others 1 to 7. On failure false is returned and baseVersion
  // is untouched, but extensionLevel has already been set.
  if (major == '2' && minor >= '0' && minor <= '7') {
    baseVersion = RawByteString("2.") + minor;
  } else if (major != 0 && minor >= '1' && minor <= '7') {
    baseVersion = RawByteString("1.") + minor;
  } else {
    return false;
  }
  return true;
}

namespace {
// With keepObjects, removeAllObjs runs before the list is deleted. The pointer is nulled, so a
// second call does nothing.
void deleteObjectsList(TPDFObjectsList*& l, bool keepObjects) noexcept {
  if (!l) return;
  l->clearObjRefs();
  if (keepObjects) l->removeAllObjs();
  delete l;
  l = nullptr;
}
}  // namespace

// This runs from the destructor and from the constructor's catch. Each pointer is nulled after
// release, so objects never allocated are skipped.
void TPDFWriter::releaseAll() noexcept {
  try {
    closeFileStream();
  } catch (...) {
    // The job has already decided success or failure; a destructor never throws.
  }
  FS.reset();
  FLinFS.reset();

  for (auto& r : OldAnnotsObjects) freeAndNilSafe(r.objs);
  for (auto& r : OldThreadsObjects) freeAndNilSafe(r.objs);
  OldAnnotsObjects.clear();
  OldThreadsObjects.clear();

  freeAndNilSafe(Info);
  freeAndNilSafe(Catalog);
  freeAndNilSafe(Root);
  freeAndNilSafe(MetaData);
  freeAndNilSafe(OutlinesRoot);
  freeAndNilSafe(NamesDict);
  freeAndNilSafe(NamesKids);
  delete PDFEncryption;
  PDFEncryption = nullptr;
  freeAndNilSafe(FEncryptionObj);
  freeAndNilSafe(AcroForm);
  freeAndNilSafe(OCProperties);
  freeAndNilSafe(Threads);
  freeAndNilSafe(Collection);
  freeAndNilSafe(StructTreeRoot);
  freeAndNilSafe(PageLabels);
  freeAndNilSafe(AcroFormFieldsArray);
  for (TPDFObjectList** l : {&Names_Dests, &Names_AP, &Names_JavaScript, &Names_Pages,
                             &Names_Templates, &Names_IDS, &Names_URLS, &Names_EmbeddedFiles,
                             &Names_AlternatePresentations, &Names_Renditions}) {
    delete *l;
    *l = nullptr;
  }
  AnnotsNames.clear();
  FormFieldsNames.clear();
  deleteObjectsList(StructObjectsList, false);
  // These lists take keepObjects when the writer is not writing directly. The threads list also
  // takes it whenever the output is linearized.
  deleteObjectsList(AnnotsObjectsList, !FSDirectWrite);
  deleteObjectsList(LayersObjectsList, !FSDirectWrite);
  deleteObjectsList(OutlinesObjectsList, !FSDirectWrite);
  deleteObjectsList(PageLabelsObjectsList, !FSDirectWrite);
  deleteObjectsList(CollectionObjectsList, !FSDirectWrite);
  deleteObjectsList(ThreadsObjectsList, !FSDirectWrite || FLinearize);

  for (TPDFObject*& o : FObjectsArray) {
    // Objects with a negative RefCount are not freed here; only their slots are cleared.
    if (o && o->RefCount >= 0) freePDFObject(o);
    o = nullptr;
  }
  FObjectsArray.clear();
  delete FPages;
  FPages = nullptr;
  for (TPDFObject*& o : FPageSizes) freeAndNilSafe(o);
  FPageSizes.clear();
  // Kids arrays that no page-tree node took over (the catalog was never
  // built) are still the writer's.
  for (TPDFObject*& o : FPagesTree) freeAndNilSafe(o);
  FPagesTree.clear();
  delete FontsCollection;
  FontsCollection = nullptr;
  delete ImagesCollection;
  ImagesCollection = nullptr;

  deleteObjectsList(FirstPageObjects, false);
  deleteObjectsList(FSharedObjects, false);
  deleteObjectsList(FIgnoreObjectsList, false);
  deleteObjectsList(FCompessedStreamList, false);
  freeAndNilSafe(obj_ObjStm);
  delete FontDescriptorsCache;
  FontDescriptorsCache = nullptr;
  delete ColorSpacesCache;
  ColorSpacesCache = nullptr;
}
