// Replays the inputs the import fuzzer (fuzz/fuzz_import.cpp) once broke,
// and hand-made hostile ones (hostile-*: cycles and bad numbers in name
// trees, outlines, the structure tree, labels, layers, threads and fields;
// seed-removals: a hidden layer cut across content streams, a hidden form,
// a field and an attachment, for the removal options):
// every file in tests/fixtures/writer/fuzz (and in the shared findings folder,
// when present) is written whole and as a page selection with all
// document-level imports, and whole again with the removal options the
// fuzzer chooses for its bytes. Each write must either give a file qpdf passes (no
// worse than the input) and that refers to no object 0, or end in an
// EPDFError; the sanitizers report any crash, undefined behaviour or leak. Files in the
// open/ subfolder are findings still waiting for their fix and are not
// replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "pdf_exception.h"
#include "pdf_reader.h"
#include "pdf_types.h"
#include "pdf_write_pages.h"
#include "removal_fuzz_choice.h"
#include "writer_test_support.h"

namespace {

namespace fs = std::filesystem;

// The fixtures, then the shared findings (larger files that once took time
// and memory growing with the square of their size) when that folder exists.
std::vector<fs::path> fuzzFixtures() {
  std::vector<fs::path> files;
  for (const fs::path& dir : {fs::path(JT_SOURCE_DIR) / "tests/fixtures/writer/fuzz",
                             fs::path(JT_SHARED_DIR) / "fuzz-findings"}) {
    std::vector<fs::path> here;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file() && e.path().extension() == ".pdf") here.push_back(e.path());
    std::sort(here.begin(), here.end());
    files.insert(files.end(), here.begin(), here.end());
  }
  return files;
}

// Whether the file's text holds an indirect reference to object 0, which
// names no object in any file.
bool refersToObjectZero(const std::string& pdf) {
  auto space = [&](size_t i) { return pdf[i] == ' ' || pdf[i] == '\t' || pdf[i] == '\r' || pdf[i] == '\n'; };
  // "0 0 R" read backwards from the R: blanks, a lone 0, blanks, a lone 0.
  auto zeroRefEndingAt = [&](size_t r) {
    if (r + 1 < pdf.size() && std::isalnum(static_cast<unsigned char>(pdf[r + 1]))) return false;
    size_t i = r;
    for (int field = 0; field < 2; ++field) {
      const size_t end = i;
      while (i > 0 && space(i - 1)) --i;
      if (i == end || i == 0 || pdf[i - 1] != '0') return false;
      --i;
    }
    return i == 0 || std::strchr("0123456789.+-", pdf[i - 1]) == nullptr || pdf[i - 1] == '\0';
  };
  for (size_t r = pdf.find('R'); r != std::string::npos; r = pdf.find('R', r + 1))
    if (zeroRefEndingAt(r)) return true;
  return false;
}

// "error" when the write raised EPDFError, else qpdf's exit status (or -1
// without qpdf) for the written file.
std::string writeAndCheck(const std::function<void(const std::string&)>& write, const std::string& out) {
  try {
    write(out);
  } catch (const EPDFError&) {
    return "error";
  }
  if (!wt::haveTool("qpdf")) return "-1";
  return std::to_string(wt::qpdfCheck(out));
}

// qpdf's statuses by severity: 0 clean, 3 warnings, 2 errors.
int severity(int qpdfStatus) { return qpdfStatus == 0 ? 0 : qpdfStatus == 3 ? 1 : 2; }

// Streams are copied as they are, so a damaged stream of the input stays
// damaged: the output may be as bad as its input, and carry warnings, but
// no worse.
bool acceptable(const std::string& result, int inputSeverity) {
  if (result == "error" || result == "-1") return true;
  return severity(std::stoi(result)) <= std::max(1, inputSeverity);
}

TEST(ImportFuzzRegress, EveryFixtureWritesCleanOrFailsWithAnError) {
  const std::vector<fs::path> files = fuzzFixtures();
  if (files.empty()) GTEST_SKIP() << "no fuzz fixtures";
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    const std::string out = wt::outPath("fuzz_" + f.stem().string() + ".pdf");
    const int inputSeverity = wt::haveTool("qpdf") ? severity(wt::qpdfCheck(f.string())) : 0;

    // All pages, through the file-level entry point.
    std::string whole = writeAndCheck(
        [&](const std::string& o) { writeFilesToFile({f.string()}, o); }, out);
    EXPECT_TRUE(acceptable(whole, inputSeverity)) << "all pages: " << whole;
    if (whole != "error") {
      EXPECT_FALSE(refersToObjectZero(wt::readFile(out))) << "all pages";
    }

    // First page and the last page twice, so the page-filtered walks run.
    std::string some = writeAndCheck(
        [&](const std::string& o) {
          TObjectHeap heap;
          TObjectScope scope(heap);
          TPDFReader r(f.string(), "", false, -1, false, 1);
          const int32_t n = r.getNumberOfPages();
          if (n < 1) throw EPDFError("no pages");
          writePagesToFile({TPageSource{&r, {1, n, n}}}, o);
        },
        out);
    EXPECT_TRUE(acceptable(some, inputSeverity)) << "selection: " << some;
    if (some != "error") {
      EXPECT_FALSE(refersToObjectZero(wt::readFile(out))) << "selection";
    }

    // All pages with the removal options the fuzzer chose for these bytes.
    const std::string bytes = wt::readFile(f.string());
    const uint8_t removals = removal_fuzz::choose(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (removals == 0) continue;
    std::string removed = writeAndCheck(
        [&](const std::string& o) {
          TObjectHeap heap;
          TObjectScope scope(heap);
          TPDFReader r(f.string(), "", false, -1, false, 1);
          writePagesToFile({TPageSource{&r, {}}}, o, removal_fuzz::writeOptions(removals));
        },
        out);
    EXPECT_TRUE(acceptable(removed, inputSeverity)) << "removals " << int(removals) << ": " << removed;
    if (removed != "error") {
      EXPECT_FALSE(refersToObjectZero(wt::readFile(out))) << "removals";
    }
  }
}

}  // namespace
