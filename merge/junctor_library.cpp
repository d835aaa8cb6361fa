// Entry points of the merge automation library libjunctor.so.
#include "automation_exports.h"
#include "config.h"
#include "junctor_object.h"
#include "temp_files.h"
#include "zlib_library.h"

#ifndef JUNCTOR_BUILD_NUMBER
#define JUNCTOR_BUILD_NUMBER ""
#endif

namespace {

void setUpModule() {
  junctor::setModuleBuildNumber(JUNCTOR_BUILD_NUMBER);
  qauto::registerClass(qauto::ClassInfo{junctor::CLSID_Quorel, junctor::kProgId, junctor::LIBID_Junctor,
                                        junctor::kTypeLibVersion, &junctor::createQuorel});
}

// Runs at load and unload of the library; nothing of it may abort the load.
struct LibraryLifetime {
  LibraryLifetime() {
    qauto::serverSetUp(&setUpModule);
    zlibModuleStarting();
  }
  ~LibraryLifetime() {
    qauto::unregisterClass(junctor::CLSID_Quorel);
    junctor::setModuleBuildNumber("");
    junctor::clearConsoleProgramFolder();
    // A job cut off by the unload (a host ending on another thread) leaves no
    // temporary file behind.
    removeRegisteredTempFiles();
    zlibModuleEnding();
  }
};
LibraryLifetime lifetime;

}  // namespace

QAUTO_DEFINE_SERVER_EXPORTS()
