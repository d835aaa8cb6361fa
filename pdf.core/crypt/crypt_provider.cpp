#include "crypt_provider.h"

#include <atomic>
#include <mutex>
#include <new>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include "pdf_exception.h"

namespace crypt_detail {
namespace {

struct PrivateContext {
  OSSL_LIB_CTX* libctx = nullptr;
  Algorithms algs;
};

std::atomic<PrivateContext*> g_context{nullptr};
std::mutex g_contextMutex;

// True when OpenSSL's error queue (emptied here) tells of memory that ran out.
bool queueTellsOutOfMemory() {
  bool memory = false;
  for (unsigned long e; (e = ERR_get_error()) != 0;)
    if (ERR_GET_REASON(e) == ERR_R_MALLOC_FAILURE) memory = true;
  return memory;
}

void freeContext(PrivateContext* pc) {
  EVP_MD_free(pc->algs.md5);
  EVP_MD_free(pc->algs.sha256);
  EVP_MD_free(pc->algs.sha384);
  EVP_MD_free(pc->algs.sha512);
  EVP_CIPHER_free(pc->algs.rc4);
  EVP_CIPHER_free(pc->algs.aes128cbc);
  EVP_CIPHER_free(pc->algs.aes256cbc);
  OSSL_LIB_CTX_free(pc->libctx);
  delete pc;
}

// The context, made on first use. One that memory ran short for is not kept:
// that job fails as out of memory and the next one makes it again, so a
// moment of short memory never leaves an algorithm missing for the process.
PrivateContext* initContext() {
  ERR_clear_error();
  auto* pc = new PrivateContext;  // lives for the process
  pc->libctx = OSSL_LIB_CTX_new();
  if (pc->libctx) {
    // Loading any provider explicitly switches off the implicit default one,
    // so both are loaded. A missing legacy provider only costs RC4.
    OSSL_PROVIDER_load(pc->libctx, "legacy");
    OSSL_PROVIDER_load(pc->libctx, "default");
    pc->algs.md5 = EVP_MD_fetch(pc->libctx, "MD5", nullptr);
    pc->algs.sha256 = EVP_MD_fetch(pc->libctx, "SHA2-256", nullptr);
    pc->algs.sha384 = EVP_MD_fetch(pc->libctx, "SHA2-384", nullptr);
    pc->algs.sha512 = EVP_MD_fetch(pc->libctx, "SHA2-512", nullptr);
    pc->algs.rc4 = EVP_CIPHER_fetch(pc->libctx, "RC4", nullptr);
    pc->algs.aes128cbc = EVP_CIPHER_fetch(pc->libctx, "AES-128-CBC", nullptr);
    pc->algs.aes256cbc = EVP_CIPHER_fetch(pc->libctx, "AES-256-CBC", nullptr);
  }
  if (!pc->libctx || queueTellsOutOfMemory()) {
    freeContext(pc);
    throw std::bad_alloc();
  }
  return pc;
}

PrivateContext& context() {
  if (PrivateContext* pc = g_context.load(std::memory_order_acquire)) return *pc;
  std::lock_guard<std::mutex> lock(g_contextMutex);
  if (!g_context.load(std::memory_order_relaxed)) g_context.store(initContext(), std::memory_order_release);
  return *g_context.load(std::memory_order_relaxed);
}

// A primitive that failed for want of memory raises it as such: it is never
// a failed primitive, an unavailable algorithm or a wrong password.
bool primitiveFailed() {
  if (queueTellsOutOfMemory()) throw std::bad_alloc();
  return false;
}

}  // namespace

const Algorithms& algorithms() { return context().algs; }

std::string digest(const EVP_MD* md, const void* data, size_t len) {
  if (!md) throw EPDFError("Hash algorithm not available in the crypto library");
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  if (EVP_Digest(data, len, out, &outLen, md, nullptr) != 1) {
    primitiveFailed();
    throw EPDFError("Hash computation failed");
  }
  return std::string(reinterpret_cast<char*>(out), outLen);
}

void fillRandom(uint8_t* out, size_t len) {
  if (len == 0) return;
  OSSL_LIB_CTX* ctx = context().libctx;
  // A null context would mean the process-wide one, which is not ours to use.
  if (!ctx || RAND_bytes_ex(ctx, out, len, 0) != 1) {
    primitiveFailed();
    throw EPDFError("Random number generator failed");
  }
}

CipherContext::CipherContext() : ctx_(EVP_CIPHER_CTX_new()) {
  if (!ctx_) throw std::bad_alloc();  // allocation is all a new context does
}
CipherContext::~CipherContext() { EVP_CIPHER_CTX_free(ctx_); }

bool CipherContext::run(const EVP_CIPHER* cipher, bool encrypt, const uint8_t* key,
                        size_t keyLen, const uint8_t* iv, const uint8_t* in, size_t inLen,
                        std::string& out) {
  out.resize(inLen);
  if (run(cipher, encrypt, key, keyLen, iv, in, inLen, reinterpret_cast<uint8_t*>(out.data())))
    return true;
  wipe(out);
  out.clear();
  return false;
}

bool CipherContext::run(const EVP_CIPHER* cipher, bool encrypt, const uint8_t* key,
                        size_t keyLen, const uint8_t* iv, const uint8_t* in, size_t inLen,
                        uint8_t* out) {
  if (!begin(cipher, encrypt, key, keyLen, iv)) {
    if (ctx_) EVP_CIPHER_CTX_reset(ctx_);
    return false;
  }
  const bool ok = update(in, inLen, out);
  return finish() && ok;
}

bool CipherContext::begin(const EVP_CIPHER* cipher, bool encrypt, const uint8_t* key, size_t keyLen,
                          const uint8_t* iv) {
  if (!ctx_ || !cipher || !key) return primitiveFailed();
  const int enc = encrypt ? 1 : 0;
  const bool stream = EVP_CIPHER_get_mode(cipher) == EVP_CIPH_STREAM_CIPHER;
  if (stream) {
    if (keyLen == 0 || keyLen > 256) return primitiveFailed();
    // The key length must be set between a cipher-only and a key-only init.
    if (EVP_CipherInit_ex2(ctx_, cipher, nullptr, nullptr, enc, nullptr) != 1) return primitiveFailed();
    if (EVP_CIPHER_CTX_set_key_length(ctx_, static_cast<int>(keyLen)) != 1) return primitiveFailed();
    if (EVP_CipherInit_ex2(ctx_, nullptr, key, nullptr, enc, nullptr) != 1) return primitiveFailed();
  } else {
    // EVP reads a fixed number of key and IV bytes from the pointers.
    if (static_cast<int>(keyLen) != EVP_CIPHER_get_key_length(cipher) || !iv) return primitiveFailed();
    if (EVP_CipherInit_ex2(ctx_, cipher, key, iv, enc, nullptr) != 1) return primitiveFailed();
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
  }
  return true;
}

bool CipherContext::update(const uint8_t* in, size_t inLen, uint8_t* out) {
  if (!ctx_) return primitiveFailed();
  if (EVP_CIPHER_CTX_get_block_size(ctx_) > 1 && inLen % 16 != 0) return primitiveFailed();
  // EVP takes int lengths; feed large inputs in chunks.
  size_t done = 0;
  bool ok = true;
  int n = 0;
  while (done < inLen && ok) {
    size_t chunk = inLen - done;
    if (chunk > (1u << 30)) chunk = 1u << 30;
    ok = EVP_CipherUpdate(ctx_, out + done, &n, in + done, static_cast<int>(chunk)) == 1 &&
         static_cast<size_t>(n) == chunk;
    done += chunk;
  }
  return ok || primitiveFailed();
}

bool CipherContext::finish() {
  if (!ctx_) return primitiveFailed();
  // With padding off and whole blocks nothing is left for the final call.
  unsigned char tail[32];
  int n = 0;
  const bool ok = EVP_CipherFinal_ex(ctx_, tail, &n) == 1 && n == 0;
  EVP_CIPHER_CTX_reset(ctx_);  // wipes the key schedule
  return ok || primitiveFailed();
}

CipherContext& threadCipherContext() {
  thread_local CipherContext ctx;
  return ctx;
}

void wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

}  // namespace crypt_detail
