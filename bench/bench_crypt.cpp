// Cost of opening protected files (password checks and key derivation) and
// of decrypting stream data.
#include <benchmark/benchmark.h>

#include "pdf_crypt.h"
#include "pdf_types.h"

namespace {

// Everything a reader needs to open the file: the encryption dictionary's facts and the document
// ID. Both are taken from one writer setup, so every opening in a benchmark works on the same
// input.
struct Prepared {
  TEncryptDictFacts facts;
  RawByteString id;
};

// Sets up the encryption with both passwords through a writer, then reads its dictionary back into
// facts. The dictionary is freed afterwards, so only the facts and ID copied into Prepared outlive
// the call.
Prepared prepare(TCipher cipher, int32_t klength, int32_t revision) {
  TPDFEncryption w;
  w.Cipher = cipher;
  w.setupEncryptionParams("user password", "owner password", "", klength, revision);
  TPDFDictionary* d = w.getEncryptionDictionary();
  Prepared p;
  readEncryptDictFacts(d, p.facts);
  p.id = w.documentID;
  freePDFObject(d);
  return p;
}

void BM_OpenR6User(benchmark::State& state) {
  const Prepared p = prepare(AES256v2Cipher, 256, 6);
  for (auto _ : state) {
    // A new TPDFEncryption on each pass, so no state from an earlier opening carries into the
    // timed one.
    TPDFEncryption r;
    benchmark::DoNotOptimize(r.openWithPassword(p.facts, p.id, "user password"));
  }
}
BENCHMARK(BM_OpenR6User)->Unit(benchmark::kMillisecond);

void BM_OpenR6Owner(benchmark::State& state) {
  const Prepared p = prepare(AES256v2Cipher, 256, 6);
  for (auto _ : state) {
    TPDFEncryption r;
    benchmark::DoNotOptimize(r.openWithPassword(p.facts, p.id, "owner password"));
  }
}
BENCHMARK(BM_OpenR6Owner)->Unit(benchmark::kMillisecond);

void BM_OpenR4Owner(benchmark::State& state) {
  const Prepared p = prepare(AESCipher, 128, 4);
  for (auto _ : state) {
    TPDFEncryption r;
    benchmark::DoNotOptimize(r.openWithPassword(p.facts, p.id, "owner password"));
  }
}
BENCHMARK(BM_OpenR4Owner)->Unit(benchmark::kMicrosecond);

void BM_DecryptStream(benchmark::State& state) {
  const TCipher cipher = static_cast<TCipher>(state.range(0));
  TPDFEncryption e;
  e.Cipher = cipher;
  // Key length and revision follow the cipher: AESCipher gives 128 and 4, RC4Cipher gives 128 and
  // 3, and any other cipher (here AES256Cipher) gives 256 and 6.
  e.setupEncryptionParams("u", "o", "", cipher == AESCipher ? 128 : cipher == RC4Cipher ? 128 : 256,
                          cipher == AESCipher ? 4 : cipher == RC4Cipher ? 3 : 6);
  const RawByteString plain(1 << 20, 'x');
  // One MiB is encrypted once, outside the loop, as object 5. The loop then times decryption only,
  // with the same object number, and the byte count is 1 << 20 = 1,048,576 per pass.
  const RawByteString data = e.encryptObjectData(cipher, 5, plain);
  for (auto _ : state) benchmark::DoNotOptimize(e.decryptObjectData(cipher, 5, 0, data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
// Each Arg is a cipher enum value, cast back to TCipher from state.range(0).
BENCHMARK(BM_DecryptStream)->Arg(RC4Cipher)->Arg(AESCipher)->Arg(AES256Cipher);

}  // namespace

BENCHMARK_MAIN();
