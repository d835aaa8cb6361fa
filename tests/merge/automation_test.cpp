// The automation layer: values, coercions, error mapping and registration files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <grp.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

#include <dlfcn.h>

#include "automation_registry.h"
#include "automation_trust.h"
#include "common/run_in_child.h"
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
  bool folder = true;
  EXPECT_EQ(systemErrorOf(serverRegister(reinterpret_cast<const void*>(&serverRegister)), folder), EISDIR);
  EXPECT_FALSE(folder);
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

namespace {
// What body returns, run in a child of the test (as user when it is not the
// test's own), after the child's standard error. A child that waits for ever
// is ended by a guard alarm and says so.
std::string inChild(uid_t user, const std::function<std::string()>& body) {
  return mt::runInChild(body, user == ::geteuid() ? std::nullopt : std::optional<uid_t>(user), 120, true);
}

// What creating the class says: "created", or the error's text.
std::string creationOf(const char* progId) {
  try {
    createObject(progId);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "created";
}
}  // namespace

// A name planted among the registration files, whatever it is, stops no
// host: it is passed over with a line naming it and saying what it is, the
// registration beside it works, and a class that no usable file names is
// told with what was passed over.
TEST(AutomationRegistry, ANamePlantedAmongTheRegistrationsStopsNothing) {
  const std::string library = JT_BINARY_DIR "/merge/libjunctor.so";
  if (!std::filesystem::exists(library)) GTEST_SKIP() << "libjunctor.so is needed";
  struct Case {
    const char* what;
    std::function<void(const std::string& planted)> plant;
    const char* told;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, " is no regular file (a FIFO)"},
      {"a folder", [](const std::string& p) { std::filesystem::create_directories(p + "/inside"); },
       " is no regular file (a folder)"},
      // Reading a process's own memory at offset 0 fails with EIO.
      {"a link to the process's memory", [](const std::string& p) { ASSERT_EQ(::symlink("/proc/self/mem", p.c_str()), 0); },
       " is a link, not a regular file"},
      {"a file past the bound", [](const std::string& p) { std::ofstream(p) << std::string((1u << 20) + 1, ';'); },
       " is past the bound of 1 MiB for a registration file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mt::TempDir dir;
    const std::string planted = dir / "zz.reg";
    const std::string said = inChild(::geteuid(), [&] {
      ::setenv(kRegistrationDirEnv, dir.path().c_str(), 1);
      const std::string registered = registerServerLibrary(library);
      if (!registered.empty()) return "not registered: " + registered;
      c.plant(planted);
      std::string out = creationOf("Junctor.Quorel") + "\n";
      std::filesystem::remove(dir / "junctor.reg");
      return out + creationOf("Junctor.Quorel") + "\n";
    });
    const std::string passedOver = planted + c.told;
    // Standard error first, then what the creations said.
    EXPECT_NE(said.find("\ncreated\n"), std::string::npos) << said;
    // Told once on standard error, and again by the creation that fails.
    EXPECT_NE(said.find("Passed over: " + passedOver + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("no registration file in " + dir.path().string() + " names it"), std::string::npos) << said;
    EXPECT_NE(said.find("passed over: " + passedOver + "\n"), std::string::npos) << said;
  }
}

// What a host may not read is told as such, with the path and the system's
// reason: a registration file of mode 0600 of another owner, a registration
// folder it may not enter, a configuration file it may not read.
TEST(AutomationRegistry, WhatTheHostMayNotReadIsToldWithItsReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  const uid_t user = 65534;
  mt::TempDir dir;
  const std::filesystem::path regs = dir.path() / "registrations";
  std::filesystem::create_directories(regs);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec |
                                               std::filesystem::perms::group_exec);
  if (inChild(user, [&] { return ::access(dir.path().c_str(), X_OK) == 0 ? "" : "unreachable"; }) != "")
    GTEST_SKIP() << "the temporary folder is closed to other users";
  std::ofstream(regs / "junctor.reg") << "[{6E3B2C1A-4F5D-4A8B-9C21-7D0E5F3A9B14}]\nProgID=Junctor.Quorel\n"
                                         "InprocServer=/abs/libjunctor.so\n";
  std::ofstream(dir / "my.conf") << "[Junctor]\nPATH=/\n";
  struct Case {
    const char* what;
    std::filesystem::path closed;
    std::filesystem::perms mode;
    std::function<std::string()> host;
    std::string told;
  };
  const Case cases[] = {
      {"a registration file", regs / "junctor.reg", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
       [&] {
         ::setenv(kRegistrationDirEnv, regs.c_str(), 1);
         return creationOf("Junctor.Quorel");
       },
       "passed over: " + (regs / "junctor.reg").string() + " cannot be read: " + std::strerror(EACCES)},
      {"a registration folder", regs, std::filesystem::perms::owner_all,
       [&] {
         ::setenv(kRegistrationDirEnv, regs.c_str(), 1);
         return creationOf("Junctor.Quorel");
       },
       "the registration folder " + regs.string() + " cannot be read: " + std::strerror(EACCES)},
      {"a configuration file", dir.path() / "my.conf",
       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
       [&] {
         setConfigFile(dir / "my.conf");
         return readConfigValue("Junctor", "PATH");
       },
       "The configuration file " + dir / "my.conf" + " is not read: " + dir / "my.conf" + " cannot be read: " +
           std::strerror(EACCES) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = std::filesystem::status(c.closed).permissions();
    std::filesystem::permissions(c.closed, c.mode);
    const std::string said = inChild(user, c.host);
    std::filesystem::permissions(c.closed, before);
    EXPECT_NE(said.find(c.told), std::string::npos) << said;
    if (std::string(c.what) != "a registration file") {
      for (const char* story : {"does not exist", "names it"}) EXPECT_EQ(said.find(story), std::string::npos) << said;
    }
  }
}

// A registration the system refuses names the folder or the file and the
// system's reason: a folder the user may not write, a folder that cannot be
// made, a file whose place is taken by a folder.
TEST(AutomationRegistry, AFailedRegistrationTellsWhatAndWhy) {
  const std::string library = JT_BINARY_DIR "/merge/libjunctor.so";
  if (!std::filesystem::exists(library)) GTEST_SKIP() << "libjunctor.so is needed";
  mt::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read | std::filesystem::perms::group_read);
  std::ofstream(dir / "a-file") << "x";
  std::filesystem::create_directories(dir.path() / "taken" / "junctor.reg");
  struct Case {
    const char* what;
    uid_t user;
    std::string folder;
    std::string told;
  };
  const uid_t other = ::geteuid() == 0 ? 65534 : ::geteuid();
  const std::vector<Case> cases = {
      {"a folder the user may not write", other, dir.path().string(),
       "the registration file " + dir / "junctor.reg" + " cannot be written: " + std::strerror(EACCES)},
      {"a folder that cannot be made", ::geteuid(), dir / "a-file/sub",
       "the registration folder " + dir / "a-file/sub" + " cannot be made: " + std::strerror(ENOTDIR)},
      {"a file whose place is a folder", ::geteuid(), dir / "taken",
       "the registration file " + dir / "taken/junctor.reg" + " cannot be written: " + std::strerror(EISDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.user == ::geteuid() && std::string(c.what) == "a folder the user may not write") continue;
    const std::string said = inChild(c.user, [&] {
      if (::access(library.c_str(), R_OK) != 0) return std::string("unreachable");
      ::setenv(kRegistrationDirEnv, c.folder.c_str(), 1);
      return registerServerLibrary(library);
    });
    if (said == "unreachable") continue;  // the build tree is closed to other users
    EXPECT_EQ(said, "registration of " + library + " failed: " + c.told);
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a-file", "taken"}));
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

// With an access ACL the mode's group bits are its mask, not the owning
// group's right: a library, or a folder on its way, that an entry lets
// another user or a group holding one write is refused as others' write is,
// naming them and the command that mends it. Entries naming the user and
// root (root's group too), entries without write, and entries the mask holds
// back leave it trusted.
TEST(AutomationTrust, AccessListsAreJudgedByTheirEntries) {
  namespace fs = std::filesystem;
  if (!mt::haveTool("setfacl")) GTEST_SKIP() << "setfacl is needed";
  mt::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  if (mt::run("setfacl -m u:0:r " + mt::shellQuote(base.string()) + " 2>/dev/null") != 0)
    GTEST_SKIP() << "the file system keeps no access lists";
  const std::string self = std::to_string(::geteuid());
  const std::string other = ::geteuid() == 1234 ? "1235" : "1234";
  struct Case {
    const char* what;
    const char* at;  // below base: the file or folder given the entries
    std::string entries;  // setfacl -m, of -n: the mask as given
    bool maskAsGiven;
    std::string told;  // "" when trusted
    std::string fix;
  };
  const std::string file = "a/b/c/lib.so";
  const Case cases[] = {
      {"the library, a named user may write", "a/b/c/lib.so", "u:" + other + ":rwx", false,
       "may be written by other users (its access list lets user " + other + " write)", "u:" + other},
      {"a folder on its way, a named user may write", "a/b", "u:" + other + ":rwx", false,
       "may be written by other users (its access list lets user " + other + " write)", "u:" + other},
      {"the library, a named group holding another user may write", "a/b/c/lib.so", "g:65534:rw", false,
       "may be written by other users (its access list lets group 65534 write)", "g:65534"},
      {"a folder, a named user and a group may write", "a", "u:" + other + ":rwx,g:65534:rwx", false,
       "its access list lets user " + other + ", group 65534 write", "u:" + other + ",g:65534"},
      {"the library, the user and root named", "a/b/c/lib.so", "u:" + self + ":rw,u:0:rw,g:0:rw", false, "", ""},
      {"a folder, the user and root named", "a/b", "u:" + self + ":rwx,u:0:rwx,g:0:rwx", false, "", ""},
      {"the library, named entries without write", "a/b/c/lib.so", "u:" + other + ":r,g:65534:r", false, "", ""},
      {"a folder, named entries without write", "a/b", "u:" + other + ":rx,g:65534:rx", false, "", ""},
      {"the library, a named user's write held back by the mask", "a/b/c/lib.so", "u:" + other + ":rw,m::r", true,
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // nogroup is root's own group for no one but a test run as nobody.
    if (::geteuid() == 65534 && c.entries.find("g:65534") != std::string::npos) continue;
    fs::create_directories(base / "a/b/c");
    for (const fs::path& folder : {base / "a", base / "a/b", base / "a/b/c"}) fs::permissions(folder, fs::perms(0755));
    std::ofstream(base / file) << "code";
    fs::permissions(base / file, fs::perms(0644));
    const fs::path at = base / c.at;
    ASSERT_EQ(mt::run(std::string("setfacl ") + (c.maskAsGiven ? "-n " : "") + "-m " + c.entries + " " +
                      mt::shellQuote(at.string())),
              0);
    const TrustedFile opened = openTrusted((base / file).string());
    if (c.told.empty()) {
      EXPECT_TRUE(opened.trusted()) << opened.why();
    } else {
      EXPECT_FALSE(opened.trusted());
      EXPECT_TRUE(opened.refused());
      EXPECT_NE(opened.why().find(at.string() + " may be written by other users (its access list lets "),
                std::string::npos)
          << opened.why();
      EXPECT_NE(opened.why().find(c.told), std::string::npos) << opened.why();
      EXPECT_EQ(opened.fix(), "setfacl -x " + c.fix + " " + at.string());
      // The command given mends it.
      ASSERT_EQ(mt::run(opened.fix()), 0);
      EXPECT_TRUE(openTrusted((base / file).string()).trusted()) << openTrusted((base / file).string()).why();
    }
    fs::remove_all(base / "a");
  }
}

// A user who is not root is told who may run the command that mends a
// refusal where the user may not; an access list of the user's own file
// that names only the user and root is the user's to keep, one that lets
// another user write the user's to mend.
TEST(AutomationTrust, AnotherUserIsToldWhoMayMendARefusal) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) GTEST_SKIP() << "root makes the files of the other users";
  const uid_t user = 65534;
  mt::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  if (mt::runInChild([&] { return std::string(::access(base.c_str(), X_OK) == 0 ? "" : "no way in"); }, user) != "")
    GTEST_SKIP() << "uid 65534 has no way into " << base;
  const bool acl = mt::haveTool("setfacl") &&
                   mt::run("setfacl -m u:0:r " + mt::shellQuote(base.string()) + " 2>/dev/null") == 0;
  struct Case {
    const char* what;
    std::function<void(const fs::path& lib)> spoil;
    std::string advice;  // "" when trusted
    bool needsAcl;
  };
  const Case cases[] = {
      {"root's folder others may write",
       [](const fs::path& lib) { fs::permissions(lib.parent_path().parent_path(), fs::perms(0777)); },
       "Only root can mend it: chmod go-w " + (base / "r").string(), false},
      {"a library of yet another user",
       [](const fs::path& lib) { ASSERT_EQ(::chown(lib.c_str(), 1234, 1234), 0); },
       "Only root can mend it: chown 65534 " + (base / "r/u/lib.so").string(), false},
      {"the user's own library others may write", [](const fs::path& lib) { fs::permissions(lib, fs::perms(0646)); },
       "Mend it with: chmod go-w " + (base / "r/u/lib.so").string(), false},
      {"the user's own library, its access list naming the user and root",
       [](const fs::path& lib) { ASSERT_EQ(mt::run("setfacl -m u:65534:rw,u:0:rw,g:0:rw " + mt::shellQuote(lib)), 0); },
       "", true},
      {"the user's own library, its access list letting another user write",
       [](const fs::path& lib) { ASSERT_EQ(mt::run("setfacl -m u:1234:rw " + mt::shellQuote(lib)), 0); },
       "Mend it with: setfacl -x u:1234 " + (base / "r/u/lib.so").string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsAcl && !acl) continue;
    // Root's folder r, the user's folder u in it, the user's library in u.
    const fs::path lib = base / "r/u/lib.so";
    fs::create_directories(lib.parent_path());
    fs::permissions(base / "r", fs::perms(0755));
    std::ofstream(lib) << "code";
    fs::permissions(lib, fs::perms(0644));
    ASSERT_EQ(::chown(lib.parent_path().c_str(), user, user), 0);
    ASSERT_EQ(::chown(lib.c_str(), user, user), 0);
    c.spoil(lib);
    const std::string said = mt::runInChild(
        [&] {
          const TrustedFile opened = openTrusted(lib.string());
          return opened.trusted() ? std::string("trusted") : opened.advice() + "\n" + opened.why();
        },
        user);
    if (c.advice.empty()) EXPECT_EQ(said, "trusted");
    else EXPECT_EQ(said.substr(0, said.find('\n')), c.advice) << said;
    fs::remove_all(base / "r");
  }
}

// The walk follows links as the kernel does, up to its bound of 40: a loop
// of links on a library's way is refused at once with the system's reason
// (a walk without the bound would go round for ever), and a chain the
// kernel follows is followed. Run in a child whose guard ends a hang.
TEST(AutomationTrust, LinksOnTheWayAreFollowedWithinTheKernelsBound) {
  namespace fs = std::filesystem;
  mt::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path& base)> make;  // gives the library's path
  };
  // A chain of n links, each to the next, the last to the folder "real".
  const auto chain = [](const fs::path& b, int n) {
    fs::create_directories(b / "real");
    std::ofstream(b / "real/lib.so") << "code";
    for (int i = 0; i < n; ++i)
      fs::create_directory_symlink(i + 1 < n ? "l" + std::to_string(i + 1) : "real", b / ("l" + std::to_string(i)));
    return b / "l0/lib.so";
  };
  const Case cases[] = {
      {"two links to each other",
       [](const fs::path& b) {
         fs::create_directory_symlink("y", b / "x");
         fs::create_directory_symlink("x", b / "y");
         return b / "x/lib.so";
       }},
      {"a link to itself by its full path",
       [](const fs::path& b) {
         fs::create_directory_symlink(b / "self", b / "self");
         return b / "self/lib.so";
       }},
      {"a link to the folder holding it, without end", [](const fs::path& b) {
         fs::create_directory_symlink(".", b / "here");
         std::string path = (b / "here").string();
         for (int i = 0; i < 60; ++i) path += "/here";
         return fs::path(path + "/lib.so");
       }},
      {"a chain of 40 links", [&](const fs::path& b) { return chain(b, 40); }},
      {"a chain of 41 links", [&](const fs::path& b) { return chain(b, 41); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path lib = c.make(base);
    const int fd = ::open(lib.c_str(), O_RDONLY | O_CLOEXEC);
    const int kernelError = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    const std::string said = mt::runInChild(
        [&] {
          const TrustedFile opened = openTrusted(lib.string());
          return opened.trusted() ? std::string("trusted")
                                  : std::string(opened.missing() ? "missing: " : "") + opened.why();
        },
        std::nullopt, 20);
    if (kernelError == 0) {
      EXPECT_EQ(said, "trusted");
    } else {
      EXPECT_EQ(kernelError, ELOOP);
      EXPECT_EQ(said, lib.string() + " cannot be looked at: " + std::strerror(ELOOP));
    }
    for (const auto& entry : fs::directory_iterator(base)) fs::remove_all(entry.path());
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
