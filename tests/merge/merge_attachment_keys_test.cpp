// Attachment names of an input are text strings of that file: the output
// keys them as the input's readers read them, whatever the ANSI code page.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../writer/writer_test_support.h"
#include "codepage.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"

TEST(MergeAttachmentKeys, SingleByteKeysReadAsPDFDocEncoding) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::TempDir dir;
  // 80 is a bullet, A0 the euro sign, E9 an e with acute accent; C3 A9 reads
  // as two characters there, though it looks like UTF-8.
  wt::writeFile(dir / "in.pdf",
                wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names "
                              "[(caf\xC3\xA9.txt) 7 0 R (\x80 \xA0notes.txt) 5 0 R] >> >> >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                              wt::streamObj("", "0 0 m 5 5 l S"),
                              "<< /Type /Filespec /F (notes.txt) /EF << /F 6 0 R >> >>",
                              wt::streamObj("/Type /EmbeddedFile", "notes"),
                              "<< /Type /Filespec /F (cafe.txt) /EF << /F 8 0 R >> >>",
                              wt::streamObj("/Type /EmbeddedFile", "cafe")},
                             1));
  auto keys = [](const std::string& file) {
    std::string out;
    mt::run("qpdf --list-attachments " + mt::shellQuote(file), &out);
    std::vector<std::string> names;
    for (size_t at = 0; at < out.size();) {
      const size_t nl = out.find('\n', at);
      const std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      if (line.find(" -> ") != std::string::npos) names.push_back(line.substr(0, line.find(" -> ")));
      at = nl == std::string::npos ? out.size() : nl + 1;
    }
    return names;
  };
  const std::vector<std::string> want = {"caf\xC3\x83\xC2\xA9.txt", "\xE2\x80\xA2 \xE2\x82\xACnotes.txt"};
  ASSERT_EQ(keys(dir / "in.pdf"), want);
  const std::string saved = ansiCodePage();
  for (const char* page : {"WINDOWS-1252", "ISO-8859-2"}) {
    SCOPED_TRACE(page);
    setAnsiCodePage(page);
    TMERGEparams p;
    initMergeParams(p);
    TNotifyRecord notify;
    const std::string out = dir / "out.pdf";
    EXPECT_EQ(mergeFiles("in.pdf", out, dir.path().string(), p, notify, nullptr), 0);
    EXPECT_EQ(keys(out), want);
  }
  setAnsiCodePage(saved);
}

// A file to attach whose name is no UTF-8 (a name written in a single-byte
// code page) is named as the ANSI code page reads its bytes: key, F and UF
// alike, never U+FFFD.
TEST(MergeAttachmentKeys, AttachedFileNameInTheAnsiCodePage) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::TempDir dir;
  mt::makePdf(dir / "in.pdf", mt::pdf(1, 1));
  const std::string saved = ansiCodePage();
  struct Case {
    const char* page;
    const char* bytes;  // the file name on disk
    const char* text;   // as UTF-8
  } cases[] = {
      {"WINDOWS-1252", "caf\xE9 \x80.txt", "caf\xC3\xA9 \xE2\x82\xAC.txt"},
      {"ISO-8859-2", "\xB1\xE9.txt", "\xC4\x85\xC3\xA9.txt"},
      {"WINDOWS-1252", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},  // UTF-8 stays as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    setAnsiCodePage(c.page);
    std::ofstream(dir / c.bytes) << "attached";
    TMERGEparams p;
    initMergeParams(p);
    p.fileToAttach = dir / c.bytes;
    TNotifyRecord notify;
    const std::string out = dir / "out.pdf";
    EXPECT_EQ(mergeFiles("in.pdf", out, dir.path().string(), p, notify, nullptr), 0);
    std::string json;
    ASSERT_EQ(mt::run("qpdf --json=2 --json-key=attachments " + mt::shellQuote(out), &json), 0);
    EXPECT_EQ(json.find("\xEF\xBF\xBD"), std::string::npos) << json;
    for (const std::string key : {"\"/F\": \"", "\"/UF\": \"", "\"preferredname\": \""})
      EXPECT_NE(json.find(key + c.text + "\""), std::string::npos) << key << json;
    EXPECT_NE(json.find("\"" + std::string(c.text) + "\": {"), std::string::npos) << json;
  }
  setAnsiCodePage(saved);
}
