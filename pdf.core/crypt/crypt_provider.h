// Access to OpenSSL libcrypto through a library context private to the
// engine. Our code runs inside other programs' processes, so it must neither
// load providers into nor read the configuration of the default context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <openssl/evp.h>

namespace crypt_detail {

// Algorithms of the default provider, fetched once from the private context.
struct Algorithms {
  EVP_MD* md5 = nullptr;
  EVP_MD* sha256 = nullptr;
  EVP_MD* sha384 = nullptr;
  EVP_MD* sha512 = nullptr;
  EVP_CIPHER* aes128cbc = nullptr;
  EVP_CIPHER* aes256cbc = nullptr;
};

// Thread-safe; the context and the algorithms are made at the first need and
// live until the process ends. Throws std::bad_alloc when libcrypto cannot
// make them (then the next call tries again).
const Algorithms& algorithms();

// RC4, from the "legacy" provider, which is loaded at the first call only:
// jobs that meet no RC4 never load it. nullptr when the provider is not
// installed; std::bad_alloc when it could not be loaded for want of memory.
const EVP_CIPHER* rc4Cipher();

// One-shot digest; throws EPDFError when the algorithm is unavailable.
std::string digest(const EVP_MD* md, const void* data, size_t len);
inline std::string digest(const EVP_MD* md, const std::string& data) {
  return digest(md, data.data(), data.size());
}

// Strong random bytes from the private context; throws EPDFError on failure.
void fillRandom(uint8_t* out, size_t len);

// Owns one EVP cipher context that is reused for every operation, so that
// repeated calls (the revision 6 hash runs at least 64 AES passes) do not
// allocate a context each time.
class CipherContext {
 public:
  CipherContext();
  ~CipherContext();
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;

  // Runs `cipher` over `in` with padding off. `key` must have exactly the
  // cipher's key length except for RC4, whose length is set from `keyLen`
  // (1..256). `iv` may be nullptr for RC4. Returns false when the engine
  // refuses (bad sizes, partial block); `out` is then unspecified.
  bool run(const EVP_CIPHER* cipher, bool encrypt, const uint8_t* key, size_t keyLen,
           const uint8_t* iv, const uint8_t* in, size_t inLen, std::string& out);
  // The same into `out`, which has room for `inLen` bytes (padding is off,
  // so the output never grows); `out` may equal `in`.
  bool run(const EVP_CIPHER* cipher, bool encrypt, const uint8_t* key, size_t keyLen,
           const uint8_t* iv, const uint8_t* in, size_t inLen, uint8_t* out);
  // The same in pieces: begin, then update with each piece (whole blocks
  // for a block cipher; `out` has room for inLen bytes and may equal `in`),
  // then finish, which also wipes the key schedule. False when the engine
  // refuses a step.
  bool begin(const EVP_CIPHER* cipher, bool encrypt, const uint8_t* key, size_t keyLen, const uint8_t* iv);
  bool update(const uint8_t* in, size_t inLen, uint8_t* out);
  bool finish();

 private:
  EVP_CIPHER_CTX* ctx_;
};

// A context per thread for the free functions (hashR6, aes256*); made by the
// thread's first call (std::bad_alloc without memory for it).
CipherContext& threadCipherContext();

// Overwrites a secret before its memory is released.
void wipe(std::string& s);

}  // namespace crypt_detail
