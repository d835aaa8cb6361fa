// Every corpus file through the cross-reference reader (with the rebuild as
// fallback): no crash, hang or sanitizer report, and for files qpdf reads
// without repair, every location agrees with `qpdf --show-xref`.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/corpus_manifest.h"
#include "reader/test_xref_builder.h"

namespace {

namespace fs = std::filesystem;

// Takes manifest columns 0, 2, 8 and 4, in that order.
struct Row {
  std::string file, password, check, encrypted;
};

std::vector<Row> manifest(const fs::path& corpus) {
  std::vector<Row> rows;
  const std::string path = (corpus / "manifest.tsv").string();
  for (const std::vector<std::string>& cols : corpus_manifest::readManifestColumns(path)) {
    // Lines with fewer than nine columns are skipped.
    if (cols.size() < 9) continue;
    rows.push_back({cols[0], cols[2], cols[8], cols[4]});
  }
  return rows;
}

// Wraps s in single quotes and turns each quote inside it into '\'' (close, escaped quote,
// reopen). For example, a'b gives 'a'\''b'.
std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Collects all of the command's standard output. It returns an empty string when popen fails, so
// an empty reply to "qpdf --version" means qpdf can't be used.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// True when "/XRef" appears in the first 2048 bytes at the offset before the first "stream". If
// "stream" is absent, find returns npos, so any "/XRef" counts.
bool isXrefStreamAt(TPDFByteSource& src, int64_t at) {
  std::string head(2048, '\0');
  head.resize(src.readAt(at, head.data(), head.size()));
  size_t stream = head.find("stream");
  size_t type = head.find("/XRef");
  return type != std::string::npos && type < stream;
}

TEST(XrefCorpus, EveryFileReadsAndCleanFilesMatchQpdf) {
  const fs::path corpus = fs::path(JT_SHARED_DIR) / "corpus";
  if (!fs::exists(corpus / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  const bool haveQpdf = !run("qpdf --version 2>/dev/null").empty();

  int files = 0, opened = 0, rebuilt = 0, compared = 0, mismatchedFiles = 0;
  for (const Row& row : manifest(corpus)) {
    const fs::path path = corpus / "files" / row.file;
    if (!fs::exists(path)) continue;
    ++files;
    xreftest::XrefRun r(TPDFByteSource::CreateFromFile(path.string()));
    try {
      r.open();
      ++opened;
      // The first read failed and the rebuild succeeded; this is counted and printed but is not a
      // failure for every file.
      if (!r.readError.empty()) {
        ++rebuilt;
        printf("rebuilt %s (qpdf check %s): %s\n", row.file.c_str(), row.check.c_str(), r.readError.c_str());
      }
    } catch (const EPDFError& e) {
      // A refusal is allowed only with a clear error and for files qpdf repairs.
      EXPECT_NE(row.check, "0") << row.file << ": " << e.what();
      printf("refused %s (qpdf check %s): %s\n", row.file.c_str(), row.check.c_str(), e.what());
      continue;
    }
    // Only files whose qpdf check is "0" are compared, and those must read without a rebuild.
    if (!haveQpdf || row.check != "0") continue;
    EXPECT_EQ(r.readError, "") << row.file;

    std::string cmd = "qpdf --show-xref ";
    if (!row.password.empty()) cmd += "--password=" + shellQuote(row.password) + " ";
    std::string out = run(cmd + shellQuote(path.string()) + " 2>/dev/null");
    // With junk before "%PDF-", qpdf may count offsets from the header; ours
    // are file positions.
    std::string head(1024, '\0');
    head.resize(r.src->readAt(0, head.data(), head.size()));
    // The position of "%PDF-" in the first 1024 bytes, or the bytes read if it is absent. With 3
    // junk bytes, base is 3, so our 1003 matches qpdf's 1000.
    const long long base = static_cast<long long>(std::min(head.find("%PDF-"), head.size()));
    std::stringstream lines(out);
    std::string line;
    int bad = 0;
    while (std::getline(lines, line)) {
      long long n, g, a, b;
      bool ok = true;
      if (sscanf(line.c_str(), "%lld/%lld: uncompressed; offset = %lld", &n, &g, &a) == 3) {
        ok = (r.slot(n) == a || r.slot(n) == a + base) && r.slot(n, 1) == 0;
        // Xref streams are marked free on purpose: they are never objects to load.
        if (!ok && r.slot(n) == -1) ok = isXrefStreamAt(*r.src, a);
      } else if (sscanf(line.c_str(), "%lld/%lld: compressed; stream = %lld, index = %lld", &n, &g, &a, &b) == 4) {
        // For a compressed object, qpdf's index must be in k = 0 and its stream number in k = 1.
        ok = r.slot(n) == b && r.slot(n, 1) == a;
      } else {
        continue;
      }
      // bad counts every mismatch, but only the first three per file are reported.
      if (!ok && bad++ < 3) ADD_FAILURE() << row.file << ": " << line << " but we have " << r.slot(n) << "/" << r.slot(n, 1);
    }
    ++compared;
    if (bad) ++mismatchedFiles;
  }
  printf("xref corpus: %d files, %d read (%d by rebuild), %d compared with qpdf, %d differ\n", files, opened,
         rebuilt, compared, mismatchedFiles);
  // The test fails once any file has a mismatch.
  EXPECT_EQ(mismatchedFiles, 0);
}

}  // namespace
