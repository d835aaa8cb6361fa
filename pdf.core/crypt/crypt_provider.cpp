#include "crypt_provider.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include <sys/random.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include "pdf_exception.h"
#include "thread_slot.h"

namespace crypt_detail {
namespace {

struct PrivateContext {
  OSSL_LIB_CTX* libctx = nullptr;
  Algorithms algs;
};

// Made at the first need, kept for the process.
std::mutex g_mutex;
PrivateContext* g_context = nullptr;
// RC4 from the legacy provider, loaded only by a job that meets RC4.
enum class LegacyState { NotTried, Loaded, Missing };
LegacyState g_legacy = LegacyState::NotTried;
EVP_CIPHER* g_rc4 = nullptr;

// Whether what libcrypto just refused was for want of memory, as far as its
// error queue tells (allocations that fail inside it do not always say so).
bool cryptoOutOfMemory() {
  bool memory = false;
  for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error())
    memory = memory || ERR_GET_REASON(e) == (ERR_R_MALLOC_FAILURE & ERR_REASON_MASK);
  return memory;
}

// Why the legacy provider could not be loaded, from the loader's own error
// (the text the system's loader gave, which names the module file): Missing
// when the module is not there or is no module; Memory when the loader ran
// out of it; Machine when the system refused to open, map or read a module
// that is there (reason then holds the loader's text).
enum class LoadFailure { Missing, Memory, Machine };
LoadFailure providerLoadFailure(std::string& reason) {
  const std::string noFile = std::strerror(ENOENT);
  const std::string noFolder = std::strerror(ENOTDIR);
  const std::string noMemory = std::strerror(ENOMEM);
  bool loaderFailed = false, memory = false;
  for (;;) {
    const char* data = nullptr;
    int flags = 0;
    const unsigned long e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
    if (e == 0) break;
    if (ERR_GET_LIB(e) != ERR_LIB_DSO) continue;
    if (ERR_GET_REASON(e) == (ERR_R_MALLOC_FAILURE & ERR_REASON_MASK)) {
      memory = true;
      continue;
    }
    loaderFailed = true;
    const std::string text = data && (flags & ERR_TXT_STRING) ? data : "";
    // The system's loader says "<file>: cannot open shared object file:
    // <reason>", "cannot read file data: <reason>", "failed to map segment
    // from shared object" and the like for what the system refused; any
    // other text (a file that is no module of this machine) is a module
    // missing, as is a file that is not there.
    const bool refused = text.find("cannot open shared object file: ") != std::string::npos ||
                         text.find("cannot read file data: ") != std::string::npos ||
                         text.find("cannot stat shared object: ") != std::string::npos ||
                         text.find("failed to map segment") != std::string::npos;
    if (!refused || text.ends_with(noFile) || text.ends_with(noFolder)) continue;
    if (text.ends_with(noMemory)) {
      memory = true;
    } else if (reason.empty()) {
      // OpenSSL puts "filename(<file>): " before the loader's text, which
      // names the file itself.
      const size_t cut = text.starts_with("filename(") ? text.find("): ") : std::string::npos;
      reason = cut == std::string::npos ? text : text.substr(cut + 3);
    }
  }
  if (memory) return LoadFailure::Memory;
  if (!reason.empty()) return LoadFailure::Machine;
  return loaderFailed ? LoadFailure::Missing : LoadFailure::Memory;
}

void freeContext(PrivateContext* pc) {
  if (!pc) return;
  EVP_MD_free(pc->algs.md5);
  EVP_MD_free(pc->algs.sha256);
  EVP_MD_free(pc->algs.sha384);
  EVP_MD_free(pc->algs.sha512);
  EVP_CIPHER_free(pc->algs.aes128cbc);
  EVP_CIPHER_free(pc->algs.aes256cbc);
  OSSL_LIB_CTX_free(pc->libctx);
  delete pc;
}

// The context with the default provider, which is built into libcrypto:
// nothing of it can be missing, so a step that fails ran out of memory. Such
// a failure is the job's and is not kept: the next job tries again.
PrivateContext& context() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_context) return *g_context;
  auto* pc = new PrivateContext;
  pc->libctx = OSSL_LIB_CTX_new();
  // Loading a provider explicitly switches off the implicit default one, so
  // the default provider is loaded by name (the legacy one may come later).
  bool ok = pc->libctx && OSSL_PROVIDER_load(pc->libctx, "default");
  if (ok) {
    pc->algs.md5 = EVP_MD_fetch(pc->libctx, "MD5", nullptr);
    pc->algs.sha256 = EVP_MD_fetch(pc->libctx, "SHA2-256", nullptr);
    pc->algs.sha384 = EVP_MD_fetch(pc->libctx, "SHA2-384", nullptr);
    pc->algs.sha512 = EVP_MD_fetch(pc->libctx, "SHA2-512", nullptr);
    pc->algs.aes128cbc = EVP_CIPHER_fetch(pc->libctx, "AES-128-CBC", nullptr);
    pc->algs.aes256cbc = EVP_CIPHER_fetch(pc->libctx, "AES-256-CBC", nullptr);
    const Algorithms& a = pc->algs;
    ok = a.md5 && a.sha256 && a.sha384 && a.sha512 && a.aes128cbc && a.aes256cbc;
  }
  if (!ok) {
    ERR_clear_error();
    freeContext(pc);
    throw std::bad_alloc();
  }
  g_context = pc;
  return *pc;
}

// A cipher step that libcrypto refused for arguments already checked: the
// ciphers are its own, so only a want of memory makes one fail (its error
// queue does not always say so). Never a failed primitive or a wrong password.
[[noreturn]] void cipherStepFailed() {
  ERR_clear_error();
  throw std::bad_alloc();
}

}  // namespace

const Algorithms& algorithms() { return context().algs; }

const EVP_CIPHER* rc4Cipher() {
  PrivateContext& pc = context();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_legacy != LegacyState::NotTried) return g_rc4;
  ERR_clear_error();
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(pc.libctx, "legacy");
  EVP_CIPHER* rc4 = legacy ? EVP_CIPHER_fetch(pc.libctx, "RC4", nullptr) : nullptr;
  if (!rc4) {
    // A provider that is not installed stays missing for the process; a
    // module the system could not open or read, or any other failure to load
    // it or to fetch from it (which ran out of memory), is the job's failure
    // of the machine, and tried again later.
    std::string reason;
    const LoadFailure why = legacy ? LoadFailure::Memory : providerLoadFailure(reason);
    if (legacy) OSSL_PROVIDER_unload(legacy);
    ERR_clear_error();
    if (why == LoadFailure::Memory) throw std::bad_alloc();
    if (why == LoadFailure::Machine)
      throw EPDFSystemError("The OpenSSL legacy provider, which RC4 needs, cannot be loaded: " + reason);
    g_legacy = LegacyState::Missing;
    return nullptr;
  }
  g_rc4 = rc4;
  g_legacy = LegacyState::Loaded;
  return g_rc4;
}

std::string digest(const EVP_MD* md, const void* data, size_t len) {
  if (!md) throw EPDFError("Hash algorithm not available in the crypto library");
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  // The digests come from the built-in provider: only a want of memory
  // makes one fail.
  if (EVP_Digest(data, len, out, &outLen, md, nullptr) != 1) {
    ERR_clear_error();
    throw std::bad_alloc();
  }
  return std::string(reinterpret_cast<char*>(out), outLen);
}

void fillRandom(uint8_t* out, size_t len) {
  if (len == 0) return;
  OSSL_LIB_CTX* ctx = context().libctx;
  // A null context would mean the process-wide one, which is not ours to use.
  ERR_clear_error();
  if (!ctx || RAND_bytes_ex(ctx, out, len, 0) != 1) {
    // The generator fails for want of memory (its allocations do not always
    // say so) or of the system's entropy: while the system still gives
    // random bytes, it was memory.
    unsigned char probe[16];
    if (cryptoOutOfMemory() || ::getrandom(probe, sizeof probe, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof probe))
      throw std::bad_alloc();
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
  if (!ctx_ || !cipher || !key) return false;
  const int enc = encrypt ? 1 : 0;
  const bool stream = EVP_CIPHER_get_mode(cipher) == EVP_CIPH_STREAM_CIPHER;
  if (stream) {
    if (keyLen == 0 || keyLen > 256) return false;
    // The key length must be set between a cipher-only and a key-only init.
    if (EVP_CipherInit_ex2(ctx_, cipher, nullptr, nullptr, enc, nullptr) != 1) cipherStepFailed();
    if (EVP_CIPHER_CTX_set_key_length(ctx_, static_cast<int>(keyLen)) != 1) cipherStepFailed();
    if (EVP_CipherInit_ex2(ctx_, nullptr, key, nullptr, enc, nullptr) != 1) cipherStepFailed();
  } else {
    // EVP reads a fixed number of key and IV bytes from the pointers.
    if (static_cast<int>(keyLen) != EVP_CIPHER_get_key_length(cipher) || !iv) return false;
    if (EVP_CipherInit_ex2(ctx_, cipher, key, iv, enc, nullptr) != 1) cipherStepFailed();
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
  }
  return true;
}

bool CipherContext::update(const uint8_t* in, size_t inLen, uint8_t* out) {
  if (!ctx_) return false;
  if (EVP_CIPHER_CTX_get_block_size(ctx_) > 1 && inLen % 16 != 0) return false;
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
  if (!ok) cipherStepFailed();
  return true;
}

bool CipherContext::finish() {
  if (!ctx_) return false;
  // With padding off and whole blocks nothing is left for the final call.
  unsigned char tail[32];
  int n = 0;
  const bool ok = EVP_CipherFinal_ex(ctx_, tail, &n) == 1 && n == 0;
  EVP_CIPHER_CTX_reset(ctx_);  // wipes the key schedule
  if (!ok) cipherStepFailed();
  return true;
}

CipherContext& threadCipherContext() {
  static ThreadSlot<CipherContext> slot;
  return slot.obtain();
}

void wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

}  // namespace crypt_detail
