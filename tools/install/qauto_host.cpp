// qauto_host: a host that creates an automation object by its program
// identifier, as an installed toolkit's client does, and drives it from the
// command line. Registration and configuration come from where the host
// points QAUTO_REGISTRATION_DIR and JUNCTOR_CONFIG.
//
//   qauto_host <ProgID> [name=value | ?name | !method [arg ...]] ...
//
// name=value puts a property: as the text typed where the member takes text
// (a password "0123" stays "0123"), and where the object refuses text for the
// member's type, "true"/"false" as a Boolean and digits as an integer; ?name
// prints a property; !method
// calls a method with the text arguments up to the next command, and prints
// its result. Among a method's arguments, a word holding "=" is a property
// setting only when what stands before its first "=" is a member name of the
// object (as the object matches names: any letter case); any other word
// (a file name such as "enc-R2,V1,O=master.pdf", a password) is an argument.
// An empty word among a method's arguments is an empty text (an empty
// password, say); elsewhere it is skipped. Exits 0 when every call succeeded
// and every method returned 0.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "automation_registry.h"

using namespace qauto;

namespace {

void print(const std::string& name, const Variant& v) {
  switch (v.vt()) {
    case VT_I4: std::printf("%s=%d\n", name.c_str(), v.i4()); break;
    case VT_BOOL: std::printf("%s=%s\n", name.c_str(), v.boolVal() ? "true" : "false"); break;
    case VT_BSTR: std::printf("%s=%s\n", name.c_str(), v.bstr().c_str()); break;
    default: std::printf("%s=(type %d)\n", name.c_str(), static_cast<int>(v.vt()));
  }
}

// A word that ends a method's arguments: "!method", "?name", or a setting
// of one of the object's members.
bool isCommand(IDispatchObj* obj, const std::string& w) {
  if (w.empty()) return false;
  if (w[0] == '!' || w[0] == '?') return true;
  const size_t eq = w.find('=');
  int32_t dispid = 0;
  return eq != std::string::npos && eq > 0 && succeeded(obj->getIDsOfNames(w.substr(0, eq), dispid));
}

// The typed value for a member that takes no text: a Boolean or an integer,
// else the text again (the object then says why it refuses it).
Variant typedValueOf(const std::string& text) {
  if (text == "true" || text == "false") return Variant(text == "true");
  if (!text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos)
    return Variant(static_cast<int32_t>(std::stol(text)));
  return Variant(text);
}

// The object coerces text to an integer member itself and refuses text for
// a Boolean one: only what it refuses as text is put typed.
void putTyped(IDispatchObj* obj, const std::string& name, const std::string& text) {
  try {
    putProperty(obj, name, Variant(text));
  } catch (const AutomationError& e) {
    if (e.hr != DISP_E_TYPEMISMATCH) throw;
    putProperty(obj, name, typedValueOf(text));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <ProgID> [name=value | ?name | !method [arg ...]] ...\n", argv[0]);
    return 2;
  }
  bool ok = true;
  // Everything that allocates runs under the guard, the words too: memory
  // that runs out anywhere is told, never an abort.
  try {
    const std::vector<std::string> words(argv + 2, argv + argc);
    Ref<IDispatchObj> obj = createObject(argv[1]);
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (w.empty()) continue;
      if (w[0] == '?') {
        print(w.substr(1), getProperty(obj.get(), w.substr(1)));
      } else if (w[0] == '!') {
        std::vector<Variant> args;
        while (i + 1 < words.size() && !isCommand(obj.get(), words[i + 1])) args.emplace_back(words[++i]);
        const Variant r = callMethod(obj.get(), w.substr(1), args);
        print(w.substr(1), r);
        if (r.vt() == VT_I4 && r.i4() != 0) ok = false;
      } else {
        const size_t eq = w.find('=');
        putTyped(obj.get(), w.substr(0, eq), w.substr(eq + 1));
      }
    }
  } catch (const AutomationError& e) {
    std::fprintf(stderr, "automation error %08X: %s\n", static_cast<unsigned>(e.hr), e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fputs("qauto_host: out of memory\n", stderr);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qauto_host: %s\n", e.what());
    return 1;
  }
  return ok ? 0 : 1;
}
