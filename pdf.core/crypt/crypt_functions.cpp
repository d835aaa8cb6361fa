// Stateless pieces of the security handler: password padding and hashes,
// AES-256 key wrapping, random salts, Perms and permission bits.
#include <cstring>

#include <openssl/crypto.h>

#include "crypt_provider.h"
#include "pdf_crypt.h"
#include "pdf_exception.h"

using namespace crypt_detail;

namespace {

// The padding string of the standard security handler (ISO 32000-1, 7.6.3.3).
const uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                              0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                              0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// hashR6 uses at most this many password bytes.
constexpr size_t kMaxPasswordBytes = 127;

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

RawByteString paddingString() { return RawByteString(reinterpret_cast<const char*>(kPadding), 32); }

// The result is always 32 bytes. It takes up to 32 password bytes and fills the rest from the
// start of the padding, so an empty password yields the whole padding and a 40-byte one yields its
// first 32 bytes.
RawByteString padPassword(const RawByteString& password) {
  RawByteString out = password.substr(0, 32);
  out.append(reinterpret_cast<const char*>(kPadding), 32 - out.size());
  return out;
}

RawByteString hashR5(const RawByteString& data) { return digest(algorithms().sha256, data); }

RawByteString hashR6(const RawByteString& passwordIn, const RawByteString& salt,
                     const RawByteString& udata) {
  const Algorithms& a = algorithms();
  // Callers cut passwords to 127 bytes; cutting here too keeps K1 bounded.
  const RawByteString password = passwordIn.substr(0, kMaxPasswordBytes);
  // K starts as SHA-256 of password, salt and user data. Each later K is a 32-, 48- or 64-byte
  // digest, so at least 32 bytes are always there for the AES key and IV below.
  RawByteString k = digest(a.sha256, password + salt + udata);
  CipherContext& cc = threadCipherContext();
  RawByteString k1, e;
  for (int round = 1;; ++round) {
    RawByteString unit;
    unit.reserve(password.size() + k.size() + udata.size());
    unit.append(password).append(k).append(udata);
    k1.clear();
    k1.reserve(unit.size() * 64);
    // K1 is 64 copies of password, K and user data. It is encrypted with AES-128-CBC, using K's
    // first 16 bytes as the key and its next 16 as the IV.
    for (int i = 0; i < 64; ++i) k1.append(unit);
    wipe(unit);
    if (!cc.run(a.aes128cbc, true, bytes(k), 16, bytes(k) + 16, bytes(k1), k1.size(), e))
      throw EPDFError("AES engine failed while hashing a password");
    unsigned sum = 0;
    // The byte sum of E's first 16 bytes mod 3 picks the next hash; for example, a sum of 301
    // gives 1, which selects SHA-384.
    for (int i = 0; i < 16; ++i) sum += static_cast<uint8_t>(e[i]);
    const EVP_MD* md = sum % 3 == 0 ? a.sha256 : sum % 3 == 1 ? a.sha384 : a.sha512;
    wipe(k);
    k = digest(md, e);
    // The last byte of E is at most 255, so the loop ends by round 288.
    if (round >= 64 && static_cast<uint8_t>(e.back()) <= round - 32) break;
  }
  wipe(k1);
  wipe(e);
  // A SHA-384 or SHA-512 final round leaves 48 or 64 bytes, and only the first 32 form the hash.
  k.resize(32);
  return k;
}

RawByteString aes256Decrypt(const RawByteString& key, const RawByteString& iv,
                            const RawByteString& data) {
  // On a wrong key or IV length, or a cipher failure, the input comes back unchanged.
  if (key.size() != 32 || iv.size() != 16) return data;
  RawByteString out;
  if (!threadCipherContext().run(algorithms().aes256cbc, false, bytes(key), 32, bytes(iv),
                                 bytes(data), data.size(), out))
    return data;
  return out;
}

RawByteString aes256Encrypt(const RawByteString& key, const RawByteString& iv,
                            const RawByteString& data) {
  // Unlike decryption, any failure here gives an empty string.
  if (key.size() != 32 || iv.size() != 16) return RawByteString();
  RawByteString out;
  if (!threadCipherContext().run(algorithms().aes256cbc, true, bytes(key), 32, bytes(iv),
                                 bytes(data), data.size(), out))
    return RawByteString();
  return out;
}

RawByteString randomBytes(size_t count) {
  RawByteString out(count, '\0');
  fillRandom(reinterpret_cast<uint8_t*>(out.data()), count);
  return out;
}

// Salts are always 8 random bytes.
RawByteString randomSalt() { return randomBytes(8); }

RawByteString buildPermsEntry(int32_t permissions, const TByteArray& key, bool encryptMetadata) {
  RawByteString block(16, '\0');
  const auto p = static_cast<uint32_t>(permissions);
  // Bytes 0 to 3 hold the permissions low byte first, so -4 gives FC FF FF FF. Bytes 4 to 7 are
  // FF, byte 8 is T or F, bytes 9 to 11 are "adb", and bytes 12 to 15 are random. The block is
  // encrypted under the key with a zero IV.
  for (int i = 0; i < 4; ++i) block[i] = static_cast<char>((p >> (8 * i)) & 0xFF);
  for (int i = 4; i < 8; ++i) block[i] = static_cast<char>(0xFF);
  block[8] = encryptMetadata ? 'T' : 'F';
  block[9] = 'a';
  block[10] = 'd';
  block[11] = 'b';
  const RawByteString rnd = randomBytes(4);
  block.replace(12, 4, rnd);
  RawByteString k(key.begin(), key.end());
  RawByteString out = aes256Encrypt(k, RawByteString(16, '\0'), block);
  wipe(k);
  return out;
}

int32_t permissionsFromText(const RawByteString& perms, int32_t revision) {
  // The start value has every bit set but bits 1 and 2; the text can only clear bits.
  uint32_t p = 0xFFFFFFFCu;
  auto clear = [&p](int bit) { p &= ~(1u << (bit - 1)); };
  bool bitString = true;
  // Text made only of 0 and 1, including empty text, is read as bits, with the rightmost character
  // as bit 1. At revision 3, "0111" clears bit 4 only. Revision 2 looks at no more than 6
  // characters.
  for (char c : perms)
    if (c != '0' && c != '1') bitString = false;
  if (bitString) {
    const int maxBit = revision == 2 ? 6 : 12;
    const int n = static_cast<int>(perms.size());
    for (int k = 1; k <= maxBit && k <= n; ++k)
      if (perms[n - k] == '0') clear(k);
  } else {
    // Otherwise each letter clears its bits and unknown letters are ignored. Revision 2 knows only
    // p, c, s and a.
    for (char c : perms) {
      if (revision == 2) {
        switch (c) {
          case 'p': clear(3); break;
          case 'c': clear(4); break;
          case 's': clear(5); break;
          case 'a': clear(6); break;
          default: break;
        }
        continue;
      }
      switch (c) {
        case 'p': clear(3); clear(12); break;
        case 'c': clear(4); break;
        case 's': clear(5); break;
        case 'a': clear(6); break;
        case 'i': clear(6); clear(9); break;
        case 'e': clear(5); clear(10); break;
        case 'd': clear(11); break;
        case 'q': clear(12); break;
        default: break;
      }
    }
  }
  p &= ~3u;           // bits 1 and 2 always clear
  p |= 0xFFFFF000u;   // bits 13 to 32 always set
  return static_cast<int32_t>(p);
}

bool constantTimeEqual(const void* a, const void* b, size_t len) {
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  return CRYPTO_memcmp(a, b, len) == 0;
}
