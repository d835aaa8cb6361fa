/*
 * Provides the crypt tests with reference results that do not come from the engine under test.
 * Digests and ciphers run in a private OpenSSL library context that has the legacy and default
 * providers loaded. hex and unhex convert between bytes and text, and run, haveQpdf and shellQuote
 * drive the qpdf command line. readWithQpdf chains three qpdf calls (trailer, Encrypt object, key)
 * and uses Parser to turn qpdf's printed objects into TPDFObject trees, which the caller frees
 * with freePDFObject. tempDir and writeSimplePdf prepare input files in one directory that is
 * removed at program exit.
 */
#include "crypt_test_support.h"
#include "raw_pdf.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace crypt_test {
namespace {

// The context is built once, on the first call, and kept for the whole run. Loading legacy makes
// RC4 fetchable here. The load results are not checked, so a missing provider only shows up later
// as a failed fetch.
OSSL_LIB_CTX* testContext() {
  static OSSL_LIB_CTX* ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(c, "legacy");
    OSSL_PROVIDER_load(c, "default");
    return c;
  }();
  return ctx;
}

// The digest is fetched from the test context on each call. The result is the raw digest, for
// example 16 bytes for MD5 and 32 for SHA2-256.
std::string mdDigest(const char* name, const std::string& data) {
  EVP_MD* md = EVP_MD_fetch(testContext(), name, nullptr);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  EVP_MD_free(md);
  return std::string(reinterpret_cast<char*>(out), n);
}

}  // namespace

// Two lower-case characters per byte, high nibble first: byte 0xA5 becomes "a5".
std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Characters that are not hex digits, such as spaces, are skipped, so digits pair up across them.
// hi holds the pending high nibble, or -1 when none is pending.
std::string unhex(const std::string& h) {
  std::string out;
  int hi = -1;
  for (char c : h) {
    int v = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out += static_cast<char>(hi * 16 + v);
      hi = -1;
    }
  }
  // An odd number of digits pads the last nibble with zero: "abc" gives 0xab 0xc0.
  if (hi >= 0) out += static_cast<char>(hi * 16);
  return out;
}

std::string md5(const std::string& data) { return mdDigest("MD5", data); }
std::string sha256(const std::string& data) { return mdDigest("SHA2-256", data); }

bool testRc4Available() {
  EVP_CIPHER* c = EVP_CIPHER_fetch(testContext(), "RC4", nullptr);
  EVP_CIPHER_free(c);
  return c != nullptr;
}

// Runs a whole operation with padding switched off. For block ciphers the data must therefore fill
// whole blocks, and callers pass data that is already padded. An unknown cipher name returns the
// text "<no cipher>".
std::string cipher(const char* name, bool encrypt, const std::string& key, const std::string& iv,
                   const std::string& data) {
  EVP_CIPHER* c = EVP_CIPHER_fetch(testContext(), name, nullptr);
  if (!c) return "<no cipher>";
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  // The first init binds the cipher without a key, so the key length can be set before the key
  // arrives. RC4 needs this for keys such as the 5-byte ones in the tests.
  EVP_CipherInit_ex2(ctx, c, nullptr, nullptr, encrypt, nullptr);
  EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
  // An empty iv passes null, which is what RC4 and ECB modes expect.
  EVP_CipherInit_ex2(ctx, nullptr, k,
                     iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()),
                     encrypt, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // The buffer leaves room for both the update and the final output, and resize then trims it to
  // n1 + n2 bytes.
  std::string out(data.size() + 32, '\0');
  int n1 = 0, n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  EVP_CipherUpdate(ctx, o, &n1, reinterpret_cast<const unsigned char*>(data.data()),
                   static_cast<int>(data.size()));
  EVP_CipherFinal_ex(ctx, o + n1, &n2);
  out.resize(static_cast<size_t>(n1 + n2));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  return out;
}

// All of stdout is read before pclose, so the child cannot block on a full pipe. The result is the
// exit code, or -1 when the pipe fails or the command did not exit normally. out is filled even
// when the status is nonzero.
int run(const std::string& command, std::string* out) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveQpdf() {
  // Checked once per program, and the result is reused by every later test.
  static const bool have = run("qpdf --version >/dev/null 2>&1") == 0;
  return have;
}

// Wraps the text in single quotes and turns each quote into '\'' (close, escaped quote, reopen),
// so it's becomes 'it'\''s' and every byte reaches the command literally.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

namespace {
// Removed with everything in it when the test program ends.
struct TempDir {
  std::string path;
  // mkdtemp fills in the X's in place. On failure, path stays empty and the destructor removes
  // nothing.
  TempDir() {
    std::string pattern = "/tmp/jt_crypt_test_XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal at exit from throwing out of the destructor.
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};
}  // namespace

// The static's destructor removes the directory at exit. If creation failed, the tests fall back
// to /tmp itself.
std::string tempDir() {
  static TempDir dir;
  return dir.path.empty() ? std::string("/tmp") : dir.path;
}

// The references 2 0 R to 5 0 R and the trailer's /Root 1 0 R /Info 6 0 R assume the objects are
// numbered 1 to 6 in list order, so the list must not be reordered. title goes into a literal
// string as is.
void writeSimplePdf(const std::string& path, const std::string& content, const std::string& title) {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title (" + title + ") /Producer (crypt test) >>"};
  std::string out = rawPdfText(objs, "%PDF-1.4\n", " /Root 1 0 R /Info 6 0 R");
  std::ofstream(path, std::ios::binary) << out;
}

// ---------------------------------------------------------------------------
namespace {

// Recursive-descent reader over a borrowed string, which must outlive the parser. i is the read
// position and depth is the current nesting level.
struct Parser {
  const std::string& s;
  size_t i = 0;
  int depth = 0;

  static bool delim(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
  }
  static bool space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
  }
  void skip() {
    while (i < s.size() && space(s[i])) ++i;
  }
  std::string word() {
    size_t b = i;
    while (i < s.size() && !space(s[i]) && !delim(s[i])) ++i;
    return s.substr(b, i - b);
  }
  TPDFObject* parse() {
    // Nesting beyond 100 levels fails like a syntax error, so input such as a long run of [ cannot
    // exhaust the stack.
    if (++depth > 100) return nullptr;
    TPDFObject* r = parseInner();
    --depth;
    return r;
  }
  TPDFObject* parseInner() {
    skip();
    if (i >= s.size()) return nullptr;
    const char c = s[i];
    // << must be tested before the single <, because both dictionaries and hex strings start with
    // <.
    if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
      i += 2;
      TPDFDictionary* d = TPDFDictionary::createDictionary();
      for (;;) {
        skip();
        if (i + 1 < s.size() && s[i] == '>' && s[i + 1] == '>') {
          i += 2;
          return d;
        }
        // Every entry must start with a name key. Running out of input before >> also ends up
        // here, and the partial dictionary is freed.
        if (i >= s.size() || s[i] != '/') {
          freePDFObject(d);
          return nullptr;
        }
        ++i;
        std::string key = word();
        TPDFObject* v = parse();
        if (!v) {
          freePDFObject(d);
          return nullptr;
        }
        d->addItem(key, v);
      }
    }
    if (c == '<') {
      // A hex string runs to the first >, and unhex drops any whitespace inside it. It is created
      // with the flag set, unlike literal strings.
      size_t e = s.find('>', i);
      if (e == std::string::npos) return nullptr;
      std::string v = unhex(s.substr(i + 1, e - i - 1));
      i = e + 1;
      return TPDFString::createString(v, true);
    }
    if (c == '(') {
      std::string v;
      int nest = 0;
      ++i;
      // nest counts unescaped inner parentheses, so (a(b)c) keeps "(b)". A string with no closing
      // parenthesis takes the rest of the input.
      while (i < s.size()) {
        char ch = s[i++];
        if (ch == '\\' && i < s.size()) {
          char e = s[i++];
          switch (e) {
            case 'n': v += '\n'; break;
            case 'r': v += '\r'; break;
            case 't': v += '\t'; break;
            case 'b': v += '\b'; break;
            case 'f': v += '\f'; break;
            // A backslash before an end of line joins the lines, and the pair adds nothing. For CR
            // LF, the LF is consumed too.
            case '\r': if (i < s.size() && s[i] == '\n') ++i; break;
            case '\n': break;
            default:
              // Up to three octal digits are read: \101 gives 65. Larger values such as \777 (511)
              // are cut to 8 bits by the char cast.
              if (e >= '0' && e <= '7') {
                int val = e - '0';
                for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k)
                  val = val * 8 + (s[i++] - '0');
                v += static_cast<char>(val);
              } else {
                v += e;
              }
          }
          continue;
        }
        if (ch == '(') ++nest;
        // nest-- tests the old value. At zero, this ) closes the string; otherwise it closes an
        // inner pair and is kept.
        if (ch == ')' && nest-- == 0) break;
        v += ch;
      }
      return TPDFString::createString(v, false);
    }
    if (c == '/') {
      ++i;
      return TPDFName::createName(word());
    }
    if (c == '[') {
      ++i;
      TPDFArray* a = TPDFArray::createArray();
      for (;;) {
        skip();
        if (i < s.size() && s[i] == ']') {
          ++i;
          return a;
        }
        TPDFObject* v = parse();
        if (!v) {
          freePDFObject(a);
          return nullptr;
        }
        a->addItem(v);
      }
    }
    std::string w = word();
    if (w.empty()) return nullptr;
    if (w == "true" || w == "false") return TPDFBoolean::createBoolean(w == "true");
    if (w == "null") return TPDFNull::createNull();
    // "n g R" is a reference.
    size_t save = i;
    // Looks ahead for "g R". Without it, i rolls back to save so the next token is read again. In
    // [1 2 3], after 1 the lookahead reads 2, sees 3 instead of R, and rewinds.
    skip();
    std::string g = word();
    skip();
    if (!g.empty() && i < s.size() && s[i] == 'R' &&
        w.find_first_not_of("0123456789") == std::string::npos &&
        g.find_first_not_of("0123456789") == std::string::npos) {
      ++i;
      // Only the object number is kept. The generation is checked to be all digits and then
      // dropped.
      TPDFIndirectObject* r = TPDFIndirectObject::createIndirect(std::stoi(w));
      return r;
    }
    i = save;
    // A dot makes the word a real. For a word that is not a number, stod or stoll throws, and
    // parseObject turns that into nullptr.
    if (w.find('.') != std::string::npos) return TPDFNumber::createRealNumber(std::stod(w));
    return TPDFNumber::createNumber(static_cast<int64_t>(std::stoll(w)));
  }
};

}  // namespace

// Parses only the first object, and any text after it is ignored. The caller owns the result.
TPDFObject* parseObject(const std::string& text) {
  Parser p{text};
  try {
    return p.parse();
  } catch (const std::exception&) {
    return nullptr;
  }
}

QpdfEncryption::~QpdfEncryption() { freePDFObject(encrypt); }

// Runs qpdf three times with the same password. The trailer gives the Encrypt object number and
// ID, the Encrypt object is parsed into out.encrypt, and the key listing fills fileKeyHex. ok is
// set once the first two steps succeed; the key may still be empty.
void readWithQpdf(const std::string& path, const std::string& password, QpdfEncryption& out) {
  const std::string pw = "--password=" + shellQuote(password) + " ";
  std::string trailer;
  // Fails only when the status is nonzero and there is also no output, since qpdf can exit with a
  // warning status and still print the trailer.
  if (run("qpdf " + pw + "--show-object=trailer " + shellQuote(path) + " 2>/dev/null", &trailer) !=
          0 &&
      trailer.empty()) {
    out.error = "qpdf cannot read the trailer";
    return;
  }
  const size_t enc = trailer.find("/Encrypt ");
  // enc + 9 is the character right after "/Encrypt ". Only a digit there, as in /Encrypt 5 0 R, is
  // accepted; an inline dictionary is rejected.
  if (enc == std::string::npos || !isdigit(static_cast<unsigned char>(trailer[enc + 9]))) {
    out.error = "no indirect Encrypt entry";
    return;
  }
  out.encryptObjNum = std::atoi(trailer.c_str() + enc + 9);
  const size_t id = trailer.find("/ID [");
  if (id != std::string::npos) {
    // id + 3 skips "/ID", so parsing starts at the array.
    TPDFObject* arr = parseObject(trailer.substr(id + 3));
    if (arr && arr->getType() == PDF_ARRAY) {
      TPDFObject* first = static_cast<TPDFArray*>(arr)->getItems(0);
      if (first && first->getType() == PDF_STRING) out.id0 = static_cast<TPDFString*>(first)->Value();
    }
    freePDFObject(arr);
  }
  std::string dict;
  // The exit status is ignored here. An empty or unreadable reply fails the dictionary check
  // below.
  run("qpdf " + pw + "--show-object=" + std::to_string(out.encryptObjNum) + " " +
          shellQuote(path) + " 2>/dev/null",
      &dict);
  TPDFObject* o = parseObject(dict);
  if (!o || o->getType() != PDF_DICTIONARY) {
    freePDFObject(o);
    out.error = "Encrypt object not parsed: " + dict.substr(0, 200);
    return;
  }
  out.encrypt = static_cast<TPDFDictionary*>(o);
  out.encrypt->setObjectNumber(out.encryptObjNum);
  std::string keyText;
  run("qpdf " + pw + "--show-encryption-key --show-encryption " + shellQuote(path) +
          " 2>/dev/null",
      &keyText);
  const std::string label = "Encryption key = ";
  const size_t k = keyText.find(label);
  if (k != std::string::npos) {
    const size_t b = k + label.size();
    // The key runs from the label to the first character that is not hex. If the digits reach the
    // end, e is npos and substr takes the rest.
    const size_t e = keyText.find_first_not_of("0123456789abcdefABCDEF", b);
    out.fileKeyHex = keyText.substr(b, e - b);
  }
  out.ok = true;
}

}  // namespace crypt_test
