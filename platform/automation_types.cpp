/*
 * Implements the automation layer's values: GUID parsing, printing and random creation, a
 * per-thread error record, the status-to-text table, the member guard, and the tagged Variant with
 * its coercions. A member body runs inside guardMember, which turns any exception into a failed
 * status and stores its text in the calling thread's error record. On the caller's side, check()
 * takes that record back out and throws it as AutomationError, so the first check after a failure
 * consumes the record. A Variant that holds a dispatch object owns one counted reference to it.
 */
#include "automation_types.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "automation_object.h"
#include "thread_slot.h"

namespace qauto {

// ---------------------------------------------------------------------------
// Guid
namespace {
// Gives the value of one hex digit in either case, or -1, which parse treats as a reject.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// The braced form counts only with both braces. Once they are stripped, the 36 characters must
// have dashes exactly at 8, 13, 18 and 23 and hex pairs everywhere else; the 32 digits fill the 16
// bytes in text order. out is written only on success, so a failed parse leaves it untouched.
bool Guid::parse(std::string_view text, Guid& out) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return false;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return false;
  Guid g;
  size_t b = 0;
  for (size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    // Reading i + 1 stays in range: the hex runs between the fixed dashes have lengths 8, 4, 4, 4
    // and 12, all even, so a pair never starts at the last index.
    int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    g.bytes[b++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  out = g;
  return true;
}

Guid Guid::fromString(std::string_view text) {
  Guid g;
  if (!parse(text, g)) throw std::invalid_argument("invalid GUID: " + std::string(text));
  return g;
}

// Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping that parse reads back, so
// parse(toString()) gives back the same bytes.
std::string Guid::toString() const {
  static const char* hex = "0123456789ABCDEF";
  std::string s = "{";
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[bytes[i] >> 4];
    s += hex[bytes[i] & 15];
  }
  s += '}';
  return s;
}

Guid Guid::newGuid() {
  Guid g;
  size_t got = 0;
  // getrandom may return fewer bytes than asked, or fail with EINTR; the loop keeps filling from
  // where it stopped until all 16 bytes are set, and any other failure throws.
  while (got < g.bytes.size()) {
    ssize_t n = getrandom(g.bytes.data() + got, g.bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random source for a new GUID");
    }
    got += static_cast<size_t>(n);
  }
  // The top nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10; for example 0xFF
  // becomes 0x4F and 0xBF.
  g.bytes[6] = static_cast<uint8_t>((g.bytes[6] & 0x0F) | 0x40);  // version 4
  g.bytes[8] = static_cast<uint8_t>((g.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

bool Guid::isNull() const {
  for (uint8_t b : bytes)
    if (b) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Error information
namespace {
// set tells a recorded error apart from the default state, because an ErrorInfo with empty text
// may still have been recorded.
struct ThreadError {
  ErrorInfo info;
  bool set = false;
};
ThreadSlot<ThreadError>& errorSlot() {
  static ThreadSlot<ThreadError> slot;
  return slot;
}
}  // namespace

void setErrorInfo(ErrorInfo info) {
  // obtain always yields this thread's entry, where clearErrorInfo and takeErrorInfo only peek.
  ThreadError& e = errorSlot().obtain();
  e.info = std::move(info);
  e.set = true;
}
void clearErrorInfo() {
  // A thread that never set one has nothing to clear: nothing is made here.
  if (ThreadError* e = errorSlot().peek()) {
    e->info = ErrorInfo{};
    e->set = false;
  }
}
bool takeErrorInfo(ErrorInfo& out) {
  ThreadError* e = errorSlot().peek();
  if (!e || !e->set) return false;
  // clearErrorInfo then resets the moved-from record, so a second take returns false.
  out = std::move(e->info);
  clearErrorInfo();
  return true;
}

AutomationError::AutomationError(HRESULT h, ErrorInfo i)
    : std::runtime_error(i.description.empty() ? sysMessage(h) : i.description), hr(h), info(std::move(i)) {}

void check(HRESULT hr) {
  if (succeeded(hr)) return;
  ErrorInfo info;
  // The record is consumed whether or not one was set; with none, info stays empty and the message
  // falls back to sysMessage(hr).
  takeErrorInfo(info);
  throw AutomationError(hr, std::move(info));
}

bool tellsOutOfMemory(const std::string& message) {
  for (const char* words : {"out of memory", "cannot allocate memory", "std::bad_alloc"}) {
    const auto it = std::search(message.begin(), message.end(), words, words + std::strlen(words),
                                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    if (it != message.end()) return true;
  }
  return false;
}

std::string sysMessage(HRESULT hr) {
  switch (static_cast<uint32_t>(hr)) {
    case 0x00000000u: return "The operation completed successfully";
    case 0x8000FFFFu: return "Catastrophic failure";
    case 0x80004002u: return "No such interface supported";
    case 0x80004003u: return "Invalid pointer";
    case 0x80020003u: return "Member not found";
    case 0x80020005u: return "Type mismatch";
    case 0x80020006u: return "Unknown name";
    case 0x80020009u: return "Exception occurred";
    case 0x8002000Eu: return "Invalid number of parameters";
    case 0x80040154u: return "Class not registered";
    // These words are the ones tellsOutOfMemory looks for, so the text of E_OUTOFMEMORY is itself
    // recognised as out of memory.
    case 0x8007000Eu: return "out of memory";
    case 0x800401F3u: return "Invalid class string";
    case 0xA0004004u: return "Operation aborted";
    default: break;
  }
  char buf[32];
  // Any other status prints as eight upper-case hex digits; 0x80070005 gives "OLE error 80070005",
  // 18 characters in a 32-byte buffer.
  std::snprintf(buf, sizeof buf, "OLE error %.8X", static_cast<uint32_t>(hr));
  return buf;
}

HRESULT guardMember(const char* progId, const Guid& iid, const char* interfaceName, MemberBody body) noexcept {
  std::exception_ptr failure;
  try {
    body();
    return S_OK;
  } catch (...) {
    failure = std::current_exception();
  }
  // The status first, then the text: copying the text may itself run out of
  // memory, which must not leave this guard ("out of memory" fits in a
  // string without allocating).
  HRESULT hr = E_UNEXPECTED;
  std::string message;
  try {
    try {
      std::rethrow_exception(failure);
    } catch (const OleSysError& e) {
      // An OleSysError carrying zero or a success code would report success, so such a code
      // becomes E_UNEXPECTED.
      hr = e.code < 0 ? e.code : E_UNEXPECTED;
      message = e.what();
    } catch (const AbortError& e) {
      hr = E_ABORT_JOB;
      message = e.what();
    } catch (const std::bad_alloc&) {
      // hr stays E_UNEXPECTED here; only a failure to record the error below turns it into
      // E_OUTOFMEMORY.
      message = "out of memory";  // what "std::bad_alloc" means to a caller
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = sysMessage(E_UNEXPECTED);
    }
  } catch (const std::bad_alloc&) {
    message = "out of memory";
  }
  try {
    setErrorInfo(ErrorInfo{std::move(message), progId ? progId : "", iid, interfaceName ? interfaceName : ""});
  } catch (const std::bad_alloc&) {
    // Out of memory while recording the error: told so without the source
    // (the words fit a string without allocating), and by the status too.
    // With no memory for the thread's error slot at all, the status alone
    // tells it.
    if (hr == E_UNEXPECTED) hr = E_OUTOFMEMORY;
    try {
      setErrorInfo(ErrorInfo{"out of memory", "", iid, ""});
    } catch (const std::bad_alloc&) {
    }
  }
  return hr;
}

// ---------------------------------------------------------------------------
// Variant
Variant::Variant(IDispatchObj* d) : vt_(VT_DISPATCH), d_(d) {
  if (d_) d_->addRef();
}
Variant::Variant(const Variant& o) : vt_(o.vt_), i4_(o.i4_), r4_(o.r4_), b_(o.b_), s_(o.s_), d_(o.d_) {
  if (d_) d_->addRef();
}
Variant::Variant(Variant&& o) noexcept
    : vt_(o.vt_), i4_(o.i4_), r4_(o.r4_), b_(o.b_), s_(std::move(o.s_)), d_(std::exchange(o.d_, nullptr)) {
  o.vt_ = VT_EMPTY;
}
Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    // The copy is made first: its new reference exists before the old one is released, and a throw
    // while copying the string leaves *this unchanged.
    Variant copy(o);
    *this = std::move(copy);
  }
  return *this;
}
Variant& Variant::operator=(Variant&& o) noexcept {
  if (this != &o) {
    reset();
    vt_ = o.vt_;
    i4_ = o.i4_;
    r4_ = o.r4_;
    b_ = o.b_;
    s_ = std::move(o.s_);
    d_ = std::exchange(o.d_, nullptr);
    o.vt_ = VT_EMPTY;
  }
  return *this;
}
Variant::~Variant() { reset(); }
void Variant::reset() noexcept {
  // d_ is already null when release runs; the other fields are left as they are, since vt_ alone
  // says they no longer count.
  if (d_) std::exchange(d_, nullptr)->release();
  vt_ = VT_EMPTY;
}

HRESULT changeType(const Variant& in, VarType vt, Variant& out) {
  if (in.vt() == vt) {
    // An identity conversion is a plain copy, so a dispatch value gains a reference.
    out = in;
    return S_OK;
  }
  switch (vt) {
    case VT_I4:
      switch (in.vt()) {
        case VT_BOOL: out = Variant(static_cast<int32_t>(in.boolVal() ? -1 : 0)); return S_OK;
        case VT_R4: {
          float f = in.r4();
          // The negated test also rejects NaN, because both comparisons are false for it.
          if (!(f >= -2147483648.0f && f < 2147483648.0f)) return DISP_E_TYPEMISMATCH;
          // Rounds half away from zero: 2.5 gives 3, -2.5 gives -3, 1.4 gives 1.
          out = Variant(static_cast<int32_t>(f < 0 ? f - 0.5f : f + 0.5f));
          return S_OK;
        }
        case VT_BSTR: {
          const std::string& s = in.bstr();
          const char* b = s.data();
          const char* e = b + s.size();
          // from_chars takes a leading minus but not a plus, so one plus is skipped here. An empty
          // text, a lone plus, whitespace, trailing characters and values outside int32_t all give
          // a mismatch.
          if (b != e && *b == '+') ++b;
          int32_t v = 0;
          auto [p, ec] = std::from_chars(b, e, v);
          if (b == e || ec != std::errc() || p != e) return DISP_E_TYPEMISMATCH;
          out = Variant(v);
          return S_OK;
        }
        default: return DISP_E_TYPEMISMATCH;
      }
    case VT_BOOL:
      if (in.vt() == VT_I4) {
        out = Variant::fromBool(in.i4() != 0 ? VARIANT_TRUE : VARIANT_FALSE);
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    case VT_BSTR:
      if (in.vt() == VT_I4) {
        out = Variant(std::to_string(in.i4()));
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    case VT_R4:
      if (in.vt() == VT_I4) {
        out = Variant(static_cast<float>(in.i4()));
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace qauto
