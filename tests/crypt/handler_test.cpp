// TPDFEncryption: per-object keys, string and stream ciphers, identifiers,
// the Encrypt dictionary, and writer-to-reader round trips of every revision.
#include <gtest/gtest.h>


#include "crypt_test_support.h"
#include "pdf_crypt.h"
#include "pdf_exception.h"
#include "pdf_types.h"

using namespace crypt_test;

namespace {

// Returns the low n bytes of v, least significant first, which is how object and generation
// numbers enter the key hash. le(0x123456, 3) is 56 34 12.
std::string le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The expected object key is MD5 over the file key, 3 bytes of the object number and 2 of the
// generation, with "sAlT" appended for AES. keySize is 10 for a 5-byte file key and 16 for a
// 16-byte one.
TEST(SetHashKey, KeyIsTheObjectDigestAndSizeFollowsTheFileKey) {
  TPDFEncryption e;
  e.fileEncryptionKey = {1, 2, 3, 4, 5};
  e.Cipher = RC4Cipher;
  e.setHashKey(7, 0);
  EXPECT_EQ(e.keySize, 10);
  EXPECT_EQ(e.key, md5(std::string("\1\2\3\4\5") + le(7, 3) + le(0, 2)));

  e.fileEncryptionKey.assign(16, 9);
  e.Cipher = AESCipher;
  e.setHashKey(0x123456, 0x0102);
  EXPECT_EQ(e.keySize, 16);
  EXPECT_EQ(e.key, md5(std::string(16, '\x09') + le(0x123456, 3) + le(0x0102, 2) + "sAlT"));

  e.Cipher = AES256Cipher;
  // The sentinel shows that AES-256 derives no per-object key: key is left as it was, and keySize
  // is 32.
  e.key = "unchanged";
  e.setHashKey(7, 0);
  EXPECT_EQ(e.keySize, 32);
  EXPECT_EQ(e.key, "unchanged");
}

TEST(Rc4, MatchesAnIndependentEngineInBothDirections) {
  // rc4Available asks the engine, while the reference cipher() uses the test context.
  if (!TPDFEncryption::rc4Available()) GTEST_SKIP() << "OpenSSL legacy provider missing";
  TPDFEncryption e;
  e.Cipher = RC4Cipher;
  const std::string key = "\x01\x02\x03\x04\x05", data = "Secret stream data";
  std::string out;
  // prepareKey runs before every operation, so each one starts from a fresh RC4 keystream.
  e.prepareKey(key, 5);
  e.encrypt(data, static_cast<int32_t>(data.size()), out);
  EXPECT_EQ(out, cipher("RC4", true, key, "", data));
  std::string back;
  e.prepareKey(key, 5);
  e.decrypt(out, static_cast<int32_t>(out.size()), back);
  EXPECT_EQ(back, data);
  // Only the first `len` bytes are processed.
  e.prepareKey(key, 5);
  // With len 4, the test expects the bytes of out past offset 4 to be the input bytes, unchanged.
  e.encrypt(data, 4, out);
  EXPECT_EQ(out.substr(4), data.substr(4));
  e.prepareKey(key, 5);
  e.encrypt("", 0, out);
  EXPECT_EQ(out, "");
}

TEST(Aes128, PaddingIvAndUnpaddingRules) {
  TPDFEncryption e;
  e.Cipher = AESCipher;
  const std::string key(16, '\x42');
  std::string out, back;
  e.prepareKey(key, 16);
  // 16 bytes become 48: a random IV, the data block, and a full block of value 0x10, because a
  // whole block of padding is added when the data already fills its blocks.
  e.encrypt(std::string(16, 'a'), 16, out);
  ASSERT_EQ(out.size(), 48u);  // IV and two blocks
  // Decrypting with padding off shows the raw pad bytes the engine wrote.
  EXPECT_EQ(cipher("AES-128-CBC", false, key, out.substr(0, 16), out.substr(16)),
            std::string(16, 'a') + std::string(16, '\x10'));
  e.prepareKey(key, 16);
  e.decrypt(out, static_cast<int32_t>(out.size()), back);
  EXPECT_EQ(back, std::string(16, 'a'));

  e.prepareKey(key, 16);
  e.encrypt("", 0, out);
  // Empty input still gives the IV plus one block of padding: 16 + 16 = 32.
  EXPECT_EQ(out.size(), 32u);
  e.prepareKey(key, 16);
  e.decrypt(out, 32, back);
  EXPECT_EQ(back, "");

  // Nothing after the IV: empty.
  e.prepareKey(key, 16);
  e.decrypt(std::string(16, 'x'), 16, back);
  EXPECT_EQ(back, "");

  // A pad count larger than the data leaves nothing; pad bytes unchecked.
  const std::string iv(16, '\0');
  // The last byte, 0x28 (40), is larger than the block, so the whole block is dropped instead of
  // the call failing.
  std::string block = std::string(15, 'z') + '\x28';
  e.prepareKey(key, 16);
  e.decrypt(iv + cipher("AES-128-CBC", true, key, iv, block), 32, back);
  EXPECT_EQ(back, "");
  // A pad count of 3 strips three bytes even though they are not all 3, because the pad contents
  // are not checked.
  block = std::string(13, 'z') + "\x07\x09\x03";
  e.prepareKey(key, 16);
  e.decrypt(iv + cipher("AES-128-CBC", true, key, iv, block), 32, back);
  EXPECT_EQ(back, std::string(13, 'z'));

  // A trailing partial block is dropped and nothing is unpadded.
  block = std::string(16, 'q');
  e.prepareKey(key, 16);
  // 35 = 16 (IV) + 16 (block) + 3 stray bytes. The tail is ignored and the block comes back whole,
  // with no unpadding.
  e.decrypt(iv + cipher("AES-128-CBC", true, key, iv, block) + "xyz", 35, back);
  EXPECT_EQ(back, block);

  // The IV is fresh for every call.
  std::string again;
  e.prepareKey(key, 16);
  e.encrypt("same", 4, out);
  e.prepareKey(key, 16);
  e.encrypt("same", 4, again);
  // Two encryptions under the same key must begin with different IVs.
  EXPECT_NE(out.substr(0, 16), again.substr(0, 16));
}

TEST(Aes256, UsesTheFileKeyDirectly) {
  TPDFEncryption e;
  // There is no prepareKey here: the 32 random file-key bytes are themselves the AES-256 key for
  // both AES-256 modes.
  const std::string k = randomBytes(32);
  e.fileEncryptionKey.assign(k.begin(), k.end());
  for (TCipher c : {AES256Cipher, AES256v2Cipher}) {
    e.Cipher = c;
    std::string out, back;
    e.encrypt("abc", 3, out);
    // 3 bytes become the IV plus one block, with 13 pad bytes of 0x0d.
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(cipher("AES-256-CBC", false, k, out.substr(0, 16), out.substr(16)),
              std::string("abc") + std::string(13, '\x0d'));
    e.decrypt(out, 32, back);
    EXPECT_EQ(back, "abc");
  }
  // A file key of the wrong size fails the engine, never reads past it.
  e.fileEncryptionKey.assign(5, 1);
  e.Cipher = AES256Cipher;
  std::string out;
  EXPECT_THROW(e.encrypt("abc", 3, out), EPDFError);
  e.decrypt(std::string(48, 'x'), 48, out);  // garbage, no crash
}

TEST(NoneCipher, PassesDataUnchanged) {
  TPDFEncryption e;
  e.Cipher = NoneCipher;
  std::string out;
  e.encrypt("plain", 5, out);
  EXPECT_EQ(out, "plain");
  e.decrypt("plain", 5, out);
  EXPECT_EQ(out, "plain");
}

// createInfoId returns the trailer ID array as text, and the lambda checks its exact 70-character
// shape: 2 + 32 + 2 + 32 + 2.
TEST(DocumentIds, InfoIdHasTwoDistinctHexIdentifiers) {
  TPDFEncryption e;
  // "[<" 32 upper-case hex digits "><" 32 digits ">]"
  auto parts = [](const std::string& s, std::string& first, std::string& second) {
    if (s.size() != 70 || s.compare(0, 2, "[<") != 0 || s.compare(34, 2, "><") != 0 ||
        s.compare(68, 2, ">]") != 0)
      return false;
    first = s.substr(2, 32);
    second = s.substr(36, 32);
    return (first + second).find_first_not_of("0123456789ABCDEF") == std::string::npos;
  };
  std::string first, second;
  const std::string a = e.createInfoId("");
  ASSERT_TRUE(parts(a, first, second)) << a;
  EXPECT_NE(first, second);
  const std::string id = unhex("00112233445566778899aabbccddeeff");
  // A given 16-byte ID becomes the first element, printed in upper-case hex.
  ASSERT_TRUE(parts(e.createInfoId(id), first, second));
  EXPECT_EQ(first, "00112233445566778899AABBCCDDEEFF");
  EXPECT_NE(e.createDocumentId(), e.createDocumentId());
  TPDFEncryption f;
  // setDocumentId takes hex text and stores the 16 raw bytes, the reverse of the printed form.
  f.setDocumentId("00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(f.documentID, id);
}

// ---------------------------------------------------------------------------
// Writer side to reader side.

struct RoundTrip {
  const char* name;
  TCipher cipher;
  // Key length in bits, passed to setupEncryptionParams together with revision.
  int32_t klength;
  int32_t revision;
  bool encryptMetadata;
  bool attachmentsOnly;
  const char* user;
  const char* owner;
  // expectR can differ from revision: R4rc4 asks for 3 with EncryptMetadata false, and the
  // dictionary is expected to say 4. expectType is the encryptionType that readEncryptDictFacts
  // reports.
  int32_t expectR;
  const char* expectType;
};

// Lets gtest print a case by its name.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class WriterToReader : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WriterToReader, PasswordsOpenAndDataRoundTrips) {
  const RoundTrip& t = GetParam();
  // The R2–R4 password checks use RC4 even when the data uses AES, so those revisions are skipped
  // as well when RC4 is missing.
  if (t.cipher == RC4Cipher || t.revision <= 4)
    if (!TPDFEncryption::rc4Available()) GTEST_SKIP() << "OpenSSL legacy provider missing";
  TPDFEncryption w;
  w.Cipher = t.cipher;
  w.EncryptMetadata = t.encryptMetadata;
  w.EncryptOnlyAttachments = t.attachmentsOnly;
  w.setupEncryptionParams(t.user, t.owner, "p", t.klength, t.revision);
  TPDFDictionary* dict = w.getEncryptionDictionary();
  ASSERT_NE(dict, nullptr);
  // 12 becomes the Encrypt dictionary's object number. Strings of object 12 must later pass
  // through undecrypted.
  dict->setObjectNumber(12);

  TEncryptDictFacts f;
  // The writer's dictionary goes back through the reader's fact parsing, so both sides must agree
  // on every entry checked below.
  ASSERT_EQ(readEncryptDictFacts(dict, f), TEncryptDictStatus::Ok);
  EXPECT_EQ(f.revision, t.expectR);
  EXPECT_EQ(f.encryptionType, t.expectType);
  EXPECT_EQ(f.encryptMetadata, t.encryptMetadata);
  EXPECT_EQ(f.encryptOnlyAttachments, t.attachmentsOnly);
  EXPECT_EQ(f.permissions, w.permissions);
  const std::string id = w.documentID;

  // An explicit length of 33 keeps the embedded zero byte.
  const std::string plain("A string with (parens) and \x00 byte", 33);
  // Encrypted as object 9. Below, it is decrypted as object 9, generation 0.
  const std::string stmCipherText = w.encryptObjectData(f.stmCipher, 9, plain);
  const std::string strCipherText = w.encryptObjectData(f.strCipher, 9, plain);

  struct Attempt {
    std::string pw;
    TPasswordMatch expect;
  };
  // The passwords as the writer side settles them: an empty owner password
  // is the user password; attachments-only files have one password.
  const std::string owner = *t.owner ? t.owner : t.user;
  const std::string user = t.attachmentsOnly ? owner : t.user;
  std::vector<Attempt> attempts;
  // R4 attachments-only files have a single password, and opening with it is expected to report
  // Attachments.
  if (t.attachmentsOnly && t.revision <= 4) {
    attempts = {{owner, TPasswordMatch::Attachments}};
  } else if (user == owner) {
    attempts = {{user, TPasswordMatch::Owner}};  // the owner check runs first for R2-4
    // R5 and R6 are expected to report User when one password serves as both.
    if (t.revision >= 5) attempts = {{user, TPasswordMatch::User}};
  } else {
    attempts = {{user, TPasswordMatch::User}, {owner, TPasswordMatch::Owner}};
  }
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.pw);
    TPDFEncryption r;
    // A fresh reader for each attempt, so no key carries over from an earlier one.
    TPasswordMatch m = r.openWithPassword(f, id, a.pw);
    // For R2–R4, an empty user password may be reported as either User or EmptyUser.
    if (a.expect == TPasswordMatch::User && a.pw.empty() && t.revision <= 4)
      EXPECT_TRUE(m == TPasswordMatch::User || m == TPasswordMatch::EmptyUser);
    else
      EXPECT_EQ(m, a.expect);
    // Whatever rights are granted, the derived file key must equal the writer's.
    EXPECT_EQ(r.fileEncryptionKey, w.fileEncryptionKey);
    // Attachment-only streams go through decryptAttachmentData, which also accepts data keyed by
    // the file key itself.
    const std::string stm = t.attachmentsOnly ? r.decryptAttachmentData(f.stmCipher, 9, 0, stmCipherText)
                                              : r.decryptObjectData(f.stmCipher, 9, 0, stmCipherText);
    EXPECT_EQ(stm, plain);
    EXPECT_EQ(r.decryptObjectData(f.strCipher, 9, 0, strCipherText), plain);
    // The Encrypt dictionary's own strings are stored in clear.
    EXPECT_EQ(r.decryptObjectData(f.strCipher, 12, 0, "clear"), "clear");
    // checkPassword must agree with the open for the same password.
    EXPECT_TRUE(r.checkPassword(f, id, a.pw));
  }

  // The wrong-password check is skipped for R4 attachments-only, which has no user/owner split to
  // test.
  if (!t.attachmentsOnly || t.revision >= 5) {
    TPDFEncryption r;
    const TPasswordMatch m = r.openWithPassword(f, id, "wrong password");
    // An empty user password opens the file in every revision, with the
    // key that decrypts it.
    if (user.empty()) {
      EXPECT_EQ(m, TPasswordMatch::EmptyUser);
      EXPECT_EQ(r.fileEncryptionKey, w.fileEncryptionKey);
      EXPECT_EQ(r.decryptObjectData(f.strCipher, 9, 0, strCipherText), plain);
    } else {
      EXPECT_EQ(m, TPasswordMatch::None);
    }
    EXPECT_EQ(r.checkPassword(f, id, "wrong password"), false);
  }
  // The test frees the dictionary that getEncryptionDictionary returned.
  freePDFObject(dict);
}

// The lambda turns each case name into the test-name suffix, so names must be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AllRevisions, WriterToReader,
    ::testing::Values(
        RoundTrip{"R2", RC4Cipher, 40, 2, true, false, "user", "owner", 2, "40"},
        RoundTrip{"R3", RC4Cipher, 128, 3, true, false, "user", "owner", 3, "rc4"},
        RoundTrip{"R4rc4", RC4Cipher, 128, 3, false, false, "user", "owner", 4, "rc4"},
        RoundTrip{"R4aes", AESCipher, 128, 4, true, false, "user", "owner", 4, "aes"},
        RoundTrip{"R4aesClearMeta", AESCipher, 128, 4, false, false, "u", "o", 4, "aes"},
        RoundTrip{"R4emptyUser", AESCipher, 128, 4, true, false, "", "owner", 4, "aes"},
        RoundTrip{"R4sameOwner", AESCipher, 128, 4, true, false, "same", "", 4, "aes"},
        RoundTrip{"R4attachments", AESCipher, 128, 4, false, true, "att", "own", 4, "aes"},
        RoundTrip{"R3emptyUser", RC4Cipher, 128, 3, true, false, "", "owner", 3, "rc4"},
        RoundTrip{"R5", AES256Cipher, 256, 5, true, false, "user", "owner", 5, "aes256"},
        RoundTrip{"R5emptyUser", AES256Cipher, 256, 5, true, false, "", "owner", 5, "aes256"},
        RoundTrip{"R6", AES256v2Cipher, 256, 6, true, false, "user", "owner", 6, "aes256"},
        RoundTrip{"R6clearMeta", AES256v2Cipher, 256, 6, false, false, "u", "o", 6, "aes256"},
        RoundTrip{"R6emptyUser", AES256v2Cipher, 256, 6, true, false, "", "owner", 6, "aes256"},
        RoundTrip{"R6attachments", AES256v2Cipher, 256, 6, true, true, "a", "", 6, "aes256"},
        RoundTrip{"R6longUtf8", AES256v2Cipher, 256, 6, true, false,
                  "p\xC3\xA4sswort-with-a-rather-long-tail-0123456789-0123456789-0123456789",
                  "\xE2\x82\xAC", 6, "aes256"}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// Attachments under AES-128 are keyed per object; data keyed by the file
// key itself (as some producers write them) still decrypt.
TEST(AttachmentData, PerObjectKeyWithFileKeyFallback) {
  TPDFEncryption w;
  w.Cipher = AESCipher;
  w.EncryptMetadata = false;
  w.EncryptOnlyAttachments = true;
  // R4 AES-128, attachments only, with user password "att" and an empty owner password.
  w.setupEncryptionParams("att", "", "", 128, 4);
  const std::string plain(100, 'x');
  const std::string perObject = w.encryptObjectData(AESCipher, 7, plain);
  std::string fileKeyed;
  w.Cipher = AESCipher;
  // Encrypts with the 16-byte file key itself instead of a per-object key, which is the form the
  // fallback must accept.
  w.prepareKey(RawByteString(w.fileEncryptionKey.begin(), w.fileEncryptionKey.end()), 16);
  w.encrypt(plain, static_cast<int32_t>(plain.size()), fileKeyed);
  ASSERT_NE(perObject, fileKeyed);
  // Both forms are decrypted as object 7, generation 0.
  EXPECT_EQ(w.decryptAttachmentData(AESCipher, 7, 0, perObject), plain);
  EXPECT_EQ(w.decryptAttachmentData(AESCipher, 7, 0, fileKeyed), plain);
  // AES-256 has one key for everything.
  TPDFEncryption w6;
  w6.Cipher = AES256v2Cipher;
  w6.EncryptOnlyAttachments = true;
  w6.setupEncryptionParams("att", "", "", 256, 6);
  EXPECT_EQ(w6.decryptAttachmentData(AES256v2Cipher, 7, 0,
                                     w6.encryptObjectData(AES256v2Cipher, 7, plain)),
            plain);
}

TEST(EncryptionDictionary, KeysAndOrderPerCipher) {
  if (!TPDFEncryption::rc4Available()) GTEST_SKIP() << "OpenSSL legacy provider missing";
  // The joined keys check both which entries are written and in what order.
  auto keys = [](TPDFDictionary* d) {
    std::string s;
    for (auto& k : d->FArrayKey) s += k + " ";
    return s;
  };
  TPDFEncryption w;
  w.Cipher = RC4Cipher;
  w.setupEncryptionParams("u", "o", "", 40, 2);
  TPDFDictionary* d = w.getEncryptionDictionary();
  // R2 writes no Length and no crypt filters.
  EXPECT_EQ(keys(d), "Filter O U P V R ");
  freePDFObject(d);

  TPDFEncryption x;
  x.Cipher = RC4Cipher;
  x.EncryptMetadata = false;
  x.setupEncryptionParams("u", "o", "", 128, 3);
  d = x.getEncryptionDictionary();
  // With EncryptMetadata false, R3 also gets CF, StmF, StrF and EncryptMetadata.
  EXPECT_EQ(keys(d), "Filter O U P CF EncryptMetadata Length R StmF StrF V ");
  freePDFObject(d);

  TPDFEncryption y;
  y.Cipher = AES256v2Cipher;
  y.setupEncryptionParams("u", "o", "", 256, 6);
  d = y.getEncryptionDictionary();
  // R6 adds OE, UE and Perms.
  EXPECT_EQ(keys(d), "Filter O U P OE UE Perms V R StrF StmF CF Length EncryptMetadata ");
  auto* r = static_cast<TPDFNumber*>(d->ValueByName("R"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Value(), 6);
  auto* cf = static_cast<TPDFDictionary*>(d->ValueByName("CF"));
  ASSERT_NE(cf, nullptr);
  auto* std = static_cast<TPDFDictionary*>(cf->ValueByName("StdCF"));
  ASSERT_NE(std, nullptr);
  EXPECT_EQ(static_cast<TPDFName*>(std->ValueByName("CFM"))->Value(), "AESV3");
  // O is 48 bytes: a 32-byte hash plus 8-byte validation and key salts. UE holds the 32-byte file
  // key encrypted.
  EXPECT_EQ(static_cast<TPDFString*>(d->ValueByName("O"))->Value().size(), 48u);
  EXPECT_EQ(static_cast<TPDFString*>(d->ValueByName("UE"))->Value().size(), 32u);
  freePDFObject(d);
}

TEST(WriterSide, EmptyOwnerPasswordEqualsUserPassword) {
  if (!TPDFEncryption::rc4Available()) GTEST_SKIP() << "OpenSSL legacy provider missing";
  TPDFEncryption a, b;
  // Both sides share a document ID so that U is compared on the password alone, since R3 keys
  // depend on the ID.
  a.documentID = b.documentID = std::string(16, 'i');
  a.setupEncryptionParams("user", "", "", 128, 3);
  b.setupEncryptionParams("user", "user", "", 128, 3);
  EXPECT_EQ(a.ownerKey, b.ownerKey);
  EXPECT_EQ(a.userKey, b.userKey);
}

// ---------------------------------------------------------------------------
// Reading the dictionary: entries, ciphers and errors.

TPDFDictionary* dictFrom(const std::string& text) {
  // Null is recorded as a test failure and still returned, so callers must check it.
  TPDFObject* o = parseObject(text);
  EXPECT_NE(o, nullptr) << text;
  return static_cast<TPDFDictionary*>(o);
}

TEST(EncryptDictFacts, CiphersLengthsAndErrors) {
  // Expected results per row: R2 ignores Length and uses 40; a missing Length reads as 0; 56
  // passes while 60 fails, and so does 256 at R4. An Identity filter gives NoneCipher. An unknown
  // or undefined filter gives UnknownCryptFilter. R7, or an R given as a reference, gives
  // UnknownRevision.
  struct Case {
    const char* dict;
    TEncryptDictStatus status;
    int32_t keyLength;
    TCipher str, stm;
    const char* type;
    bool attachments;
  } cases[] = {
      {"<< /R 2 /Length 128 /P -4 >>", TEncryptDictStatus::Ok, 40, RC4Cipher, RC4Cipher, "40", false},
      {"<< /R 3 /Length 56 >>", TEncryptDictStatus::Ok, 56, RC4Cipher, RC4Cipher, "rc4", false},
      {"<< /R 3 >>", TEncryptDictStatus::Ok, 0, RC4Cipher, RC4Cipher, "rc4", false},
      {"<< /R 3 /Length 60 >>", TEncryptDictStatus::IllegalLength, 0, NoneCipher, NoneCipher, "rc4", false},
      {"<< /R 4 /Length 256 >>", TEncryptDictStatus::IllegalLength, 0, NoneCipher, NoneCipher, "rc4", false},
      {"<< /R 4 /Length 128 /CF << /StdCF << /CFM /AESV2 >> >> /StrF /StdCF /StmF /StdCF >>",
       TEncryptDictStatus::Ok, 128, AESCipher, AESCipher, "aes", false},
      {"<< /R 4 /Length 128 /CF << /StdCF << /CFM /V2 >> >> /StrF /StdCF /StmF /StdCF >>",
       TEncryptDictStatus::Ok, 128, RC4Cipher, RC4Cipher, "rc4", false},
      {"<< /R 4 /Length 128 /CF << /StdCF << /CFM /AESV2 >> >> /StrF /Identity /StmF /StdCF >>",
       TEncryptDictStatus::Ok, 128, NoneCipher, AESCipher, "aes", false},
      {"<< /R 4 /Length 128 /CF << /StdCF << /CFM /V2 >> >> /StrF /Identity /StmF /Identity /EFF /StdCF >>",
       TEncryptDictStatus::Ok, 128, NoneCipher, AESCipher, "aes", true},
      {"<< /R 5 /Length 256 /CF << /StdCF << /CFM /AESV2 >> >> /StrF /StdCF /StmF /StdCF >>",
       TEncryptDictStatus::Ok, 256, AESCipher, AESCipher, "aes", false},
      {"<< /R 6 /CF << /StdCF << /CFM /AESV2 >> >> /StrF /StdCF /StmF /StdCF >>",
       TEncryptDictStatus::Ok, 256, AES256Cipher, AES256Cipher, "aes256", false},
      // A filter named but not defined (or of an unknown method) cannot
      // decrypt: the data must not pass as clear.
      {"<< /R 6 /Length 256 /CF << /StdCF << /CFM /AESV3 >> >> /StrF /StdCF /StmF /Other >>",
       TEncryptDictStatus::UnknownCryptFilter, 256, AES256Cipher, NoneCipher, "aes256", false},
      {"<< /R 4 /Length 128 /CF << /StdCF << /CFM /Rot13 >> >> /StrF /StdCF /StmF /StdCF >>",
       TEncryptDictStatus::UnknownCryptFilter, 128, NoneCipher, NoneCipher, "rc4", false},
      {"<< /R 4 /CF << /StdCF << /CFM /V2 >> >> /StrF /Identity /StmF /Identity >>",
       TEncryptDictStatus::Ok, 0, NoneCipher, NoneCipher, "rc4", false},
      {"<< /R 6 /Length 128 >>", TEncryptDictStatus::IllegalLength, 0, NoneCipher, NoneCipher, "rc4", false},
      {"<< /R 7 >>", TEncryptDictStatus::UnknownRevision, 0, NoneCipher, NoneCipher, "", false},
      {"<< /R 1 0 R >>", TEncryptDictStatus::UnknownRevision, 0, NoneCipher, NoneCipher, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    TPDFDictionary* d = dictFrom(c.dict);
    // A row that failed to parse has already been reported by dictFrom, so it is skipped rather
    // than used as null.
    if (!d) continue;
    TEncryptDictFacts f;
    EXPECT_EQ(readEncryptDictFacts(d, f), c.status);
    // The fields are checked only for rows expected to be Ok.
    if (c.status == TEncryptDictStatus::Ok) {
      EXPECT_EQ(f.keyLength, c.keyLength);
      EXPECT_EQ(f.strCipher, c.str);
      EXPECT_EQ(f.stmCipher, c.stm);
      EXPECT_EQ(f.encryptionType, c.type);
      EXPECT_EQ(f.encryptOnlyAttachments, c.attachments);
    }
    freePDFObject(d);
  }
}

TEST(EncryptDictFacts, ValuesOfOtherKindsCountAsAbsent) {
  TPDFDictionary* d = dictFrom(
      "<< /R 4 /P 4294963392 /U (u) /O 5 0 R /EncryptMetadata false /Length 128 >>");
  TEncryptDictFacts f;
  ASSERT_EQ(readEncryptDictFacts(d, f), TEncryptDictStatus::Ok);
  // 4294963392 − 4294967296 = −3904.
  EXPECT_EQ(f.permissions, -3904);  // an unsigned P is read as 32 bits
  EXPECT_EQ(f.U, "u");
  // O was a reference, so it counts as absent and reads as empty.
  EXPECT_EQ(f.O, "");
  EXPECT_FALSE(f.encryptMetadata);
  freePDFObject(d);
}

TEST(Reading, ShortPasswordEntriesFailTheAttemptWithoutOverread) {
  if (!TPDFEncryption::rc4Available()) GTEST_SKIP() << "OpenSSL legacy provider missing";
  for (int r : {2, 3, 4, 5, 6}) {
    TEncryptDictFacts f;
    f.revision = r;
    // Key length per revision: 40 for R2, 128 for R3 and R4, 256 for R5 and R6.
    f.keyLength = r >= 5 ? 256 : (r == 2 ? 40 : 128);
    f.strCipher = f.stmCipher = RC4Cipher;
    // Entries far shorter than their fixed sizes must fail the attempt in every revision, with
    // None and false and no crash.
    f.U = "short";
    f.O = "also short";
    f.UE = "x";
    TPDFEncryption e;
    EXPECT_EQ(e.openWithPassword(f, "id", "pw"), TPasswordMatch::None) << r;
    EXPECT_FALSE(e.checkPassword(f, "id", "pw")) << r;
  }
}

TEST(Reading, FailedCheckKeepsTheKeyOfTheOpen) {
  if (!TPDFEncryption::rc4Available()) GTEST_SKIP() << "OpenSSL legacy provider missing";
  TPDFEncryption w;
  w.setupEncryptionParams("user", "owner", "", 128, 3);
  TPDFDictionary* d = w.getEncryptionDictionary();
  TEncryptDictFacts f;
  ASSERT_EQ(readEncryptDictFacts(d, f), TEncryptDictStatus::Ok);
  TPDFEncryption r;
  ASSERT_EQ(r.openWithPassword(f, w.documentID, "user"), TPasswordMatch::User);
  // A failed check after a successful open must leave the opened key in place.
  EXPECT_FALSE(r.checkPassword(f, w.documentID, "nope"));
  EXPECT_EQ(r.fileEncryptionKey, w.fileEncryptionKey);
  freePDFObject(d);
}

// The empty password tried after a password that opens nothing is the
// user's only: a file whose owner password is empty (its user password not)
// must not open with owner rights for whatever password is given.
TEST(Reading, EmptyPasswordIsTriedAsTheUserPasswordOnly) {
  for (int32_t revision : {5, 6}) {
    SCOPED_TRACE(revision);
    TPDFEncryption w;
    w.Cipher = revision == 6 ? AES256v2Cipher : AES256Cipher;
    w.setupEncryptionParams("user", "owner", "", 256, revision);
    TPDFDictionary* d = w.getEncryptionDictionary();
    TEncryptDictFacts f;
    ASSERT_EQ(readEncryptDictFacts(d, f), TEncryptDictStatus::Ok);
    freePDFObject(d);
    // O and OE of the empty owner password, over the same U and file key.
    const std::string u = f.U.substr(0, 48), validation = "salt-val", keySalt = "salt-key";
    auto hash = [&](const std::string& salt) {
      // R6 hashes the empty password with the salt and u; R5 hashes the salt followed by u, with
      // the empty password contributing no bytes.
      return revision == 6 ? hashR6("", salt, u) : hashR5(salt + u);
    };
    const std::string fileKey(w.fileEncryptionKey.begin(), w.fileEncryptionKey.end());
    // O is rebuilt the way an empty owner password produces it: the hash over the validation salt,
    // then both salts.
    f.O = hash(validation) + validation + keySalt;
    // OE wraps the same file key under the key-salt hash, with a zero IV.
    f.OE = aes256Encrypt(hash(keySalt), std::string(16, '\0'), fileKey);
    TPDFEncryption r;
    // A wrong password must not fall through to owner rights by way of the empty owner password.
    EXPECT_EQ(r.openWithPassword(f, "id", "wrong"), TPasswordMatch::None);
    EXPECT_EQ(r.openWithPassword(f, "id", "user"), TPasswordMatch::User);
    // Given, the empty password is what the owner password is.
    EXPECT_EQ(r.openWithPassword(f, "id", ""), TPasswordMatch::Owner);
    EXPECT_EQ(r.fileEncryptionKey, w.fileEncryptionKey);
  }
}

TEST(Reading, AnsiFormOfThePasswordIsTriedAfterUtf8) {
  if (!TPDFEncryption::rc4Available()) GTEST_SKIP() << "OpenSSL legacy provider missing";
  // Written with the 8-bit form (as encodePassword does below 256 bits).
  TPDFEncryption w;
  w.Cipher = AESCipher;
  w.setupEncryptionParams("caf\xE9", "", "", 128, 4);
  TPDFDictionary* d = w.getEncryptionDictionary();
  TEncryptDictFacts f;
  ASSERT_EQ(readEncryptDictFacts(d, f), TEncryptDictStatus::Ok);
  TPDFEncryption r;
  // With only the UTF-8 form given, no password matches.
  EXPECT_EQ(r.openWithPassword(f, w.documentID, "caf\xC3\xA9"), TPasswordMatch::None);
  // When the 8-bit form is passed as the second candidate, it is tried after the UTF-8 form fails,
  // and the file opens.
  EXPECT_NE(r.openWithPassword(f, w.documentID, "caf\xC3\xA9", "caf\xE9"), TPasswordMatch::None);
  EXPECT_EQ(r.fileEncryptionKey, w.fileEncryptionKey);
  freePDFObject(d);
}

}  // namespace
