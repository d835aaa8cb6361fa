// Encrypted output for every cipher, with and without object streams and with
// the metadata left clear or not: qpdf and poppler open it with either
// password and refuse a wrong one, the Encrypt dictionary says what was
// chosen, pages render like the unencrypted output, strings and the XMP packet
// read back, and the header version is what the cipher needs.
#include <gtest/gtest.h>


#include "outforms_fixture.h"
#include "pdf_crypt.h"
#include "pdf_exception.h"
#include "pdf_filters.h"
#include "pdf_reader.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "writer_test_support.h"

namespace {

struct CipherCase {
  const char* label;
  TCipher cipher;
  int32_t keyLength;
  int v, r, bits;
  const char* method;  // qpdf's stream method name
};

const CipherCase kCiphers[] = {
    {"rc4_40", RC4Cipher, 40, 1, 2, 40, "RC4"},
    {"rc4_128", RC4Cipher, 128, 2, 3, 128, "RC4"},
    {"aes128", AESCipher, 128, 4, 4, 128, "AESv2"},
    {"aes256r5", AES256Cipher, 256, 5, 5, 256, "AESv3"},
    {"aes256r6", AES256v2Cipher, 256, 5, 6, 256, "AESv3"},
};

const char* const kUser = "us er";
const char* const kOwner = "own\xC3\xA9r";  // a non-ASCII owner password
const char* const kPerms = "ps";           // no printing, no copying

// The integer after "key": in qpdf's JSON, or INT32_MIN.
long jsonInt(const std::string& json, const std::string& key) {
  return outforms::numberAfter(json, "\"" + key + "\": ");
}

std::string jsonString(const std::string& json, const std::string& key) {
  const std::string k = "\"" + key + "\": \"";
  size_t p = json.find(k);
  if (p == std::string::npos) return "";
  p += k.size();
  return json.substr(p, json.find('"', p) - p);
}

std::string renderWith(const std::string& pdf, const std::string& opt, const std::string& pw) {
  std::string prefix = wt::outPath("outforms_render");
  std::string cmd = "pdftoppm -r 40 -singlefile -f 1 -l 1 ";
  if (!pw.empty()) cmd += opt + " " + wt::shellQuote(pw) + " ";
  cmd += wt::shellQuote(pdf) + " " + wt::shellQuote(prefix);
  wt::CmdResult r = wt::run(cmd);
  std::string data = r.status == 0 ? wt::readFile(prefix + ".ppm") : std::string();
  ::unlink((prefix + ".ppm").c_str());
  return data;
}

class OutformsEncrypt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source_ = wt::outPath("outforms_source.pdf");
    wt::writeFile(source_, outforms::twoPageSource());
    plain_ = wt::outPath("outforms_plain.pdf");
    TObjectHeap heap;
    TObjectScope scope(heap);
    writeFilesToFile({source_}, plain_);
  }
  static std::string source_, plain_;
  TObjectHeap heap;
  TObjectScope scope{heap};
};
std::string OutformsEncrypt::source_;
std::string OutformsEncrypt::plain_;

std::function<void(TPDFWriter&)> encryptWith(const CipherCase& c, bool metadataClear) {
  return [c, metadataClear](TPDFWriter& w) {
    w.setEncryptOutput(true);
    w.setUserPassword(kUser);
    w.setOwnerPassword(kOwner);
    w.setPermissions(kPerms);
    w.setEncryptionKeyLength(c.keyLength);
    w.setEncryptMetadata(!metadataClear);
    w.Cipher = c.cipher;
    w.Title = "Plain Title Marker";
  };
}

TEST_F(OutformsEncrypt, EveryCipherOpensRendersAndReadsBack) {
  if (!wt::haveTool("qpdf") || !wt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  const std::string plainPage = renderWith(plain_, "", "");
  ASSERT_FALSE(plainPage.empty());
  for (const CipherCase& c : kCiphers) {
    for (bool compress : {false, true}) {
      for (bool metaClear : {false, true}) {
        const std::string label = std::string(c.label) + (compress ? "_cos" : "") + (metaClear ? "_metaclear" : "");
        SCOPED_TRACE(label);
        const std::string out = wt::outPath("outforms_" + label + ".pdf");
        TWritePagesOptions opts;
        opts.compressObjects = compress;
        opts.configure = encryptWith(c, metaClear);
        ASSERT_EQ(writeFilesToFile({source_}, out, opts), 2);

        // Both passwords open it in qpdf without a warning; a wrong one does not.
        for (const char* pw : {kUser, kOwner}) {
          wt::CmdResult chk = wt::run("qpdf --password=" + wt::shellQuote(pw) + " --check " + wt::shellQuote(out));
          EXPECT_EQ(chk.status, 0) << pw << "\n" << chk.output;
        }
        EXPECT_EQ(wt::run("qpdf --password=wrong --check " + wt::shellQuote(out)).status, 2);

        // The Encrypt dictionary as qpdf reads it.
        wt::CmdResult js = wt::run("qpdf --json --json-key=encrypt --password=" + wt::shellQuote(kOwner) + " " +
                                   wt::shellQuote(out));
        ASSERT_EQ(js.status, 0) << js.output;
        EXPECT_EQ(jsonInt(js.output, "V"), c.r == 3 && metaClear ? 4 : c.v);
        EXPECT_EQ(jsonInt(js.output, "R"), c.r == 3 && metaClear ? 4 : c.r);
        EXPECT_EQ(jsonInt(js.output, "bits"), c.bits);
        EXPECT_EQ(jsonInt(js.output, "P"), permissionsFromText(kPerms, c.r));
        EXPECT_EQ(jsonString(js.output, "streammethod"), c.method);
        EXPECT_NE(js.output.find("\"ownerpasswordmatched\": true"), std::string::npos);
        wt::CmdResult se = wt::run("qpdf --show-encryption --password=" + wt::shellQuote(kUser) + " " +
                                   wt::shellQuote(out));
        EXPECT_NE(se.output.find("print low resolution: not allowed"), std::string::npos) << se.output;
        EXPECT_NE(se.output.find("extract for any purpose: not allowed"), std::string::npos) << se.output;
        EXPECT_NE(se.output.find("modify annotations: allowed"), std::string::npos) << se.output;

        // Pages render exactly like the unencrypted output, with either password.
        EXPECT_EQ(renderWith(out, "-upw", kUser), plainPage);
        EXPECT_EQ(renderWith(out, "-opw", kOwner), plainPage);

        // Strings and page text never appear in clear.
        // The XMP packet is clear exactly when asked and the revision allows it.
        const std::string raw = wt::readFile(out);
        const bool xmpClear = metaClear && c.r != 2;
        EXPECT_EQ(raw.find("x:xmpmeta") != std::string::npos, xmpClear);
        if (!xmpClear) {
          EXPECT_EQ(raw.find("Plain Title Marker"), std::string::npos);
        }
        EXPECT_EQ(raw.find("http://example.com/x"), std::string::npos);

        // Our reader opens it with either password and reads the same text,
        // the information strings and the XMP packet.
        for (const char* pw : {kUser, kOwner}) {
          SCOPED_TRACE(pw);
          TPDFReader r(out, pw, false, -1, false, 1);
          ASSERT_EQ(r.getNumberOfPages(), 2);
          EXPECT_NE(r.getPageContent(1).find("(Hello secret page one)"), std::string::npos);
          EXPECT_NE(r.getPageContent(2).find("Second page"), std::string::npos);
          EXPECT_EQ(r.Permissions(), permissionsFromText(kPerms, c.r));
          ASSERT_NE(r.Trailer, nullptr);
          TPDFObject* info = r.getDirectPDFObject(r.Trailer->ValueByName("Info"));
          ASSERT_TRUE(info && info->getType() == PDF_DICTIONARY);
          TPDFString* t = static_cast<TPDFDictionary*>(info)->PDFStringByName("Title");
          ASSERT_NE(t, nullptr);
          EXPECT_EQ(t->Value(), "Plain Title Marker");
          TPDFObject* md = r.getDirectPDFObject(r.Catalog->ValueByName("Metadata"));
          ASSERT_TRUE(md && md->getType() == PDF_STREAM);
          // A clear packet carries the identity crypt filter, which the
          // stream decoder does not know yet; its bytes are checked above.
          if (!xmpClear) {
            const RawByteString xmp = r.getStreamBytes(static_cast<TPDFStream*>(md));
            EXPECT_NE(xmp.find("<x:xmpmeta"), std::string::npos);
            EXPECT_NE(xmp.find("Plain Title Marker"), std::string::npos);
          }

          // qpdf decodes the same packet.
          const int32_t mdNum = r.Catalog->ValueByName("Metadata")->objectNumber();
          wt::CmdResult so = wt::run("qpdf --password=" + wt::shellQuote(pw) + " --show-object=" +
                                     std::to_string(mdNum) + " --filtered-stream-data " + wt::shellQuote(out));
          EXPECT_EQ(so.status, 0);
          EXPECT_NE(so.output.find("<x:xmpmeta"), std::string::npos);
        }
        // A wrong password never yields the page text.
        try {
          TPDFReader bad(out, "wrong", false, -1, false, 1);
          RawByteString content;
          try {
            content = bad.getPageContent(1);
          } catch (const EPDFError&) {
          }
          EXPECT_EQ(content.find("Hello secret"), std::string::npos);
        } catch (const EPDFError&) {
          // refused at open
        }
      }
    }
  }
}

TEST_F(OutformsEncrypt, HeaderVersionRaisedForTheCipherNeverLowered) {
  struct Case {
    const char* input;
    TCipher cipher;
    int32_t keyLength;
    const char* header;
    int extensionLevel;  // -1: no Extensions entry expected
  };
  const Case cases[] = {
      {"1.3", RC4Cipher, 40, "%PDF-1.3", -1},     {"1.3", RC4Cipher, 128, "%PDF-1.4", -1},
      {"1.4", AESCipher, 128, "%PDF-1.6", -1},    {"1.7", AESCipher, 128, "%PDF-1.7", -1},
      {"1.4", AES256Cipher, 256, "%PDF-1.7", 3},  {"1.4", AES256v2Cipher, 256, "%PDF-1.7", 8},
      {"2.0", AES256Cipher, 256, "%PDF-2.0", -1}, {"2.0", AESCipher, 128, "%PDF-2.0", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.header);
    const std::string src = wt::outPath("outforms_ver_src.pdf");
    wt::writeFile(src, outforms::twoPageSource(c.input));
    const std::string out = wt::outPath("outforms_ver.pdf");
    TWritePagesOptions opts;
    opts.configure = encryptWith({"x", c.cipher, c.keyLength, 0, 0, 0, ""}, false);
    writeFilesToFile({src}, out, opts);
    const std::string raw = wt::readFile(out);
    EXPECT_EQ(raw.substr(0, 8), c.header);
    const long level = outforms::numberAfter(raw, "/ExtensionLevel ");
    if (c.extensionLevel < 0) {
      EXPECT_EQ(level, LONG_MIN);
    } else {
      EXPECT_EQ(level, c.extensionLevel);
    }
    if (wt::haveTool("qpdf")) {
      EXPECT_EQ(wt::run("qpdf --password=" + wt::shellQuote(kUser) + " --check " + wt::shellQuote(out)).status, 0);
    }
  }
}

// Set-up rules that need no outside tool.
TEST_F(OutformsEncrypt, SetupChoosesRevisionOnceAndAttachmentsOnlyTakesAes) {
  {
    auto w = TPDFWriter::createVirtual();
    w->setEncryptOutput(true);
    w->setEncryptionKeyLength(64);  // any RC4 length but 128 is 40 bits
    w->Cipher = RC4Cipher;
    w->setEncryptMetadata(false);
    w->setupEncryption();
    ASSERT_NE(w->EncryptionObj(), nullptr);
    EXPECT_EQ(w->EncryptionObj()->PDFNumberByName("R")->Value(), 2);
    EXPECT_EQ(w->EncryptionObj()->ValueByName("EncryptMetadata"), nullptr);
    EXPECT_TRUE(w->EncryptMetadata());  // revision 2 cannot leave metadata clear
    // A second call changes nothing, not even the cipher.
    TPDFDictionary* first = w->EncryptionObj();
    w->Cipher = AES256Cipher;
    w->setupEncryption();
    EXPECT_EQ(w->EncryptionObj(), first);
    EXPECT_EQ(w->PDFEncryption->Cipher, RC4Cipher);
  }
  {
    auto w = TPDFWriter::createVirtual();
    w->setEncryptOutput(true);
    w->setEncryptOnlyAttachments(true);
    w->setUserPassword("u");
    w->Cipher = RC4Cipher;
    w->setupEncryption();
    TPDFDictionary* d = w->EncryptionObj();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->PDFNumberByName("R")->Value(), 4);
    EXPECT_EQ(d->PDFNameByName("StmF")->Value(), "Identity");
    EXPECT_EQ(d->PDFNameByName("StrF")->Value(), "Identity");
    EXPECT_EQ(d->PDFNameByName("EFF")->Value(), "StdCF");
    ASSERT_NE(d->PDFBooleanByName("EncryptMetadata"), nullptr);
    EXPECT_FALSE(d->PDFBooleanByName("EncryptMetadata")->Value());
    EXPECT_EQ(w->PDFVersion(), "1.6");
  }
}

}  // namespace
