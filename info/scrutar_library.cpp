// Entry points of the info automation library libscrutar.so.
#include "automation_registry.h"
#include "config.h"
#include "scrutar_object.h"
#include "zlib_library.h"

#ifndef SCRUTAR_BUILD_NUMBER
// Empty when the build passes no number; setUpModule hands this text to setModuleBuildNumber.
#define SCRUTAR_BUILD_NUMBER ""
#endif

namespace {

const qauto::Guid& libid() { return scrutar::LIBID_Scrutar; }

void setUpModule() {
  scrutar::setModuleBuildNumber(SCRUTAR_BUILD_NUMBER);
  // Each creatable class with its ProgId and factory; all are registered under this library's id
  // and kTypeLibVersion.
  const struct {
    const qauto::Guid& clsid;
    const char* progId;
    qauto::CreateObjectFn create;
  } classes[] = {
      {scrutar::CLSID_Quorel, scrutar::kProgId, &scrutar::createQuorel},
      {scrutar::CLSID_Font, scrutar::kFontProgId, &scrutar::createFont},
      {scrutar::CLSID_Page, scrutar::kPageProgId, &scrutar::createPage},
      {scrutar::CLSID_MediaBox, scrutar::kMediaBoxProgId, &scrutar::createMediaBox},
      {scrutar::CLSID_CropBox, scrutar::kCropBoxProgId, &scrutar::createCropBox},
      {scrutar::CLSID_Bookmark, scrutar::kBookmarkProgId, &scrutar::createBookmark},
  };
  for (const auto& c : classes)
    qauto::registerClass(qauto::ClassInfo{c.clsid, c.progId, libid(), scrutar::kTypeLibVersion, c.create});
}

// Runs at load and unload of the library; nothing of it may abort the load.
struct LibraryLifetime {
  LibraryLifetime() {
    // No product key: the info library reads no configuration value.
    setProductKey("");
    qauto::serverSetUp(&setUpModule);
    // After the product key: it decides which folders are looked in.
    zlibModuleStarting();
  }
  // Undoes the constructor: the same six class ids are unregistered and the build number is
  // emptied; the zlib module ends before the configuration state is released, the reverse of their
  // order at load.
  ~LibraryLifetime() {
    for (const auto* clsid : {&scrutar::CLSID_Quorel, &scrutar::CLSID_Font, &scrutar::CLSID_Page,
                              &scrutar::CLSID_MediaBox, &scrutar::CLSID_CropBox, &scrutar::CLSID_Bookmark})
      qauto::unregisterClass(*clsid);
    scrutar::setModuleBuildNumber("");
    zlibModuleEnding();
    releaseConfigState();
  }
};
LibraryLifetime lifetime;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) qauto::HRESULT DllGetClassObject(const qauto::Guid* clsid,
                                                                         const qauto::Guid* iid, void** out) {
  // Null class or interface id pointers answer E_POINTER before either is dereferenced; everything
  // else is left to the server's class lookup.
  if (!clsid || !iid) return qauto::E_POINTER;
  return qauto::serverGetClassObject(*clsid, *iid, out);
}

__attribute__((visibility("default"))) qauto::HRESULT DllCanUnloadNow() { return qauto::serverCanUnloadNow(); }

__attribute__((visibility("default"))) qauto::HRESULT DllRegisterServer() {
  // This function's own address identifies the loaded library; DllUnregisterServer passes the same
  // address so that both act on the same module.
  return qauto::serverRegister(reinterpret_cast<const void*>(&DllRegisterServer));
}

__attribute__((visibility("default"))) qauto::HRESULT DllUnregisterServer() {
  return qauto::serverUnregister(reinterpret_cast<const void*>(&DllRegisterServer));
}

}  // extern "C"
