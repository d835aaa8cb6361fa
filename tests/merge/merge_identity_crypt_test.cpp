// An input stream marked with the Identity crypt filter (its data in the
// clear) reads back from an encrypted output, whatever the cipher and with or
// without object streams and linearization.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/case_name.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "oc_fixture.h"
#include "pdf_merge.h"
#include "raw_pdf.h"

namespace {

// Page content and a form, both marked Identity: the form also
// ASCIIHex-encoded behind the crypt filter, the content with the filter's
// parameters given as a lone dictionary.
std::string identityMarkedInput() {
  const std::string form = "0 0 1 rg 100 100 60 60 re f";
  std::string hex;
  for (unsigned char c : form) {
    static const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  hex += '>';
  return rawPdfText(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Fm 5 0 R >> >>"
       " /Contents 4 0 R >>",
       ocfix::streamObject("/Filter /Crypt /DecodeParms << /Type /CryptFilterDecodeParms /Name /Identity >>",
                           "1 0 0 rg 10 10 50 50 re f /Fm Do"),
       ocfix::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Filter [/Crypt /ASCIIHexDecode]"
                           " /DecodeParms [<< /Name /Identity >> null]",
                           hex)},
      "%PDF-1.5\n", " /Root 1 0 R");
}

struct CipherCase {
  const char* label;
  int32_t keyLength;
  bool aes;
};

// A merge encrypted with the case's cipher, passwords "user" and "owner".
TMERGEparams encryptedParams(const CipherCase& c, bool cos, bool lin) {
  TMERGEparams p;
  initMergeParams(p);
  p.encrypt = true;
  p.encryptKeyLength = c.keyLength;
  p.aes = c.aes;
  p.userPwd = "user";
  p.ownerPwd = "owner";
  p.COS = cos;
  p.Lin = lin;
  return p;
}

class MergeIdentityCrypt : public ::testing::TestWithParam<CipherCase> {};

TEST_P(MergeIdentityCrypt, MarkedStreamsReadBack) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  const CipherCase& c = GetParam();
  mt::TempDir dir;
  std::ofstream(dir / "in.pdf", std::ios::binary) << identityMarkedInput();
  const std::vector<std::string> before = mt::renderPages(dir / "in.pdf");
  ASSERT_EQ(before.size(), 1u);
  for (bool cos : {false, true}) {
    for (bool lin : {false, true}) {
      SCOPED_TRACE(std::string(cos ? "cos " : "") + (lin ? "lin" : ""));
      TMERGEparams p = encryptedParams(c, cos, lin);
      TNotifyRecord notify;
      const std::string out = dir / "out.pdf";
      ASSERT_EQ(mergeFiles("in.pdf", out, dir.path().string(), p, notify, nullptr), 0);
      EXPECT_EQ(mt::qpdfCheck(out, "user"), 0);
      const std::string text = mt::qdfText(out, "user");
      EXPECT_NE(text.find("1 0 0 rg 10 10 50 50 re f /Fm Do"), std::string::npos) << "the page content";
      EXPECT_NE(text.find("0 0 1 rg 100 100 60 60 re f"), std::string::npos) << "the form";
      EXPECT_EQ(text.find("/Crypt"), std::string::npos) << "a marking the data no longer match";
      const std::vector<std::string> after = mt::renderPages(out, "user");
      ASSERT_EQ(after.size(), 1u);
      EXPECT_TRUE(after[0] == before[0]);
    }
  }
}

// Metadata left in the clear (-nometa) is marked as such: the Identity crypt
// filter in front of its filters, so that a reader with the password takes
// the stream as it is and reads the XMP packet, not decrypted clear bytes;
// the packet stands in the file as it is. A handler without crypt filters
// (revisions 2 and 3) encrypts it with the rest.
TEST_P(MergeIdentityCrypt, ClearMetadataIsMarkedAndReadsAsXmp) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const CipherCase& c = GetParam();
  mt::TempDir dir;
  mt::makePdf(dir / "in.pdf", mt::pdf(2, 1));
  auto show = [&](const std::string& file, const std::string& what) {
    std::string text;
    mt::run("qpdf --password=user --show-object=" + what + " " + mt::shellQuote(file), &text);
    return text;
  };
  auto entry = [](const std::string& text, const std::string& key) {
    const size_t at = text.find(key + " ");
    return at == std::string::npos ? std::string() : std::to_string(std::atoi(text.c_str() + at + key.size() + 1));
  };
  for (bool cos : {false, true}) {
    for (bool lin : {false, true}) {
      SCOPED_TRACE(std::string(cos ? "cos " : "") + (lin ? "lin" : ""));
      TMERGEparams p = encryptedParams(c, cos, lin);
      p.encryptMeta = false;
      TNotifyRecord notify;
      const std::string out = dir / "out.pdf";
      ASSERT_EQ(mergeFiles("in.pdf", out, dir.path().string(), p, notify, nullptr), 0);
      EXPECT_EQ(mt::qpdfCheck(out, "user"), 0);
      const std::string root = entry(show(out, "trailer"), "/Root");
      const std::string meta = entry(show(out, root), "/Metadata");
      ASSERT_FALSE(meta.empty()) << "the output has metadata";
      std::string xmp;
      ASSERT_EQ(mt::run("qpdf --password=user --filtered-stream-data --show-object=" + meta + " " +
                            mt::shellQuote(out),
                        &xmp),
                0);
      EXPECT_EQ(xmp.rfind("<?xpacket begin=", 0), 0u) << xmp.substr(0, 40);
      EXPECT_NE(xmp.find("<x:xmpmeta"), std::string::npos);
      const std::string dict = show(out, meta);
      std::string encryption;
      mt::run("qpdf --password=user --show-encryption " + mt::shellQuote(out), &encryption);
      const size_t r = encryption.find("R = ");
      ASSERT_NE(r, std::string::npos) << encryption;
      if (std::atoi(encryption.c_str() + r + 4) >= 4) {
        EXPECT_NE(dict.find("/Filter [ /Crypt"), std::string::npos) << dict;
        const size_t parms = dict.find("/DecodeParms");
        EXPECT_TRUE(parms == std::string::npos || dict.find("/Identity", parms) != std::string::npos ||
                    dict.find("[ null", parms) == parms + 13)
            << dict;
        EXPECT_NE(mt::readFile(out).find(xmp.substr(0, 60)), std::string::npos) << "the packet in the clear";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, MergeIdentityCrypt,
                         ::testing::Values(CipherCase{"rc4 40", 40, false}, CipherCase{"rc4 128", 128, false},
                                           CipherCase{"aes 128", 128, true}, CipherCase{"aes 256", 256, true},
                                           CipherCase{"aes 256 r6", 257, true}),
                         [](const ::testing::TestParamInfo<CipherCase>& i) { return mt::caseName(i.param.label); });

}  // namespace
