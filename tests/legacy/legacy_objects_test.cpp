// The legacy objects as a client of the old interface meets them: created by
// program identifier through the registration, with the merge library behind
// them, and compared member by member and job by job with the merge object.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "automation_registry.h"
#include "merge_fixtures.h"
#include "quorel_objects.h"

using namespace qauto;
namespace fs = std::filesystem;

namespace {

// Both paths hang off the build folder; SetUp loads them in the order merge library first, legacy
// second, and junctorLib and quorelLib rely on that order when they index libs.
const char* kQuorelLibrary = JT_BINARY_DIR "/legacy/libquorel.so";
const char* kJunctorLibrary = JT_BINARY_DIR "/merge/libjunctor.so";

using EntryFn = HRESULT (*)();

// Swaps the case of each letter, so "OpenAtPage" becomes "oPENaTpAGE". The cast to unsigned char
// keeps isupper defined for bytes above 127, which pass through unchanged.
std::string caseFlipped(std::string s) {
  for (char& c : s) c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
  return s;
}

// Each test gets fresh temporary folders and its own loaded copies of both libraries, so no
// registration or output outlives a test.
class Legacy : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable is set before any DllRegisterServer call, so the registration files land in
    // regDir. RegistrationNamesBothClasses reads quorel.reg from there.
    ASSERT_EQ(::setenv(kRegistrationDirEnv, regDir.path().c_str(), 1), 0);
    // The merge library is loaded and registered first, which makes libs[0] the merge library and
    // libs[1] the legacy library.
    for (const char* path : {kJunctorLibrary, kQuorelLibrary}) {
      // RTLD_LOCAL keeps each library's symbols private. Both export the same entry names, so each
      // one is looked up through its own handle.
      void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(lib, nullptr) << dlerror();
      libs.push_back(lib);
      // A failed assertion in SetUp ends SetUp and skips the test body. A library that cannot
      // register therefore fails every test without running it.
      ASSERT_EQ(entry(lib, "DllRegisterServer")(), S_OK);
    }
    // Clears any pending error info, so a later takeErrorInfo sees only what the test itself
    // caused.
    clearErrorInfo();
  }
  void TearDown() override {
    // Handles close in load order. unsetenv leaves the next test's SetUp to name its own folder.
    for (void* lib : libs) dlclose(lib);
    ::unsetenv(kRegistrationDirEnv);
  }
  // Every entry point called here takes no arguments and returns an HRESULT, so one cast type
  // serves all four.
  static EntryFn entry(void* lib, const char* name) { return reinterpret_cast<EntryFn>(dlsym(lib, name)); }
  void* quorelLib() const { return libs.at(1); }
  void* junctorLib() const { return libs.at(0); }

  // regDir holds only registration files; work holds each test's inputs and outputs.
  mt::TempDir regDir;
  mt::TempDir work;
  std::vector<void*> libs;
};

// A distinct value per member, so two members wired to one target member
// would read each other's values.
Variant distinctValue(const quorel::LegacyMember& m, int index) {
  // The text joins the member name and its row index, so no two members get the same string.
  // Booleans alternate on the index parity (index 3 gives TRUE, 4 gives FALSE). Integers are index
  // + 1, so row 0 gets 1, not 0.
  if (m.type == VT_BSTR) return Variant(Bstr(std::string(m.name) + " \xC3\xA4 \"q\" " + std::to_string(index)));
  if (m.type == VT_BOOL) return Variant::fromBool(index % 2 ? VARIANT_TRUE : VARIANT_FALSE);
  return Variant(int32_t{index + 1});
}

}  // namespace

TEST_F(Legacy, RegistrationNamesBothClasses) {
  // SetUp wrote this file when the legacy library registered. The checks cover both program
  // identifiers, the section header of the Junctor class id and the type library version.
  const std::string text = mt::readFile(regDir / "quorel.reg");
  EXPECT_NE(text.find("ProgID=Quorel.Junctor"), std::string::npos);
  EXPECT_NE(text.find("ProgID=Quorel.Partiva"), std::string::npos);
  EXPECT_NE(text.find("[" + quorel::CLSID_Junctor.toString() + "]"), std::string::npos);
  EXPECT_NE(text.find("TypeLibVersion=4.4"), std::string::npos);
}

TEST_F(Legacy, DispatchIdentifiersInAnyCase) {
  auto j = createObject("Quorel.Junctor");
  for (const auto& m : quorel::junctorMembers()) {
    // Each member must resolve to its own dispid both under its own name and under the
    // case-flipped form.
    for (const std::string& name : {std::string(m.name), caseFlipped(m.name)}) {
      int32_t id = 0;
      ASSERT_EQ(j->getIDsOfNames(name, id), S_OK) << name;
      EXPECT_EQ(id, m.dispid) << name;
    }
  }
  int32_t id = 0;
  // Members the old interface never had are unknown here.
  for (const char* name : {"MemoryUsage", "PDFVersion", "fileToAttach", "createPortfolio", "hideToolbar2"})
    EXPECT_EQ(j->getIDsOfNames(name, id), DISP_E_UNKNOWNNAME) << name;
  // The object must declare error-info support for its typed interface, which the later
  // E_UNEXPECTED cases depend on to carry descriptions.
  EXPECT_EQ(j->supportsErrorInfo(quorel::IID_IJunctor), S_OK);
}

// Puts followed by gets through the legacy object give what the same puts and
// gets give on the merge object under the new names.
TEST_F(Legacy, EveryMemberRoundTripsLikeTheTarget) {
  auto legacy = createObject("Quorel.Junctor");
  // The merge object is created under its own program identifier, not through the legacy one, so
  // it serves as the reference.
  auto direct = createObject("Junctor.Quorel");
  auto rows = quorel::junctorMembers();
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& m = rows[i];
    // Only writable members that pass through unconverted are written. Members with a conversion
    // keep their initial values and are checked separately in the read loop.
    if (!(m.access & ACCESS_PUT) || m.conversion != quorel::Conversion::None) continue;
    // The row index i is used even when earlier rows were skipped, so values stay distinct across
    // all written members.
    const Variant v = distinctValue(m, static_cast<int>(i));
    putProperty(legacy.get(), m.name, v);
    // Each row pairs the old name (name) with the target's setter name (putName) and getter name
    // (getName).
    putProperty(direct.get(), m.putName, v);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& m = rows[i];
    if (m.access & ACCESS_METHOD) continue;
    SCOPED_TRACE(m.name);
    if (m.conversion == quorel::Conversion::TextIntStrict) continue;  // fails on an empty layout
    const Variant got = getProperty(legacy.get(), m.name);
    // A TextIntZero member was never written in the first loop, so its text is still empty and
    // must read as 0.
    if (m.conversion == quorel::Conversion::TextIntZero) {
      EXPECT_EQ(got.i4(), 0);
      continue;
    }
    Variant want;
    // The target's value is converted to the legacy type first, because the target may hold text
    // where the legacy member holds a number (pageLayout takes "2" where PageLayout takes 2).
    ASSERT_EQ(changeType(getProperty(direct.get(), m.getName), m.type, want), S_OK);
    if (m.type == VT_BOOL) {
      // A legacy boolean must be exactly VARIANT_TRUE or VARIANT_FALSE; any other nonzero value
      // fails.
      EXPECT_TRUE(got.boolVal() == VARIANT_TRUE || got.boolVal() == VARIANT_FALSE);
      const bool negated = m.conversion == quorel::Conversion::Negate;
      // Negate rows invert the value: when the target reads true the legacy member must read
      // false. Other rows must match.
      EXPECT_EQ(got.boolVal() != 0, (want.boolVal() != 0) != negated);
    } else {
      // Comparing the type, the integer and the string covers both integer and string members in
      // one branch.
      EXPECT_EQ(got.vt(), want.vt());
      EXPECT_EQ(got.i4(), want.i4());
      EXPECT_EQ(got.bstr(), want.bstr());
    }
  }
}

TEST_F(Legacy, SpecialMembersOfTheMergeInterface) {
  Ref<quorel::IJunctor> j;
  // Requesting IID_IJunctor gives the typed interface, so its accessors are called directly rather
  // than through invoke.
  ASSERT_EQ(createInstanceByProgId("Quorel.Junctor", quorel::IID_IJunctor, j.putVoid()), S_OK);

  int32_t layout = 77;
  EXPECT_EQ(j->get_PageLayout(&layout), E_UNEXPECTED);  // the merge object's layout text starts empty
  // The failed get leaves the out parameter untouched, so 77 survives.
  EXPECT_EQ(layout, 77);
  // A negative layout round-trips just like a positive one.
  for (int32_t v : {2, -3}) {
    ASSERT_EQ(j->put_PageLayout(v), S_OK);
    ASSERT_EQ(j->get_PageLayout(&layout), S_OK);
    EXPECT_EQ(layout, v);
  }
  int32_t mode = 9;
  ASSERT_EQ(j->get_PageMode(&mode), S_OK);
  // Unlike PageLayout, PageMode reads 0 with S_OK on a fresh object.
  EXPECT_EQ(mode, 0);

  struct NegatedCase {
    VariantBool put;
    VariantBool createPage;
  };
  // Three cases: VARIANT_TRUE, plain 1 and 0. Plain 1 counts as true, so it also turns page
  // bookmarks off, while 0 turns them on.
  for (const auto& c : {NegatedCase{VARIANT_TRUE, VARIANT_FALSE}, NegatedCase{1, VARIANT_FALSE},
                        NegatedCase{0, VARIANT_TRUE}}) {
    ASSERT_EQ(j->put_noPageBookmarks(c.put), S_OK);
    // Both out parameters are seeded with 5, so a getter that wrote nothing would fail the checks.
    VariantBool create = 5, no = 5;
    ASSERT_EQ(j->get_CreatePageBookmarks(&create), S_OK);
    ASSERT_EQ(j->get_noPageBookmarks(&no), S_OK);
    EXPECT_EQ(create, c.createPage);
    // noPageBookmarks always reads back as the normalized opposite of CreatePageBookmarks, even
    // after a put of 1.
    EXPECT_EQ(no, c.createPage == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE);
  }

  ASSERT_EQ(j->put_OpenMagnification(150), S_OK);
  ASSERT_EQ(j->put_OpenAtPage(3), S_OK);
  // Zoom -1 and page 0 return S_OK but leave the stored 150 and 3 in place, as the reads below
  // show.
  EXPECT_EQ(j->put_OpenMagnification(-1), S_OK);
  EXPECT_EQ(j->put_OpenAtPage(0), S_OK);
  int32_t zoom = 0, page = 0;
  ASSERT_EQ(j->get_OpenMagnification(&zoom), S_OK);
  ASSERT_EQ(j->get_OpenAtPage(&page), S_OK);
  EXPECT_EQ(zoom, 150);
  EXPECT_EQ(page, 3);
  // 0 (the input's own zoom) is a value like any other, and is forwarded.
  ASSERT_EQ(j->put_OpenMagnification(100), S_OK);
  ASSERT_EQ(j->put_OpenMagnification(0), S_OK);
  // Seeded with -1, so a read that wrote nothing cannot pass as 0.
  zoom = -1;
  ASSERT_EQ(j->get_OpenMagnification(&zoom), S_OK);
  EXPECT_EQ(zoom, 0);

  Bstr version;
  ASSERT_EQ(j->get_version(&version), S_OK);
  // rfind with position 0 returning 0 is a prefix test: the version must start with "4.4 build ".
  EXPECT_EQ(version.rfind("4.4 build ", 0), 0u);

  // A failing job is a successful call carrying the merge's code.
  int32_t ret = 0;
  const std::string out = work / "never.pdf";
  // The first argument is the input list and the second the output path. The missing input makes
  // the job fail inside the merge, not in the call.
  ASSERT_EQ(j->MergePDF(work / "missing.pdf", out, &ret), S_OK);
  EXPECT_LT(ret, 0);
  // No output file is left behind by the failed job.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Legacy, LateBoundMistakesNeverReachTheTarget) {
  auto j = createObject("Quorel.Junctor");
  int32_t id = 0;
  ASSERT_EQ(j->getIDsOfNames("OpenAtPage", id), S_OK);
  ExcepInfo ex;
  std::vector<Variant> text = {Variant("twelve")};
  // Text put to an integer property is refused with a type mismatch.
  EXPECT_EQ(j->invoke(id, DISPATCH_PROPERTYPUT, text, nullptr, &ex), DISP_E_TYPEMISMATCH);
  std::vector<Variant> two = {Variant(1), Variant(2)};
  // Two arguments to a property put give DISP_E_BADPARAMCOUNT.
  EXPECT_EQ(j->invoke(id, DISPATCH_PROPERTYPUT, two, nullptr, &ex), DISP_E_BADPARAMCOUNT);
  // OpenAtPage still reads 1 after both refused puts, so neither value was stored.
  EXPECT_EQ(getProperty(j.get(), "OpenAtPage").i4(), 1);
  ASSERT_EQ(j->getIDsOfNames("MergePDF", id), S_OK);
  Variant result;
  std::vector<Variant> one = {Variant("a.pdf")};
  // MergePDF needs both an input and an output; one argument is refused before any merge runs.
  EXPECT_EQ(j->invoke(id, DISPATCH_METHOD, one, &result, &ex), DISP_E_BADPARAMCOUNT);
  // A layout text holding format characters is data.
  ASSERT_EQ(j->getIDsOfNames("PageLayout", id), S_OK);
  // A failing get through invoke returns DISP_E_EXCEPTION and fills ex. The HRESULT goes into
  // scode, the quoted empty text into the description and the legacy program identifier into
  // source.
  EXPECT_EQ(j->invoke(id, DISPATCH_PROPERTYGET, {}, &result, &ex), DISP_E_EXCEPTION);
  EXPECT_EQ(ex.scode, E_UNEXPECTED);
  EXPECT_EQ(ex.description, "'' is not a valid integer value");
  EXPECT_EQ(ex.source, "Quorel.Junctor");
}

TEST_F(Legacy, CreationFailsWithoutItsTarget) {
  // Unregistering the merge library removes the Junctor.Quorel registration from regDir, so the
  // legacy object has no target to create.
  ASSERT_EQ(entry(junctorLib(), "DllUnregisterServer")(), S_OK);
  Ref<IDispatchObj> obj;
  EXPECT_EQ(createInstanceByProgId("Quorel.Junctor", IID_IDispatch, obj.putVoid()), E_UNEXPECTED);
  // The failed creation leaves obj null.
  EXPECT_FALSE(obj);
  // The cause reaches the client: the target's program identifier.
  ErrorInfo info;
  // takeErrorInfo must return the info left by the failed creation.
  ASSERT_TRUE(takeErrorInfo(info));
  // ... and the folder searched for it.
  const std::string searched = ": no registration file in " + regDir.path().string() + " names it (the folder " +
                               kRegistrationDirEnv + " names, else " + kSystemRegistrationDir + ")";
  // The description quotes the target's identifier, Junctor.Quorel, rather than the one the client
  // asked for.
  EXPECT_EQ(info.description, "Invalid class string, ProgID: \"Junctor.Quorel\"" + searched);
  try {
    createObject("Quorel.Junctor");
    FAIL() << "creation must fail";
  } catch (const AutomationError& e) {
    // createObject puts its own layer in front: the E_UNEXPECTED text with the requested
    // identifier, followed by the target's message.
    EXPECT_EQ(e.what(), "Catastrophic failure, ProgID: \"Quorel.Junctor\": Invalid class string, ProgID: "
                        "\"Junctor.Quorel\"" + searched);
  }
  // The text the creation raises names the program identifier.
  try {
    quorel::createJunctor();
    FAIL() << "creation must fail";
  } catch (const AutomationError& e) {
    // Calling quorel::createJunctor directly gives only the inner message, without the outer
    // layer.
    EXPECT_EQ(e.what(), "Invalid class string, ProgID: \"Junctor.Quorel\"" + searched);
  }

  // A registration that names a library file that is not there.
  {
    // Restores a Junctor.Quorel registration by hand, but points InprocServer at a library file
    // that was never created.
    std::ofstream reg(regDir / "junctor.reg");
    reg << "[{6E3B2C1A-4F5D-4A8B-9C21-7D0E5F3A9B14}]\nProgID=Junctor.Quorel\nInprocServer=" << (work / "gone.so")
        << "\nThreadingModel=Free\nTypeLib={3D8F1A65-2C47-4B9E-A513-6E0C7B2F48D9}\nTypeLibVersion=4.4\n";
  }
  // Creation still fails with E_UNEXPECTED, now because the library cannot be loaded.
  EXPECT_EQ(createInstanceByProgId("Quorel.Junctor", IID_IDispatch, obj.putVoid()), E_UNEXPECTED);
  EXPECT_FALSE(obj);
  // ... names the library and why it cannot be loaded.
  try {
    createObject("Quorel.Junctor");
    FAIL() << "creation must fail";
  } catch (const AutomationError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Catastrophic failure, ProgID: \"Quorel.Junctor\": Class not registered, ProgID: "
                         "\"Junctor.Quorel\": cannot load the library ",
                         0),
              0u)
        << text;
    // The missing library's path must appear in the text after the fixed prefix, alongside the
    // loader's reason.
    EXPECT_NE(text.find(work / "gone.so"), std::string::npos) << text;
  }
}

// Jobs set up through the old names give the outputs the same jobs give
// through the merge object under the new names.
TEST_F(Legacy, MergesLikeTheMergeObject) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  // The first pdf argument is the page count (TwoObjectsMergeOnTwoThreads relies on it), so a has
  // 3 pages and a title; b has 2.
  mt::PdfSpec a = mt::pdf(3, 1, true);
  a.title = "First";
  mt::makePdf(work / "a.pdf", a);
  mt::makePdf(work / "b.pdf", mt::pdf(2, 2, true));
  // One line in this file gives the bookmarks job a single new bookmark to create.
  std::ofstream(work / "marks.txt") << "Chapter\n";

  struct Setting {
    const char* legacyName;
    const char* newName;
    // Old and new values are kept separate because they differ in type or meaning: PageLayout 2
    // against pageLayout "2", and noPageBookmarks false against createPageBookmarks true.
    Variant legacyValue;
    Variant newValue;
  };
  struct Job {
    const char* label;
    std::vector<Setting> settings;
    // The password that opens the outputs for checking. It is empty where a job sets only an owner
    // password, as in RC4-40.
    std::string password;
  };
  const Job jobs[] = {
      {"document and viewer settings",
       {{"DocumentTitle", "documentTitle", Variant("T\xC3\xAFtle"), Variant("T\xC3\xAFtle")},
        {"DocumentAuthor", "documentAuthor", Variant("A"), Variant("A")},
        {"DocumentSubject", "documentSubject", Variant("S"), Variant("S")},
        {"DocumentKeywords", "documentKeywords", Variant("K"), Variant("K")},
        {"DocumentCreator", "documentCreator", Variant("C"), Variant("C")},
        {"HideToolbar", "hideToolbar", Variant(true), Variant(true)},
        {"HideMenuBar", "hideMenuBar", Variant(true), Variant(true)},
        {"HideWindowUI", "hideWindowUI", Variant(true), Variant(true)},
        {"FitWindow", "fitWindow", Variant(true), Variant(true)},
        {"CenterWindow", "centerWindow", Variant(true), Variant(true)},
        {"PageLayout", "pageLayout", Variant(2), Variant("2")},
        {"PageMode", "pageMode", Variant(2), Variant("2")},
        {"OpenAtPage", "openAtPage", Variant(2), Variant(2)},
        {"OpenMagnification", "openMagnification", Variant(150), Variant(150)}},
       ""},
      {"bookmarks",
       {{"CreateNewBookmarks", "createNewBookmarks", Variant(true), Variant(true)},
        {"BookmarksFile", "bookmarksFile", Variant(work / "marks.txt"), Variant(work / "marks.txt")},
        {"noPageBookmarks", "createPageBookmarks", Variant(false), Variant(true)},
        {"fixBookmarkZoomLevel", "fixBookmarkZoomLevel", Variant(true), Variant(true)}},
       ""},
      {"removals",
       {{"noOriginalBookmarks", "noOriginalBookmarks", Variant(true), Variant(true)},
        {"removeAnnotations", "removeAnnotations", Variant(true), Variant(true)},
        {"removeAcroForms", "removeAcroForms", Variant(true), Variant(true)},
        {"removePageLabels", "removePageLabels", Variant(true), Variant(true)},
        {"removeLayers", "removeLayers", Variant(true), Variant(true)},
        {"removeArticleThreads", "removeArticleThreads", Variant(true), Variant(true)}},
       ""},
      {"AES-256 with metadata in clear",
       {{"PDFEncrypt", "PDFEncrypt", Variant(true), Variant(true)},
        {"PDFUserPassword", "PDFUserPassword", Variant("u\xC3\xBC"), Variant("u\xC3\xBC")},
        {"PDFOwnerPassword", "PDFOwnerPassword", Variant("own"), Variant("own")},
        {"PDFPermissions", "PDFPermissions", Variant("print"), Variant("print")},
        {"PDFEncryptionType", "PDFEncryptionType", Variant("aes256"), Variant("aes256")},
        {"PDFEncryptMetaData", "PDFEncryptMeta", Variant(false), Variant(false)}},
       "u\xC3\xBC"},
      {"RC4-40", {{"PDFEncrypt", "PDFEncrypt", Variant(true), Variant(true)},
                  {"PDFOwnerPassword", "PDFOwnerPassword", Variant("o"), Variant("o")},
                  {"PDFEncryptionType", "PDFEncryptionType", Variant("40"), Variant("40")}},
       ""},
      {"AES-128", {{"PDFEncrypt", "PDFEncrypt", Variant(true), Variant(true)},
                   {"PDFUserPassword", "PDFUserPassword", Variant("x"), Variant("x")},
                   {"PDFEncryptionType", "PDFEncryptionType", Variant("aes"), Variant("aes")}},
       "x"},
  };
  // Both objects get this exact input string, so any difference in the outputs comes from the
  // settings.
  const std::string inputs = work / "a.pdf" + "+" + work / "b.pdf(2,1)";
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.label);
    // Fresh objects for each job keep one job's settings from leaking into the next.
    auto legacy = createObject("Quorel.Junctor");
    auto direct = createObject("Junctor.Quorel");
    for (const auto& s : job.settings) {
      putProperty(legacy.get(), s.legacyName, s.legacyValue);
      putProperty(direct.get(), s.newName, s.newValue);
    }
    // Both output files are overwritten by every job.
    const std::string outLegacy = work / "legacy.pdf", outDirect = work / "direct.pdf";
    EXPECT_EQ(callMethod(legacy.get(), "MergePDF", {Variant(inputs), Variant(outLegacy)}).i4(), 0);
    EXPECT_EQ(callMethod(direct.get(), "mergePDF", {Variant(inputs), Variant(outDirect)}).i4(), 0);
    // Only the legacy output gets the structural check; the lines below compare it with the direct
    // output.
    EXPECT_EQ(mt::qpdfCheck(outLegacy, job.password), 0);
    EXPECT_EQ(mt::renderPages(outLegacy, job.password), mt::renderPages(outDirect, job.password));
    EXPECT_EQ(mt::outlineTitles(outLegacy, job.password), mt::outlineTitles(outDirect, job.password));
    // Catalog, Info and encryption as qpdf reads them; the IDs and dates differ.
    const std::string cmd = "qpdf --json=2 --json-key=encrypt --json-key=qpdf --password=" +
                            mt::shellQuote(job.password) + " ";
    // The script prints the encrypt section, then, sorted by key, each object whose dictionary is
    // the catalog, the encrypt dictionary or one without /Type, has one of the listed keys, and is
    // not the trailer, a page tree node or a filtered stream.
    const std::string strip =
        " | python3 -c \"import json,sys; d=json.load(sys.stdin); o=d['qpdf'][1]; "
        "print(json.dumps(d['encrypt'], sort_keys=True)); "
        "[print(k, json.dumps(v, sort_keys=True)) for k,v in sorted(o.items()) "
        "if isinstance(v.get('value'), dict) and any(x in v['value'] for x in "
        "('/Type','/Title','/Producer','/EncryptMetadata')) and v['value'].get('/Type') in "
        "(None,'/Catalog','/Encrypt') and '/Kids' not in v['value'] "
        "and k!='trailer' and not v['value'].get('/Filter')] \"";
    std::string a, b;
    // Both runs must exit 0 before their texts are compared.
    ASSERT_EQ(mt::run(cmd + mt::shellQuote(outLegacy) + strip, &a), 0);
    ASSERT_EQ(mt::run(cmd + mt::shellQuote(outDirect) + strip, &b), 0);
    // Empties the text inside the quotes after each date key, so "/ModDate": "xyz" becomes
    // "/ModDate": "". The search resumes one character past the match.
    auto dropDates = [](std::string s) {
      for (const char* key : {"\"/CreationDate\": \"", "\"/ModDate\": \""}) {
        for (size_t p = s.find(key); p != std::string::npos; p = s.find(key, p + 1)) {
          const size_t start = p + std::strlen(key);
          s.erase(start, s.find('"', start) - start);
        }
      }
      return s;
    };
    // Guards the comparison: if the filter kept nothing, two empty texts would compare equal.
    EXPECT_NE(a.find("/Catalog"), std::string::npos);
    EXPECT_EQ(dropDates(a), dropDates(b));
  }
}

// Forwarded to a merge object on the console route, a value holding a NUL
// stays one value: a title takes no option along into the program (both
// inputs stay), and an output name holding one is refused.
TEST_F(Legacy, ANulInAForwardedValueStaysInItsValue) {
  const char* program = JT_BINARY_DIR "/cli/junctorline";
  if (!mt::haveTool("qpdf") || !std::filesystem::exists(program)) GTEST_SKIP() << "qpdf and junctorline are needed";
  mt::TempDir install;
  std::filesystem::create_directories(install.path() / "cmdLine");
  // The program is reached through a symlink in the install folder's cmdLine, which the config
  // below names.
  std::filesystem::create_symlink(program, install.path() / "cmdLine" / "junctorline");
  // PATH ends with a slash, and JUNCTOR_CONFIG points the merge object at this file.
  std::ofstream(install / "junctor.conf") << "[Junctor]\nPATH=" << install.path().string() << "/\n";
  ASSERT_EQ(::setenv("JUNCTOR_CONFIG", (install / "junctor.conf").c_str(), 1), 0);
  mt::makePdf(work / "a.pdf", mt::pdf(3, 1));
  mt::makePdf(work / "b.pdf", mt::pdf(2, 2));
  auto j = createObject("Quorel.Junctor");
  // Appending the char '\0' to a std::string keeps it in the string, so the value carries text
  // past the NUL.
  putProperty(j.get(), "DocumentTitle", Variant(Bstr(std::string("Harmless") + '\0' + "-delaftermerging")));
  const std::string inputs = work / "a.pdf+" + work / "b.pdf";
  EXPECT_EQ(callMethod(j.get(), "MergePDF", {Variant(inputs), Variant(work / "out.pdf")}).i4(), 0);
  // 5 pages is 3 + 2, so both inputs were merged and neither was deleted by the text after the
  // NUL.
  EXPECT_EQ(mt::pageCount(work / "out.pdf"), 5);
  EXPECT_NE(callMethod(j.get(), "MergePDF",
                       {Variant(inputs), Variant(Bstr(work / "two.pdf" + '\0' + "-delaftermerging"))})
                .i4(),
            0);
  // A nonzero return alone is not enough: no output may appear under the part of the name before
  // the NUL.
  EXPECT_FALSE(std::filesystem::exists(work / "two.pdf"));
  EXPECT_TRUE(std::filesystem::exists(work / "a.pdf"));
  EXPECT_TRUE(std::filesystem::exists(work / "b.pdf"));
  ::unsetenv("JUNCTOR_CONFIG");
}

TEST_F(Legacy, TwoObjectsMergeOnTwoThreads) {
  mt::makePdf(work / "one.pdf", mt::pdf(2, 1));
  mt::makePdf(work / "two.pdf", mt::pdf(3, 2));
  // The -9 sentinels make the checks fail if a thread never stores its code.
  int32_t codes[2] = {-9, -9};
  // Each thread writes only its own slot, codes[i], so the two threads never write the same
  // element.
  auto job = [&](int i) {
    auto j = createObject("Quorel.Junctor");
    const std::string in = i == 0 ? work / "one.pdf" : work / "two.pdf";
    // Each input is merged with itself: 2 + 2 gives 4 pages and 3 + 3 gives 6.
    codes[i] = callMethod(j.get(), "MergePDF", {Variant(in + "+" + in), Variant(work / ("t" + std::to_string(i) + ".pdf"))}).i4();
  };
  std::thread a(job, 0), b(job, 1);
  a.join();
  b.join();
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 0);
  // The return codes are checked in every case; the page counts only where qpdf exists.
  if (mt::haveTool("qpdf")) {
    EXPECT_EQ(mt::pageCount(work / "t0.pdf"), 4);
    EXPECT_EQ(mt::pageCount(work / "t1.pdf"), 6);
  }
}

TEST_F(Legacy, LibraryIsForwardingOnly) {
  if (!mt::haveTool("nm") || !mt::haveTool("readelf")) GTEST_SKIP() << "binutils are needed";
  std::string exports, needed, all;
  // awk keeps defined text, data, bss and weak symbols from the dynamic table and prints their
  // names. Exactly the four entry points must remain, in nm's sorted order.
  ASSERT_EQ(mt::run("nm -D --defined-only " + mt::shellQuote(kQuorelLibrary) + " | awk '$2 ~ /[TDBW]/ {print $3}'",
                    &exports), 0);
  EXPECT_EQ(exports, "DllCanUnloadNow\nDllGetClassObject\nDllRegisterServer\nDllUnregisterServer\n");
  ASSERT_EQ(mt::run("readelf -d " + mt::shellQuote(kQuorelLibrary), &needed), 0);
  // No dynamic-section line may mention either target library, so the legacy library does not link
  // to them directly.
  EXPECT_EQ(needed.find("junctor"), std::string::npos);
  EXPECT_EQ(needed.find("partiva"), std::string::npos);
  // The demangled list of all defined symbols must contain neither name.
  ASSERT_EQ(mt::run("nm -C --defined-only " + mt::shellQuote(kQuorelLibrary), &all), 0);
  EXPECT_EQ(all.find("TPDFReader"), std::string::npos);
  EXPECT_EQ(all.find("TPDFWriter"), std::string::npos);

  auto canUnload = entry(quorelLib(), "DllCanUnloadNow");
  {
    auto j = createObject("Quorel.Junctor");
    // While a legacy object is alive, DllCanUnloadNow must refuse with S_FALSE.
    EXPECT_EQ(canUnload(), S_FALSE);
  }
  // Leaving the scope releases the object, and unloading is allowed again.
  EXPECT_EQ(canUnload(), S_OK);
}
