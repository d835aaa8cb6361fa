// The four entry points every automation server library exports, defined once.
// Include in exactly one source file of the library, after its classes are
// registered at load (a static object's constructor).
#pragma once

#include "automation_registry.h"

// extern "C" keeps the four names unmangled, and default visibility exports them even from a
// library built with hidden symbols. A null clsid or iid returns E_POINTER before either is
// dereferenced; out is handed on as given. DllCanUnloadNow only forwards to serverCanUnloadNow.
// Register and unregister both pass the address of DllRegisterServer, a code address inside this
// library, to the registry helpers. These are ordinary function definitions, so a second expansion
// in the same library defines each symbol twice.
#define QAUTO_DEFINE_SERVER_EXPORTS()                                                                         \
  extern "C" {                                                                                               \
  __attribute__((visibility("default"))) qauto::HRESULT DllGetClassObject(const qauto::Guid* clsid,          \
                                                                           const qauto::Guid* iid, void** out) { \
    if (!clsid || !iid) return qauto::E_POINTER;                                                             \
    return qauto::serverGetClassObject(*clsid, *iid, out);                                                   \
  }                                                                                                          \
  __attribute__((visibility("default"))) qauto::HRESULT DllCanUnloadNow() {                                  \
    return qauto::serverCanUnloadNow();                                                                      \
  }                                                                                                          \
  __attribute__((visibility("default"))) qauto::HRESULT DllRegisterServer() {                                \
    return qauto::serverRegister(reinterpret_cast<const void*>(&DllRegisterServer));                         \
  }                                                                                                          \
  __attribute__((visibility("default"))) qauto::HRESULT DllUnregisterServer() {                              \
    return qauto::serverUnregister(reinterpret_cast<const void*>(&DllRegisterServer));                       \
  }                                                                                                          \
  }
