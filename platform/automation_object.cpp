/*
 * Defines the shared pieces of the automation layer: the three interface identifiers, the module's
 * live-object counter, ASCII case-insensitive comparison of member names, and the turning of a
 * failed member call into an exception report.
 */
#include "automation_object.h"

namespace qauto {

const Guid IID_IUnknown = Guid::fromString("{00000000-0000-0000-C000-000000000046}");
const Guid IID_IDispatch = Guid::fromString("{00020400-0000-0000-C000-000000000046}");
const Guid IID_IClassFactory = Guid::fromString("{00000001-0000-0000-C000-000000000046}");

// A function-local static is initialized on first use, so objects built during static
// initialization elsewhere still find the counter ready.
std::atomic<int32_t>& moduleObjectCount() {
  static std::atomic<int32_t> count{0};
  return count;
}

// Only ASCII 'A'-'Z' is folded; other bytes must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Error information is read via takeErrorInfo even when excep is null; without a description, the
// system message for hr is used. DISP_E_EXCEPTION is returned on every path.
HRESULT fillException(HRESULT hr, ExcepInfo* excep) noexcept {
  ErrorInfo info;
  takeErrorInfo(info);
  if (excep) {
    excep->scode = hr;
    excep->source = std::move(info.source);
    try {
      excep->description = info.description.empty() ? sysMessage(hr) : std::move(info.description);
    } catch (const std::bad_alloc&) {
      excep->description = "out of memory";  // fits without allocating
      if (hr == E_UNEXPECTED) excep->scode = E_OUTOFMEMORY;
    }
  }
  return DISP_E_EXCEPTION;
}

}  // namespace qauto
