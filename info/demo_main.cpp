// scrutar_demo: a client of the info library. Registers libscrutar.so,
// creates "Scrutar.Quorel" by its program identifier and prints what the
// merge demo's output holds.
//
//   scrutar_demo <path of libscrutar.so> <demo folder>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "automation_registry.h"

namespace fs = std::filesystem;
using namespace qauto;

namespace {

// Reads the property once and renders it by variant type: booleans as True or False, 4-byte
// integers in decimal, 4-byte floats with %g (612.0 prints as 612), and every other type through
// bstr().
std::string text(IDispatchObj* obj, const char* name) {
  Variant v = getProperty(obj, name);
  switch (v.vt()) {
    case VT_BOOL: return v.boolVal() ? "True" : "False";
    case VT_I4: return std::to_string(v.i4());
    case VT_R4: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", v.r4());
      return buf;
    }
    default: return v.bstr();
  }
}

// Prints fifteen document facts, one per line, with each name left-aligned in an 18-character
// column before its value.
void printFacts(IDispatchObj* q) {
  for (const char* name : {"PDFVersion", "PageCount", "documentTitle", "documentProducer", "creationDate",
                           "modifiedDate", "isEncrypted", "PDFPermissions", "isLinearized", "isTagged",
                           "hasAcroForms", "hasBookmarks", "hasMetadata", "pageMode", "openAtPage"})
    std::printf("  %-18s %s\n", name, text(q, name).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // What the demo writes (its folders, samples and registration) may be
  // changed by its user alone, whatever the umask it was started with: a
  // registration others could change is refused by every host.
  ::umask(022);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <libscrutar.so> <demo folder>\n", argv[0]);
    return 2;
  }
  // Both paths are made absolute, so the library path given to registration and the file paths
  // given to openPDF do not depend on the working directory.
  const fs::path library = fs::absolute(argv[1]);
  const fs::path dir = fs::absolute(argv[2]);
  fs::create_directories(dir / "registration");
  // The registration folder must be created and named in this variable before
  // registerServerLibrary and createObject run; the final 1 replaces any value already in the
  // environment.
  setenv(kRegistrationDirEnv, (dir / "registration").c_str(), 1);

  // A non-empty string carries the reason registration failed, and the demo then stops with status
  // 1.
  if (const std::string why = registerServerLibrary(library); !why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }

  // Any AutomationError from the calls below ends the run through the handler at the bottom, with
  // status 1.
  try {
    Ref<IDispatchObj> info = createObject("Scrutar.Quorel");
    std::printf("Created Scrutar.Quorel, version %s\n", text(info.get(), "version").c_str());
    const fs::path merged = dir / "merged.pdf";
    // A non-zero result from this first open ends the run before any facts are printed.
    const int32_t rc = callMethod(info.get(), "openPDF", {Variant(merged.string())}).i4();
    std::printf("openPDF(%s) -> %d\n", merged.c_str(), rc);
    if (rc != 0) return 1;
    printFacts(info.get());

    const int32_t fonts = getProperty(info.get(), "FontCount").i4();
    std::printf("Fonts (%d):\n", fonts);
    // The Fonts collection is indexed from 1 to FontCount, and each item is an object whose own
    // properties are read through text().
    for (int32_t i = 1; i <= fonts; ++i) {
      Variant f = getProperty(info.get(), "Fonts", {Variant(i)});
      std::printf("  %s, %s, encoding %s, embedded %s\n", text(f.dispatch(), "Name").c_str(),
                  text(f.dispatch(), "FontType").c_str(), text(f.dispatch(), "Encoding").c_str(),
                  text(f.dispatch(), "Embedded").c_str());
    }

    const int32_t pages = getProperty(info.get(), "PageCount").i4();
    std::printf("First pages:\n");
    // Only the first three pages are shown: a PageCount of 10 prints pages 1 to 3, and a PageCount
    // of 2 prints pages 1 and 2.
    for (int32_t i = 1; i <= pages && i <= 3; ++i) {
      Variant p = getProperty(info.get(), "Pages", {Variant(i)});
      Variant mb = getProperty(p.dispatch(), "MediaBox");
      std::printf("  page %d: media box %s %s %s %s, rotation %s\n", i, text(mb.dispatch(), "Left").c_str(),
                  text(mb.dispatch(), "Top").c_str(), text(mb.dispatch(), "Right").c_str(),
                  text(mb.dispatch(), "Bottom").c_str(), text(p.dispatch(), "Rotation").c_str());
    }

    const int32_t items = getProperty(info.get(), "BookmarkCount").i4();
    std::printf("Outline items (%d):\n", items);
    for (int32_t i = 1; i <= items; ++i) {
      Variant b = getProperty(info.get(), "Bookmark", {Variant(i)});
      std::printf("  %d. \"%s\" -> page %s (parent %s, next %s)\n", i, text(b.dispatch(), "Title").c_str(),
                  text(b.dispatch(), "Dest").c_str(), text(b.dispatch(), "Parent").c_str(),
                  text(b.dispatch(), "Next").c_str());
    }

    const fs::path locked = dir / "merged-protected.pdf";
    const int32_t without = callMethod(info.get(), "openPDF", {Variant(locked.string())}).i4();
    std::printf("openPDF(%s) without a password -> %d (hasOpenPassword %s)\n", locked.c_str(), without,
                text(info.get(), "hasOpenPassword").c_str());
    // The same object opens the protected file again, this time passing "demo" as the second
    // argument.
    const int32_t with = callMethod(info.get(), "openPDF", {Variant(locked.string()), Variant("demo")}).i4();
    std::printf("openPDF(%s, \"demo\") -> %d: %s, %s pages, permissions %s\n", locked.c_str(), with,
                text(info.get(), "PDFEncryptionType").c_str(), text(info.get(), "PageCount").c_str(),
                text(info.get(), "PDFPermissions").c_str());
    callMethod(info.get(), "closePDF", {});
    // The run succeeds only when the open without a password returned 22 and the open with "demo"
    // returned 0.
    return without == 22 && with == 0 ? 0 : 1;
  } catch (const AutomationError& e) {
    // The error's hr is printed as eight hexadecimal digits.
    std::fprintf(stderr, "automation error %08X: %s\n", static_cast<unsigned>(e.hr), e.what());
    return 1;
  }
}
