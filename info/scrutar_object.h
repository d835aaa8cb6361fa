// The info automation object "Scrutar.Quorel": opens one PDF at a time and
// answers its facts, fonts, pages and outline items through IQuorel. It
// never writes a file.
#pragma once

#include "automation_object.h"
#include "scrutar_values.h"

namespace scrutar {

inline const qauto::Guid CLSID_Quorel = qauto::Guid::fromString("{9E4A1C7D-2B8F-4D36-A5E1-6C3B9F2D8A17}");
inline const qauto::Guid IID_IQuorel = qauto::Guid::fromString("{A8D53F2C-7E1B-4C94-B6A2-1D7E4F8C3B65}");
constexpr const char* kProgId = "Scrutar.Quorel";
constexpr int32_t kVersionMajor = 4;
constexpr int32_t kVersionMinor = 2;

// openPDF results.
constexpr int32_t kOpenOk = 0;
constexpr int32_t kOpenNoFile = 1;
constexpr int32_t kOpenFailed = 2;
constexpr int32_t kOpenPasswordNeeded = 22;

// Members in the interface's order.
class IQuorel : public qauto::IDispatchObj {
 public:
  static const qauto::Guid& iid() { return IID_IQuorel; }

  virtual HRESULT get_version(Bstr* v) = 0;
  virtual HRESULT get_versionMinor(int32_t* v) = 0;
  virtual HRESULT get_versionMajor(int32_t* v) = 0;
  virtual HRESULT get_versionBUILD(Bstr* v) = 0;
  virtual HRESULT get_hideToolbar(VariantBool* v) = 0;
  virtual HRESULT get_hideMenuBar(VariantBool* v) = 0;
  virtual HRESULT get_hideWindowUI(VariantBool* v) = 0;
  virtual HRESULT get_fitWindow(VariantBool* v) = 0;
  virtual HRESULT get_centerWindow(VariantBool* v) = 0;
  virtual HRESULT get_openMagnification(int32_t* v) = 0;
  virtual HRESULT get_openAtPage(int32_t* v) = 0;
  virtual HRESULT get_pageLayout(int32_t* v) = 0;
  virtual HRESULT get_pageMode(int32_t* v) = 0;
  virtual HRESULT get_documentTitle(Bstr* v) = 0;
  virtual HRESULT get_documentSubject(Bstr* v) = 0;
  virtual HRESULT get_documentKeywords(Bstr* v) = 0;
  virtual HRESULT get_documentAuthor(Bstr* v) = 0;
  virtual HRESULT get_documentCreator(Bstr* v) = 0;
  virtual HRESULT get_documentProducer(Bstr* v) = 0;
  virtual HRESULT get_isEncrypted(VariantBool* v) = 0;
  virtual HRESULT get_isSigned(VariantBool* v) = 0;
  virtual HRESULT get_isLinearized(VariantBool* v) = 0;
  virtual HRESULT get_isPDFA(VariantBool* v) = 0;
  virtual HRESULT get_isTagged(VariantBool* v) = 0;
  virtual HRESULT get_hasAcroForms(VariantBool* v) = 0;
  virtual HRESULT get_hasBookmarks(VariantBool* v) = 0;
  virtual HRESULT get_hasMetadata(VariantBool* v) = 0;
  virtual HRESULT get_Metadata(Bstr* v) = 0;
  virtual HRESULT get_PDFEncryptionType(Bstr* v) = 0;
  virtual HRESULT get_PDFPermissions(Bstr* v) = 0;
  virtual HRESULT get_hasOpenPassword(VariantBool* v) = 0;
  virtual HRESULT get_onlyAttachmentsEncrypted(VariantBool* v) = 0;
  virtual HRESULT get_isMetadataEncrypted(VariantBool* v) = 0;
  virtual HRESULT get_PDFVersion(Bstr* v) = 0;
  virtual HRESULT get_PDFExtensionLevel(Bstr* v) = 0;
  virtual HRESULT get_FontCount(int32_t* v) = 0;
  virtual HRESULT get_Fonts(int32_t Item, IFont** v) = 0;
  virtual HRESULT get_PageCount(int32_t* v) = 0;
  virtual HRESULT get_Pages(int32_t Item, IPage** v) = 0;
  virtual HRESULT get_creationDate(Bstr* v) = 0;
  virtual HRESULT get_modifiedDate(Bstr* v) = 0;
  // openPWD: late-bound callers may leave it out; it is then one blank.
  virtual HRESULT openPDF(const Bstr& inPDF, const Bstr& openPWD, int32_t* Ret) = 0;
  virtual HRESULT closePDF() = 0;
  virtual HRESULT getImageInfo(const Bstr& imgFile, const Bstr& cmd, int32_t* retVal) = 0;
  // w and h are never written.
  virtual HRESULT getImageWidthHeight(const Bstr& inFile, int32_t* w, int32_t* h, int32_t* retVal) = 0;
  virtual HRESULT get_BookmarkCount(int32_t* v) = 0;
  virtual HRESULT get_Bookmark(int32_t Item, IBookmark** v) = 0;
};

qauto::IUnknownObj* createQuorel();

// The permission letters of a P value under a security handler revision:
// "pcsaiedq", one per allowed right. Revision 2 defines only the four low
// rights, on which the other four follow; no revision prints in high quality
// without printing.
std::string permissionLetters(int32_t permissions, int32_t revision);

// Module-wide build number: set at load, "" at unload; "1" before load.
void setModuleBuildNumber(const std::string& build);
std::string moduleBuildNumber();

}  // namespace scrutar
