// partiva_demo: the road of one split request, as a client program takes it.
// Writes a sample PDF with three chapters and their bookmarks, registers the
// split library, creates "Partiva.Quorel" by its program identifier, and
// splits the sample every 2 pages and by bookmarks with their titles as names.
//
//   partiva_demo <path of libpartiva.so> <output folder>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation_registry.h"
#include "raw_pdf.h"

namespace fs = std::filesystem;
using namespace qauto;

namespace {

struct Chapter {
  std::string title;
  int pages;
};

// A text PDF: one line per page in a standard font, a bookmark per chapter
// and a link on the first page to the last chapter.
void writeSample(const fs::path& file, const std::vector<Chapter>& chapters) {
  int total = 0;
  for (const Chapter& c : chapters) total += c.pages;
  // 1 catalog, 2 pages, 3 font, 4 outline root, then per page: page, content;
  // then one outline item per chapter, then the link.
  auto pageObj = [](int i) { return 5 + 2 * i; };
  const int firstItem = 5 + 2 * total;
  const int linkObj = firstItem + static_cast<int>(chapters.size());
  std::vector<std::string> objs;
  objs.push_back("<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R /PageMode /UseOutlines >>");
  std::string kids;
  for (int i = 0; i < total; ++i) kids += std::to_string(pageObj(i)) + " 0 R ";
  objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(total) + " >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objs.push_back("<< /Type /Outlines /First " + std::to_string(firstItem) + " 0 R /Last " +
                 std::to_string(linkObj - 1) + " 0 R /Count " + std::to_string(chapters.size()) + " >>");
  std::vector<int> chapterStart;
  int page = 0;
  for (const Chapter& c : chapters) {
    chapterStart.push_back(page);
    for (int k = 0; k < c.pages; ++k, ++page) {
      std::string dict = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                         "/Contents " + std::to_string(pageObj(page) + 1) + " 0 R";
      if (page == 0) dict += " /Annots [" + std::to_string(linkObj) + " 0 R]";
      objs.push_back(dict + " >>");
      std::string text = "BT /F1 30 Tf 72 700 Td (" + c.title + ", page " + std::to_string(k + 1) + ") Tj ET";
      if (page == 0) text += " BT /F1 14 Tf 72 100 Td (Go to " + chapters.back().title + ") Tj ET";
      objs.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
  }
  for (size_t i = 0; i < chapters.size(); ++i) {
    std::string item = "<< /Title (" + chapters[i].title + ") /Parent 4 0 R /Dest [" +
                       std::to_string(pageObj(chapterStart[i])) + " 0 R /Fit]";
    if (i > 0) item += " /Prev " + std::to_string(firstItem + static_cast<int>(i) - 1) + " 0 R";
    if (i + 1 < chapters.size()) item += " /Next " + std::to_string(firstItem + static_cast<int>(i) + 1) + " 0 R";
    objs.push_back(item + " >>");
  }
  objs.push_back("<< /Type /Annot /Subtype /Link /Rect [60 90 300 120] /Border [0 0 0] /Dest [" +
                 std::to_string(pageObj(chapterStart.back())) + " 0 R /Fit] >>");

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
    std::fprintf(stderr, "usage: %s <libpartiva.so> <output folder>\n", argv[0]);
    return 2;
  }
  const fs::path library = fs::absolute(argv[1]);
  const fs::path outDir = fs::absolute(argv[2]);
  fs::create_directories(outDir / "registration");
  fs::create_directories(outDir / "every-2-pages");
  fs::create_directories(outDir / "by-bookmarks");
  // Registration goes to a folder of the demo, not to the system folder.
  setenv(kRegistrationDirEnv, (outDir / "registration").c_str(), 1);

  const fs::path sample = outDir / "handbook.pdf";
  writeSample(sample, {{"Introduction", 2}, {"Installation", 3}, {"Reference", 4}});

  if (const std::string why = registerServerLibrary(library); !why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }

  try {
    Ref<IDispatchObj> splitter = createObject("Partiva.Quorel");
    std::printf("Created Partiva.Quorel, version %s\n", getProperty(splitter.get(), "version").bstr().c_str());
    putProperty(splitter.get(), "pages", Variant("2"));
    const fs::path pairs = outDir / "every-2-pages" / "part%2d.pdf";
    const int32_t rc = callMethod(splitter.get(), "splitPDF", {Variant(sample.string()), Variant(pairs.string())}).i4();
    std::printf("splitPDF every 2 pages -> %d: %s\n", rc, pairs.parent_path().c_str());

    putProperty(splitter.get(), "pages", Variant(""));
    putProperty(splitter.get(), "splitByBookmarks", Variant(true));
    putProperty(splitter.get(), "nameByBk", Variant(true));
    putProperty(splitter.get(), "fixLinks", Variant(true));
    const fs::path chapters = outDir / "by-bookmarks" / "";
    const int32_t rc2 =
        callMethod(splitter.get(), "splitPDF", {Variant(sample.string()), Variant(chapters.string())}).i4();
    std::printf("splitPDF by bookmarks, named after them, links fixed -> %d: %s\n", rc2, chapters.c_str());
    for (const auto& dir : {outDir / "every-2-pages", outDir / "by-bookmarks"}) {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      for (const std::string& n : names) std::printf("  %s\n", (dir / n).c_str());
    }
    return rc == 0 && rc2 == 0 ? 0 : 1;
  } catch (const AutomationError& e) {
    std::fprintf(stderr, "automation error %08X: %s\n", static_cast<unsigned>(e.hr), e.what());
    return 1;
  }
}
