/*
 * Carries out each forwarded get, put and method of a legacy object against its target through the
 * target's late-bound interface, then converts the result to the member's type or reshapes it by
 * the row's conversion. Every step that can fail throws inside a lambda that guarded hands to
 * guardMember with the class's identity, so each public function returns a status instead of
 * throwing. The typed gets are layered over forwardGet, and the text put over forwardPut.
 */
#include "legacy_forward.h"

#include <array>
#include <stdexcept>
#include <string>

namespace quorel {

using namespace qauto;

namespace {

// An exception report's text loses trailing control characters, blanks and
// full stops, as the old objects showed it.
std::string trimReport(std::string text) {
  // Only the end of the text is trimmed: "12. \n" becomes "12", while the inner full stop in "1.5"
  // stays.
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.back());
    if (c <= 0x20 || c == 0x7F || c == '.')
      text.pop_back();
    else
      break;
  }
  return text;
}

int32_t resolve(IDispatchObj* target, const char* name) {
  int32_t dispid = -1;
  // A name the target does not know becomes a runtime_error with its own text. Any other failing
  // status keeps its code and takes the system's message for it.
  const HRESULT hr = target->getIDsOfNames(name, dispid);
  if (hr == DISP_E_UNKNOWNNAME)
    throw std::runtime_error("Method '" + std::string(name) + "' not supported by automation object");
  if (failed(hr)) throw OleSysError(hr, sysMessage(hr));
  return dispid;
}

void invokeTarget(IDispatchObj* target, int32_t dispid, uint16_t flags, std::span<Variant> args,
                  Variant* result) {
  ExcepInfo report;
  // Only DISP_E_EXCEPTION takes its code and text from the target's report. Any other failure is
  // described from the status alone.
  const HRESULT hr = target->invoke(dispid, flags, args, result, &report);
  // A report's code that is not a failure becomes E_UNEXPECTED in guardMember.
  if (hr == DISP_E_EXCEPTION) throw OleSysError(report.scode, trimReport(report.description));
  if (failed(hr)) throw OleSysError(hr, sysMessage(hr));
}

Variant fetch(IDispatchObj* target, const char* name) {
  const int32_t dispid = resolve(target, name);
  Variant result;
  // Both flags are set, so the call is accepted whether the target declares the name as a property
  // or as a method with no arguments.
  invokeTarget(target, dispid, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result);
  return result;
}

Variant convert(const Variant& in, VarType vt) {
  Variant out;
  // Any failure of changeType is reported only as "Type mismatch", and its status is dropped.
  if (failed(changeType(in, vt, out))) throw std::runtime_error("Type mismatch");
  if (vt == VT_BOOL) out = Variant::fromBool(out.boolVal());
  return out;
}

template <class F>
HRESULT guarded(const LegacyClass& cls, F&& body) {
  // Every forwarding body runs under guardMember with the same three identity fields of the class,
  // which name where a failure came from.
  return guardMember(cls.progId, *cls.iid, cls.interfaceName, body);
}

}  // namespace

// Examples: "  -42" gives -42 and "+7" gives 7. "", "   ", "-", "4 " (trailing blank), "1.0" and
// values outside the int32 range are rejected, and out is left unchanged.
bool parseLegacyInteger(std::string_view text, int32_t& out) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A text of only spaces and an optional sign has no digits.
  if (i == text.size()) return false;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // The cap of 2147483648 keeps the accumulator from overflowing and still lets "-2147483648"
    // through. A positive 2147483648 passes this check and is rejected once the sign is applied.
    if (value > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// For None, PutFromZero and PutFromOne, the result is changed to the member's declared type.
// Negate and the two text conversions reshape it instead.
HRESULT forwardGet(IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m, Variant& out) {
  return guarded(cls, [&] {
    const Variant result = fetch(target, m.getName);
    switch (m.conversion) {
      case Conversion::Negate:
        // A target value of true is reported as false, and the reverse.
        out = Variant::fromBool(convert(result, VT_BOOL).boolVal() ? VARIANT_FALSE : VARIANT_TRUE);
        return;
      case Conversion::TextIntStrict:
      case Conversion::TextIntZero: {
        const Bstr text = convert(result, VT_BSTR).bstr();
        int32_t value = 0;
        // A target text "3" gives 3. The text "abc" fails the get under TextIntStrict but gives 0
        // under TextIntZero.
        if (!parseLegacyInteger(text, value)) {
          // The text is data here, never a format.
          if (m.conversion == Conversion::TextIntStrict)
            throw std::runtime_error("'" + text + "' is not a valid integer value");
          value = 0;
        }
        out = Variant(value);
        return;
      }
      default:
        out = convert(result, m.type);
        return;
    }
  });
}

HRESULT forwardPut(IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m, const Variant& value) {
  // These drops happen before the guard and before any name is resolved. Under PutFromOne, 0 or -5
  // returns S_OK without calling the target, while 1 is sent.
  if (m.conversion == Conversion::PutFromZero && value.i4() < 0) return S_OK;
  if (m.conversion == Conversion::PutFromOne && value.i4() < 1) return S_OK;
  return guarded(cls, [&] {
    std::array<Variant, 1> args;
    switch (m.conversion) {
      case Conversion::Negate:
        // A put of true writes false to the target.
        args[0] = Variant::fromBool(value.boolVal() == 0 ? VARIANT_TRUE : VARIANT_FALSE);
        break;
      case Conversion::TextIntStrict:
      case Conversion::TextIntZero:
        // The integer is sent as decimal text, e.g. 12 as "12", which parseLegacyInteger reads
        // back on a get.
        args[0] = Variant(Bstr(std::to_string(value.i4())));
        break;
      default:
        args[0] = value;
        break;
    }
    // The put name is resolved only after the argument is built, and the put asks for no result.
    const int32_t dispid = resolve(target, m.putName);
    invokeTarget(target, dispid, DISPATCH_PROPERTYPUT, args, nullptr);
  });
}

HRESULT forwardPutText(IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m, const Bstr& value) {
  Variant text;
  // Building the variant runs inside the guard, so a failure while copying the text is reported
  // like any member failure, and no put follows it.
  const HRESULT hr = guarded(cls, [&] { text = Variant(value); });
  return failed(hr) ? hr : forwardPut(target, cls, m, text);
}

HRESULT forwardMethod(IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m, const Bstr& first,
                      const Bstr& second, int32_t& ret) {
  return guarded(cls, [&] {
    // A method is forwarded under its get name, with both texts in the order given. Its result
    // must convert to a 32-bit integer, or the call fails.
    const int32_t dispid = resolve(target, m.getName);
    std::array<Variant, 2> args{Variant(first), Variant(second)};
    Variant result;
    invokeTarget(target, dispid, DISPATCH_METHOD, args, &result);
    ret = convert(result, VT_I4).i4();
  });
}

HRESULT forwardGetText(IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m, Bstr* v) {
  if (!v) return E_POINTER;
  // Cleared first, so every failure after the pointer check leaves an empty text.
  v->clear();
  Variant out;
  const HRESULT hr = forwardGet(target, cls, m, out);
  if (failed(hr)) return hr;
  // Extracting the text also runs under the guard, so a failure there carries the class's
  // identity.
  return guarded(cls, [&] { *v = out.bstr(); });
}

HRESULT forwardGetInt(IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m, int32_t* v) {
  if (!v) return E_POINTER;
  Variant out;
  const HRESULT hr = forwardGet(target, cls, m, out);
  if (succeeded(hr)) *v = out.i4();
  return hr;
}

HRESULT forwardGetBool(IDispatchObj* target, const LegacyClass& cls, const LegacyMember& m, VariantBool* v) {
  if (!v) return E_POINTER;
  Variant out;
  const HRESULT hr = forwardGet(target, cls, m, out);
  if (succeeded(hr)) *v = out.boolVal();
  return hr;
}

}  // namespace quorel
