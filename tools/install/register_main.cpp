// qauto_register: registers server libraries into QAUTO_REGISTRATION_DIR (the
// install step runs it on the installed libraries).
//
//   qauto_register <library> ...
#include <cstdio>
#include <new>
#include <string>

#include "automation_registry.h"

int main(int argc, char** argv) {
  int rc = 0;
  for (int i = 1; i < argc; ++i) {
    // Memory that runs out is a failed registration, told as such: never an
    // abort, never a success.
    try {
      if (const std::string why = qauto::registerServerLibrary(argv[i]); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        rc = 1;
      }
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "registration of %s failed: out of memory\n", argv[i]);
      rc = 1;
    }
  }
  return rc;
}
