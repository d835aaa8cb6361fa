#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "placing_records.h"
#include "pdf_exception.h"
#include "scratch_dir.h"
#include "temp_files.h"
#include "common/placing_faults.h"
#include "common/process_files.h"
#include "common/taken_private_folder.h"
#include "placing_jobs.h"
#include "tmpdir_scratch_test.h"

namespace {

using std::string;

class TempFolder : public TmpDirScratchTest {};

TEST(Guid, Version4UpperCase) {
  // 8-4-4-4-12 upper-case digits, version 4, RFC 4122 variant.
  auto shape = [](const string& g) {
    if (g.size() != 36) return false;
    for (size_t i = 0; i < g.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash != (g[i] == '-')) return false;
      if (!dash && !((g[i] >= '0' && g[i] <= '9') || (g[i] >= 'A' && g[i] <= 'F'))) return false;
    }
    return g[14] == '4' && string("89AB").find(g[19]) != string::npos;
  };
  std::set<string> seen;
  for (int i = 0; i < 200; ++i) {
    string g = newGUIDString();
    ASSERT_TRUE(shape(g)) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST_F(TempFolder, SystemFolderConfiguredFolderAndCreation) {
  EXPECT_EQ(getTempDir(), dir.path());
  // Without a trailing slash in TMPDIR the folder still ends with "/".
  string noSlash = dir.path().substr(0, dir.path().size() - 1);
  setenv("TMPDIR", noSlash.c_str(), 1);
  EXPECT_EQ(getTempDir(), dir.path());

  string configured = dir.mkdir("conf");
  setConfiguredTempDir(configured.substr(0, configured.size() - 1));
  EXPECT_EQ(getTempDir(), configured);

  // A configured folder that does not exist is ignored.
  setConfiguredTempDir(dir.file("nowhere"));
  EXPECT_EQ(getTempDir(), dir.path());

  // A missing system temp folder is created, one level deep.
  setenv("TMPDIR", dir.file("fresh").c_str(), 1);
  EXPECT_EQ(getTempDir(), dir.file("fresh/"));
  EXPECT_TRUE(directoryExists(dir.file("fresh")));

  // Two levels cannot be made, nor can a file be a folder: the fallback
  // folder is used, and the system folder without a configured one is that
  // fallback too (what a warning about the configured one names).
  setConfiguredTempDir(dir.file("nowhere"));
  for (const string& tmpdir : {dir.file("a/b"), dir.write("afile", "x")}) {
    setenv("TMPDIR", tmpdir.c_str(), 1);
    EXPECT_EQ(getTempDir(), "/tmp/") << tmpdir;
    EXPECT_EQ(systemTempDir(), "/tmp/") << tmpdir;
  }
  setConfiguredTempDir("");

  setenv("TMPDIR", dir.path().c_str(), 1);
  EXPECT_EQ(getTempSubDir("sub"), dir.file("sub/"));
  EXPECT_TRUE(directoryExists(dir.file("sub")));
  EXPECT_EQ(getTempSubDir(""), dir.path());
  dir.write("plainfile", "x");
  EXPECT_THROW(getTempSubDir("plainfile"), EPDFWriteError);
}

// A temporary folder the toolkit makes is the user's alone, whatever the
// umask lets through: names of files being written show in a folder others
// may list.
TEST_F(TempFolder, AMissingTemporaryFolderIsMadeForTheUserAlone) {
  struct OpenUmask {
    mode_t old = ::umask(0);
    ~OpenUmask() { ::umask(old); }
  } open;
  struct Case {
    const char* label;
    std::function<string()> make;
    string folder;
  } cases[] = {
      {"TMPDIR", [this] {
         setenv("TMPDIR", dir.file("made").c_str(), 1);
         return getTempDir();
       }, dir.file("made/")},
      {"subfolder", [] { return getTempSubDir("sub"); }, dir.file("made/sub/")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.make(), c.folder);
    struct stat st {};
    ASSERT_EQ(::lstat(c.folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

TEST_F(TempFolder, TempFileNameIsANameOnly) {
  string name = getTempFileName();
  ASSERT_EQ(name.size(), dir.path().size() + 36);
  EXPECT_EQ(name.substr(0, dir.path().size()), dir.path());
  EXPECT_FALSE(fileExists(name));
  EXPECT_NE(getTempFileName(), name);
}

TEST_F(TempFolder, CreateTempFileIsExclusiveAndPrivate) {
  TTempFile t = createTempFile();
  ASSERT_GE(t.fd, 0);
  EXPECT_EQ(t.path.substr(0, dir.path().size()), dir.path());
  struct stat st;
  ASSERT_EQ(fstat(t.fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(fcntl(t.fd, F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(write(t.fd, "abc", 3), 3);
  close(t.fd);
  EXPECT_EQ(fileSizeByName(t.path), 3);
  deleteFileQuiet(t.path);
  EXPECT_FALSE(fileExists(t.path));
}

TEST(FileSystemHelpers, DeleteQuietAndSize) {
  ScratchDir dir;
  string f = dir.write("f", "12345");
  EXPECT_EQ(fileSizeByName(f), 5);
  EXPECT_EQ(fileSizeByName(dir.file("missing")), 0);
  EXPECT_EQ(fileSizeByName(""), 0);
  EXPECT_EQ(fileSizeByName(dir.path()), 0);
  deleteFileQuiet(f);
  EXPECT_FALSE(fileExists(f));
  deleteFileQuiet(f);       // already gone: nothing
  deleteFileQuiet("");
  string sub = dir.mkdir("keep");
  deleteFileQuiet(sub);     // never a folder
  deleteFileQuiet(dir.file("keep"));
  EXPECT_TRUE(directoryExists(sub));
}

TEST(FileSystemHelpers, WorkingDirEndsWithSlash) {
  string wd = getWorkingDir();
  ASSERT_FALSE(wd.empty());
  EXPECT_EQ(wd.back(), '/');
  EXPECT_TRUE(directoryExists(wd));
}

TEST(LongPath, IdentityHereAndTheOriginalRuleKept) {
  string p300(300, 'x');
  EXPECT_EQ(longPathName("/" + p300), "/" + p300);

  const string drive247 = "C:\\" + string(244, 'a');
  const string drive248 = "C:\\" + string(245, 'a');
  const string unc = "\\\\server\\" + string(291, 's');
  const string already = "\\\\?\\C:\\" + string(293, 'l');
  const string rooted = "\\" + string(299, 'r');
  EXPECT_EQ(longPathNameWin(drive247), drive247);
  EXPECT_EQ(longPathNameWin(drive248), "\\\\?\\" + drive248);
  EXPECT_EQ(longPathNameWin(unc), "\\\\?\\UNC\\server\\" + string(291, 's'));
  EXPECT_EQ(longPathNameWin(already), already);
  EXPECT_EQ(longPathNameWin(rooted), rooted);
}

TEST_F(TempFolder, PrivateFoldersAreNewAndOwnerOnly) {
  const string a = createPrivateTempDir(), b = createPrivateTempDir();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.rfind(dir.path(), 0), 0u) << a;
  EXPECT_NE(a, dir.path());
  EXPECT_EQ(a.back(), '/');
  struct stat st;
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  deleteFolder(a, true);
  deleteFolder(b, true);
  EXPECT_FALSE(directoryExists(a));
  EXPECT_FALSE(directoryExists(b));
}

TEST_F(TempFolder, DeleteFolderNeverFollowsLinksAndLeavesSubfoldersWhenNotRecursive) {
  const string outside = dir.write("outside.txt", "keep me");
  ::mkdir(dir.file("outsideDir").c_str(), 0700);
  dir.write("outsideDir/inner.txt", "keep me too");
  for (bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "recursive" : "not recursive");
    const string f = createPrivateTempDir();
    std::ofstream(f + "a.pdf") << "x";
    ASSERT_EQ(::symlink(outside.c_str(), (f + "link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("outsideDir").c_str(), (f + "dirlink").c_str()), 0);
    ASSERT_EQ(::mkdir((f + "sub").c_str(), 0700), 0);
    std::ofstream(f + "sub/b.pdf") << "y";
    deleteFolder(f, recursive);
    EXPECT_EQ(directoryExists(f), !recursive);
    EXPECT_EQ(directoryExists(f + "sub"), !recursive);
    if (!recursive) {
      EXPECT_FALSE(fileExists(f + "a.pdf"));
      EXPECT_TRUE(fileExists(f + "sub/b.pdf"));
      struct stat st;
      EXPECT_NE(::lstat((f + "link").c_str(), &st), 0) << "the link is removed as an entry";
      deleteFolder(f, true);
    }
    EXPECT_TRUE(fileExists(outside));
    EXPECT_TRUE(fileExists(dir.file("outsideDir/inner.txt")));
  }
}

// A folder named through a link (a shared folder's entry swapped for a link
// to a folder of the user's) is not entered: its target keeps everything.
TEST_F(TempFolder, DeleteFolderNeverEntersAFolderNamedByALink) {
  const string victim = dir.mkdir("victim");
  dir.write("victim/private.txt", "keep me");
  ASSERT_EQ(::mkdir(dir.file("victim/sub").c_str(), 0700), 0);
  dir.write("victim/sub/deeper.txt", "keep me too");
  ASSERT_EQ(::symlink(victim.c_str(), dir.file("swapped").c_str()), 0);
  for (const string& name : {dir.file("swapped"), dir.file("swapped/"), dir.file("swapped//")}) {
    SCOPED_TRACE(name);
    deleteFolder(name, true);
    EXPECT_TRUE(fileExists(dir.file("victim/private.txt")));
    EXPECT_TRUE(fileExists(dir.file("victim/sub/deeper.txt")));
  }
  // A link further down is an entry too (removed, not followed).
  const string f = createPrivateTempDir();
  ASSERT_EQ(::mkdir((f + "sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (f + "sub/link").c_str()), 0);
  deleteFolder(f, true);
  EXPECT_FALSE(directoryExists(f));
  EXPECT_TRUE(fileExists(dir.file("victim/sub/deeper.txt")));
}

// The private folder: made 0700 when missing, and the same folder for the
// life of the process.
TEST_F(TempFolder, PrivateFolderIsTheUsersOwn) {
  const string expected = dir.path() + privateFolderName() + "/";
  EXPECT_EQ(privateFolderName(), "jt-private-" + std::to_string(geteuid()));
  EXPECT_EQ(privateTempDir(), expected);
  EXPECT_EQ(privateTempDir(), expected);
  struct stat st;
  ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Kept when the process ends, for the next one.
  removeRegisteredTempFiles();
  EXPECT_TRUE(directoryExists(expected));
}

// Its name taken by someone else (or opened to others by the user) stops no
// job: every user of the private folder goes on in a folder of the process's
// own, which goes with the process, and the entry under the name is left
// exactly as it was; it is never closed, entered or swept.
TEST_F(TempFolder, APrivateFolderNameTakenBySomeoneElseIsLeftAlone) {
  const string fixed = dir.path() + privateFolderName();
  const string ownPrefix = fixed + "-" + std::to_string(getpid()) + "-";
  bool skipped = false;
  for (const mt::TTakenName& taken : mt::takenNames()) {
    SCOPED_TRACE(taken.what);
    const string aside = dir.file("aside");
    if (!mt::takeName(taken.by, fixed, aside)) {
      skipped = true;
      std::filesystem::remove_all(fixed);
      continue;
    }
    const string before = mt::entryState(fixed);
    const string priv = privateTempDir();
    ASSERT_EQ(priv.rfind(ownPrefix, 0), 0u) << priv;
    ASSERT_EQ(priv.size(), ownPrefix.size() + 7) << priv;
    EXPECT_EQ(privateTempDir(), priv) << "decided once";
    struct stat st;
    ASSERT_EQ(::lstat(priv.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Swap files, folders of unpacked members, private copies where no file
    // can be nameless, and the records of hidden files beside an output.
    const TTempFile swap = createTempFile();
    EXPECT_EQ(swap.path.rfind(priv, 0), 0u) << swap.path;
    close(swap.fd);
    const string members = createPrivateTempDir();
    EXPECT_EQ(members.rfind(priv, 0), 0u) << members;
    allowNamelessFiles(false);
    const TTempFile copy = createPrivateFile();
    allowNamelessFiles(true);
    EXPECT_EQ(copy.path.rfind(priv, 0), 0u) << copy.path;
    close(copy.fd);
    const string out = dir.mkdir("out");
    const string hidden = createHiddenFile(out, "out.pdf", "out.pdf");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(priv), {}), 4) << "the hidden file's record";
    std::ofstream(hidden) << "document";
    placeHeldFile(hidden, out, "out.pdf", 0644, static_cast<uid_t>(-1), static_cast<gid_t>(-1), "out.pdf", {});
    EXPECT_EQ(ScratchDir::read(out + "out.pdf"), "document");
    deleteFileQuiet(swap.path);
    deleteFileQuiet(copy.path);
    deleteFolder(members, true);
    EXPECT_TRUE(std::filesystem::is_empty(priv));

    sweepPrivateTempDir();
    EXPECT_EQ(mt::entryState(fixed), before);
    // The process's end takes its own folder; nothing else was made.
    removeRegisteredTempFiles();
    std::set<string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    const std::set<string> left = taken.by == mt::TTakenBy::Link ? std::set<string>{"aside", "out", privateFolderName()}
                                                                 : std::set<string>{"out", privateFolderName()};
    EXPECT_EQ(names, left);
    EXPECT_EQ(mt::entryState(fixed), before);
    std::filesystem::remove_all(fixed);
    std::filesystem::remove_all(aside);
    std::filesystem::remove_all(out);
  }
  if (skipped) GTEST_SKIP() << "a folder of another user needs root to make; the other cases ran";
}

// The named fallback is written and placed through its descriptor: a link
// put under its name meanwhile never leads the job into another file.
TEST_F(TempFolder, AHiddenFileSwappedForALinkLeavesTheLinkedFileAlone) {
  const string victim = dir.write("victim.txt", "mine");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const string out = dir.mkdir("out");
  const string path = createHiddenFile(out, "out.pdf", "out.pdf");
  ASSERT_TRUE(isHeldFile(path));
  EXPECT_FALSE(isNamelessFile(path));
  std::vector<string> names;
  for (const auto& e : std::filesystem::directory_iterator(out)) names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  const string hidden = names[0];
  EXPECT_EQ(hidden.rfind(".out.pdf." + std::to_string(getpid()) + "-", 0), 0u) << hidden;
  // The record of it lies in the private folder.
  EXPECT_FALSE(std::filesystem::is_empty(privateTempDir()));

  ASSERT_EQ(::rename((out + hidden).c_str(), dir.file("moved").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (out + hidden).c_str()), 0);
  std::ofstream(path) << "document";
  EXPECT_THROW(
      placeHeldFile(path, out, "out.pdf", 0644, static_cast<uid_t>(-1), static_cast<gid_t>(-1), "out.pdf", {}),
      EPDFWriteError);
  EXPECT_EQ(ScratchDir::read(victim), "mine");
  struct stat st;
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fileExists(out + "out.pdf"));
  EXPECT_EQ(ScratchDir::read(dir.file("moved")), "document");
  EXPECT_TRUE(std::filesystem::is_empty(privateTempDir())) << "its record goes with the job";

  // Undisturbed, it is placed with the mode asked for and leaves nothing.
  ::unlink((out + hidden).c_str());
  const string again = createHiddenFile(out, "out.pdf", "out.pdf");
  std::ofstream(again) << "document";
  placeHeldFile(again, out, "out.pdf", 0640, static_cast<uid_t>(-1), static_cast<gid_t>(-1), "out.pdf", {});
  ASSERT_EQ(::stat((out + "out.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ScratchDir::read(out + "out.pdf"), "document");
  EXPECT_EQ(std::filesystem::directory_iterator(out)->path().filename(), "out.pdf");
  EXPECT_TRUE(std::filesystem::is_empty(privateTempDir()));
}

TEST_F(TempFolder, DeleteFolderWalksDeepTreesWithoutRecursion) {
  const string f = createPrivateTempDir();
  // Deep enough that a recursive walk with one frame per level would be
  // felt; paths stay below the system's limit.
  string path = f;
  for (int i = 0; i < 600; ++i) {
    path += "d/";
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << i;
  }
  std::ofstream(path + "leaf") << "z";
  deleteFolder(f, true);
  EXPECT_FALSE(directoryExists(f));
}

}  // namespace

namespace stale {

using mt::endedPid;

void touch(const string& path) { std::ofstream(path) << "left"; }

}  // namespace stale

// What killed runs left in the private folder is removed by the next run;
// nothing else is: not an entry of a process that still runs, not a name of
// another making, not a hidden name beside an output that no record proves.
TEST(StaleTempFiles, OnlyEntriesOfEndedProcessesOfOurNamingGo) {
  ScratchDir dir;
  const string d = dir.mkdir("private");
  const string gone = std::to_string(stale::endedPid());
  const string alive = std::to_string(getppid());
  const string guid = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
  struct Case {
    string name;
    bool folder;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"jt-" + gone + "-" + guid + ".tmp", false, true},
      {"jt-" + gone + "-Ab12Cd", true, true},
      {"jt-" + alive + "-" + guid + ".tmp", false, false},
      {"jt-" + alive + "-Ab12Cd", true, false},
      {"jt-2024-notes.txt", false, false},
      {"jt-" + gone + "-notes.txt", false, false},
      {"jt-" + gone + "-notes", true, false},
      {"jt-" + gone + "-" + guid + ".pdf", false, false},
      {"jt-x" + gone + "-1.tmp", false, false},
      {".out.pdf." + gone + "-" + guid + ".tmp", false, false},  // beside an output only
  };
  for (const Case& c : cases) {
    if (c.folder) {
      ASSERT_EQ(mkdir((d + c.name).c_str(), 0700), 0);
      stale::touch(d + c.name + "/member.pdf");
    } else {
      stale::touch(d + c.name);
    }
  }
  removeStaleTempFiles(d);
  for (const Case& c : cases) {
    struct stat st;
    EXPECT_EQ(lstat((d + c.name).c_str(), &st) != 0, c.removed) << c.name;
  }
}

// A hidden file beside an output goes with the record of the killed job
// that made it, and only a file the record names by device and inode,
// whoever owns it (a job run as root gives its output the replaced file's
// owner): another file under that name, or a record naming no hidden name of
// ours, leaves the file. A record written before its file was made names no
// file yet: it takes only a file of the user's own under a name carrying the
// record's own process id and GUID. Any name a file system allows reads back,
// line breaks included.
TEST(StaleTempFiles, ARecordRemovesOnlyTheFileItNames) {
  ScratchDir dir;
  const string gone = std::to_string(stale::endedPid());
  enum Names { Plain, LineBreaks };
  enum Owner { Own, Other };
  enum Recorded { ItsFile, AnotherFile, NoFileYet };
  struct Case {
    const char* what;
    Names names;
    Owner owner;
    Recorded recorded;
    bool ourName;  // a hidden name of ours (".<name>.<pid>-<GUID>.tmp")
    bool removed;
  };
  const Case cases[] = {
      {"made by the killed job", Plain, Own, ItsFile, true, true},
      {"a folder and a name with line breaks", LineBreaks, Own, ItsFile, true, true},
      {"another user's file that the job replaced", Plain, Other, ItsFile, true, true},
      {"put in its place after the job was killed", Plain, Own, AnotherFile, true, false},
      {"not a hidden name of ours, on its own inode", Plain, Own, ItsFile, false, false},
      {"killed before its file was written down", LineBreaks, Own, NoFileYet, true, true},
      {"another user's, with no file written down", Plain, Other, NoFileYet, true, false},
  };
  int n = 0;
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const string guid = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D" + std::to_string(++n % 10);
    // The sweep runs once per folder and process: a folder for each case.
    const string priv = dir.mkdir("private" + std::to_string(n));
    const string out = dir.mkdir(c.names == LineBreaks ? "out\nfolder " + std::to_string(n) : "out" + std::to_string(n));
    const string base = c.names == LineBreaks ? "a\nb.pdf" : "out.pdf";
    const string name = c.ourName ? "." + base + "." + gone + "-" + guid + ".tmp" : "notes.txt";
    stale::touch(out + name);
    if (c.owner == Other && ::chown((out + name).c_str(), mt::kOtherUid, mt::kOtherUid) != 0) {
      skipped = true;
      continue;
    }
    struct stat st;
    ASSERT_EQ(::stat((out + name).c_str(), &st), 0);
    string record = placingRecordHead(out.substr(0, out.size() - 1), name);
    if (c.recorded != NoFileYet) record += placingRecordFile(st.st_dev, st.st_ino + (c.recorded == AnotherFile ? 7919 : 0));
    std::ofstream(priv + "jt-" + gone + "-" + guid + ".out") << record;
    removeStaleTempFiles(priv);
    EXPECT_EQ(::lstat((out + name).c_str(), &st) != 0, c.removed);
    EXPECT_TRUE(std::filesystem::is_empty(priv)) << "the record goes";
  }
  if (skipped) GTEST_SKIP() << "another user's file needs root to make; the other cases ran";
}

// A folder a process made for itself, where the private folder's name was
// taken, goes with the next run once that process has ended, as its entries
// do; nothing else of that look goes: not a folder of a running process, of
// another user, open to others, a link, another shape of name.
// Each temporary folder's private folder taken (the user's own, opened to
// others), so that each choice is a folder of the process's own with a
// descriptor holding it: outside jobs a few choices are kept, the least
// recently used let go (its folder removed, being empty); a job's choices
// are let go when the last running job ends, the taken names left as they
// were.
TEST_F(TempFolder, PrivateFoldersAreHeldBoundedlyAndLetGoAfterTheJobs) {
  const auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  };
  const auto ownFolders = [&](const string& temp) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(temp))
      n += e.path().filename().string().rfind(privateFolderName() + "-", 0) == 0;
    return n;
  };
  std::vector<string> temps;
  for (int i = 0; i < 30; ++i) {
    temps.push_back(dir.mkdir("t" + std::to_string(i)));
    const string taken = temps.back() + privateFolderName();
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(taken.c_str(), 0755), 0);
  }
  removeRegisteredTempFiles();  // what earlier tests chose
  const auto before = openDescriptors();
  for (const string& temp : temps) {
    setConfiguredTempDir(temp);
    ASSERT_NE(privateTempDir().rfind(temp + privateFolderName() + "-", 0), string::npos);
  }
  EXPECT_LE(openDescriptors() - before, 8);
  int kept = 0;
  for (const string& temp : temps) kept += ownFolders(temp);
  EXPECT_LE(kept, 8);
  removeRegisteredTempFiles();
  EXPECT_EQ(openDescriptors(), before);

  {
    const TPrivateFolderUse job;
    for (const string& temp : temps) {
      setConfiguredTempDir(temp);
      privateTempDir();
    }
    {
      const TPrivateFolderUse another;
      setConfiguredTempDir(temps[0]);
      privateTempDir();
    }
    EXPECT_EQ(openDescriptors() - before, 30) << "the jobs running hold theirs";
  }
  EXPECT_EQ(openDescriptors(), before);
  for (const string& temp : temps) {
    EXPECT_EQ(ownFolders(temp), 0) << temp;
    EXPECT_TRUE(std::filesystem::is_empty(temp + privateFolderName())) << temp;
  }
  setConfiguredTempDir("");
}

TEST_F(TempFolder, OwnPrivateFoldersOfEndedProcessesGo) {
  const string gone = std::to_string(stale::endedPid());
  const string alive = std::to_string(getppid());
  const string own = privateFolderName() + "-";
  const string guid = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
  enum Kind { Folder, Open, Foreign, Link, File };
  struct Case {
    string name;
    Kind kind;
    bool removed;
  };
  const std::vector<Case> cases = {
      {own + gone + "-Ab12Cd", Folder, true},
      {own + alive + "-Ab12Cd", Folder, false},
      {own + gone + "-Open01", Open, false},
      {own + gone + "-Other1", Foreign, false},
      {own + gone + "-Link01", Link, false},
      {own + gone + "-File01", File, false},
      {own + gone + "-Ab12C", Folder, false},
      {own + gone + "-Ab12Cd7", Folder, false},
      {own + gone, Folder, false},
      {"jt-private-" + std::to_string(geteuid() + 1) + "-" + gone + "-Ab12Cd", Folder, false},
  };
  const string aside = dir.mkdir("aside");
  stale::touch(aside + "jt-" + gone + "-" + guid + ".tmp");
  bool skipped = false;
  for (const Case& c : cases) {
    const string path = dir.path() + c.name;
    if (c.kind == File) {
      stale::touch(path);
      continue;
    }
    if (c.kind == Link) {
      ASSERT_EQ(::symlink(aside.c_str(), path.c_str()), 0);
      continue;
    }
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << c.name;
    stale::touch(path + "/jt-" + gone + "-" + guid + ".tmp");
    if (c.kind == Open) {
      ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }
    if (c.kind == Foreign && ::chown(path.c_str(), mt::kOtherUid, mt::kOtherUid) != 0) skipped = true;
  }
  // A user's own file in such a folder keeps it.
  const string kept = dir.path() + own + gone + "-Kept01";
  ASSERT_EQ(::mkdir(kept.c_str(), 0700), 0);
  stale::touch(kept + "/jt-" + gone + "-" + guid + ".tmp");
  stale::touch(kept + "/notes.txt");

  sweepPrivateTempDir();
  for (const Case& c : cases) {
    if (c.kind == Foreign && skipped) continue;  // then a folder of the user's own
    struct stat st;
    EXPECT_EQ(::lstat((dir.path() + c.name).c_str(), &st) != 0, c.removed) << c.name;
    if (!c.removed && c.kind != File && c.kind != Link) {
      EXPECT_TRUE(fileExists(dir.path() + c.name + "/jt-" + gone + "-" + guid + ".tmp")) << c.name;
    }
  }
  EXPECT_TRUE(fileExists(aside + "jt-" + gone + "-" + guid + ".tmp"));
  EXPECT_TRUE(fileExists(kept + "/notes.txt"));
  EXPECT_FALSE(fileExists(kept + "/jt-" + gone + "-" + guid + ".tmp"));
  EXPECT_FALSE(directoryExists(dir.path() + privateFolderName())) << "the sweep makes no folder";
  if (skipped) GTEST_SKIP() << "a folder of another user needs root to make; the other cases ran";
}

namespace placing {

// The roads of a placing as the file system's answers choose them: the
// rename flags unknown (EINVAL from the file system, ENOSYS from the
// kernel), and hard links refused as well (EPERM on vfat, EOPNOTSUPP,
// ENOSYS). Each fault answers every call of its kind, as such a file
// system does.
struct Road {
  const char* what;
  int renameErr, linkErr;  // 0: the call works
  bool flags() const { return renameErr == 0; }
  bool links() const { return linkErr == 0; }
  std::vector<TPlacingFault> faults() const {
    std::vector<TPlacingFault> f;
    if (renameErr) f.push_back({.call = TPlacingCall::RenameFlags, .err = renameErr, .every = true});
    if (linkErr) f.push_back({.call = TPlacingCall::Link, .err = linkErr, .every = true});
    return f;
  }
};
const Road kRoads[] = {
    {"", 0, 0},
    {", without the rename flags (EINVAL)", EINVAL, 0},
    {", without the rename flags (ENOSYS)", ENOSYS, 0},
    {", without the rename flags and hard links (EPERM)", EINVAL, EPERM},
    {", without the rename flags and hard links (EOPNOTSUPP)", EINVAL, EOPNOTSUPP},
    {", without the rename flags and hard links (ENOSYS)", ENOSYS, ENOSYS},
};
const TPlacingFault kNoFlags{.call = TPlacingCall::RenameFlags, .err = EINVAL, .every = true};

}  // namespace placing

// A rename takes the place of what the caller's check saw at the name and
// of nothing else: an entry that took the name since stays as it is, and so
// does the renamed file, under its own name; also where the file system
// lacks the rename flags, or hard links as well, each road chosen by what
// the system calls answer. Without the flags a free name is taken by a
// link, so an entry put there right after the look at the name (as in a
// race) stays too.
TEST_F(TempFolder, ARenameTakesThePlaceOnlyOfWhatTheCheckSaw) {
  const auto putOther = [](const string& name) {
    std::ofstream(name + ".other") << "other";
    ASSERT_EQ(::rename((name + ".other").c_str(), name.c_str()), 0);
  };
  struct Case {
    const char* what;
    bool fileSeen;  // the check saw a file at the name; else it was free
    std::function<void(const string& name)> meanwhile;
    bool placed;
  };
  const Case cases[] = {
      {"free name, still free", false, [](const string&) {}, true},
      {"free name, a file put there", false, putOther, false},
      {"free name, a link put there", false,
       [](const string& name) { ASSERT_EQ(::symlink("elsewhere", name.c_str()), 0); }, false},
      {"a file, still there", true, [](const string&) {}, true},
      {"a file, another renamed over it", true, putOther, false},
      {"a file, removed", true, [](const string& name) { ASSERT_EQ(::unlink(name.c_str()), 0); }, true},
      {"a file, a folder in its place", true,
       [](const string& name) {
         ASSERT_EQ(::unlink(name.c_str()), 0);
         ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
       },
       false},
  };
  const string out = dir.path() + "out";
  const string name = out + "/out.pdf";
  for (const placing::Road& road : placing::kRoads) {
    for (const Case& c : cases) {
      // Where a link takes a free name, the entry comes after the look.
      const bool inRace = !road.flags() && road.links() && !c.fileSeen;
      SCOPED_TRACE(string(c.what) + road.what + (inRace ? ", after the look" : ""));
      std::filesystem::remove_all(out);
      std::filesystem::create_directory(out);
      std::ofstream(out + "/from") << "new";
      TPlaceExpectation expect;
      if (c.fileSeen) {
        std::ofstream(name) << "old";
        struct stat st;
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        expect = {true, st.st_dev, st.st_ino};
      }
      struct stat there {};
      bool somethingThere = false;
      const auto meanwhile = [&] {
        c.meanwhile(name);
        somethingThere = ::lstat(name.c_str(), &there) == 0;
      };
      bool hookRan = false;
      std::vector<TPlacingFault> faults = road.faults();
      if (inRace) {
        faults.push_back({.call = TPlacingCall::Link, .before = [&](const string& to) {
                            EXPECT_EQ(to, "out.pdf");
                            hookRan = true;
                            meanwhile();
                          }});
      } else {
        meanwhile();
      }
      const mt::PlacingFaults injected(faults);
      const int folder = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(folder, 0);
      try {
        EXPECT_TRUE(renameExpecting(folder, "from", folder, "out.pdf", expect, "out.pdf"));
        EXPECT_TRUE(c.placed) << "placed";
        EXPECT_EQ(ScratchDir::read(name), "new");
      } catch (const EOutputTaken& e) {
        EXPECT_FALSE(c.placed) << e.what();
        EXPECT_EQ(string(e.what()).rfind("Cannot write the output file out.pdf: ", 0), 0u) << e.what();
        EXPECT_EQ(ScratchDir::read(out + "/from"), "new");
        struct stat now {};
        ASSERT_EQ(::lstat(name.c_str(), &now), 0);
        ASSERT_TRUE(somethingThere);
        EXPECT_TRUE(now.st_dev == there.st_dev && now.st_ino == there.st_ino) << "the entry put there stays";
      } catch (const EPDFWriteError& e) {
        ADD_FAILURE() << e.what();
      }
      EXPECT_EQ(hookRan, inRace);
      ::close(folder);
      const std::vector<string> left =
          c.placed ? std::vector<string>{"out.pdf"} : std::vector<string>{"from", "out.pdf"};
      EXPECT_EQ(placing::names(out), left);
    }
  }
}

// Any other answer of a placing's call fails the placing with the system's
// reason, and leaves both names as they were.
TEST_F(TempFolder, APlacingCallFailingOtherwiseFailsThePlacing) {
  struct Case {
    const char* what;
    bool fileSeen;
    std::vector<TPlacingFault> faults;
    const char* reason;
  };
  const Case cases[] = {
      {"free name, the rename fails", false, {{.call = TPlacingCall::RenameFlags, .err = EIO}}, "Input/output error"},
      {"a file, the exchange fails", true, {{.call = TPlacingCall::RenameFlags, .err = EACCES}}, "Permission denied"},
      {"free name, the link fails", false, {placing::kNoFlags, {.call = TPlacingCall::Link, .err = EIO}},
       "Input/output error"},
      {"free name, the link finds too many links", false,
       {placing::kNoFlags, {.call = TPlacingCall::Link, .err = EMLINK}}, "Too many links"},
  };
  const string out = dir.path() + "out/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    std::ofstream(out + "from") << "new";
    TPlaceExpectation expect;
    if (c.fileSeen) {
      std::ofstream(out + "out.pdf") << "old";
      struct stat st;
      ASSERT_EQ(::stat((out + "out.pdf").c_str(), &st), 0);
      expect = {true, st.st_dev, st.st_ino};
    }
    const mt::PlacingFaults injected(c.faults);
    const int folder = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    try {
      (void)renameExpecting(folder, "from", folder, "out.pdf", expect, "out.pdf");
      ADD_FAILURE() << "placed";
    } catch (const EPDFWriteError& e) {
      EXPECT_EQ(string(e.what()), string("Cannot write the output file out.pdf: ") + c.reason);
    }
    ::close(folder);
    EXPECT_EQ(ScratchDir::read(out + "from"), "new");
    if (c.fileSeen) {
      EXPECT_EQ(ScratchDir::read(out + "out.pdf"), "old");
    } else {
      EXPECT_FALSE(fileExists(out + "out.pdf"));
    }
  }
}

// On a network file system a link can be made and its reply lost: the call
// made again answers EEXIST, and a name that leads to the job's own file is
// the output placed (another file there is refused, as above). Where the
// hidden name cannot be removed after the link (EIO, ESTALE), it is tried
// once more, then left with its record, so that the next job removes that
// second name of the output and nothing else. A nameless file takes the
// output's name by its own link and never has a hidden name.
TEST_F(TempFolder, PlacingByALinkOnANetworkFileSystem) {
  const TPlacingFault lostReply{.call = TPlacingCall::Link, .err = EEXIST, .made = true};
  const TPlacingFault removalFails{.call = TPlacingCall::RemoveFirstName, .err = EIO};
  const TPlacingFault staleName{.call = TPlacingCall::RemoveFirstName, .err = ESTALE, .every = true};
  struct Case {
    const char* what;
    std::vector<TPlacingFault> faults;
    bool hiddenStays;
  };
  const Case cases[] = {
      {"the link's reply lost", {placing::kNoFlags, lostReply}, false},
      {"the hidden name's removal failing once", {placing::kNoFlags, removalFails}, false},
      {"the hidden name's removal failing twice", {placing::kNoFlags, removalFails, removalFails}, true},
      {"the link's reply lost, the hidden name stale", {placing::kNoFlags, lostReply, staleName}, true},
  };
  int job = 0;
  for (const bool nameless : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(string(c.what) + (nameless ? ", a nameless file" : ", a hidden file"));
      // A temporary folder of its own, that this process has not swept yet.
      const string temp = dir.mkdir("tmp" + std::to_string(++job));
      setConfiguredTempDir(temp);
      const string out = dir.path() + "out/";
      std::filesystem::remove_all(out);
      std::filesystem::create_directory(out);
      // The job runs in a process of its own, so that the next job may take
      // what it left once it has ended.
      const placing::TChildJob child = placing::inOwnProcess([&]() -> string {
        allowNamelessFiles(nameless);
        const string path = placing::heldFile(nameless, out, "document");
        if (path.empty()) return "";
        const mt::PlacingFaults injected(c.faults);
        placeHeldFile(path, out, "out.pdf", 0644, static_cast<uid_t>(-1), static_cast<gid_t>(-1), "out.pdf", {});
        return "placed";
      });
      if (child.said.empty()) continue;  // no nameless files here
      EXPECT_EQ(child.said, "placed");
      EXPECT_EQ(ScratchDir::read(out + "out.pdf"), "document");
      const string priv = temp + privateFolderName() + "/";
      const auto records = [&] { return directoryExists(priv) ? placing::names(priv).size() : 0u; };
      struct stat st;
      ASSERT_EQ(::stat((out + "out.pdf").c_str(), &st), 0);
      if (c.hiddenStays && !nameless) {
        const std::vector<string> left = placing::names(out);
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0].rfind(".out.pdf." + std::to_string(child.pid) + "-", 0), 0u) << left[0];
        EXPECT_EQ(st.st_nlink, 2u) << "a second name of the output";
        EXPECT_EQ(records(), 1u) << "its record stays";
      } else {
        EXPECT_EQ(placing::names(out), std::vector<string>{"out.pdf"});
        EXPECT_EQ(records(), 0u);
      }
      // The next job takes the hidden name, and leaves the output whole.
      sweepPrivateTempDir();
      EXPECT_EQ(placing::names(out), std::vector<string>{"out.pdf"});
      EXPECT_EQ(ScratchDir::read(out + "out.pdf"), "document");
      ASSERT_EQ(::stat((out + "out.pdf").c_str(), &st), 0);
      EXPECT_EQ(st.st_nlink, 1u);
      EXPECT_EQ(records(), 0u) << "the record goes";
    }
  }
  setConfiguredTempDir("");
}

// A nameless file is written and read by its path, named only when placed,
// and gone without a trace when deleted.
TEST_F(TempFolder, NamelessFilesLeaveNoNameUntilPlaced) {
  const string path = createNamelessFile(dir.path(), "the output");
  if (path.empty()) GTEST_SKIP() << "this file system makes no nameless files";
  EXPECT_TRUE(isNamelessFile(path));
  EXPECT_EQ(shownFileName(path), "the output");
  {
    std::ofstream(path) << "content";
  }
  EXPECT_EQ(fileSizeByName(path), 7);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  placeHeldFile(path, dir.path(), "named.pdf", 0640, static_cast<uid_t>(-1), static_cast<gid_t>(-1), "named.pdf",
                {});
  EXPECT_FALSE(isNamelessFile(path));
  struct stat st;
  ASSERT_EQ(stat((dir.path() + "named.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_size, 7);

  const string other = createNamelessFile(dir.path(), "x");
  ASSERT_FALSE(other.empty());
  deleteFileQuiet(other);
  EXPECT_FALSE(isNamelessFile(other));
  EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "named.pdf");
}

namespace placing {

// The hidden name of a job's file in folder out (the one entry starting so).
string hiddenName(const string& out) {
  for (const string& n : names(out))
    if (n.rfind(".out.pdf.", 0) == 0) return n;
  return {};
}

}  // namespace placing

// A placing that finds another file at the name at any step takes nothing
// and leaves nothing but that file: put there before the link or the rename
// that takes a free name, before the exchange, or before the exchange back
// (which, failing, is done by a plain rename). The exchange, the look and
// the exchange back hold the turn of the user's jobs in that folder, so
// that no other placing of theirs exchanges at its names meanwhile.
TEST_F(TempFolder, AFileTakingTheNameAtAnyStepLeavesOnlyThatFile) {
  const auto putOther = [](const string& name) {
    std::ofstream(name + ".other") << "other";
    ASSERT_EQ(::rename((name + ".other").c_str(), name.c_str()), 0);
  };
  const string out = dir.path() + "out/";
  const string name = out + "out.pdf";
  bool folderHeld = false;
  const auto checkHeld = [&](const string&) {
    const int fd = ::open(placing::turnFile(out).c_str(), O_RDONLY | O_CLOEXEC);
    folderHeld = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0) ::close(fd);
  };
  const auto taken = [&](const string&) { putOther(name); };
  struct Case {
    const char* what;
    bool replaces;
    std::vector<TPlacingFault> faults;
    bool held;  // the folder is found held at the exchange back
  };
  const Case cases[] = {
      {"a free name, taken before its link or rename", false,
       {{.call = TPlacingCall::Link, .before = taken}, {.call = TPlacingCall::RenameFlags, .before = taken}},
       false},
      {"a file, another put there before the exchange", true,
       {{.call = TPlacingCall::RenameFlags, .before = taken},
        {.call = TPlacingCall::RenameFlags, .before = checkHeld}},
       true},
      {"a file, another put there, the exchange back failing", true,
       {{.call = TPlacingCall::RenameFlags, .before = taken}, {.call = TPlacingCall::RenameFlags, .err = EIO}},
       false},
  };
  for (const bool nameless : {true, false}) {
    allowNamelessFiles(nameless);
    for (const Case& c : cases) {
      SCOPED_TRACE(string(c.what) + (nameless ? ", a nameless file" : ", a hidden file"));
      std::filesystem::remove_all(out);
      std::filesystem::create_directory(out);
      if (c.replaces) std::ofstream(name) << "old";
      const TPlaceExpectation expect = c.replaces ? placing::expectationOf(name) : TPlaceExpectation{};
      const string path = placing::heldFile(nameless, out, "new");
      if (path.empty()) continue;  // no nameless files here
      folderHeld = false;
      try {
        const mt::PlacingFaults injected(c.faults);
        placeHeldFile(path, out, "out.pdf", 0644, static_cast<uid_t>(-1), static_cast<gid_t>(-1), "out.pdf",
                      expect);
        ADD_FAILURE() << "placed";
      } catch (const EOutputTaken& e) {
        // It names the file it found, by which a job tells its input.
        const TPlaceExpectation found = placing::expectationOf(name);
        EXPECT_TRUE(e.found && e.dev == found.dev && e.ino == found.ino) << e.what();
      }
      EXPECT_EQ(folderHeld, c.held);
      EXPECT_EQ(placing::names(out), std::vector<string>{"out.pdf"});
      EXPECT_EQ(ScratchDir::read(name), "other");
    }
  }
  allowNamelessFiles(true);
}

// Many jobs replacing one file at once: one takes its place, every other
// finds another file there and fails, and the folder holds the winner's
// output alone. Nameless and hidden files alike; whatever the order the
// threads run in.
TEST_F(TempFolder, JobsRacingToReplaceOneFileLeaveOnlyTheWinnersOutput) {
  const string out = dir.path() + "out/";
  const string name = out + "out.pdf";
  constexpr int kJobs = 12;
  for (const bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless files" : "hidden files");
    allowNamelessFiles(nameless);
    for (int round = 0; round < 4; ++round) {
      std::filesystem::remove_all(out);
      std::filesystem::create_directory(out);
      std::ofstream(name) << "old";
      const TPlaceExpectation expect = placing::expectationOf(name);
      std::vector<string> paths;
      for (int i = 0; i < kJobs; ++i) paths.push_back(placing::heldFile(nameless, out, "job " + std::to_string(i)));
      if (paths[0].empty()) break;  // no nameless files here
      std::atomic<int> placed{0}, refused{0}, ready{0};
      std::vector<string> winners(kJobs);
      std::vector<std::thread> jobs;
      for (int i = 0; i < kJobs; ++i) {
        jobs.emplace_back([&, i] {
          ++ready;
          while (ready.load() < kJobs) std::this_thread::yield();
          try {
            placeHeldFile(paths[i], out, "out.pdf", 0644, static_cast<uid_t>(-1), static_cast<gid_t>(-1),
                          "out.pdf", expect);
            winners[i] = "job " + std::to_string(i);
            ++placed;
          } catch (const EOutputTaken&) {
            ++refused;
          }
        });
      }
      for (auto& j : jobs) j.join();
      EXPECT_EQ(placed.load(), 1);
      EXPECT_EQ(refused.load(), kJobs - 1);
      EXPECT_EQ(placing::names(out), std::vector<string>{"out.pdf"});
      const string content = ScratchDir::read(name);
      EXPECT_NE(std::find(winners.begin(), winners.end(), content), winners.end()) << content;
    }
  }
  allowNamelessFiles(true);
}

// A job killed outright (SIGKILL) at any step of its placing leaves, once
// the next job has swept, the name's file alone (the old one, or the new
// output where the kill came after the exchange): a nameless file takes a
// free name without any other name, and is given its hidden name for an
// exchange only after a record of it; the record names the replaced file
// too, which the exchange puts under the hidden name.
TEST_F(TempFolder, AJobKilledWhilePlacingLeavesOnlyTheOutput) {
  enum class Kill { BeforeTakingTheName, AfterTheExchange };
  struct Case {
    const char* what;
    bool replaces;
    Kill kill;
    const char* left;  // content of out.pdf; none for nothing there
  };
  const Case cases[] = {
      {"a free name, killed before taking it", false, Kill::BeforeTakingTheName, nullptr},
      {"a file, killed before the exchange", true, Kill::BeforeTakingTheName, "old"},
      {"a file, killed right after the exchange", true, Kill::AfterTheExchange, "new"},
  };
  int job = 0;
  // Any name a file system allows reads back from the record: a folder
  // whose name holds a line break too.
  for (const string folder : {"out/", "out\nfolder/"})
  for (const bool nameless : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(string(c.what) + (nameless ? ", a nameless file" : ", a hidden file") + " in " + folder);
      // A temporary folder of its own, that this process has not swept yet.
      const string temp = dir.mkdir("killed" + std::to_string(++job));
      setConfiguredTempDir(temp);
      const string out = dir.path() + folder;
      const string name = out + "out.pdf";
      std::filesystem::remove_all(out);
      std::filesystem::create_directory(out);
      if (c.replaces) std::ofstream(name) << "old";
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        allowNamelessFiles(nameless);
        const TPlaceExpectation expect = c.replaces ? placing::expectationOf(name) : TPlaceExpectation{};
        const string path = placing::heldFile(nameless, out, "new");
        if (path.empty()) _exit(2);
        const auto killed = [&](const string& to) {
          if (c.kill == Kill::AfterTheExchange)
            (void)::renameat2(AT_FDCWD, (out + placing::hiddenName(out)).c_str(), AT_FDCWD, (out + to).c_str(),
                              RENAME_EXCHANGE);
          ::raise(SIGKILL);
        };
        const mt::PlacingFaults injected({{.call = TPlacingCall::Link, .before = killed},
                                          {.call = TPlacingCall::RenameFlags, .before = killed}});
        try {
          placeHeldFile(path, out, "out.pdf", 0644, static_cast<uid_t>(-1), static_cast<gid_t>(-1), "out.pdf",
                        expect);
        } catch (...) {
        }
        _exit(3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 2) continue;  // no nameless files here
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the placing ended before the kill";
      sweepPrivateTempDir();
      if (c.left) {
        EXPECT_EQ(placing::names(out), std::vector<string>{"out.pdf"});
        EXPECT_EQ(ScratchDir::read(name), c.left);
      } else {
        EXPECT_EQ(placing::names(out), std::vector<string>{});
      }
      const string priv = temp + privateFolderName() + "/";
      EXPECT_TRUE(!directoryExists(priv) || placing::names(priv).empty()) << "the records go";
    }
  }
  setConfiguredTempDir("");
}
