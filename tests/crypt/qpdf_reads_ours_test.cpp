// The writing half checked by the oracle: files encrypted with our O, U, OE,
// UE, Perms and per-object keys must open in qpdf with both passwords, give
// our file key, pass its check and decrypt to the original text.
#include <gtest/gtest.h>

#include <fstream>

#include "crypt_test_support.h"
#include "pdf_crypt.h"
#include "pdf_types.h"

using namespace crypt_test;

namespace {

const std::string kContent = "BT /F1 24 Tf 72 720 Td (Hello from our writer) Tj ET";
const std::string kTitle = "Our secret title";

// Writes the Encrypt dictionary the way a PDF file holds it (strings in hex).
std::string serialize(TPDFObject* o) {
  // Covers only the object types an Encrypt dictionary is built from; strings go out as hex, so
  // the binary bytes of O, U and the other keys reach the file unchanged.
  switch (o->getType()) {
    case PDF_NAME:
      return "/" + static_cast<TPDFName*>(o)->Value();
    case PDF_NUMBER:
      return std::to_string(static_cast<TPDFNumber*>(o)->Value());
    case PDF_BOOLEAN:
      return static_cast<TPDFBoolean*>(o)->Value() ? "true" : "false";
    case PDF_STRING:
      return "<" + hex(static_cast<TPDFString*>(o)->Value()) + ">";
    case PDF_DICTIONARY: {
      auto* d = static_cast<TPDFDictionary*>(o);
      std::string s = "<<";
      // Keys and values sit in parallel arrays, so index i pairs them, and a nested dictionary
      // such as a crypt filter recurses.
      for (size_t i = 0; i < d->FArrayKey.size(); ++i)
        s += " /" + d->FArrayKey[i] + " " + serialize(d->FArrayValue[i]);
      return s + " >>";
    }
    // Any other object type is written as the keyword null.
    default:
      return "null";
  }
}

// Cipher, key length, revision and EncryptMetadata are handed to our writer as they are, and name
// labels the instance.
struct OurCase {
  const char* name;
  TCipher cipher;
  int32_t klength, revision;
  bool encryptMetadata;
};
void PrintTo(const OurCase& c, std::ostream* os) { *os << c.name; }

class QpdfReadsOurFiles : public ::testing::TestWithParam<OurCase> {};

TEST_P(QpdfReadsOurFiles, BothPasswordsOpenAndDataDecrypts) {
  const OurCase& c = GetParam();
  if (!haveQpdf()) GTEST_SKIP() << "qpdf not installed";
  // Every case is skipped without the legacy provider, the AES ones included.
  if (!TPDFEncryption::rc4Available()) GTEST_SKIP() << "OpenSSL legacy provider missing";
  TPDFEncryption e;
  e.Cipher = c.cipher;
  e.EncryptMetadata = c.encryptMetadata;
  // The two passwords here are the ones the loop below gives qpdf.
  e.setupEncryptionParams("user", "owner", "pc", c.klength, c.revision);
  TPDFDictionary* encDict = e.getEncryptionDictionary();
  // This text follows /ID in the trailer, so qpdf derives its key from the same ID our writer
  // used.
  const std::string infoId = e.createInfoId(e.documentID);

  // Object numbers 4 and 6 must match the positions of the stream and the Info dictionary in objs
  // (index + 1), since each object's key is made from its number.
  const std::string stm = e.encryptObjectData(c.cipher, 4, kContent);
  const std::string title = e.encryptObjectData(c.cipher, 6, kTitle);
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stm.size()) + " >>\nstream\n" + stm + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title <" + hex(title) + "> >>",
      serialize(encDict)};
  // Only the dictionary's text is needed from here on.
  freePDFObject(encDict);
  std::string out = "%PDF-1.7\n";
  // Each object's byte offset is recorded before its header is appended, for the xref table.
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // Eight entries: the free head for object 0, then objects 1 to 7, matching /Size 8.
  out += "xref\n0 8\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // Zero-padded to ten digits, each entry is 20 bytes; offset 9 gives "0000000009 00000 n \n".
    snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
    out += line;
  }
  // Root 1, Info 6 and Encrypt 7 are the positions of those objects in objs.
  out += "trailer\n<< /Size 8 /Root 1 0 R /Info 6 0 R /Encrypt 7 0 R /ID " + infoId +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const std::string path = tempDir() + "/ours_" + c.name + ".pdf";
  std::ofstream(path, std::ios::binary) << out;

  // Each password must open the file in qpdf with our file key and pass qpdf's check with status
  // 0.
  for (const char* pw : {"user", "owner"}) {
    SCOPED_TRACE(pw);
    QpdfEncryption q;
    readWithQpdf(path, pw, q);
    ASSERT_TRUE(q.ok) << q.error;
    EXPECT_EQ(q.fileKeyHex, hex(std::string(e.fileEncryptionKey.begin(), e.fileEncryptionKey.end())));
    std::string log;
    EXPECT_EQ(run("qpdf --password=" + std::string(pw) + " --check " + shellQuote(path) + " 2>&1",
                  &log),
              0)
        << log;
  }
  std::string log;
  const std::string dec = tempDir() + "/ours_dec.pdf";
  // The decrypted copy keeps objects outside object streams, so the content and the title can be
  // found as plain text.
  ASSERT_EQ(run("qpdf --password=user --decrypt --qdf --object-streams=disable " +
                    shellQuote(path) + " " + shellQuote(dec) + " 2>&1",
                &log),
            0)
      << log;
  std::ifstream in(dec, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(kContent), std::string::npos);
  EXPECT_NE(text.find(kTitle), std::string::npos);
  std::string perms;
  // The status is not checked; only the P line in qpdf's report must show our permissions.
  run("qpdf --password=user --show-encryption " + shellQuote(path), &perms);
  EXPECT_NE(perms.find("P = " + std::to_string(e.permissions)), std::string::npos) << perms;
  // A wrong password must make qpdf's check fail with status 2.
  EXPECT_EQ(run("qpdf --password=wrong --check " + shellQuote(path) + " >/dev/null 2>&1"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    EveryRevision, QpdfReadsOurFiles,
    ::testing::Values(OurCase{"R2", RC4Cipher, 40, 2, true}, OurCase{"R3", RC4Cipher, 128, 3, true},
                      OurCase{"R4rc4", RC4Cipher, 128, 3, false},
                      OurCase{"R4aes", AESCipher, 128, 4, true},
                      OurCase{"R5", AES256Cipher, 256, 5, true},
                      OurCase{"R6", AES256v2Cipher, 256, 6, true},
                      OurCase{"R6clearMeta", AES256v2Cipher, 256, 6, false}),
    [](const ::testing::TestParamInfo<OurCase>& info) { return std::string(info.param.name); });

}  // namespace
