// The legacy split object "Quorel.Partiva" against the split object it
// forwards to, created through the registration like any client would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "automation_registry.h"
#include "config.h"
#include "merge_fixtures.h"
#include "quorel_objects.h"
#include "common/child_host.h"

using namespace qauto;
namespace fs = std::filesystem;

namespace {

// SetUp loads these in the order merge, split, legacy, so libs.at(1) is the split library.
const char* kLegacyLibrary = JT_BINARY_DIR "/legacy/libquorel.so";
const char* kSplitLibrary = JT_BINARY_DIR "/split/libpartiva.so";
const char* kMergeLibrary = JT_BINARY_DIR "/merge/libjunctor.so";

using EntryFn = HRESULT (*)();

class LegacySplit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also skips the body. TearDown still runs over the empty libs.
    if (!fs::exists(kSplitLibrary)) GTEST_SKIP() << "the split library is not built";
    ASSERT_EQ(::setenv(kRegistrationDirEnv, regDir.path().c_str(), 1), 0);
    // All three libraries register into the same regDir; the legacy one needs both targets
    // registered to create its objects.
    for (const char* path : {kMergeLibrary, kSplitLibrary, kLegacyLibrary}) {
      void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(lib, nullptr) << dlerror();
      libs.push_back(lib);
      ASSERT_EQ(reinterpret_cast<EntryFn>(dlsym(lib, "DllRegisterServer"))(), S_OK);
    }
  }
  void TearDown() override {
    for (void* lib : libs) dlclose(lib);
    ::unsetenv(kRegistrationDirEnv);
  }
  // Sorting makes two folders comparable by their name lists whatever order directory_iterator
  // yields.
  std::vector<std::string> files(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  mt::TempDir regDir;
  mt::TempDir work;
  std::vector<void*> libs;
};

}  // namespace

TEST_F(LegacySplit, DispatchIdentifiersAndRoundTrips) {
  auto legacy = createObject("Quorel.Partiva");
  auto direct = createObject("Partiva.Quorel");
  auto rows = quorel::partivaMembers();
  for (const auto& m : rows) {
    int32_t id = 0;
    // Every split member must resolve to its own dispid; unlike the merge test, only the exact
    // name is tried.
    ASSERT_EQ(legacy->getIDsOfNames(m.name, id), S_OK) << m.name;
    EXPECT_EQ(id, m.dispid) << m.name;
  }
  int32_t id = 0;
  for (const char* name : {"keepModDate", "replChar", "fixLinks", "MemoryUsage", "createPortfolio"})
    EXPECT_EQ(legacy->getIDsOfNames(name, id), DISP_E_UNKNOWNNAME) << name;

  // A distinct value per member: two members wired to one target member would read alike.
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& m = rows[i];
    if (!(m.access & ACCESS_PUT) || m.conversion != quorel::Conversion::None) continue;
    // The page counts take only numbers, as -p does.
    const bool counts = std::string(m.putName) == "pages";
    Variant v = m.type == VT_BSTR ? Variant(Bstr(counts ? std::to_string(i + 1)
                                                        : std::string(m.name) + " \xC3\xA4 " + std::to_string(i)))
                : m.type == VT_BOOL ? Variant::fromBool(i % 2 ? VARIANT_TRUE : VARIANT_FALSE)
                                    : Variant(static_cast<int32_t>(i) - 3);
    putProperty(legacy.get(), m.name, v);
    putProperty(direct.get(), m.putName, v);
  }
  for (const auto& m : rows) {
    if (m.access & ACCESS_METHOD) continue;
    SCOPED_TRACE(m.name);
    const Variant got = getProperty(legacy.get(), m.name);
    if (m.conversion == quorel::Conversion::TextIntZero) {
      // Only the type is checked here: the read must give an integer, whatever its value.
      EXPECT_EQ(got.vt(), VT_I4);
      continue;
    }
    Variant want;
    ASSERT_EQ(changeType(getProperty(direct.get(), m.getName), m.type, want), S_OK);
    // All four accessors are compared whatever the member's type, so a stray value in any field
    // shows up.
    EXPECT_EQ(got.vt(), want.vt());
    EXPECT_EQ(got.i4(), want.i4());
    EXPECT_EQ(got.boolVal(), want.boolVal());
    EXPECT_EQ(got.bstr(), want.bstr());
  }
}

TEST_F(LegacySplit, SpecialMembersOfTheSplitInterface) {
  Ref<quorel::IPartiva> p;
  ASSERT_EQ(createInstanceByProgId("Quorel.Partiva", quorel::IID_IPartiva, p.putVoid()), S_OK);
  int32_t v = 9;
  ASSERT_EQ(p->get_PageLayout(&v), S_OK);  // empty layout text reads 0, never fails
  EXPECT_EQ(v, 0);
  // Once set, the layout reads back as written.
  ASSERT_EQ(p->put_PageLayout(5), S_OK);
  ASSERT_EQ(p->get_PageLayout(&v), S_OK);
  EXPECT_EQ(v, 5);
  ASSERT_EQ(p->get_PageMode(&v), S_OK);
  EXPECT_EQ(v, 0);

  Bstr text;
  // The password, escaped bytes included, must read back byte for byte.
  ASSERT_EQ(p->put_PDFUserPassword("p\xC3\xA4ss"), S_OK);
  ASSERT_EQ(p->get_PDFUserPassword(&text), S_OK);
  EXPECT_EQ(text, "p\xC3\xA4ss");

  VariantBool b = 0;
  // Each boolean put must read back as VARIANT_TRUE exactly.
  ASSERT_EQ(p->put_SplitByBookmarks(VARIANT_TRUE), S_OK);
  ASSERT_EQ(p->get_SplitByBookmarks(&b), S_OK);
  EXPECT_EQ(b, VARIANT_TRUE);
  ASSERT_EQ(p->put_NameByBk(VARIANT_TRUE), S_OK);
  ASSERT_EQ(p->get_NameByBk(&b), S_OK);
  EXPECT_EQ(b, VARIANT_TRUE);
  // Every value reaches the target, 0 and -1 included.
  ASSERT_EQ(p->put_BkLevel(-1), S_OK);
  ASSERT_EQ(p->get_BkLevel(&v), S_OK);
  EXPECT_EQ(v, -1);
  // Here 0 is stored and read back as 0.
  ASSERT_EQ(p->put_OpenAtPage(0), S_OK);
  ASSERT_EQ(p->get_OpenAtPage(&v), S_OK);
  EXPECT_EQ(v, 0);

  int32_t ret = 0;
  // The output is a folder path ending in a slash. The missing input gives S_OK with a negative
  // job code.
  ASSERT_EQ(p->SplitPDF(work / "missing.pdf", work / "out/", &ret), S_OK);
  EXPECT_LT(ret, 0);
}

TEST_F(LegacySplit, SplitsLikeTheSplitObject) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  // The first pdf argument is the page count, so the book has 5 pages.
  mt::makePdf(work / "book.pdf", mt::pdf(5, 3, true));
  struct Setting {
    const char* legacyName;
    const char* newName;
    Variant value;
  };
  struct Job {
    const char* label;
    std::vector<Setting> settings;
  };
  // One job splits by a page count with a title set; the other splits at level-1 bookmarks and
  // names the parts after them.
  const Job jobs[] = {
      {"by pages", {{"pages", "pages", Variant("2")}, {"DocumentTitle", "documentTitle", Variant("T")}}},
      {"by bookmarks",
       {{"SplitByBookmarks", "splitByBookmarks", Variant(true)},
        {"BkLevel", "bkLevel", Variant(1)},
        {"NameByBk", "nameByBk", Variant(true)}}},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.label);
    auto legacy = createObject("Quorel.Partiva");
    auto direct = createObject("Partiva.Quorel");
    for (const auto& s : job.settings) {
      putProperty(legacy.get(), s.legacyName, s.value);
      putProperty(direct.get(), s.newName, s.value);
    }
    // Each job writes into its own pair of folders, named after its label and created before the
    // split runs.
    const fs::path a = work.path() / (std::string(job.label) + " legacy");
    const fs::path b = work.path() / (std::string(job.label) + " direct");
    fs::create_directories(a);
    fs::create_directories(b);
    EXPECT_EQ(callMethod(legacy.get(), "SplitPDF", {Variant(work / "book.pdf"), Variant(a.string() + "/")}).i4(), 0);
    EXPECT_EQ(callMethod(direct.get(), "splitPDF", {Variant(work / "book.pdf"), Variant(b.string() + "/")}).i4(), 0);
    // Mismatched names stop the job, since the per-file checks below pair files by name. At least
    // 2 parts must exist.
    ASSERT_EQ(files(a), files(b));
    EXPECT_GT(files(a).size(), 1u);
    for (const auto& name : files(a)) {
      EXPECT_EQ(mt::qpdfCheck((a / name).string()), 0) << name;
      // Each part must pass qpdf and render the same as the part of the same name from the split
      // object.
      EXPECT_EQ(mt::renderPages((a / name).string()), mt::renderPages((b / name).string())) << name;
    }
  }
}

TEST_F(LegacySplit, CreationNeedsItsOwnTargetOnly) {
  // Unregisters only the split library; the merge library's registration stays.
  ASSERT_EQ(reinterpret_cast<EntryFn>(dlsym(libs.at(1), "DllUnregisterServer"))(), S_OK);
  Ref<IDispatchObj> obj;
  EXPECT_EQ(createInstanceByProgId("Quorel.Partiva", IID_IDispatch, obj.putVoid()), E_UNEXPECTED);
  EXPECT_FALSE(obj);
  // The merge legacy object still creates, so each legacy class needs only its own target.
  EXPECT_EQ(createInstanceByProgId("Quorel.Junctor", IID_IDispatch, obj.putVoid()), S_OK);
  EXPECT_TRUE(obj);
}

// Both legacy objects, in a host that cannot read its program's status
// (SIGCHLD ignored, or its children reaped by a thread of its own), run each
// job once on the console route of the object they forward to: an in-place
// merge of 4 + 4 pages writes 8, a split writes its parts, and the program
// ran once for each.
TEST_F(LegacySplit, BothLegacyObjectsRunEachConsoleJobOnce) {
  const std::string merger = JT_BINARY_DIR "/cli/junctorline", splitter = JT_BINARY_DIR "/cli/partivaline";
  if (!mt::haveTool("qpdf") || !fs::exists(merger) || !fs::exists(splitter))
    GTEST_SKIP() << "qpdf and both console programs are needed";
  // An install folder whose cmdLine/ holds wrappers that record each run,
  // then run the real programs with the same stdin.
  mt::TempDir install;
  fs::create_directories(install.path() / "cmdLine");
  for (const std::string& program : {merger, splitter}) {
    const fs::path wrapper = install.path() / "cmdLine" / fs::path(program).filename();
    // The wrapper appends each argument on its own line to runs, then execs the real program with
    // the same arguments. exec keeps stdin connected to the program.
    std::ofstream(wrapper) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << mt::shellQuote(install / "runs")
                           << "\nexec " << mt::shellQuote(program) << " \"$@\"\n";
    // owner_all makes the wrapper executable for its owner.
    fs::permissions(wrapper, fs::perms::owner_all);
  }
  // PATH names the install folder with a trailing slash, so both objects find the wrappers in
  // cmdLine.
  std::ofstream(install / "junctor.conf") << "[Junctor]\nPATH=" << install.path().string() << "/\n";
  ASSERT_EQ(::setenv(kConfigEnvVar, (install / "junctor.conf").c_str(), 1), 0);
  const std::string a = work / "a.pdf", b = work / "b.pdf";
  const fs::path parts = work.path() / "parts";
  for (const mt::ChildHost host : {mt::ChildHost::IgnoresSigchld, mt::ChildHost::ReapsChildren}) {
    SCOPED_TRACE(mt::childHostName(host));
    // Each host kind starts clean: runs removed, parts emptied and both inputs rebuilt, because
    // the merge overwrites a.
    fs::remove(install / "runs");
    fs::remove_all(parts);
    fs::create_directories(parts);
    mt::makePdf(a, mt::pdf(4, 1));
    mt::makePdf(b, mt::pdf(4, 2));
    const std::string report = mt::runInChildHost(host, [&] {
      auto merge = createObject("Quorel.Junctor");
      auto split = createObject("Quorel.Partiva");
      // The output is a itself, the in-place merge: 4 + 4 pages go into a.
      const int32_t merged = callMethod(merge.get(), "MergePDF", {Variant(a + "+" + b), Variant(a)}).i4();
      const int32_t splitted = callMethod(split.get(), "SplitPDF", {Variant(b), Variant(parts.string() + "/")}).i4();
      return std::to_string(merged) + " " + std::to_string(splitted);
    });
    // Both job codes must be 0, even in a host that cannot read its children's status.
    EXPECT_EQ(report, "0 0");
    EXPECT_EQ(mt::pageCount(a), 8);
    // Splitting b's 4 pages leaves 4 files in parts.
    EXPECT_EQ(files(parts.string()).size(), 4u);
    // Exactly two lines, one per program run, so each program ran once with only that one
    // argument.
    EXPECT_EQ(mt::readFile(install / "runs"), "--junctor-words-on-stdin\n--junctor-words-on-stdin\n");
  }
  ::unsetenv(kConfigEnvVar);
}
