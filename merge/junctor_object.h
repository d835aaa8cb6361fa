// The merge automation object "Junctor.Quorel": merge options as properties
// of the interface IQuorel, and mergePDF.
#pragma once

#include "automation_object.h"
#include "merge_params.h"

namespace junctor {

using qauto::Bstr;
using qauto::HRESULT;
using qauto::VariantBool;

// Identifiers of the class, its interface and its type library.
inline const qauto::Guid CLSID_Quorel = qauto::Guid::fromString("{6E3B2C1A-4F5D-4A8B-9C21-7D0E5F3A9B14}");
// Clients locate the class through these ids and the ProgID. supportsErrorInfo compares against
// IID_IQuorel.
inline const qauto::Guid IID_IQuorel = qauto::Guid::fromString("{A1C94E27-5B38-4D6F-8E02-3F7B1C5D9A60}");
inline const qauto::Guid LIBID_Junctor = qauto::Guid::fromString("{3D8F1A65-2C47-4B9E-A513-6E0C7B2F48D9}");
constexpr const char* kProgId = "Junctor.Quorel";
constexpr const char* kTypeLibName = "Junctor";
constexpr const char* kTypeLibHelp = "Quorel Junctor library";
constexpr const char* kTypeLibVersion = "4.4";
constexpr int32_t kTypeLibLcid = 0x409;
// File name of the merge console program.
constexpr const char* kConsoleProgram = "junctorline";

// Value properties take their put argument by value. JUNCTOR_PROP_CREF is for text, whose put
// takes const Bstr&, and each name must use the matching RW or RWS entry in kMembers.
#define JUNCTOR_PROP(type, name)            \
  virtual HRESULT get_##name(type* v) = 0; \
  virtual HRESULT put_##name(type v) = 0;
#define JUNCTOR_PROP_CREF(name)            \
  virtual HRESULT get_##name(Bstr* v) = 0; \
  virtual HRESULT put_##name(const Bstr& v) = 0;

// Members in the interface's order.
class IQuorel : public qauto::IDispatchObj {
 public:
  // Gives code that is templated on IQuorel the interface id without needing an object.
  static const qauto::Guid& iid() { return IID_IQuorel; }

  // Declaration order fixes the vtable slot order, so inserting or moving a member shifts every
  // slot after it.
  JUNCTOR_PROP(int32_t, MemoryUsage)
  virtual HRESULT get_version(Bstr* v) = 0;
  virtual HRESULT get_versionMinor(int32_t* v) = 0;
  virtual HRESULT get_versionMajor(int32_t* v) = 0;
  virtual HRESULT get_versionBUILD(Bstr* v) = 0;
  JUNCTOR_PROP(VariantBool, hideToolbar)
  JUNCTOR_PROP(VariantBool, hideMenuBar)
  JUNCTOR_PROP(VariantBool, hideWindowUI)
  JUNCTOR_PROP(int32_t, openMagnification)
  JUNCTOR_PROP(int32_t, openAtPage)
  JUNCTOR_PROP(VariantBool, fitWindow)
  JUNCTOR_PROP(VariantBool, centerWindow)
  JUNCTOR_PROP_CREF(documentTitle)
  JUNCTOR_PROP_CREF(documentSubject)
  JUNCTOR_PROP_CREF(documentKeywords)
  JUNCTOR_PROP_CREF(documentAuthor)
  JUNCTOR_PROP_CREF(documentCreator)
  JUNCTOR_PROP_CREF(pageLayout)
  JUNCTOR_PROP_CREF(pageMode)
  JUNCTOR_PROP(VariantBool, Linearize)
  JUNCTOR_PROP(VariantBool, preservePDFA)
  JUNCTOR_PROP_CREF(PDFPassword)
  JUNCTOR_PROP(VariantBool, PDFEncrypt)
  JUNCTOR_PROP_CREF(PDFEncryptionType)
  JUNCTOR_PROP_CREF(PDFUserPassword)
  JUNCTOR_PROP_CREF(PDFOwnerPassword)
  JUNCTOR_PROP_CREF(PDFPermissions)
  JUNCTOR_PROP(VariantBool, PDFEncryptOnlyAttachments)
  JUNCTOR_PROP(VariantBool, PDFEncryptMeta)
  JUNCTOR_PROP(VariantBool, removeAnnotations)
  JUNCTOR_PROP(VariantBool, removeAcroForms)
  JUNCTOR_PROP(VariantBool, removePageLabels)
  JUNCTOR_PROP(VariantBool, removeArticleThreads)
  JUNCTOR_PROP(VariantBool, removeTaggedInfo)
  JUNCTOR_PROP(VariantBool, removeNamedDestinations)
  JUNCTOR_PROP(VariantBool, removeLayers)
  JUNCTOR_PROP(VariantBool, removeEmbeddedFiles)
  JUNCTOR_PROP(VariantBool, createNewBookmarks)
  JUNCTOR_PROP(VariantBool, createPageBookmarks)
  JUNCTOR_PROP_CREF(bookmarksFile)
  JUNCTOR_PROP(VariantBool, noOriginalBookmarks)
  JUNCTOR_PROP(VariantBool, fixBookmarkZoomLevel)
  JUNCTOR_PROP(VariantBool, renameDuplicateFormFields)
  JUNCTOR_PROP(VariantBool, createPortfolio)
  JUNCTOR_PROP(VariantBool, noPortfolio)
  JUNCTOR_PROP(VariantBool, createObjectStreams)
  JUNCTOR_PROP(VariantBool, removeDuplicates)
  JUNCTOR_PROP(VariantBool, skipPDFonError)
  virtual HRESULT mergePDF(const Bstr& inFiles, const Bstr& outFile, int32_t* retVal) = 0;
  // These two follow mergePDF in slot order, and their dispids 0xFE and 0xFF are the highest in
  // the table.
  JUNCTOR_PROP_CREF(fileToAttach)
  JUNCTOR_PROP_CREF(PDFVersion)
};

#undef JUNCTOR_PROP
#undef JUNCTOR_PROP_CREF

// Creates a new, initialised object (the class factory's work).
qauto::IUnknownObj* createQuorel();

// Module-wide values.
void setModuleBuildNumber(const std::string& build);  // at load; "" at unload
std::string moduleBuildNumber();
void clearConsoleProgramFolder();
// Empty when no folder has been found or after clearConsoleProgramFolder.
std::string consoleProgramFolder();

}  // namespace junctor
