// The split automation object, created through its registration like any
// client would: registration file, program identifier, properties by name
// and by dispatch identifier, splitPDF.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "automation_registry.h"
#include "common/planted_link.h"
#include "partiva_object.h"
#include "split_test_util.h"

using namespace qauto;
namespace fs = std::filesystem;

namespace {

// Built at compile time from JT_BINARY_DIR.
const char* kLibrary = JT_BINARY_DIR "/split/libpartiva.so";

using RegisterFn = HRESULT (*)();

// Each test gets its own registration folder through kRegistrationDirEnv, then loads the library
// and calls DllRegisterServer. The registration therefore exists before any object is created, and
// TearDown closes the library and clears the variable.
class SplitQuorel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before registering, so the registration file is written into regDir.
    ASSERT_EQ(::setenv(kRegistrationDirEnv, regDir.path().c_str(), 1), 0);
    // RTLD_NOW resolves every symbol at load, so a missing one fails here and not in a later call.
    lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto reg = reinterpret_cast<RegisterFn>(dlsym(lib, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
  }
  void TearDown() override {
    if (lib) dlclose(lib);
    ::unsetenv(kRegistrationDirEnv);
  }
  Ref<IDispatchObj> create() { return createObject("Partiva.Quorel"); }

  mt::TempDir regDir;
  mt::TempDir work;
  void* lib = nullptr;
};

Variant get(IDispatchObj* q, const char* name) { return getProperty(q, name); }

}  // namespace

TEST_F(SplitQuorel, RegistrationFileNamesTheLibrary) {
  // canonical resolves the library path, so the file must name the resolved path.
  const std::string text = mt::readFile(regDir / "partiva.reg");
  EXPECT_NE(text.find("ProgID=Partiva.Quorel"), std::string::npos) << text;
  EXPECT_NE(text.find("InprocServer=" + fs::canonical(kLibrary).string()), std::string::npos);
  EXPECT_NE(text.find("ThreadingModel=Free"), std::string::npos);
  EXPECT_NE(text.find("TypeLibVersion=4.4"), std::string::npos);
  EXPECT_NE(text.find("[" + partiva::CLSID_Quorel.toString() + "]"), std::string::npos);
}

// Once unregistered, the program identifier is unknown (CO_E_CLASSSTRING), the class identifier is
// not registered (REGDB_E_CLASSNOTREG), and obj stays empty.
TEST_F(SplitQuorel, UnregisteredClassCannotBeCreated) {
  auto unreg = reinterpret_cast<RegisterFn>(dlsym(lib, "DllUnregisterServer"));
  ASSERT_EQ(unreg(), S_OK);
  Ref<IDispatchObj> obj;
  EXPECT_EQ(createInstanceByProgId("Partiva.Quorel", IID_IDispatch, obj.putVoid()), CO_E_CLASSSTRING);
  EXPECT_EQ(createInstance(partiva::CLSID_Quorel, IID_IDispatch, obj.putVoid()), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(obj);
}

TEST_F(SplitQuorel, NewObjectDefaults) {
  auto q = create();
  EXPECT_EQ(get(q.get(), "MemoryUsage").i4(), 3);
  EXPECT_EQ(get(q.get(), "PDFEncryptionType").bstr(), "rc4");
  EXPECT_EQ(get(q.get(), "pageMode").bstr(), "0");
  EXPECT_EQ(get(q.get(), "bkLevel").i4(), 1);
  EXPECT_EQ(get(q.get(), "removeTaggedInfo").boolVal(), VARIANT_TRUE);
  EXPECT_EQ(get(q.get(), "openAtPage").i4(), 1);
  EXPECT_EQ(get(q.get(), "replChar").bstr(), "");
  EXPECT_EQ(get(q.get(), "pages").bstr(), "");
  EXPECT_EQ(get(q.get(), "versionMajor").i4(), 4);
  EXPECT_EQ(get(q.get(), "versionMinor").i4(), 4);
  // The version text is built from the build number the object itself reports.
  EXPECT_EQ(get(q.get(), "version").bstr(), "4.4 build " + get(q.get(), "versionBUILD").bstr());
}

// Every member, as docs/libraries.md lists it: its type and its value on a
// new object, and whether a client may put it (putting the value back is
// allowed unless the member is read only). A member the table lacks answers
// by its dispatch identifier and fails the last check.
TEST_F(SplitQuorel, EveryMemberWithItsTypeAndDefault) {
  auto q = create();
  const Bstr build = get(q.get(), "versionBUILD").bstr();
  struct Member {
    const char* name;
    Variant initial;
    bool readOnly = false;
  };
  const Member members[] = {
      {"version", Variant("4.4 build " + build), true},
      {"versionMajor", Variant(4), true},
      {"versionMinor", Variant(4), true},
      {"versionBUILD", Variant(build), true},
      {"MemoryUsage", Variant(3)},
      {"pages", Variant("")},
      {"splitByBookmarks", Variant(false)},
      {"bkLevel", Variant(1)},
      {"nameByBk", Variant(false)},
      {"bookmarkToExtract", Variant("")},
      {"bookmarkToExtractFileName", Variant("")},
      {"replChar", Variant("")},
      {"fixLinks", Variant(false)},
      {"linkFormat", Variant("")},
      {"removeBookmarks", Variant(false)},
      {"removeAnnotations", Variant(false)},
      {"removeAcroForms", Variant(false)},
      {"removePageLabels", Variant(false)},
      {"removeArticleThreads", Variant(false)},
      {"removeNamedDestinations", Variant(false)},
      {"removeLayers", Variant(false)},
      {"removeEmbeddedFiles", Variant(false)},
      {"removeTaggedInfo", Variant(true)},
      {"keepModDate", Variant(false)},
      {"PDFVersion", Variant("")},
      {"Linearize", Variant(false)},
      {"createObjectStreams", Variant(false)},
      {"preservePDFA", Variant(false)},
      {"PDFPassword", Variant("")},
      {"PDFEncrypt", Variant(false)},
      {"PDFEncryptionType", Variant("rc4")},
      {"PDFUserPassword", Variant("")},
      {"PDFOwnerPassword", Variant("")},
      {"PDFPermissions", Variant("")},
      {"PDFEncryptOnlyAttachments", Variant(false)},
      {"PDFEncryptMeta", Variant(false)},
      {"documentTitle", Variant("")},
      {"documentSubject", Variant("")},
      {"documentKeywords", Variant("")},
      {"documentAuthor", Variant("")},
      {"documentCreator", Variant("")},
      {"pageLayout", Variant("")},
      {"pageMode", Variant("0")},
      {"openMagnification", Variant(0)},
      {"openAtPage", Variant(1)},
      {"hideToolbar", Variant(false)},
      {"hideMenuBar", Variant(false)},
      {"hideWindowUI", Variant(false)},
      {"fitWindow", Variant(false)},
      {"centerWindow", Variant(false)},
  };
  std::set<int32_t> listed;
  ExcepInfo ex;
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    int32_t id = 0;
    ASSERT_EQ(q->getIDsOfNames(m.name, id), S_OK);
    // insert returns false for an identifier already taken, so two names sharing one identifier
    // fail here.
    EXPECT_TRUE(listed.insert(id).second);
    Variant got;
    ASSERT_EQ(q->invoke(id, DISPATCH_PROPERTYGET, {}, &got, &ex), S_OK);
    // The variant type must match exactly before the values are compared.
    ASSERT_EQ(got.vt(), m.initial.vt());
    EXPECT_EQ(got.i4(), m.initial.i4());
    EXPECT_EQ(got.boolVal(), m.initial.boolVal());
    EXPECT_EQ(got.bstr(), m.initial.bstr());
    std::vector<Variant> value = {m.initial};
    // Puts the value just read back: read-only members answer DISP_E_MEMBERNOTFOUND, and the rest
    // answer S_OK.
    EXPECT_EQ(q->invoke(id, DISPATCH_PROPERTYPUT, value, nullptr, &ex), m.readOnly ? DISP_E_MEMBERNOTFOUND : S_OK);
  }
  // splitPDF, a method of two arguments.
  int32_t split = 0;
  ASSERT_EQ(q->getIDsOfNames("splitPDF", split), S_OK);
  listed.insert(split);
  Variant none;
  // Called with no arguments, splitPDF must reject the count.
  EXPECT_EQ(q->invoke(split, DISPATCH_METHOD, {}, &none, &ex), DISP_E_BADPARAMCOUNT);
  // Nothing else answers.
  for (int32_t id = 0; id < 0x1000; ++id) {
    if (listed.count(id)) continue;
    EXPECT_EQ(q->invoke(id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &none, &ex), DISP_E_MEMBERNOTFOUND)
        << "dispatch identifier 0x" << std::hex << id;
  }
}

// The rows run in order on one object, so each sees what the rows before it left. A put of 4 reads
// 0 after 2 but 1 after 3, and 5 or -1 read 1 where 1 was held. Encryption names read back in
// their own spellings, with unknown ones as "40". The uppercase read name and the put of 9 read
// true show that names ignore case and nonzero means true, while strings keep their spaces as
// given.
TEST_F(SplitQuorel, PropertyRules) {
  struct Put {
    const char* name;
    Variant value;
    const char* readName;
    Variant expected;
  };
  // Each row on a fresh object after the rows before it.
  const Put puts[] = {
      {"MemoryUsage", Variant(2), "MemoryUsage", Variant(2)},
      {"MemoryUsage", Variant(4), "MemoryUsage", Variant(0)},
      {"MemoryUsage", Variant(3), "MemoryUsage", Variant(3)},
      {"MemoryUsage", Variant(4), "MemoryUsage", Variant(1)},
      {"MemoryUsage", Variant(5), "MemoryUsage", Variant(1)},
      {"MemoryUsage", Variant(-1), "MemoryUsage", Variant(1)},
      {"MemoryUsage", Variant(0), "MemoryUsage", Variant(0)},
      {"PDFEncryptionType", Variant("AES256"), "PDFEncryptionType", Variant("aes256")},
      {"PDFEncryptionType", Variant("aes256v2"), "PDFEncryptionType", Variant("aes256r6")},
      {"PDFEncryptionType", Variant("aes128"), "PDFEncryptionType", Variant("aes")},
      {"PDFEncryptionType", Variant("nonsense"), "PDFEncryptionType", Variant("40")},
      {"removeBookmarks", Variant(true), "splitByBookmarks", Variant(false)},
      {"splitByBookmarks", Variant(true), "removeBookmarks", Variant(true)},
      {"nameByBk", Variant(9), "NAMEBYBK", Variant(true)},
      {"bkLevel", Variant(-7), "bkLevel", Variant(-7)},
      {"bookmarkToExtract", Variant(" Chapter 1 "), "bookmarkToExtract", Variant(" Chapter 1 ")},
      {"bookmarkToExtractFileName", Variant("report.pdf"), "bookmarkToExtractFileName", Variant("report.pdf")},
      {"replChar", Variant("_"), "replChar", Variant("_")},
      {"linkFormat", Variant("http://h/%fn#%d"), "linkFormat", Variant("http://h/%fn#%d")},
      {"pages", Variant("5,1,3"), "pages", Variant("5,1,3")},
      {"pages", Variant(" 2-3, 4 "), "pages", Variant(" 2-3, 4 ")},
      {"pageMode", Variant("caf\xC3\xA9"), "pageMode", Variant("caf\xC3\xA9")},
      {"keepModDate", Variant(true), "keepModDate", Variant(true)},
      {"fixLinks", Variant(true), "fixLinks", Variant(true)},
      {"PDFVersion", Variant("1.7"), "PDFVersion", Variant("1.7")},
      {"pageLayout", Variant("TwoColumnLeft"), "pageLayout", Variant("TwoColumnLeft")},
  };
  auto q = create();
  for (const auto& p : puts) {
    SCOPED_TRACE(p.name);
    putProperty(q.get(), p.name, p.value);
    Variant got = get(q.get(), p.readName);
    // The type is compared first, and the three accessors cover numbers, booleans and strings.
    ASSERT_EQ(got.vt(), p.expected.vt());
    EXPECT_EQ(got.i4(), p.expected.i4());
    EXPECT_EQ(got.boolVal(), p.expected.boolVal());
    EXPECT_EQ(got.bstr(), p.expected.bstr());
  }
}

TEST_F(SplitQuorel, DispatchIdentifiers) {
  auto q = create();
  // The fixed dispatch identifiers clients may hold; each name must still map to its number.
  const std::pair<const char*, int32_t> ids[] = {
      {"MemoryUsage", 0xF8},       {"version", 0xC9},          {"pageLayout", 0xD0},
      {"pageMode", 0xD5},          {"Linearize", 0xDB},        {"PDFEncryptionType", 0xDF},
      {"removeNamedDestinations", 0xEA}, {"removeBookmarks", 0xED}, {"splitByBookmarks", 0xEE},
      {"bkLevel", 0xEF},           {"nameByBk", 0xF0},         {"bookmarkToExtract", 0xF1},
      {"bookmarkToExtractFileName", 0xF2}, {"replChar", 0xF3}, {"fixLinks", 0xF4},
      {"createObjectStreams", 0xF5}, {"linkFormat", 0xF6},     {"pages", 0xF7},
      {"splitPDF", 0xF9},          {"keepModDate", 0xFE},      {"PDFVersion", 0xFF}};
  for (const auto& [name, id] : ids) {
    int32_t got = 0;
    ASSERT_EQ(q->getIDsOfNames(name, got), S_OK) << name;
    EXPECT_EQ(got, id) << name;
  }
  int32_t none = 0;
  // Names of members that only merging has must be unknown here.
  for (const char* mergeOnly : {"createPortfolio", "mergePDF", "createNewBookmarks", "fileToAttach"})
    EXPECT_EQ(q->getIDsOfNames(mergeOnly, none), DISP_E_UNKNOWNNAME) << mergeOnly;
  // A member reached by its identifier alone.
  Variant result;
  ExcepInfo ex;
  std::vector<Variant> value = {Variant(3)};
  // 0xEF is bkLevel in the table above; it is put and read back with no name lookup.
  ASSERT_EQ(q->invoke(0xEF, DISPATCH_PROPERTYPUT, value, nullptr, &ex), S_OK);
  ASSERT_EQ(q->invoke(0xEF, DISPATCH_PROPERTYGET, {}, &result, &ex), S_OK);
  EXPECT_EQ(result.i4(), 3);
  EXPECT_EQ(q->supportsErrorInfo(partiva::IID_IQuorel), S_OK);
}

TEST_F(SplitQuorel, EarlyBindingThroughItsOwnInterface) {
  Ref<partiva::IQuorel> q;
  // Created directly for its own interface and not through IDispatch.
  ASSERT_EQ(createInstance(partiva::CLSID_Quorel, partiva::IID_IQuorel, q.putVoid()), S_OK);
  ASSERT_EQ(q->put_bkLevel(2), S_OK);
  int32_t v = 0;
  ASSERT_EQ(q->get_bkLevel(&v), S_OK);
  EXPECT_EQ(v, 2);
  Ref<IDispatchObj> d;
  ASSERT_EQ(q->queryInterface(IID_IDispatch, d.putVoid()), S_OK);
  // A value set through the interface is seen through IDispatch, so both reach the same object's
  // state.
  EXPECT_EQ(get(d.get(), "bkLevel").i4(), 2);
}

TEST_F(SplitQuorel, SplitsThroughTheObject) {
  mt::PdfSpec spec = mt::pdf(5, 1);
  spec.outlineTree = {mt::OutlineNode{"One", 1, {}, "dest"}, mt::OutlineNode{"Two", 3, {}, "dest"}};
  mt::makePdf(work / "in.pdf", spec);
  fs::create_directory(work / "pairs");
  fs::create_directory(work / "named");
  // A part it replaces keeps its mode.
  std::ofstream(work / "pairs/in-1.pdf") << "an old version";
  fs::permissions(work / "pairs/in-1.pdf", fs::perms::owner_read | fs::perms::owner_write);
  auto q = create();
  // Parts of two pages: in-1 holds pages 1 and 2, in-2 holds 3 and 4, and in-3 holds page 5.
  putProperty(q.get(), "pages", Variant("2"));
  Variant rc = callMethod(q.get(), "splitPDF", {Variant(work / "in.pdf"), Variant(work / "pairs/")});
  ASSERT_EQ(rc.vt(), VT_I4);
  EXPECT_EQ(rc.i4(), 0);
  EXPECT_EQ(mt::pageCount(work / "pairs/in-1.pdf"), 2);
  EXPECT_EQ(fs::status(work / "pairs/in-1.pdf").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mt::pageCount(work / "pairs/in-3.pdf"), 1);
  EXPECT_TRUE(st::rendersLike(work / "pairs/in-2.pdf", work / "in.pdf", {3, 4}));
  // No console program: the object now works in process.
  EXPECT_EQ(get(q.get(), "MemoryUsage").i4(), 1);

  // pages is cleared before the bookmark split, which names parts by bookmark; "Two" starts at
  // page 3 and runs to page 5.
  putProperty(q.get(), "pages", Variant(""));
  putProperty(q.get(), "splitByBookmarks", Variant(true));
  putProperty(q.get(), "nameByBk", Variant(true));
  // Relative names are taken from the current directory.
  const fs::path old = fs::current_path();
  // Restored right after the call, so later steps use the old directory.
  fs::current_path(work.path());
  rc = callMethod(q.get(), "splitPDF", {Variant("in.pdf"), Variant("named/")});
  fs::current_path(old);
  EXPECT_EQ(rc.i4(), 0);
  EXPECT_TRUE(st::rendersLike(work / "named/Two.pdf", work / "in.pdf", {3, 4, 5}));

  // A failing job is a successful call with the job's code.
  EXPECT_EQ(callMethod(q.get(), "splitPDF", {Variant(work / "missing.pdf"), Variant(work / "named/")}).i4(), -201);
}

TEST_F(SplitQuorel, EncryptsWithThePasswordsSet) {
  mt::makePdf(work / "in.pdf", mt::pdf(2, 1));
  auto q = create();
  putProperty(q.get(), "PDFEncrypt", Variant(true));
  putProperty(q.get(), "PDFUserPassword", Variant("\xC3\xBC" "ser"));
  putProperty(q.get(), "PDFOwnerPassword", Variant("owner"));
  putProperty(q.get(), "PDFEncryptionType", Variant("aes256"));
  ASSERT_EQ(callMethod(q.get(), "splitPDF", {Variant(work / "in.pdf"), Variant(work.path().string() + "/")}).i4(), 0);
  const std::string part = work / "in-2.pdf";
  // The part must open with either password and refuse a wrong one; qpdfCheck returns 0 on
  // success.
  EXPECT_EQ(mt::qpdfCheck(part, "\xC3\xBC" "ser"), 0);
  EXPECT_EQ(mt::qpdfCheck(part, "owner"), 0);
  EXPECT_NE(mt::qpdfCheck(part, "wrong"), 0);
}

// Each thread creates, sets and uses its own object, and writes only its own slot of rc.
TEST_F(SplitQuorel, TwoObjectsOnTwoThreads) {
  mt::makePdf(work / "a.pdf", mt::pdf(6, 1, true));
  mt::makePdf(work / "b.pdf", mt::pdf(9, 2, true));
  fs::create_directory(work / "a");
  fs::create_directory(work / "b");
  int32_t rc[2] = {-1, -1};
  auto job = [&](int i, std::string in, std::string out, const char* pages) {
    auto q = create();
    putProperty(q.get(), "pages", Variant(pages));
    // Only the second job writes object streams, so the two threads run with different settings at
    // once.
    putProperty(q.get(), "createObjectStreams", Variant(i == 1));
    rc[i] = callMethod(q.get(), "splitPDF", {Variant(in), Variant(out)}).i4();
  };
  std::thread t0(job, 0, work / "a.pdf", work / "a/", "2");
  std::thread t1(job, 1, work / "b.pdf", work / "b/", "4");
  t0.join();
  t1.join();
  EXPECT_EQ(rc[0], 0);
  EXPECT_EQ(rc[1], 0);
  // With pages "2", a-3 holds pages 5 and 6 of a. With pages "4", b-3 holds page 9 of b, and b-2
  // holds pages 5 to 8 with their outline titles.
  EXPECT_TRUE(st::rendersLike(work / "a/a-3.pdf", work / "a.pdf", {5, 6}));
  EXPECT_TRUE(st::rendersLike(work / "b/b-3.pdf", work / "b.pdf", {9}));
  EXPECT_EQ(mt::outlineTitles(work / "b/b-2.pdf"),
            (std::vector<std::string>{"Page 5", "Page 6", "Page 7", "Page 8"}));
}

// The object places its output by the console program's rule: a link that
// another user planted in a folder sticky and writable by all is not
// followed, and the file it leads to stays as it was.
TEST_F(SplitQuorel, AnOutputLinkAnotherUserPlantedIsNotFollowed) {
  // Handing a link to another user needs root, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "handing a link to another user needs root";
  mt::makePdf(work / "one.pdf", mt::pdf(1, 1));
  PlantedLink planted;
  // The planted link carries the name the split would give its first part.
  ASSERT_TRUE(planted.make(work.path().string(), "one-1.pdf"));
  auto q = create();
  // The job must fail, and the file the link leads to must stay as it was.
  EXPECT_NE(callMethod(q.get(), "splitPDF", {Variant(work / "one.pdf"), Variant(planted.shared + "/")}).i4(), 0);
  EXPECT_TRUE(planted.leftAsItWas());
}
