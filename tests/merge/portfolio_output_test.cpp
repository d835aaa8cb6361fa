// Portfolio output: members added from files of any kind, the cover page,
// the Collection and its schema, encryption, and the writer-level rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_portfolio.h"
#include "pdf_reader.h"
#include "pdf_types.h"
#include "pdf_writer.h"
#include "portfolio_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Binary mode writes the bytes unchanged. Empty data leaves an empty file.
void writeBytes(const std::string& file, const std::string& data) {
  std::ofstream f(file, std::ios::binary);
  f << data;
}

// "Łódź €.txt": characters above U+00FF.
const std::string kWideName = "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x82\xAC.txt";

// createCollection 1 makes every job below produce a portfolio, whatever its first input is.
TMERGEparams portfolioParams() {
  TMERGEparams p;
  initMergeParams(p);
  p.createCollection = 1;
  return p;
}

// Runs a merge with a fresh notify record, for tests that need no callbacks.
int mergeJob(const std::string& list, const std::string& out, const std::string& base, const TMERGEparams& p) {
  TNotifyRecord notify;
  return mergeFiles(list, out, base, p, notify);
}

// Splits text at '\n' and skips empty lines, so a trailing newline adds no entry. The attachment
// count at the end of expectMembers relies on this.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    if (nl > at) out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

std::vector<std::string> withPrefix(const std::string& facts, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines(facts))
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// SetUp writes one input of each kind: text, two PDFs, a picture-like file, an empty file, a file
// with a non-Latin-1 name, and two files named same.txt in different folders. keys[i] is the
// member key expected for inputs[i]; the second same.txt is expected as "same_2.txt".
class PortfolioOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdftoppm", "pdfinfo", "pdfimages", "pdffonts", "python3"})
      if (!mt::haveTool(tool)) GTEST_SKIP() << tool << " is needed";
    fs::create_directories(dir.path() / "one");
    fs::create_directories(dir.path() / "two");
    writeBytes(dir / "notes.txt", "plain text, no PDF\n");
    mt::makePdf(dir / "a.pdf", mt::pdf(2, 1));
    mt::makePdf(dir / "b.pdf", mt::pdf(1, 2));
    // Not a real picture: only its bytes matter to a member.
    writeBytes(dir / "pic.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(300, '\x7f'));
    // A zero-byte input must still become a member, with empty bytes.
    writeBytes(dir / "empty.dat", "");
    writeBytes(dir / kWideName, "non-Latin-1 name\n");
    writeBytes(dir / "one/same.txt", "first of one name\n");
    writeBytes(dir / "two/same.txt", "second of one name, other bytes\n");
    inputs = {"notes.txt", "a.pdf", "pic.png", "b.pdf", "empty.dat", kWideName,
              "one/same.txt", "two/same.txt"};
    keys = {"notes.txt", "a.pdf", "pic.png", "b.pdf", "empty.dat", kWideName,
            "same.txt", "same_2.txt"};
  }

  // Joins the inputs' full paths with " + ", in the order of inputs, which is also the expected
  // Index order.
  std::string list() const {
    std::string l;
    for (const auto& i : inputs) l += (l.empty() ? "" : " + ") + (dir.path() / i).string();
    return l;
  }

  // Every member once, under its key, with its input's bytes.
  void expectMembers(const std::string& out, const std::string& password = "") {
    // Adds the password option only when a password is given.
    const std::string pw = password.empty() ? "" : " --password=" + mt::shellQuote(password);
    std::string listed;
    ASSERT_EQ(mt::run("qpdf --list-attachments" + pw + " " + mt::shellQuote(out), &listed), 0);
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(keys[i]);
      // qpdf lists each attachment as "key -> ...", so each key must appear once and extract to
      // its input's bytes.
      EXPECT_NE(listed.find(keys[i] + " -> "), std::string::npos) << listed;
      std::string got;
      ASSERT_EQ(mt::run("qpdf --show-attachment=" + mt::shellQuote(keys[i]) + pw + " " + mt::shellQuote(out), &got), 0);
      EXPECT_TRUE(got == pt::readBytes(dir / inputs[i])) << "member bytes differ";
    }
    // The line count equals the input count, so the output holds no member beyond the expected
    // ones.
    EXPECT_EQ(lines(listed).size(), inputs.size()) << listed;
  }

  mt::TempDir dir;
  std::vector<std::string> inputs, keys;
};

TEST_F(PortfolioOutput, EveryFileBecomesAMemberBehindTheCoverPage) {
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(mergeJob(list(), out, dir.path().string(), portfolioParams()), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  expectMembers(out);
  // pdfdetach is optional; when present, its first line reports the count and each later line is
  // "k: name".
  if (mt::haveTool("pdfdetach")) {
    std::string detached;
    mt::run("pdfdetach -list " + mt::shellQuote(out), &detached);
    EXPECT_NE(detached.find(std::to_string(inputs.size()) + " embedded files"), std::string::npos) << detached;
    // Each member by the name a user sees gives its bytes: a second member
    // of one name is shown under its numbered name too.
    const auto ls = lines(detached);
    // Line k (from 1) names attachment k, which pdfdetach -save k writes out. The name must be one
    // of the keys, and the saved bytes must match that key's input.
    for (size_t k = 1; k < ls.size(); ++k) {
      const std::string name = ls[k].substr(ls[k].find(": ") + 2);
      auto it = std::find(keys.begin(), keys.end(), name);
      ASSERT_NE(it, keys.end()) << name;
      const std::string got = dir / "detached.bin";
      ASSERT_EQ(mt::run("pdfdetach -save " + std::to_string(k) + " -o " + mt::shellQuote(got) + " " +
                        mt::shellQuote(out)),
                0);
      EXPECT_TRUE(pt::readBytes(got) == pt::readBytes(dir / inputs[static_cast<size_t>(it - keys.begin())])) << name;
    }
  }

  const std::string facts = pt::portfolioFacts(out);
  // D names the first input, members sort by Index, and the view is /T.
  EXPECT_EQ(withPrefix(facts, "collection"), std::vector<std::string>{"collection D=notes.txt sort=/Index view=/T"});
  // The five schema fields sorted by key; O gives their column order, from Index 0 to Size 4.
  const std::vector<std::string> schema = {
      "schema Description /Desc E=True N=Description O=2 V=-",
      "schema Index /N E=True N=Index O=0 V=False",
      "schema Modified /ModDate E=- N=Modified O=3 V=-",
      "schema Name /F E=True N=Name O=1 V=-",
      "schema Size /Size E=- N=Size O=4 V=-",
  };
  EXPECT_EQ(withPrefix(facts, "schema"), schema);
  // Index counts the members in input order; UF and F show the member's
  // name, numbered like its key when the name was taken.
  std::map<std::string, std::string> member;
  // Maps each key to its line from "uf=" onward.
  for (const auto& l : withPrefix(facts, "member ")) {
    const size_t uf = l.find(" uf=");
    member[l.substr(7, uf - 7)] = l.substr(uf + 1);
  }
  ASSERT_EQ(member.size(), keys.size()) << facts;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Index counts from 1 in input order. For example, "same_2.txt", the eighth input, has
    // index=8.
    EXPECT_EQ(member[keys[i]], "uf=" + keys[i] + " f=" + keys[i] + " index=" + std::to_string(i + 1) + " folder=-")
        << keys[i];
  }

  // The cover page: one 576 x 360 page, the gray JPEG, two standard fonts, the link and the script.
  std::string info;
  // The cover page checks look for fixed substrings in the tools' aligned output.
  mt::run("pdfinfo " + mt::shellQuote(out), &info);
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       576 x 360 pts"), std::string::npos) << info;
  std::string images;
  mt::run("pdfimages -list " + mt::shellQuote(out), &images);
  EXPECT_NE(images.find("image     576   360  gray    1   8  jpeg"), std::string::npos) << images;
  std::string fonts;
  mt::run("pdffonts " + mt::shellQuote(out), &fonts);
  EXPECT_NE(fonts.find("Helvetica-Bold "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("\nHelvetica "), std::string::npos) << fonts;
  std::string urls;
  mt::run("pdfinfo -url " + mt::shellQuote(out), &urls);
  // The cover page's link target shows up in pdfinfo's URL list.
  EXPECT_NE(urls.find(kPortfolioViewerURL), std::string::npos) << urls;
  std::string errors;
  // "2>&1 >/dev/null" sends stderr to the captured stream and discards stdout. So errors holds
  // only pdftoppm's complaints, which must be none.
  EXPECT_EQ(mt::run("pdftoppm -r 20 -gray " + mt::shellQuote(out) + " 2>&1 >/dev/null", &errors), 0);
  EXPECT_EQ(errors, "");
  const auto pages = mt::renderPages(out);
  ASSERT_EQ(pages.size(), 1u);
  if (mt::haveTool("mutool")) {
    EXPECT_EQ(mt::run("mutool draw -o /dev/null " + mt::shellQuote(out) + " 2>/dev/null"), 0);
  }

  // pdfinfo -js prints a header line, then the script. If there is no newline, at is npos and at +
  // 1 wraps to 0, giving the whole text.
  std::string js;
  mt::run("pdfinfo -js " + mt::shellQuote(out), &js);
  const size_t at = js.find('\n');
  ASSERT_NE(js.find("ADBE::FileAttachmentsCompatibility"), std::string::npos) << js;
  if (mt::haveTool("node")) {
    const std::string script = dir / "script.js";
    // The script is wrapped in a function and only syntax-checked by node, never run.
    writeBytes(script, "function check() {\n" + js.substr(at + 1) + "\n}\n");
    EXPECT_EQ(mt::run("node --check " + mt::shellQuote(script) + " 2>&1"), 0);
  }
}

// One protection setup: object streams (cos), key length with 0 meaning none, AES, linearizing
// (lin), and attachments-only encryption.
struct ProtectionCase {
  const char* what;
  bool cos;
  int keyLength;  // 0: no encryption
  bool aes;
  bool lin;
  bool onlyAttachments;
};

// Takes PortfolioOutput's SetUp and inputs, so each parameter case merges the same eight files.
class PortfolioProtection : public PortfolioOutput, public ::testing::WithParamInterface<ProtectionCase> {};

TEST_P(PortfolioProtection, OutputIsSoundAndMembersKeepTheirBytes) {
  const ProtectionCase& c = GetParam();
  TMERGEparams p = portfolioParams();
  p.COS = c.cos;
  p.Lin = c.lin;
  if (c.keyLength) {
    p.encrypt = true;
    p.userPwd = "user";
    p.ownerPwd = "owner";
    p.encryptKeyLength = c.keyLength;
    p.aes = c.aes;
    p.encryptOnlyAttachments = c.onlyAttachments;
  }
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(mergeJob(list(), out, dir.path().string(), p), 0);
  // With attachments-only encryption the members open with the owner
  // password (the only password of that mode).
  const std::string pw = !c.keyLength ? "" : c.onlyAttachments ? "owner" : "user";
  EXPECT_EQ(mt::qpdfCheck(out, pw), 0);
  expectMembers(out, pw);
  EXPECT_EQ(mt::renderPages(out, pw).size(), 1u);
  if (!c.keyLength) return;
  std::string shown;
  mt::run("qpdf --show-encryption --password=" + pw + " " + mt::shellQuote(out), &shown);
  // The expected encryption marker: 40 bits gives "R = 2", 256 or 257 give "AESv3", other AES key
  // lengths give "AESv2", and the rest "RC4". For example, rc4_128 expects "RC4".
  const char* cipher = c.keyLength == 40                            ? "R = 2"
                       : c.keyLength == 256 || c.keyLength == 257 ? "AESv3"
                       : c.aes                                    ? "AESv2"
                                                                  : "RC4";
  EXPECT_NE(shown.find(cipher), std::string::npos) << shown;
  std::string raw;
  // Extracted without a password, notes.txt must not come out as its input bytes. stderr is
  // dropped because the call is expected to fail.
  mt::run("qpdf --show-attachment=notes.txt " + mt::shellQuote(out) + " 2>/dev/null", &raw);
  EXPECT_NE(raw, pt::readBytes(dir / "notes.txt")) << "a member reads without the password";
  // In attachments-only mode the pages render without any password and without errors.
  if (c.onlyAttachments) {
    // The rest of the file reads without a password.
    EXPECT_EQ(mt::renderPages(out).size(), 1u);
    std::string errors;
    mt::run("pdftoppm -r 10 " + mt::shellQuote(out) + " 2>&1 >/dev/null", &errors);
    EXPECT_EQ(errors, "");
  }
}

// Each case is named by its what field, so a failure names the option set.
INSTANTIATE_TEST_SUITE_P(
    Options, PortfolioProtection,
    ::testing::Values(ProtectionCase{"objectStreams", true, 0, false, false, false},
                      ProtectionCase{"linearizeIgnored", false, 0, false, true, false},
                      ProtectionCase{"rc4_40", false, 40, false, false, false},
                      ProtectionCase{"rc4_128", true, 128, false, false, false},
                      ProtectionCase{"aes128", false, 128, true, false, false},
                      ProtectionCase{"aes256", true, 256, true, false, false},
                      ProtectionCase{"aes256v2", false, 257, true, false, false},
                      ProtectionCase{"aes256WithLinearize", true, 256, true, true, false},
                      ProtectionCase{"aes128WithLinearize", false, 128, true, true, false},
                      ProtectionCase{"attachmentsOnly", false, 128, true, false, true}),
    [](const auto& info) { return std::string(info.param.what); });

// A PDF entry's member holds the bytes that were parsed: a file renamed over
// the entry or its deletion once it was opened changes nothing, and one cut
// shorter fails the job as changed, with no output.
TEST_F(PortfolioOutput, AParsedEntryBecomesTheMemberAsItWasOpened) {
  // The input path is refilled from a.pdf and other.pdf from b.pdf before every case, and the old
  // output is removed.
  const std::string in = dir / "in.pdf", out = dir / "out.pdf";
  struct Case {
    const char* what;
    std::function<void()> change;
    bool ok;
  };
  // Each change runs when the job reports in.pdf opened. "Renamed over" puts b.pdf's bytes at the
  // path, "deleted" removes it, and "cut shorter" truncates it to 100 bytes, which must fail the
  // job.
  const std::vector<Case> cases = {
      {"unchanged", [] {}, true},
      {"renamed over", [&] { fs::rename(dir / "other.pdf", in); }, true},
      {"deleted", [&] { fs::remove(in); }, true},
      {"cut shorter", [&] { ASSERT_EQ(::truncate(in.c_str(), 100), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::copy_file(dir / "a.pdf", in, fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "b.pdf", dir / "other.pdf", fs::copy_options::overwrite_existing);
    fs::remove(out);
    const std::string original = pt::readBytes(in);
    // inputOpened fires as an input is opened, and only the entry equal to in triggers the change.
    // jobFailed messages are collected for the failure check.
    struct : TMergeObserver {
      std::function<void(const UnicodeString&)> opened;
      std::string failure;
      void inputOpened(const UnicodeString& name) override { opened(name); }
      void jobFailed(const UnicodeString& message) override { failure += message; }
    } obs;
    obs.opened = [&](const UnicodeString& name) {
      if (name == in) c.change();
    };
    TNotifyRecord notify;
    const int rc = mergeFiles(in, out, dir.path().string(), portfolioParams(), notify, &obs);
    if (!c.ok) {
      EXPECT_NE(rc, 0);
      // A failed job reports the input as changed while it was read, and writes no output file.
      EXPECT_NE(obs.failure.find("changed while it was read"), std::string::npos) << obs.failure;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(rc, 0) << obs.failure;
    std::string got;
    ASSERT_EQ(mt::run("qpdf --show-attachment=in.pdf " + mt::shellQuote(out), &got), 0);
    // The member holds the bytes read before the change, not what is at the path afterwards.
    EXPECT_TRUE(got == original) << "the member holds other bytes";
  }
}

TEST_F(PortfolioOutput, AFifoEntryEndsTheJobWithoutReadingIt) {
  const std::string fifo = dir / "pipe.pdf";
  // A FIFO opened for reading would block until a writer appeared, so this job can only finish by
  // refusing the entry. It must return -206 and leave the directory's names as they were.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = dir / "out.pdf";
  const auto before = dir.names();
  EXPECT_EQ(mergeJob((dir / "notes.txt") + " + " + fifo, out, dir.path().string(), portfolioParams()), -206);
  EXPECT_EQ(dir.names(), before);
}

TEST_F(PortfolioOutput, AnAbortEndsTheJobWithoutOutput) {
  TNotifyRecord aborting;
  // Every message callback aborts the document that sent it. The job returns -777, and the
  // directory is left as before, with no output or leftovers.
  aborting.msgcallback = [](TPDFDocument* sender) { sender->Abort(); };
  const std::string out = dir / "out.pdf";
  const auto before = dir.names();
  EXPECT_EQ(mergeFiles(list(), out, dir.path().string(), portfolioParams(), aborting), -777);
  EXPECT_EQ(dir.names(), before);
  // Unpacking too.
  ASSERT_EQ(mergeJob((dir / "a.pdf") + " + " + (dir / "b.pdf"), out, dir.path().string(), portfolioParams()), 0);
  const auto withOutput = dir.names();
  TMERGEparams unpack = portfolioParams();
  unpack.createCollection = 0;
  // A portfolio input with createCollection 0 is aborted the same way, and no new file is left.
  EXPECT_EQ(mergeFiles(out, dir / "again.pdf", dir.path().string(), unpack, aborting), -777);
  EXPECT_EQ(dir.names(), withOutput);
}

TEST_F(PortfolioOutput, APdfaInputMakesNoPdfaClaim) {
  TMERGEparams p = portfolioParams();
  p.preservePDFA = true;
  const std::string pdfa = dir / "pdfa.pdf";
  const std::string xmp =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
      "xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/'><pdfaid:part>2</pdfaid:part><pdfaid:conformance>B"
      "</pdfaid:conformance></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  // A small PDF/A-2B candidate: metadata with the identification schema.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "
      "/OutputConditionIdentifier (sRGB) >>] >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>",
      "<< /Length 14 >>\nstream\n0 g 9 9 9 9 re f\nendstream",
      "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp +
          "\nendstream"};
  // The file is built by hand: each object's byte offset goes into offs before it is appended, for
  // the cross-reference table.
  std::string file = "%PDF-1.7\n";
  std::vector<size_t> offs;
  for (size_t i = 0; i < objs.size(); ++i) {
    offs.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = file.size();
  // "0 6" covers the free entry 0 and the five objects. Each entry is exactly 20 bytes: 10 digits,
  // space, 5 digits, space, "n", space, newline.
  file += "xref\n0 6\n0000000000 65535 f \n";
  for (size_t o : offs) {
    char l[32];
    std::snprintf(l, sizeof l, "%010zu 00000 n \n", o);
    file += l;
  }
  file += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  writeBytes(pdfa, file);
  {
    // The reader must already see the fixture as PDF/A, so the check below tests the merge and not
    // the fixture.
    TPDFReader r(pdfa, "", false, -1, false, 1);
    ASSERT_TRUE(r.isPDFA) << "the fixture must read as PDF/A";
  }
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(mergeJob(pdfa + " + " + (dir / "notes.txt"), out, dir.path().string(), p), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  // The catalog claims nothing: no output intent, no PDF/A identification.
  const std::string facts = pt::portfolioFacts(out);
  const auto catalog = withPrefix(facts, "catalog");
  ASSERT_EQ(catalog.size(), 1u) << facts;
  EXPECT_EQ(catalog[0].find("/OutputIntents"), std::string::npos) << catalog[0];
  // " metadata=" is 10 bytes; what follows is "-" or a reference such as "12 0 R", whose first
  // word is the object number passed to --show-object.
  const size_t meta = catalog[0].find(" metadata=");
  ASSERT_NE(meta, std::string::npos);
  const std::string ref = catalog[0].substr(meta + 10);
  if (ref != "-") {
    std::string xmp;
    ASSERT_EQ(mt::run("qpdf --show-object=" + ref.substr(0, ref.find(' ')) + " --filtered-stream-data " +
                          mt::shellQuote(out),
                      &xmp),
              0);
    // Any metadata kept must be XMP that carries no pdfaid identification.
    EXPECT_NE(xmp.find("xmpmeta"), std::string::npos) << xmp;
    EXPECT_EQ(xmp.find("pdfaid"), std::string::npos) << xmp;
  }
}

// At writer level: a portfolio made after pages were imported has no cover
// page and no script; a blank initial document gives no D.
TEST_F(PortfolioOutput, WriterWithPagesGetsCollectionOnly) {
  struct Case {
    bool pagesFirst;
    std::string initialDoc;
    const char* expectCollection;
    int pages;
  };
  // A blank or empty initial document gives no D. With pages imported first there is no cover
  // page, so the page count is the two imported pages; otherwise it is the one cover page.
  for (const Case& c : {Case{true, "  ", "collection D=- sort=/Index view=/T", 2},
                        Case{true, "", "collection D=- sort=/Index view=/T", 2},
                        Case{false, "start.pdf", "collection D=start.pdf sort=/Index view=/T", 1}}) {
    SCOPED_TRACE(c.initialDoc + (c.pagesFirst ? " with pages" : " empty"));
    // TObjectScope ties the objects made below to this case's heap.
    TObjectHeap heap;
    TObjectScope scope(heap);
    const std::string out = dir / "writer.pdf";
    {
      TPDFWriter w(out, false, true, 1);
      TPDFReader r(dir / "a.pdf", "", false, -1, false, 1);
      r.setLoadAllPDFStreamsToMemory(true);
      w.initReaderImport(&r);
      w.writeHeader();
      if (c.pagesFirst)
        for (int pg = 1; pg <= 2; ++pg) w.importPageObjects(&r, pg, nullptr, false);
      initCollection(w, c.initialDoc, nullptr);
      addFileToCollection(w, dir / "notes.txt");
      w.createInfo(true);
      w.createCatalog();
      w.writeObjects();
      w.writeXrefTable();
      w.writeTrailer();
      w.closeFileStream();
    }
    EXPECT_EQ(mt::qpdfCheck(out), 0);
    const std::string facts = pt::portfolioFacts(out);
    EXPECT_EQ(withPrefix(facts, "collection"), std::vector<std::string>{c.expectCollection});
    EXPECT_EQ(withPrefix(facts, "schema").size(), 5u);
    EXPECT_EQ(withPrefix(facts, "member"),
              std::vector<std::string>{"member notes.txt uf=notes.txt f=notes.txt index=1 folder=-"});
    EXPECT_EQ(mt::pageCount(out), c.pages);
    std::string js;
    mt::run("pdfinfo -js " + mt::shellQuote(out), &js);
    // The compatibility script is present only when no pages were imported first.
    EXPECT_EQ(js.find("ADBE::FileAttachmentsCompatibility") != std::string::npos, !c.pagesFirst) << js;
  }
}

}  // namespace
