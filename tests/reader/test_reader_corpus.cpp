// Every file of the shared corpus: opened with the merge engine's arguments,
// every page walked. Page counts must match what the manifest records, or
// where it has none, what qpdf --show-npages reads.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <vector>

#include "../common/corpus_manifest.h"
#include "pdf_reader.h"

namespace {

struct ManifestRow {
  std::string file, password, pages, encrypted;
};

std::vector<ManifestRow> readManifest(const std::string& path) {
  std::vector<ManifestRow> rows;
  for (const std::vector<std::string>& cols : corpus_manifest::readManifestColumns(path)) {
    if (cols.size() < 5) continue;
    rows.push_back({cols[0], cols[2], cols[3], cols[4]});
  }
  return rows;
}

bool isNumber(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Files whose page count differs from the manifest's by a rule of this
// reader, with that rule.
const std::map<std::string, std::string> kKnownPageCountDifferences = {
};

// Files refused by design, with the reason.
const std::map<std::string, std::string> kRefusedByDesign = {
    {"qpdf/qpdf_qtest_qpdf_issue-263.pdf", "no \"%PDF-\" header in the first 1024 bytes"},
};

// qpdf's page count where the manifest has none (a newer qpdf, or a file its
// other checks gave up on); empty when qpdf is absent or cannot read it.
std::string qpdfPageCount(const std::string& path) {
  std::string cmd = "qpdf --show-npages '" + path + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  char line[64] = {0};
  std::string out = std::fgets(line, sizeof line, p) ? line : "";
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return isNumber(out) ? out : std::string();
}

struct PopplerPage {
  double box[4] = {0, 0, 0, 0};
  int rot = -1;
};

// MediaBox and rotation of pages 1..last as pdfinfo reports them.
std::map<int, PopplerPage> popplerBoxes(const std::string& file, const std::string& password,
                                        int last) {
  std::map<int, PopplerPage> pages;
  std::string cmd = "pdfinfo -box -f 1 -l " + std::to_string(last) +
                    (password.empty() ? "" : " -upw '" + password + "'") + " '" + file +
                    "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return pages;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    int n = 0, rot = 0;
    double b[4];
    if (std::sscanf(line, "Page %d MediaBox: %lf %lf %lf %lf", &n, &b[0], &b[1], &b[2], &b[3]) == 5)
      std::copy(b, b + 4, pages[n].box);
    else if (std::sscanf(line, "Page %d rot: %d", &n, &rot) == 2)
      pages[n].rot = rot;
  }
  pclose(p);
  return pages;
}

}  // namespace

// A sample of the corpus against pdfinfo: MediaBox and rotation of the first
// pages. Pages without any MediaBox (we report a zero rectangle where poppler
// assumes a default size) and pages with a UserUnit are left out.
TEST(ReaderCorpus, BoxesAndRotationAgreeWithPoppler) {
  const std::string dir = std::string(JT_SHARED_DIR) + "/corpus";
  if (!std::filesystem::exists(dir + "/manifest.tsv")) GTEST_SKIP() << "corpus absent";
  if (std::system("pdfinfo -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdfinfo absent";
  const auto rows = readManifest(dir + "/manifest.tsv");
  int compared = 0;
  for (size_t i = 0; i < rows.size(); i += 3) {
    const auto& row = rows[i];
    if (!isNumber(row.pages) || std::stoi(row.pages) == 0) continue;
    SCOPED_TRACE(row.file);
    TObjectHeap heap;
    TObjectScope scope(heap);
    std::unique_ptr<TPDFReader> r;
    try {
      r = std::make_unique<TPDFReader>(dir + "/files/" + row.file, row.password, false, -1, false, 1);
    } catch (const EPDFError&) {
      continue;
    }
    if (!r->Catalog) continue;
    const int last = std::min(r->getNumberOfPages(), 4);
    auto poppler = popplerBoxes(dir + "/files/" + row.file, row.password, last);
    for (int p = 1; p <= last; ++p) {
      auto it = poppler.find(p);
      TPDFDictionary* d = r->getPageObject(p);
      if (it == poppler.end() || !d || d->indexOfKey("UserUnit") >= 0) continue;
      TPDFRect box = r->getPageSize(d);
      if (box.right == 0 && box.bottom == 0) continue;
      ++compared;
      EXPECT_NEAR(box.left, it->second.box[0], 0.01) << "page " << p;
      EXPECT_NEAR(box.top, it->second.box[1], 0.01) << "page " << p;
      EXPECT_NEAR(box.right, it->second.box[2], 0.01) << "page " << p;
      EXPECT_NEAR(box.bottom, it->second.box[3], 0.01) << "page " << p;
      EXPECT_EQ(r->getPageRotation(d), it->second.rot) << "page " << p;
    }
  }
  std::cout << "[corpus] pages compared with pdfinfo: " << compared << "\n";
  EXPECT_GT(compared, 50);
}

TEST(ReaderCorpus, OpensEveryFileAndCountsPages) {
  const std::string dir = std::string(JT_SHARED_DIR) + "/corpus";
  if (!std::filesystem::exists(dir + "/manifest.tsv")) GTEST_SKIP() << "corpus absent";
  const auto rows = readManifest(dir + "/manifest.tsv");
  ASSERT_FALSE(rows.empty());

  const bool haveQpdf = std::system("qpdf --version >/dev/null 2>&1") == 0;
  int opened = 0, failed = 0, counted = 0, matched = 0;
  std::vector<std::string> mismatches;
  for (ManifestRow row : rows) {
    SCOPED_TRACE(row.file);
    if (!isNumber(row.pages) && row.password.empty() && haveQpdf)
      if (std::string n = qpdfPageCount(dir + "/files/" + row.file); !n.empty()) row.pages = n;
    TObjectHeap heap;
    TObjectScope scope(heap);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<TPDFReader> r;
    try {
      r = std::make_unique<TPDFReader>(dir + "/files/" + row.file, row.password, false, -1, false, 1);
      r->setLoadAllPDFStreamsToMemory(true);
      if (r->isEncrypted() && r->hasUserPassword() && !r->checkUserPassword(row.password)) {
        ++failed;
        continue;
      }
    } catch (const EPDFError& e) {
      ++failed;
      std::cout << "[corpus] refused " << row.file << " (pages " << row.pages << "): " << e.what()
                << "\n";
      if (isNumber(row.pages) && row.encrypted != "1" && !kRefusedByDesign.count(row.file))
        mismatches.push_back(row.file + ": does not open: " + e.what());
      continue;
    }
    ++opened;
    const int32_t pages = r->getNumberOfPages();
    for (int32_t p = 1; p <= pages; ++p) {
      TPDFDictionary* d = r->getPageObject(p);
      if (!d) continue;
      r->getPageSize(d);
      r->getPageCropBox(d);
      r->getPageRotation(d);
      try {
        r->getPageFontsObjects(d, nullptr);
      } catch (const EPDFError&) {
      }
    }
    getOpenActionZoom(r.get());
    getOpenActionPage(r.get());
    // Every object and every stream's data, as the writer would ask for them.
    for (int32_t n = 1; n < r->getLastObjectNumber(); ++n) {
      try {
        TPDFObject* o = r->getPDFObject(n, false);
        if (o && o->getType() == PDF_STREAM) r->getStreamBytes(static_cast<TPDFStream*>(o));
      } catch (const EPDFError&) {
      }
    }
    if (isNumber(row.pages)) {
      ++counted;
      if (pages == std::stoi(row.pages)) {
        ++matched;
      } else if (!kKnownPageCountDifferences.count(row.file)) {
        mismatches.push_back(row.file + ": " + std::to_string(pages) + " pages, manifest " +
                             row.pages);
      }
    }
    // Told, not judged: a busy machine makes any limit flaky; a hang is the
    // test runner's time limit to catch.
    const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (secs > 30.0) std::cout << "[corpus] slow file " << row.file << ": " << secs << " s\n";
  }
  std::cout << "[corpus] files " << rows.size() << ", opened " << opened << ", refused " << failed
            << ", page counts matched " << matched << " of " << counted << "\n";
  for (const auto& m : mismatches) ADD_FAILURE() << m;
}
