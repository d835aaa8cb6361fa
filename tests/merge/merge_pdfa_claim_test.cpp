// What a -pdfa merge claims: PDF/A only when every input claims the same
// part with output intents of the same colour components, at the level all
// of them meet and the output keeps, with the part's header version; else
// no PDF/A marks at all and a warning naming the input and the reason.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/text_string_forms.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_reader.h"
#include "qpdf_json.h"
#include "raw_pdf.h"

// Named, not anonymous: batched (unity) compilation puts files together.
namespace merge_pdfa_claim_test {

using mt::TempDir;

struct TWarningsHeard : TMergeObserver {
  std::vector<std::string> heard;
  void outputWarning(const UnicodeString& fileName, const UnicodeString& reason) override {
    heard.push_back(fileName + ": " + reason);
  }
};

// A profile header as far as a PDF file reads one: its colour space, and
// the signature that makes it a profile.
std::string iccProfile(const std::string& space) {
  std::string h(132, '\0');
  h[3] = static_cast<char>(132);
  h.replace(12, 4, "mntr");
  h.replace(16, 4, space);
  h.replace(20, 4, "XYZ ");
  h.replace(36, 4, "acsp");
  return h;
}

struct PdfaSpec {
  std::string part;         // empty: no pdfaid in the metadata
  std::string conformance;  // empty: none written
  std::string space = "RGB ";  // the intent profile's colour space; empty: an intent without a profile
  bool tagged = false;         // a structure tree with one element
  bool elementForm = false;    // the claim as XMP elements instead of attributes
  std::string header = "%PDF-1.4\n";
  bool pdfxFirst = false;          // a GTS_PDFX intent with a CMYK profile before the GTS_PDFA1 one
  std::string prefix = "pdfaid";   // the prefix the claim's namespace is bound to
  std::string info = "";           // the entries of an Info dictionary; empty: none
};

// One page painting a square in the device space of its intent; PDF/A
// metadata and intent as the PdfaSpec gives them.
std::string pdfaDocument(const PdfaSpec& s) {
  std::string claim;
  const std::string& id = s.prefix;
  if (s.elementForm) {
    claim = "<rdf:Description rdf:about='' xmlns:" + id + "='http://www.aiim.org/pdfa/ns/id/'><" + id + ":part>" +
            s.part + "</" + id + ":part>" +
            (s.conformance.empty() ? "" : "<" + id + ":conformance>" + s.conformance + "</" + id + ":conformance>") +
            "</rdf:Description>";
  } else if (!s.part.empty()) {
    claim = "<rdf:Description rdf:about='' xmlns:" + id + "='http://www.aiim.org/pdfa/ns/id/' " + id + ":part='" +
            s.part + "'" + (s.conformance.empty() ? "" : " " + id + ":conformance='" + s.conformance + "'") + "/>";
  }
  const std::string xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                          "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n" +
                          claim + "\n</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
  const std::string colour = s.space == "GRAY" ? "0.5 g" : "0 0 1 rg";
  const std::string paint = colour + " 10 10 50 50 re f";
  const std::string content = s.tagged ? "/P <</MCID 0>> BDC " + paint + " EMC" : paint;
  const std::string profile = iccProfile(s.space);
  const int n = s.space == "GRAY" ? 1 : s.space == "CMYK" ? 4 : 3;
  const std::string catalogExtra = s.tagged ? " /StructTreeRoot 7 0 R /MarkInfo << /Marked true >>" : "";
  const int cmykProfile = s.tagged ? 9 : 7;
  const std::string pdfx = s.pdfxFirst ? "<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (CMYK) "
                                         "/DestOutputProfile " + std::to_string(cmykProfile) + " 0 R >> "
                                       : "";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R /OutputIntents [" + pdfx +
      "<< /Type /OutputIntent /S /GTS_PDFA1 "
      "/OutputConditionIdentifier (Test)" +
          std::string(s.space.empty() ? "" : " /DestOutputProfile 5 0 R") + " >>]" + catalogExtra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R" +
          std::string(s.tagged ? " /StructParents 0" : "") + " >>",
      "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp +
          "\nendstream",
      "<< /N " + std::to_string(n) + " /Length " + std::to_string(profile.size()) + " >>\nstream\n" + profile +
          "\nendstream",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  if (s.tagged) {
    objs.push_back("<< /Type /StructTreeRoot /K 8 0 R /ParentTree << /Nums [0 [8 0 R]] >> /ParentTreeNextKey 1 >>");
    objs.push_back("<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 0 >>");
  }
  if (s.pdfxFirst) {
    const std::string cmyk = iccProfile("CMYK");
    objs.push_back("<< /N 4 /Length " + std::to_string(cmyk.size()) + " >>\nstream\n" + cmyk + "\nendstream");
  }
  std::string trailer = " /Root 1 0 R";
  if (!s.info.empty()) {
    objs.push_back("<< " + s.info + " >>");
    trailer += " /Info " + std::to_string(objs.size()) + " 0 R";
  }
  return rawPdfText(objs, s.header, trailer);
}

// The inputs of the tables, by file name.
void writeInputs(const TempDir& dir) {
  auto put = [&](const char* name, const PdfaSpec& s) {
    std::ofstream(dir / name, std::ios::binary) << pdfaDocument(s);
  };
  mt::makePdf(dir / "plain.pdf", mt::pdf(1, 1));
  put("a1b.pdf", {"1", "B"});
  put("gray.pdf", {"1", "B", "GRAY"});
  put("a4f.pdf", {"4", "F", "RGB ", false, false, "%PDF-2.0\n"});
  put("a4e.pdf", {"4", "E", "RGB ", false, false, "%PDF-2.0\n"});
  put("a1a.pdf", {"1", "A", "RGB ", true});
  put("a2a.pdf", {"2", "A", "RGB ", true, false, "%PDF-1.7\n"});
  put("a2u.pdf", {"2", "U", "RGB ", false, true, "%PDF-1.7\n"});
  put("a2b.pdf", {"2", "B", "RGB ", false, false, "%PDF-1.7\n"});
  put("bare.pdf", {"1", "B", ""});
  put("cmyk.pdf", {"1", "B", "CMYK"});
  put("lab.pdf", {"1", "B", "Lab "});
  PdfaSpec pdfx{"1", "B"};
  pdfx.pdfxFirst = true;
  put("pdfx.pdf", pdfx);
  PdfaSpec otherPrefix{"1", "B"};
  otherPrefix.prefix = "id";
  put("prefix.pdf", otherPrefix);
  otherPrefix.elementForm = true;
  put("prefixElements.pdf", otherPrefix);
}

// What the output claims, read back as every reader of this system reads a
// claim, with what its header and intent say.
struct OutputClaim {
  bool claims = false;
  std::string part, conformance, header, intentSpace;
  bool hasIntents = false;
};

OutputClaim readClaim(const std::string& file) {
  OutputClaim c;
  c.header = mt::readFile(file).substr(0, 8);
  TPDFReader r(file, "", false, -1, false, 1);
  c.claims = r.isPDFA;
  c.part = r.PDFA_part;
  c.conformance = r.PDFA_conformance;
  TPDFObject* intents = r.getDirectPDFObject(r.Catalog->ValueByName("OutputIntents"), false);
  c.hasIntents = intents != nullptr;
  if (auto* a = asArray(intents)) {
    auto* intent = asDictionary(r.getDirectPDFObject(a->getItems(0), false));
    auto* profile = intent ? asStream(r.getDirectPDFObject(intent->ValueByName("DestOutputProfile"), false)) : nullptr;
    if (profile) c.intentSpace = r.getStreamBytes(profile).substr(16, 4);
  }
  return c;
}

struct ClaimCase {
  const char* label;
  const char* list;
  const char* part;         // "" for no claim
  const char* conformance;  // what the output claims
  const char* header;
  const char* warnedAbout;  // the input the warning names; "" for no warning
  const char* why = "";     // a word of the warning's reason
  bool removeTagged = false;
  bool encrypt = false;
  bool lin = false;
  bool cos = false;  // object streams asked for: kept unless a part-1 claim holds
};

class MergePdfaClaim : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(MergePdfaClaim, ClaimsOnlyWhatEveryInputIs) {
  const ClaimCase& c = GetParam();
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  TempDir dir;
  writeInputs(dir);
  TMERGEparams p;
  initMergeParams(p);
  p.preservePDFA = true;
  p.removeTaggedInfo = c.removeTagged;
  p.Lin = c.lin;
  p.COS = c.cos;
  if (c.encrypt) {
    p.encrypt = true;
    p.ownerPwd = "owner";
  }
  TWarningsHeard heard;
  TNotifyRecord notify;
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(mergeFiles(c.list, out, dir.path().string(), p, notify, &heard), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);

  const bool claimed = *c.part != '\0';
  const OutputClaim got = readClaim(out);
  EXPECT_EQ(got.claims, claimed);
  EXPECT_EQ(got.part, c.part);
  EXPECT_EQ(got.conformance, c.conformance);
  EXPECT_EQ(got.header, std::string("%PDF-") + c.header);
  const bool objectStreams = c.cos && !(claimed && std::string(c.part) == "1");
  EXPECT_EQ(mt::readFile(out).find("/ObjStm") != std::string::npos, objectStreams);
  // The intent goes with the claim, and only with it.
  EXPECT_EQ(got.hasIntents, claimed);
  if (claimed) {
    EXPECT_EQ(got.intentSpace, std::string(c.list).find("gray") == 0 ? "GRAY" : "RGB ") << "the first input's intent";
  }
  const std::string text = mt::qdfText(out);
  EXPECT_EQ(text.find("pdfaid:") != std::string::npos, claimed) << "the metadata's claim";
  if (std::string(c.part) == "4") {
    EXPECT_NE(text.find("pdfaid:rev='2020'"), std::string::npos);
  }

  ASSERT_EQ(heard.heard.size(), *c.warnedAbout ? 1u : 0u);
  if (*c.warnedAbout) {
    const std::string& w = heard.heard[0];
    EXPECT_EQ(w.rfind(out + ": written without PDF/A marks: ", 0), 0u) << w;
    EXPECT_NE(w.find(c.warnedAbout), std::string::npos) << w;
    EXPECT_NE(w.find(c.why), std::string::npos) << w;
  }
}

// Every order of two of a plain file, PDF/A-1B and PDF/A-4F with RGB
// intents, and a PDF/A-1B with a Gray intent; then the levels, and what
// the output drops or adds.
INSTANTIATE_TEST_SUITE_P(
    Table, MergePdfaClaim,
    ::testing::Values(
        ClaimCase{"plainPlain", "plain.pdf+plain.pdf", "", "", "1.4", ""},
        ClaimCase{"plainA1b", "plain.pdf+a1b.pdf", "", "", "1.4", "plain.pdf", "claims no PDF/A"},
        ClaimCase{"plainA4f", "plain.pdf+a4f.pdf", "", "", "1.4", "plain.pdf", "claims no PDF/A"},
        ClaimCase{"plainGray", "plain.pdf+gray.pdf", "", "", "1.4", "plain.pdf", "claims no PDF/A"},
        ClaimCase{"a1bPlain", "a1b.pdf+plain.pdf", "", "", "1.4", "plain.pdf", "claims no PDF/A"},
        ClaimCase{"a1bA1b", "a1b.pdf+a1b.pdf", "1", "B", "1.4", ""},
        ClaimCase{"a1bA4f", "a1b.pdf+a4f.pdf", "", "", "1.4", "a4f.pdf", "PDF/A-4"},
        ClaimCase{"a1bGray", "a1b.pdf+gray.pdf", "", "", "1.4", "gray.pdf", "1 colour components"},
        ClaimCase{"a4fPlain", "a4f.pdf+plain.pdf", "", "", "2.0", "plain.pdf", "claims no PDF/A"},
        ClaimCase{"a4fA1b", "a4f.pdf+a1b.pdf", "", "", "2.0", "a1b.pdf", "PDF/A-1"},
        ClaimCase{"a4fA4f", "a4f.pdf+a4f.pdf", "4", "F", "2.0", ""},
        ClaimCase{"a4fGray", "a4f.pdf+gray.pdf", "", "", "2.0", "gray.pdf", "PDF/A-1"},
        ClaimCase{"grayPlain", "gray.pdf+plain.pdf", "", "", "1.4", "plain.pdf", "claims no PDF/A"},
        ClaimCase{"grayA1b", "gray.pdf+a1b.pdf", "", "", "1.4", "a1b.pdf", "3 colour components"},
        ClaimCase{"grayA4f", "gray.pdf+a4f.pdf", "", "", "1.4", "a4f.pdf", "PDF/A-4"},
        ClaimCase{"grayGray", "gray.pdf+gray.pdf", "1", "B", "1.4", ""},
        // Three inputs: the first that breaks the claim is named.
        ClaimCase{"a1bA1bPlain", "a1b.pdf+a1b.pdf+plain.pdf", "", "", "1.4", "plain.pdf", "claims no PDF/A"},
        ClaimCase{"cmykAfterRgb", "a1b.pdf+cmyk.pdf", "", "", "1.4", "cmyk.pdf", "4 colour components"},
        ClaimCase{"noProfile", "a1b.pdf+bare.pdf", "", "", "1.4", "bare.pdf", "no GTS_PDFA1 output intent with a usable"},
        ClaimCase{"noProfileFirst", "bare.pdf+a1b.pdf", "", "", "1.4", "bare.pdf", "no GTS_PDFA1 output intent with a usable"},
        ClaimCase{"labProfile", "lab.pdf", "", "", "1.4", "lab.pdf", "no Gray, RGB or CMYK"},
        // Levels: what all meet; A only with the structure tree kept.
        ClaimCase{"a1aTagged", "a1a.pdf+a1a.pdf", "1", "A", "1.4", ""},
        ClaimCase{"a1aUntagged", "a1a.pdf+a1b.pdf", "1", "B", "1.4", ""},
        ClaimCase{"a1aTagsRemoved", "a1a.pdf", "1", "B", "1.4", "", "", true},
        ClaimCase{"a2aTagged", "a2a.pdf+a2a.pdf", "2", "A", "1.7", ""},
        ClaimCase{"a2aA2u", "a2a.pdf+a2u.pdf", "2", "U", "1.7", ""},
        ClaimCase{"a2uA2b", "a2u.pdf+a2b.pdf", "2", "B", "1.7", ""},
        ClaimCase{"a2aTagsRemoved", "a2a.pdf", "2", "U", "1.7", "", "", true},
        ClaimCase{"a4eA4f", "a4e.pdf+a4f.pdf", "4", "", "2.0", ""},
        // PDF/A forbids encryption (whose clear metadata asks for 1.5).
        ClaimCase{"encrypted", "a1b.pdf", "", "", "1.5", "output is encrypted", "", false, true},
        // The rewrite step keeps what the merge claimed.
        ClaimCase{"a4fLinearized", "a4f.pdf+a4f.pdf", "4", "F", "2.0", "", "", false, false, true},
        ClaimCase{"a1bGrayLinearized", "a1b.pdf+gray.pdf", "", "", "1.4", "gray.pdf", "colour components", false,
                  false, true},
        // The claim's intent is the GTS_PDFA1 one, wherever it stands.
        ClaimCase{"pdfxIntentFirst", "pdfx.pdf+a1b.pdf", "1", "B", "1.4", ""},
        ClaimCase{"pdfxIntentFirstLast", "a1b.pdf+pdfx.pdf", "1", "B", "1.4", ""},
        // The claim is read by its namespace, under any prefix.
        ClaimCase{"otherPrefix", "prefix.pdf+a1b.pdf", "1", "B", "1.4", ""},
        ClaimCase{"otherPrefixElements", "prefixElements.pdf+prefix.pdf", "1", "B", "1.4", ""},
        // -cos: object streams unless a part-1 claim holds, also when the
        // claim falls after a part-1 input began the output.
        ClaimCase{"a1bCos", "a1b.pdf+a1b.pdf", "1", "B", "1.4", "", "", false, false, false, true},
        ClaimCase{"a1bPlainCos", "a1b.pdf+plain.pdf", "", "", "1.4", "plain.pdf", "claims no PDF/A", false, false,
                  false, true},
        ClaimCase{"a1bGrayCos", "a1b.pdf+gray.pdf", "", "", "1.4", "gray.pdf", "1 colour components", false, false,
                  false, true},
        ClaimCase{"a4fCos", "a4f.pdf+a4f.pdf", "4", "F", "2.0", "", "", false, false, false, true},
        ClaimCase{"encryptedCos", "a1b.pdf", "", "", "1.5", "output is encrypted", "", false, true, false, true}),
    [](const auto& info) { return std::string(info.param.label); });

// The XMP packet of a file as qpdf gives the catalog's Metadata stream, and
// the Info dates as qpdf's JSON writes them ("" when there is none).
struct DatesRead {
  std::string packet, created, modified;
};

DatesRead readDates(const std::string& file) {
  DatesRead r;
  const qjson::Doc doc(file);
  const qjson::Value* catalog = doc.dictOf(doc.resolve(doc.trailer().get("/Root")));
  const int32_t metadata = catalog ? qjson::refNum(catalog->get("/Metadata")) : 0;
  if (metadata > 0)
    mt::run("qpdf --show-object=" + std::to_string(metadata) + " --filtered-stream-data " + mt::shellQuote(file),
            &r.packet);
  const qjson::Value* info = doc.dictOf(doc.resolve(doc.trailer().get("/Info")));
  for (auto [key, text] : {std::pair{"/CreationDate", &r.created}, {"/ModDate", &r.modified}}) {
    const qjson::Value* value = info ? info->get(key) : nullptr;
    if (value) *text = value->text;
  }
  return r;
}

// The input's creation date in every text-string form and in free forms,
// merged with and without -pdfa: the packet carries it as written, to the
// last part it gives, or not at all when it cannot be read whole; under
// PDF/A the Info entry stays only beside the packet's date.
TEST(MergeKeptDates, ThePacketCarriesTheCreationDateAsWritten) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  using mt::TextForm;
  struct Case {
    TextForm form;
    const char* date;
    const char* xmp;  // empty: no date in the packet
  } cases[] = {
      {TextForm::PDFDoc, "D:20260102030405+05'30'", "2026-01-02T03:04:05+05:30"},
      {TextForm::Utf8, "D:20260102030405+05'30'", "2026-01-02T03:04:05+05:30"},
      {TextForm::Utf16BE, "D:20260102030405+05'30'", "2026-01-02T03:04:05+05:30"},
      {TextForm::Utf16LE, "D:20260102030405+05'30'", "2026-01-02T03:04:05+05:30"},
      {TextForm::PDFDoc, "2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z"},
      {TextForm::Utf8, "2026-01-02T03:04", "2026-01-02T03:04"},
      {TextForm::PDFDoc, "2026-01-02", "2026-01-02"},
      {TextForm::PDFDoc, "01/02/2026", "2026-01-02"},
      {TextForm::PDFDoc, "01/02/2026 03:04:05Z", ""},
      {TextForm::PDFDoc, "yesterday", ""},
  };
  for (const bool pdfa : {false, true}) {
    for (const Case& c : cases) {
      const std::string token = mt::textStringToken(c.form, c.date);
      SCOPED_TRACE(token + (pdfa ? " -pdfa" : ""));
      TempDir dir;
      PdfaSpec spec{"1", "B"};
      spec.info = "/CreationDate " + token + " /ModDate " + token;
      std::ofstream(dir / "in.pdf", std::ios::binary) << pdfaDocument(spec);
      TMERGEparams p;
      initMergeParams(p);
      p.preservePDFA = pdfa;
      TWarningsHeard heard;
      TNotifyRecord notify;
      const std::string out = dir / "out.pdf";
      ASSERT_EQ(mergeFiles("in.pdf", out, dir.path().string(), p, notify, &heard), 0);
      EXPECT_TRUE(heard.heard.empty());
      ASSERT_EQ(readClaim(out).claims, pdfa);

      const DatesRead got = readDates(out), input = readDates(dir / "in.pdf");
      ASSERT_NE(got.packet.find("</x:xmpmeta>"), std::string::npos) << got.packet;
      if (*c.xmp) {
        EXPECT_NE(got.packet.find(std::string("<xmp:CreateDate>") + c.xmp + "</xmp:CreateDate>"), std::string::npos)
            << got.packet;
        EXPECT_NE(got.packet.find(std::string("<xmp:MetadataDate>") + c.xmp + "</xmp:MetadataDate>"),
                  std::string::npos)
            << got.packet;
      } else {
        EXPECT_EQ(got.packet.find("<xmp:CreateDate>"), std::string::npos) << got.packet;
      }
      // The modification date is the job's own.
      EXPECT_NE(got.packet.find("<xmp:ModifyDate>"), std::string::npos) << got.packet;
      EXPECT_NE(got.modified, input.modified);
      EXPECT_NE(got.modified, "");
      // The Info entry is the input's, as it was written.
      if (!pdfa || *c.xmp) {
        EXPECT_EQ(got.created, input.created);
      } else {
        EXPECT_EQ(got.created, "");
      }
    }
  }
}

}  // namespace merge_pdfa_claim_test
