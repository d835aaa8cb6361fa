// Layers and PDF/A identification of the parts: what each part keeps of the
// input's optional content, and of a PDF/A input's output intent and
// metadata, read back through qpdf's JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "oc_fixture.h"
#include "oc_shared_fixture.h"
#include "pdf_reader.h"
#include "qpdf_json.h"
#include "split_test_util.h"

namespace {

using mt::TempDir;

std::string streamObject(const std::string& dict, const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + dict + " >>\nstream\n" + data + "\nendstream";
}

// A page of 200 by 200 points showing `content`, its resources `resources`.
std::string pageObject(int contentsObj, const std::string& resources) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + resources +
         " >> /Contents " + std::to_string(contentsObj) + " 0 R >>";
}

// The decoded data of object n of file.
std::string streamData(const std::string& file, int32_t n) {
  std::string out;
  mt::run("qpdf --show-object=" + std::to_string(n) + " --filtered-stream-data " + mt::shellQuote(file), &out);
  return out;
}

const qjson::Value* catalogOf(const qjson::Doc& doc) { return doc.dictOf(doc.resolve(doc.trailer().get("/Root"))); }

// ---------------------------------------------------------------------------
// Layers: two groups, the second off by default; page 1 marks its square
// with the first, page 2 with the second. The properties are given directly
// in the catalog or through references.

std::vector<std::string> layeredDocument(bool indirect) {
  const std::string ocgs = "[5 0 R 6 0 R]";
  const std::string config = "<< /Order [5 0 R 6 0 R] /OFF [6 0 R] >>";
  std::vector<std::string> objs = {
      indirect ? "<< /Type /Catalog /Pages 2 0 R /OCProperties 9 0 R >>"
               : "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs " + ocgs + " /D " + config + " >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      pageObject(7, "/Properties << /L1 5 0 R >>"),
      pageObject(8, "/Properties << /L2 6 0 R >>"),
      "<< /Type /OCG /Name (Layer one) >>",
      "<< /Type /OCG /Name (Layer two) >>",
      streamObject("", "0 0 0 rg 0 0 20 20 re f /OC /L1 BDC 0 0 1 rg 40 40 100 100 re f EMC"),
      streamObject("", "0 0 0 rg 180 180 20 20 re f /OC /L2 BDC 1 0 0 rg 40 40 100 100 re f EMC"),
  };
  if (indirect) {
    objs.push_back("<< /OCGs 10 0 R /D 11 0 R >>");
    objs.push_back(ocgs);
    objs.push_back(config);
  }
  return objs;
}

struct LayerCase {
  const char* label;
  bool indirect;
  bool removeLayers;
};

class SplitLayers : public ::testing::TestWithParam<LayerCase> {};

TEST_P(SplitLayers, PartsKeepOrLeaveTheLayers) {
  const LayerCase& c = GetParam();
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  TempDir dir;
  st::writeRawPdf(dir / "in.pdf", layeredDocument(c.indirect));
  TSPLITparams p = st::defaults();
  p.removeLayers = c.removeLayers;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);

  for (int part = 1; part <= 2; ++part) {
    const std::string file = dir / ("in-" + std::to_string(part) + ".pdf");
    SCOPED_TRACE(file);
    ASSERT_EQ(mt::qpdfCheck(file), 0);
    const qjson::Doc doc(file);
    const qjson::Value* catalog = catalogOf(doc);
    ASSERT_NE(catalog, nullptr);
    ASSERT_EQ(doc.pages().size(), 1u);
    const qjson::Value* page = doc.dictOf(doc.object(doc.pages()[0]));
    const qjson::Value* resources = page ? doc.dictOf(doc.resolve(page->get("/Resources"))) : nullptr;
    const qjson::Value* props = resources ? doc.dictOf(doc.resolve(resources->get("/Properties"))) : nullptr;
    const qjson::Value* pageLayer = props ? props->get(part == 1 ? "/L1" : "/L2") : nullptr;
    // Whatever the options, the part shows what the input showed: without
    // the properties the hidden square is gone from the content.
    EXPECT_TRUE(st::rendersLike(file, dir / "in.pdf", {part}));
    if (c.removeLayers) {
      EXPECT_EQ(catalog->get("/OCProperties"), nullptr);
      // The content's marks still name their entry, which names no group.
      EXPECT_EQ(ocfix::undefinedMarks(file), std::vector<std::string>{});
      if (pageLayer) {
        const qjson::Value* entry = doc.dictOf(doc.resolve(pageLayer));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(qjson::Doc::nameEntry(entry, "Type"), "OCMD");
        EXPECT_EQ(entry->get("/OCGs"), nullptr) << "the page still names its group";
      }
      continue;
    }
    // The page's marked content names its group.
    ASSERT_NE(pageLayer, nullptr);
    const qjson::Value* group = doc.dictOf(doc.resolve(pageLayer));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(qjson::Doc::nameEntry(group, "Type"), "OCG");
    EXPECT_EQ(group->get("/Name")->text, part == 1 ? "u:Layer one" : "u:Layer two");

    const qjson::Value* oc = doc.dictOf(doc.resolve(catalog->get("/OCProperties")));
    ASSERT_NE(oc, nullptr);
    // Every group of the document, each written once, the page's among them.
    const qjson::Object ocgs = doc.resolve(oc->get("/OCGs"));
    ASSERT_EQ(doc.kindOf(ocgs), qjson::Kind::Array);
    std::set<std::string> names;
    std::set<int32_t> numbers;
    int32_t secondGroup = 0;
    for (const qjson::Value& g : ocgs.value->items) {
      const int32_t n = qjson::refNum(&g);
      const qjson::Value* d = doc.dictOf(doc.resolve(&g));
      ASSERT_TRUE(n > 0 && d) << "a group given directly or naming nothing";
      EXPECT_EQ(qjson::Doc::nameEntry(d, "Type"), "OCG");
      names.insert(d->get("/Name")->text);
      numbers.insert(n);
      if (d->get("/Name")->text == "u:Layer two") secondGroup = n;
    }
    EXPECT_EQ(names, (std::set<std::string>{"u:Layer one", "u:Layer two"}));
    EXPECT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers.count(qjson::refNum(pageLayer)), 1u) << "the page names a group the properties do not list";
    // The default configuration keeps the second group off.
    const qjson::Value* config = doc.dictOf(doc.resolve(oc->get("/D")));
    ASSERT_NE(config, nullptr);
    const qjson::Object off = doc.resolve(config->get("/OFF"));
    ASSERT_EQ(doc.kindOf(off), qjson::Kind::Array);
    ASSERT_EQ(off.value->items.size(), 1u);
    EXPECT_EQ(qjson::refNum(&off.value->items[0]), secondGroup);
    const qjson::Object order = doc.resolve(config->get("/Order"));
    ASSERT_EQ(doc.kindOf(order), qjson::Kind::Array);
    EXPECT_EQ(order.value->items.size(), 2u);
    for (const qjson::Value& g : order.value->items) EXPECT_EQ(numbers.count(qjson::refNum(&g)), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SplitLayers,
                         ::testing::Values(LayerCase{"direct", false, false}, LayerCase{"indirect", true, false},
                                           LayerCase{"directRemoved", false, true},
                                           LayerCase{"indirectRemoved", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// PDF/A: an input whose metadata names its part and conformance and whose
// catalog holds an output intent with a profile.

const char* kProfileBytes = "profile bytes of the test intent";

// The intent every PDF/A input here carries, object 6 its profile.
const char* kPdfaIntent =
    "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (Test RGB) /DestOutputProfile 6 0 R >>";

std::vector<std::string> pdfaDocument(const std::string& part, const std::string& conformance,
                                      const std::string& intents = std::string("[") + kPdfaIntent + "]") {
  const std::string xmp =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
      "<rdf:Description rdf:about='' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='" +
      part + "' pdfaid:conformance='" + conformance +
      "'/>\n"
      "</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
  return {
      "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents " + intents + " >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      pageObject(7, ""),
      pageObject(8, ""),
      streamObject(" /Type /Metadata /Subtype /XML", xmp),
      streamObject(" /N 3", kProfileBytes),
      streamObject("", "0 0 1 rg 10 10 50 50 re f"),
      streamObject("", "1 0 0 rg 90 90 50 50 re f"),
  };
}

// A part that qpdf reads without fault, with the header given and object
// streams (and a cross-reference stream) or none.
void expectWrittenAs(const std::string& file, const std::string& header, bool objectStreams) {
  ASSERT_EQ(mt::qpdfCheck(file), 0);
  const std::string raw = mt::readFile(file);
  EXPECT_EQ(raw.substr(0, raw.find_first_of("\r\n")), header);
  EXPECT_EQ(raw.find("/ObjStm") != std::string::npos, objectStreams);
  EXPECT_EQ(raw.find("/XRef") != std::string::npos, objectStreams) << "a cross-reference stream";
}

struct TPartWarnings : TSplitObserver {
  std::vector<std::string> heard;
  void partWarning(const UnicodeString& fileName, const UnicodeString& reason) override {
    heard.push_back(fileName + ": " + reason);
  }
};

struct PdfaCase {
  const char* label;
  const char* part;
  const char* conformance;
  const char* version;  // the input's header
  bool preservePDFA;
  const char* header;      // the parts' first line
  bool objectStreams;      // asked for with COS in every case
  const char* identity;    // the parts' metadata: "pdfaid:part='1' pdfaid:conformance='B'", or "" for none
};

class SplitPdfa : public ::testing::TestWithParam<PdfaCase> {};

TEST_P(SplitPdfa, PartsKeepTheIdentityWhenAsked) {
  const PdfaCase& c = GetParam();
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  TempDir dir;
  {
    std::ofstream(dir / "in.pdf", std::ios::binary)
        << rawPdfText(pdfaDocument(c.part, c.conformance), std::string("%PDF-") + c.version + "\n");
  }
  TSPLITparams p = st::defaults();
  p.preservePDFA = c.preservePDFA;
  p.COS = true;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);

  for (const char* name : {"in-1.pdf", "in-2.pdf"}) {
    const std::string file = dir / name;
    SCOPED_TRACE(file);
    ASSERT_NO_FATAL_FAILURE(expectWrittenAs(file, c.header, c.objectStreams));

    const qjson::Doc doc(file);
    const qjson::Value* catalog = catalogOf(doc);
    ASSERT_NE(catalog, nullptr);
    // The metadata is the writer's own, naming the input's part and
    // conformance only when the identity is kept.
    const int32_t meta = qjson::refNum(catalog->get("/Metadata"));
    ASSERT_GT(meta, 0);
    const std::string xmp = streamData(file, meta);
    EXPECT_EQ(xmp.find("pdfaid:part") != std::string::npos, *c.identity != '\0') << xmp;
    if (*c.identity) {
      EXPECT_NE(xmp.find(c.identity), std::string::npos) << xmp;
    }

    // One intent, its profile a stream of the input's bytes: the job's copy
    // when the identity is kept, else the catalog entry taken over as it is.
    const qjson::Object intents = doc.resolve(catalog->get("/OutputIntents"));
    ASSERT_EQ(doc.kindOf(intents), qjson::Kind::Array);
    ASSERT_EQ(intents.value->items.size(), 1u);
    const qjson::Value* intent = doc.dictOf(doc.resolve(&intents.value->items[0]));
    ASSERT_NE(intent, nullptr);
    EXPECT_EQ(qjson::Doc::nameEntry(intent, "S"), "GTS_PDFA1");
    EXPECT_EQ(intent->get("/OutputConditionIdentifier")->text, "u:Test RGB");
    const qjson::Object profile = doc.resolve(intent->get("/DestOutputProfile"));
    ASSERT_TRUE(profile.stream);
    EXPECT_EQ(streamData(file, qjson::refNum(intent->get("/DestOutputProfile"))), kProfileBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitPdfa,
    ::testing::Values(
        PdfaCase{"part1Kept", "1", "B", "1.4", true, "%PDF-1.4", false, "pdfaid:part='1' pdfaid:conformance='B'"},
        PdfaCase{"part1ConformanceAKept", "1", "A", "1.4", true, "%PDF-1.4", false,
                 "pdfaid:part='1' pdfaid:conformance='A'"},
        PdfaCase{"part2Kept", "2", "U", "1.7", true, "%PDF-1.7", true, "pdfaid:part='2' pdfaid:conformance='U'"},
        PdfaCase{"part1NotKept", "1", "B", "1.4", false, "%PDF-1.5", true, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// What a part claims and how it is written when the claim cannot hold: an
// encrypted part (plain or linearized, where the rewrite step encrypts)
// claims nothing, is warned about, keeps -cos and has the header its cipher
// needs; an input whose intents put another standard's first claims under
// its GTS_PDFA1 intent; one without a GTS_PDFA1 intent claims nothing and
// keeps -cos.
struct PdfaOutcomeCase {
  const char* label;
  const char* intents;  // the input's OutputIntents
  bool encrypt, lin;
  bool claimed;
  const char* header;
  bool objectStreams;
};

class SplitPdfaOutcome : public ::testing::TestWithParam<PdfaOutcomeCase> {};

TEST_P(SplitPdfaOutcome, ClaimsOnlyWhatThePartCanBe) {
  const PdfaOutcomeCase& c = GetParam();
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  TempDir dir;
  std::vector<std::string> objs = pdfaDocument("1", "B", c.intents);
  objs.push_back(streamObject(" /N 4", "cmyk profile bytes"));  // object 9
  std::ofstream(dir / "in.pdf", std::ios::binary) << rawPdfText(objs, "%PDF-1.4\n");
  TSPLITparams p = st::defaults();
  p.preservePDFA = true;
  p.COS = true;
  p.Lin = c.lin;
  if (c.encrypt) {
    p.encrypt = true;
    p.ownerPwd = "owner";
    p.aes = true;
    p.encryptKeyLength = 128;
  }
  TPartWarnings heard;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p, &heard), 0);
  for (const char* name : {"in-1.pdf", "in-2.pdf"}) {
    const std::string file = dir / name;
    SCOPED_TRACE(file);
    ASSERT_NO_FATAL_FAILURE(expectWrittenAs(file, c.header, c.objectStreams));
    TPDFReader r(file, "", false, -1, false, 1);
    EXPECT_EQ(r.isPDFA, c.claimed);
    if (c.claimed) {
      // The claim's intent is the input's GTS_PDFA1 one, alone.
      auto* intents = asArray(r.getDirectPDFObject(r.Catalog->ValueByName("OutputIntents"), false));
      ASSERT_NE(intents, nullptr);
      ASSERT_EQ(intents->itemCount(), 1);
      auto* intent = asDictionary(r.getDirectPDFObject(intents->getItems(0), false));
      ASSERT_NE(intent, nullptr);
      EXPECT_EQ(asName(intent->ValueByName("S"))->Value(), "GTS_PDFA1");
      auto* profile = asStream(r.getDirectPDFObject(intent->ValueByName("DestOutputProfile"), false));
      ASSERT_NE(profile, nullptr);
      EXPECT_EQ(r.getStreamBytes(profile), kProfileBytes);
    }
    const std::string warning = file + ": written without PDF/A marks: the output is encrypted, which PDF/A forbids";
    EXPECT_EQ(std::count(heard.heard.begin(), heard.heard.end(), warning), c.encrypt ? 1 : 0);
  }
  EXPECT_EQ(heard.heard.size(), c.encrypt ? 2u : 0u);
}

const char* kPdfxFirst =
    "[<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (CMYK) /DestOutputProfile 9 0 R >> "
    "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (Test RGB) /DestOutputProfile 6 0 R >>]";
const char* kPdfxOnly =
    "[<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (CMYK) /DestOutputProfile 9 0 R >>]";
const char* kPdfaOnly =
    "[<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (Test RGB) /DestOutputProfile 6 0 R >>]";

INSTANTIATE_TEST_SUITE_P(
    Table, SplitPdfaOutcome,
    ::testing::Values(PdfaOutcomeCase{"encrypted", kPdfaOnly, true, false, false, "%PDF-1.6", true},
                      PdfaOutcomeCase{"encryptedLinearized", kPdfaOnly, true, true, false, "%PDF-1.6", true},
                      PdfaOutcomeCase{"pdfxIntentFirst", kPdfxFirst, false, false, true, "%PDF-1.4", false},
                      PdfaOutcomeCase{"pdfxIntentOnly", kPdfxOnly, false, false, false, "%PDF-1.5", true},
                      PdfaOutcomeCase{"linearizedKept", kPdfaOnly, false, true, true, "%PDF-1.4", false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Layers judged as a viewer judges them: each part, split off a page under
// groups or membership dictionaries, renders as that page of the input.

struct HiddenLayersCase {
  ocfix::Config config;
  bool everyToken;  // each token of the content a stream of its own
};

class SplitHiddenLayers : public ::testing::TestWithParam<HiddenLayersCase> {};

TEST_P(SplitHiddenLayers, PartsRenderAsTheirPages) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  const HiddenLayersCase& c = GetParam();
  TempDir dir;
  std::ofstream(dir / "in.pdf", std::ios::binary)
      << ocfix::ocDocumentText(c.config, c.everyToken ? ocfix::cutAtEveryToken : ocfix::cutAtBars);
  const std::vector<ocfix::OcPage> cases = ocfix::ocPages();
  TSPLITparams p = st::defaults();
  p.removeLayers = true;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string part = dir / ("in-" + std::to_string(i + 1) + ".pdf");
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(mt::qpdfCheck(part), 0);
    EXPECT_TRUE(st::rendersLike(part, dir / "in.pdf", {static_cast<int>(i + 1)}));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SplitHiddenLayers,
                         ::testing::Values(HiddenLayersCase{ocfix::Config::OffList, false},
                                           HiddenLayersCase{ocfix::Config::BaseStateOff, false},
                                           HiddenLayersCase{ocfix::Config::OffList, true}),
                         [](const auto& info) {
                           return std::string(info.param.config == ocfix::Config::OffList ? "OffList" : "BaseStateOff") +
                                  (info.param.everyToken ? "EveryTokenAStream" : "");
                         });

// Objects shared across pages, uses and parts: each part, one page or two,
// draws its pages as a viewer draws them in the input.
TEST(SplitHiddenLayersShared, PartsDrawTheirPagesAsTheInput) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  for (const ocshared::Shape& shape : ocshared::sharedShapes()) {
    SCOPED_TRACE(shape.label);
    for (const char* perPart : {"1", "2"}) {
      SCOPED_TRACE(std::string(perPart) + " pages a part");
      TempDir dir;
      std::ofstream(dir / "in.pdf", std::ios::binary) << shape.pdf;
      const int n = static_cast<int>(mt::renderPages(dir / "in.pdf").size());
      ASSERT_GE(n, 3);
      TSPLITparams p = st::defaults();
      p.removeLayers = true;
      p.pages = perPart;
      ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
      const int per = perPart[0] - '0';
      for (int first = 1, part = 1; first <= n; first += per, ++part) {
        const std::string file = dir / ("in-" + std::to_string(part) + ".pdf");
        SCOPED_TRACE(file);
        EXPECT_EQ(mt::qpdfCheck(file), 0);
        EXPECT_EQ(mt::qdfText(file).find("/OCProperties"), std::string::npos);
        std::vector<int> pages;
        for (int k = first; k < first + per && k <= n; ++k) pages.push_back(k);
        EXPECT_TRUE(st::rendersLike(file, dir / "in.pdf", pages));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// An open page past a part's last page is warned about, part by part.

TEST(SplitOpenPage, PastAPartsLastPageIsWarned) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  TempDir dir;
  mt::makePdf(dir / "in.pdf", mt::pdf(3, 1));
  TSPLITparams p = st::defaults();
  p.pages = "2";
  p.openAtPage = 2;
  TPartWarnings heard;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p, &heard), 0);
  // The first part has its second page, the last one none.
  EXPECT_NE(mt::qdfText(dir / "in-1.pdf").find("/OpenAction"), std::string::npos);
  EXPECT_EQ(mt::qdfText(dir / "in-2.pdf").find("/OpenAction"), std::string::npos);
  ASSERT_EQ(heard.heard.size(), 1u);
  EXPECT_EQ(heard.heard[0], dir / "in-2.pdf" + ": -openpage 2 is past the last page (1): the output opens at page 1");
}

}  // namespace
