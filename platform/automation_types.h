// Values of the automation layer: status codes, error information, booleans,
// class identifiers and the small variant that late-bound calls carry.
//
// Only what the automation objects of this toolkit need is here; it is not a
// general OLE replacement (no by-reference variants, no arrays, no dates).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace qauto {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT E_ABORT_JOB = static_cast<HRESULT>(0xA0004004u);

inline bool succeeded(HRESULT hr) { return hr >= 0; }
inline bool failed(HRESULT hr) { return hr < 0; }

using VariantBool = int16_t;
constexpr VariantBool VARIANT_TRUE = -1;
constexpr VariantBool VARIANT_FALSE = 0;
inline VariantBool toVariantBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// Text crossing the automation boundary is UTF-8; a null text and an empty
// text are the same value.
using Bstr = std::string;

// ---------------------------------------------------------------------------
struct Guid {
  std::array<uint8_t, 16> bytes{};

  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", braces optional, any hex case.
  static bool parse(std::string_view text, Guid& out);
  static Guid fromString(std::string_view text);  // throws std::invalid_argument
  std::string toString() const;                   // upper-case, with braces
  static Guid newGuid();                          // random version-4 GUID
  bool isNull() const;

  friend bool operator==(const Guid&, const Guid&) = default;
};

// ---------------------------------------------------------------------------
// Error information of the calling thread, like the platform's per-thread slot.
struct ErrorInfo {
  Bstr description;
  Bstr source;
  Guid iid;
  const char* interfaceName = "";
};

void setErrorInfo(ErrorInfo info);
void clearErrorInfo();
// Returns the thread's error information and clears it; false when none is set.
bool takeErrorInfo(ErrorInfo& out);

// A failed status carried as an exception inside member bodies.
struct OleSysError : std::runtime_error {
  HRESULT code;
  OleSysError(HRESULT c, const std::string& msg) : std::runtime_error(msg), code(c) {}
};
// The user stopped a job.
struct AbortError : std::runtime_error {
  explicit AbortError(const std::string& msg) : std::runtime_error(msg) {}
};

// What C++ callers get from check(): the status and the error information.
struct AutomationError : std::runtime_error {
  HRESULT hr;
  ErrorInfo info;
  AutomationError(HRESULT h, ErrorInfo i);
};
// Throws AutomationError (with the thread's error information) for a failure.
void check(HRESULT hr);

// Short text for a status of this layer; "OLE error %.8X" for others.
std::string sysMessage(HRESULT hr);
// A message (the loader's, or what a program said as it failed) tells that
// memory ran out: the system's text for ENOMEM, the words "out of memory" of
// the C library, the loader and the toolkit, or the C++ library's name of a
// failed allocation.
bool tellsOutOfMemory(const std::string& message);

// A member body borrowed for the length of one call, made from any callable
// without allocating (a std::function could run out of memory before the
// guard it is handed to).
class MemberBody {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, MemberBody>)
  MemberBody(F&& body) noexcept  // implicit: made at every guard
      : body_(const_cast<void*>(static_cast<const void*>(std::addressof(body)))),
        call_([](void* b) { (*static_cast<std::remove_reference_t<F>*>(b))(); }) {}
  void operator()() const { call_(body_); }

 private:
  void* body_;
  void (*call_)(void*);
};

// Runs a member body: every exception becomes a failed status with error
// information naming the program identifier and the interface. Memory that
// runs out is told as "out of memory"; when even that cannot be recorded the
// status is E_OUTOFMEMORY, whose own text says so.
HRESULT guardMember(const char* progId, const Guid& iid, const char* interfaceName, MemberBody body) noexcept;

// ---------------------------------------------------------------------------
enum VarType : uint16_t {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_BOOL = 11,
};

class IDispatchObj;

// A tagged value. A dispatch value holds a counted reference.
class Variant {
 public:
  Variant() = default;
  Variant(int32_t v) : vt_(VT_I4), i4_(v) {}
  Variant(float v) : vt_(VT_R4), r4_(v) {}
  Variant(bool b) : vt_(VT_BOOL), b_(toVariantBool(b)) {}
  Variant(const char* s) : vt_(VT_BSTR), s_(s ? s : "") {}
  Variant(Bstr s) : vt_(VT_BSTR), s_(std::move(s)) {}
  explicit Variant(IDispatchObj* d);  // VT_DISPATCH, adds a reference (null allowed)
  static Variant fromBool(VariantBool b) { Variant v; v.vt_ = VT_BOOL; v.b_ = b ? VARIANT_TRUE : VARIANT_FALSE; return v; }

  Variant(const Variant& o);
  Variant(Variant&& o) noexcept;
  Variant& operator=(const Variant& o);
  Variant& operator=(Variant&& o) noexcept;
  ~Variant();

  VarType vt() const { return vt_; }
  int32_t i4() const { return i4_; }
  float r4() const { return r4_; }
  VariantBool boolVal() const { return b_; }
  const Bstr& bstr() const { return s_; }
  IDispatchObj* dispatch() const { return d_; }

 private:
  void reset() noexcept;
  VarType vt_ = VT_EMPTY;
  int32_t i4_ = 0;
  float r4_ = 0;
  VariantBool b_ = VARIANT_FALSE;
  Bstr s_;
  IDispatchObj* d_ = nullptr;
};

// The coercions the automation members use: BOOL<->I4, I4->BSTR,
// BSTR->I4 (strict integer), R4<->I4, identity. Anything else is a type mismatch.
HRESULT changeType(const Variant& in, VarType vt, Variant& out);

}  // namespace qauto
