// The stateless helpers: padding, hashes, AES-256 wrapping, Perms,
// permission texts and password bytes.
#include <gtest/gtest.h>

#include "codepage.h"
#include "crypt_test_support.h"
#include "pdf_crypt.h"

using namespace crypt_test;

namespace {

// The 32 bytes that padPassword appends to a short password. Both padPassword("") and
// paddingString() are checked against this one fixed value.
const std::string kPad = unhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A");

// Every result is 32 bytes long. Forty bytes keep their first 32, 31 bytes take one byte of
// padding, and "abc" takes 29.
TEST(PadPassword, CutsAndCompletesWithThePaddingString) {
  EXPECT_EQ(padPassword(""), kPad);
  EXPECT_EQ(paddingString(), kPad);
  const std::string forty(40, 'x');
  EXPECT_EQ(padPassword(forty), forty.substr(0, 32));
  const std::string thirtyOne(31, 'y');
  EXPECT_EQ(padPassword(thirtyOne), thirtyOne + kPad.substr(0, 1));
  EXPECT_EQ(padPassword("abc"), "abc" + kPad.substr(0, 29));
}

// hashR6 is checked only for its 32-byte size, for giving the same result twice, and for changing
// with the salt and with the user data. It is not checked against known values.
TEST(Hashes, R5IsSha256AndR6IsDeterministicAndSaltDependent) {
  EXPECT_EQ(hashR5("password salt"), sha256("password salt"));
  const std::string salt = "12345678", udata(48, 'u');
  const std::string h = hashR6("pw", salt, "");
  ASSERT_EQ(h.size(), 32u);
  EXPECT_EQ(hashR6("pw", salt, ""), h);
  EXPECT_NE(hashR6("pw", "87654321", ""), h);
  EXPECT_NE(hashR6("pw", salt, udata), h);
  // Passwords reach the hash cut to 127 bytes.
  EXPECT_EQ(hashR6(std::string(200, 'p'), salt, ""), hashR6(std::string(127, 'p'), salt, ""));
}

// On bad sizes, decryption hands back its input unchanged: a 31-byte key, a 15-byte IV or a 5-byte
// input. Encryption with a 16-byte key gives an empty string instead.
TEST(Aes256, MatchesAnIndependentEngineAndReturnsInputOnFailure) {
  const std::string key(32, '\x11'), iv(16, '\x22'), data = std::string(48, '\x33');
  const std::string enc = aes256Encrypt(key, iv, data);
  EXPECT_EQ(enc, cipher("AES-256-CBC", true, key, iv, data));
  EXPECT_EQ(aes256Decrypt(key, iv, enc), data);
  // A damaged UE/OE gives a useless key, never an error or an overread.
  EXPECT_EQ(aes256Decrypt(std::string(31, 'k'), iv, enc), enc);
  EXPECT_EQ(aes256Decrypt(key, std::string(15, 'i'), enc), enc);
  EXPECT_EQ(aes256Decrypt(key, iv, "short"), "short");
  EXPECT_EQ(aes256Encrypt(std::string(16, 'k'), iv, data), "");
}

TEST(RandomBytes, HaveTheRequestedSizeAndDiffer) {
  EXPECT_EQ(randomSalt().size(), 8u);
  EXPECT_NE(randomBytes(32), randomBytes(32));
  EXPECT_EQ(randomBytes(0), "");
}

// -3904 is 0xFFFFF0C0. Stored low byte first and sign-extended to 8 bytes, that gives c0 f0 ff ff
// ff ff ff ff. Byte 8 is T or F for the metadata flag, and bytes 9 to 11 are adb.
TEST(PermsEntry, DecryptsToTheLayoutOfTheStandard) {
  const std::string k = randomBytes(32);
  const TByteArray key(k.begin(), k.end());
  for (bool meta : {true, false}) {
    const std::string perms = buildPermsEntry(-3904, key, meta);
    ASSERT_EQ(perms.size(), 16u);
    const std::string plain = cipher("AES-256-ECB", false, k, "", perms);
    EXPECT_EQ(hex(plain.substr(0, 8)), "c0f0ffffffffffff");
    EXPECT_EQ(plain[8], meta ? 'T' : 'F');
    EXPECT_EQ(plain.substr(9, 3), "adb");
  }
}

TEST(PermissionText, GivesTheDocumentedValues) {
  struct Case {
    const char* text;
    int revision;
    int32_t p;
  } cases[] = {
      {"", 3, -4},          {"p", 3, -2056},      {"pcsaied", 3, -3904}, {"pcsa", 2, -64},
      {"011", 3, -8},       {"0", 3, -4},         {"xyz", 3, -4},        {"P", 3, -4},
      {"pcsaied", 2, -64},  {"q", 3, -2052},      {"d", 3, -1028},       {"i", 3, -292},
      {"e", 3, -532},       {"000000000000", 3, static_cast<int32_t>(0xFFFFF000)},
      {"000000000000", 2, -64},  {"1111111111110", 3, -4},
  };
  // Unknown letters, a capital and a 13-digit text all leave revision 3 at -4. Revision 2 gives
  // -64 for every text listed.
  for (const Case& c : cases)
    EXPECT_EQ(permissionsFromText(c.text, c.revision), c.p) << c.text << " R" << c.revision;
}

TEST(PasswordBytes, ConversionsAndCut) {
  EXPECT_EQ(passwordToBytes(std::string(200, 'a'), false).size(), 127u);
  EXPECT_EQ(passwordToBytes(std::string(200, 'a'), true).size(), 127u);
  // U+0101 has no 8-bit form: UTF-8 even when not asked for.
  EXPECT_EQ(passwordToBytes("a\xC4\x81", false), "a\xC4\x81");
  // U+00E9: one byte of the ANSI code page below 256-bit keys, UTF-8 above.
  if (ansiCodePage() == "WINDOWS-1252") {
    EXPECT_EQ(encodePassword("\xC3\xA9", 128), "\xE9");
    EXPECT_EQ(encodePassword("\xC3\xA9", 40), "\xE9");
  }
  // With 256-bit keys the UTF-8 bytes are kept whatever the code page. Only the 40- and 128-bit
  // cases depend on Windows-1252.
  EXPECT_EQ(encodePassword("\xC3\xA9", 256), "\xC3\xA9");
  EXPECT_EQ(encodePassword("", 256), "");
  EXPECT_EQ(encodePassword("plain", 128), "plain");
}

TEST(ConstantTimeEqual, ComparesBytes) {
  EXPECT_TRUE(constantTimeEqual("abcd", "abcd", 4));
  EXPECT_FALSE(constantTimeEqual("abcd", "abce", 4));
  // Only the first n bytes are compared, so a difference in byte four is not seen when n is 3.
  EXPECT_TRUE(constantTimeEqual("abcd", "abce", 3));
}

}  // namespace
