// The facts of "Scrutar.Quorel" read from each form a file may write them in:
// metadata behind a crypt filter, signature fields wherever the field tree
// puts them, the XMP packet's PDF/A claim, and the open action's
// destinations; then the same answers through the host.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "info_fixtures.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"

using namespace qauto;
using it::InfoTest;

namespace {

class FactForms : public InfoTest {};

std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// What pdfinfo prints as the file's XMP packet; "" without pdfinfo.
std::string pdfinfoMetadata(const std::string& file, const std::string& password) {
  std::string out;
  if (!mt::haveTool("pdfinfo") ||
      mt::run("pdfinfo -upw " + mt::shellQuote(password) + " -meta " + mt::shellQuote(file) + " 2>/dev/null",
              &out) != 0)
    return {};
  return out;
}

const char* const kSignature = "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> /ByteRange [0 1 2 3] >>";

// The text of object `num` of a classic file, from "<<" to its "endobj".
std::string objectText(const std::string& pdf, int num) {
  const size_t at = pdf.find("\n" + std::to_string(num) + " 0 obj");
  if (at == std::string::npos) return {};
  const size_t from = pdf.find("<<", at);
  return pdf.substr(from, pdf.find("endobj", from) - from);
}

// The number written after `key` (a reference's object number).
int numberAfter(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
}

// pdf with an appended update that replaces the given objects.
std::string withUpdate(const std::string& pdf, const std::vector<std::pair<int, std::string>>& objects) {
  const size_t trailerAt = pdf.rfind("trailer");
  const size_t startAt = pdf.rfind("startxref");
  std::string trailer = pdf.substr(trailerAt + 7, startAt - trailerAt - 7);
  trailer.insert(trailer.find("<<") + 2, " /Prev " + std::to_string(std::atol(pdf.c_str() + startAt + 9)));
  std::string out = pdf;
  std::string xref = "xref\n";
  for (const auto& [num, body] : objects) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size() + 1);
    xref += std::to_string(num) + " 1\n" + line;
    out += "\n" + std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xrefAt = out.size();
  return out + xref + "trailer" + trailer + "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
}

}  // namespace

// A Crypt filter in front of the XMP stream's filters, the form in which an
// encrypted file keeps its metadata clear, passes the data as it does on the
// reader's own stream path: in handmade files and in the writer's encrypted
// outputs of every method. pdfinfo reads the same packet.
TEST_F(FactForms, MetadataBehindACryptFilter) {
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>clear</x:xmpmeta>";
  struct Case {
    const char* name;
    std::string filters, data;
  } cases[] = {
      {"Identity by name", "/Filter [/Crypt] /DecodeParms [<< /Type /CryptFilterDecodeParms /Name /Identity >>]", xmp},
      {"Identity by default", "/Filter /Crypt", xmp},
      {"before another filter", "/Filter [/Crypt /ASCIIHexDecode] /DecodeParms [null null]", hexOf(xmp) + ">"},
  };
  auto q = create();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    it::DocSpec d;
    d.catalogExtra = "/Metadata 10 0 R";
    d.extra = {{10, "stream:/Type /Metadata /Subtype /XML " + c.filters + "|" + c.data}};
    const std::string file = write("crypt" + std::to_string(n++) + ".pdf", it::makeDoc(d));
    ASSERT_EQ(open(q.get(), file), 0);
    EXPECT_EQ(get(q.get(), "hasMetadata").boolVal(), VARIANT_TRUE);
    EXPECT_EQ(get(q.get(), "Metadata").bstr(), xmp);
  }

  const std::string source = write("source.pdf", it::makeDoc({}));
  struct Method {
    const char* name;
    TCipher cipher;
    int32_t keyLength;
    const char* type;
  } methods[] = {
      {"rc4", RC4Cipher, 128, "rc4"},
      {"aes", AESCipher, 128, "aes"},
      {"aes256", AES256v2Cipher, 256, "aes256"},
  };
  for (const auto& m : methods) {
    SCOPED_TRACE(m.name);
    const std::string out = work / (std::string(m.name) + ".pdf");
    {
      TObjectHeap heap;
      TObjectScope scope(heap);
      TWritePagesOptions opts;
      opts.configure = [&](TPDFWriter& w) {
        w.setEncryptOutput(true);
        w.setUserPassword("user");
        w.setOwnerPassword("owner");
        w.setEncryptionKeyLength(m.keyLength);
        w.setEncryptMetadata(false);
        w.Cipher = m.cipher;
        w.Title = "Clear metadata";
      };
      ASSERT_EQ(writeFilesToFile({source}, out, opts), 1);
    }
    ASSERT_NE(mt::readFile(out).find("/Crypt"), std::string::npos);  // the form in question
    ASSERT_EQ(open(q.get(), out, "user"), 0);
    EXPECT_EQ(get(q.get(), "PDFEncryptionType").bstr(), m.type);
    EXPECT_EQ(get(q.get(), "isMetadataEncrypted").boolVal(), VARIANT_FALSE);
    const std::string metadata = get(q.get(), "Metadata").bstr();
    EXPECT_NE(metadata.find("<x:xmpmeta"), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("Clear metadata"), std::string::npos) << metadata;
    const std::string seen = pdfinfoMetadata(out, "user");
    if (!seen.empty()) {
      EXPECT_NE(seen.find(metadata.substr(0, metadata.find_last_not_of('\n') + 1)), std::string::npos);
    }
  }
}

// A Crypt filter that names an entry of the Encrypt dictionary's CF is
// applied as that entry says: a filter whose method is None leaves the
// packet in the clear, and StdCF decrypts where the document's default for
// streams is Identity. The PDF/A claim is read from the packet either way.
// (qpdf and poppler apply the document's default here, so neither is an
// oracle: the packet written is.)
TEST_F(FactForms, MetadataUnderANamedCryptFilter) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='1'"
      " pdfaid:conformance='B'/></rdf:RDF></x:xmpmeta>";
  it::DocSpec d;
  d.catalogExtra = "/Metadata 20 0 R /OutputIntents [21 0 R]";
  d.extra = {{20, "stream:/Type /Metadata /Subtype /XML|" + xmp},
             {21, "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) >>"}};
  const std::string enc = it::qpdfTransform(
      write("plain.pdf", it::makeDoc(d)), work / "enc.pdf",
      "--object-streams=disable --compress-streams=n --encrypt '' owner 128 --use-aes=y --");
  if (enc.empty()) GTEST_SKIP() << "qpdf did not encrypt";
  const std::string pdf = mt::readFile(enc);
  const size_t trailerAt = pdf.rfind("trailer");
  const int encNum = numberAfter(pdf.substr(trailerAt), "/Encrypt ");
  const int rootNum = numberAfter(pdf.substr(trailerAt), "/Root ");
  const int metaNum = numberAfter(objectText(pdf, rootNum), "/Metadata ");
  const std::string encDict = objectText(pdf, encNum);
  const std::string meta = objectText(pdf, metaNum);
  ASSERT_NE(encDict.find("/StmF /StdCF"), std::string::npos) << encDict;
  ASSERT_NE(encDict.find("/CF <<"), std::string::npos) << encDict;
  const size_t dataAt = meta.find("stream") + 7;
  const std::string cipherText = meta.substr(dataAt, static_cast<size_t>(numberAfter(meta, "/Length ")));
  const auto stream = [](const std::string& filters, const std::string& data) {
    return "<< /Type /Metadata /Subtype /XML " + filters + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream";
  };
  std::string clearCF = encDict;
  clearCF.replace(clearCF.find("/CF <<"), 6, "/CF << /ClearCF << /CFM /None >>");
  std::string identityDefault = encDict;
  identityDefault.replace(identityDefault.find("/StmF /StdCF"), 12, "/StmF /Identity");
  struct Case {
    const char* name;
    std::string encrypt, metadata;
  } cases[] = {
      {"a filter without method", clearCF,
       stream("/Filter [/Crypt] /DecodeParms [<< /Type /CryptFilterDecodeParms /Name /ClearCF >>]", xmp)},
      {"StdCF where the default is Identity", identityDefault,
       stream("/Filter /Crypt /DecodeParms << /Name /StdCF >>", cipherText)},
  };
  auto q = create();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        write("named" + std::to_string(n++) + ".pdf", withUpdate(pdf, {{encNum, c.encrypt}, {metaNum, c.metadata}}));
    ASSERT_EQ(open(q.get(), file), 0);
    EXPECT_EQ(get(q.get(), "Metadata").bstr(), xmp);
    EXPECT_EQ(get(q.get(), "isPDFA").boolVal(), VARIANT_TRUE);
  }
}

// A signed signature field counts wherever the field tree puts it; a
// usage-rights signature (/Perms) counts too. qpdf reads each field tree as
// the object does: a signature field with or without a value (the widgets
// are on the page, where qpdf looks for them).
TEST_F(FactForms, SignedWhereverTheFieldTreePutsIt) {
  struct Case {
    const char* name;
    std::string catalog;
    std::vector<std::pair<int, std::string>> objects;
    bool isSigned;
    bool qpdfSignedField;  // qpdf lists a /Sig field with a value
  } cases[] = {
      {"a widget without /Type /Annot", "/AcroForm << /Fields [10 0 R] >>",
       {{10, "<< /FT /Sig /T (s) /V 11 0 R /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R >>"}}, true, true},
      {"the widget under the field's Kids", "/AcroForm << /Fields [10 0 R] >>",
       {{10, "<< /T (s) /Kids [12 0 R] >>"},
        {12, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /FT /Sig /V 11 0 R /Rect [0 0 10 10] >>"}},
       true, true},
      {"FT inherited from the parent", "/AcroForm << /Fields [10 0 R] >>",
       {{10, "<< /FT /Sig /T (s) /Kids [12 0 R] >>"},
        {12, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /V 11 0 R /Rect [0 0 10 10] >>"}},
       true, true},
      {"the kid listed in Fields before its parent", "/AcroForm << /Fields [12 0 R 10 0 R] >>",
       {{10, "<< /FT /Sig /T (s) /V 11 0 R /Kids [12 0 R] >>"},
        {12, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [0 0 10 10] >>"}},
       true, true},
      {"the kid listed alone, FT and V two levels up", "/AcroForm << /Fields [12 0 R] >>",
       {{10, "<< /FT /Sig /T (s) /V 11 0 R /Kids [13 0 R] >>"},
        {13, "<< /T (t) /Parent 10 0 R /Kids [12 0 R] >>"},
        {12, "<< /Type /Annot /Subtype /Widget /Parent 13 0 R /Rect [0 0 10 10] >>"}},
       true, true},
      {"usage rights", "/Perms << /UR3 11 0 R >>", {}, true, false},
      {"a signature field never signed", "/AcroForm << /Fields [10 0 R] >>",
       {{10, "<< /FT /Sig /T (s) /Kids [12 0 R] >>"},
        {12, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [0 0 10 10] >>"}},
       false, false},
      {"a text field", "/AcroForm << /Fields [10 0 R] >>",
       {{10, "<< /FT /Tx /T (t) /Kids [12 0 R] >>"},
        {12, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /V 11 0 R /Rect [0 0 10 10] >>"}},
       false, false},
  };
  auto q = create();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    it::DocSpec d;
    d.catalogExtra = c.catalog;
    d.pageExtra = "/Annots [10 0 R 12 0 R]";
    d.extra = c.objects;
    d.extra.push_back({11, kSignature});
    const std::string file = write("signed" + std::to_string(n++) + ".pdf", it::makeDoc(d));
    ASSERT_EQ(open(q.get(), file), 0);
    EXPECT_EQ(get(q.get(), "isSigned").boolVal() != 0, c.isSigned);
    if (mt::haveTool("qpdf")) {
      std::string json;
      // 3: warnings, such as a kid met again through its parent.
      const int rc = mt::run("qpdf --json=2 --json-key=acroform " + mt::shellQuote(file) + " 2>/dev/null", &json);
      ASSERT_TRUE(rc == 0 || rc == 3) << rc;
      const bool sigField = json.find("\"fieldtype\": \"/Sig\"") != std::string::npos;
      const bool valued = json.find("\"value\": \"11 0 R\"") != std::string::npos;
      EXPECT_EQ(sigField && valued, c.qpdfSignedField) << json;
    }
  }
}

// PDF/A is what the XMP packet's pdfaid properties claim, as attributes or as
// elements, whatever the output intents; the words elsewhere claim nothing.
TEST_F(FactForms, PdfaFromTheXmpClaim) {
  const std::string attribute =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description rdf:about='' "
      "xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='1' pdfaid:conformance='B'/></rdf:RDF></x:xmpmeta>";
  const std::string element =
      "<x:xmpmeta><rdf:RDF><rdf:Description rdf:about=''>\n<pdfaid:part>2</pdfaid:part>\n"
      "<pdfaid:conformance>U</pdfaid:conformance></rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string words =
      "<x:xmpmeta><rdf:RDF><rdf:Description><dc:description>About pdfaid:part and pdfaid:conformance="
      "</dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string comment = "<x:xmpmeta><!-- pdfaid:part='1' --></x:xmpmeta>";
  const std::string pdfa = "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) >>";
  const std::string pdfx = "<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (FOGRA39) >>";
  struct Case {
    const char* name;
    std::string xmp;
    std::string intents;  // objects 21 and 22 are a PDF/A and a PDF/X intent
    bool isPDFA;
  } cases[] = {
      {"attribute claim, no intent", attribute, "", true},
      {"element claim, no intent", element, "", true},
      {"claim, the PDF/A intent second", element, "/OutputIntents [22 0 R 21 0 R]", true},
      {"claim, PDF/X intent only", attribute, "/OutputIntents [22 0 R]", true},
      {"claim and PDF/A intent", attribute, "/OutputIntents [21 0 R]", true},
      {"the words in a description", words, "/OutputIntents [21 0 R]", false},
      {"the words in a comment", comment, "/OutputIntents [21 0 R]", false},
      {"an intent without a claim", "<x:xmpmeta/>", "/OutputIntents [21 0 R]", false},
  };
  auto q = create();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    it::DocSpec d;
    d.catalogExtra = "/Metadata 20 0 R " + c.intents;
    d.extra = {{20, "stream:/Type /Metadata /Subtype /XML|" + c.xmp}, {21, pdfa}, {22, pdfx}};
    ASSERT_EQ(open(q.get(), write("pdfa" + std::to_string(n++) + ".pdf", it::makeDoc(d))), 0);
    EXPECT_EQ(get(q.get(), "isPDFA").boolVal() != 0, c.isPDFA);
  }
}

// The page and zoom the open action opens, in each form of destination: a
// page index, a named destination (Names tree or the older Dests
// dictionary), a destination by reference; an action that opens another file
// opens nothing of this one; a zoom that is no positive number is none.
TEST_F(FactForms, OpenPageAndZoomOfEveryDestinationForm) {
  const std::string names = "/Names << /Dests 20 0 R >>";
  struct Case {
    std::string action;
    std::string catalog;
    int32_t page, zoom;
  } cases[] = {
      {"[0 /Fit]", "", 1, 2},
      {"[2 /FitH 0]", "", 3, 3},
      {"(second)", names, 2, 150},
      {"<< /S /GoTo /D (third) >>", names, 3, 2},
      {"/older", "/Dests 22 0 R", 2, 4},
      // Names with "#" escapes: in the action, in the Dests key, or both.
      {"/a#20b", "/Dests 22 0 R", 3, 2},
      {"(a b)", "/Dests 22 0 R", 3, 2},
      {"/plain", "/Dests 22 0 R", 3, 3},
      {"<< /S /GoTo /D /x#23y >>", "/Dests 22 0 R", 2, 4},
      {"<< /S /GoTo /D 23 0 R >>", "", 3, 2},
      {"<< /S /GoToR /F (other.pdf) /D [1 /Fit] >>", "", 1, 0},
      {"<< /S /Launch /F (other.pdf) >>", "", 1, 0},
      {"[4 0 R /XYZ null null -2]", "", 2, 0},
      {"[4 0 R /XYZ null null 0]", "", 2, 0},
      {"[4 0 R /XYZ null null 0.03]", "", 2, 6},
      {"[4 0 R /XYZ null null 1]", "", 2, 1},
  };
  auto q = create();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action + " " + c.catalog);
    it::DocSpec d;
    d.pages = 3;
    d.catalogExtra = "/OpenAction " + c.action + " " + c.catalog;
    d.extra = {{20, "<< /Kids [21 0 R] >>"},
               {21, "<< /Limits [(second) (third)] /Names [(second) [4 0 R /XYZ 0 0 1.5] (third) 23 0 R] >>"},
               {22, "<< /older << /D [4 0 R /FitV 0] >> /a#20b [5 0 R /Fit] /pl#61in [5 0 R /FitH 0]"
                    " /x#23y [4 0 R /FitV 0] >>"},
               {23, "[5 0 R /Fit]"}};
    ASSERT_EQ(open(q.get(), write("open" + std::to_string(n++) + ".pdf", it::makeDoc(d))), 0);
    EXPECT_EQ(get(q.get(), "openAtPage").i4(), c.page);
    EXPECT_EQ(get(q.get(), "openMagnification").i4(), c.zoom);
  }
}

// The same answers through the host, for a file whose name holds "=".
TEST_F(FactForms, HostReadsTheAnswers) {
  const std::string host = JT_BINARY_DIR "/tools/install/qauto_host";
  if (!std::filesystem::exists(host)) GTEST_SKIP() << "qauto_host missing";
  const std::string xmp = "<x:xmpmeta><rdf:Description pdfaid:part='1'/></x:xmpmeta>";
  it::DocSpec d;
  d.pages = 2;
  d.catalogExtra = "/OpenAction [1 /XYZ null null -2] /Metadata 20 0 R /AcroForm << /Fields [21 0 R] >> "
                   "/Outlines 22 0 R";
  d.extra = {{20, "stream:/Type /Metadata /Subtype /XML /Filter [/Crypt]|" + xmp},
             {21, "<< /FT /Sig /T (s) /Kids [23 0 R] >>"},
             {22, "<< /Type /Outlines /First 24 0 R /Last 24 0 R /Count 1 >>"},
             {23, "<< /Subtype /Widget /Parent 21 0 R /V 25 0 R /Rect [0 0 10 10] >>"},
             {24, "<< /Title (Only) /Parent 22 0 R /Dest [3 0 R /Fit] >>"},
             {25, kSignature}};
  const std::string file = write("enc-R2,V1,O=master.pdf", it::makeDoc(d));
  std::string out;
  ASSERT_EQ(mt::run(mt::shellQuote(host) + " Scrutar.Quorel '!openPDF' " + mt::shellQuote(file) +
                        " '?openAtPage' '?openMagnification' '?isSigned' '?isPDFA' '?Metadata' '?hasBookmarks'"
                        " '?BookmarkCount' '!closePDF' '?hasBookmarks' '?BookmarkCount'",
                    &out),
            0);
  EXPECT_EQ(out,
            "openPDF=0\nopenAtPage=2\nopenMagnification=0\nisSigned=true\nisPDFA=true\nMetadata=" + xmp +
                "\nhasBookmarks=true\nBookmarkCount=1\nclosePDF=(type 0)\nhasBookmarks=false\nBookmarkCount=0\n");
}
