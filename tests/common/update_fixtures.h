// Incrementally updated files (tests/fixtures/reader/updates, make.py there
// writes them with qpdf): updates of either cross-reference kind over the
// other, over linearized files and as hybrid sections, and files cut short
// at their end. What the reader, the merge, the split and the info object
// must all find in them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace update_fixtures {

// The outline of every file: made with the first revision, never updated.
struct OutlineItem {
  int depth;
  const char* title;
  int page;  // 1-based target page
};
inline const std::vector<OutlineItem> kOutline = {
    {0, "Chapter 1", 1}, {1, "Section 1.1", 2}, {1, "Section 1.2", 3}, {0, "Chapter 2", 5}, {0, "Chapter 3", 8}};

struct Row {
  const char* file;
  int pages;          // each update adds one page to the 8 of the first revision
  const char* title;  // the Info title of the newest trailer
  int qpdfPages;      // what qpdf reads: pages, fewer, or -1 when it warns or fails
  bool rebuilt;       // the final section is lost: the table comes from the scan
};

inline const std::vector<Row> kRows = {
    // A classic table over xref streams: the catalog in an object stream;
    // the catalog written again, its outline and pages in object streams.
    {"objstm-classic.pdf", 9, "Classic over streams", 9, false},
    {"objstm-classic-catalog.pdf", 9, "Catalog rewritten", 9, false},
    // Linearized, then updated.
    {"linearized-classic.pdf", 9, "Linearized updated", 9, false},
    {"linearized-objstm-classic.pdf", 9, "Linearized streams updated", 9, false},
    {"linearized-objstm-stream.pdf", 9, "Stream over linearized", 9, false},
    // Xref streams over a classic table and over streams; chains of both kinds.
    {"classic-stream.pdf", 9, "Stream over classic", 9, false},
    {"objstm-stream.pdf", 9, "Stream over stream", 9, false},
    {"classic-stream-classic.pdf", 11, "Third", 11, false},
    {"objstm-classic-stream.pdf", 10, "Second", 10, false},
    // Hybrid updates: the new Info only in the XRefStm stream's object stream.
    {"classic-hybrid.pdf", 9, "Hybrid over classic", 9, false},
    {"objstm-hybrid.pdf", 9, "Hybrid over streams", 9, false},
    // The trailer's Root a direct dictionary.
    {"root-direct.pdf", 9, "Direct root", 9, false},
    {"objstm-root-direct.pdf", 9, "Direct root", 9, false},
    // An xref stream whose Prev names the classic section it updates.
    {"prev-loop-mixed.pdf", 10, "Loop back", 10, false},
    // Cut short: qpdf reads the older revision whose startxref survived (10
    // pages), finds no catalog where the objects sit in object streams, and
    // rebuilds the linearized file (with warnings).
    {"cut-short.pdf", 11, "Third", 10, true},
    {"cut-short-long.pdf", 11, "Long update", -1, true},
    {"cut-short-linearized.pdf", 8, "Base", -1, true},
};

// An outline walked parent before kids, as items with depth, title and page.
template <class Item>
void expectOutline(const std::vector<Item>& got) {
  ASSERT_EQ(got.size(), kOutline.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].depth, kOutline[i].depth) << i;
    EXPECT_EQ(got[i].title, kOutline[i].title) << i;
    EXPECT_EQ(got[i].page, kOutline[i].page) << i;
  }
}

inline std::string path(const Row& r) {
  return std::string(JT_SOURCE_DIR) + "/tests/fixtures/reader/updates/" + r.file;
}

}  // namespace update_fixtures
