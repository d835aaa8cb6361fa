// The value objects of the info library: Font, Page (with its MediaBox and
// CropBox) and Bookmark. Plain holders whose every property reads and
// writes; the main object creates them by class identifier and fills them.
#pragma once

#include "automation_object.h"
#include "automation_registry.h"

namespace scrutar {

using qauto::Bstr;
using qauto::HRESULT;
using qauto::VariantBool;

inline const qauto::Guid LIBID_Scrutar = qauto::Guid::fromString("{0B7E4C2D-91A3-4F65-8D1E-2A6C5B3F7E90}");
inline const qauto::Guid CLSID_Font = qauto::Guid::fromString("{5C1D8E3A-7B42-4E09-A6F1-3D9B2C8E4A71}");
inline const qauto::Guid CLSID_Page = qauto::Guid::fromString("{8A2F6B1C-3E5D-4C7A-9B08-1F4E6D2A5C83}");
inline const qauto::Guid CLSID_MediaBox = qauto::Guid::fromString("{2E9C4A7B-6D13-4B8F-8E25-7A1C3F9D6B42}");
inline const qauto::Guid CLSID_CropBox = qauto::Guid::fromString("{7F3B1D9E-4A6C-4E2B-B157-9C8D2E4F1A36}");
inline const qauto::Guid CLSID_Bookmark = qauto::Guid::fromString("{4D6A2E8F-1B9C-4A3D-8C74-5E2F7B1D9A08}");
inline const qauto::Guid IID_IFont = qauto::Guid::fromString("{B3E17A4C-8D2F-4B61-9E05-6C4A1D8F2B73}");
inline const qauto::Guid IID_IPage = qauto::Guid::fromString("{C6A94D1E-2F7B-4E38-A1C9-8B5D3E6F4A21}");
inline const qauto::Guid IID_IMediaBox = qauto::Guid::fromString("{D1F85B2A-6C3E-4A97-B4D2-3E7C9A1B5F64}");
inline const qauto::Guid IID_ICropBox = qauto::Guid::fromString("{E4B26C9D-3A1F-4D85-9F63-1A8E5C2D7B49}");
inline const qauto::Guid IID_IBookmark = qauto::Guid::fromString("{F7C38E1B-5D4A-4B2E-8A96-4D1F6B3C9E52}");

constexpr const char* kFontProgId = "Scrutar.Font";
constexpr const char* kPageProgId = "Scrutar.Page";
constexpr const char* kMediaBoxProgId = "Scrutar.MediaBox";
constexpr const char* kCropBoxProgId = "Scrutar.CropBox";
constexpr const char* kBookmarkProgId = "Scrutar.Bookmark";
constexpr const char* kTypeLibName = "Scrutar";
constexpr const char* kTypeLibVersion = "4.4";
constexpr int32_t kTypeLibLcid = 0x409;

#define SCRUTAR_PROP(type, name)            \
  virtual HRESULT get_##name(type* v) = 0; \
  virtual HRESULT put_##name(type v) = 0;
#define SCRUTAR_TEXT(name)                 \
  virtual HRESULT get_##name(Bstr* v) = 0; \
  virtual HRESULT put_##name(const Bstr& v) = 0;

class IFont : public qauto::IDispatchObj {
 public:
  static const qauto::Guid& iid() { return IID_IFont; }
  SCRUTAR_TEXT(FontType)
  SCRUTAR_PROP(VariantBool, Embedded)
  SCRUTAR_PROP(VariantBool, Subset)
  SCRUTAR_TEXT(Encoding)
  SCRUTAR_TEXT(Name)
};

// MediaBox and CropBox have the same members and separate interfaces.
class IMediaBox : public qauto::IDispatchObj {
 public:
  static const qauto::Guid& iid() { return IID_IMediaBox; }
  SCRUTAR_PROP(float, Left)
  SCRUTAR_PROP(float, Top)
  SCRUTAR_PROP(float, Right)
  SCRUTAR_PROP(float, Bottom)
};

class ICropBox : public qauto::IDispatchObj {
 public:
  static const qauto::Guid& iid() { return IID_ICropBox; }
  SCRUTAR_PROP(float, Left)
  SCRUTAR_PROP(float, Top)
  SCRUTAR_PROP(float, Right)
  SCRUTAR_PROP(float, Bottom)
};

class IPage : public qauto::IDispatchObj {
 public:
  static const qauto::Guid& iid() { return IID_IPage; }
  SCRUTAR_PROP(int32_t, Rotation)
  // A get hands out a new reference to the page's own child; a put copies
  // the four values of the given box into it.
  virtual HRESULT get_MediaBox(IMediaBox** v) = 0;
  virtual HRESULT put_MediaBox(IMediaBox* v) = 0;
  virtual HRESULT get_CropBox(ICropBox** v) = 0;
  virtual HRESULT put_CropBox(ICropBox* v) = 0;
};

class IBookmark : public qauto::IDispatchObj {
 public:
  static const qauto::Guid& iid() { return IID_IBookmark; }
  SCRUTAR_TEXT(Title)
  SCRUTAR_TEXT(Dest)
  SCRUTAR_PROP(int32_t, Prev)
  SCRUTAR_PROP(int32_t, Next)
  SCRUTAR_PROP(int32_t, First)
  SCRUTAR_PROP(int32_t, Last)
  SCRUTAR_PROP(int32_t, objNum)
  SCRUTAR_PROP(int32_t, Parent)
};

#undef SCRUTAR_PROP
#undef SCRUTAR_TEXT

// Class factories' work: new, initialised objects.
qauto::IUnknownObj* createFont();
qauto::IUnknownObj* createPage();
qauto::IUnknownObj* createMediaBox();
qauto::IUnknownObj* createCropBox();
qauto::IUnknownObj* createBookmark();

// A new value object of the class, through its registration; throws
// qauto::OleSysError with the creation's status and its text when the class
// cannot be created.
template <class I>
qauto::Ref<I> createValueObject(const qauto::Guid& clsid) {
  qauto::Ref<I> obj;
  qauto::clearErrorInfo();
  HRESULT hr = qauto::createInstance(clsid, I::iid(), obj.putVoid());
  if (qauto::failed(hr) || !obj) {
    if (qauto::succeeded(hr)) hr = qauto::E_UNEXPECTED;
    // The cause the creation gave (memory that ran out, a library that
    // cannot be loaded) rather than the bare status.
    qauto::ErrorInfo cause;
    qauto::takeErrorInfo(cause);
    throw qauto::OleSysError(hr, cause.description.empty() ? qauto::sysMessage(hr) : cause.description);
  }
  return obj;
}

// Throws OleSysError for a failed call on a value object.
inline void checkValueCall(HRESULT hr) {
  if (qauto::failed(hr)) throw qauto::OleSysError(hr, qauto::sysMessage(hr));
}

}  // namespace scrutar
