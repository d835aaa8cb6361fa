// The external zlib library: which file is loaded from the configured
// folders, that Flate then runs through it, and that the bytes are those of
// the linked zlib.
#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "config.h"
#include "pdf_filters.h"
#include "test_bytes.h"
#include "zlib_library.h"

namespace fs = std::filesystem;

namespace {

enum class Shim { Complete, Partial };

const char* shimFile(Shim s) { return s == Shim::Complete ? ZSHIM_COMPLETE_PATH : ZSHIM_PARTIAL_PATH; }

// An install folder and a library folder named by a configuration file.
class ZlibLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zlib_library_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(install());
    fs::create_directories(libs());
    const fs::path config = root_ / "junctor.conf";
    std::ofstream(config) << "[Junctor]\nPATH=" << install().string() << "\nLIBS_PATH=" << libs().string()
                          << "\n";
    setConfigFile(config.string());
    releaseConfigState();
  }
  void TearDown() override {
    unloadZlibLibrary();
    setConfigFile("");
    releaseConfigState();
    fs::remove_all(root_);
  }
  fs::path install() const { return root_ / "install"; }
  fs::path libs() const { return root_ / "libs"; }
  void place(const fs::path& file, Shim s) { fs::copy_file(shimFile(s), file); }

  fs::path root_;
};

// How many calls the loaded copy at path counted; -1 when it is not loaded.
int countedCalls(const fs::path& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return -1;
  auto fn = reinterpret_cast<int (*)()>(dlsym(h, "zshim_calls"));
  const int n = fn ? fn() : -1;
  dlclose(h);
  return n;
}

TEST_F(ZlibLibrary, FoldersAndNamesAreTriedInOrder) {
  struct Case {
    const char* what;
    std::map<std::string, Shim> installFiles, libsFiles;
    std::string expected;  // "install/...", "libs/..." or the bare name
  };
  const Case cases[] = {
      {"install folder first", {{"libz.so.1", Shim::Complete}}, {{"libz.so.1", Shim::Complete}}, "install/libz.so.1"},
      {"libz.so.1 before libz.so",
       {{"libz.so", Shim::Complete}, {"libz.so.1", Shim::Complete}}, {}, "install/libz.so.1"},
      {"libz.so of the install folder before the library folder",
       {{"libz.so", Shim::Complete}}, {{"libz.so.1", Shim::Complete}}, "install/libz.so"},
      {"library folder", {}, {{"libz.so", Shim::Complete}}, "libs/libz.so"},
      {"a library lacking an entry point is passed over",
       {{"libz.so.1", Shim::Partial}}, {{"libz.so.1", Shim::Complete}}, "libs/libz.so.1"},
      {"the system's by name at last", {{"libz.so.1", Shim::Partial}}, {}, "libz.so.1"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh folders per case: a copy once loaded is a different file.
    const fs::path in = install() / std::to_string(round), li = libs() / std::to_string(round);
    ++round;
    fs::create_directories(in);
    fs::create_directories(li);
    std::ofstream(root_ / "junctor.conf") << "[Junctor]\nPATH=" << in.string() << "\nLIBS_PATH=" << li.string()
                                          << "\n";
    releaseConfigState();
    std::vector<fs::path> placed;
    for (const auto& [name, shim] : c.installFiles) {
      place(in / name, shim);
      placed.push_back(in / name);
    }
    for (const auto& [name, shim] : c.libsFiles) {
      place(li / name, shim);
      placed.push_back(li / name);
    }

    loadZlibLibrary();
    ASSERT_TRUE(zlibLibraryLoaded());
    std::string expected = c.expected;
    if (expected.rfind("install/", 0) == 0) expected = (in / expected.substr(8)).string();
    if (expected.rfind("libs/", 0) == 0) expected = (li / expected.substr(5)).string();
    EXPECT_EQ(zlibLibraryName(), expected);

    const RawByteString data = pageLikeBytes(5000, 7);
    EXPECT_EQ(flateDecode(flateEncode(data)), data);
    for (const fs::path& p : placed) {
      const int calls = countedCalls(p);
      if (p.string() == expected) {
        EXPECT_GE(calls, 6) << p;  // init, deflate, end; init, inflate, end
      } else {
        EXPECT_LE(calls, 0) << p << " was not to run";
      }
    }
    // A second load keeps the library that is loaded.
    loadZlibLibrary();
    EXPECT_EQ(zlibLibraryName(), expected);
    unloadZlibLibrary();
    EXPECT_FALSE(zlibLibraryLoaded());
    EXPECT_EQ(zlibLibraryName(), "");
    if (expected != "libz.so.1") {
      EXPECT_EQ(countedCalls(expected), -1) << "still loaded";
    }
  }
}

TEST_F(ZlibLibrary, SameBytesThroughTheLibraryAndTheLinkedZlib) {
  place(install() / "libz.so.1", Shim::Complete);
  const RawByteString inputs[] = {RawByteString(), RawByteString("x"), pageLikeBytes(200000, 3),
                                  randomBytes(70000, 5)};
  struct Result {
    std::vector<RawByteString> encoded, decoded, truncated;
  };
  auto run = [&] {
    Result r;
    for (const RawByteString& in : inputs) {
      for (int level = 0; level <= 3; ++level) {
        r.encoded.push_back(flateEncode(in, level));
        r.decoded.push_back(flateDecode(r.encoded.back()));
        EXPECT_EQ(r.decoded.back(), in);
        // Damaged data: what could be inflated.
        const RawByteString& e = r.encoded.back();
        r.truncated.push_back(flateDecode(e.substr(0, e.size() / 2)));
      }
    }
    return r;
  };
  const Result linked = run();
  loadZlibLibrary();
  ASSERT_EQ(zlibLibraryName(), (install() / "libz.so.1").string());
  const int before = countedCalls(install() / "libz.so.1");
  const Result loaded = run();
  EXPECT_GT(countedCalls(install() / "libz.so.1"), before);
  EXPECT_EQ(loaded.encoded, linked.encoded);
  EXPECT_EQ(loaded.decoded, linked.decoded);
  EXPECT_EQ(loaded.truncated, linked.truncated);
}

// The routines by name: the library's deflate and inflate run on the library
// alone and give nothing without one; the tolerant inflate runs on the linked
// zlib even while a library is loaded. A size estimate changes the buffers,
// never the bytes, and cannot take them past the decode limit.
TEST_F(ZlibLibrary, NamedRoutinesRunOnTheirOwnEntryPoints) {
  const RawByteString inputs[] = {pageLikeBytes(5000, 21), randomBytes(70000, 22), pageLikeBytes(400000, 23)};
  std::vector<RawByteString> linked;  // each input at each level, on the linked zlib
  for (const RawByteString& in : inputs) {
    for (int level = 0; level <= 3; ++level) linked.push_back(flateEncode(in, level));
  }
  const RawByteString& page = inputs[0];
  const RawByteString& pageEncoded = linked[kFlateLevelStreams];
  EXPECT_EQ(compressThroughLibrary(page.data(), page.size(), kFlateLevelStreams), "");
  EXPECT_EQ(decompressThroughLibrary(pageEncoded.data(), pageEncoded.size(), 0), "");

  const fs::path lib = install() / "libz.so.1";
  place(lib, Shim::Complete);
  loadZlibLibrary();
  ASSERT_EQ(zlibLibraryName(), lib.string());
  size_t next = 0;
  for (const RawByteString& in : inputs) {
    for (int level = 0; level <= 3; ++level) {
      SCOPED_TRACE("size " + std::to_string(in.size()) + " level " + std::to_string(level));
      const RawByteString& encoded = linked[next++];
      int before = countedCalls(lib);
      EXPECT_TRUE(compressThroughLibrary(in.data(), in.size(), level) == encoded);
      EXPECT_GT(countedCalls(lib), before);
      const size_t cut = encoded.size() / 2;
      for (const int64_t estimate : {int64_t(0), int64_t(1), int64_t(in.size()), int64_t(in.size()) * 3}) {
        SCOPED_TRACE("estimate " + std::to_string(estimate));
        before = countedCalls(lib);
        EXPECT_TRUE(tolerantDecompress(encoded.data(), encoded.size(), estimate) == in);
        const RawByteString truncated = tolerantDecompress(encoded.data(), cut, estimate);
        EXPECT_EQ(countedCalls(lib), before) << "the linked zlib's inflate ran through the library";
        EXPECT_TRUE(decompressThroughLibrary(encoded.data(), encoded.size(), estimate) == in);
        EXPECT_TRUE(decompressThroughLibrary(encoded.data(), cut, estimate) == truncated);
        EXPECT_GT(countedCalls(lib), before);
      }
    }
  }
  // An estimate far beyond the limit: the output at the limit is whole, one
  // byte more than the limit allows is refused.
  const int64_t huge = int64_t(1) << 46;
  const int64_t size = int64_t(page.size());
  EXPECT_EQ(decompressThroughLibrary(pageEncoded.data(), pageEncoded.size(), huge, size), page);
  EXPECT_EQ(tolerantDecompress(pageEncoded.data(), pageEncoded.size(), huge, size), page);
  EXPECT_THROW(decompressThroughLibrary(pageEncoded.data(), pageEncoded.size(), huge, size - 1), EDecodeLimit);
  EXPECT_THROW(tolerantDecompress(pageEncoded.data(), pageEncoded.size(), huge, size - 1), EDecodeLimit);
}

TEST_F(ZlibLibrary, FirstModuleStartLoadsAndLastEndUnloads) {
  place(libs() / "libz.so.1", Shim::Complete);
  zlibModuleStarting();
  EXPECT_EQ(zlibLibraryName(), (libs() / "libz.so.1").string());
  {
    TZlibModuleUse second;
    EXPECT_TRUE(zlibLibraryLoaded());
  }
  EXPECT_TRUE(zlibLibraryLoaded());
  zlibModuleEnding();
  EXPECT_FALSE(zlibLibraryLoaded());
  // An end without a start changes nothing.
  zlibModuleEnding();
  EXPECT_FALSE(zlibLibraryLoaded());
  EXPECT_EQ(flateDecode(flateEncode("abc")), "abc");
}

// Only the install's own files are loaded: a relative folder in the
// configuration (even "."), or a library another user may change, never
// decides which code runs; the system's library is loaded instead.
TEST_F(ZlibLibrary, NothingOfTheCurrentDirectoryOrOfAnotherUserIsLoaded) {
  const fs::path cwd = root_ / "cwd";
  fs::create_directories(cwd / "Resource" / "LIBS");
  place(cwd / "libz.so.1", Shim::Complete);
  place(cwd / "Resource" / "LIBS" / "libz.so.1", Shim::Complete);
  const fs::path old = fs::current_path();
  fs::current_path(cwd);
  for (const char* value : {".", "./", "Resource", "Resource/LIBS", "../cwd"}) {
    SCOPED_TRACE(value);
    std::ofstream(root_ / "junctor.conf") << "[Junctor]\nPATH=" << value << "\nRES_PATH=" << value
                                          << "\nLIBS_PATH=" << value << "\nLIB_PATH=" << value << "\n";
    releaseConfigState();
    loadZlibLibrary();
    EXPECT_EQ(zlibLibraryName(), "libz.so.1");
    unloadZlibLibrary();
  }
  fs::current_path(old);
  EXPECT_EQ(countedCalls(cwd / "libz.so.1"), -1);
  EXPECT_EQ(countedCalls(cwd / "Resource" / "LIBS" / "libz.so.1"), -1);

  // A library, or its folder, that others may write: passed over with a line.
  // Of a library that is not there (here every libz.so, and both names in
  // the last folder) nothing is said, whoever owns its folder.
  struct Case {
    const char* what;
    std::function<void(const fs::path& folder, const fs::path& file)> spoil;
    bool asRootOnly;
    bool told = true;
  };
  const Case cases[] = {
      {"a library others may write", [](const fs::path&, const fs::path& f) { fs::permissions(f, fs::perms::all); }, false},
      {"a library a group holding another user may write",
       [](const fs::path&, const fs::path& f) {
         ASSERT_EQ(::chown(f.c_str(), 0, 65534), 0);
         fs::permissions(f, fs::perms::group_write, fs::perm_options::add);
       },
       true},
      {"a folder others may write", [](const fs::path& d, const fs::path&) { fs::permissions(d, fs::perms::all); }, false},
      {"a library of another user", [](const fs::path&, const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0); }, true},
      {"a folder of another user", [](const fs::path& d, const fs::path&) { ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0); }, true},
      {"a folder of another user holding no library",
       [](const fs::path& d, const fs::path& f) {
         fs::remove(f);
         ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
       },
       true, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asRootOnly && ::geteuid() != 0) continue;
    const fs::path in = install() / ("spoilt" + std::to_string(round++));
    fs::create_directories(in);
    place(in / "libz.so.1", Shim::Complete);
    c.spoil(in, in / "libz.so.1");
    std::ofstream(root_ / "junctor.conf") << "[Junctor]\nPATH=" << in.string() << "\n";
    releaseConfigState();
    ::testing::internal::CaptureStderr();
    loadZlibLibrary();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(zlibLibraryName(), "libz.so.1");
    if (c.told)
      EXPECT_NE(err.find("The zlib library " + (in / "libz.so.1").string() + " is not loaded"), std::string::npos)
          << err;
    else
      EXPECT_EQ(err, "");
    EXPECT_EQ(err.find((in / "libz.so").string() + " is not loaded"), std::string::npos) << err;
    unloadZlibLibrary();
    EXPECT_EQ(countedCalls(in / "libz.so.1"), -1);
  }
}

// The library checked is the library loaded: while a thread swaps the
// install folder's link between a folder holding a good library and one
// holding a library others may write, the host loads again and again, and
// never the planted one (a check of the path followed by a load of the path
// would load whatever the link led to by then).
TEST_F(ZlibLibrary, ALibrarySwappedWhileLoadingIsNeverThePlantedOne) {
  const fs::path swap = root_ / "swap";
  fs::create_directories(swap / "good");
  fs::create_directories(swap / "planted");
  place(swap / "good" / "libz.so.1", Shim::Complete);
  place(swap / "planted" / "libz.so.1", Shim::Complete);
  fs::permissions(swap / "planted" / "libz.so.1", fs::perms(0666));
  fs::create_directory_symlink(swap / "good", swap / "cur");
  std::ofstream(root_ / "junctor.conf") << "[Junctor]\nPATH=" << (swap / "cur").string() << "\n";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (bool planted = true; !stop.load(); planted = !planted) {
      std::error_code ec;
      fs::remove(swap / "next", ec);
      fs::create_directory_symlink(swap / (planted ? "planted" : "good"), swap / "next", ec);
      fs::rename(swap / "next", swap / "cur", ec);
    }
  });
  // Bounded in tries and in time: a slow machine makes fewer tries.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int goodLoads = 0, plantedLoads = 0, tries = 0;
  ::testing::internal::CaptureStderr();
  for (; tries < 2000 && std::chrono::steady_clock::now() < end; ++tries) {
    releaseConfigState();
    loadZlibLibrary();
    if (countedCalls(swap / "planted" / "libz.so.1") != -1) ++plantedLoads;
    if (countedCalls(swap / "good" / "libz.so.1") != -1) ++goodLoads;
    unloadZlibLibrary();
  }
  (void)::testing::internal::GetCapturedStderr();
  stop = true;
  swapper.join();
  EXPECT_EQ(plantedLoads, 0) << "of " << tries << " tries (" << goodLoads << " loaded the good library)";
}

// Where /proc cannot be read, the program's folder is unknown: never the
// current directory. Run in a child with a mount namespace of its own, where
// an empty /proc hides the real one (root only).
TEST_F(ZlibLibrary, WithoutProcTheCurrentDirectoryIsNotTheProgramsFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc needs root";
  const fs::path cwd = root_ / "cwd";
  fs::create_directories(cwd);
  place(cwd / "libz.so.1", Shim::Complete);
  std::ofstream(root_ / "junctor.conf") << "[Junctor]\n";
  releaseConfigState();
  int reply[2];
  ASSERT_EQ(::pipe(reply), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(reply[0]);
    std::string answer = "skip";
    if (::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("tmpfs", "/proc", "tmpfs", 0, nullptr) == 0 && ::chdir(cwd.c_str()) == 0) {
      answer = "program folder '" + getProgramDir() + "' ";
      loadZlibLibrary();
      answer += zlibLibraryName();
    }
    (void)!::write(reply[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(reply[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = ::read(reply[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(reply[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (answer == "skip") GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(answer, "program folder '' libz.so.1");
}

}  // namespace
