// TPDFEncryption: file keys of revisions 2-4, per-object keys, and the
// encryption and decryption of strings and stream data.
#include "pdf_crypt.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "crypt_provider.h"
#include "pdf_exception.h"

using namespace crypt_detail;

namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Milliseconds of the steady clock, truncated to 32 bits. It only seeds seq and varies the
// document ID text.
int32_t tickCount() {
  using namespace std::chrono;
  return static_cast<int32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Free physical memory in bytes, or 0 when sysconf reports no value. It only adds variety to
// createDocumentId's input.
int64_t availablePhysicalMemory() {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<int64_t>(pages) * size : 0;
}

// Appends the low count bytes of v, least significant first. For example, P = -4 appended with
// count 4 gives FC FF FF FF.
void appendLE(RawByteString& s, uint32_t v, int count) {
  for (int i = 0; i < count; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Gives two uppercase hex digits per byte; for example, byte 0x3A gives "3A".
RawByteString hexUpper(const RawByteString& s) {
  static const char* digits = "0123456789ABCDEF";
  RawByteString out;
  for (char c : s) {
    out += digits[(static_cast<uint8_t>(c) >> 4) & 15];
    out += digits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// AES padding of strings and streams: 1 to 16 bytes of value k.
RawByteString padBlock(const RawByteString& data) {
  // k is never 0: 16 bytes of data get a whole block of value 16, and 5 bytes get 11 bytes of
  // value 11.
  const size_t k = 16 - data.size() % 16;
  RawByteString out = data;
  out.append(k, static_cast<char>(k));
  return out;
}

// Unpadding as files in the wild need it: the pad bytes are not verified and
// a pad count larger than the data leaves nothing.
RawByteString unpadBlock(RawByteString data, bool wholeBlocks) {
  // With wholeBlocks false, v stays 0 and only a trailing partial block is cut. For example, 37
  // bytes become 32, and 32 bytes ending in 4 become 28. Under one whole block, or a count
  // reaching all whole blocks, the result is empty.
  size_t v = 0;
  if (wholeBlocks && !data.empty()) v = static_cast<uint8_t>(data.back());
  const size_t whole = data.size() / 16 * 16;
  if (v >= whole) return RawByteString();
  data.resize(whole - v);
  return data;
}

// PKCS#5: n bytes of value n, 1 <= n <= 16.
bool paddingValid(const RawByteString& data) {
  // For example, data ending 03 03 03 pass and data ending 02 03 fail. A last byte of 0, above 16,
  // or above the size fails at once.
  if (data.empty()) return false;
  const size_t v = static_cast<uint8_t>(data.back());
  if (v < 1 || v > 16 || v > data.size()) return false;
  for (size_t i = data.size() - v; i < data.size(); ++i)
    if (static_cast<uint8_t>(data[i]) != v) return false;
  return true;
}

}  // namespace

// The two contexts are separate, so a pieced encryption in progress survives encrypt and decrypt
// calls made between beginPieces and endPieces.
struct TPDFEncryption::Engines {
  CipherContext cipher;
  CipherContext pieces;  // of beginPieces .. endPieces
};

TPDFEncryption::TPDFEncryption() : engines_(std::make_unique<Engines>()) {
  // seq starts from the tick count and createDocumentId advances it, so two IDs made within one
  // millisecond still hash different text.
  seq = tickCount();
  fillRandom(iv, sizeof(iv));
}

TPDFEncryption::~TPDFEncryption() {
  wipe(key);
  wipe(key_copy);
  if (!fileEncryptionKey.empty()) OPENSSL_cleanse(fileEncryptionKey.data(), fileEncryptionKey.size());
  OPENSSL_cleanse(extra, sizeof(extra));
}

bool TPDFEncryption::rc4Available() { return rc4Cipher() != nullptr; }

// ---------------------------------------------------------------------------
// Per-object keys.

void TPDFEncryption::setHashKey(int32_t number, int32_t generation) {
  // AES-256 encrypts with the file key itself, so no object key is derived and only keySize is
  // set.
  if (Cipher == AES256Cipher || Cipher == AES256v2Cipher) {
    keySize = 32;
    return;
  }
  // The object key input is the file key, the low 3 bytes of the object number and the low 2 of
  // the generation; for AESCipher the 4 salt bytes follow. For example, object 10, generation 0
  // adds 0A 00 00 00 00.
  const auto n = static_cast<uint32_t>(number);
  const auto g = static_cast<uint32_t>(generation);
  extra[0] = n & 0xFF;
  extra[1] = (n >> 8) & 0xFF;
  extra[2] = (n >> 16) & 0xFF;
  extra[3] = g & 0xFF;
  extra[4] = (g >> 8) & 0xFF;
  // "sAlT", the salt that object keys of AES-128 crypt filters take.
  extra[5] = 0x73;
  extra[6] = 0x41;
  extra[7] = 0x6C;
  extra[8] = 0x54;
  RawByteString input(fileEncryptionKey.begin(), fileEncryptionKey.end());
  input.append(reinterpret_cast<const char*>(extra), Cipher == AESCipher ? 9 : 5);
  wipe(key);
  key = digest(algorithms().md5, input);
  wipe(input);
  // The MD5 is used up to key length plus 5, at most 16: a 5-byte key gives 10 bytes and a 16-byte
  // key gives 16.
  keySize = static_cast<int32_t>(std::min<size_t>(fileEncryptionKey.size() + 5, 16));
}

// len is clamped to 0..size of akey. For RC4 a len of 0 leaves an empty key, which encrypt and
// decrypt refuse for non-empty data. For AESCipher a longer key is cut to 16 bytes.
void TPDFEncryption::prepareKey(const RawByteString& akey, int32_t len) {
  wipe(key_copy);
  key_copy = akey;
  size_t n = len < 0 ? 0 : static_cast<size_t>(len);
  if (n > key_copy.size()) n = key_copy.size();
  // AESV2 always takes a 128-bit key; a shorter one is completed with zeros
  // rather than read past its end.
  if (Cipher == AESCipher) {
    key_copy.resize(16, '\0');
  } else {
    key_copy.resize(n);
  }
}

void TPDFEncryption::encrypt(const RawByteString& dataIn, int32_t len, RawByteString& dataOut) {
  const Algorithms& a = algorithms();
  switch (Cipher) {
    case RC4Cipher: {
      dataOut = dataIn;
      // Empty data return before the provider check, so they pass even without the legacy
      // provider. Only the first len bytes are transformed; any rest is copied unchanged.
      if (dataIn.empty()) return;
      if (!rc4Cipher()) throw EPDFError("RC4 is not available: the OpenSSL legacy provider is missing");
      const size_t n = std::min(dataIn.size(), static_cast<size_t>(std::max(len, 0)));
      auto* buf = reinterpret_cast<uint8_t*>(dataOut.data());
      if (key_copy.empty() ||
          !engines_->cipher.run(rc4Cipher(), true, bytes(key_copy), key_copy.size(), nullptr, buf, n, buf))
        throw EPDFError("RC4 encryption failed");
      return;
    }
    case AESCipher: {
      if (key_copy.size() != 16) throw EPDFError("AES encryption without a key");
      uint8_t freshIv[16];
      fillRandom(freshIv, 16);
      // IV || padded data, encrypted in place after the IV.
      // (dataOut may be dataIn.)
      const size_t k = 16 - dataIn.size() % 16;
      RawByteString res;
      res.reserve(16 + dataIn.size() + k);
      res.assign(reinterpret_cast<const char*>(freshIv), 16);
      res.append(dataIn).append(k, static_cast<char>(k));
      auto* buf = reinterpret_cast<uint8_t*>(res.data()) + 16;
      if (!engines_->cipher.run(a.aes128cbc, true, bytes(key_copy), 16, freshIv, buf,
                                res.size() - 16, buf))
        throw EPDFError("AES encryption failed");
      dataOut = std::move(res);
      return;
    }
    case AES256Cipher:
    case AES256v2Cipher: {
      // AES-256 ignores key_copy and len.
      if (fileEncryptionKey.size() != 32)
        throw EPDFError("AES-256 encryption failed: the file key is not 32 bytes");
      const RawByteString freshIv = randomBytes(16);
      // The layout matches AES-128: a 16-byte IV, then padded data. For example, 20 bytes of input
      // give 16 + 32 = 48.
      dataOut = freshIv + padBlock(dataIn);
      auto* buf = reinterpret_cast<uint8_t*>(dataOut.data()) + 16;
      if (!engines_->cipher.run(a.aes256cbc, true, fileEncryptionKey.data(), 32, bytes(freshIv),
                                buf, dataOut.size() - 16, buf))
        throw EPDFError("AES-256 encryption failed");
      return;
    }
    case NoneCipher:
    default:
      dataOut = dataIn;
      return;
  }
}

void TPDFEncryption::decrypt(const RawByteString& dataIn, int32_t len, RawByteString& dataOut) {
  const Algorithms& a = algorithms();
  // Empty input gives empty output for every cipher, before any key check.
  if (dataIn.empty()) {
    dataOut.clear();
    return;
  }
  switch (Cipher) {
    case RC4Cipher: {
      if (!rc4Cipher()) throw EPDFError("RC4 is not available: the OpenSSL legacy provider is missing");
      const size_t n = std::min(dataIn.size(), static_cast<size_t>(std::max(len, 0)));
      dataOut = dataIn;
      auto* buf = reinterpret_cast<uint8_t*>(dataOut.data());
      if (key_copy.empty() || !engines_->cipher.run(rc4Cipher(), false, bytes(key_copy), key_copy.size(),
                                           nullptr, buf, n, buf))
        throw EPDFError("RC4 decryption failed");
      return;
    }
    case AESCipher:
    case AES256Cipher:
    case AES256v2Cipher: {
      const bool aes128 = Cipher == AESCipher;
      if (aes128 && key_copy.size() != 16) throw EPDFError("AES decryption without a key");
      // Data no longer than the IV hold no block and decrypt to nothing.
      if (dataIn.size() <= 16) {
        dataOut.clear();
        return;
      }
      // Only whole blocks can be decrypted; a trailing partial block is
      // dropped and then no padding is removed.
      const size_t body = dataIn.size() - 16;
      const bool whole = body % 16 == 0;
      // For example, 16 + 37 input bytes give a body of 37; 32 bytes are decrypted and nothing is
      // unpadded.
      RawByteString out = dataIn.substr(16, body / 16 * 16);
      auto* buf = reinterpret_cast<uint8_t*>(out.data());
      const RawByteString cipherIv = dataIn.substr(0, 16);
      // An engine failure (a key of the wrong size) leaves the data as it
      // was: garbage, never a read past the key.
      if (aes128) {
        engines_->cipher.run(a.aes128cbc, false, bytes(key_copy), 16, bytes(cipherIv), buf,
                             out.size(), buf);
      } else if (fileEncryptionKey.size() == 32) {
        engines_->cipher.run(a.aes256cbc, false, fileEncryptionKey.data(), 32, bytes(cipherIv),
                             buf, out.size(), buf);
      }
      // decryptAttachmentData reads this flag to choose between its two key attempts.
      lastPaddingValid = whole && paddingValid(out);
      dataOut = unpadBlock(std::move(out), whole);
      return;
    }
    case NoneCipher:
    default:
      dataOut = dataIn;
      return;
  }
}

// ---------------------------------------------------------------------------
// Document identifiers.

RawByteString TPDFEncryption::createDocumentId() {
  // Returns the 16-byte MD5 of the tick count, "+", free memory and seq. seq is advanced so the
  // next call hashes different text.
  const std::string text = std::to_string(tickCount()) + "+" +
                           std::to_string(availablePhysicalMemory()) + std::to_string(seq);
  ++seq;
  return digest(algorithms().md5, text);
}

// The first element is the given ID cut to 16 bytes, or a fresh one when empty; the second is
// always fresh. For example, ID bytes 01 AB give "[<01AB><...>]".
RawByteString TPDFEncryption::createInfoId(const RawByteString& idIn) {
  RawByteString id = idIn.empty() ? createDocumentId() : idIn;
  return "[<" + hexUpper(id.substr(0, 16)) + "><" + hexUpper(createDocumentId()) + ">]";
}

// Bytes are appended to documentID, never replacing it. Parsing stops at the first pair with a
// non-hex digit, and an odd final digit is dropped. For example, "0aZ1" adds the single byte 0x0A.
void TPDFEncryption::setDocumentId(const UnicodeString& id) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i + 1 < id.size(); i += 2) {
    const int hi = val(id[i]), lo = val(id[i + 1]);
    if (hi < 0 || lo < 0) break;
    documentID += static_cast<char>(hi * 16 + lo);
  }
}

// ---------------------------------------------------------------------------
// Revisions 2 to 4: O, file key and U.

RawByteString TPDFEncryption::computeOwnerKey(const RawByteString& data,
                                              const RawByteString& ownerPad, int32_t klength,
                                              int32_t revision) {
  const Algorithms& a = algorithms();
  if (!rc4Cipher()) throw EPDFError("RC4 is not available: the OpenSSL legacy provider is missing");
  // The RC4 key comes from the MD5 of the owner pad, hashed 50 more times for revision 3 and up.
  // Revision 2 uses its first 5 bytes over all of data.
  RawByteString d = digest(a.md5, ownerPad);
  if (revision >= 3)
    for (int i = 0; i < 50; ++i) d = digest(a.md5, d);
  RawByteString result;
  if (revision == 2) {
    if (!engines_->cipher.run(rc4Cipher(), true, bytes(d), 5, nullptr, bytes(data), data.size(), result))
      throw EPDFError("RC4 engine failed");
  } else {
    // n is klength/8 clamped to 1..16: 40 gives 5 and 128 gives 16. There are 20 passes over the
    // first 32 bytes of data, each keyed by the digest bytes XORed with the pass number.
    const size_t n = static_cast<size_t>(std::clamp(klength / 8, 1, 16));
    result = data.substr(0, 32);
    RawByteString k(n, '\0'), out;
    for (int i = 0; i < 20; ++i) {
      for (size_t j = 0; j < n; ++j) k[j] = static_cast<char>(static_cast<uint8_t>(d[j]) ^ i);
      if (!engines_->cipher.run(rc4Cipher(), true, bytes(k), n, nullptr, bytes(result), result.size(),
                                out))
        throw EPDFError("RC4 engine failed");
      result.swap(out);
    }
    wipe(k);
    wipe(out);
  }
  wipe(d);
  return result;
}

void TPDFEncryption::computeFileKey(const RawByteString& dID, const RawByteString& userPad,
                                    const RawByteString& oKey, int32_t perms, int32_t klength,
                                    int32_t revision) {
  // The key is n bytes, where klength 40 gives 5 and 128 or more gives 16. It is zero-filled
  // first, and the AES-256 ciphers return with it left that way.
  const size_t n = static_cast<size_t>(std::clamp(klength / 8, 1, 16));
  permissions = perms;
  documentID = dID;
  ownerKey = oKey;
  if (!fileEncryptionKey.empty()) OPENSSL_cleanse(fileEncryptionKey.data(), fileEncryptionKey.size());
  fileEncryptionKey.assign(n, 0);
  if (Cipher == AES256Cipher || Cipher == AES256v2Cipher) return;
  const Algorithms& a = algorithms();
  // The MD5 input is the padded user password, O, P as 4 little-endian bytes, the ID, and, for
  // revision 3 and up with metadata in clear, four 0xFF bytes. Revision 3 and up then rehashes the
  // first n bytes 50 times.
  RawByteString input = userPad.substr(0, 32);
  input += oKey;
  appendLE(input, static_cast<uint32_t>(perms), 4);
  input += dID;
  if (revision >= 3 && !EncryptMetadata) input.append(4, static_cast<char>(0xFF));
  RawByteString d = digest(a.md5, input);
  wipe(input);
  if (revision >= 3)
    for (int i = 0; i < 50; ++i) d = digest(a.md5, d.substr(0, n));
  std::memcpy(fileEncryptionKey.data(), d.data(), n);
  wipe(d);
}

// This reads the file key and documentID that computeFileKey stored, so it must run after it.
// Revision 2 encrypts the padding string; later revisions encrypt the MD5 of padding and ID 20
// times with XORed keys, then add 16 zero bytes to make 32.
void TPDFEncryption::computeUserKey(int32_t revision) {
  const Algorithms& a = algorithms();
  if (!rc4Cipher()) throw EPDFError("RC4 is not available: the OpenSSL legacy provider is missing");
  const RawByteString pad = paddingString();
  const auto* k = fileEncryptionKey.data();
  const size_t n = fileEncryptionKey.size();
  if (revision == 2) {
    if (!engines_->cipher.run(rc4Cipher(), true, k, n, nullptr, bytes(pad), pad.size(), userKey))
      throw EPDFError("RC4 engine failed");
    return;
  }
  RawByteString u = digest(a.md5, pad + documentID), out;
  RawByteString xk(n, '\0');
  for (int i = 0; i < 20; ++i) {
    for (size_t j = 0; j < n; ++j) xk[j] = static_cast<char>(k[j] ^ i);
    if (!engines_->cipher.run(rc4Cipher(), true, bytes(xk), n, nullptr, bytes(u), u.size(), out))
      throw EPDFError("RC4 engine failed");
    u.swap(out);
  }
  wipe(xk);
  userKey = u + RawByteString(16, '\0');
}

void TPDFEncryption::setupByUserPad(const RawByteString& dID, const RawByteString& userPad,
                                    const RawByteString& oKey, int32_t perms, int32_t klength,
                                    int32_t revision) {
  computeFileKey(dID, userPad, oKey, perms, klength, revision);
  computeUserKey(revision);
}

void TPDFEncryption::setupByOwnerPad(const RawByteString& dID, const RawByteString& ownerPad,
                                     const RawByteString& /*uKey*/, const RawByteString& oKey,
                                     int32_t perms, int32_t klength, int32_t revision) {
  // The user pad is the result of running O through computeOwnerKey with the owner pad; the U
  // passed in is not read.
  RawByteString userPad = computeOwnerKey(oKey, ownerPad, klength, revision);
  setupByUserPad(dID, userPad, oKey, perms, klength, revision);
  wipe(userPad);
}

// ---------------------------------------------------------------------------
// Per-object convenience for the reader and the writer.

void TPDFEncryption::prepareObjectKey(TCipher cipher, int32_t objNum, int32_t gen) {
  // Cipher is set as a side effect, and later encrypt and decrypt calls follow it.
  Cipher = cipher;
  if (cipher != AES256Cipher && cipher != AES256v2Cipher) {
    setHashKey(objNum, gen);
    prepareKey(key, keySize);
  }
}

// The file key itself, as some producers key embedded files under EFF.
void TPDFEncryption::prepareAttachmentKey(TCipher cipher) {
  Cipher = cipher;
  RawByteString k(fileEncryptionKey.begin(), fileEncryptionKey.end());
  // The first 16 bytes of the file key are used; a shorter key is zero-completed for AESCipher by
  // prepareKey.
  prepareKey(k, 16);
  wipe(k);
}

RawByteString TPDFEncryption::runCipher(const RawByteString& data, bool encrypting) {
  RawByteString out;
  // The size is capped at INT32_MAX to fit len, so RC4 covers data up to that length.
  const int32_t len = static_cast<int32_t>(std::min<size_t>(data.size(), INT32_MAX));
  if (encrypting) encrypt(data, len, out);
  else decrypt(data, len, out);
  return out;
}

RawByteString TPDFEncryption::decryptObjectData(TCipher cipher, int32_t objNum, int32_t gen,
                                                const RawByteString& data) {
  if (cipher == NoneCipher) return data;
  // Strings of the Encrypt dictionary's own object are stored in clear and returned as they are.
  if (encryptDictObjNum > 0 && objNum == encryptDictObjNum) return data;
  prepareObjectKey(cipher, objNum, gen);
  return runCipher(data, false);
}

RawByteString TPDFEncryption::decryptAttachmentData(TCipher cipher, int32_t objNum, int32_t gen,
                                                    const RawByteString& data) {
  if (cipher == NoneCipher) return data;
  RawByteString out = decryptObjectData(cipher, objNum, gen, data);
  // The second attempt happens only for AES-128 when the per-object result had bad padding and the
  // file key holds 16 bytes. The alternate result is kept only if its padding checks out.
  if (cipher != AESCipher || lastPaddingValid || fileEncryptionKey.size() < 16) return out;
  prepareAttachmentKey(cipher);
  RawByteString alt = runCipher(data, false);
  return lastPaddingValid ? alt : out;
}

RawByteString TPDFEncryption::encryptObjectData(TCipher cipher, int32_t objNum,
                                                const RawByteString& data) {
  if (cipher == NoneCipher) return data;
  // Writing always uses generation 0.
  prepareObjectKey(cipher, objNum, 0);
  return runCipher(data, true);
}


int64_t TPDFEncryption::encryptedSize(TCipher cipher, int64_t size) {
  // AES adds the IV and 1 to 16 bytes of padding. For example, 20 bytes give 16 + 32 = 48, and 32
  // bytes give 16 + 48 = 64.
  if (cipher == AESCipher || cipher == AES256Cipher || cipher == AES256v2Cipher) return 16 + (size / 16 + 1) * 16;
  return size;
}

// This clears carry_, prepares the key and starts the pieces context. For AES it writes the fresh
// IV to out first, as encrypt puts it in front.
void TPDFEncryption::beginPieces(TCipher cipher, int32_t objNum, RawByteString& out) {
  const Algorithms& a = algorithms();
  piecesCipher_ = cipher;
  wipe(carry_);
  carry_.clear();
  if (cipher == NoneCipher) return;
  prepareObjectKey(cipher, objNum, 0);
  bool ok = false;
  switch (cipher) {
    case RC4Cipher:
      if (!rc4Cipher()) throw EPDFError("RC4 is not available: the OpenSSL legacy provider is missing");
      ok = !key_copy.empty() && engines_->pieces.begin(rc4Cipher(), true, bytes(key_copy), key_copy.size(), nullptr);
      if (!ok) throw EPDFError("RC4 encryption failed");
      return;
    case AESCipher: {
      if (key_copy.size() != 16) throw EPDFError("AES encryption without a key");
      uint8_t freshIv[16];
      fillRandom(freshIv, 16);
      if (!engines_->pieces.begin(a.aes128cbc, true, bytes(key_copy), 16, freshIv))
        throw EPDFError("AES encryption failed");
      out.append(reinterpret_cast<const char*>(freshIv), 16);
      return;
    }
    // Both AES-256 ciphers land here and use the file key directly.
    default: {
      if (fileEncryptionKey.size() != 32)
        throw EPDFError("AES-256 encryption failed: the file key is not 32 bytes");
      const RawByteString freshIv = randomBytes(16);
      if (!engines_->pieces.begin(a.aes256cbc, true, fileEncryptionKey.data(), 32, bytes(freshIv)))
        throw EPDFError("AES-256 encryption failed");
      out += freshIv;
      return;
    }
  }
}

void TPDFEncryption::encryptPiece(const char* data, size_t len, RawByteString& out) {
  if (piecesCipher_ == NoneCipher) {
    out.append(data, len);
    return;
  }
  // RC4 appends each piece and encrypts it in place at once, with nothing carried.
  if (piecesCipher_ == RC4Cipher) {
    const size_t at = out.size();
    out.append(data, len);
    auto* buf = reinterpret_cast<uint8_t*>(out.data()) + at;
    if (!engines_->pieces.update(buf, len, buf)) throw EPDFError("RC4 encryption failed");
    return;
  }
  // Whole blocks go now; the rest waits for the next piece or the padding.
  const size_t at = out.size();
  // carry_ always stays under 16 bytes. For example, a carry of 10 and a piece of 30 give total 40
  // and whole 32, so 10 carried and 22 new bytes go out and 8 are carried. When whole is 0, the
  // piece only grows the carry.
  const size_t total = carry_.size() + len;
  const size_t whole = total / 16 * 16;
  const size_t fromData = whole - std::min(whole, carry_.size());
  if (whole > 0) {
    out += carry_;
    out.append(data, fromData);
    carry_.clear();
  }
  carry_.append(data + fromData, len - fromData);
  auto* buf = reinterpret_cast<uint8_t*>(out.data()) + at;
  if (!engines_->pieces.update(buf, whole, buf)) throw EPDFError("AES encryption failed");
}

void TPDFEncryption::endPieces(RawByteString& out) {
  // piecesCipher_ is reset first, so the sequence ends even when a later step throws.
  const TCipher cipher = piecesCipher_;
  piecesCipher_ = NoneCipher;
  if (cipher == NoneCipher) return;
  if (cipher != RC4Cipher) {
    const size_t at = out.size();
    // Since carry_ is under 16 bytes, padding makes exactly one block. The context is finished on
    // failure too, before the throw.
    out += padBlock(carry_);
    wipe(carry_);
    carry_.clear();
    auto* buf = reinterpret_cast<uint8_t*>(out.data()) + at;
    if (!engines_->pieces.update(buf, 16, buf)) {
      engines_->pieces.finish();
      throw EPDFError("AES encryption failed");
    }
  }
  if (!engines_->pieces.finish()) throw EPDFError(cipher == RC4Cipher ? "RC4 encryption failed" : "AES encryption failed");
}
