/*
 * Implements the split object that clients drive by name. TQuorel keeps a TSPLITparams block, the
 * route flag and the two passwords; its getters and setters read or write these, each through
 * guard. Calls by name go through getIDsOfNames and invoke to the kMembers table, which binds each
 * name and dispatch identifier to a member. Initialize restores the defaults and looks up the
 * console program's folder, which is kept process-wide in moduleValues. splitPDF encodes the
 * passwords into the parameters, then runs the console program or, failing that, splits in
 * process.
 */
#include "partiva_object.h"

#include <optional>
#include <stdexcept>

#include "automation_members.h"
#include "automation_registry.h"
#include "codepage.h"
#include "config.h"
#include "pdf_crypt.h"
#include "pdf_split.h"
#include "split_console.h"
#include "split_spec.h"
#include "temp_files.h"

namespace partiva {

using namespace qauto;

namespace {

// Process-wide values of this library (its own, beside the merge library's).
qmembers::TModuleValues moduleValues;

class TQuorel final : public ObjectBase<IQuorel> {
 public:
  void Initialize();

  HRESULT getIDsOfNames(std::string_view name, int32_t& dispid) override;
  HRESULT invoke(int32_t dispid, uint16_t flags, std::span<Variant> args, Variant* result,
                 ExcepInfo* excep) override;
  HRESULT supportsErrorInfo(const Guid& iid) override { return iid == IID_IQuorel ? S_OK : S_FALSE; }

  HRESULT get_MemoryUsage(int32_t* v) override {
    // The memory mode plus 2 while the console route is chosen, so a put of 3 reads back as 3
    // (memUsage 1, console route), and after a put of 4 it reads back as the bare mode, 0 or 1.
    return guard([&] { *v = sParams.memUsage + (useCmdLine ? 2 : 0); });
  }
  // 0/1 the memory mode; 2/3 the console route with mode value-2; 4 the
  // in-process route, mode kept; anything else changes nothing.
  HRESULT put_MemoryUsage(int32_t v) override {
    return guard([&] {
      if (v == 0 || v == 1) {
        sParams.memUsage = v;
      } else if (v == 2 || v == 3) {
        useCmdLine = true;
        sParams.memUsage = v - 2;
      } else if (v == 4) {
        useCmdLine = false;
      }
    });
  }
  HRESULT get_version(Bstr* v) override {
    // Built from the split version numbers and the module build number, which the library's load
    // sets and its unload clears to empty.
    return guard([&] { *v = qmembers::versionText(kSplitVersionMajor, kSplitVersionMinor, moduleBuildNumber()); });
  }
  HRESULT get_versionMinor(int32_t* v) override { return guard([&] { *v = kSplitVersionMinor; }); }
  HRESULT get_versionMajor(int32_t* v) override { return guard([&] { *v = kSplitVersionMajor; }); }
  HRESULT get_versionBUILD(Bstr* v) override { return guard([&] { *v = moduleBuildNumber(); }); }
  HRESULT get_PDFEncryptionType(Bstr* v) override {
    // Derived from the key length and the AES flag together; the put parses the text back into
    // both fields.
    return guard([&] { *v = qmembers::encryptionTypeText(sParams.encryptKeyLength, sParams.aes); });
  }
  HRESULT put_PDFEncryptionType(const Bstr& v) override {
    return guard([&] { qmembers::putEncryptionType(v, sParams.encryptKeyLength, sParams.aes); });
  }
  // Kept as given; they are encoded only when splitPDF runs, with the key length current then, so
  // the encryption type may be set before or after them.
  HRESULT get_PDFUserPassword(Bstr* v) override { return guard([&] { *v = _userPwd; }); }
  HRESULT put_PDFUserPassword(const Bstr& v) override { return guard([&] { _userPwd = v; }); }
  HRESULT get_PDFOwnerPassword(Bstr* v) override { return guard([&] { *v = _ownerPwd; }); }
  HRESULT put_PDFOwnerPassword(const Bstr& v) override { return guard([&] { _ownerPwd = v; }); }
  HRESULT splitPDF(const Bstr& inFile, const Bstr& outPath, int32_t* retVal) override;

// Each macro use makes a get_/put_ pair named after the member, reading or writing the named
// TSPLITparams field.
#define BOOL_FIELD(member, field) QMEMBERS_BOOL_FIELD(sParams, member, field)
#define INT_FIELD(member, field) QMEMBERS_INT_FIELD(sParams, member, field)
#define TEXT_FIELD(member, field) QMEMBERS_TEXT_FIELD(sParams, member, field)
#define BYTES_FIELD(member, field) QMEMBERS_BYTES_FIELD(sParams, member, field)

  BOOL_FIELD(hideToolbar, hideToolbar)
  BOOL_FIELD(hideMenuBar, hideMenuBar)
  BOOL_FIELD(hideWindowUI, hideWindowUI)
  INT_FIELD(openMagnification, openMagn)
  INT_FIELD(openAtPage, openAtPage)
  BOOL_FIELD(fitWindow, fitWindow)
  BOOL_FIELD(centerWindow, centerWindow)
  TEXT_FIELD(documentTitle, docTitle)
  TEXT_FIELD(documentSubject, docSubject)
  TEXT_FIELD(documentKeywords, docKeywords)
  TEXT_FIELD(documentAuthor, docAuthor)
  TEXT_FIELD(documentCreator, originTool)
  BYTES_FIELD(pageLayout, pageLayout)
  BYTES_FIELD(pageMode, pageMode)
  BOOL_FIELD(Linearize, Lin)
  BOOL_FIELD(preservePDFA, preservePDFA)
  BOOL_FIELD(keepModDate, keepModDate)
  TEXT_FIELD(PDFPassword, User)
  BOOL_FIELD(PDFEncrypt, encrypt)
  BYTES_FIELD(PDFPermissions, perms)
  BOOL_FIELD(PDFEncryptOnlyAttachments, encryptOnlyAttachments)
  BOOL_FIELD(PDFEncryptMeta, encryptMeta)
  BOOL_FIELD(removeAnnotations, removeAnnotations)
  BOOL_FIELD(removeAcroForms, removeAcroForms)
  BOOL_FIELD(removePageLabels, removePageLabels)
  BOOL_FIELD(removeArticleThreads, removeArticleThreads)
  BOOL_FIELD(removeTaggedInfo, removeTaggedInfo)
  BOOL_FIELD(removeNamedDestinations, removeNamedDests)
  BOOL_FIELD(removeLayers, removeLayers)
  BOOL_FIELD(removeEmbeddedFiles, removeEmbeddedFiles)
  BOOL_FIELD(removeBookmarks, removeOutlines)
  BOOL_FIELD(createObjectStreams, COS)
  BOOL_FIELD(splitByBookmarks, BkSplit)
  INT_FIELD(bkLevel, BkLevel)
  BOOL_FIELD(nameByBk, BkNames)
  TEXT_FIELD(bookmarkToExtract, BkToExtract)
  TEXT_FIELD(bookmarkToExtractFileName, BkOutputFileName)
  TEXT_FIELD(replChar, replChar)
  BOOL_FIELD(fixLinks, FixLinks)
  TEXT_FIELD(linkFormat, LinksFormat)
  HRESULT get_pages(Bstr* v) override { return guard([&] { *v = ansiToUnicode(sParams.pages); }); }
  // The console program's -p reads the same numbers: a text it refuses is
  // refused here, so no route splits by other parts than asked.
  HRESULT put_pages(const Bstr& v) override {
    return guard([&] {
      // An empty text is taken and clears the list, as a client does before switching to a split
      // by bookmarks.
      if (!v.empty() && !isPageCountList(v)) throw std::runtime_error(pageCountListRefusal("pages", v));
      // Stored as ANSI text; get_pages converts it back to Unicode.
      sParams.pages = unicodeToAnsi(v);
    });
  }
  BYTES_FIELD(PDFVersion, Ver)
#undef BOOL_FIELD
#undef INT_FIELD
#undef TEXT_FIELD
#undef BYTES_FIELD

 private:
  // Every member's body runs through guardMember under this object's program identifier and
  // interface, so a throw such as put_pages' refusal ends as that member's failed HRESULT.
  template <class F>
  HRESULT guard(F&& body) {
    return guardMember(kProgId, IID_IQuorel, "IQuorel", body);
  }

  // The settings both routes use: zeroed here, then refilled by initSplitParams in Initialize.
  TSPLITparams sParams{};
  // The console route is tried first; splitPDF turns it off when no program is found or it cannot
  // be started, and only a MemoryUsage of 2 or 3 turns it back on.
  bool useCmdLine = true;
  Bstr _userPwd;
  Bstr _ownerPwd;
};

// The late-binding table: names, dispatch identifiers and types of IQuorel.
// Members shared with the merge interface keep its identifiers.
using E = MemberEntry<IQuorel>;
// RW gives a property whose getter and setter take the same type; RWS is the text form with a
// const Bstr& setter; RO has a getter only.
#define RW(T, name, id) propRW<IQuorel, T, &IQuorel::get_##name, T, &IQuorel::put_##name>(#name, id)
#define RWS(name, id) propRW<IQuorel, Bstr, &IQuorel::get_##name, const Bstr&, &IQuorel::put_##name>(#name, id)
#define RO(T, name, id) propR<IQuorel, T, &IQuorel::get_##name>(#name, id)

// No two entries share a dispatch identifier, and the order here is not the identifier order
// (pageLayout, 0xD0, follows 0xDA).
const E kMembers[] = {
    RW(int32_t, MemoryUsage, 0xF8),
    RO(Bstr, version, 0xC9),
    RO(int32_t, versionMinor, 0xCA),
    RO(int32_t, versionMajor, 0xCB),
    RO(Bstr, versionBUILD, 0xCC),
    RW(VariantBool, hideToolbar, 0xCD),
    RW(VariantBool, hideMenuBar, 0xCE),
    RW(VariantBool, hideWindowUI, 0xCF),
    RW(int32_t, openMagnification, 0xD1),
    RW(int32_t, openAtPage, 0xD2),
    RW(VariantBool, fitWindow, 0xD3),
    RW(VariantBool, centerWindow, 0xD4),
    RWS(documentTitle, 0xD6),
    RWS(documentSubject, 0xD7),
    RWS(documentKeywords, 0xD8),
    RWS(documentAuthor, 0xD9),
    RWS(documentCreator, 0xDA),
    RWS(pageLayout, 0xD0),
    RWS(pageMode, 0xD5),
    RW(VariantBool, Linearize, 0xDB),
    RW(VariantBool, preservePDFA, 0xDC),
    RW(VariantBool, keepModDate, 0xFE),
    RWS(PDFPassword, 0xDD),
    RW(VariantBool, PDFEncrypt, 0xDE),
    RWS(PDFEncryptionType, 0xDF),
    RWS(PDFUserPassword, 0xE0),
    RWS(PDFOwnerPassword, 0xE1),
    RWS(PDFPermissions, 0xE2),
    RW(VariantBool, PDFEncryptOnlyAttachments, 0xE4),
    RW(VariantBool, PDFEncryptMeta, 0xE3),
    RW(VariantBool, removeAnnotations, 0xE5),
    RW(VariantBool, removeAcroForms, 0xE6),
    RW(VariantBool, removePageLabels, 0xE7),
    RW(VariantBool, removeArticleThreads, 0xE8),
    RW(VariantBool, removeTaggedInfo, 0xE9),
    RW(VariantBool, removeNamedDestinations, 0xEA),
    RW(VariantBool, removeLayers, 0xEB),
    RW(VariantBool, removeEmbeddedFiles, 0xEC),
    RW(VariantBool, removeBookmarks, 0xED),
    RW(VariantBool, createObjectStreams, 0xF5),
    RW(VariantBool, splitByBookmarks, 0xEE),
    RW(int32_t, bkLevel, 0xEF),
    RW(VariantBool, nameByBk, 0xF0),
    RWS(bookmarkToExtract, 0xF1),
    RWS(bookmarkToExtractFileName, 0xF2),
    RWS(replChar, 0xF3),
    RW(VariantBool, fixLinks, 0xF4),
    RWS(linkFormat, 0xF6),
    RWS(pages, 0xF7),
    E{"splitPDF", 0xF9, ACCESS_METHOD, VT_I4, nullptr, nullptr, &textPairMethodThunk<IQuorel, &IQuorel::splitPDF>, 2},
    RWS(PDFVersion, 0xFF),
};
#undef RW
#undef RWS
#undef RO

// Name lookup and dispatch both work from kMembers alone, so a member missing from the table
// cannot be reached by name.
HRESULT TQuorel::getIDsOfNames(std::string_view name, int32_t& dispid) {
  return dispatchGetIDs<IQuorel>(kMembers, name, dispid);
}
HRESULT TQuorel::invoke(int32_t dispid, uint16_t flags, std::span<Variant> args, Variant* result, ExcepInfo* excep) {
  return dispatchInvoke<IQuorel>(kMembers, *this, dispid, flags, args, result, excep);
}

// Puts the object back to its defaults: console route, no passwords.
void TQuorel::Initialize() {
  useCmdLine = true;
  _userPwd.clear();
  _ownerPwd.clear();
  // The split library looks below the merge product's install folder too.
  setProductKey(kMergeProductKey);
  // The console folder is shared by every object of the process and is changed only when a folder
  // is found; otherwise the one set before stays.
  const std::string found = qmembers::findConsoleProgramFolder(kMergeProductKey, kConsoleProgram);
  if (!found.empty()) moduleValues.setConsoleFolder(found);
  // Zeroed first, so no value from an earlier use survives what initSplitParams leaves unset.
  sParams = TSPLITparams{};
  initSplitParams(sParams);
}

HRESULT TQuorel::splitPDF(const Bstr& inFile, const Bstr& outPath, int32_t* retVal) {
  return guard([&] {
    // Taken at each call, so the in-process route resolves relative names against the directory
    // current now.
    const std::string baseDir = qmembers::currentDirectory();
    TNotifyRecord notify;
    // An empty password stays empty bytes rather than being encoded.
    sParams.userPwd = _userPwd.empty() ? RawByteString() : encodePassword(_userPwd, sParams.encryptKeyLength);
    sParams.ownerPwd = _ownerPwd.empty() ? RawByteString() : encodePassword(_ownerPwd, sParams.encryptKeyLength);
    // An empty path, with the console route chosen, turns that route off for this and later calls.
    const std::string program = qmembers::consoleProgramPath(consoleProgramFolder(), kConsoleProgram);
    if (useCmdLine && program.empty()) useCmdLine = false;
    if (useCmdLine) {
      // Yields the program's exit code when it ran, and nothing when it could not be started; the
      // raw passwords are passed beside the encoded ones.
      std::optional<int32_t> code =
          buildSplitCommandLine(inFile, outPath, sParams, program, {_ownerPwd, _userPwd});
      if (code) {
        *retVal = *code;
        return;
      }
      useCmdLine = false;  // a program that cannot be started counts as missing
    }
    *retVal = splitFile(inFile, outPath, baseDir, sParams, notify);
  });
}

}  // namespace

// The factory that the library's registration gives for this class.
IUnknownObj* createQuorel() { return makeObject<TQuorel>(); }

// These four wrap the process-wide module values shared by every object; the library's load and
// unload set and clear them.
void setModuleBuildNumber(const std::string& build) { moduleValues.setBuildNumber(build); }
std::string moduleBuildNumber() { return moduleValues.buildNumber(); }
void clearConsoleProgramFolder() { moduleValues.clearConsoleFolder(); }
std::string consoleProgramFolder() { return moduleValues.consoleFolder(); }

}  // namespace partiva
