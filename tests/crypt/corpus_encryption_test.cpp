// Encrypted files of the shared corpus, many made by other producers than
// qpdf: the manifest's password (or none) must be accepted and give qpdf's
// file key; a wrong password must behave as the revision says.
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/corpus_manifest.h"
#include "codepage.h"
#include "crypt_test_support.h"
#include "pdf_crypt.h"
#include "pdf_types.h"

using namespace crypt_test;

namespace {

struct Row {
  std::string file, password;
  int revision = 0;
};

std::vector<Row> encryptedRows(const std::string& manifest) {
  std::vector<Row> rows;
  std::vector<std::string> header;
  const auto data = corpus_manifest::readManifestColumns(manifest, &header);
  auto col = [&](const char* name) {
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return static_cast<int>(i);
    return -1;
  };
  const int cFile = col("file"), cPw = col("password"), cEnc = col("encrypted"), cR = col("R");
  if (cFile < 0 || cPw < 0 || cEnc < 0 || cR < 0) return rows;
  for (std::vector<std::string> cols : data) {
    cols.resize(header.size());
    if (cols[cEnc] != "1") continue;
    Row r;
    r.file = cols[cFile];
    r.password = cols[cPw];
    r.revision = cols[cR].empty() ? 0 : std::stoi(cols[cR]);
    rows.push_back(r);
  }
  return rows;
}

TEST(CorpusEncryption, ManifestPasswordsOpenEveryEncryptedFile) {
  const std::string root = std::string(JT_SHARED_DIR) + "/corpus";
  if (!std::filesystem::exists(root + "/manifest.tsv")) GTEST_SKIP() << "shared corpus absent";
  if (!haveQpdf()) GTEST_SKIP() << "qpdf not installed";
  const std::vector<Row> rows = encryptedRows(root + "/manifest.tsv");
  ASSERT_FALSE(rows.empty());
  int opened = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    if (row.revision <= 4 && !TPDFEncryption::rc4Available()) continue;
    const std::string path = root + "/files/" + row.file;
    QpdfEncryption q;
    readWithQpdf(path, row.password, q);
    ASSERT_TRUE(q.ok) << q.error;
    TEncryptDictFacts f;
    ASSERT_EQ(readEncryptDictFacts(q.encrypt, f), TEncryptDictStatus::Ok);
    EXPECT_EQ(f.revision, row.revision);

    // The reader gives the password in UTF-8 and, for revisions 2-4, its
    // 8-bit form as a second try.
    const std::string utf8 = passwordToBytes(row.password, true);
    const std::string ansi = passwordToBytes(row.password, false);
    TPDFEncryption r;
    const TPasswordMatch m = r.openWithPassword(f, q.id0, utf8, ansi);
    ASSERT_NE(m, TPasswordMatch::None);
    EXPECT_EQ(hex(std::string(r.fileEncryptionKey.begin(), r.fileEncryptionKey.end())),
              q.fileKeyHex);
    ++opened;

    const TPasswordMatch wrong =
        TPDFEncryption().openWithPassword(f, q.id0, "surely-not-the-password");
    // The empty user password opens a file in every revision.
    EXPECT_TRUE(wrong == TPasswordMatch::None || wrong == TPasswordMatch::EmptyUser ||
                (row.revision <= 4 && wrong == TPasswordMatch::Attachments));
  }
  EXPECT_GT(opened, 0);
}

}  // namespace
