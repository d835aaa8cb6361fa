// partiva_split: one split job through "Partiva.Quorel", as a client program
// runs it (the benchmark's way in).
//
//   partiva_split <libpartiva.so> <input> <output path> [property=value ...]
//
// A value "true" or "false" is a Boolean, one of digits an integer, anything
// else text. Prints the job's code; exits 0 when it is 0.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "automation_registry.h"

namespace fs = std::filesystem;
using namespace qauto;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <libpartiva.so> <input> <output path> [property=value ...]\n", argv[0]);
    return 2;
  }
  const fs::path library = fs::absolute(argv[1]);
  // Registration goes to a private folder, not to the system folder.
  const fs::path reg = fs::temp_directory_path() / ("partiva-split-" + std::to_string(::getpid()));
  fs::create_directories(reg);
  setenv(kRegistrationDirEnv, reg.c_str(), 1);
  if (const std::string why = registerServerLibrary(library); !why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  int32_t rc = -1;
  try {
    Ref<IDispatchObj> splitter = createObject("Partiva.Quorel");
    for (int i = 4; i < argc; ++i) {
      const std::string arg = argv[i];
      const size_t eq = arg.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
      if (value == "true" || value == "false") {
        putProperty(splitter.get(), name, Variant(value == "true"));
      } else if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
        putProperty(splitter.get(), name, Variant(static_cast<int32_t>(std::stol(value))));
      } else {
        putProperty(splitter.get(), name, Variant(value));
      }
    }
    rc = callMethod(splitter.get(), "splitPDF", {Variant(std::string(argv[2])), Variant(std::string(argv[3]))}).i4();
  } catch (const AutomationError& e) {
    std::fprintf(stderr, "automation error %08X: %s\n", static_cast<unsigned>(e.hr), e.what());
  }
  std::error_code ec;
  fs::remove_all(reg, ec);
  std::printf("%d\n", rc);
  return rc == 0 ? 0 : 1;
}
