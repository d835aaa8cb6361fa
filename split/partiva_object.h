// The split automation object "Partiva.Quorel": split options as properties
// of its own interface IQuorel, and splitPDF.
#pragma once

#include "automation_object.h"
#include "split_params.h"

namespace partiva {

using qauto::Bstr;
using qauto::HRESULT;
using qauto::VariantBool;

// Identifiers of the class, its interface and its type library.
inline const qauto::Guid CLSID_Quorel = qauto::Guid::fromString("{9B4E2D71-3A6C-4F18-B5E9-2C7D0A1F6E43}");
// The interface identifier; iid() below hands out this same object, so code that names the
// interface by its type reaches it from there.
inline const qauto::Guid IID_IQuorel = qauto::Guid::fromString("{5D1A8C36-E27B-4B90-8F4D-61C3A9E07B25}");
// Identifier of the type library, which kTypeLibName, kTypeLibHelp, kTypeLibVersion and
// kTypeLibLcid below describe further.
inline const qauto::Guid LIBID_Partiva = qauto::Guid::fromString("{C7F30B94-1D5E-4A62-9E8B-3B4F2D6A1C57}");
// Text name of the class, paired with CLSID_Quorel.
constexpr const char* kProgId = "Partiva.Quorel";
constexpr const char* kTypeLibName = "Partiva";
constexpr const char* kTypeLibHelp = "Quorel Partiva library";
// Version as text; kSplitVersionMajor and kSplitVersionMinor in pdf_split.h hold the same two
// numbers, 4 and 4, so the two places match.
constexpr const char* kTypeLibVersion = "4.4";
constexpr int32_t kTypeLibLcid = 0x409;
// File name of the split console program.
constexpr const char* kConsoleProgram = "partivaline";

// Declares one read-write property as a pure virtual pair: get_name writes the value through a
// pointer and put_name takes it by value. Both macros are undefined right after the interface, so
// they serve only its body.
#define PARTIVA_PROP(type, name)            \
  virtual HRESULT get_##name(type* v) = 0; \
  virtual HRESULT put_##name(type v) = 0;
// The same pair for text properties: the getter fills a Bstr and the setter takes it by const
// reference, so the argument is not copied at the call.
#define PARTIVA_PROP_CREF(name)            \
  virtual HRESULT get_##name(Bstr* v) = 0; \
  virtual HRESULT put_##name(const Bstr& v) = 0;

// Members in the interface's order.
class IQuorel : public qauto::IDispatchObj {
 public:
  // Lets code that is written against the interface type get its identifier without naming the
  // constant.
  static const qauto::Guid& iid() { return IID_IQuorel; }

  // Every member is pure virtual and returns an HRESULT; values come back through pointer
  // parameters, as retVal does for splitPDF.
  PARTIVA_PROP(int32_t, MemoryUsage)
  virtual HRESULT get_version(Bstr* v) = 0;
  // The version members have getters only, so they cannot be set through the interface;
  // get_version and get_versionBUILD give text, and the other two give numbers.
  virtual HRESULT get_versionMinor(int32_t* v) = 0;
  virtual HRESULT get_versionMajor(int32_t* v) = 0;
  virtual HRESULT get_versionBUILD(Bstr* v) = 0;
  PARTIVA_PROP(VariantBool, hideToolbar)
  PARTIVA_PROP(VariantBool, hideMenuBar)
  PARTIVA_PROP(VariantBool, hideWindowUI)
  PARTIVA_PROP(int32_t, openMagnification)
  PARTIVA_PROP(int32_t, openAtPage)
  PARTIVA_PROP(VariantBool, fitWindow)
  PARTIVA_PROP(VariantBool, centerWindow)
  PARTIVA_PROP_CREF(documentTitle)
  PARTIVA_PROP_CREF(documentSubject)
  PARTIVA_PROP_CREF(documentKeywords)
  PARTIVA_PROP_CREF(documentAuthor)
  PARTIVA_PROP_CREF(documentCreator)
  PARTIVA_PROP_CREF(pageLayout)
  PARTIVA_PROP_CREF(pageMode)
  PARTIVA_PROP(VariantBool, Linearize)
  PARTIVA_PROP(VariantBool, preservePDFA)
  PARTIVA_PROP(VariantBool, keepModDate)
  PARTIVA_PROP_CREF(PDFPassword)
  PARTIVA_PROP(VariantBool, PDFEncrypt)
  PARTIVA_PROP_CREF(PDFEncryptionType)
  PARTIVA_PROP_CREF(PDFUserPassword)
  PARTIVA_PROP_CREF(PDFOwnerPassword)
  PARTIVA_PROP_CREF(PDFPermissions)
  PARTIVA_PROP(VariantBool, PDFEncryptOnlyAttachments)
  PARTIVA_PROP(VariantBool, PDFEncryptMeta)
  PARTIVA_PROP(VariantBool, removeAnnotations)
  PARTIVA_PROP(VariantBool, removeAcroForms)
  PARTIVA_PROP(VariantBool, removePageLabels)
  PARTIVA_PROP(VariantBool, removeArticleThreads)
  PARTIVA_PROP(VariantBool, removeTaggedInfo)
  PARTIVA_PROP(VariantBool, removeNamedDestinations)
  PARTIVA_PROP(VariantBool, removeLayers)
  PARTIVA_PROP(VariantBool, removeEmbeddedFiles)
  PARTIVA_PROP(VariantBool, removeBookmarks)
  PARTIVA_PROP(VariantBool, createObjectStreams)
  PARTIVA_PROP(VariantBool, splitByBookmarks)
  PARTIVA_PROP(int32_t, bkLevel)
  PARTIVA_PROP(VariantBool, nameByBk)
  PARTIVA_PROP_CREF(bookmarkToExtract)
  PARTIVA_PROP_CREF(bookmarkToExtractFileName)
  PARTIVA_PROP_CREF(replChar)
  PARTIVA_PROP(VariantBool, fixLinks)
  PARTIVA_PROP_CREF(linkFormat)
  PARTIVA_PROP_CREF(pages)
  virtual HRESULT splitPDF(const Bstr& inFile, const Bstr& outPath, int32_t* retVal) = 0;
  // Comes after splitPDF rather than with the other document settings; moving it would change the
  // order of the virtual functions that follow the interface's order.
  PARTIVA_PROP_CREF(PDFVersion)
};

#undef PARTIVA_PROP
#undef PARTIVA_PROP_CREF

// Creates a new, initialised object (the class factory's work).
qauto::IUnknownObj* createQuorel();

// Module-wide values.
void setModuleBuildNumber(const std::string& build);  // at load; "" at unload
std::string moduleBuildNumber();
void clearConsoleProgramFolder();
std::string consoleProgramFolder();

}  // namespace partiva
