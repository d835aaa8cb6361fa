// Helpers of the security-handler tests: independent OpenSSL calls (a
// library context of the tests' own), hex, running qpdf, and a small parser
// for the object text that qpdf prints.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "pdf_crypt.h"
#include "pdf_types.h"

// Readable test output.
inline void PrintTo(TPasswordMatch m, std::ostream* os) {
  static const char* names[] = {"Owner", "User", "EmptyUser", "Attachments", "None"};
  *os << names[static_cast<int>(m)];
}
inline void PrintTo(TEncryptDictStatus s, std::ostream* os) {
  static const char* names[] = {"Ok", "UnknownRevision", "IllegalLength", "UnknownCryptFilter"};
  *os << names[static_cast<int>(s)];
}

namespace crypt_test {

std::string hex(const std::string& bytes);
std::string unhex(const std::string& hexText);

// One-shot primitives computed without the engine.
std::string md5(const std::string& data);
std::string sha256(const std::string& data);
// `name` is an OpenSSL cipher name ("RC4", "AES-128-CBC", "AES-256-ECB").
std::string cipher(const char* name, bool encrypt, const std::string& key, const std::string& iv,
                   const std::string& data);
bool testRc4Available();

// Runs a shell command; returns its exit status and stdout.
int run(const std::string& command, std::string* out = nullptr);
bool haveQpdf();
std::string shellQuote(const std::string& s);
std::string tempDir();  // per test program, created on first use

// Writes a one-page PDF whose content stream is `content` (uncompressed) and
// whose Info dictionary has the given Title.
void writeSimplePdf(const std::string& path, const std::string& content, const std::string& title);

// The Encrypt dictionary, the first ID element and the file key of an
// encrypted file, as qpdf sees them with `password`.
struct QpdfEncryption {
  bool ok = false;
  std::string error;
  TPDFDictionary* encrypt = nullptr;  // owned by the struct
  std::string id0;
  std::string fileKeyHex;
  int encryptObjNum = -1;
  QpdfEncryption() = default;
  QpdfEncryption(const QpdfEncryption&) = delete;
  QpdfEncryption& operator=(const QpdfEncryption&) = delete;
  ~QpdfEncryption();
};
void readWithQpdf(const std::string& path, const std::string& password, QpdfEncryption& out);

// Parses one object in PDF syntax (dictionaries, arrays, names, strings,
// numbers, booleans, null, references). Returns nullptr on a syntax error.
TPDFObject* parseObject(const std::string& text);

}  // namespace crypt_test
