// bench_info: one phase of the info object in a process of its own, for
// bench/info_compare.sh. Registers libscrutar.so into a temporary folder and
// creates "Scrutar.Quorel" by its program identifier.
//
//   bench_info <libscrutar.so> facts|fonts|pages|bookmarks|all <file.pdf>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "automation_registry.h"

using namespace qauto;
namespace fs = std::filesystem;

namespace {

// Property names the facts phase reads one after another. The values are discarded, so the phase
// times only the reads.
const char* kFacts[] = {"PDFVersion", "PDFExtensionLevel", "PageCount", "isLinearized", "isEncrypted",
                        "PDFEncryptionType", "PDFPermissions", "hasOpenPassword", "documentTitle",
                        "documentSubject", "documentKeywords", "documentAuthor", "documentCreator",
                        "documentProducer", "creationDate", "modifiedDate", "hasAcroForms", "hasBookmarks",
                        "isTagged", "hasMetadata", "Metadata", "hideToolbar", "pageLayout", "pageMode",
                        "openMagnification", "openAtPage", "isSigned", "isPDFA"};

}  // namespace

int main(int argc, char** argv) {
  // Exit codes: 2 for wrong usage, 1 for a failed registration or any std::exception raised while
  // reading.
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <libscrutar.so> facts|fonts|pages|bookmarks|all <file.pdf>\n", argv[0]);
    return 2;
  }
  const std::string phase = argv[2];
  // The registration folder is named after the process id, so runs started side by side do not
  // share one.
  const fs::path reg = fs::temp_directory_path() / ("bench_info_" + std::to_string(getpid()));
  fs::create_directories(reg);
  // The variable is set before registerServerLibrary and createObject, both of which run after it
  // in this process.
  setenv(kRegistrationDirEnv, reg.c_str(), 1);
  // An empty string means success; anything else is printed as the reason. The library path is
  // made absolute before it is registered.
  if (const std::string why = registerServerLibrary(fs::absolute(argv[1]).string()); !why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  int rc = 0;
  try {
    Ref<IDispatchObj> q = createObject("Scrutar.Quorel");
    // openPDF reports success as 0. Any other value is thrown, so the phases never run on a
    // document that did not open.
    if (callMethod(q.get(), "openPDF", {Variant(argv[3])}).i4() != 0) throw std::runtime_error("openPDF failed");
    const bool all = phase == "all";
    if (all || phase == "facts")
      for (const char* name : kFacts) getProperty(q.get(), name);
    if (all || phase == "fonts") {
      const int32_t n = getProperty(q.get(), "FontCount").i4();
      // Fonts, pages and bookmarks are all indexed from 1 up to their count, inclusive.
      for (int32_t i = 1; i <= n; ++i) {
        Variant f = getProperty(q.get(), "Fonts", {Variant(i)});
        for (const char* name : {"Name", "FontType", "Embedded", "Subset", "Encoding"}) getProperty(f.dispatch(), name);
      }
      // Only counts go to stdout; errors go to stderr.
      std::printf("fonts %d\n", n);
    }
    if (all || phase == "pages") {
      const int32_t n = getProperty(q.get(), "PageCount").i4();
      for (int32_t i = 1; i <= n; ++i) {
        Variant p = getProperty(q.get(), "Pages", {Variant(i)});
        getProperty(p.dispatch(), "Rotation");
        // For each page, all four sides of both MediaBox and CropBox are read through the box
        // object.
        for (const char* box : {"MediaBox", "CropBox"}) {
          Variant b = getProperty(p.dispatch(), box);
          for (const char* side : {"Left", "Top", "Right", "Bottom"}) getProperty(b.dispatch(), side);
        }
      }
      std::printf("pages %d\n", n);
    }
    if (all || phase == "bookmarks") {
      const int32_t n = getProperty(q.get(), "BookmarkCount").i4();
      for (int32_t i = 1; i <= n; ++i) {
        Variant b = getProperty(q.get(), "Bookmark", {Variant(i)});
        for (const char* name : {"Title", "Dest", "Prev", "Next", "First", "Last", "objNum", "Parent"})
          getProperty(b.dispatch(), name);
      }
      std::printf("bookmarks %d\n", n);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    rc = 1;
  }
  // The folder is removed after the try block, whether or not a std::exception was caught.
  fs::remove_all(reg);
  return rc;
}
