// junctor_demo: the road of one merge request, as a client program takes it.
// Writes three small sample PDFs, registers the merge library, creates
// "Junctor.Quorel" by its program identifier, sets options and merges.
//
//   junctor_demo <path of libjunctor.so> <output folder>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "automation_registry.h"
#include "raw_pdf.h"

namespace fs = std::filesystem;
using namespace qauto;

namespace {

// A small text PDF: one line of text per page in a standard font.
void writeSample(const fs::path& file, const std::string& name, int pages) {
  std::vector<std::string> objs;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    const std::string text = "BT /F1 36 Tf 72 700 Td (" + name + ", page " + std::to_string(i + 1) + ") Tj ET";
    objs.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  std::string out = rawPdfText(objs, "%PDF-1.4\n", " /Root 1 0 R");
  std::ofstream(file, std::ios::binary) << out;
}

}  // namespace

int main(int argc, char** argv) {
  // What the demo writes (its folders, samples and registration) may be
  // changed by its user alone, whatever the umask it was started with: a
  // registration others could change is refused by every host.
  ::umask(022);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <libjunctor.so> <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path library = fs::absolute(argv[1]);
  const fs::path outDir = fs::absolute(argv[2]);
  fs::create_directories(outDir / "registration");
  // Registration goes to a folder of the demo, not to the system folder.
  setenv(kRegistrationDirEnv, (outDir / "registration").c_str(), 1);

  writeSample(outDir / "chapter-a.pdf", "Chapter A", 3);
  writeSample(outDir / "chapter-b.pdf", "Chapter B", 2);
  writeSample(outDir / "chapter-c.pdf", "Chapter C", 4);

  if (const std::string why = registerServerLibrary(library); !why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }

  try {
    Ref<IDispatchObj> merger = createObject("Junctor.Quorel");
    std::printf("Created Junctor.Quorel, version %s\n", getProperty(merger.get(), "version").bstr().c_str());
    putProperty(merger.get(), "documentTitle", Variant("Junctor demo"));
    putProperty(merger.get(), "createNewBookmarks", Variant(true));
    putProperty(merger.get(), "createPageBookmarks", Variant(true));
    putProperty(merger.get(), "pageMode", Variant("UseOutlines"));

    const std::string inputs = (outDir / "chapter-a.pdf").string() + "(1-3,B:Chapter A)+" +
                               (outDir / "chapter-b.pdf").string() + "(2,1,B:Chapter B reversed)+" +
                               (outDir / "chapter-c.pdf").string();
    const fs::path merged = outDir / "merged.pdf";
    const int32_t rc = callMethod(merger.get(), "mergePDF", {Variant(inputs), Variant(merged.string())}).i4();
    std::printf("mergePDF -> %d: %s\n", rc, merged.c_str());

    putProperty(merger.get(), "PDFEncrypt", Variant(true));
    putProperty(merger.get(), "PDFEncryptionType", Variant("aes256"));
    putProperty(merger.get(), "PDFUserPassword", Variant("demo"));
    const fs::path protectedFile = outDir / "merged-protected.pdf";
    const int32_t rc2 =
        callMethod(merger.get(), "mergePDF", {Variant(merged.string() + "(1,0)"), Variant(protectedFile.string())})
            .i4();
    std::printf("mergePDF with AES-256 (password \"demo\") -> %d: %s\n", rc2, protectedFile.c_str());
    return rc == 0 && rc2 == 0 ? 0 : 1;
  } catch (const AutomationError& e) {
    std::fprintf(stderr, "automation error %08X: %s\n", static_cast<unsigned>(e.hr), e.what());
    return 1;
  }
}
