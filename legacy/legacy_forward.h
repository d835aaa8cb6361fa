// The forwarding call of the legacy automation objects.
//
// A legacy object keeps no option of its own: every member resolves its
// forwarded name on the target by name and invokes it, each time (nothing is
// cached, not even the dispatch identifier). A few members convert the value
// on the way; a row of the class's member table says which.
//
// Failures are thrown as exceptions that guardMember turns into the status
// and the error information of the legacy object: a negative status passes
// through, anything else is E_UNEXPECTED.
#pragma once

#include <cstdint>
#include <string_view>

#include "automation_object.h"

namespace quorel {

using qauto::Bstr;
using qauto::HRESULT;
using qauto::VariantBool;

enum class Conversion : uint8_t {
  None,
  Negate,          // Boolean forwarded negated both ways
  TextIntStrict,   // integer held by the target as text; a get of a non-integer fails
  TextIntZero,     // the same, but a get of a non-integer gives 0
  PutFromZero,     // a put below 0 is dropped (S_OK, nothing sent)
  PutFromOne,      // a put below 1 is dropped
};

// One member of a legacy interface.
struct LegacyMember {
  const char* name;     // the legacy name
  int32_t dispid;
  qauto::VarType type;  // VT_BSTR, VT_I4 or VT_BOOL; for the method its result type
  uint8_t access;       // qauto::MemberAccess bits
  const char* getName;  // forwarded name of the get (or of the method)
  const char* putName;  // forwarded name of the put
  Conversion conversion;
};

// Where failures are reported from.
struct LegacyClass {
  const char* progId;
  const qauto::Guid* iid;
  const char* interfaceName;
};

// Reads a whole text as a 32-bit integer: leading spaces, at most one sign,
// then decimal digits to the end. Anything else is not an integer.
bool parseLegacyInteger(std::string_view text, int32_t& out);

// The three kinds of forwarding call. Each returns the member's status and
// sets the thread's error information on failure.
HRESULT forwardGet(qauto::IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m,
                   qauto::Variant& out);
HRESULT forwardPut(qauto::IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m,
                   const qauto::Variant& value);
// A text put: the text is copied inside the guard.
HRESULT forwardPutText(qauto::IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m, const Bstr& value);
HRESULT forwardMethod(qauto::IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m,
                      const Bstr& first, const Bstr& second, int32_t& ret);

// Typed gets over forwardGet. A text get empties its out parameter first;
// the others leave theirs untouched on failure.
HRESULT forwardGetText(qauto::IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m, Bstr* v);
HRESULT forwardGetInt(qauto::IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m, int32_t* v);
HRESULT forwardGetBool(qauto::IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m,
                       VariantBool* v);

}  // namespace quorel
