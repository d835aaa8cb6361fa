// The merge automation object, created through its registration like any
// client would: registration file, program identifier, properties by name,
// mergePDF.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "automation_registry.h"
#include "common/planted_link.h"
#include "junctor_object.h"
#include "merge_fixtures.h"
#include "qpdf_json.h"

using namespace qauto;
namespace fs = std::filesystem;

namespace {

// Path of the shared library under test, joined at compile time from the build directory macro and
// a fixed tail; the registration check compares its canonical form.
const char* kLibrary = JT_BINARY_DIR "/merge/libjunctor.so";

using RegisterFn = HRESULT (*)();

// Each test gets a fresh registration folder, with the library loaded and registered into it, plus
// a separate working folder for inputs and outputs.
class Quorel : public ::testing::Test {
 protected:
  // The registration folder variable must be set before DllRegisterServer runs, because the file
  // it writes is looked for under regDir by the first test.
  void SetUp() override {
    ASSERT_EQ(::setenv(kRegistrationDirEnv, regDir.path().c_str(), 1), 0);
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here with dlerror's text;
    // RTLD_LOCAL keeps the library's symbols out of global lookup.
    lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto reg = reinterpret_cast<RegisterFn>(dlsym(lib, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    // A fatal assertion in SetUp makes gtest skip the test body, so every test starts with a
    // registered class.
    ASSERT_EQ(reg(), S_OK);
  }
  // Unsetting the variable keeps a folder chosen by this fixture, or by the loop in
  // UnregisteredClassCannotBeCreated, from reaching the next test.
  void TearDown() override {
    // lib is still null when dlopen failed, so only a real handle is closed.
    if (lib) dlclose(lib);
    ::unsetenv(kRegistrationDirEnv);
  }
  // Creation by program identifier, the way a late-binding client does it; on failure it throws
  // AutomationError rather than returning a code.
  Ref<IDispatchObj> create() { return createObject("Junctor.Quorel"); }

  // The folder that kRegistrationDirEnv names during each test.
  mt::TempDir regDir;
  mt::TempDir work;
  void* lib = nullptr;
};

}  // namespace

// The registration is plain text, so each expected key=value line is searched for anywhere in it.
TEST_F(Quorel, RegistrationFileNamesTheLibrary) {
  const std::string text = mt::readFile(regDir / "junctor.reg");
  EXPECT_NE(text.find("ProgID=Junctor.Quorel"), std::string::npos);
  // fs::canonical resolves links and relative parts of the build path, matching the form the
  // registration is expected to record.
  EXPECT_NE(text.find("InprocServer=" + fs::canonical(kLibrary).string()), std::string::npos);
  EXPECT_NE(text.find("ThreadingModel=Free"), std::string::npos);
  EXPECT_NE(text.find("TypeLibVersion=4.4"), std::string::npos);
  // The class identifier in square brackets heads the class's section.
  EXPECT_NE(text.find("[" + junctor::CLSID_Quorel.toString() + "]"), std::string::npos);
}

TEST_F(Quorel, UnregisteredClassCannotBeCreated) {
  // Unregistering is done while the library stays loaded, so the failures below come from the
  // missing registration and not from a missing library.
  auto unreg = reinterpret_cast<RegisterFn>(dlsym(lib, "DllUnregisterServer"));
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_FALSE(fs::exists(regDir / "junctor.reg"));
  Ref<IDispatchObj> obj;
  // Lookup by ProgID and lookup by CLSID fail with different codes: an unknown class string versus
  // an unregistered class.
  EXPECT_EQ(createInstanceByProgId("Junctor.Quorel", IID_IDispatch, obj.putVoid()), CO_E_CLASSSTRING);
  // Loaded or not, the class identifier alone does not create it either.
  EXPECT_EQ(createInstance(junctor::CLSID_Quorel, IID_IDispatch, obj.putVoid()), REGDB_E_CLASSNOTREG);
  // Neither failed call may leave an interface pointer behind.
  EXPECT_FALSE(obj);
  // The failure names the folder that was searched, and says when it is not there.
  const std::string missing = regDir / "none";
  // Two folders are tried: the fixture's, now empty, and a path that does not exist; each case
  // pairs a folder with the wording its failure must contain.
  const struct {
    std::string dir, says;
  } folders[] = {{regDir.path().string(), "no registration file in " + regDir.path().string() + " names it"},
                 {missing, "the registration folder " + missing + " does not exist"}};
  for (const auto& f : folders) {
    ASSERT_EQ(::setenv(kRegistrationDirEnv, f.dir.c_str(), 1), 0);
    try {
      createObject("Junctor.Quorel");
      // Reached only if createObject returned instead of throwing.
      FAIL() << "creation must fail";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.hr, CO_E_CLASSSTRING);
      // rfind with position 0 matches only at the start, so this is a prefix test: the message
      // begins with the ProgID and then names the folder.
      EXPECT_EQ(std::string(e.what()).rfind("Invalid class string, ProgID: \"Junctor.Quorel\": " + f.says, 0), 0u)
          << e.what();
    }
  }
}

TEST_F(Quorel, NewObjectDefaults) {
  auto q = create();
  EXPECT_EQ(getProperty(q.get(), "MemoryUsage").i4(), 3);
  EXPECT_EQ(getProperty(q.get(), "PDFEncryptionType").bstr(), "rc4");
  EXPECT_EQ(getProperty(q.get(), "openAtPage").i4(), 1);
  EXPECT_EQ(getProperty(q.get(), "createPortfolio").boolVal(), VARIANT_FALSE);
  EXPECT_EQ(getProperty(q.get(), "noPortfolio").boolVal(), VARIANT_FALSE);
  EXPECT_EQ(getProperty(q.get(), "version").bstr().rfind("4.4 build ", 0), 0u);
  EXPECT_EQ(getProperty(q.get(), "versionMajor").i4(), 4);
  EXPECT_EQ(getProperty(q.get(), "versionMinor").i4(), 4);
  EXPECT_EQ(getProperty(q.get(), "version").bstr(), "4.4 build " + getProperty(q.get(), "versionBUILD").bstr());
  // An empty PDFVersion is the default.
  EXPECT_EQ(getProperty(q.get(), "PDFVersion").bstr(), "");
}

TEST_F(Quorel, PropertyRules) {
  auto q = create();
  struct Put {
    const char* name;
    Variant value;
    const char* readName;
    Variant expected;
  };
  // Rows run in order on one object, so an expectation can depend on the row before it:
  // MemoryUsage 0 reads back 2 because the previous row set 2, while 5, 6 and -1 all read 1.
  const Put puts[] = {
      {"MemoryUsage", Variant(5), "MemoryUsage", Variant(1)},
      {"MemoryUsage", Variant(6), "MemoryUsage", Variant(1)},
      {"MemoryUsage", Variant(-1), "MemoryUsage", Variant(1)},
      {"MemoryUsage", Variant(2), "MemoryUsage", Variant(2)},
      {"MemoryUsage", Variant(0), "MemoryUsage", Variant(2)},
      {"PDFEncryptionType", Variant("AES256"), "PDFEncryptionType", Variant("aes256")},
      {"PDFEncryptionType", Variant(" aes"), "PDFEncryptionType", Variant("40")},
      {"PDFEncryptionType", Variant("aes256v2"), "PDFEncryptionType", Variant("aes256r6")},
      {"PDFEncryptionType", Variant("aes128"), "PDFEncryptionType", Variant("aes")},
      {"PDFEncryptionType", Variant(128), "PDFEncryptionType", Variant("rc4")},
      {"PDFEncryptionType", Variant(""), "PDFEncryptionType", Variant("40")},
      {"createPortfolio", Variant(true), "createPortfolio", Variant(true)},
      {"noPortfolio", Variant(false), "createPortfolio", Variant(true)},
      {"noPortfolio", Variant(true), "createPortfolio", Variant(false)},
      {"hideToolbar", Variant(7), "HIDETOOLBAR", Variant(true)},
      {"openAtPage", Variant("12"), "openatpage", Variant(12)},
      {"openMagnification", Variant(-5), "openMagnification", Variant(-5)},
      {"PDFUserPassword", Variant("p\xC3\xA4ss"), "PDFUserPassword", Variant("p\xC3\xA4ss")},
      {"pageMode", Variant("UseOutlines"), "pageMode", Variant("UseOutlines")},
      {"documentTitle", Variant("T\xE2\x82\xAC"), "documentTitle", Variant("T\xE2\x82\xAC")},
      {"PDFVersion", Variant("1.7"), "PDFVersion", Variant("1.7")},
  };
  // Each row writes by one name and reads by readName. HIDETOOLBAR and openatpage show that lookup
  // ignores case, and the noPortfolio rows show that it sets createPortfolio to its opposite.
  for (const auto& p : puts) {
    // Failures inside the loop are labelled with the property name of the row.
    SCOPED_TRACE(p.name);
    putProperty(q.get(), p.name, p.value);
    Variant got = getProperty(q.get(), p.readName);
    // The types must match first; after that, comparing all three readers on both values lets one
    // loop check integers, booleans and strings.
    ASSERT_EQ(got.vt(), p.expected.vt());
    EXPECT_EQ(got.i4(), p.expected.i4());
    EXPECT_EQ(got.boolVal(), p.expected.boolVal());
    EXPECT_EQ(got.bstr(), p.expected.bstr());
  }
}

TEST_F(Quorel, LateBindingErrors) {
  auto q = create();
  int32_t id = 0;
  // Unknown names fail at lookup, before any invoke.
  EXPECT_EQ(q->getIDsOfNames("noSuchMember", id), DISP_E_UNKNOWNNAME);
  ASSERT_EQ(q->getIDsOfNames("MERGEPDF", id), S_OK);
  // The dispatch identifier of mergePDF is fixed; a client that caches it relies on this value.
  EXPECT_EQ(id, 0xF9);
  Variant result;
  ExcepInfo ex;
  std::vector<Variant> one = {Variant("a.pdf")};
  // mergePDF takes an input list and an output path, so a single argument is a count error and not
  // a type error.
  EXPECT_EQ(q->invoke(id, DISPATCH_METHOD, one, &result, &ex), DISP_E_BADPARAMCOUNT);
  ASSERT_EQ(q->getIDsOfNames("version", id), S_OK);
  std::vector<Variant> value = {Variant("x")};
  // version can only be read, so a put fails as member not found.
  EXPECT_EQ(q->invoke(id, DISPATCH_PROPERTYPUT, value, nullptr, &ex), DISP_E_MEMBERNOTFOUND);
  ASSERT_EQ(q->getIDsOfNames("openAtPage", id), S_OK);
  std::vector<Variant> text = {Variant("twelve")};
  // Text that converts to a number is accepted ("12" in PropertyRules); "twelve" does not convert
  // and fails as a type mismatch.
  EXPECT_EQ(q->invoke(id, DISPATCH_PROPERTYPUT, text, nullptr, &ex), DISP_E_TYPEMISMATCH);
  // An identifier that getIDsOfNames never hands out is rejected.
  EXPECT_EQ(q->invoke(0x1234, DISPATCH_PROPERTYGET, {}, &result, &ex), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(q->supportsErrorInfo(junctor::IID_IQuorel), S_OK);
}

TEST_F(Quorel, EarlyBindingThroughTheInterface) {
  Ref<junctor::IQuorel> q;
  // Early binding goes through the IQuorel vtable without name lookup.
  ASSERT_EQ(createInstance(junctor::CLSID_Quorel, junctor::IID_IQuorel, q.putVoid()), S_OK);
  ASSERT_EQ(q->put_openAtPage(4), S_OK);
  int32_t v = 0;
  ASSERT_EQ(q->get_openAtPage(&v), S_OK);
  EXPECT_EQ(v, 4);
  Ref<IDispatchObj> d;
  // The IDispatch taken from the same object sees the value set through IQuorel, so both
  // interfaces share one state.
  ASSERT_EQ(q->queryInterface(IID_IDispatch, d.putVoid()), S_OK);
  EXPECT_EQ(getProperty(d.get(), "openAtPage").i4(), 4);
  Ref<IUnknownObj> nothing;
  // A freshly made GUID cannot name any interface, so it must give E_NOINTERFACE.
  EXPECT_EQ(q->queryInterface(Guid::newGuid(), nothing.putVoid()), E_NOINTERFACE);
}

TEST_F(Quorel, MergesThroughTheObject) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::makePdf(work / "one.pdf", mt::pdf(3, 1));
  mt::makePdf(work / "two.pdf", mt::pdf(4, 2));
  auto q = create();
  putProperty(q.get(), "documentTitle", Variant("Through the object"));
  const std::string out = work / "merged.pdf";
  // An output it replaces keeps its mode.
  std::ofstream(out) << "an old version";
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
  // Entries are joined by '+', and parentheses select pages: pages 3 and 1 of one.pdf, then every
  // page of two.pdf.
  Variant rc = callMethod(q.get(), "mergePDF", {Variant(work / "one.pdf(3,1)+" + work / "two.pdf"), Variant(out)});
  ASSERT_EQ(rc.vt(), VT_I4);
  EXPECT_EQ(rc.i4(), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  // Two pages picked from one.pdf plus all of two.pdf's pages make six.
  EXPECT_EQ(mt::pageCount(out), 6);
  EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The console program is not there: the object now works in process.
  EXPECT_EQ(getProperty(q.get(), "MemoryUsage").i4(), 1);

  // Relative names are taken from the current directory.
  const fs::path old = fs::current_path();
  fs::current_path(work.path());
  // One page from each file gives the two pages checked below.
  Variant rel = callMethod(q.get(), "mergePDF", {Variant("two.pdf(1)+one.pdf(1)"), Variant("rel.pdf")});
  // The old directory is restored right after the call, before any checks run.
  fs::current_path(old);
  EXPECT_EQ(rel.i4(), 0);
  EXPECT_EQ(mt::pageCount(work / "rel.pdf"), 2);

  // A failing job is a successful call with the job's code.
  EXPECT_EQ(callMethod(q.get(), "mergePDF", {Variant(work / "missing.pdf"), Variant(out + "2")}).i4(), -201);
  // A failed job leaves no output file behind.
  EXPECT_FALSE(fs::exists(out + "2"));
}

// A list whose 0s ask for millions of pages fails at once in the host's
// process, with the job's code, instead of taking the host down.
TEST_F(Quorel, AListAskingForMillionsOfPagesFailsWithoutHarmToTheHost) {
  mt::makePdf(work / "g.pdf", mt::pdf(40, 1));
  std::string list = work / "g.pdf(";
  // 30000 repeats of "1,0," give 60000 list items, half of them 0, and end with a comma before
  // ')'.
  for (int i = 0; i < 30000; ++i) list += "1,0,";
  list += ")";
  auto q = create();
  const std::string out = work / "out.pdf";
  Variant rc = callMethod(q.get(), "mergePDF", {Variant(list), Variant(out)});
  ASSERT_EQ(rc.vt(), VT_I4);
  // Any negative job code passes; only failure matters here, not the exact code.
  EXPECT_LT(rc.i4(), 0);
  EXPECT_FALSE(fs::exists(out));
  // The object goes on working.
  EXPECT_EQ(callMethod(q.get(), "mergePDF", {Variant(work / "g.pdf(2)"), Variant(out)}).i4(), 0);
  EXPECT_EQ(mt::pageCount(out), 1);
}

TEST_F(Quorel, EncryptsWithThePasswordsSet) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::makePdf(work / "one.pdf", mt::pdf(2, 1));
  auto q = create();
  // Encryption is switched on separately from choosing the passwords and the type.
  putProperty(q.get(), "PDFEncrypt", Variant(true));
  putProperty(q.get(), "PDFUserPassword", Variant("\xC3\xBC" "ser"));  // "üser"
  putProperty(q.get(), "PDFOwnerPassword", Variant("owner"));
  // Set after the passwords: the key length in force at mergePDF decides.
  putProperty(q.get(), "PDFEncryptionType", Variant("aes256"));
  const std::string out = work / "enc.pdf";
  ASSERT_EQ(callMethod(q.get(), "mergePDF", {Variant(work / "one.pdf"), Variant(out)}).i4(), 0);
  // Opening succeeds with either password, the user password given in UTF-8.
  EXPECT_EQ(mt::qpdfCheck(out, "\xC3\xBC" "ser"), 0);
  EXPECT_EQ(mt::qpdfCheck(out, "owner"), 0);
  // A wrong password must make the check fail.
  EXPECT_NE(mt::qpdfCheck(out, "wrong"), 0);
}

// "rc4" names 128-bit RC4, never the 40-bit form: what qpdf reads from the
// output's Encrypt dictionary, with metadata encrypted (V 2, R 3) or left
// clear (crypt filters, V 4, R 4).
TEST_F(Quorel, Rc4IsTheKeyOf128Bits) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::makePdf(work / "one.pdf", mt::pdf(2, 1));
  const struct {
    bool encryptMeta;
    const char* v;
    const char* r;
  } cases[] = {{true, "2", "3"}, {false, "4", "4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encryptMeta ? "metadata encrypted" : "metadata clear");
    // A fresh object for each case keeps settings from carrying over between cases.
    auto q = create();
    putProperty(q.get(), "PDFEncrypt", Variant(true));
    putProperty(q.get(), "PDFEncryptMeta", Variant(c.encryptMeta));
    putProperty(q.get(), "PDFUserPassword", Variant("user"));
    putProperty(q.get(), "PDFOwnerPassword", Variant("owner"));
    putProperty(q.get(), "PDFEncryptionType", Variant("rc4"));
    const std::string out = work / "rc4.pdf";
    ASSERT_EQ(callMethod(q.get(), "mergePDF", {Variant(work / "one.pdf"), Variant(out)}).i4(), 0);
    EXPECT_EQ(mt::qpdfCheck(out, "user"), 0);
    std::string json;
    // With --json-key=encrypt, qpdf writes only the encryption part of its JSON output.
    ASSERT_EQ(mt::run("qpdf --password=user --json=2 --json-key=encrypt " + mt::shellQuote(out), &json), 0);
    const qjson::Value doc = qjson::parse(json);
    const qjson::Value* encrypt = doc.get("encrypt");
    // A missing encrypt or parameters object fails with the whole JSON shown.
    const qjson::Value* params = encrypt ? encrypt->get("parameters") : nullptr;
    ASSERT_NE(params, nullptr) << json;
    const std::pair<const char*, const char*> expected[] = {
        {"bits", "128"}, {"V", c.v}, {"R", c.r}, {"streammethod", "RC4"}, {"stringmethod", "RC4"}};
    for (const auto& [key, value] : expected) {
      const qjson::Value* v = params->get(key);
      ASSERT_NE(v, nullptr) << key << "\n" << json;
      // Values are compared as text, so the bit count is "128", not a number.
      EXPECT_EQ(v->text, value) << key;
    }
  }
}

TEST_F(Quorel, TwoObjectsOnTwoThreads) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::makePdf(work / "one.pdf", mt::pdf(6, 1));
  mt::makePdf(work / "two.pdf", mt::pdf(9, 2));
  // Each thread writes only its own slot, and the slots are read only after both joins.
  int32_t rc[2] = {-1, -1};
  // Each thread creates and uses its own object; no object is shared between the threads.
  auto job = [&](int i, std::string list) {
    auto q = create();
    // Object streams are on only for thread 1, so the two jobs run with different settings at the
    // same time.
    putProperty(q.get(), "createObjectStreams", Variant(i == 1));
    rc[i] = callMethod(q.get(), "mergePDF", {Variant(list), Variant(work / ("t" + std::to_string(i) + ".pdf"))}).i4();
  };
  std::thread t0(job, 0, work / "one.pdf+" + work / "two.pdf");
  // "9-1" selects two.pdf's pages from 9 down to 1; with one page of one.pdf, that makes the 10
  // pages checked below.
  std::thread t1(job, 1, work / "two.pdf(9-1)+" + work / "one.pdf(1)");
  t0.join();
  t1.join();
  EXPECT_EQ(rc[0], 0);
  EXPECT_EQ(rc[1], 0);
  // All of one.pdf's and two.pdf's pages together make 15.
  EXPECT_EQ(mt::pageCount(work / "t0.pdf"), 15);
  EXPECT_EQ(mt::pageCount(work / "t1.pdf"), 10);
}

// The object places its output by the console program's rule: a link that
// another user planted in a folder sticky and writable by all is not
// followed, and the file it leads to stays as it was.
TEST_F(Quorel, AnOutputLinkAnotherUserPlantedIsNotFollowed) {
  // Handing the link to another user needs root, so other users skip this test.
  if (geteuid() != 0) GTEST_SKIP() << "handing a link to another user needs root";
  mt::makePdf(work / "one.pdf", mt::pdf(1, 1));
  PlantedLink planted;
  // The link named out.pdf is planted in the working folder, and its path becomes the output.
  ASSERT_TRUE(planted.make(work.path().string(), "out.pdf"));
  auto q = create();
  // Any nonzero job code passes; the check below confirms the target was not written through the
  // link.
  EXPECT_NE(callMethod(q.get(), "mergePDF", {Variant(work / "one.pdf"), Variant(planted.link)}).i4(), 0);
  EXPECT_TRUE(planted.leftAsItWas());
}
