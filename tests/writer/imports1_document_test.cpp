// Document-level imports: links and their destinations, named destinations,
// JavaScript, attachments, catalog entries, new actions and duplicate fonts,
// written two and three inputs at a time and checked with qpdf and poppler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <map>
#include <sstream>

#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "writer_test_support.h"

namespace {

std::string pageContent(const std::string& label) {
  return "BT /F1 24 Tf 40 700 Td (" + label + ") Tj ET";
}

// Three pages. Page 1 carries the links: to page 2, to a URI, to a named
// destination, a go-to-remote with a page index and one with a remote name,
// and a link whose border style has a dash array that looks like a page
// index. Names: two destinations, a JavaScript, an attachment. Catalog: Lang.
std::string fixtureLinks(const std::string& tag, const std::string& attachment) {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  return wt::buildPdf(
      {
          /*1*/ "<< /Type /Catalog /Pages 2 0 R /Names 9 0 R /Lang (" + tag + ") >>",
          /*2*/ "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] "
                "/Resources << /Font << /F1 6 0 R >> >> >>",
          /*3*/ "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R] >>",
          /*4*/ "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>",
          /*5*/ "<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>",
          /*6*/ font,
          /*7*/ wt::streamObj("", pageContent(tag + " one")),
          /*8*/ wt::streamObj("", pageContent(tag + " two")),
          /*9*/ "<< /Dests 17 0 R /JavaScript << /Names [(js1) 18 0 R] >> /EmbeddedFiles << /Names [(a.txt) 19 0 R] >> >>",
          /*10*/ wt::streamObj("", pageContent(tag + " three")),
          /*11*/ "<< /Type /Annot /Subtype /Link /Rect [10 10 60 60] /Border [0 0 0] /Dest [4 0 R /Fit] >>",
          /*12*/ "<< /Type /Annot /Subtype /Link /Rect [70 10 120 60] /Border [0 0 0] "
                 "/A << /S /URI /URI (https://example.org/" + tag + ") >> >>",
          /*13*/ "<< /Type /Annot /Subtype /Link /Rect [130 10 180 60] /Border [0 0 0] /Dest (chap2) >>",
          /*14*/ "<< /Type /Annot /Subtype /Link /Rect [190 10 240 60] /Border [0 0 0] "
                 "/A << /S /GoToR /F (other.pdf) /D [1 /Fit] >> >>",
          /*15*/ "<< /Type /Annot /Subtype /Link /Rect [250 10 300 60] /Border [0 0 0] "
                 "/A << /S /GoToR /F (other.pdf) /D (remote) >> >>",
          /*16*/ "<< /Type /Annot /Subtype /Link /Rect [310 10 360 60] /BS << /Type /Border /S /D /D [1 2] >> "
                 "/A << /S /URI /URI (https://example.org/dash) >> >>",
          /*17*/ "<< /Names [(chap2) [4 0 R /XYZ 0 792 0] (chap3) << /D [5 0 R /Fit] >>] >>",
          /*18*/ "<< /S /JavaScript /JS (app.alert\\(1\\);) >>",
          /*19*/ "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 20 0 R >> >>",
          /*20*/ wt::streamObj("/Type /EmbeddedFile", attachment),
      },
      1);
}

// Runs the writer's life cycle by hand so a test can add actions or change
// options between the imports and the catalog.
void writeJob(const std::vector<TPDFReader*>& readers, const std::string& out,
              const std::function<void(TPDFWriter&)>& configure,
              const std::function<void(TPDFWriter&)>& beforeCatalog,
              const std::vector<TIntegerArray>& pages = {}) {
  TPDFWriter w(out, false, true, 1);
  w.setPDFVersion("1.7");
  if (configure) configure(w);
  w.initReaderImport(readers.front());
  w.writeHeader();
  for (size_t i = 0; i < readers.size(); ++i) {
    TPDFReader* r = readers[i];
    if (i > 0) w.initReaderImport(r);
    TIntegerArray sel = i < pages.size() ? pages[i] : TIntegerArray{};
    if (sel.empty())
      for (int32_t p = 1; p <= r->getNumberOfPages(); ++p) sel.push_back(p);
    for (int32_t p : sel) w.importPageObjects(r, p, nullptr, false);
    w.importNames(r, false);
    w.importAnnotations(r, false, false, false);
    w.importCatalogEntries(r, false);
  }
  if (beforeCatalog) beforeCatalog(w);
  finishOutput(w);
}

class Imports1 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wt::haveTool("qpdf") || !wt::haveTool("pdfinfo")) GTEST_SKIP() << "qpdf/pdfinfo missing";
    a = wt::outPath("imports1_a.pdf");
    b = wt::outPath("imports1_b.pdf");
    wt::writeFile(a, fixtureLinks("en-US", "first attachment\n"));
    wt::writeFile(b, fixtureLinks("de-DE", "second attachment, other bytes\n"));
    ASSERT_EQ(wt::qpdfCheck(a), 0);
  }
  std::unique_ptr<TPDFReader> open(const std::string& f) {
    return std::make_unique<TPDFReader>(f, "", false, -1, false, 1);
  }
  // Annotations of an output page as (Subtype, has Dest or A) text.
  int annotCount(const std::string& f, int page) {
    auto r = open(f);
    TPDFDictionary* pg = r->getPageObject(page);
    TPDFObject* an = pg ? r->getDirectPDFObject(pg->ValueByName("Annots"), false) : nullptr;
    return an && an->getType() == PDF_ARRAY ? static_cast<TPDFArray*>(an)->itemCount() : -1;
  }
  std::string a, b;
  TObjectHeap heap;
  TObjectScope scope{heap};
};

// pdfinfo -dests lines "page  [ view ]  "name""; returns name -> page.
std::map<std::string, int> dests(const std::string& f) {
  std::map<std::string, int> m;
  std::istringstream in(wt::run("pdfinfo -dests " + wt::shellQuote(f)).output);
  std::string line;
  while (std::getline(in, line)) {
    const size_t q1 = line.find('"'), q2 = line.rfind('"');
    if (q1 == std::string::npos || q2 <= q1) continue;
    int page = 0;
    if (std::istringstream(line) >> page) m[line.substr(q1 + 1, q2 - q1 - 1)] = page;
  }
  return m;
}

TEST_F(Imports1, TwoAndThreeInputsKeepLinksNamesAndAttachments) {
  for (int n : {2, 3}) {
    const std::string out = wt::outPath("imports1_merge" + std::to_string(n) + ".pdf");
    std::vector<UnicodeString> inputs{a, b};
    if (n == 3) inputs.push_back(a);
    ASSERT_EQ(writeFilesToFile(inputs, out), 3 * n);
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;

    // Every input's first page keeps all six links.
    for (int k = 0; k < n; ++k) EXPECT_EQ(annotCount(out, 1 + 3 * k), 6) << "input " << k;
    const std::string urls = wt::run("pdfinfo -url " + wt::shellQuote(out)).output;
    EXPECT_NE(urls.find("https://example.org/en-US"), std::string::npos) << urls;
    EXPECT_NE(urls.find("https://example.org/de-DE"), std::string::npos) << urls;
    EXPECT_NE(urls.find("https://example.org/dash"), std::string::npos) << urls;

    // The first input's names win; their pages are the first input's pages.
    auto d = dests(out);
    EXPECT_EQ(d["chap2"], 2) << wt::run("pdfinfo -dests " + out).output;
    EXPECT_EQ(d["chap3"], 3);

    // One attachment per distinct name, byte for byte the first one.
    EXPECT_EQ(wt::run("qpdf --show-attachment=a.txt " + wt::shellQuote(out)).output, "first attachment\n");
    const std::string list = wt::run("qpdf --list-attachments " + wt::shellQuote(out)).output;
    EXPECT_EQ(wt::countOf(list, "a.txt ->"), 1u) << list;

    const std::string data = wt::readFile(out);
    EXPECT_EQ(wt::countOf(data, "/Lang(en-US)"), 1u);
    EXPECT_EQ(wt::countOf(data, "/Lang(de-DE)"), 0u);
    EXPECT_NE(data.find("/JavaScript"), std::string::npos);

    // Pages, annotations shown (the dashed link border), render like their sources.
    for (int p = 1; p <= 3 * n; ++p) {
      const std::string& src = inputs[static_cast<size_t>((p - 1) / 3)];
      const std::string want = wt::renderPage(src, (p - 1) % 3 + 1, 50, "", true);
      ASSERT_FALSE(want.empty());
      EXPECT_TRUE(wt::renderPage(out, p, 50, "", true) == want) << "page " << p;
    }
  }
  // The dashed border is drawn: shown and hidden annotations differ.
  EXPECT_NE(wt::renderPage(a, 1, 50, "", true), wt::renderPage(a, 1, 50, "", false));
}

TEST_F(Imports1, LinksToPagesLeftOutAreDroppedRemoteOnesStay) {
  const std::string out = wt::outPath("imports1_page1.pdf");
  auto ra = open(a);
  writeJob({ra.get()}, out, nullptr, nullptr, {{1}});
  ra.reset();
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  // Kept: the URI link, both go-to-remote links (their page index and name
  // belong to the other file), and the link with a dash array.
  EXPECT_EQ(annotCount(out, 1), 4);
  const std::string data = wt::readFile(out);
  EXPECT_NE(data.find("/D[1/Fit]"), std::string::npos);
  EXPECT_NE(data.find("/D(remote)"), std::string::npos);
  EXPECT_NE(data.find("/D[1 2]"), std::string::npos);
  EXPECT_TRUE(dests(out).empty());
}

TEST_F(Imports1, NamedDestinationOfALinkBecomesExplicit) {
  const std::string out = wt::outPath("imports1_named.pdf");
  auto ra = open(a);
  writeJob({ra.get()}, out, nullptr, nullptr);
  ra.reset();
  EXPECT_EQ(wt::qpdfCheck(out), 0);
  // The link that named chap2 now holds a copy of chap2's explicit array,
  // pointing at output page 2.
  auto r = open(out);
  const std::string want =
      "/Dest[" + std::to_string(r->getPageObject(2)->objectNumber()) + " 0 R/XYZ 0 792 0]";
  EXPECT_NE(wt::readFile(out).find(want), std::string::npos) << want;
}

TEST_F(Imports1, AddActionMakesWorkingOpenActionAndChecksOptions) {
  const std::string out = wt::outPath("imports1_action.pdf");
  auto ra = open(a);
  struct Case {
    TPDFActionType type;
    const char* opts;
    bool made;
    const char* text;  // expected in the output, empty: none
  };
  const Case cases[] = {
      {actPage, "page=3 zoom=150", true, "/XYZ -32768 -32768 1.5]"},
      {actPage, "page=4", false, ""},
      {actPage, "page=2 zoom=whatever", true, "R/Fit]"},
      {actLink, "link=https://example.org/x", true, "/URI(https://example.org/x)"},
      {actLink, "file=a.pdf", false, ""},
      {actSubmit, "link=https://example.org/s fields={box1,Tax}", true, "/Fields[(box1)(Tax)]"},
      {actSubmit, "link=https://example.org/t fields=a|b,c", true, "/Fields[(a)(b,c)]"},
      {actPDFFile, "file=other.pdf destpage=4 destleft=0 desttop=700", true, "/D[3/XYZ 0 700 1]"},
      {actLaunchFile, "file=run.sh", true, "/S/Launch"},
  };
  int32_t open = 0;
  std::vector<int32_t> got;
  writeJob({ra.get()}, out, nullptr, [&](TPDFWriter& w) {
    open = w.addAction(actPage, -1, "page=2 zoom=fitwidth", true);
    if (open > 0) w.Catalog->addItem("OpenAction", TPDFIndirectObject::createIndirect(open));
    for (const Case& c : cases) got.push_back(w.addAction(c.type, -1, c.opts, false));
  });
  ra.reset();
  ASSERT_GT(open, 0);
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  const std::string data = wt::readFile(out);
  EXPECT_NE(data.find("/FitH 797]"), std::string::npos);
  EXPECT_NE(data.find("/OpenAction " + std::to_string(open) + " 0 R"), std::string::npos);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i] > 0, cases[i].made) << cases[i].opts;
    if (*cases[i].text) {
      EXPECT_NE(data.find(cases[i].text), std::string::npos) << cases[i].text;
    }
  }
}

TEST_F(Imports1, EmbeddedFilesComeOutByteForByteAlsoWhenOnlyAttachmentsAreEncrypted) {
  const std::string att = wt::outPath("imports1_note.bin");
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>((i * 7) & 0xFF));
  wt::writeFile(att, bytes);
  // Attachments-only encryption has a single password: the owner password
  // when one is given, which then also opens the attachments; else the user
  // password.
  struct Case {
    const char* name;
    bool encrypt;
    const char* user;
    const char* owner;
    const char* opens;   // the password that opens the attachments
    const char* refused; // a password that must not, empty: none
  } cases[] = {
      {"plain", false, "", "", "", ""},
      {"user_only", true, "pw", "", "pw", "owner"},
      {"both", true, "pw", "owner", "owner", "pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = wt::outPath(std::string("imports1_embed_") + c.name + ".pdf");
    auto ra = open(a);
    writeJob(
        {ra.get()}, out,
        [&](TPDFWriter& w) {
          if (!c.encrypt) return;
          w.setEncryptOutput(true);
          w.setEncryptOnlyAttachments(true);
          w.setUserPassword(c.user);
          w.setOwnerPassword(c.owner);
          w.setPermissions("print");
          w.Cipher = AESCipher;
        },
        [&](TPDFWriter& w) {
          w.embedFile(att);
          w.embedFile(att + ".missing");  // no effect
        });
    ra.reset();
    const std::string data = wt::readFile(out);
    EXPECT_EQ(data.find("EmcryptMeNowPlease"), std::string::npos);
    const std::string pw = *c.opens ? std::string("--password=") + c.opens + " " : std::string();
    EXPECT_EQ(wt::run("qpdf " + pw + "--check " + wt::shellQuote(out)).status, 0)
        << wt::run("qpdf " + pw + "--check " + out).output;
    // Both attachments, the added and the imported one, come out byte for byte.
    EXPECT_TRUE(wt::run("qpdf " + pw + "--show-attachment=imports1_note.bin " + wt::shellQuote(out)).output ==
                bytes);
    EXPECT_EQ(wt::run("qpdf " + pw + "--show-attachment=a.txt " + wt::shellQuote(out)).output,
              "first attachment\n");
    if (*c.refused) {
      EXPECT_NE(wt::run(std::string("qpdf --password=") + c.refused + " --show-attachment=a.txt " +
                        wt::shellQuote(out))
                    .output,
                "first attachment\n");
    }
    if (c.encrypt) {
      // Only the attachments go through the crypt filter; page content and
      // strings stay in clear.
      EXPECT_EQ(wt::countOf(data, "/Type/EmbeddedFile/Filter[/Crypt]/DecodeParms[<</Name/StdCF>>]"), 1u);
      EXPECT_EQ(wt::countOf(data, "/Filter[/Crypt/FlateDecode]/DecodeParms[<</Name/StdCF>> null]"), 1u);
      EXPECT_NE(data.find("en-US one"), std::string::npos);
      // Our own reader opens it with that password and a plain copy keeps
      // both attachments.
      const std::string copy = wt::outPath(std::string("imports1_embed_copy_") + c.name + ".pdf");
      auto rc = std::make_unique<TPDFReader>(out, c.opens, false, -1, false, 1);
      int streams = 0;
      for (int32_t n = 1; n < rc->getLastObjectNumber(); ++n) {
        TPDFObject* o = rc->getPDFObject(n, false);
        if (!o || o->getType() != PDF_STREAM || getTypeName(static_cast<TPDFStream*>(o)->Attributes()) != "EmbeddedFile")
          continue;
        const std::string got = rc->getStreamBytes(static_cast<TPDFStream*>(o));
        EXPECT_TRUE(got == bytes || got == "first attachment\n");
        ++streams;
      }
      EXPECT_EQ(streams, 2);
      writeJob({rc.get()}, copy, nullptr, nullptr);
      rc.reset();
      EXPECT_TRUE(wt::run("qpdf --show-attachment=imports1_note.bin " + wt::shellQuote(copy)).output ==
                  bytes);
      EXPECT_EQ(wt::run("qpdf --show-attachment=a.txt " + wt::shellQuote(copy)).output,
                "first attachment\n");
    }
  }
}

// The bytes of a font program; programs of other variants differ.
std::string fontProgram(int variant) {
  std::string program = "FONTPROGRAM-START";
  for (int i = 0; i < 4000; ++i) program += static_cast<char>('A' + (i * 13 + variant) % 26);
  return program;
}

// A TrueType font with an embedded program used by every page; the same
// file merged with itself.
std::string fixtureEmbeddedFont(const std::string& subsetTag, int variant = 0) {
  const std::string program = fontProgram(variant);
  return wt::buildPdf(
      {
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R >> >> "
          "/Contents 5 0 R >>",
          "<< /Type /Font /Subtype /TrueType /BaseFont /" + subsetTag + "+Demo /FirstChar 65 /LastChar 65 "
          "/Widths [500] /FontDescriptor 6 0 R >>",
          wt::streamObj("", "BT /F1 12 Tf 10 10 Td (A) Tj ET"),
          "<< /Type /FontDescriptor /FontName /" + subsetTag + "+Demo /Flags 32 /ItalicAngle 0 "
          "/FontBBox [0 0 500 700] /Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
          wt::streamObj("", program),
      },
      1);
}

TEST_F(Imports1, DuplicateFontProgramIsWrittenOnce) {
  const std::string f1 = wt::outPath("imports1_font1.pdf");
  const std::string f2 = wt::outPath("imports1_font2.pdf");
  wt::writeFile(f1, fixtureEmbeddedFont("ABCDEF"));
  wt::writeFile(f2, fixtureEmbeddedFont("GHIJKL"));
  size_t sizes[2];
  for (bool dedupe : {false, true}) {
    const std::string out = wt::outPath(std::string("imports1_fonts") + (dedupe ? "_dedupe" : "") + ".pdf");
    TWritePagesOptions o;
    o.configure = [&](TPDFWriter& w) { w.setRemoveDuplicates(dedupe); };
    ASSERT_EQ(writeFilesToFile({f1, f2, f1}, out, o), 3);
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
    const std::string data = wt::readFile(out);
    EXPECT_EQ(wt::countOf(data, "FONTPROGRAM-START"), dedupe ? 1u : 3u);
    EXPECT_EQ(wt::countOf(data, "/Type/FontDescriptor"), dedupe ? 1u : 3u);
    sizes[dedupe] = data.size();
  }
  EXPECT_LT(sizes[1] + 8000, sizes[0]);
}

// Two fonts of one name whose programs differ are two fonts: each page keeps
// the program it was drawn with, however the subset tags fall.
TEST_F(Imports1, FontsOfOneNameWithOtherProgramsStayApart) {
  const std::string f1 = wt::outPath("imports1_font_v0.pdf");
  const std::string f2 = wt::outPath("imports1_font_v1.pdf");
  const std::string f3 = wt::outPath("imports1_font_v1_tag.pdf");
  wt::writeFile(f1, fixtureEmbeddedFont("ABCDEF", 0));
  wt::writeFile(f2, fixtureEmbeddedFont("GHIJKL", 1));
  wt::writeFile(f3, fixtureEmbeddedFont("ABCDEF", 1));
  const std::string out = wt::outPath("imports1_fonts_apart.pdf");
  TWritePagesOptions o;
  o.configure = [&](TPDFWriter& w) { w.setRemoveDuplicates(true); };
  ASSERT_EQ(writeFilesToFile({f1, f2, f1, f3}, out, o), 4);
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  const std::string data = wt::readFile(out);
  // The first program is shared by the pages that use it; the other is kept.
  EXPECT_EQ(wt::countOf(data, fontProgram(0)), 1u);
  EXPECT_GE(wt::countOf(data, fontProgram(1)), 1u);
  // Page by page, as qpdf reads the output: the program of its input.
  auto show = [&](const std::string& what, const char* option = "") {
    return wt::run(std::string("qpdf ") + option + " --show-object=" + what + " " + wt::shellQuote(out)).output;
  };
  auto target = [](const std::string& text, const std::string& key) {
    const size_t at = text.find(key + " ");
    return at == std::string::npos ? std::string("0") : std::to_string(std::atoi(text.c_str() + at + key.size() + 1));
  };
  const std::string pages = wt::run("qpdf --show-pages " + wt::shellQuote(out)).output;
  const int variants[] = {0, 1, 0, 1};
  size_t at = 0;
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    at = pages.find("page " + std::to_string(page + 1) + ": ", at);
    ASSERT_NE(at, std::string::npos) << pages;
    const std::string pageNum = std::to_string(std::atoi(pages.c_str() + pages.find(": ", at) + 2));
    const std::string font = target(show(pageNum), "/F1");
    const std::string descriptor = target(show(font), "/FontDescriptor");
    const std::string file = target(show(descriptor), "/FontFile2");
    EXPECT_EQ(show(file, "--filtered-stream-data"), fontProgram(variants[page]));
  }
}

TEST(Imports1Units, SubsetTagAndFingerprint) {
  EXPECT_EQ(stripSubsetTag("ABCDEF+Demo"), "Demo");
  EXPECT_EQ(stripSubsetTag("abcdef+Demo"), "Demo");  // the tag itself is not examined
  EXPECT_EQ(stripSubsetTag("ABCDE+Demo"), "ABCDE+Demo");
  EXPECT_EQ(stripSubsetTag("ABCDEF+"), "");  // nothing left: such a font is never cached
  TObjectHeap heap;
  TObjectScope scope(heap);
  TPDFStream* s = TPDFStream::createStream();
  EXPECT_FALSE(streamCRC(s, false, nullptr).ok);  // empty data: no fingerprint
  s->setStreamContent(std::string("data"));
  TStreamCRC c = streamCRC(s, false, nullptr);
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.crc, 0xADF3F363u);
  EXPECT_NE(streamCRC(s, true, nullptr).crc, c.crc);
  TPDFObject* d = TPDFDictionary::createDictionary();
  EXPECT_FALSE(streamCRC(d, false, nullptr).ok);
  destroyPDFObject(s);
  destroyPDFObject(d);
}

// A page with a signature widget lacking its appearance, one without Rect,
// and three annotations whose names collide (one of them UTF-16, one in
// other case). A structure tree whose parent tree has no next key.
std::string fixtureWidgets() {
  return wt::buildPdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 9 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
          "/Annots [5 0 R 6 0 R 7 0 R 8 0 R << /Type /Annot /Subtype /Text /Rect [0 0 9 9] /T (Note) >>] >>",
          wt::streamObj("", "0 0 1 rg 10 10 50 50 re f"),
          "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig1) /Rect [100 100 300 150] /P 3 0 R >>",
          "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig2) /P 3 0 R >>",
          "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /T <FEFF004E006F00740065> >>",
          "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /T (note) >>",
          "<< /Type /StructTreeRoot /ParentTree << /Nums [0 [] 5 []] >> >>",
      },
      1);
}

TEST_F(Imports1, SignatureWidgetsGetAppearancesAndDuplicateNamesAreRenamed) {
  const std::string in = wt::outPath("imports1_widgets.pdf");
  wt::writeFile(in, fixtureWidgets());
  const std::string out = wt::outPath("imports1_widgets_out.pdf");
  auto r = open(in);
  EXPECT_EQ(inputParentTreeNextKey(r.get()), 6);  // past its highest key, 5
  {
    TPDFWriter w(out, false, true, 1);
    w.setPDFVersion("1.7");
    w.initReaderImport(r.get());
    w.writeHeader();
    w.importPageObjects(r.get(), 1, nullptr, false);
    w.importAnnotations(r.get(), false, true, true);
    finishOutput(w);
  }
  r.reset();
  EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
  const std::string data = wt::readFile(out);
  EXPECT_NE(data.find("/BBox[0 0 200 50]"), std::string::npos);
  EXPECT_NE(data.find("0 0 0 RG 1 w 0.5 0.5 199 49 re s q 1 1 198 48 re W n Q"), std::string::npos);
  // Without a Rect the appearance still has a box, of the default size.
  EXPECT_NE(data.find("/BBox[0 0 2 2]"), std::string::npos);
  EXPECT_NE(data.find("0.5 0.5 1 1 re s q 1 1 0 0 re W n Q"), std::string::npos);

  auto o = open(out);
  TPDFObject* an = o->getDirectPDFObject(o->getPageObject(1)->ValueByName("Annots"), false);
  ASSERT_TRUE(an && an->getType() == PDF_ARRAY);
  std::vector<std::string> names;
  for (TPDFObject* it : static_cast<TPDFArray*>(an)->FArray) {
    auto* d = static_cast<TPDFDictionary*>(o->getDirectPDFObject(it, false));
    ASSERT_TRUE(d && d->PDFStringByName("T"));
    names.push_back(decodeTextString(d->PDFStringByName("T")->Value()));
  }
  const std::vector<std::string> want{"Sig1", "Sig2", "Note", "note_1", "Note_2"};
  EXPECT_EQ(names, want);
  // The renamed UTF-16 name stays UTF-16 text.
  auto* utf = static_cast<TPDFDictionary*>(o->getDirectPDFObject(static_cast<TPDFArray*>(an)->getItems(2), false));
  EXPECT_EQ(utf->PDFStringByName("T")->Value().substr(0, 2), "\xFE\xFF");
}

TEST_F(Imports1, SplitModeCopiesThePartsNamesOnceEvenForARepeatedPage) {
  auto r = open(a);
  importNameTrees(r.get(), nullptr, true);
  struct Part {
    int page;
    bool dropFiles;
    const char* has;
    const char* hasNot;
  };
  const Part parts[] = {{2, false, "chap2", "chap3"}, {3, true, "chap3", "chap2"}};
  for (const Part& p : parts) {
    const std::string out = wt::outPath("imports1_split" + std::to_string(p.page) + ".pdf");
    {
      TPDFWriter w(out, false, true, 1);
      w.setPDFVersion("1.7");
      w.setRemoveEmbeddedFiles(p.dropFiles);
      w.initReaderImport(r.get());
      w.writeHeader();
      w.importPageObjects(r.get(), p.page, nullptr, false);
      w.importPageObjects(r.get(), p.page, nullptr, false);
      w.importNames(r.get(), true);
      finishOutput(w);
    }
    SCOPED_TRACE(out);
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
    auto d = dests(out);
    EXPECT_EQ(d.count(p.has), 1u);
    EXPECT_EQ(d.count(p.hasNot), 0u);
    const std::string list = wt::run("qpdf --list-attachments " + wt::shellQuote(out)).output;
    EXPECT_EQ(list.find("a.txt") != std::string::npos, !p.dropFiles) << list;
  }
}

// One page drawing in an ICC-based colour space; the profile stream is the
// same bytes in every copy of the file.
std::string fixtureIcc() {
  std::string profile = "ICCPROFILE-START";
  for (int i = 0; i < 3000; ++i) profile += static_cast<char>('a' + (i * 7) % 26);
  return wt::buildPdf(
      {
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ColorSpace << /CS0 4 0 R >> >> "
          "/Contents 5 0 R >>",
          "[/ICCBased 6 0 R]",
          wt::streamObj("", "/CS0 cs 1 0 0 sc 10 10 80 80 re f"),
          wt::streamObj("/N 3 /Alternate /DeviceRGB", profile),
      },
      1);
}

TEST_F(Imports1, DuplicateColourProfileIsSharedAcrossInputs) {
  const std::string f = wt::outPath("imports1_icc.pdf");
  wt::writeFile(f, fixtureIcc());
  for (bool dedupe : {false, true}) {
    const std::string out = wt::outPath(std::string("imports1_icc_out") + (dedupe ? "_dedupe" : "") + ".pdf");
    TWritePagesOptions o;
    o.configure = [&](TPDFWriter& w) { w.setRemoveDuplicates(dedupe); };
    ASSERT_EQ(writeFilesToFile({f, f}, out, o), 2);
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
    // Without removal each input brings its own copy; with it, the second
    // page's colour space refers to the first copy.
    EXPECT_EQ(wt::countOf(wt::readFile(out), "ICCPROFILE-START"), dedupe ? 1u : 2u);
  }
}

}  // namespace
