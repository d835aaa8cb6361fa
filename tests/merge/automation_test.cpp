// The automation layer: values, coercions, error mapping and registration files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

#include <dlfcn.h>

#include "automation_registry.h"
#include "automation_trust.h"
#include "config.h"
#include "common/child_host.h"
#include "merge_fixtures.h"

using namespace qauto;

namespace {
std::string replaceAllText(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}
}  // namespace

TEST(AutomationValues, GuidTextRoundTrip) {
  Guid g;
  ASSERT_TRUE(Guid::parse("{6e3b2c1a-4f5d-4a8b-9c21-7d0e5f3a9b14}", g));
  EXPECT_EQ(g.toString(), "{6E3B2C1A-4F5D-4A8B-9C21-7D0E5F3A9B14}");
  EXPECT_TRUE(Guid::parse("6E3B2C1A-4F5D-4A8B-9C21-7D0E5F3A9B14", g));
  for (const char* bad : {"", "{6E3B2C1A-4F5D-4A8B-9C21-7D0E5F3A9B1}", "{6E3B2C1A+4F5D-4A8B-9C21-7D0E5F3A9B14}",
                          "{6E3B2C1A-4F5D-4A8B-9C21-7D0E5F3A9B1G}"})
    EXPECT_FALSE(Guid::parse(bad, g)) << bad;
  Guid a = Guid::newGuid(), b = Guid::newGuid();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.bytes[6] >> 4, 4);
}

TEST(AutomationValues, Coercions) {
  struct Case {
    Variant in;
    VarType to;
    HRESULT hr;
    Variant expected;
  };
  const Case cases[] = {
      {Variant(5), VT_BOOL, S_OK, Variant(true)},
      {Variant(0), VT_BOOL, S_OK, Variant(false)},
      {Variant(true), VT_I4, S_OK, Variant(-1)},
      {Variant(42), VT_BSTR, S_OK, Variant("42")},
      {Variant("-17"), VT_I4, S_OK, Variant(-17)},
      {Variant("+8"), VT_I4, S_OK, Variant(8)},
      {Variant("12x"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {Variant(""), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {Variant("99999999999"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {Variant(2.6f), VT_I4, S_OK, Variant(3)},
      {Variant(7), VT_R4, S_OK, Variant(7.0f)},
      {Variant("true"), VT_BOOL, DISP_E_TYPEMISMATCH, Variant()},
      {Variant(true), VT_BSTR, DISP_E_TYPEMISMATCH, Variant()},
  };
  for (const auto& c : cases) {
    Variant out;
    EXPECT_EQ(changeType(c.in, c.to, out), c.hr);
    if (c.hr != S_OK) continue;
    ASSERT_EQ(out.vt(), c.expected.vt());
    EXPECT_EQ(out.i4(), c.expected.i4());
    EXPECT_EQ(out.boolVal(), c.expected.boolVal());
    EXPECT_EQ(out.bstr(), c.expected.bstr());
    EXPECT_EQ(out.r4(), c.expected.r4());
  }
}

TEST(AutomationValues, GuardMapsExceptionsAndSetsErrorInfo) {
  const Guid iid = Guid::fromString("{A1C94E27-5B38-4D6F-8E02-3F7B1C5D9A60}");
  struct Case {
    std::function<void()> body;
    HRESULT hr;
    const char* message;
  };
  const Case cases[] = {
      {[] { throw OleSysError(DISP_E_TYPEMISMATCH, "bad type"); }, DISP_E_TYPEMISMATCH, "bad type"},
      {[] { throw OleSysError(5, "positive"); }, E_UNEXPECTED, "positive"},
      {[] { throw AbortError("stopped"); }, E_ABORT_JOB, "stopped"},
      {[] { throw std::runtime_error("plain"); }, E_UNEXPECTED, "plain"},
      {[] { throw 3; }, E_UNEXPECTED, "Catastrophic failure"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guardMember("Junctor.Quorel", iid, "IQuorel", c.body), c.hr);
    ErrorInfo info;
    ASSERT_TRUE(takeErrorInfo(info));
    EXPECT_EQ(info.description, c.message);
    EXPECT_EQ(info.source, "Junctor.Quorel");
    EXPECT_EQ(info.iid, iid);
    EXPECT_FALSE(takeErrorInfo(info)) << "reading clears the error information";
  }
  EXPECT_EQ(guardMember("x", iid, "I", [] {}), S_OK);
  EXPECT_EQ(sysMessage(REGDB_E_CLASSNOTREG), "Class not registered");
  EXPECT_EQ(sysMessage(static_cast<HRESULT>(0x8000abcdu)), "OLE error 8000ABCD");
}

TEST(AutomationRegistry, ReadsWellFormedEntriesOnly) {
  mt::TempDir dir;
  {
    std::ofstream f(dir / "one.reg");
    f << "[{6E3B2C1A-4F5D-4A8B-9C21-7D0E5F3A9B14}]\nProgID=Junctor.Quorel\nInprocServer=/abs/lib.so\n"
         "ThreadingModel=Free\nTypeLib={3D8F1A65-2C47-4B9E-A513-6E0C7B2F48D9}\nTypeLibVersion=4.4\n"
         "garbage line\n"
         "[{11111111-2222-3333-4444-555555555555}]\nProgID=Relative.Path\nInprocServer=lib.so\n"
         "[not a guid]\nProgID=Broken.Section\nInprocServer=/x.so\n";
    std::ofstream g(dir / "ignored.txt");
    g << "[{22222222-2222-3333-4444-555555555555}]\nProgID=Other.Ext\nInprocServer=/x.so\n";
  }
  auto entries = readRegistrations(dir.path().string());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].progId, "Junctor.Quorel");
  EXPECT_EQ(entries[0].inprocServer, "/abs/lib.so");
  EXPECT_EQ(entries[0].typeLibVersion, "4.4");
}

// The registering step writes its file beside and renames it into place,
// never through what another user planted: a link at the name a former step
// used for its temporary file, or at the registration file's own name, keeps
// its target as it was, and the registration is whole. A registration that
// cannot be placed fails and leaves no temporary file.
TEST(AutomationRegistry, RegisteringWritesThroughNoPlantedLink) {
  mt::TempDir dir, elsewhere;
  const std::string victim = elsewhere / "victim.txt";
  std::ofstream(victim) << "mine";
  // This program is the module: "<stem>.reg" after its file name.
  const std::string stem = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  const std::string target = stem + ".reg", predictable = target + ".tmp" + std::to_string(getpid());
  const Guid clsid = Guid::newGuid();
  registerClass(ClassInfo{clsid, "Planted.Test", Guid::newGuid(), "1.0", nullptr});
  ::setenv(kRegistrationDirEnv, dir.path().c_str(), 1);
  struct Case {
    const char* what;
    std::vector<std::string> links;  // names made links to victim
  };
  for (const Case& c : {Case{"the temporary name", {predictable}}, Case{"both names", {predictable, target}}}) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : c.links) ASSERT_EQ(::symlink(victim.c_str(), (dir / name).c_str()), 0);
    EXPECT_EQ(serverRegister(reinterpret_cast<const void*>(&serverRegister)), S_OK);
    EXPECT_EQ(mt::readFile(victim), "mine");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{target, predictable}));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / target)));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / predictable));
    const auto entries = readRegistrations(dir.path().string());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].progId, "Planted.Test");
    EXPECT_EQ(entries[0].clsid, clsid);
    for (const std::string& name : dir.names()) std::filesystem::remove(dir / name);
  }
  // The file's place is a folder: the rename fails, and nothing is left.
  std::filesystem::create_directories(dir.path() / target / "inside");
  EXPECT_EQ(serverRegister(reinterpret_cast<const void*>(&serverRegister)), E_UNEXPECTED);
  EXPECT_EQ(dir.names(), std::vector<std::string>{target});
  ::unsetenv(kRegistrationDirEnv);
  unregisterClass(clsid);
}

// Only files that no one but the user and root may change decide what is
// loaded: a registration file, or a library it names, that another user may
// write is refused with a message, and a trusted file wins over it whatever
// the order of their names.
TEST(AutomationRegistry, FilesAnotherUserMayChangeAreRefused) {
  const std::string library = JT_BINARY_DIR "/merge/libjunctor.so";
  if (!std::filesystem::exists(library)) GTEST_SKIP() << "libjunctor.so is needed";
  mt::TempDir dir, libs;
  ::setenv(kRegistrationDirEnv, dir.path().c_str(), 1);
  EXPECT_EQ(registerServerLibrary(library), "");
  const std::string reg = dir / "junctor.reg";
  const std::string text = mt::readFile(reg);
  ASSERT_NE(text.find("InprocServer=" + library), std::string::npos);
  EXPECT_NO_THROW(createObject("Junctor.Quorel"));

  auto creationError = [] {
    try {
      createObject("Junctor.Quorel");
    } catch (const AutomationError& e) {
      return std::string(e.what());
    }
    return std::string("created");
  };
  // The registration file itself, then its folder (not sticky), writable by others.
  std::filesystem::permissions(reg, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
  EXPECT_NE(creationError().find("the registration file is refused: " + reg + " may be written by other users"),
            std::string::npos)
      << creationError();
  std::filesystem::permissions(reg, std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
  EXPECT_EQ(creationError(), "created");
  std::filesystem::permissions(dir.path(), std::filesystem::perms::others_write, std::filesystem::perm_options::add);
  EXPECT_NE(creationError().find("may be written by other users"), std::string::npos) << creationError();
  std::filesystem::permissions(dir.path(), std::filesystem::perms::others_write, std::filesystem::perm_options::remove);

  // A library that others may write, named by a file of the user's own.
  const std::string copy = libs / "libjunctor-copy.so";
  std::filesystem::copy_file(library, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::all);
  std::filesystem::remove(reg);
  std::ofstream(dir / "copy.reg") << replaceAllText(text, library, copy);
  EXPECT_NE(creationError().find("the library is refused: " + copy + " may be written by other users"),
            std::string::npos)
      << creationError();
  EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  std::filesystem::remove(dir / "copy.reg");

  // Another user's "aaa.reg" comes first by name, naming a copy of the
  // library: the user's own "junctor.reg" is the one in force.
  if (::geteuid() == 0) {
    std::filesystem::permissions(copy, std::filesystem::perms::others_write | std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::remove);
    std::ofstream(dir / "junctor.reg") << text;
    std::ofstream(dir / "aaa.reg") << replaceAllText(text, library, copy);
    ASSERT_EQ(::chown((dir / "aaa.reg").c_str(), 65534, 65534), 0);
    EXPECT_EQ(creationError(), "created");
    EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    std::filesystem::remove(dir / "junctor.reg");
    EXPECT_NE(creationError().find("belongs to another user (uid 65534)"), std::string::npos) << creationError();
  }
  ::unsetenv(kRegistrationDirEnv);
}

// A registration file the system fails to read is told with its name and
// the system's reason, never taken for a class that is not registered.
TEST(AutomationRegistry, ARegistrationFileThatCannotBeReadIsTold) {
  mt::TempDir dir;
  ::setenv(kRegistrationDirEnv, dir.path().c_str(), 1);
  // A process's own memory read from offset 0 fails with EIO.
  ASSERT_EQ(::symlink("/proc/self/mem", (dir / "broken.reg").c_str()), 0);
  std::string said = "created";
  try {
    createObject("Junctor.Quorel");
  } catch (const std::exception& e) {
    said = e.what();
  }
  EXPECT_NE(said.find(dir / "broken.reg"), std::string::npos) << said;
  EXPECT_NE(said.find(std::strerror(EIO)), std::string::npos) << said;
  EXPECT_EQ(said.find("Class not registered"), std::string::npos) << said;
  ::unsetenv(kRegistrationDirEnv);
}

// A library whose loading runs out of memory (the loader cannot map it) is
// told as memory, by the status and its text, never as a class that is not
// registered. The process's address space is bounded in a child host; a
// sanitizer's shadow memory does not fit such a bound.
TEST(AutomationRegistry, MemoryThatRunsOutAsALibraryLoadsIsToldAsMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address space bound does not hold with the address sanitizer";
#else
  const std::string library = JT_BINARY_DIR "/merge/libjunctor.so";
  if (!std::filesystem::exists(library)) GTEST_SKIP() << "libjunctor.so is needed";
  mt::TempDir dir, libs;
  ::setenv(kRegistrationDirEnv, dir.path().c_str(), 1);
  ASSERT_EQ(registerServerLibrary(library), "");
  const std::string text = mt::readFile(dir / "junctor.reg");
  // A copy no one has loaded yet: loading it maps it anew.
  const std::string copy = libs / "libjunctor-unloaded.so";
  std::filesystem::copy_file(library, copy);
  std::filesystem::remove(dir / "junctor.reg");
  std::ofstream(dir / "copy.reg") << replaceAllText(text, library, copy);
  const std::string said = mt::runInChildHost(mt::ChildHost::UnderNohup, [] {
    // Room in the heap for what the creation allocates, then no more
    // address space: the loader's mapping of the library fails.
    mallopt(M_TRIM_THRESHOLD, 1 << 28);
    mallopt(M_MMAP_THRESHOLD, 1 << 28);
    std::vector<void*> room;
    for (int i = 0; i < 4096; ++i) room.push_back(std::malloc(4096));
    for (void* p : room) std::free(p);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t bound = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{bound, bound};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("no bound");
    try {
      createObject("Junctor.Quorel");
      return std::string("created");
    } catch (const AutomationError& e) {
      return std::to_string(static_cast<uint32_t>(e.hr)) + " " + e.what();
    } catch (const std::bad_alloc&) {
      return std::string("std::bad_alloc");
    }
  });
  EXPECT_EQ(said.rfind(std::to_string(static_cast<uint32_t>(E_OUTOFMEMORY)) + " out of memory, ProgID: \"Junctor.Quorel\"",
                       0),
            0u)
      << said;
  EXPECT_EQ(said.find("Class not registered"), std::string::npos) << said;
  ::unsetenv(kRegistrationDirEnv);
#endif
}

// Every folder from the root down to a file is judged, links followed: one
// that others may write refuses everything below it however deep, unless it
// is sticky and the entry in it is the user's or root's; group write counts
// as others' unless the group holds no one but the user and root. The
// refusal names the file or folder at fault and the command that mends it.
TEST(AutomationTrust, EveryFolderFromTheRootDownIsJudged) {
  namespace fs = std::filesystem;
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const fs::path& base)> spoil;
    const char* refusedAt;  // the folder or file named, below base; nullptr: trusted
    const char* why;
    bool asRootOnly;
  };
  const auto mode = [](const fs::path& p, fs::perms add) { fs::permissions(p, add, fs::perm_options::add); };
  const auto owner = [](const fs::path& p, uid_t uid, gid_t gid) { ASSERT_EQ(::lchown(p.c_str(), uid, gid), 0); };
  const Case cases[] = {
      {"nothing spoilt", [](const fs::path&) {}, nullptr, "", false},
      {"the file's folder others may write", [&](const fs::path& b) { mode(b / "a/b/c", fs::perms::others_write); },
       "a/b/c", "may be written by other users (mode 0757)", false},
      {"a folder three levels up others may write", [&](const fs::path& b) { mode(b / "a", fs::perms::others_write); },
       "a", "may be written by other users (mode 0757)", false},
      {"the test's own folder others may write", [&](const fs::path& b) { mode(b, fs::perms::others_write); },
       "", "may be written by other users", false},
      {"a sticky folder others may write, its entry the user's",
       [&](const fs::path& b) { mode(b / "a", fs::perms::others_write | fs::perms::sticky_bit); }, nullptr, "", false},
      {"a link to a folder others may write",
       [&](const fs::path& b) {
         fs::create_directories(b / "open/c");
         fs::copy_file(b / "a/b/c/lib.so", b / "open/c/lib.so");
         mode(b / "open", fs::perms::others_write);
         fs::remove_all(b / "a/b/c");
         fs::create_directory_symlink(b / "open/c", b / "a/b/c");
       },
       "open", "may be written by other users", false},
      {"the file others may write", [&](const fs::path& b) { mode(b / "a/b/c/lib.so", fs::perms::others_write); },
       "a/b/c/lib.so", "may be written by other users (mode 0646)", false},
      {"a sticky folder others may write, its entry another user's",
       [&](const fs::path& b) {
         mode(b / "a", fs::perms::others_write | fs::perms::sticky_bit);
         owner(b / "a/b", 65534, 65534);
       },
       "a/b", "belongs to another user (uid 65534) in the shared folder", true},
      {"a link of another user in a sticky folder others may write",
       [&](const fs::path& b) {
         fs::rename(b / "a/b", b / "real-b");
         fs::create_directory_symlink(b / "real-b", b / "a/b");
         owner(b / "a/b", 65534, 65534);
         mode(b / "a", fs::perms::others_write | fs::perms::sticky_bit);
       },
       "a/b", "belongs to another user (uid 65534) in the shared folder", true},
      {"a folder of another user", [&](const fs::path& b) { owner(b / "a/b", 65534, 65534); }, "a/b",
       "belongs to another user (uid 65534)", true},
      {"the file of another user", [&](const fs::path& b) { owner(b / "a/b/c/lib.so", 65534, 65534); },
       "a/b/c/lib.so", "belongs to another user (uid 65534)", true},
      {"a folder its group may write, the group root's",
       [&](const fs::path& b) {
         owner(b / "a", 0, 0);
         mode(b / "a", fs::perms::group_write);
       },
       nullptr, "", true},
      {"a folder its group may write, the group holding another user",
       [&](const fs::path& b) {
         owner(b / "a", 0, 65534);
         mode(b / "a", fs::perms::group_write);
       },
       "a", "may be written by other users (mode 0775)", true},
      {"the file its group may write, the group holding another user",
       [&](const fs::path& b) {
         owner(b / "a/b/c/lib.so", 0, 65534);
         mode(b / "a/b/c/lib.so", fs::perms::group_write);
       },
       "a/b/c/lib.so", "may be written by other users (mode 0664)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asRootOnly && !root) continue;
    mt::TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    fs::create_directories(base / "a/b/c");
    for (const fs::path& folder : {base / "a", base / "a/b", base / "a/b/c"}) fs::permissions(folder, fs::perms(0755));
    std::ofstream(base / "a/b/c/lib.so") << "code";
    fs::permissions(base / "a/b/c/lib.so", fs::perms(0644));
    c.spoil(base);
    const std::string path = (base / "a/b/c/lib.so").string();
    const TrustedFile file = openTrusted(path);
    if (c.refusedAt == nullptr) {
      EXPECT_TRUE(file.trusted()) << file.why();
      EXPECT_EQ(file.why(), "");
      std::string text;
      EXPECT_TRUE(readTrusted(file, text, 100));
      EXPECT_EQ(text, "code");
    } else {
      const std::string at = std::string(c.refusedAt).empty() ? base.string() : (base / c.refusedAt).string();
      EXPECT_FALSE(file.trusted());
      EXPECT_TRUE(file.refused());
      EXPECT_NE(file.why().find(at), std::string::npos) << file.why();
      EXPECT_NE(file.why().find(c.why), std::string::npos) << file.why();
      const std::string fix = file.fix();
      EXPECT_TRUE(fix == "chmod go-w " + at || fix == "chown " + std::to_string(::geteuid()) + " " + at) << fix;
      EXPECT_EQ(writableByOthers(path), file.why());
    }
    // Everything is put back so that the folder can be removed.
    for (const auto& entry : fs::recursive_directory_iterator(base))
      if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
  }
}

// What the registering step writes is one the hosts accept under any umask:
// the folders it makes 0755, the file 0644. What a host would refuse later
// fails the registration with the path and the command that mends it.
TEST(AutomationRegistry, RegistrationUnderAnyUmaskIsOneTheHostsAccept) {
  namespace fs = std::filesystem;
  const std::string library = JT_BINARY_DIR "/merge/libjunctor.so";
  if (!fs::exists(library)) GTEST_SKIP() << "libjunctor.so is needed";
  const mode_t saved = ::umask(022);
  for (const mode_t mask : {mode_t{002}, mode_t{022}, mode_t{000}, mode_t{077}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    ::umask(022);
    mt::TempDir dir;  // the test's own folder, as any user's folder is
    ::umask(mask);
    const fs::path regDir = dir.path() / "etc" / "automation";
    ::setenv(kRegistrationDirEnv, regDir.c_str(), 1);
    EXPECT_EQ(registerServerLibrary(library), "");
    struct stat st {};
    for (const fs::path& folder : {dir.path() / "etc", regDir}) {
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
    }
    ASSERT_EQ(::stat((regDir / "junctor.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_NO_THROW(createObject("Junctor.Quorel"));
    ::umask(022);
  }
  ::umask(saved);

  // A registration folder others may write: registered, but refused by the
  // hosts, and so a failure of the registration naming the folder.
  mt::TempDir dir;
  const fs::path open = fs::canonical(dir.path()) / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  ::setenv(kRegistrationDirEnv, open.c_str(), 1);
  EXPECT_EQ(registerServerLibrary(library),
            library + " is registered, but hosts will refuse its registration file: the folder " + open.string() +
                " may be written by other users (mode 0777). Mend it with: chmod go-w " + open.string());
  // A library others may write is not even loaded to be registered.
  fs::permissions(open, fs::perms(0755));
  const fs::path copy = fs::canonical(dir.path()) / "libjunctor-copy.so";
  fs::copy_file(library, copy);
  fs::permissions(copy, fs::perms(0757));
  EXPECT_EQ(registerServerLibrary(copy.string()),
            copy.string() + " is not registered: " + copy.string() +
                " may be written by other users (mode 0757). Mend it with: chmod go-w " + copy.string());
  EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  ::unsetenv(kRegistrationDirEnv);
}

// The toolkit's variables steer nothing in a process that runs with rights
// its user lacks: the system's registration folder and configuration file
// are used. A configuration file others may write is not read.
TEST(AutomationRegistry, VariablesAreIgnoredWithRightsTheUserLacks) {
  mt::TempDir dir;
  ::setenv(kRegistrationDirEnv, dir.path().c_str(), 1);
  ::setenv(kConfigEnvVar, (dir / "my.conf").c_str(), 1);
  EXPECT_EQ(registrationDir(), dir.path().string());
  EXPECT_EQ(configFile(), dir / "my.conf");
  setPrivilegedForTest(true);
  EXPECT_EQ(registrationDir(), kSystemRegistrationDir);
  EXPECT_EQ(configFile(), kSystemConfigFile);
  setPrivilegedForTest(false);
  ::unsetenv(kRegistrationDirEnv);
  ::unsetenv(kConfigEnvVar);

  std::ofstream(dir / "my.conf") << "[Junctor]\nPATH=/\n";
  setConfigFile(dir / "my.conf");
  EXPECT_EQ(readConfigValue("Junctor", "PATH"), "/");
  std::filesystem::permissions(dir / "my.conf", std::filesystem::perms::others_write, std::filesystem::perm_options::add);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(readConfigValue("Junctor", "PATH"), "");
  EXPECT_EQ(readConfigValue("Junctor", "PATH"), "");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "The configuration file " + dir / "my.conf" + " is not read: " + dir / "my.conf" +
                     " may be written by other users (mode 0646)\n");
  setConfigFile("");
}
