// Entry points of the split automation library libpartiva.so.
#include "automation_exports.h"
#include "config.h"
#include "partiva_object.h"
#include "zlib_library.h"

#ifndef PARTIVA_BUILD_NUMBER
#define PARTIVA_BUILD_NUMBER ""
#endif

namespace {

void setUpModule() {
  partiva::setModuleBuildNumber(PARTIVA_BUILD_NUMBER);
  qauto::registerClass(qauto::ClassInfo{partiva::CLSID_Quorel, partiva::kProgId, partiva::LIBID_Partiva,
                                        partiva::kTypeLibVersion, &partiva::createQuorel});
}

// Runs at load and unload of the library; nothing of it may abort the load.
struct LibraryLifetime {
  LibraryLifetime() {
    qauto::serverSetUp(&setUpModule);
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
