/*
 * Implements the late-bound merge object. TQuorel keeps the merge options in a TMERGEparams
 * record, plus a console-route flag and the two password texts, and exposes them as IQuorel
 * properties. Name lookups and calls are answered through the kMembers table. Most properties come
 * from the QMEMBERS_*_FIELD macros, each binding one property to one record field; the
 * hand-written ones combine several fields. mergePDF encodes the stored passwords into the record
 * and tries the console program while useCmdLine holds and a program path is found, otherwise it
 * merges in process. The build number and the console folder live in moduleValues, which all
 * objects share.
 */
#include "junctor_object.h"

#include <unistd.h>

#include <array>
#include <optional>
#include <vector>

#include "automation_members.h"
#include "automation_registry.h"
#include "codepage.h"
#include "config.h"
#include "merge_console.h"
#include "pdf_crypt.h"
#include "pdf_merge.h"
#include "temp_files.h"

namespace junctor {

using namespace qauto;


namespace {

// Process-wide values of this library.
qmembers::TModuleValues moduleValues;

// The hand-written property bodies and mergePDF run their work inside guard, which passes it to
// guardMember with kProgId and IID_IQuorel.
class TQuorel final : public ObjectBase<IQuorel> {
 public:
  void Initialize();

  HRESULT getIDsOfNames(std::string_view name, int32_t& dispid) override;
  HRESULT invoke(int32_t dispid, uint16_t flags, std::span<Variant> args, Variant* result,
                 ExcepInfo* excep) override;
  // Only IQuorel reports error info; any other interface id gets S_FALSE.
  HRESULT supportsErrorInfo(const Guid& iid) override { return iid == IID_IQuorel ? S_OK : S_FALSE; }

  // Members whose behaviour is more than one field.
  HRESULT get_MemoryUsage(int32_t* v) override {
    return guard([&] { *v = mParams.memUsage + (useCmdLine ? 2 : 0); });
  }
  HRESULT put_MemoryUsage(int32_t v) override {
    return guard([&] {
      // 0 and 1 set memUsage and leave the route alone. 2 and 3 switch the console route on, and 4
      // and 5 switch it off. Both store v minus 2 or 4, so writing 5 stores 1 and later reads back
      // 1. Any other value is ignored without an error.
      if (v == 0 || v == 1) {
        mParams.memUsage = v;
      } else if (v == 2 || v == 3) {
        useCmdLine = true;
        mParams.memUsage = v - 2;
      } else if (v == 4 || v == 5) {
        useCmdLine = false;
        mParams.memUsage = v - 4;
      }
    });
  }
  HRESULT get_version(Bstr* v) override {
    return guard([&] {
      *v = qmembers::versionText(kMergeVersionMajor, kMergeVersionMinor, moduleBuildNumber());
    });
  }
  HRESULT get_versionMinor(int32_t* v) override { return guard([&] { *v = kMergeVersionMinor; }); }
  HRESULT get_versionMajor(int32_t* v) override { return guard([&] { *v = kMergeVersionMajor; }); }
  HRESULT get_versionBUILD(Bstr* v) override { return guard([&] { *v = moduleBuildNumber(); }); }

  // The text is derived from the key length and the aes flag, and writing it parses back into both
  // fields.
  HRESULT get_PDFEncryptionType(Bstr* v) override {
    return guard([&] { *v = qmembers::encryptionTypeText(mParams.encryptKeyLength, mParams.aes); });
  }
  HRESULT put_PDFEncryptionType(const Bstr& v) override {
    return guard([&] { qmembers::putEncryptionType(v, mParams.encryptKeyLength, mParams.aes); });
  }
  // The passwords stay plain text here and are encoded only in mergePDF, so a key length set after
  // them still applies.
  HRESULT get_PDFUserPassword(Bstr* v) override { return guard([&] { *v = _userPwd; }); }
  HRESULT put_PDFUserPassword(const Bstr& v) override { return guard([&] { _userPwd = v; }); }
  HRESULT get_PDFOwnerPassword(Bstr* v) override { return guard([&] { *v = _ownerPwd; }); }
  HRESULT put_PDFOwnerPassword(const Bstr& v) override { return guard([&] { _ownerPwd = v; }); }
  // createPortfolio and noPortfolio share createCollection: 1 means portfolio and 0 means none.
  // Writing false to either leaves the field unchanged. The only way off one is to set the other,
  // and with any other value both read false.
  HRESULT get_createPortfolio(VariantBool* v) override {
    return guard([&] { *v = toVariantBool(mParams.createCollection == 1); });
  }
  HRESULT put_createPortfolio(VariantBool v) override {
    return guard([&] {
      if (v) mParams.createCollection = 1;
    });
  }
  HRESULT get_noPortfolio(VariantBool* v) override {
    return guard([&] { *v = toVariantBool(mParams.createCollection == 0); });
  }
  HRESULT put_noPortfolio(VariantBool v) override {
    return guard([&] {
      if (v) mParams.createCollection = 0;
    });
  }
  HRESULT mergePDF(const Bstr& inFiles, const Bstr& outFile, int32_t* retVal) override;

// Each line below expands QMEMBERS_*_FIELD for the property named first and the mParams field
// named second. The names often differ, for example documentCreator maps to originTool and
// Linearize to Lin.
#define BOOL_FIELD(member, field) QMEMBERS_BOOL_FIELD(mParams, member, field)
#define INT_FIELD(member, field) QMEMBERS_INT_FIELD(mParams, member, field)
#define TEXT_FIELD(member, field) QMEMBERS_TEXT_FIELD(mParams, member, field)
#define BYTES_FIELD(member, field) QMEMBERS_BYTES_FIELD(mParams, member, field)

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
  BOOL_FIELD(createNewBookmarks, createNewBookmarks)
  BOOL_FIELD(createPageBookmarks, createPageBookmarks)
  TEXT_FIELD(bookmarksFile, bookmarksFile)
  BOOL_FIELD(noOriginalBookmarks, doNotImportOriginal)
  BOOL_FIELD(fixBookmarkZoomLevel, fixZoom)
  BOOL_FIELD(renameDuplicateFormFields, renameDuplicateFormFields)
  BOOL_FIELD(createObjectStreams, COS)
  BOOL_FIELD(removeDuplicates, removeDuplicates)
  BOOL_FIELD(skipPDFonError, SkipErrors)
  TEXT_FIELD(fileToAttach, fileToAttach)
  BYTES_FIELD(PDFVersion, Ver)
#undef BOOL_FIELD
#undef INT_FIELD
#undef TEXT_FIELD
#undef BYTES_FIELD

 private:
  template <class F>
  HRESULT guard(F&& body) {
    return guardMember(kProgId, IID_IQuorel, "IQuorel", body);
  }

  TMERGEparams mParams;
  // Starts true. mergePDF clears it when no program path is found or the program cannot be
  // started, so later merges run in process until MemoryUsage 2 or 3 sets it again.
  bool useCmdLine = true;
  // Also handed to the console route as text, next to the encoded bytes in mParams.
  Bstr _userPwd;
  Bstr _ownerPwd;
};

// The late-binding table: names, dispatch identifiers and types of IQuorel.
using E = MemberEntry<IQuorel>;
// The property name is the stringized member name. RWS differs from RW only in taking the put
// argument as const Bstr&, matching JUNCTOR_PROP_CREF.
#define RW(T, name, id) propRW<IQuorel, T, &IQuorel::get_##name, T, &IQuorel::put_##name>(#name, id)
#define RWS(name, id) propRW<IQuorel, Bstr, &IQuorel::get_##name, const Bstr&, &IQuorel::put_##name>(#name, id)
#define RO(T, name, id) propR<IQuorel, T, &IQuorel::get_##name>(#name, id)

// dispatchGetIDs and dispatchInvoke search only this table, so a member absent here cannot be
// reached by name or id. Ids do not follow table order, for example pageLayout 0xD0 comes after
// 0xDA. mergePDF is the one method entry, with two text arguments and a VT_I4 result.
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
    RW(VariantBool, createNewBookmarks, 0xED),
    RW(VariantBool, createPageBookmarks, 0xEE),
    RWS(bookmarksFile, 0xEF),
    RW(VariantBool, noOriginalBookmarks, 0xF0),
    RW(VariantBool, fixBookmarkZoomLevel, 0xF1),
    RW(VariantBool, renameDuplicateFormFields, 0xF2),
    RW(VariantBool, createPortfolio, 0xF3),
    RW(VariantBool, noPortfolio, 0xF4),
    RW(VariantBool, createObjectStreams, 0xF5),
    RW(VariantBool, removeDuplicates, 0xF6),
    RW(VariantBool, skipPDFonError, 0xF7),
    E{"mergePDF", 0xF9, ACCESS_METHOD, VT_I4, nullptr, nullptr, &textPairMethodThunk<IQuorel, &IQuorel::mergePDF>, 2},
    RWS(fileToAttach, 0xFE),
    RWS(PDFVersion, 0xFF),
};
#undef RW
#undef RWS
#undef RO

HRESULT TQuorel::getIDsOfNames(std::string_view name, int32_t& dispid) {
  return dispatchGetIDs<IQuorel>(kMembers, name, dispid);
}
HRESULT TQuorel::invoke(int32_t dispid, uint16_t flags, std::span<Variant> args, Variant* result, ExcepInfo* excep) {
  return dispatchInvoke<IQuorel>(kMembers, *this, dispid, flags, args, result, excep);
}

// Resets the per-object state and fills mParams. The console folder is stored module-wide only
// when the lookup finds one, so a failed lookup keeps a folder stored earlier.
void TQuorel::Initialize() {
  useCmdLine = true;
  _userPwd.clear();
  _ownerPwd.clear();
  setProductKey(kMergeProductKey);
  const std::string found = qmembers::findConsoleProgramFolder(kMergeProductKey, kConsoleProgram);
  if (!found.empty()) moduleValues.setConsoleFolder(found);
  initMergeParams(mParams);
}

HRESULT TQuorel::mergePDF(const Bstr& inFiles, const Bstr& outFile, int32_t* retVal) {
  return guard([&] {
    const std::string baseDir = qmembers::currentDirectory();
    TNotifyRecord notify;
    // Encoded with the key length current at this call; an empty text leaves an empty byte string.
    mParams.userPwd = _userPwd.empty() ? RawByteString() : encodePassword(_userPwd, mParams.encryptKeyLength);
    mParams.ownerPwd = _ownerPwd.empty() ? RawByteString() : encodePassword(_ownerPwd, mParams.encryptKeyLength);
    // Empty when no folder or program is known. The flag then drops and stays off for later calls.
    const std::string program = qmembers::consoleProgramPath(consoleProgramFolder(), kConsoleProgram);
    if (useCmdLine && program.empty()) useCmdLine = false;
    if (useCmdLine) {
      // A value means the program ran, and its result code is returned unchanged. nullopt means it
      // could not be started, so the merge falls through to mergeFiles.
      std::optional<int32_t> code =
          buildMergeCommandLine(inFiles, outFile, mParams, program, {_ownerPwd, _userPwd});
      if (code) {
        *retVal = *code;
        return;
      }
      useCmdLine = false;  // a program that cannot be started counts as missing
    }
    *retVal = mergeFiles(inFiles, outFile, baseDir, mParams, notify);
  });
}

}  // namespace

// Returns the object from makeObject; the header describes it as new and initialised.
IUnknownObj* createQuorel() { return makeObject<TQuorel>(); }

// The header notes that the build number is set at load and set to "" at unload.
void setModuleBuildNumber(const std::string& build) { moduleValues.setBuildNumber(build); }
std::string moduleBuildNumber() { return moduleValues.buildNumber(); }
// After this, consoleProgramFolder returns an empty value until an Initialize finds a folder
// again, so mergePDF takes the in-process route.
void clearConsoleProgramFolder() { moduleValues.clearConsoleFolder(); }
std::string consoleProgramFolder() { return moduleValues.consoleFolder(); }

}  // namespace junctor
