#include "automation_registry.h"

#include "automation_trust.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

namespace qauto {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Server side
namespace {

struct ClassTable {
  std::mutex mutex;
  std::vector<ClassInfo> classes;
};
// Constructed by the first registration (during the library's own static
// initialisation), so it is destroyed after the library has unregistered.
ClassTable& classTable() {
  static ClassTable table;
  return table;
}

// One factory object per request; multi-instance: each createInstance makes a new object.
class ClassFactory final : public ObjectBase<IClassFactoryObj> {
 public:
  explicit ClassFactory(CreateObjectFn fn) : create_(fn) {}
  HRESULT createInstance(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    IUnknownObj* obj = nullptr;
    failure_.clear();
    try {
      obj = create_();
    } catch (const std::bad_alloc&) {
      // Memory is told as memory, never as a failure of the class.
      return E_OUTOFMEMORY;
    } catch (const AutomationError& e) {
      // An object made of others (the legacy ones) keeps the status of the
      // creation that failed inside it: memory stays memory.
      try {
        failure_ = e.what();
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      return e.hr == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_UNEXPECTED;
    } catch (const std::exception& e) {
      try {
        failure_ = e.what();
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      return E_UNEXPECTED;
    } catch (...) {
      return E_UNEXPECTED;
    }
    if (!obj) return E_UNEXPECTED;
    Ref<IUnknownObj> hold(obj);  // count 1 while asking for the interface
    return obj->queryInterface(iid, out);
  }
  Bstr creationFailure() const override { return failure_; }

 private:
  CreateObjectFn create_;
  Bstr failure_;
};

}  // namespace


void registerClass(const ClassInfo& info) {
  auto& t = classTable();
  std::lock_guard lock(t.mutex);
  for (auto& c : t.classes) {
    if (c.clsid == info.clsid) {
      c = info;
      return;
    }
  }
  t.classes.push_back(info);
}

void unregisterClass(const Guid& clsid) {
  auto& t = classTable();
  std::lock_guard lock(t.mutex);
  std::erase_if(t.classes, [&](const ClassInfo& c) { return c.clsid == clsid; });
}

std::vector<ClassInfo> moduleClasses() {
  auto& t = classTable();
  std::lock_guard lock(t.mutex);
  return t.classes;
}

namespace {
// The set-up still to be done (its first run failed), null when none is.
std::atomic<void (*)()> g_pendingSetUp{nullptr};

bool runSetUp(void (*setUp)()) noexcept {
  try {
    setUp();
    return true;
  } catch (...) {
    return false;
  }
}

// The set-up that failed at load, run again: false while it still fails.
bool finishSetUp() noexcept {
  if (void (*setUp)() = g_pendingSetUp.load()) {
    if (!runSetUp(setUp)) return false;
    g_pendingSetUp.store(nullptr);
  }
  return true;
}

// Statuses of the system's refusals to register: 0x80FE.... for the folder,
// 0x80FF.... for the file, the error number in the low half.
constexpr uint32_t kFolderFailure = 0x80FE0000u, kFileFailure = 0x80FF0000u;
}  // namespace

HRESULT registrationFailure(bool folder, int err) {
  if (err == ENOMEM) return E_OUTOFMEMORY;
  return static_cast<HRESULT>((folder ? kFolderFailure : kFileFailure) | (static_cast<uint32_t>(err) & 0xFFFFu));
}

int systemErrorOf(HRESULT hr, bool& folder) {
  const uint32_t high = static_cast<uint32_t>(hr) & 0xFFFF0000u;
  folder = high == kFolderFailure;
  return high == kFolderFailure || high == kFileFailure ? static_cast<int>(static_cast<uint32_t>(hr) & 0xFFFFu) : 0;
}

void serverSetUp(void (*setUp)()) noexcept {
  if (!runSetUp(setUp)) g_pendingSetUp.store(setUp);
}

HRESULT serverGetClassObject(const Guid& clsid, const Guid& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!finishSetUp()) return E_OUTOFMEMORY;
  CreateObjectFn create = nullptr;
  {
    auto& t = classTable();
    std::lock_guard lock(t.mutex);
    for (const auto& c : t.classes)
      if (c.clsid == clsid) create = c.create;
  }
  if (!create) return REGDB_E_CLASSNOTREG;
  try {
    Ref<IClassFactoryObj> factory(new ClassFactory(create));
    return factory->queryInterface(iid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT serverCanUnloadNow() { return moduleObjectCount().load() == 0 ? S_OK : S_FALSE; }

namespace {
bool modulePath(const void* address, std::string& path) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return false;
  std::error_code ec;
  fs::path p = fs::canonical(info.dli_fname, ec);
  path = ec ? std::string(info.dli_fname) : p.string();
  return !path.empty() && path.front() == '/';
}

// Writes text as the file name in dir by way of a new file beside it, so a
// reader never sees half a file: made exclusively under a name no one can
// guess, without following a link (nothing planted there is written
// through), on disk before it is renamed into place, and removed on failure.
// The mode is 0644 whatever the umask: a registration another user could
// change would be refused by every host.
// Returns 0, or the system's error number of the step that failed.
int replaceFile(const std::string& dir, const std::string& name, const std::string& text) {
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno;
  std::random_device random;
  std::string tmp;
  int fd = -1;
  int error = 0;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    tmp = name + ".tmp" + std::to_string(getpid()) + "-" + suffix;
    fd = ::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) error = errno;
    if (fd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  bool ok = fd >= 0;
  if (ok && ::fchmod(fd, 0644) != 0) ok = false, error = errno;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
    else error = n < 0 ? errno : ENOSPC;
  }
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) ok = false, error = errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && ::renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) != 0) ok = false, error = errno;
  if (!ok && fd >= 0) (void)::unlinkat(dirFd, tmp.c_str(), 0);
  ::close(dirFd);
  return ok ? 0 : (error != 0 ? error : EIO);
}

// "libjunctor.so" -> "junctor"
std::string libraryStem(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  if (name.rfind("lib", 0) == 0) name = name.substr(3);
  auto dot = name.find(".so");
  if (dot != std::string::npos) name = name.substr(0, dot);
  return name;
}

// Makes the folders of path that do not exist, each 0755 whatever the umask
// (a folder its group or others may write would have the registration
// refused); folders that exist keep their mode.
// Returns 0, or the system's error number.
int makeFolders(const fs::path& path) {
  fs::path at;
  for (const fs::path& part : path) {
    at /= part;
    if (::mkdir(at.c_str(), 0755) == 0) {
      if (::chmod(at.c_str(), 0755) != 0) return errno;
    } else if (errno != EEXIST) {
      return errno;
    }
  }
  return 0;
}
}  // namespace

HRESULT serverRegister(const void* addressInModule) {
  try {
    // A table left empty by memory that ran out at load would register no
    // class over the file that names them.
    if (!finishSetUp()) return E_OUTOFMEMORY;
    std::string path;
    if (!modulePath(addressInModule, path)) return E_UNEXPECTED;
    fs::path dir = registrationDir();
    if (const int error = makeFolders(dir)) return registrationFailure(true, error);
    std::ostringstream text;
    text.exceptions(std::ios::badbit);  // memory that runs out midway never writes half a file
    for (const auto& c : moduleClasses()) {
      text << '[' << c.clsid.toString() << "]\n"
           << "ProgID=" << c.progId << '\n'
           << "InprocServer=" << path << '\n'
           << "ThreadingModel=Free\n"
           << "TypeLib=" << c.libid.toString() << '\n'
           << "TypeLibVersion=" << c.typeLibVersion << "\n\n";
    }
    if (const int error = replaceFile(dir.string(), libraryStem(path) + ".reg", text.str()))
      return registrationFailure(false, error);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT serverUnregister(const void* addressInModule) {
  try {
    std::string path;
    if (!modulePath(addressInModule, path)) return E_UNEXPECTED;
    std::error_code ec;
    fs::remove(fs::path(registrationDir()) / (libraryStem(path) + ".reg"), ec);
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// ---------------------------------------------------------------------------
// Client side
namespace {
// What mends a refusal, after its reason.
std::string withFix(const TrustedFile& file) {
  const std::string advice = file.advice();
  return file.why() + (advice.empty() ? std::string() : ". " + advice);
}
}  // namespace

std::string registerServerLibrary(const std::string& path) {
  // The library is refused here as a host would refuse it later, and what
  // was checked is what is loaded and run.
  TrustedFile library = openTrusted(path);
  if (library.missing()) return "cannot load " + library.why();
  if (!library.trusted()) return path + " is not registered: " + withFix(library);
  std::string why;
  void* lib = loadTrustedLibrary(library, why);
  if (!lib) return "cannot load " + path + ": " + why;
  // Loaded for good: the loader knows the library by its descriptor.
  (void)library.release();
  auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer"));
  if (!registerServer) return path + " exports no DllRegisterServer";
  const std::string dir = registrationDir();
  const std::string written = (fs::path(dir) / (libraryStem(library.resolved()) + ".reg")).string();
  if (const HRESULT hr = registerServer(); failed(hr)) {
    bool folder = false;
    if (const int error = systemErrorOf(hr, folder))
      return "registration of " + path + " failed: " +
             (folder ? "the registration folder " + dir + " cannot be made: "
                     : "the registration file " + written + " cannot be written: ") +
             std::strerror(error);
    return "registration of " + path + " failed: " + sysMessage(hr);
  }
  // The file written, and every folder above it, as a host will judge them.
  const TrustedFile reg = openTrusted(written);
  if (!reg.trusted())
    return path + " is registered, but hosts will refuse its registration file: " + withFix(reg);
  return {};
}

std::string registrationDir() {
  const std::string env = toolkitVariable(kRegistrationDirEnv);
  if (!env.empty()) return env;
  return kSystemRegistrationDir;
}

namespace {
std::string trim(std::string s) {
  auto notSpace = [](unsigned char ch) { return ch > ' '; };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}


// The ".reg" files of dir by full name, sorted. The folder is walked with
// the system's own calls: the library's folder iterator ends the process
// when memory runs out inside it. A folder that cannot be listed holds
// none, unless memory ran out, which passes on.
std::vector<std::string> registrationFiles(const std::string& dir) {
  std::vector<std::string> files;
  DIR* folder = ::opendir(dir.c_str());
  if (!folder) {
    if (errno == ENOMEM) throw std::bad_alloc();
    return files;
  }
  try {
    const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
    while (const dirent* e = ::readdir(folder)) {
      const std::string_view name = e->d_name;
      if (name.size() > 4 && name.ends_with(".reg")) files.push_back(prefix + std::string(name));
    }
  } catch (...) {
    ::closedir(folder);
    throw;
  }
  ::closedir(folder);
  std::sort(files.begin(), files.end());
  return files;
}

// A registration file is a few lines per class.
constexpr size_t kMaxRegistrationFile = 1u << 20;

// The whole text of the registration file open on fd; false when it is past
// the bound. A read the system fails is told with the file and the system's
// reason, never taken for a file without registrations.
bool registrationText(const std::string& file, int fd, std::string& text) {
  int error = 0;
  if (readWhole(fd, text, kMaxRegistrationFile, error)) return true;
  if (error != 0)
    throw std::runtime_error("cannot read the registration file " + file + ": " + std::strerror(error));
  return false;
}

// A name of the folder that holds no registration this process can use is
// told once per process on standard error, and again by a creation of a
// class no registration names.
void tellPassedOver(const std::string& why, std::vector<std::string>* passedOver) {
  static std::mutex mutex;
  static auto* told = new std::vector<std::string>;
  {
    std::lock_guard lock(mutex);
    if (std::find(told->begin(), told->end(), why) == told->end()) {
      told->push_back(why);
      std::fprintf(stderr, "Passed over: %s\n", why.c_str());
    }
  }
  if (passedOver) passedOver->push_back(why);
}

constexpr const char* kRegistrationBoundText = "1 MiB";
}  // namespace

std::vector<RegistrationEntry> readRegistrations(const std::string& dir, std::vector<std::string>* passedOver) {
  std::vector<RegistrationEntry> result;
  const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
  for (const std::string& file : registrationFiles(dir)) {
    // Each name is opened once, in the folder, without following a link and
    // without blocking, and what is judged is what is read: a FIFO, a folder
    // or a link planted there is passed over. A file another user may change
    // names no library to load: its entries are kept only to tell why their
    // classes cannot be created.
    int readable = -1;
    const TrustedFile trusted = openTrustedEntry(dir, file.substr(prefix.size()), readable);
    if (trusted.missing()) continue;
    const int fd = trusted.trusted() ? trusted.fd() : readable;
    if (fd < 0) {
      if (!trusted.why().empty()) tellPassedOver(trusted.why(), passedOver);
      continue;
    }
    std::string text;
    bool whole = false;
    try {
      whole = registrationText(file, fd, text);
    } catch (const std::runtime_error& e) {
      if (trusted.trusted()) throw;
      // A refused file is read only to tell why: its failed read stops nothing.
      if (readable >= 0) ::close(readable);
      tellPassedOver(e.what(), passedOver);
      continue;
    } catch (...) {
      if (readable >= 0) ::close(readable);
      throw;
    }
    if (readable >= 0) ::close(readable);
    if (!whole) {
      tellPassedOver(file + " is past the bound of " + kRegistrationBoundText + " for a registration file",
                     passedOver);
      continue;
    }
    std::istringstream in(text);
    in.exceptions(std::ios::badbit);  // memory that runs out while a line is taken passes on
    std::string line;
    RegistrationEntry cur;
    bool open = false;
    const std::string untrusted = trusted.why();
    auto flush = [&] {
      if (open && !cur.progId.empty() && !cur.inprocServer.empty() && cur.inprocServer.front() == '/') {
        if (!untrusted.empty()) cur.refused = "the registration file is refused: " + untrusted;
        result.push_back(cur);
      }
      cur = RegistrationEntry{};
      open = false;
    };
    while (std::getline(in, line)) {
      line = trim(line);
      if (line.empty() || line[0] == ';' || line[0] == '#') continue;
      if (line.front() == '[' && line.back() == ']') {
        flush();
        Guid g;
        if (Guid::parse(line.substr(1, line.size() - 2), g)) {
          cur.clsid = g;
          open = true;
        }
        continue;
      }
      auto eq = line.find('=');
      if (!open || eq == std::string::npos) continue;  // malformed lines are ignored
      std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
      if (key == "ProgID") cur.progId = value;
      else if (key == "InprocServer") cur.inprocServer = value;
      else if (key == "ThreadingModel") cur.threadingModel = value;
      else if (key == "TypeLib") Guid::parse(value, cur.libid);
      else if (key == "TypeLibVersion") cur.typeLibVersion = value;
    }
    flush();
  }
  return result;
}

namespace {

// The registration entries, parsed once and read again only when the folder
// or one of its ".reg" files changed: a creation then costs a few stat calls
// instead of a folder scan. A class unregistered between two creations is
// still refused at the second.
struct FileStamp {
  std::string name;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;  // a change of owner or mode, which decides whether it is read
  int64_t size = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

bool stampOf(const std::string& path, FileStamp& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  out.size = static_cast<int64_t>(st.st_size);
  out.inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// File times advance in coarse ticks: a change made in the same tick as the
// read may leave every stamp as it was. Entries read that close to the newest
// stamp are read again at the next request.
constexpr int64_t kStampTickNs = 50'000'000;

struct RegistrationCache {
  std::mutex mutex;
  bool valid = false;
  bool unsure = true;
  std::string dir;
  FileStamp dirStamp;
  std::vector<FileStamp> files;  // the ".reg" files read, with their stamps
  std::vector<RegistrationEntry> entries;
  std::vector<std::string> passedOver;  // why names of the folder were passed over
};

RegistrationCache& registrationCache() {
  static auto* cache = new RegistrationCache;  // outlives every static user
  return *cache;
}

bool cacheCurrent(RegistrationCache& c, const std::string& dir) {
  if (!c.valid || c.unsure || c.dir != dir) return false;
  FileStamp st;
  if (!stampOf(dir, st)) return false;
  st.name = c.dirStamp.name;
  if (!(st == c.dirStamp)) return false;
  for (const auto& f : c.files) {
    FileStamp now;
    if (!stampOf(f.name, now)) return false;
    now.name = f.name;
    if (!(now == f)) return false;
  }
  return true;
}

// The registration entries in force, from the cache or read afresh; with
// passedOver, why names of the folder were passed over.
std::vector<RegistrationEntry> currentRegistrations(std::vector<std::string>* passedOver = nullptr) {
  const std::string dir = registrationDir();
  auto& c = registrationCache();
  std::lock_guard lock(c.mutex);
  if (cacheCurrent(c, dir)) {
    if (passedOver) *passedOver = c.passedOver;
    return c.entries;
  }
  const int64_t readAt = nowNs();
  c.valid = false;
  c.dir = dir;
  c.dirStamp = FileStamp{};
  c.files.clear();
  bool haveDir = stampOf(dir, c.dirStamp);
  int64_t newest = c.dirStamp.mtimeNs;
  for (const std::string& file : registrationFiles(dir)) {
    FileStamp f;
    f.name = file;
    if (stampOf(f.name, f)) {
      newest = std::max({newest, f.mtimeNs, f.ctimeNs});
      c.files.push_back(f);
    }
  }
  c.passedOver.clear();
  c.entries = readRegistrations(dir, &c.passedOver);
  c.valid = haveDir;
  c.unsure = readAt - newest < kStampTickNs;
  if (passedOver) *passedOver = c.passedOver;
  return c.entries;
}

}  // namespace

namespace {
// Why the registration folder holds nothing a host can read, or empty when
// it can be listed.
std::string unreadableFolder(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno == ENOMEM) throw std::bad_alloc();
    if (errno == ENOENT || errno == ENOTDIR) return "the registration folder " + dir + " does not exist";
    return "the registration folder " + dir + " cannot be looked at: " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "the registration folder " + dir + " is no folder";
  DIR* folder = ::opendir(dir.c_str());
  if (!folder) {
    if (errno == ENOMEM) throw std::bad_alloc();
    return "the registration folder " + dir + " cannot be read: " + std::strerror(errno);
  }
  ::closedir(folder);
  return {};
}
}  // namespace

HRESULT clsidFromProgId(std::string_view progId, Guid& clsid) {
  std::string refused;
  std::vector<std::string> passedOver;
  for (const auto& e : currentRegistrations(&passedOver)) {
    if (!equalsNoCase(e.progId, progId)) continue;
    if (e.refused.empty()) {
      clsid = e.clsid;
      return S_OK;
    }
    if (refused.empty()) refused = e.refused;
  }
  if (!refused.empty()) {
    setErrorInfo(ErrorInfo{refused, "", Guid{}, ""});
    return CO_E_CLASSSTRING;
  }
  // Which folder was searched is what a host that set up the wrong one needs
  // to know.
  const std::string dir = registrationDir();
  std::string where = unreadableFolder(dir);
  if (where.empty()) where = "no registration file in " + dir + " names it";
  where += " (the folder " + std::string(kRegistrationDirEnv) + " names, else " + kSystemRegistrationDir + ")";
  // A file that could not be read may be the one that names it.
  for (const std::string& why : passedOver) where += "; passed over: " + why;
  setErrorInfo(ErrorInfo{where, "", Guid{}, ""});
  return CO_E_CLASSSTRING;
}

namespace {
using GetClassObjectFn = HRESULT (*)(const Guid*, const Guid*, void**);

// Libraries stay loaded for the life of the process: objects and factories
// handed out keep pointing into them.
// A library that cannot be loaded sets the thread's error information to
// the loader's reason, which names the library, and `failure` to what the
// creation answers: E_OUTOFMEMORY where memory ran out (a reason that says
// so), else REGDB_E_CLASSNOTREG.
GetClassObjectFn loadServer(const std::string& path, HRESULT& failure) {
  static std::mutex mutex;
  static auto* loaded = new std::map<std::string, GetClassObjectFn>;
  std::lock_guard lock(mutex);
  auto it = loaded->find(path);
  if (it != loaded->end()) return it->second;
  auto fail = [&failure](std::string why) -> GetClassObjectFn {
    failure = tellsOutOfMemory(why) ? E_OUTOFMEMORY : REGDB_E_CLASSNOTREG;
    setErrorInfo(ErrorInfo{std::move(why), "", Guid{}, ""});
    return nullptr;
  };
  // Opened once and checked by its descriptor, which is what is loaded: a
  // path looked up again could lead elsewhere by then.
  TrustedFile library = openTrusted(path);
  // A library that is not there is told as such, not as one refused.
  if (library.missing()) return fail("cannot load the library " + library.why());
  if (!library.trusted()) return fail("the library is refused: " + library.why());
  std::string why;
  void* handle = loadTrustedLibrary(library, why);
  if (!handle) return fail("cannot load the library " + why);
  // The loader knows the library by its descriptor for as long as it stays
  // loaded, which is for good.
  (void)library.release();
  auto fn = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (!fn) return fail("the library " + path + " exports no DllGetClassObject");
  (*loaded)[path] = fn;
  return fn;
}
}  // namespace

HRESULT createInstance(const Guid& clsid, const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const RegistrationEntry* entry = nullptr;
  const RegistrationEntry* refused = nullptr;
  const auto regs = currentRegistrations();
  for (const auto& e : regs) {
    if (e.clsid != clsid) continue;
    if (e.refused.empty()) {
      entry = &e;
      break;
    }
    if (!refused) refused = &e;
  }
  if (!entry && refused) setErrorInfo(ErrorInfo{refused->refused, "", Guid{}, ""});
  if (!entry) return REGDB_E_CLASSNOTREG;
  HRESULT loadFailure = REGDB_E_CLASSNOTREG;
  GetClassObjectFn getClassObject = loadServer(entry->inprocServer, loadFailure);
  if (!getClassObject) return loadFailure;
  Ref<IClassFactoryObj> factory;
  HRESULT hr = getClassObject(&clsid, &IID_IClassFactory, factory.putVoid());
  if (failed(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  hr = factory->createInstance(iid, out);
  if (failed(hr)) {
    const Bstr why = factory->creationFailure();
    if (!why.empty()) setErrorInfo(ErrorInfo{why, "", Guid{}, ""});
  }
  return hr;
}

HRESULT createInstanceByProgId(std::string_view progId, const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Guid clsid;
  HRESULT hr = clsidFromProgId(progId, clsid);
  if (failed(hr)) return hr;
  return createInstance(clsid, iid, out);
}

Ref<IDispatchObj> createObject(std::string_view progId) {
  Ref<IDispatchObj> obj;
  clearErrorInfo();
  HRESULT hr = createInstanceByProgId(progId, IID_IDispatch, obj.putVoid());
  if (failed(hr)) {
    // The cause, when the creation gave one: a library that cannot be
    // loaded, or the failure of the object's own creation.
    ErrorInfo cause;
    takeErrorInfo(cause);
    throw AutomationError(hr, ErrorInfo{sysMessage(hr) + ", ProgID: \"" + std::string(progId) + "\"" +
                                            (cause.description.empty() ? "" : ": " + cause.description),
                                        std::string(progId), Guid{}, ""});
  }
  return obj;
}

namespace {
int32_t dispidOf(IDispatchObj* obj, std::string_view name) {
  if (!obj) throw AutomationError(E_POINTER, ErrorInfo{sysMessage(E_POINTER), "", Guid{}, ""});
  int32_t id = 0;
  HRESULT hr = obj->getIDsOfNames(name, id);
  if (failed(hr)) throw AutomationError(hr, ErrorInfo{sysMessage(hr) + ": " + std::string(name), "", Guid{}, ""});
  return id;
}
// A status of the dispatch itself (a wrong count or type of arguments, a put
// of a read-only member) names the member after the status's own text, as an
// unknown name does; a failure inside the member keeps the member's report.
Variant invokeChecked(IDispatchObj* obj, std::string_view name, uint16_t flags, std::span<Variant> args) {
  const int32_t id = dispidOf(obj, name);
  Variant result;
  ExcepInfo ex;
  HRESULT hr = obj->invoke(id, flags, args, &result, &ex);
  if (hr == DISP_E_EXCEPTION)
    throw AutomationError(ex.scode, ErrorInfo{ex.description, ex.source, Guid{}, ""});
  if (failed(hr)) throw AutomationError(hr, ErrorInfo{sysMessage(hr) + ": " + std::string(name), "", Guid{}, ""});
  return result;
}
}  // namespace

Variant getProperty(IDispatchObj* obj, std::string_view name) {
  return invokeChecked(obj, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {});
}
void putProperty(IDispatchObj* obj, std::string_view name, const Variant& value) {
  Variant arg = value;
  invokeChecked(obj, name, DISPATCH_PROPERTYPUT, std::span<Variant>(&arg, 1));
}
Variant getProperty(IDispatchObj* obj, std::string_view name, std::vector<Variant> args) {
  return invokeChecked(obj, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}
Variant callMethod(IDispatchObj* obj, std::string_view name, std::vector<Variant> args) {
  return invokeChecked(obj, name, DISPATCH_METHOD, args);
}

}  // namespace qauto
