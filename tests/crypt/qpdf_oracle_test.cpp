// Files encrypted by qpdf (the oracle): our checks accept its passwords,
// derive its file key, reproduce its O and U, and decrypt its strings and
// streams.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "crypt_test_support.h"
#include "pdf_crypt.h"
#include "pdf_types.h"

using namespace crypt_test;

namespace {

const std::string kContent = "BT /F1 24 Tf 72 720 Td (Hello crypt) Tj ET";
const std::string kTitle = "Secret title";

struct QpdfCase {
  const char* name;
  const char* args;  // qpdf --encrypt arguments after the two passwords
  const char* user;
  const char* owner;
  int32_t revision;
  bool rc4;
  const char* output = "--object-streams=disable";  // qpdf output options
};

void PrintTo(const QpdfCase& c, std::ostream* os) { *os << c.name; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The object that holds `needle`: its number and the offset of its body.
bool findObjectHolding(const std::string& file, const std::string& needle, int& objNum,
                       size_t& bodyStart, size_t& at) {
  at = file.find(needle);
  if (at == std::string::npos) return false;
  const size_t obj = file.rfind(" 0 obj", at);
  if (obj == std::string::npos) return false;
  size_t b = obj;
  while (b > 0 && isdigit(static_cast<unsigned char>(file[b - 1]))) --b;
  if (b == obj) return false;
  objNum = std::stoi(file.substr(b, obj - b));
  bodyStart = obj + 6;
  return true;
}

class QpdfFiles : public ::testing::TestWithParam<QpdfCase> {
 protected:
  void SetUp() override {
    if (!haveQpdf()) GTEST_SKIP() << "qpdf not installed";
    if (GetParam().rc4 && !TPDFEncryption::rc4Available())
      GTEST_SKIP() << "OpenSSL legacy provider missing";
  }
};

TEST_P(QpdfFiles, OpenWithBothPasswordsDeriveQpdfKeyAndDecrypt) {
  const QpdfCase& c = GetParam();
  const std::string in = tempDir() + "/plain.pdf";
  const std::string out = tempDir() + "/" + c.name + ".pdf";
  writeSimplePdf(in, kContent, kTitle);
  const std::string cmd = std::string("qpdf --allow-weak-crypto --encrypt ") + shellQuote(c.user) +
                          " " + shellQuote(c.owner) + " " + c.args +
                          " -- --compress-streams=n " + c.output + " " + shellQuote(in) +
                          " " + shellQuote(out) + " 2>&1";
  std::string log;
  ASSERT_EQ(run(cmd, &log), 0) << log;

  QpdfEncryption q;
  readWithQpdf(out, c.owner, q);
  ASSERT_TRUE(q.ok) << q.error;
  TEncryptDictFacts f;
  ASSERT_EQ(readEncryptDictFacts(q.encrypt, f), TEncryptDictStatus::Ok);
  EXPECT_EQ(f.revision, c.revision);

  // Both passwords open, and the key is qpdf's.
  for (const std::string& pw : {std::string(c.user), std::string(c.owner)}) {
    SCOPED_TRACE("password " + pw);
    TPDFEncryption r;
    const TPasswordMatch m = r.openWithPassword(f, q.id0, pw);
    EXPECT_NE(m, TPasswordMatch::None);
    EXPECT_EQ(hex(std::string(r.fileEncryptionKey.begin(), r.fileEncryptionKey.end())),
              q.fileKeyHex);
    EXPECT_TRUE(r.checkPassword(f, q.id0, pw));
  }

  // A wrong password: no match, unless the user password is empty, which
  // then opens the file with qpdf's key in every revision.
  TPDFEncryption wrong;
  const TPasswordMatch m = wrong.openWithPassword(f, q.id0, "not the password");
  if (std::string(c.user).empty()) {
    EXPECT_EQ(m, TPasswordMatch::EmptyUser);
    EXPECT_EQ(hex(std::string(wrong.fileEncryptionKey.begin(), wrong.fileEncryptionKey.end())), q.fileKeyHex);
  } else {
    EXPECT_EQ(m, TPasswordMatch::None);
  }

  // Decrypt the Title string and the content stream as stored by qpdf.
  TPDFEncryption r;
  ASSERT_NE(r.openWithPassword(f, q.id0, c.user), TPasswordMatch::None);
  const std::string file = readFile(out);
  int objNum = 0;
  size_t body = 0, at = 0;
  // In object streams the Info dictionary's strings are not encrypted one by one.
  // qpdf writes the encrypted bytes as a hex string, or as a literal one
  // when they happen to be mostly printable.
  if (findObjectHolding(file, "/Title <", objNum, body, at)) {
    const size_t close = file.find('>', at + 8);
    const std::string title = unhex(file.substr(at + 8, close - at - 8));
    EXPECT_EQ(r.decryptObjectData(f.strCipher, objNum, 0, title), kTitle);
  } else if (findObjectHolding(file, "/Title (", objNum, body, at)) {
    std::string title;
    for (size_t i = at + 8; i < file.size() && file[i] != ')'; ++i) {
      if (file[i] != '\\' || i + 1 >= file.size()) {
        title += file[i];
        continue;
      }
      const char e = file[++i];
      if (e >= '0' && e <= '7') {
        int v = 0;
        for (int k = 0; k < 3 && i < file.size() && file[i] >= '0' && file[i] <= '7'; ++k, ++i) v = v * 8 + (file[i] - '0');
        --i;
        title += static_cast<char>(v);
      } else {
        const char* from = "nrtbf";
        const char* to = "\n\r\t\b\f";
        const char* m = std::strchr(from, e);
        if (e == '\n' || e == '\r') continue;  // a line continuation
        title += m && *m ? to[m - from] : e;
      }
    }
    EXPECT_EQ(r.decryptObjectData(f.strCipher, objNum, 0, title), kTitle);
  } else {
    EXPECT_STRNE(c.output, "--object-streams=disable") << "no encrypted Title found";
  }

  // Every "n 0 obj ... stream" of the file, decrypted with its number.
  bool found = false;
  for (size_t h = file.find(" 0 obj"); h != std::string::npos; h = file.find(" 0 obj", h + 1)) {
    size_t b = h;
    while (b > 0 && isdigit(static_cast<unsigned char>(file[b - 1]))) --b;
    if (b == h) continue;
    const int n = std::stoi(file.substr(b, h - b));
    const size_t st = file.find("stream\n", h);
    const size_t eo = file.find("endobj", h);
    if (st == std::string::npos || st > eo) continue;
    const std::string dict = file.substr(h, st - h);
    const size_t len = dict.find("/Length ");
    if (len == std::string::npos || dict.find("/XRef") != std::string::npos) continue;
    const std::string data =
        file.substr(st + 7, std::strtoul(dict.c_str() + len + 8, nullptr, 10));
    if (r.decryptObjectData(f.stmCipher, n, 0, data) == kContent) found = true;
  }
  EXPECT_TRUE(found) << "content stream not decrypted to its text";
}

INSTANTIATE_TEST_SUITE_P(
    EveryRevision, QpdfFiles,
    ::testing::Values(QpdfCase{"R2", "40", "user", "owner", 2, true},
                      QpdfCase{"R3", "128 --use-aes=n", "user", "owner", 3, true},
                      QpdfCase{"R4rc4", "128 --force-V4 --use-aes=n", "user", "owner", 4, true},
                      QpdfCase{"R4aes", "128 --use-aes=y", "user", "owner", 4, true},
                      QpdfCase{"R4clearMeta", "128 --use-aes=y --cleartext-metadata", "u", "o", 4,
                               true},
                      QpdfCase{"R4emptyUser", "128 --use-aes=y", "", "owner", 4, true},
                      QpdfCase{"R3emptyUser", "128 --use-aes=n", "", "owner", 3, true},
                      QpdfCase{"R5", "256 --force-R5", "user", "owner", 5, false},
                      QpdfCase{"R6", "256", "user", "owner", 6, false},
                      QpdfCase{"R6emptyUser", "256", "", "owner", 6, false},
                      QpdfCase{"R6clearMeta", "256 --cleartext-metadata", "u", "o", 6, false},
                      QpdfCase{"R6utf8", "256", "p\xC3\xA4ss", "\xE2\x82\xAC", 6, false},
                      QpdfCase{"R4aesObjStm", "128 --use-aes=y", "user", "owner", 4, true,
                               "--object-streams=generate"},
                      QpdfCase{"R6ObjStm", "256", "user", "owner", 6, false,
                               "--object-streams=generate"}),
    [](const ::testing::TestParamInfo<QpdfCase>& info) { return std::string(info.param.name); });

// With qpdf's ID, P and passwords our writer side reproduces qpdf's O and
// the significant bytes of U; for R5/R6 our checks accept qpdf's values.
TEST(QpdfKnownAnswers, WriterSideReproducesQpdfValues) {
  if (!haveQpdf()) GTEST_SKIP() << "qpdf not installed";
  if (!TPDFEncryption::rc4Available()) GTEST_SKIP() << "OpenSSL legacy provider missing";
  struct Case {
    const char* args;
    TCipher cipher;
    int32_t klength, revision;
    size_t uBytes;
  } cases[] = {{"40", RC4Cipher, 40, 2, 32},
               {"128 --use-aes=n", RC4Cipher, 128, 3, 16},
               {"128 --use-aes=y", AESCipher, 128, 4, 16}};
  const std::string in = tempDir() + "/kat.pdf";
  writeSimplePdf(in, kContent, kTitle);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = tempDir() + "/kat_out.pdf";
    ASSERT_EQ(run(std::string("qpdf --allow-weak-crypto --encrypt us ow ") + c.args + " -- " + in +
                  " " + out + " >/dev/null 2>&1"),
              0);
    QpdfEncryption q;
    readWithQpdf(out, "ow", q);
    ASSERT_TRUE(q.ok) << q.error;
    TEncryptDictFacts f;
    ASSERT_EQ(readEncryptDictFacts(q.encrypt, f), TEncryptDictStatus::Ok);
    // The permission text that yields qpdf's P as a bit string.
    std::string bits;
    for (int k = 12; k >= 1; --k) bits += ((static_cast<uint32_t>(f.permissions) >> (k - 1)) & 1) ? '1' : '0';
    TPDFEncryption w;
    w.Cipher = c.cipher;
    w.documentID = q.id0;
    w.setupEncryptionParams("us", "ow", bits, c.klength, c.revision);
    EXPECT_EQ(w.permissions, f.permissions);
    EXPECT_EQ(hex(w.ownerKey), hex(f.O));
    EXPECT_EQ(hex(w.userKey.substr(0, c.uBytes)), hex(f.U.substr(0, c.uBytes)));
    EXPECT_EQ(hex(std::string(w.fileEncryptionKey.begin(), w.fileEncryptionKey.end())),
              q.fileKeyHex);
  }
}

// A revision 3 Encrypt dictionary without Length: the 128-bit key of a
// qpdf file is found by its U check, and so is a 40-bit key.
TEST(QpdfKnownAnswers, MissingLengthTriesBothKeySizes) {
  if (!haveQpdf()) GTEST_SKIP() << "qpdf not installed";
  if (!TPDFEncryption::rc4Available()) GTEST_SKIP() << "OpenSSL legacy provider missing";
  const std::string in = tempDir() + "/len.pdf";
  const std::string out = tempDir() + "/len_out.pdf";
  writeSimplePdf(in, kContent, kTitle);
  ASSERT_EQ(run("qpdf --allow-weak-crypto --encrypt u o 128 --use-aes=n -- " + in + " " + out +
                " >/dev/null 2>&1"),
            0);
  QpdfEncryption q;
  readWithQpdf(out, "o", q);
  ASSERT_TRUE(q.ok) << q.error;
  q.encrypt->removeItem("Length");
  TEncryptDictFacts f;
  ASSERT_EQ(readEncryptDictFacts(q.encrypt, f), TEncryptDictStatus::Ok);
  EXPECT_EQ(f.keyLength, 0);
  TPDFEncryption r;
  EXPECT_EQ(r.openWithPassword(f, q.id0, "u"), TPasswordMatch::User);
  EXPECT_EQ(hex(std::string(r.fileEncryptionKey.begin(), r.fileEncryptionKey.end())),
            q.fileKeyHex);

  // A 40-bit revision 3 file without Length.
  TPDFEncryption w;
  w.setupEncryptionParams("u", "o", "", 40, 3);
  TEncryptDictFacts g;
  g.revision = 3;
  g.keyLength = 0;
  g.permissions = w.permissions;
  g.O = w.ownerKey;
  g.U = w.userKey;
  g.strCipher = g.stmCipher = RC4Cipher;
  TPDFEncryption r2;
  EXPECT_EQ(r2.openWithPassword(g, w.documentID, "o"), TPasswordMatch::Owner);
  EXPECT_EQ(r2.fileEncryptionKey, w.fileEncryptionKey);
  EXPECT_EQ(r2.fileEncryptionKey.size(), 5u);
}

}  // namespace
