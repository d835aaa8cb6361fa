// The legacy automation objects "Quorel.Junctor" and "Quorel.Partiva": the
// older combined interfaces IJunctor and IPartiva, each forwarding every member
// by name to the merge object "Junctor.Quorel" or the split object
// "Partiva.Quorel", which it creates by program identifier.
//
// One list per interface drives everything: the typed members, the late-bound
// table and the forwarding rows are all expanded from it.
#pragma once

#include <span>
#include <type_traits>

#include "automation_object.h"
#include "legacy_forward.h"

namespace quorel {

// LIBID_Quorel and kTypeLibVersion go into each ClassInfo registered at load, together with a
// class id, a program identifier and a factory.
inline const qauto::Guid LIBID_Quorel = qauto::Guid::fromString("{5C1E7A30-9B42-4D8F-A6E1-2F3B0D7C8E45}");
// The class ids are registered at library load and unregistered at unload, so both steps use these
// same values.
inline const qauto::Guid CLSID_Junctor = qauto::Guid::fromString("{8A2F4D61-3E7B-4C09-B5D2-6E1A9F0C3B78}");
// IJunctor::iid() returns this value. It is the only interface for which a Junctor answers S_OK to
// supportsErrorInfo, and kJunctorClass reports failures under it.
inline const qauto::Guid IID_IJunctor = qauto::Guid::fromString("{D4B7103E-62A9-4F5C-8E3D-A0C7B1E29F56}");
inline const qauto::Guid CLSID_Partiva = qauto::Guid::fromString("{1F6C8B92-A4D3-47E0-9B15-C3E8D2A07F41}");
// Plays the same role for IPartiva as IID_IJunctor does for IJunctor.
inline const qauto::Guid IID_IPartiva = qauto::Guid::fromString("{E93A5C07-1B8D-4E26-A7F4-58D0C6B3E912}");
constexpr const char* kTypeLibName = "Quorel";
// Of these three values, only the version is passed to registration by the library's entry points.
constexpr const char* kTypeLibVersion = "4.4";
constexpr int32_t kTypeLibLcid = 0x409;
// The program identifiers register the classes and also name them in every failure reported
// through kJunctorClass or kPartivaClass.
constexpr const char* kJunctorProgId = "Quorel.Junctor";
constexpr const char* kPartivaProgId = "Quorel.Partiva";
constexpr const char* kJunctorHelp = "Quorel Junctor library - OLD interface";
constexpr const char* kPartivaHelp = "Quorel Partiva library - OLD interface";
// Each legacy object creates its own target by these identifiers when it is initialized.
constexpr const char* kJunctorTarget = "Junctor.Quorel";
constexpr const char* kPartivaTarget = "Partiva.Quorel";

// A put takes texts by reference, other values by value.
template <class T>
using PutArg = std::conditional_t<std::is_same_v<T, Bstr>, const Bstr&, T>;

// Members in interface order:
//   R(type, name, dispid, forwarded get, forwarded put, conversion)
//   RW(type, name, dispid, forwarded get, forwarded put, conversion)
//   M(name, dispid, forwarded method)
#define QUOREL_IJUNCTOR_MEMBERS(R, RW, M)                                                          \
  R(Bstr, version, 0xc9, "version", "", None)                                                      \
  R(int32_t, versionMinor, 0xca, "versionMinor", "", None)                                         \
  R(int32_t, versionMajor, 0xcb, "versionMajor", "", None)                                         \
  RW(VariantBool, HideToolbar, 0xcc, "hideToolbar", "hideToolbar", None)                           \
  RW(VariantBool, HideMenuBar, 0xcd, "hideMenuBar", "hideMenuBar", None)                           \
  RW(VariantBool, HideWindowUI, 0xce, "hideWindowUI", "hideWindowUI", None)                        \
  RW(int32_t, PageLayout, 0xcf, "pageLayout", "pageLayout", TextIntStrict)                         \
  RW(int32_t, OpenMagnification, 0xd1, "openMagnification", "openMagnification", PutFromZero)      \
  RW(int32_t, OpenAtPage, 0xd2, "openAtPage", "openAtPage", PutFromOne)                            \
  RW(VariantBool, PDFEncrypt, 0xd3, "PDFEncrypt", "PDFEncrypt", None)                              \
  RW(Bstr, PDFEncryptionType, 0xd4, "PDFEncryptionType", "PDFEncryptionType", None)                \
  RW(Bstr, PDFUserPassword, 0xd5, "PDFUserPassword", "PDFUserPassword", None)                      \
  RW(Bstr, PDFOwnerPassword, 0xd6, "PDFOwnerPassword", "PDFOwnerPassword", None)                   \
  RW(Bstr, PDFPermissions, 0xd7, "PDFPermissions", "PDFPermissions", None)                         \
  RW(Bstr, DocumentTitle, 0xd8, "documentTitle", "documentTitle", None)                            \
  RW(Bstr, DocumentSubject, 0xd9, "documentSubject", "documentSubject", None)                      \
  RW(Bstr, DocumentKeywords, 0xda, "documentKeywords", "documentKeywords", None)                   \
  RW(Bstr, DocumentAuthor, 0xdb, "documentAuthor", "documentAuthor", None)                         \
  RW(Bstr, DocumentCreator, 0xdc, "documentCreator", "documentCreator", None)                      \
  M(MergePDF, 0xdd, "mergePDF")                                                                    \
  RW(VariantBool, FitWindow, 0xde, "fitWindow", "fitWindow", None)                                 \
  RW(VariantBool, CenterWindow, 0xdf, "centerWindow", "centerWindow", None)                        \
  RW(VariantBool, Linearize, 0xe0, "Linearize", "Linearize", None)                                 \
  RW(VariantBool, removeAnnotations, 0xe1, "removeAnnotations", "removeAnnotations", None)         \
  RW(VariantBool, removeAcroForms, 0xe3, "removeAcroForms", "removeAcroForms", None)               \
  RW(VariantBool, removePageLabels, 0xe4, "removePageLabels", "removePageLabels", None)            \
  RW(VariantBool, removeLayers, 0xe5, "removeLayers", "removeLayers", None)                        \
  RW(VariantBool, noOriginalBookmarks, 0xe7, "noOriginalBookmarks", "noOriginalBookmarks", None)   \
  RW(VariantBool, noPageBookmarks, 0xe8, "createPageBookmarks", "createPageBookmarks", Negate)     \
  RW(Bstr, PDFPassword, 0xed, "PDFPassword", "PDFPassword", None)                                  \
  RW(VariantBool, PDFEncryptMetaData, 0xee, "PDFEncryptMeta", "PDFEncryptMeta", None)              \
  RW(VariantBool, removeArticleThreads, 0xd0, "removeArticleThreads", "removeArticleThreads", None) \
  RW(int32_t, PageMode, 0xe6, "pageMode", "pageMode", TextIntZero)                                 \
  RW(VariantBool, preservePDFA, 0xef, "preservePDFA", "preservePDFA", None)                        \
  RW(VariantBool, noNewBookmarks, 0xf0, "createNewBookmarks", "createNewBookmarks", Negate)        \
  RW(VariantBool, CreateNewBookmarks, 0xe2, "createNewBookmarks", "createNewBookmarks", None)      \
  RW(Bstr, BookmarksFile, 0xf1, "bookmarksFile", "bookmarksFile", None)                            \
  RW(VariantBool, CreatePageBookmarks, 0xf2, "createPageBookmarks", "createPageBookmarks", None)   \
  RW(VariantBool, fixBookmarkZoomLevel, 0xf3, "fixBookmarkZoomLevel", "fixBookmarkZoomLevel", None)

// Four forwarded names differ in case from the split object's own and rely
// on its case-insensitive lookup.
#define QUOREL_IPARTIVA_MEMBERS(R, RW, M)                                                          \
  R(int32_t, versionMinor, 0xc9, "versionMinor", "", None)                                         \
  R(int32_t, versionMajor, 0xca, "versionMajor", "", None)                                         \
  R(Bstr, version, 0xcb, "version", "", None)                                                      \
  RW(VariantBool, Linearize, 0xcc, "Linearize", "Linearize", None)                                 \
  RW(VariantBool, HideToolbar, 0xcd, "hideToolbar", "hideToolbar", None)                           \
  RW(VariantBool, HideMenuBar, 0xce, "hideMenuBar", "hideMenuBar", None)                           \
  RW(VariantBool, HideWindowUI, 0xcf, "hideWindowUI", "hideWindowUI", None)                        \
  RW(int32_t, PageLayout, 0xd0, "pageLayout", "pageLayout", TextIntZero)                           \
  RW(int32_t, OpenMagnification, 0xd2, "openMagnification", "openMagnification", None)             \
  RW(int32_t, OpenAtPage, 0xd3, "openAtPage", "openAtPage", None)                                  \
  RW(VariantBool, PDFEncrypt, 0xd4, "PDFEncrypt", "PDFEncrypt", None)                              \
  RW(Bstr, PDFEncryptionType, 0xd5, "PDFEncryptionType", "PDFEncryptionType", None)                \
  RW(Bstr, PDFUserPassword, 0xd6, "PDFUserPassword", "PDFuserPassword", None)                      \
  RW(Bstr, PDFOwnerPassword, 0xd7, "PDFOwnerPassword", "PDFOwnerPassword", None)                   \
  RW(Bstr, PDFPermissions, 0xd8, "PDFPermissions", "PDFPermissions", None)                         \
  RW(Bstr, DocumentTitle, 0xd9, "documentTitle", "documentTitle", None)                            \
  RW(Bstr, DocumentSubject, 0xda, "documentSubject", "documentSubject", None)                      \
  RW(Bstr, DocumentKeywords, 0xdb, "documentKeywords", "documentKeywords", None)                   \
  RW(Bstr, DocumentAuthor, 0xdc, "documentAuthor", "documentAuthor", None)                         \
  RW(Bstr, DocumentCreator, 0xdd, "documentCreator", "documentCreator", None)                      \
  RW(VariantBool, FitWindow, 0xde, "fitWindow", "fitWindow", None)                                 \
  RW(VariantBool, CenterWindow, 0xdf, "centerWindow", "centerWindow", None)                        \
  RW(VariantBool, SplitByBookmarks, 0xe0, "SplitByBookmarks", "SplitByBookmarks", None)            \
  RW(int32_t, BkLevel, 0xe1, "BkLevel", "BkLevel", None)                                           \
  RW(VariantBool, removeAnnotations, 0xe2, "removeAnnotations", "removeAnnotations", None)         \
  RW(VariantBool, removeBookmarks, 0xe3, "removeBookmarks", "removeBookmarks", None)               \
  RW(VariantBool, removeAcroForms, 0xe4, "removeAcroForms", "removeAcroForms", None)               \
  RW(VariantBool, removePageLabels, 0xe5, "removePageLabels", "removePageLabels", None)            \
  RW(VariantBool, removeLayers, 0xe6, "removeLayers", "removeLayers", None)                        \
  M(SplitPDF, 0xe7, "splitPDF")                                                                    \
  RW(VariantBool, NameByBk, 0xe8, "nameByBk", "NameByBk", None)                                    \
  RW(Bstr, pages, 0xe9, "pages", "pages", None)                                                    \
  RW(Bstr, PDFPassword, 0xef, "PDFPassword", "PDFPassword", None)                                  \
  RW(VariantBool, PDFEncryptMetaData, 0xf0, "PDFEncryptMeta", "PDFEncryptMeta", None)              \
  RW(VariantBool, removeArticleThreads, 0xd1, "removeArticleThreads", "removeArticleThreads", None) \
  RW(int32_t, PageMode, 0xf1, "pageMode", "pageMode", TextIntZero)

// Each R entry declares a pure virtual get_, each RW entry a get_ and a put_, and each M entry a
// method. The list's order therefore becomes the declaration order of each interface's virtual
// members.
#define QUOREL_DECLARE_R(T, name, id, g, p, c) virtual HRESULT get_##name(T* v) = 0;
#define QUOREL_DECLARE_RW(T, name, id, g, p, c) \
  virtual HRESULT get_##name(T* v) = 0;         \
  virtual HRESULT put_##name(PutArg<T> v) = 0;
// A method returns its integer through ret, and its status is the return value, as with every
// member here.
#define QUOREL_DECLARE_M(name, id, g) virtual HRESULT name(const Bstr& a, const Bstr& b, int32_t* ret) = 0;

class IJunctor : public qauto::IDispatchObj {
 public:
  // LegacyObject's supportsErrorInfo compares against this to recognize the object's own
  // interface.
  static const qauto::Guid& iid() { return IID_IJunctor; }
  // Declaration order follows the list, not the dispids: removeArticleThreads, 0xd0, comes late.
  // noPageBookmarks and CreatePageBookmarks forward to the same target name, one of them negated,
  // and so do noNewBookmarks and CreateNewBookmarks. As a result, a put of true to noPageBookmarks
  // reads back false from CreatePageBookmarks.
  QUOREL_IJUNCTOR_MEMBERS(QUOREL_DECLARE_R, QUOREL_DECLARE_RW, QUOREL_DECLARE_M)
};

// In IPartiva, the put name of PDFUserPassword and the get name of NameByBk differ only by case
// from their counterparts in the same row.
class IPartiva : public qauto::IDispatchObj {
 public:
  static const qauto::Guid& iid() { return IID_IPartiva; }
  // IPartiva's conversions differ from IJunctor's. PageLayout gives 0 for a non-integer text
  // instead of failing. OpenMagnification and OpenAtPage pass every value through, so a put of 0
  // to OpenAtPage reaches the target here but is dropped by a Junctor. Dispids also differ:
  // version is 0xcb here and 0xc9 on IJunctor.
  QUOREL_IPARTIVA_MEMBERS(QUOREL_DECLARE_R, QUOREL_DECLARE_RW, QUOREL_DECLARE_M)
};

#undef QUOREL_DECLARE_R
#undef QUOREL_DECLARE_RW
#undef QUOREL_DECLARE_M

// The forwarding rows of each interface, in interface order.
std::span<const LegacyMember> junctorMembers();
// The rows are private static members that these friends return, indexed like each class's Row
// enum.
std::span<const LegacyMember> partivaMembers();
// Each object class reads one of these as kClass, and its fields go to guardMember on every
// forwarded failure.
extern const LegacyClass kJunctorClass;
extern const LegacyClass kPartivaClass;

// The class factories' work: a new object with its target, or throws.
qauto::IUnknownObj* createJunctor();
// The library hands these two functions to registerClass at module set-up.
qauto::IUnknownObj* createPartiva();

}  // namespace quorel
