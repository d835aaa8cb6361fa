// Late binding of the six classes, their registration, and the password
// cases of openPDF.
#include <filesystem>
#include <functional>

#include "info_fixtures.h"
#include "scrutar_object.h"

using namespace qauto;
using it::InfoTest;

namespace {

// How checkTable probes each member: M members are only resolved by name and never invoked, and
// IDX members get a single index argument of 1 on their property get. R and RW rows are treated
// alike there; only ValueObjectsRoundTrip writes the RW rows.
enum Kind { R, RW, M, IDX };
// One expected row of a dispatch table: the name to resolve, the DISPID it must resolve to, and
// the VarType a property get must return. For M rows the type is never checked, because checkTable
// skips invoking them.
struct Member {
  const char* name;
  int32_t dispid;
  VarType type;
  Kind kind;
};

// DISPIDs of the main object run without gaps from 0xC9 to 0xF7. MainObjectMembers also relies on
// every non-M row here refusing a put, including the indexed collections.
const Member kQuorel[] = {
    {"version", 0xC9, VT_BSTR, R},          {"versionMinor", 0xCA, VT_I4, R},
    {"versionMajor", 0xCB, VT_I4, R},       {"versionBUILD", 0xCC, VT_BSTR, R},
    {"hideToolbar", 0xCD, VT_BOOL, R},      {"hideMenuBar", 0xCE, VT_BOOL, R},
    {"hideWindowUI", 0xCF, VT_BOOL, R},     {"fitWindow", 0xD0, VT_BOOL, R},
    {"centerWindow", 0xD1, VT_BOOL, R},     {"openMagnification", 0xD2, VT_I4, R},
    {"openAtPage", 0xD3, VT_I4, R},         {"pageLayout", 0xD4, VT_I4, R},
    {"pageMode", 0xD5, VT_I4, R},           {"documentTitle", 0xD6, VT_BSTR, R},
    {"documentSubject", 0xD7, VT_BSTR, R},  {"documentKeywords", 0xD8, VT_BSTR, R},
    {"documentAuthor", 0xD9, VT_BSTR, R},   {"documentCreator", 0xDA, VT_BSTR, R},
    {"documentProducer", 0xDB, VT_BSTR, R}, {"isLinearized", 0xDC, VT_BOOL, R},
    {"isPDFA", 0xDD, VT_BOOL, R},           {"isTagged", 0xDE, VT_BOOL, R},
    {"hasAcroForms", 0xDF, VT_BOOL, R},     {"hasBookmarks", 0xE0, VT_BOOL, R},
    {"hasMetadata", 0xE1, VT_BOOL, R},      {"Metadata", 0xE2, VT_BSTR, R},
    {"isEncrypted", 0xE3, VT_BOOL, R},      {"PDFEncryptionType", 0xE4, VT_BSTR, R},
    {"PDFPermissions", 0xE5, VT_BSTR, R},   {"hasOpenPassword", 0xE6, VT_BOOL, R},
    {"onlyAttachmentsEncrypted", 0xE7, VT_BOOL, R},
    {"isMetadataEncrypted", 0xE8, VT_BOOL, R},
    {"isSigned", 0xE9, VT_BOOL, R},         {"PDFVersion", 0xEA, VT_BSTR, R},
    {"PDFExtensionLevel", 0xEB, VT_BSTR, R}, {"FontCount", 0xEC, VT_I4, R},
    {"Fonts", 0xED, VT_DISPATCH, IDX},      {"PageCount", 0xEE, VT_I4, R},
    {"Pages", 0xEF, VT_DISPATCH, IDX},      {"creationDate", 0xF0, VT_BSTR, R},
    {"modifiedDate", 0xF1, VT_BSTR, R},     {"openPDF", 0xF2, VT_I4, M},
    {"closePDF", 0xF3, VT_EMPTY, M},        {"getImageInfo", 0xF4, VT_I4, M},
    {"getImageWidthHeight", 0xF5, VT_I4, M}, {"BookmarkCount", 0xF6, VT_I4, R},
    {"Bookmark", 0xF7, VT_DISPATCH, IDX},
};
// The value classes number their members from 0xC9 as well, so a DISPID only means something
// together with its class. Every row is RW, so each one is written and read back.
const Member kFont[] = {{"FontType", 0xC9, VT_BSTR, RW}, {"Embedded", 0xCA, VT_BOOL, RW},
                        {"Subset", 0xCB, VT_BOOL, RW},   {"Encoding", 0xCC, VT_BSTR, RW},
                        {"Name", 0xCD, VT_BSTR, RW}};
const Member kPage[] = {{"Rotation", 0xC9, VT_I4, RW}, {"MediaBox", 0xCA, VT_DISPATCH, RW},
                        {"CropBox", 0xCB, VT_DISPATCH, RW}};
// Shared by Scrutar.MediaBox and Scrutar.CropBox, which must expose identical members.
const Member kBox[] = {{"Left", 0xC9, VT_R4, RW}, {"Top", 0xCA, VT_R4, RW},
                       {"Right", 0xCB, VT_R4, RW}, {"Bottom", 0xCC, VT_R4, RW}};
const Member kBookmark[] = {{"Title", 0xC9, VT_BSTR, RW}, {"Dest", 0xCA, VT_BSTR, RW},
                            {"Prev", 0xCB, VT_I4, RW},    {"Next", 0xCC, VT_I4, RW},
                            {"First", 0xCD, VT_I4, RW},   {"Last", 0xCE, VT_I4, RW},
                            {"objNum", 0xCF, VT_I4, RW},  {"Parent", 0xD0, VT_I4, RW}};

// Even positions go to lower case and odd positions to upper case, so "version" becomes "vErSiOn".
// This makes an exact-case lookup table fail the second getIDsOfNames check in checkTable.
std::string mixedCase(std::string s) {
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i % 2 ? std::toupper(s[i]) : std::tolower(s[i]));
  return s;
}

class Binding : public InfoTest {
 protected:
  // Every name resolves in any letter case; every get returns its type.
  void checkTable(IDispatchObj* obj, std::span<const Member> table) {
    // For each row, both the exact name and its mixed-case form must give the table's DISPID. Then
    // every non-method member must answer a property get with S_OK and the listed VarType, even on
    // a freshly created object with no document.
    for (const Member& m : table) {
      SCOPED_TRACE(m.name);
      int32_t id = 0;
      ASSERT_EQ(obj->getIDsOfNames(m.name, id), S_OK);
      EXPECT_EQ(id, m.dispid);
      ASSERT_EQ(obj->getIDsOfNames(mixedCase(m.name), id), S_OK);
      EXPECT_EQ(id, m.dispid);
      // Methods are only bound by name here; their argument-count rules are tested by direct
      // invokes in MainObjectMembers.
      if (m.kind == M) continue;
      Variant out;
      ExcepInfo ex;
      std::vector<Variant> args;
      // A collection get without its index is DISP_E_BADPARAMCOUNT, so one index is always passed.
      // Index 1 on an empty object must still return VT_DISPATCH rather than an error.
      if (m.kind == IDX) args.push_back(Variant(1));
      ASSERT_EQ(obj->invoke(m.dispid, DISPATCH_PROPERTYGET, args, &out, &ex), S_OK);
      EXPECT_EQ(out.vt(), m.type);
    }
    // An unknown name must be rejected outright, not mapped to some default DISPID.
    int32_t id = 0;
    EXPECT_EQ(obj->getIDsOfNames("noSuchMember", id), DISP_E_UNKNOWNNAME);
  }
};

}  // namespace

TEST_F(Binding, MainObjectMembers) {
  auto q = create();
  // No document is open, so this checks that every get already has a typed default value.
  checkTable(q.get(), kQuorel);
  // Every property is read-only; counts are checked.
  for (const Member& m : kQuorel) {
    // Every property refuses a put with DISP_E_MEMBERNOTFOUND, whatever the value, and the
    // collections included. Only the four M rows are skipped.
    if (m.kind == M) continue;
    Variant v(1);
    EXPECT_EQ(q->invoke(m.dispid, DISPATCH_PROPERTYPUT, std::span<Variant>(&v, 1), nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND)
        << m.name;
  }
  Variant out;
  // 0xED is Fonts: zero indices and two indices both give DISP_E_BADPARAMCOUNT.
  EXPECT_EQ(q->invoke(0xED, DISPATCH_PROPERTYGET, {}, &out, nullptr), DISP_E_BADPARAMCOUNT);
  std::vector<Variant> two{Variant(1), Variant(2)};
  EXPECT_EQ(q->invoke(0xED, DISPATCH_PROPERTYGET, two, &out, nullptr), DISP_E_BADPARAMCOUNT);
  std::vector<Variant> text{Variant("one")};
  // 0xEF is Pages: a string index is not converted to a number but gives DISP_E_TYPEMISMATCH.
  EXPECT_EQ(q->invoke(0xEF, DISPATCH_PROPERTYGET, text, &out, nullptr), DISP_E_TYPEMISMATCH);
  std::vector<Variant> none;
  // 0xF2 is openPDF: both no argument and three arguments are a bad count. PasswordTable shows
  // that one argument (the file) and two (file and password) are accepted.
  EXPECT_EQ(q->invoke(0xF2, DISPATCH_METHOD, none, &out, nullptr), DISP_E_BADPARAMCOUNT);
  std::vector<Variant> three{Variant("a"), Variant("b"), Variant("c")};
  EXPECT_EQ(q->invoke(0xF2, DISPATCH_METHOD, three, &out, nullptr), DISP_E_BADPARAMCOUNT);
  // openPDF with one argument opens an unprotected file.
  EXPECT_EQ(open(q.get(), write("plain.pdf", it::makeDoc({}))), 0);
  // A return of 0 from openPDF means the file opened; the built document has one page.
  EXPECT_EQ(get(q.get(), "PageCount").i4(), 1);
}

// A host calling by name learns from the error which member it got wrong:
// the status's own text comes first, then the name as the host spelled it.
TEST_F(Binding, CallerErrorsNameTheMember) {
  auto q = create();
  auto page = create("Scrutar.Page");
  // Each case is called through a by-name helper that must throw AutomationError. Its hr, what()
  // and ExcepInfo description must all match. For example, "pagecount" resolves despite its case,
  // but the put fails, and the text keeps the caller's spelling "pagecount".
  const struct {
    const char* what;
    std::function<void()> call;
    HRESULT hr;
    std::string text;
  } cases[] = {
      {"unknown name", [&] { get(q.get(), "noSuchMember"); }, DISP_E_UNKNOWNNAME, "Unknown name: noSuchMember"},
      {"put of a read-only property", [&] { putProperty(q.get(), "pagecount", Variant(2)); }, DISP_E_MEMBERNOTFOUND,
       "Member not found: pagecount"},
      {"put value of the wrong type", [&] { putProperty(page.get(), "Rotation", Variant("ninety")); },
       DISP_E_TYPEMISMATCH, "Type mismatch: Rotation"},
      {"index of the wrong type", [&] { getProperty(q.get(), "Pages", {Variant("one")}); }, DISP_E_TYPEMISMATCH,
       "Type mismatch: Pages"},
      {"method without its argument", [&] { callMethod(q.get(), "openPDF", {}); }, DISP_E_BADPARAMCOUNT,
       "Invalid number of parameters: openPDF"},
      {"collection without its index", [&] { get(q.get(), "Fonts"); }, DISP_E_BADPARAMCOUNT,
       "Invalid number of parameters: Fonts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      // Reached only if the helper returned normally, which counts as a failure.
      ADD_FAILURE() << "the call must fail";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.hr, c.hr);
      EXPECT_EQ(std::string(e.what()), c.text);
      EXPECT_EQ(e.info.description, c.text);
    }
  }
  // The object is still usable after each.
  EXPECT_EQ(open(q.get(), write("plain.pdf", it::makeDoc({}))), 0);
  // A failed call leaves no state behind that blocks a later open or read.
  EXPECT_EQ(get(q.get(), "PageCount").i4(), 1);
}

TEST_F(Binding, ValueObjectsRoundTrip) {
  // Each creatable value class with the table it must match; both box classes use kBox.
  struct Class {
    const char* progId;
    std::span<const Member> table;
  } classes[] = {{"Scrutar.Font", kFont},         {"Scrutar.Page", kPage},
                 {"Scrutar.MediaBox", kBox},      {"Scrutar.CropBox", kBox},
                 {"Scrutar.Bookmark", kBookmark}};
  for (const auto& c : classes) {
    SCOPED_TRACE(c.progId);
    auto obj = create(c.progId);
    // Fresh objects must already resolve every name and return each declared type before any put.
    checkTable(obj.get(), c.table);
    for (const Member& m : c.table) {
      SCOPED_TRACE(m.name);
      // Each row is written and read back according to its type. VT_DISPATCH rows (a Page's boxes)
      // fall to the default case; PageBoxes covers them.
      switch (m.type) {
        case VT_BSTR:
          // The string holds multi-byte UTF-8 sequences and must come back with exactly the same
          // bytes.
          putProperty(obj.get(), m.name, Variant("Gr\xC3\xBC\xC3\x9F" "e"));
          EXPECT_EQ(getProperty(obj.get(), m.name).bstr(), "Gr\xC3\xBC\xC3\x9F" "e");
          break;
        case VT_BOOL:
          putProperty(obj.get(), m.name, Variant(1));  // any non-zero value reads True
          EXPECT_EQ(getProperty(obj.get(), m.name).boolVal(), VARIANT_TRUE);
          // Writing false after true shows that a put can clear the flag, not only set it.
          putProperty(obj.get(), m.name, Variant(false));
          EXPECT_EQ(getProperty(obj.get(), m.name).boolVal(), VARIANT_FALSE);
          break;
        case VT_I4:
          putProperty(obj.get(), m.name, Variant(-725));  // stored as given, not normalised
          EXPECT_EQ(getProperty(obj.get(), m.name).i4(), -725);
          break;
        case VT_R4:
          // 12.75 is exact in binary, so the float read must match exactly.
          putProperty(obj.get(), m.name, Variant(12.75f));
          EXPECT_FLOAT_EQ(getProperty(obj.get(), m.name).r4(), 12.75f);
          // An integer put into an R4 property is converted, so 3 reads back as 3.0.
          putProperty(obj.get(), m.name, Variant(3));
          EXPECT_FLOAT_EQ(getProperty(obj.get(), m.name).r4(), 3.0f);
          break;
        default: break;
      }
      // Every non-string property, box properties included, rejects a string value with
      // DISP_E_TYPEMISMATCH. BSTR rows are not given this case.
      if (m.type != VT_BSTR) {
        Variant bad("not a value");
        EXPECT_EQ(obj->invoke(m.dispid, DISPATCH_PROPERTYPUT, std::span<Variant>(&bad, 1), nullptr, nullptr),
                  DISP_E_TYPEMISMATCH);
      }
    }
  }
}

// A Page's boxes: its own children on get, copies on put, zeros at start.
TEST_F(Binding, PageBoxes) {
  // A new page starts with Rotation 0 and two boxes whose four sides all read 0.
  auto page = create("Scrutar.Page");
  EXPECT_EQ(getProperty(page.get(), "Rotation").i4(), 0);
  Variant mb = getProperty(page.get(), "MediaBox");
  ASSERT_NE(mb.dispatch(), nullptr);
  for (const char* side : {"Left", "Top", "Right", "Bottom"}) EXPECT_EQ(getProperty(mb.dispatch(), side).r4(), 0.0f);
  // Repeated gets return the same pointer, so the box is the page's own child. A put through that
  // pointer therefore shows on the next read from the page.
  EXPECT_EQ(getProperty(page.get(), "MediaBox").dispatch(), mb.dispatch());
  putProperty(mb.dispatch(), "Right", Variant(5));
  EXPECT_FLOAT_EQ(getProperty(getProperty(page.get(), "MediaBox").dispatch(), "Right").r4(), 5.0f);

  // A separately created MediaBox set to 1.5, 2, 3 and 4, then put into the page.
  auto box = create("Scrutar.MediaBox");
  putProperty(box.get(), "Left", Variant(1.5f));
  putProperty(box.get(), "Top", Variant(2));
  putProperty(box.get(), "Right", Variant(3));
  putProperty(box.get(), "Bottom", Variant(4));
  // The put copies the four values into the page's existing child instead of keeping the given
  // object.
  putProperty(page.get(), "MediaBox", Variant(box.get()));
  Variant after = getProperty(page.get(), "MediaBox");
  EXPECT_EQ(after.dispatch(), mb.dispatch());  // still the page's own child
  EXPECT_FLOAT_EQ(getProperty(after.dispatch(), "Left").r4(), 1.5f);
  EXPECT_FLOAT_EQ(getProperty(after.dispatch(), "Bottom").r4(), 4.0f);
  putProperty(box.get(), "Left", Variant(9));  // the given box is not kept
  EXPECT_FLOAT_EQ(getProperty(after.dispatch(), "Left").r4(), 1.5f);

  // A CropBox put takes a CropBox; a MediaBox or a Font is a type mismatch;
  // no object changes nothing.
  Variant crop = getProperty(page.get(), "CropBox");
  auto font = create("Scrutar.Font");
  // 0xCB is CropBox. The object's class matters, not just that it is a dispatch, so a MediaBox is
  // refused as well as a Font or an integer.
  for (Variant bad : {Variant(box.get()), Variant(font.get()), Variant(7)}) {
    EXPECT_EQ(page->invoke(0xCB, DISPATCH_PROPERTYPUT, std::span<Variant>(&bad, 1), nullptr, nullptr),
              DISP_E_TYPEMISMATCH);
  }
  // 0xCA is MediaBox. A null dispatch gives DISP_E_EXCEPTION, with the failing scode and text
  // reported through the passed ExcepInfo.
  Variant nil(static_cast<IDispatchObj*>(nullptr));
  ExcepInfo ex;
  EXPECT_EQ(page->invoke(0xCA, DISPATCH_PROPERTYPUT, std::span<Variant>(&nil, 1), nullptr, &ex), DISP_E_EXCEPTION);
  EXPECT_TRUE(failed(ex.scode));
  EXPECT_FALSE(ex.description.empty());
  // Neither the type mismatches nor the null put changed the page's MediaBox, which still holds
  // the copied 1.5.
  EXPECT_FLOAT_EQ(getProperty(after.dispatch(), "Left").r4(), 1.5f);
}

TEST_F(Binding, RegistrationFileHasSixClasses) {
  // The registration file is matched against the canonical library path, so a relative or
  // symlinked path written into it would not count.
  const std::string text = mt::readFile(regDir / "scrutar.reg");
  const std::string lib = std::filesystem::canonical(it::kLibrary).string();
  size_t sections = 0;
  // Each search restarts one character past the previous hit, so every InprocServer line is
  // counted exactly once.
  for (size_t p = 0; (p = text.find("InprocServer=" + lib + "\n", p)) != std::string::npos; ++p) ++sections;
  // Six InprocServer lines, one per class whose ProgID is checked below.
  EXPECT_EQ(sections, 6u);
  for (const char* id : {"Scrutar.Quorel", "Scrutar.Font", "Scrutar.Page", "Scrutar.MediaBox", "Scrutar.CropBox",
                         "Scrutar.Bookmark"})
    EXPECT_NE(text.find(std::string("ProgID=") + id + "\n"), std::string::npos) << id;
  // The type library version and the threading model must both appear somewhere in the file.
  EXPECT_NE(text.find("TypeLibVersion=4.4"), std::string::npos);
  EXPECT_NE(text.find("ThreadingModel=Free"), std::string::npos);
}

// The library shows its four entry points and nothing of the engine inside.
TEST_F(Binding, ExportsOnlyTheEntryPoints) {
  if (!mt::haveTool("nm")) GTEST_SKIP() << "nm missing";
  std::string out;
  // nm lists only defined dynamic symbols, awk keeps the name column, and sort fixes the order.
  // Any extra exported symbol makes the string differ.
  ASSERT_EQ(mt::run("nm -D --defined-only " + mt::shellQuote(it::kLibrary) + " | awk '{print $3}' | sort", &out), 0);
  EXPECT_EQ(out, "DllCanUnloadNow\nDllGetClassObject\nDllRegisterServer\nDllUnregisterServer\n");
}

// Each class unregistered in turn: the member that needs it fails cleanly
// with error information and works again, once, after registration.
TEST_F(Binding, UnregisteredValueClasses) {
  // One page with two fonts and an outline with two top-level items, so FontCount and
  // BookmarkCount are 2 once the classes are registered again.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 10 10] >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /A 4 0 R /B 5 0 R >> >> >>");
  b.obj(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  b.obj(10, "<< /Type /Outlines /First 11 0 R /Last 12 0 R >>");
  b.obj(11, "<< /Title (A) /Parent 10 0 R /Next 12 0 R >>");
  b.obj(12, "<< /Title (B) /Parent 10 0 R /Prev 11 0 R >>");
  const std::string file = write("reg.pdf", b.finish());
  // countAfter is -1 for the indexed Pages rows, which only check for a non-nil object afterwards.
  struct Case {
    const char* progId;
    const char* member;
    HRESULT hr;
    int32_t countAfter;
  } cases[] = {
      {"Scrutar.Font", "FontCount", REGDB_E_CLASSNOTREG, 2},
      {"Scrutar.Bookmark", "BookmarkCount", REGDB_E_CLASSNOTREG, 2},
      {"Scrutar.Page", "Pages", REGDB_E_CLASSNOTREG, -1},
      {"Scrutar.MediaBox", "Pages", E_UNEXPECTED, -1},
      {"Scrutar.CropBox", "Pages", E_UNEXPECTED, -1},
  };
  // Each case opens the file first, with every class still registered, so the failure comes from
  // the member that creates the value objects.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progId);
    auto q = create();
    ASSERT_EQ(open(q.get(), file), 0);
    // A missing Font, Bookmark or Page class is reported as REGDB_E_CLASSNOTREG. A missing box
    // class surfaces through Pages as E_UNEXPECTED.
    unregisterClass(c.progId);
    const bool indexed = std::string(c.member) == "Pages";
    try {
      if (indexed) item(q.get(), c.member, 1);
      else get(q.get(), c.member);
      ADD_FAILURE() << "the member must fail";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.hr, c.hr);
      EXPECT_FALSE(e.info.description.empty());
      // The error source names the main object's ProgID, not the missing class.
      EXPECT_EQ(e.info.source, "Scrutar.Quorel");
    }
    // Registering again restores all classes on the same, still open, object.
    ASSERT_EQ(call("DllRegisterServer"), S_OK);
    if (indexed) {
      EXPECT_NE(item(q.get(), c.member, 1).dispatch(), nullptr);
    } else {
      // Reading the count twice must give 2 both times: the failed attempt left no partial list,
      // and a repeat read adds nothing.
      EXPECT_EQ(get(q.get(), c.member).i4(), c.countAfter);
      EXPECT_EQ(get(q.get(), c.member).i4(), c.countAfter);
    }
  }
  // With the main class gone, lookup by ProgID fails with CO_E_CLASSSTRING, while lookup by CLSID
  // fails with REGDB_E_CLASSNOTREG.
  unregisterClass("Scrutar.Quorel");
  Ref<IDispatchObj> none;
  EXPECT_EQ(createInstanceByProgId("Scrutar.Quorel", IID_IDispatch, none.putVoid()), CO_E_CLASSSTRING);
  EXPECT_EQ(createInstance(scrutar::CLSID_Quorel, IID_IDispatch, none.putVoid()), REGDB_E_CLASSNOTREG);
}

// The outline walk raises on a damaged object: the member fails, the facts
// stay as they were, and the next open of the same file still works.
TEST_F(Binding, FailedOutlineGatheringChangesNothing) {
  // Item 11's action is object 12, which makeDocWithBrokenObject damages; the title comes from
  // object 13.
  it::DocSpec d;
  d.catalogExtra = "/Outlines 10 0 R /PageMode /UseOutlines";
  d.trailerExtra = "/Info 13 0 R";
  d.extra = {{10, "<< /Type /Outlines /First 11 0 R /Last 11 0 R >>"},
             {11, "<< /Title (A) /Parent 10 0 R /A 12 0 R >>"},
             {13, "<< /Title (Kept) >>"}};
  const std::string file = write("badoutline.pdf", it::makeDocWithBrokenObject(d, 12));
  auto q = create();
  ASSERT_EQ(open(q.get(), file), 0);
  // The outline walk runs on the BookmarkCount read, and its failure text mentions "not
  // supported".
  try {
    get(q.get(), "BookmarkCount");
    FAIL() << "the outline walk must fail";
  } catch (const AutomationError& e) {
    EXPECT_TRUE(failed(e.hr));
    EXPECT_NE(std::string(e.what()).find("not supported"), std::string::npos) << e.what();
  }
  // These facts do not depend on the failed walk. pageMode 2 corresponds to /UseOutlines in the
  // catalog.
  EXPECT_EQ(get(q.get(), "documentTitle").bstr(), "Kept");
  EXPECT_EQ(get(q.get(), "pageMode").i4(), 2);
  EXPECT_EQ(get(q.get(), "hasBookmarks").boolVal(), VARIANT_TRUE);
  // Opening the same file again succeeds, so the failed walk did not leave the object unusable.
  EXPECT_EQ(open(q.get(), file), 0);
  EXPECT_EQ(get(q.get(), "documentTitle").bstr(), "Kept");
}

// Passwords: each handler with the user, the owner, a wrong and no password,
// and an empty user password left out and given as "".
TEST_F(Binding, PasswordTable) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  it::DocSpec d;
  d.trailerExtra = "/Info 10 0 R";
  d.extra = {{10, "<< /Title (Secret) >>"}};
  const std::string plain = write("plain.pdf", it::makeDoc(d));
  // args follow "--encrypt U O" on the qpdf command line. type is the expected PDFEncryptionType,
  // and r56 marks revisions 5 and 6.
  struct Handler {
    const char* name;
    const char* args;  // after "--encrypt U O"
    const char* type;
    bool r56;
  } handlers[] = {
      {"rc4-40", "40", "40", false},
      {"rc4-128", "128 --use-aes=n", "rc4", false},
      {"aes-128", "128 --use-aes=y", "aes", false},
      {"aes-256-r5", "256 --force-R5", "aes256", true},
      {"aes-256-r6", "256", "aes256", true},
  };
  // One object serves every open, so each try also checks that an open replaces the earlier
  // document's facts.
  auto q = create();
  int n = 0;
  for (const auto& h : handlers) {
    // Each handler is tried with the user password "user" and with an empty user password.
    for (bool emptyUser : {false, true}) {
      SCOPED_TRACE(std::string(h.name) + (emptyUser ? " empty user password" : ""));
      const std::string user = emptyUser ? "" : "user";
      // n makes a distinct output file per handler and case. shellQuote keeps an empty user
      // password as a real empty argument for qpdf.
      const std::string out = it::qpdfTransform(
          plain, work / ("enc" + std::to_string(n++) + ".pdf"),
          "--allow-weak-crypto --encrypt " + mt::shellQuote(user) + " owner " + h.args + " --");
      // An empty path means qpdf failed to write the file.
      ASSERT_FALSE(out.empty());
      // Example for the wrong password: with user password "user" openPDF returns 22 and
      // hasOpenPassword is true; with an empty user password it returns 0 and hasOpenPassword is
      // false.
      struct Try {
        const char* what;
        bool given;
        std::string password;
        int32_t ret;
        bool hasOpenPassword;
      };
      // An empty user password opens the file, whatever password opens
      // nothing, in every revision.
      std::vector<Try> tries = {
          {"owner", true, "owner", 0, h.r56},
          {"wrong", true, "wrong", emptyUser ? 0 : 22, !emptyUser},
          {"left out", false, "", emptyUser ? 0 : 22, !emptyUser},
      };
      // The fourth try supplies the real user password, which is "" in the empty-user case.
      if (emptyUser) tries.push_back({"empty", true, "", 0, false});
      else tries.push_back({"user", true, "user", 0, false});
      for (const auto& t : tries) {
        SCOPED_TRACE(t.what);
        // Opening an unencrypted file without a title first means a failed open shows that file's
        // empty title, not the earlier Secret one.
        ASSERT_EQ(open(q.get(), write("other.pdf", it::makeDoc({}))), 0);
        const int32_t ret = t.given ? open(q.get(), out, t.password) : open(q.get(), out);
        EXPECT_EQ(ret, t.ret);
        // isEncrypted is read even after a failed open, so it must be set before the password
        // check decides the outcome.
        EXPECT_EQ(get(q.get(), "isEncrypted").boolVal(), VARIANT_TRUE);
        EXPECT_EQ(get(q.get(), "hasOpenPassword").boolVal(), toVariantBool(t.hasOpenPassword));
        // Title, handler type, permissions and page count are checked only after a successful
        // open.
        if (ret == 0) {
          EXPECT_EQ(get(q.get(), "documentTitle").bstr(), "Secret");
          EXPECT_EQ(get(q.get(), "PDFEncryptionType").bstr(), h.type);
          EXPECT_EQ(get(q.get(), "PDFPermissions").bstr(), "pcsaiedq");
          EXPECT_EQ(get(q.get(), "PageCount").i4(), 1);
        } else {
          EXPECT_EQ(get(q.get(), "documentTitle").bstr(), "");  // the earlier document's
        }
      }
    }
  }
}

// Permission letters of P, on files whose strings and streams are not
// encrypted (only attachments are), so any password opens them.
TEST_F(Binding, PermissionLetters) {
  // Example: -8 clears only bits 1 to 3, and losing the print bit (value 4) also drops q even
  // though bit 12 is set. -1852 clears every right except print and bit 12, giving "pq".
  struct Case {
    int32_t p;
    const char* letters;
  } cases[] = {{-44, "psiedq"}, {-3904, ""}, {-4, "pcsaiedq"}, {-1852, "pq"},
               // high-quality printing is never allowed without printing
               {-8, "csaied"}, {-1856, ""}};
  auto q = create();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p);
    // O and U are 32 filler bytes. StrF and StmF are Identity, so only embedded files use StdCF.
    const std::string pad(32, 'x');
    it::DocSpec d;
    // A fixed file ID is given in the trailer.
    d.trailerExtra = "/Encrypt 10 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
    d.extra = {{10, "<< /Filter /Standard /V 4 /R 4 /Length 128 /P " + std::to_string(c.p) + " /O (" + pad +
                        ") /U (" + pad +
                        ") /StrF /Identity /StmF /Identity /EFF /StdCF /CF << /StdCF << /CFM /AESV2 >> >> >>"}};
    // Each case gets its own file name, so no earlier file is overwritten.
    ASSERT_EQ(open(q.get(), write("perm" + std::to_string(n++) + ".pdf", it::makeDoc(d))), 0);
    EXPECT_EQ(get(q.get(), "PDFPermissions").bstr(), c.letters);
    // /CFM /AESV2 on the embedded-file filter is reported as type "aes".
    EXPECT_EQ(get(q.get(), "onlyAttachmentsEncrypted").boolVal(), VARIANT_TRUE);
    EXPECT_EQ(get(q.get(), "PDFEncryptionType").bstr(), "aes");
  }
}

// Revision 2 (40-bit RC4) defines only the four low rights: filling in
// follows annotating, extracting for accessibility follows copying,
// assembling follows changing, high-quality printing follows printing.
// qpdf writes each file with one right denied.
TEST_F(Binding, PermissionLettersOfRevisionTwo) {
  // Skipped when qpdf is not installed, as it writes every file here.
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::string plain = write("plain.pdf", it::makeDoc({}));
  struct Case {
    const char* restriction;
    const char* letters;
  } cases[] = {
      {"", "pcsaiedq"},
      {"--print=n", "csaied"},
      {"--modify=n", "psaieq"},
      {"--extract=n", "pcaidq"},
      {"--annotate=n", "pcsedq"},
      {"--print=n --modify=n --extract=n --annotate=n", ""},
  };
  auto q = create();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restriction);
    // The quoted '' is an empty user password, so openPDF without a password opens each file. A
    // 40-bit key gives revision 2.
    const std::string out = it::qpdfTransform(plain, work / ("r2-" + std::to_string(n++) + ".pdf"),
                                              std::string("--allow-weak-crypto --encrypt '' owner 40 ") +
                                                  c.restriction + " --");
    ASSERT_FALSE(out.empty());
    // Each case must open with no password given.
    ASSERT_EQ(open(q.get(), out), 0);
    EXPECT_EQ(get(q.get(), "PDFEncryptionType").bstr(), "40");
    // Each denied right removes two letters, e.g. --print=n drops p and q, and denying all four
    // leaves "".
    EXPECT_EQ(get(q.get(), "PDFPermissions").bstr(), c.letters);
  }
}
