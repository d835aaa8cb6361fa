// Encrypted files made by qpdf: passwords, the catalog rule and decryption.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "reader_fixture.h"

namespace {

std::string plainWithContent() {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Info 5 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Title (secret title) >>");
  b.stream(4, "", "q 1 0 0 1 5 5 cm Q");
  b.obj(5, "<< /Producer (me) >>");
  return b.finish();
}

}  // namespace

class EncryptedFiles : public ReaderTest {
 protected:
  void SetUp() override {
    if (std::system("qpdf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf absent";
    plain_ = writeTemp(plainWithContent());
  }
  // qpdf --encrypt <args> -- plain out; returns the output path.
  std::string encrypt(const std::string& args) {
    std::string out = writeTemp("", ".pdf");
    std::string cmd = "qpdf --allow-weak-crypto --encrypt " + args + " -- '" + plain_ + "' '" + out +
                      "' >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    EXPECT_TRUE(rc == 0 || WEXITSTATUS(rc) == 3) << cmd;
    return out;
  }
  std::string plain_;
};

TEST_F(EncryptedFiles, RightPasswordsDecryptStringsAndStreams) {
  struct Case {
    const char* args;
    const char* password;
    const char* type;
  } cases[] = {
      {"user owner 40", "user", "40"},
      {"user owner 128 --use-aes=n", "owner", "rc4"},
      {"user owner 128 --use-aes=y", "user", "aes"},
      {"user owner 256 --force-R5", "user", "aes256"},
      {"user owner 256", "user", "aes256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string path = encrypt(c.args);
    TPDFReader r(path, c.password, false, -1, false, 1);
    EXPECT_TRUE(r.isEncrypted());
    EXPECT_EQ(r.EncryptionType(), c.type);
    EXPECT_TRUE(r.loadAllPDFStreamsToMemory());
    ASSERT_EQ(r.getNumberOfPages(), 1);
    TPDFDictionary* page = r.getPageObject(1);
    ASSERT_NE(page, nullptr);
    auto* title = page->PDFStringByName("Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Value(), "secret title");
    EXPECT_EQ(r.getPageContent(1), "q 1 0 0 1 5 5 cm Q");
  }
}

TEST_F(EncryptedFiles, WrongPasswords) {
  try {
    TPDFReader r(encrypt("user owner 128 --use-aes=y"), "wrong", false, -1, false, 1);
    ADD_FAILURE() << "opened";
  } catch (const EPDFError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("Bad user password"));
  }
  // Revision 6: the reader opens without a catalog.
  std::string r6 = encrypt("user owner 256");
  {
    TPDFReader r(r6, "wrong", false, -1, false, 1);
    EXPECT_TRUE(r.hasUserPassword());
    EXPECT_EQ(r.Catalog, nullptr);
    EXPECT_EQ(r.getNumberOfPages(), 0);
    EXPECT_FALSE(r.checkUserPassword("still wrong"));
    EXPECT_TRUE(r.checkUserPassword("user"));
  }
  {
    TPDFReader r(r6, "owner", false, -1, false, 1);
    EXPECT_TRUE(r.hasUserPassword());
    ASSERT_NE(r.Catalog, nullptr);
    EXPECT_EQ(r.getPageContent(1), "q 1 0 0 1 5 5 cm Q");
  }
}

// Every revision: a password that opens nothing leaves the empty user
// password, which opens the file with the user's rights (nothing more to
// check, the password read back empty).
TEST_F(EncryptedFiles, EmptyUserPasswordOpensWithAnyPassword) {
  for (const char* args : {"'' owner 40", "'' owner 128 --use-aes=n", "'' owner 128 --use-aes=y",
                           "'' owner 256 --force-R5", "'' owner 256"}) {
    const std::string path = encrypt(args);
    for (const char* password : {"anything", "", " "}) {
      SCOPED_TRACE(std::string(args) + " with \"" + password + "\"");
      TPDFReader r(path, password, false, -1, false, 1);
      EXPECT_TRUE(r.Password().empty());
      EXPECT_FALSE(r.hasUserPassword());
      ASSERT_NE(r.Catalog, nullptr);
      ASSERT_EQ(r.getNumberOfPages(), 1);
      EXPECT_EQ(r.getPageContent(1), "q 1 0 0 1 5 5 cm Q");
    }
  }
}

// The empty password is never tried as the owner password: an AES-256 file
// whose owner password is empty and whose user password is not refuses a
// wrong password as before. (In the older revisions an empty owner password
// is the user password.)
TEST_F(EncryptedFiles, EmptyOwnerPasswordOpensNothingForAWrongPassword) {
  for (const char* args : {"user '' 256 --force-R5 --allow-insecure", "user '' 256 --allow-insecure"}) {
    SCOPED_TRACE(args);
    const std::string path = encrypt(args);
    TPDFReader wrong(path, "wrong", false, -1, false, 1);
    EXPECT_TRUE(wrong.hasUserPassword());
    EXPECT_EQ(wrong.Catalog, nullptr);
    // Given, the empty password is the owner's and opens it.
    TPDFReader owner(path, "", false, -1, false, 1);
    EXPECT_NE(owner.Catalog, nullptr);
  }
}
