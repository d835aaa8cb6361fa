// Entry points of the split automation library libpartiva.so.
#include "automation_exports.h"
#include "config.h"
#include "partiva_object.h"
#include "zlib_library.h"

#ifndef PARTIVA_BUILD_NUMBER
#define PARTIVA_BUILD_NUMBER ""
#endif

namespace {

// Runs at load and unload of the library.
struct LibraryLifetime {
  LibraryLifetime() {
    partiva::setModuleBuildNumber(PARTIVA_BUILD_NUMBER);
    qauto::registerClass(qauto::ClassInfo{partiva::CLSID_Quorel, partiva::kProgId, partiva::LIBID_Partiva,
                                          partiva::kTypeLibVersion, &partiva::createQuorel});
    zlibModuleStarting();
  }
  ~LibraryLifetime() {
    qauto::unregisterClass(partiva::CLSID_Quorel);
    partiva::setModuleBuildNumber("");
    partiva::clearConsoleProgramFolder();
    zlibModuleEnding();
  }
};
LibraryLifetime lifetime;

}  // namespace

QAUTO_DEFINE_SERVER_EXPORTS()
