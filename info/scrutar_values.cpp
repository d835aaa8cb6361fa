/*
 * Implements the font, page, media box, crop box and bookmark value objects as property holders.
 * Each class derives from ValueBase, which binds its member table of names and dispatch ids to
 * late-bound lookup and invoke, and runs each getter and setter through guard so that a thrown
 * error is reported under the class's ProgId and interface. The field macros generate a get/put
 * pair over one private field. TPage::Initialize creates the page's two box children; its box
 * getters hand those out and its box setters copy values into them.
 */
#include "scrutar_values.h"

#include <functional>

#include "automation_registry.h"

namespace scrutar {

using namespace qauto;

namespace {

// The common late-binding and guard plumbing of one value class.
template <class I, const char* const& ProgId, const MemberEntry<I>* Table, size_t N>
class ValueBase : public ObjectBase<I> {
 public:
  // Value classes with nothing to set up keep this empty Initialize; TPage declares its own.
  void Initialize() {}
  // Names resolve against this class's table alone, built from Table and the count N, so N must
  // equal the table's entry count.
  HRESULT getIDsOfNames(std::string_view name, int32_t& dispid) override {
    return dispatchGetIDs<I>(std::span<const MemberEntry<I>>(Table, N), name, dispid);
  }
  HRESULT invoke(int32_t dispid, uint16_t flags, std::span<Variant> args, Variant* result,
                 ExcepInfo* excep) override {
    // Invoke uses the same table and *this, so a dispid reaches only the getters and setters
    // listed there.
    return dispatchInvoke<I>(std::span<const MemberEntry<I>>(Table, N), *this, dispid, flags, args, result,
                             excep);
  }
  // Error info is offered for the class's own interface only; any other iid gets S_FALSE.
  HRESULT supportsErrorInfo(const Guid& iid) override { return iid == I::iid() ? S_OK : S_FALSE; }

 protected:
  template <class F>
  HRESULT guard(F&& body) {
    // The ProgId, interface id and interface name passed here are how a failure inside body is
    // attributed to this class.
    return guardMember(ProgId, I::iid(), interfaceName(), body);
  }
  // Defined by an explicit specialisation after each member table, whose template arguments must
  // match the class's base exactly.
  static const char* interfaceName();
};

// The getter copies the field out and the setter stores the value as given, with no range check.
#define FIELD(T, name, field)                                                                \
  HRESULT get_##name(T* v) override { return this->guard([&] { *v = field; }); }            \
  HRESULT put_##name(T v) override { return this->guard([&] { field = v; }); }
// Stored as bool, so any nonzero put reads back as toVariantBool(true); a put of 1 reads back as
// that value, not as 1.
#define BOOL_FIELD(name, field)                                                                   \
  HRESULT get_##name(VariantBool* v) override { return this->guard([&] { *v = toVariantBool(field); }); } \
  HRESULT put_##name(VariantBool v) override { return this->guard([&] { field = v != 0; }); }
#define TEXT_FIELD(name, field)                                                       \
  HRESULT get_##name(Bstr* v) override { return this->guard([&] { *v = field; }); }    \
  HRESULT put_##name(const Bstr& v) override { return this->guard([&] { field = v; }); }

// Registers the get_/put_ pair under the stringised property name and dispatch id; RWS differs
// only in taking the put's text by const reference.
#define RW(I, T, name, id) propRW<I, T, &I::get_##name, T, &I::put_##name>(#name, id)
#define RWS(I, name, id) propRW<I, Bstr, &I::get_##name, const Bstr&, &I::put_##name>(#name, id)

// ---------------------------------------------------------------------------
const MemberEntry<IFont> kFontMembers[] = {
    RWS(IFont, FontType, 0xC9), RW(IFont, VariantBool, Embedded, 0xCA), RW(IFont, VariantBool, Subset, 0xCB),
    RWS(IFont, Encoding, 0xCC), RWS(IFont, Name, 0xCD),
};
template <>
const char* ValueBase<IFont, kFontProgId, kFontMembers, 5>::interfaceName() { return "IFont"; }

class TFont final : public ValueBase<IFont, kFontProgId, kFontMembers, 5> {
 public:
  TEXT_FIELD(FontType, _Type)
  BOOL_FIELD(Embedded, _Embeded)
  BOOL_FIELD(Subset, _Subset)
  TEXT_FIELD(Encoding, _Encoding)
  TEXT_FIELD(Name, _Name)

 private:
  Bstr _Name, _Type, _Encoding;
  bool _Embeded = false, _Subset = false;
};

// ---------------------------------------------------------------------------
template <class I>
struct BoxMembers {
  // One table per box interface, generated from the template, so both boxes expose the same names
  // and ids 0xC9 to 0xCC.
  static constexpr MemberEntry<I> table[] = {
      RW(I, float, Left, 0xC9),
      RW(I, float, Top, 0xCA),
      RW(I, float, Right, 0xCB),
      RW(I, float, Bottom, 0xCC),
  };
};
template <>
const char* ValueBase<IMediaBox, kMediaBoxProgId, BoxMembers<IMediaBox>::table, 4>::interfaceName() {
  return "IMediaBox";
}
template <>
const char* ValueBase<ICropBox, kCropBoxProgId, BoxMembers<ICropBox>::table, 4>::interfaceName() {
  return "ICropBox";
}

// Both box classes come from this template, told apart only by interface and ProgId.
template <class I, const char* const& ProgId>
class TBox final : public ValueBase<I, ProgId, BoxMembers<I>::table, 4> {
 public:
  FIELD(float, Left, _Left)
  FIELD(float, Top, _Top)
  FIELD(float, Right, _Right)
  FIELD(float, Bottom, _Bottom)

 private:
  float _Left = 0, _Top = 0, _Right = 0, _Bottom = 0;
};
using TMediaBox = TBox<IMediaBox, kMediaBoxProgId>;
using TCropBox = TBox<ICropBox, kCropBoxProgId>;

// ---------------------------------------------------------------------------
const MemberEntry<IPage> kPageMembers[] = {
    RW(IPage, int32_t, Rotation, 0xC9),
    propRW<IPage, IMediaBox*, &IPage::get_MediaBox, IMediaBox*, &IPage::put_MediaBox>("MediaBox", 0xCA),
    propRW<IPage, ICropBox*, &IPage::get_CropBox, ICropBox*, &IPage::put_CropBox>("CropBox", 0xCB),
};
template <>
const char* ValueBase<IPage, kPageProgId, kPageMembers, 3>::interfaceName() { return "IPage"; }

// Copies the four values of one box into another (either interface).
template <class From, class To>
void copyBox(From& from, To& to) {
  // All four values are read before any is written, so a failing read leaves the target unchanged,
  // while a failing write leaves the coordinates before it already copied.
  float left = 0, top = 0, right = 0, bottom = 0;
  // A failed status becomes an OleSysError, which the calling put's guard reports.
  checkValueCall(from.get_Left(&left));
  checkValueCall(from.get_Top(&top));
  checkValueCall(from.get_Right(&right));
  checkValueCall(from.get_Bottom(&bottom));
  checkValueCall(to.put_Left(left));
  checkValueCall(to.put_Top(top));
  checkValueCall(to.put_Right(right));
  checkValueCall(to.put_Bottom(bottom));
}

class TPage final : public ValueBase<IPage, kPageProgId, kPageMembers, 3> {
 public:
  // The two children come with the page; a page without them is not made.
  void Initialize() {
    // Created through the registered classes rather than makeObject, so a class that cannot be
    // created throws with the creation's cause.
    _MediaBox = createValueObject<IMediaBox>(CLSID_MediaBox);
    _CropBox = createValueObject<ICropBox>(CLSID_CropBox);
  }
  FIELD(int32_t, Rotation, _Rotation)
  HRESULT get_MediaBox(IMediaBox** v) override {
    return guard([&] {
      // The reference added here belongs to the caller; the page keeps its own in _MediaBox.
      _MediaBox->addRef();
      *v = _MediaBox.get();
    });
  }
  HRESULT put_MediaBox(IMediaBox* v) override {
    return guard([&] {
      if (!v) throw OleSysError(E_POINTER, "MediaBox: no box object given");
      // The values are copied into the page's own box rather than replacing it, so boxes handed
      // out earlier by get_MediaBox see the new values.
      copyBox(*v, *_MediaBox);
    });
  }
  HRESULT get_CropBox(ICropBox** v) override {
    return guard([&] {
      _CropBox->addRef();
      *v = _CropBox.get();
    });
  }
  HRESULT put_CropBox(ICropBox* v) override {
    return guard([&] {
      // Same rule as put_MediaBox: a null box is E_POINTER and a given box is copied, never kept.
      if (!v) throw OleSysError(E_POINTER, "CropBox: no box object given");
      copyBox(*v, *_CropBox);
    });
  }

 private:
  int32_t _Rotation = 0;
  // The page owns its children for its whole life; the getters only add references to them.
  Ref<IMediaBox> _MediaBox;
  Ref<ICropBox> _CropBox;
};

// ---------------------------------------------------------------------------
const MemberEntry<IBookmark> kBookmarkMembers[] = {
    RWS(IBookmark, Title, 0xC9),          RWS(IBookmark, Dest, 0xCA),          RW(IBookmark, int32_t, Prev, 0xCB),
    RW(IBookmark, int32_t, Next, 0xCC),   RW(IBookmark, int32_t, First, 0xCD), RW(IBookmark, int32_t, Last, 0xCE),
    RW(IBookmark, int32_t, objNum, 0xCF), RW(IBookmark, int32_t, Parent, 0xD0),
};
template <>
const char* ValueBase<IBookmark, kBookmarkProgId, kBookmarkMembers, 8>::interfaceName() { return "IBookmark"; }

// Prev, Next, First, Last, Parent and objNum are plain integers that this class neither checks nor
// links to other bookmarks.
class TBookmark final : public ValueBase<IBookmark, kBookmarkProgId, kBookmarkMembers, 8> {
 public:
  TEXT_FIELD(Title, _title)
  TEXT_FIELD(Dest, _dest)
  FIELD(int32_t, Prev, _prev)
  FIELD(int32_t, Next, _next)
  FIELD(int32_t, First, _first)
  FIELD(int32_t, Last, _last)
  FIELD(int32_t, objNum, _objnum)
  FIELD(int32_t, Parent, _parent)

 private:
  Bstr _title, _dest;
  // All links start at 0 until the creator fills them.
  int32_t _next = 0, _prev = 0, _first = 0, _last = 0, _parent = 0, _objnum = 0;
};

#undef FIELD
#undef BOOL_FIELD
#undef TEXT_FIELD
#undef RW
#undef RWS

}  // namespace

// Each function returns a new object from makeObject; these are what the class factories call.
IUnknownObj* createFont() { return makeObject<TFont>(); }
IUnknownObj* createPage() { return makeObject<TPage>(); }
IUnknownObj* createMediaBox() { return makeObject<TMediaBox>(); }
IUnknownObj* createCropBox() { return makeObject<TCropBox>(); }
IUnknownObj* createBookmark() { return makeObject<TBookmark>(); }

}  // namespace scrutar
