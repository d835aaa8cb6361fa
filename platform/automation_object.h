// Objects of the automation layer: counted interfaces as C++ abstract
// classes, early binding through typed virtual members, and late binding by
// member name through a per-class member table.
//
// Objects are free-threaded: reference counts are atomic and objects take no
// locks; one object is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation_types.h"

namespace qauto {

extern const Guid IID_IUnknown;
extern const Guid IID_IDispatch;
extern const Guid IID_IClassFactory;

class IUnknownObj {
 public:
  virtual uint32_t addRef() = 0;
  virtual uint32_t release() = 0;
  virtual HRESULT queryInterface(const Guid& iid, void** out) = 0;

 protected:
  virtual ~IUnknownObj() = default;
};

// Intrusive counted pointer.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p) : p_(p) { if (p_) p_->addRef(); }
  Ref(const Ref& o) : p_(o.p_) { if (p_) p_->addRef(); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~Ref() { if (p_) p_->release(); }
  Ref& operator=(Ref o) noexcept { std::swap(p_, o.p_); return *this; }
  // Takes over a reference the caller already owns (as out parameters give).
  static Ref adopt(T* p) { Ref r; r.p_ = p; return r; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Out-parameter slot; releases what was held.
  T** put() { if (p_) { p_->release(); p_ = nullptr; } return &p_; }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

 private:
  T* p_ = nullptr;
};

enum DispatchFlags : uint16_t {
  DISPATCH_METHOD = 1,
  DISPATCH_PROPERTYGET = 2,
  DISPATCH_PROPERTYPUT = 4,
};
constexpr int32_t DISPID_PROPERTYPUT = -3;

struct ExcepInfo {
  Bstr description;
  Bstr source;
  HRESULT scode = 0;
};

class IDispatchObj : public IUnknownObj {
 public:
  // Case-insensitive lookup of a member name.
  virtual HRESULT getIDsOfNames(std::string_view name, int32_t& dispid) = 0;
  // args in declaration order; for a put the single argument is the value.
  virtual HRESULT invoke(int32_t dispid, uint16_t flags, std::span<Variant> args,
                         Variant* result, ExcepInfo* excep) = 0;
  virtual HRESULT supportsErrorInfo(const Guid& iid) = 0;
};

class IClassFactoryObj : public IUnknownObj {
 public:
  static const Guid& iid() { return IID_IClassFactory; }
  virtual HRESULT createInstance(const Guid& iid, void** out) = 0;
  // Why the last createInstance of this factory failed, empty when it gave
  // no reason. A factory serves one request, and the thread's error
  // information of a server library is not the client's.
  virtual Bstr creationFailure() const = 0;
};

// Live objects and factories of the module, for DllCanUnloadNow.
std::atomic<int32_t>& moduleObjectCount();

// Reference counting and identity for one object implementing interface I
// (which names its own identifier through a static iid()).
template <class I>
class ObjectBase : public I {
 public:
  ObjectBase() { moduleObjectCount().fetch_add(1); }
  uint32_t addRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t release() override {
    uint32_t n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }
  HRESULT queryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == I::iid() || (isDispatch() && iid == IID_IDispatch)) {
      addRef();
      *out = static_cast<I*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 protected:
  ~ObjectBase() override { moduleObjectCount().fetch_sub(1); }

 private:
  static constexpr bool isDispatch() { return std::is_base_of_v<IDispatchObj, I>; }
  std::atomic<uint32_t> refs_{0};
};

// ---------------------------------------------------------------------------
// Late binding from a table.
enum MemberAccess : uint8_t { ACCESS_GET = 1, ACCESS_PUT = 2, ACCESS_METHOD = 4 };

template <class I>
struct MemberEntry {
  using Getter = HRESULT (*)(I& obj, Variant& out);
  using Putter = HRESULT (*)(I& obj, const Variant& value);  // value already coerced
  using Method = HRESULT (*)(I& obj, std::span<Variant> args, Variant& out);
  // Default of a trailing argument the caller left out (position in the list).
  using DefaultArg = Variant (*)(size_t position);
  const char* name;
  int32_t dispid;
  uint8_t access;
  VarType type;      // property type, or result type of a method
  Getter get;
  Putter put;
  Method method;
  uint8_t argCount;  // methods: declared arguments; indexed gets: index arguments
  // A get with index arguments (a collection item): called with argCount
  // arguments instead of `get`.
  Method indexedGet = nullptr;
  // Methods: how many trailing arguments may be left out, and their defaults.
  uint8_t optionalArgs = 0;
  DefaultArg defaultArg = nullptr;
};

bool equalsNoCase(std::string_view a, std::string_view b);

// Adapters from typed members to table handlers: wrap a member's value into a
// variant; unwrap a coerced variant into what the put member takes (Held is
// what lives during the call, pass() what the member receives).
template <class I, class T>
struct PropAdapter;
template <class I>
struct PropAdapter<I, VariantBool> {
  static constexpr VarType vt = VT_BOOL;
  using Held = VariantBool;
  static Variant wrap(VariantBool v) { return Variant::fromBool(v); }
  static HRESULT unwrap(const Variant& v, Held& out) { out = v.boolVal(); return S_OK; }
  static VariantBool pass(Held& h) { return h; }
};
template <class I>
struct PropAdapter<I, int32_t> {
  static constexpr VarType vt = VT_I4;
  using Held = int32_t;
  static Variant wrap(int32_t v) { return Variant(v); }
  static HRESULT unwrap(const Variant& v, Held& out) { out = v.i4(); return S_OK; }
  static int32_t pass(Held& h) { return h; }
};
template <class I>
struct PropAdapter<I, float> {
  static constexpr VarType vt = VT_R4;
  using Held = float;
  static Variant wrap(float v) { return Variant(v); }
  static HRESULT unwrap(const Variant& v, Held& out) { out = v.r4(); return S_OK; }
  static float pass(Held& h) { return h; }
};
template <class I>
struct PropAdapter<I, Bstr> {
  static constexpr VarType vt = VT_BSTR;
  using Held = Bstr;
  static Variant wrap(Bstr v) { return Variant(std::move(v)); }
  static HRESULT unwrap(const Variant& v, Held& out) { out = v.bstr(); return S_OK; }
  static const Bstr& pass(Held& h) { return h; }
};
// An object value of interface J (VT_DISPATCH). A get hands over the
// reference its member returned; a put asks the given object for J, and an
// object without J is a type mismatch. A null object is passed on as null
// (the member decides).
template <class I, class J>
struct PropAdapter<I, J*> {
  static_assert(std::is_base_of_v<IDispatchObj, J>);
  static constexpr VarType vt = VT_DISPATCH;
  using Held = Ref<J>;
  static Variant wrap(J* v) {
    Variant out(static_cast<IDispatchObj*>(v));
    if (v) v->release();
    return out;
  }
  static HRESULT unwrap(const Variant& v, Held& out) {
    if (!v.dispatch()) return S_OK;
    if (failed(v.dispatch()->queryInterface(J::iid(), out.putVoid()))) return DISP_E_TYPEMISMATCH;
    return S_OK;
  }
  static J* pass(Held& h) { return h.get(); }
};

template <class I, class T>
constexpr VarType varTypeOf() { return PropAdapter<I, T>::vt; }

template <class I, class T, HRESULT (I::*G)(T*)>
HRESULT getThunk(I& obj, Variant& out) {
  T value{};
  HRESULT hr = (obj.*G)(&value);
  if (succeeded(hr)) out = PropAdapter<I, T>::wrap(std::move(value));
  return hr;
}
template <class I, class T, class A, HRESULT (I::*P)(A)>
HRESULT putThunk(I& obj, const Variant& v) {
  typename PropAdapter<I, T>::Held held{};
  HRESULT hr = PropAdapter<I, T>::unwrap(v, held);
  if (failed(hr)) return hr;
  return (obj.*P)(PropAdapter<I, T>::pass(held));
}

// A collection item: one index argument coerced to a 4-byte integer.
template <class I, class T, HRESULT (I::*G)(int32_t, T*)>
HRESULT indexedGetThunk(I& obj, std::span<Variant> args, Variant& out);

// Dispatch from a table of MemberEntry<I>. Wrong argument counts give
// DISP_E_BADPARAMCOUNT; arguments are coerced with changeType; a failing
// typed member becomes DISP_E_EXCEPTION with the thread's error information.
template <class I>
HRESULT dispatchGetIDs(std::span<const MemberEntry<I>> table, std::string_view name, int32_t& dispid) {
  for (const auto& e : table) {
    if (equalsNoCase(e.name, name)) {
      dispid = e.dispid;
      return S_OK;
    }
  }
  dispid = -1;
  return DISP_E_UNKNOWNNAME;
}

// Never throws: memory that runs out while the report is made leaves it
// saying "out of memory".
HRESULT fillException(HRESULT hr, ExcepInfo* excep) noexcept;

template <class I>
HRESULT dispatchInvokeUnguarded(std::span<const MemberEntry<I>> table, I& obj, int32_t dispid, uint16_t flags,
                                std::span<Variant> args, Variant* result, ExcepInfo* excep);

// The host's call: what the dispatch itself needs (coerced arguments,
// defaults, the result) may run out of memory too, and no exception goes
// into the host: it gets a failing status that tells "out of memory".
template <class I>
HRESULT dispatchInvoke(std::span<const MemberEntry<I>> table, I& obj, int32_t dispid, uint16_t flags,
                       std::span<Variant> args, Variant* result, ExcepInfo* excep) noexcept {
  try {
    return dispatchInvokeUnguarded<I>(table, obj, dispid, flags, args, result, excep);
  } catch (const std::bad_alloc&) {
    return fillException(E_OUTOFMEMORY, excep);
  } catch (...) {
    return fillException(E_UNEXPECTED, excep);
  }
}

template <class I>
HRESULT dispatchInvokeUnguarded(std::span<const MemberEntry<I>> table, I& obj, int32_t dispid, uint16_t flags,
                                std::span<Variant> args, Variant* result, ExcepInfo* excep) {
  const MemberEntry<I>* entry = nullptr;
  for (const auto& e : table) {
    if (e.dispid == dispid) {
      entry = &e;
      break;
    }
  }
  if (!entry) return DISP_E_MEMBERNOTFOUND;
  Variant scratch;
  Variant& out = result ? *result : scratch;
  HRESULT hr;
  if (flags & DISPATCH_PROPERTYPUT) {
    if (!(entry->access & ACCESS_PUT)) return DISP_E_MEMBERNOTFOUND;
    if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
    Variant value;
    hr = changeType(args[0], entry->type, value);
    if (failed(hr)) return hr;
    hr = entry->put(obj, value);
  } else if ((flags & DISPATCH_METHOD) && (entry->access & ACCESS_METHOD)) {
    const size_t declared = entry->argCount;
    if (args.size() > declared || args.size() + entry->optionalArgs < declared) return DISP_E_BADPARAMCOUNT;
    if (args.size() < declared) {
      std::vector<Variant> full(args.begin(), args.end());
      for (size_t i = args.size(); i < declared; ++i)
        full.push_back(entry->defaultArg ? entry->defaultArg(i) : Variant());
      hr = entry->method(obj, full, out);
    } else {
      hr = entry->method(obj, args, out);
    }
  } else if ((flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) && (entry->access & ACCESS_GET)) {
    if (entry->indexedGet) {
      if (args.size() != entry->argCount) return DISP_E_BADPARAMCOUNT;
      hr = entry->indexedGet(obj, args, out);
    } else {
      if (!args.empty()) return DISP_E_BADPARAMCOUNT;
      hr = entry->get(obj, out);
    }
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  // An argument that does not coerce is the caller's error, not the member's.
  if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_BADPARAMCOUNT) return hr;
  if (failed(hr)) return fillException(hr, excep);
  return hr;
}

template <class I, class T, HRESULT (I::*G)(int32_t, T*)>
HRESULT indexedGetThunk(I& obj, std::span<Variant> args, Variant& out) {
  Variant index;
  HRESULT hr = changeType(args[0], VT_I4, index);
  if (failed(hr)) return hr;
  T value{};
  hr = (obj.*G)(index.i4(), &value);
  if (succeeded(hr)) out = PropAdapter<I, T>::wrap(std::move(value));
  return hr;
}

// A method taking two texts and giving an integer (the jobs' mergePDF and
// splitPDF): the arguments are coerced to text first.
template <class I, HRESULT (I::*F)(const Bstr&, const Bstr&, int32_t*)>
HRESULT textPairMethodThunk(I& obj, std::span<Variant> args, Variant& out) {
  Variant a, b;
  HRESULT hr = changeType(args[0], VT_BSTR, a);
  if (failed(hr)) return hr;
  hr = changeType(args[1], VT_BSTR, b);
  if (failed(hr)) return hr;
  int32_t ret = 0;
  hr = (obj.*F)(a.bstr(), b.bstr(), &ret);
  if (succeeded(hr)) out = Variant(ret);
  return hr;
}

// Table entry builders.
template <class I, class T, HRESULT (I::*G)(T*), class A, HRESULT (I::*P)(A)>
constexpr MemberEntry<I> propRW(const char* name, int32_t dispid) {
  return {name, dispid, ACCESS_GET | ACCESS_PUT, varTypeOf<I, T>(), &getThunk<I, T, G>,
          &putThunk<I, T, A, P>, nullptr, 0};
}
template <class I, class T, HRESULT (I::*G)(T*)>
constexpr MemberEntry<I> propR(const char* name, int32_t dispid) {
  return {name, dispid, ACCESS_GET, varTypeOf<I, T>(), &getThunk<I, T, G>, nullptr, nullptr, 0};
}
// A read-only collection item property: get with one index argument.
template <class I, class T, HRESULT (I::*G)(int32_t, T*)>
constexpr MemberEntry<I> propIndexed(const char* name, int32_t dispid) {
  return {name, dispid, ACCESS_GET, varTypeOf<I, T>(), nullptr, nullptr, nullptr, 1,
          &indexedGetThunk<I, T, G>};
}

}  // namespace qauto
