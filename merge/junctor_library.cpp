// Entry points of the merge automation library libjunctor.so.
#include "automation_registry.h"
#include "config.h"
#include "quorel_object.h"

#ifndef JUNCTOR_BUILD_NUMBER
#define JUNCTOR_BUILD_NUMBER ""
#endif

namespace {

// Runs at load and unload of the library.
struct LibraryLifetime {
  LibraryLifetime() {
    junctor::setModuleBuildNumber(JUNCTOR_BUILD_NUMBER);
    qauto::registerClass(qauto::ClassInfo{junctor::CLSID_Quorel, junctor::kProgId, junctor::LIBID_Junctor,
                                          junctor::kTypeLibVersion, &junctor::createQuorel});
  }
  ~LibraryLifetime() {
    qauto::unregisterClass(junctor::CLSID_Quorel);
    junctor::setModuleBuildNumber("");
    junctor::clearConsoleProgramFolder();
  }
};
LibraryLifetime lifetime;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) qauto::HRESULT DllGetClassObject(const qauto::Guid* clsid,
                                                                         const qauto::Guid* iid, void** out) {
  if (!clsid || !iid) return qauto::E_POINTER;
  return qauto::serverGetClassObject(*clsid, *iid, out);
}

__attribute__((visibility("default"))) qauto::HRESULT DllCanUnloadNow() { return qauto::serverCanUnloadNow(); }

__attribute__((visibility("default"))) qauto::HRESULT DllRegisterServer() {
  return qauto::serverRegister(reinterpret_cast<const void*>(&DllRegisterServer));
}

__attribute__((visibility("default"))) qauto::HRESULT DllUnregisterServer() {
  return qauto::serverUnregister(reinterpret_cast<const void*>(&DllRegisterServer));
}

}  // extern "C"
