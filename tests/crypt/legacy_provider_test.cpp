// Without OpenSSL's legacy provider RC4 is unavailable: RC4 files must fail
// with a clear error while AES-256 files still open. The provider is hidden
// from a child run of this program through OPENSSL_MODULES.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "crypt_test_support.h"
#include "pdf_crypt.h"
#include "pdf_exception.h"

using namespace crypt_test;

namespace {

TEST(LegacyProvider, MissingProviderGivesAClearErrorForRc4Only) {
  if (std::getenv("JT_CRYPT_NO_LEGACY_CHILD") == nullptr) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) GTEST_SKIP() << "cannot find this program";
    self[n] = '\0';
    std::string out;
    const int rc = run("JT_CRYPT_NO_LEGACY_CHILD=1 OPENSSL_MODULES=" + shellQuote(tempDir()) + " " +
                           shellQuote(self) +
                           " --gtest_filter=LegacyProvider.* 2>&1",
                       &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    return;
  }
  // The child: no provider modules can be loaded; the default provider is
  // built into libcrypto.
  EXPECT_FALSE(TPDFEncryption::rc4Available());
  TPDFEncryption w;
  w.Cipher = AES256v2Cipher;
  w.setupEncryptionParams("u", "o", "", 256, 6);
  TPDFDictionary* d = w.getEncryptionDictionary();
  TEncryptDictFacts f;
  ASSERT_EQ(readEncryptDictFacts(d, f), TEncryptDictStatus::Ok);
  TPDFEncryption r;
  EXPECT_EQ(r.openWithPassword(f, w.documentID, "u"), TPasswordMatch::User);
  freePDFObject(d);

  TEncryptDictFacts g;
  g.revision = 3;
  g.keyLength = 128;
  g.O = std::string(32, 'o');
  g.U = std::string(32, 'u');
  try {
    TPDFEncryption().openWithPassword(g, "id", "pw");
    ADD_FAILURE() << "no error without RC4";
  } catch (const EPDFError& e) {
    EXPECT_NE(std::string(e.what()).find("legacy provider"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("pw"), std::string::npos);
  }
}

}  // namespace
