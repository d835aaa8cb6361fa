// The info object over the shared corpus, against pdfinfo, pdffonts and
// qpdf's JSON. The object's facts of every file go to a JSON-lines file; a
// script beside this test runs each peer once per file and compares field
// by field, naming the known cause of each difference.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "common/corpus_manifest.h"
#include "info_fixtures.h"

using namespace qauto;
using it::InfoTest;

namespace {

// The manifest lies at manifest.tsv under this folder, and each listed file lies under files/,
// named by the manifest's first column.
const std::string kCorpus = JT_SHARED_DIR "/corpus";

std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The form follows the variant's type: booleans as true/false, 32-bit integers as decimals, and
// floats fixed at four decimals (612 becomes 612.0000). Every other type is read as text and
// quoted.
std::string jsonValue(const Variant& v) {
  switch (v.vt()) {
    case VT_BOOL: return v.boolVal() ? "true" : "false";
    case VT_I4: return std::to_string(v.i4());
    case VT_R4: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.4f", v.r4());
      return buf;
    }
    default: return jsonText(v.bstr());
  }
}

const char* kFacts[] = {"PageCount", "PDFVersion", "PDFExtensionLevel", "isLinearized", "isEncrypted",
                        "PDFEncryptionType", "PDFPermissions", "hasOpenPassword", "onlyAttachmentsEncrypted",
                        "isMetadataEncrypted", "documentTitle", "documentSubject", "documentKeywords",
                        "documentAuthor", "documentCreator", "documentProducer", "creationDate", "modifiedDate",
                        "hasAcroForms", "hasBookmarks", "isTagged", "hasMetadata", "hideToolbar", "hideMenuBar",
                        "hideWindowUI", "fitWindow", "centerWindow", "pageLayout", "pageMode", "openMagnification",
                        "openAtPage", "isSigned", "isPDFA"};

// Everything the object tells about the open document, as one JSON object.
std::string describe(IDispatchObj* q) {
  // Yields the members facts, pages, fonts and bookmarks with no enclosing braces. The caller
  // appends them to a line that already holds file, password and ret.
  std::string out = "\"facts\":{";
  bool first = true;
  for (const char* name : kFacts) {
    out += (first ? "" : ",") + jsonText(name) + ":" + jsonValue(getProperty(q, name));
    first = false;
  }
  out += "},\"pages\":[";
  const int32_t pages = getProperty(q, "PageCount").i4();
  // Pages are read from 1 to PageCount. A page without a dispatch object is written as null, so
  // each position still matches its page number.
  for (int32_t i = 1; i <= pages; ++i) {
    Variant p = getProperty(q, "Pages", {Variant(i)});
    if (i > 1) out += ",";
    if (!p.dispatch()) {
      out += "null";
      continue;
    }
    // A page row holds nine values: the rotation, then left, top, right and bottom of MediaBox and
    // then of CropBox.
    out += "[" + jsonValue(getProperty(p.dispatch(), "Rotation"));
    for (const char* box : {"MediaBox", "CropBox"}) {
      Variant b = getProperty(p.dispatch(), box);
      for (const char* side : {"Left", "Top", "Right", "Bottom"}) out += "," + jsonValue(getProperty(b.dispatch(), side));
    }
    out += "]";
  }
  out += "],\"fonts\":[";
  const int32_t fonts = getProperty(q, "FontCount").i4();
  // Each font row holds five values in the fixed order of names.
  for (int32_t i = 1; i <= fonts; ++i) {
    Variant f = getProperty(q, "Fonts", {Variant(i)});
    out += (i > 1 ? "," : "") + std::string("[");
    const char* names[] = {"Name", "FontType", "Embedded", "Subset", "Encoding"};
    for (int k = 0; k < 5; ++k) out += (k ? "," : "") + jsonValue(getProperty(f.dispatch(), names[k]));
    out += "]";
  }
  out += "],\"bookmarks\":[";
  const int32_t items = getProperty(q, "BookmarkCount").i4();
  // Each bookmark row holds eight values, the links to other items included, in the order of
  // names.
  for (int32_t i = 1; i <= items; ++i) {
    Variant b = getProperty(q, "Bookmark", {Variant(i)});
    out += (i > 1 ? "," : "") + std::string("[");
    const char* names[] = {"objNum", "Title", "Dest", "Prev", "Next", "First", "Last", "Parent"};
    for (int k = 0; k < 8; ++k) out += (k ? "," : "") + jsonValue(getProperty(b.dispatch(), names[k]));
    out += "]";
  }
  return out + "]";
}

class InfoCorpus : public InfoTest {
 protected:
  void SetUp() override {
    // The skip comes before the base SetUp, so no library is loaded or registered without a
    // corpus. TZ and LC_ALL fix the zone and locale for the facts that are formatted; tzset makes
    // the new TZ apply in this process.
    if (!std::filesystem::exists(kCorpus + "/manifest.tsv")) GTEST_SKIP() << "no corpus";
    InfoTest::SetUp();
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("LC_ALL");
    InfoTest::TearDown();
  }
};

}  // namespace

TEST_F(InfoCorpus, AgreesWithThePeers) {
  std::vector<std::string> header;
  // Columns used: 0 is the file name under files/, 2 the password, and 3 the page count or NA.
  const auto rows = corpus_manifest::readManifestColumns(kCorpus + "/manifest.tsv", &header);
  ASSERT_GT(rows.size(), 0u);
  // Kept in the build folder for a look after the run.
  const std::string dump = JT_BINARY_DIR "/tests/info_corpus_ours.jsonl";
  std::ofstream out(dump, std::ios::binary);
  // The object never writes: the inputs keep their bytes, and the temporary
  // and the working folder stay empty.
  std::map<std::string, size_t> before;
  // A hash of each input's bytes before the run is compared after it. A differing hash shows that
  // a file changed, but not how.
  for (const auto& row : rows) before[row[0]] = std::hash<std::string>{}(mt::readFile(kCorpus + "/files/" + row[0]));
  mt::TempDir tmp, cwd;
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  // TMPDIR and the working folder point to empty temporary folders, so any file the object creates
  // lands there. Both are restored before the checks below.
  setenv("TMPDIR", tmp.path().c_str(), 1);
  const auto savedCwd = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  std::map<std::string, int32_t> notOpened;
  double slowest = 0;
  std::string slowestFile;
  for (const auto& row : rows) {
    ASSERT_GE(row.size(), 4u);
    const std::string& file = row[0];
    const std::string path = kCorpus + "/files/" + file;
    const std::string password = row.size() > 2 ? row[2] : "";
    SCOPED_TRACE(file);
    const auto started = std::chrono::steady_clock::now();
    auto q = create();
    // The manifest's password as given; an empty one as empty text.
    const int32_t ret = open(q.get(), path, password);
    // NA marks a file without a page count. Such a file may end in 0, 1, 2 or 22, while a counted
    // file must open with 0.
    const bool counted = row[3] != "NA";
    if (counted) {
      EXPECT_EQ(ret, 0) << "pages " << row[3];
    } else {
      EXPECT_TRUE(ret == 0 || ret == 1 || ret == 2 || ret == 22) << ret;
    }
    std::string line = "{\"file\":" + jsonText(file) + ",\"password\":" + jsonText(password) +
                       ",\"ret\":" + std::to_string(ret);
    // Facts are gathered only after an open that returned 0. A member that throws fails the test,
    // but its message still goes into the line for the script.
    if (ret == 0) {
      try {
        line += "," + describe(q.get());
      } catch (const AutomationError& e) {
        ADD_FAILURE() << "a member failed: " << e.what();
        line += ",\"error\":" + jsonText(e.what());
      }
    }
    // The map keys by file name, so the list printed after the run is sorted.
    if (ret != 0 || !counted) notOpened[file] = ret;
    // Each file is timed from the object's creation to the end of describe, and the slowest one is
    // printed.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (seconds > slowest) {
      slowest = seconds;
      slowestFile = file;
    }
    // The closing brace ends the object, so each file is one JSON line.
    out << line << "}\n";
  }
  // Closed here so every line is on disk before the script reads the dump.
  out.close();
  std::filesystem::current_path(savedCwd);
  if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
  else unsetenv("TMPDIR");
  // Checked after TMPDIR and the working folder are restored.
  EXPECT_TRUE(tmp.names().empty());
  EXPECT_TRUE(cwd.names().empty());
  for (const auto& row : rows)
    EXPECT_EQ(std::hash<std::string>{}(mt::readFile(kCorpus + "/files/" + row[0])), before[row[0]]) << row[0];
  std::printf("slowest file: %s, %.2f s\n", slowestFile.c_str(), slowest);
  for (const auto& [file, ret] : notOpened) std::printf("not counted by qpdf or not opened: %s -> %d\n", file.c_str(), ret);

  // The dump and the checks on writes run even without the peers; only the comparison is skipped.
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdfinfo") || !mt::haveTool("pdffonts")) GTEST_SKIP() << "peers missing";
  std::string report;
  const int rc = mt::run("python3 " + mt::shellQuote(JT_SOURCE_DIR "/tests/info/info_corpus_compare.py") + " " +
                             mt::shellQuote(kCorpus) + " " + mt::shellQuote(dump) + " 2>&1",
                         &report);
  std::printf("%s\n", report.c_str());
  EXPECT_EQ(rc, 0) << "differences without a known cause (listed above)";
}
