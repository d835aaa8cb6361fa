// Entry points of the legacy automation library libquorel.so. It links only
// the automation layer: the merge and split libraries are reached at run time
// through their registration.
#include "automation_exports.h"
#include "quorel_objects.h"

namespace {

void setUpModule() {
  qauto::registerClass(qauto::ClassInfo{quorel::CLSID_Junctor, quorel::kJunctorProgId, quorel::LIBID_Quorel,
                                        quorel::kTypeLibVersion, &quorel::createJunctor});
  qauto::registerClass(qauto::ClassInfo{quorel::CLSID_Partiva, quorel::kPartivaProgId, quorel::LIBID_Quorel,
                                        quorel::kTypeLibVersion, &quorel::createPartiva});
}

// Runs at load and unload of the library; nothing of it may abort the load.
struct LibraryLifetime {
  LibraryLifetime() { qauto::serverSetUp(&setUpModule); }
  ~LibraryLifetime() {
    qauto::unregisterClass(quorel::CLSID_Junctor);
    qauto::unregisterClass(quorel::CLSID_Partiva);
  }
};
LibraryLifetime lifetime;

}  // namespace

QAUTO_DEFINE_SERVER_EXPORTS()
