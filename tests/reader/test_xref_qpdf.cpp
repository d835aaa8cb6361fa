// Files qpdf writes from a hand-made source (object streams, linearized,
// QDF): our location table must agree with `qpdf --show-xref`.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "reader/test_xref_builder.h"

namespace {

namespace fs = std::filesystem;
using xreftest::PdfBuilder;

// Same as run in the corpus test: all of standard output, or empty if popen fails.
std::string runCmd(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Object 1 is the catalog and 2 the page tree. Page i is 3+2i and its content 4+2i, so 12 pages
// give objects 1 to 26 and /Size 27.
std::string sourceFile(int pages) {
  PdfBuilder b("%PDF-1.4\n");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Info (x) >>");
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) {
    const int page = 3 + 2 * i;
    const std::string content = "BT /F1 12 Tf 72 700 Td (page " + std::to_string(i + 1) + ") Tj ET";
    b.obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                    " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
    b.obj(page + 1, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  // Object 0 is the free head of the list; -1 makes classic write a free entry.
  std::map<int, int64_t> entries{{0, -1}};
  for (auto& [n, off] : b.offsets) entries[n] = off;
  b.classic(entries, "/Size " + std::to_string(3 + 2 * pages) + " /Root 1 0 R");
  return b.data;
}

TEST(XrefQpdf, QpdfWrittenFilesMatchItsView) {
  if (runCmd("qpdf --version 2>/dev/null").empty()) GTEST_SKIP() << "qpdf not installed";
  // The process id in the folder name keeps runs in parallel from sharing files.
  const fs::path dir = fs::path(JT_BINARY_DIR) / ("xref_qpdf_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path src = dir / "src.pdf";
  std::ofstream(src, std::ios::binary) << sourceFile(12);

  // The checks below read the names: "objstm" anywhere means object streams, and a "linearized"
  // prefix means linearized.
  const char* variants[][2] = {
      {"plain", ""},
      {"objstm", "--object-streams=generate"},
      {"linearized", "--linearize"},
      {"linearized-objstm", "--linearize --object-streams=generate"},
      {"qdf", "--qdf --object-streams=disable"},
  };
  for (const auto& v : variants) {
    const fs::path out = dir / (std::string(v[0]) + ".pdf");
    // qpdf's output is not examined; the existence check below is what fails a variant.
    runCmd("qpdf " + std::string(v[1]) + " '" + src.string() + "' '" + out.string() + "' 2>&1");
    ASSERT_TRUE(fs::exists(out)) << v[0];
    xreftest::XrefRun r(TPDFByteSource::CreateFromFile(out.string()));
    r.open();
    EXPECT_EQ(r.readError, "") << v[0];
    const bool hasObjStm = std::string(v[0]).find("objstm") != std::string::npos;
    // FIsCOS must be set exactly when object streams were requested.
    EXPECT_EQ(r.table.FIsCOS, hasObjStm) << v[0];
    if (std::string(v[0]).rfind("linearized", 0) == 0) {
      EXPECT_TRUE(r.table.FIsLinearized) << v[0];
    }

    std::stringstream lines(runCmd("qpdf --show-xref '" + out.string() + "' 2>/dev/null"));
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
      long long n, g, a, b;
      if (sscanf(line.c_str(), "%lld/%lld: uncompressed; offset = %lld", &n, &g, &a) == 3) {
        // In object-stream variants, a -1 slot is an xref stream, which the reader marks free.
        if (hasObjStm && r.slot(n) == -1) continue;  // an xref stream: never loaded as an object
        EXPECT_EQ(r.slot(n), a) << v[0] << ": " << line;
        EXPECT_EQ(r.slot(n, 1), 0) << v[0] << ": " << line;
      } else if (sscanf(line.c_str(), "%lld/%lld: compressed; stream = %lld, index = %lld", &n, &g, &a, &b) == 4) {
        EXPECT_EQ(r.slot(n), b) << v[0] << ": " << line;
        EXPECT_EQ(r.slot(n, 1), a) << v[0] << ": " << line;
        // Each containing stream number must be marked exactly once in objStmMark.
        EXPECT_EQ(r.table.objStmMark.count(static_cast<int32_t>(a)), 1u) << v[0];
      } else {
        continue;
      }
      ++checked;
    }
    // Keeps a qpdf output that parses to few or no lines from passing the loop with nothing
    // checked.
    EXPECT_GE(checked, 20) << v[0];
  }
  // Reached only when no ASSERT stopped the test, so a failing variant leaves its files behind.
  fs::remove_all(dir);
}

}  // namespace
