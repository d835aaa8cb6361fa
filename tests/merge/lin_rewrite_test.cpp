// Linearized output through the merge job (Lin) and the rewrite step
// directly: qpdf's linearization check, its structural check, pdfinfo and
// the rendered pages against the same job's plain output, over classic and
// object-stream output and every cipher; hint-table values; failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "merge_text.h"
#include "pdf_merge.h"
#include "pdf_rewrite.h"
#include "pdf_types.h"
#include "raw_pdf.h"

namespace fs = std::filesystem;

// Named, not anonymous: batched (unity) compilation puts files together.
namespace lin_rewrite_test {

// A classic PDF from object bodies (objs[0] is object 1).
std::string buildPdf(const std::vector<std::string>& objs, const std::string& trailerExtra = "") {
  // The header declares version 1.6 and is followed by a second comment line. trailerExtra is
  // appended inside the trailer after the /Root entry.
  std::string out = rawPdfText(objs, "%PDF-1.6\n%\xE2\xE3\xCF\xD3\n", " /Root 1 0 R" + trailerExtra);
  return out;
}

// /Length is data.size(), the exact byte count of the data, so binary data with NUL bytes keeps
// its true length; the newline before endstream is not counted.
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Four pages sharing a font; an image on pages 1 and 3; a form XObject on
// pages 2 and 4; a link on page 1 and one on page 3 that the structure tree
// names; a text field on page 2; an article thread across pages 1 and 2;
// bookmarks to every page.
std::string richPdf(const std::string& pageMode) {
  // Forty object bodies, where object n is o[n-1]; for example "20 0 R" names o[19]. Slots not
  // filled below are set to empty dictionaries at the end, so every number from 1 to 40 exists.
  std::vector<std::string> o(40);
  o[0] = "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R /AcroForm << /Fields [30 0 R] >> /StructTreeRoot 25 0 R"
         " /MarkInfo << /Marked true >> /Threads [27 0 R]" +
         (pageMode.empty() ? std::string() : " /PageMode /" + pageMode) + " >>";
  o[1] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 300 300] >>";
  const std::string res1 = "<< /Font << /F1 7 0 R >> /XObject << /Im 8 0 R >> >>";
  const std::string res2 = "<< /Font << /F1 7 0 R >> /XObject << /Fx 9 0 R >> >>";
  // Pages 1 and 3 (objects 3 and 5) use res1 with the image; pages 2 and 4 (objects 4 and 6) use
  // res2 with the form. /B lists each page's bead in the thread.
  o[2] = "<< /Type /Page /Parent 2 0 R /Resources " + res1 + " /Contents 10 0 R /Annots [14 0 R] /B [28 0 R] >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /Resources " + res2 + " /Contents 11 0 R /Annots [30 0 R] /B [29 0 R] >>";
  o[4] = "<< /Type /Page /Parent 2 0 R /Resources " + res1 + " /Contents 12 0 R /Annots [15 0 R] /StructParents 0 >>";
  o[5] = "<< /Type /Page /Parent 2 0 R /Resources " + res2 + " /Contents 13 0 R >>";
  o[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  o[7] = stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                std::string("\x00\xff\xff\x00", 4));
  o[8] = stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 7 0 R >> >>",
                "0 0 1 rg 0 0 100 50 re f BT /F1 12 Tf 5 60 Td (form) Tj ET");
  for (int p = 0; p < 4; ++p) {
    const std::string body = "BT /F1 24 Tf 30 250 Td (Page " + std::to_string(p + 1) + ") Tj ET " +
                             (p % 2 == 0 ? "q 80 0 0 80 40 40 cm /Im Do Q" : "q 1 0 0 1 120 40 cm /Fx Do Q");
    // Content streams go to objects 10 to 13 (o[9] to o[12]), one per page; even p draws the image
    // and odd p draws the form.
    o[static_cast<size_t>(9 + p)] = stream("", body);
  }
  o[13] = "<< /Type /Annot /Subtype /Link /Rect [30 240 150 280] /Border [0 0 1] /A << /S /URI /URI (http://example.com/) >> >>";
  // Object 15 is page 3's link, which goes to page 2 (object 4). Its /StructParent 1 matches key 1
  // of the parent tree, and object 27 refers to it by /OBJR.
  o[14] = "<< /Type /Annot /Subtype /Link /Rect [30 240 150 280] /Border [0 0 1] /Dest [4 0 R /Fit] /StructParent 1 /P 5 0 R >>";
  o[19] = "<< /Type /Outlines /First 21 0 R /Last 24 0 R /Count 4 >>";
  for (int p = 0; p < 4; ++p) {
    std::string item = "<< /Title (Page " + std::to_string(p + 1) + ") /Parent 20 0 R /Dest [" +
                       std::to_string(3 + p) + " 0 R /Fit]";
    // Outline items are objects 21 to 24, chained to each other: for p = 1 (object 22), /Prev is
    // 21 and /Next is 23.
    if (p > 0) item += " /Prev " + std::to_string(20 + p) + " 0 R";
    if (p < 3) item += " /Next " + std::to_string(22 + p) + " 0 R";
    o[static_cast<size_t>(20 + p)] = item + " >>";
  }
  // In the parent tree, key 0 is page 3's /StructParents array and key 1 is the link's
  // /StructParent; ParentTreeNextKey 2 is one past the highest key.
  o[24] = "<< /Type /StructTreeRoot /K [26 0 R] /ParentTree << /Nums [0 [26 0 R] 1 26 0 R] >> /ParentTreeNextKey 2 >>";
  o[25] = "<< /Type /StructElem /S /Link /P 25 0 R /Pg 5 0 R /K [<< /Type /OBJR /Obj 15 0 R >>] >>";
  o[26] = "<< /Type /Thread /F 28 0 R /I << /Title (Story) >> >>";
  // Beads 28 and 29 form a ring of two: each names the other as both /N and /V, and each names
  // thread 27 with /T.
  o[27] = "<< /Type /Bead /T 27 0 R /N 29 0 R /V 29 0 R /P 3 0 R /R [20 20 280 120] >>";
  o[28] = "<< /Type /Bead /T 27 0 R /N 28 0 R /V 28 0 R /P 4 0 R /R [20 20 280 120] >>";
  // The text field is also its own widget annotation on page 2 (object 4), listed in the catalog's
  // /Fields and in page 2's /Annots; its appearance is object 31.
  o[29] = "<< /FT /Tx /T (name) /V (value) /Type /Annot /Subtype /Widget /Rect [150 150 280 180] /P 4 0 R"
          " /DA (/Helv 12 Tf 0 g) /AP << /N 31 0 R >> >>";
  o[30] = stream("/Type /XObject /Subtype /Form /BBox [0 0 130 30]", "0 1 0 rg 0 0 130 30 re f");
  // Objects 32 to 40 and 16 to 19 are left as empty dictionaries.
  for (size_t i = 31; i < o.size(); ++i) o[i] = "<< >>";
  for (size_t i = 15; i < 19; ++i) o[i] = "<< >>";
  return buildPdf(o);
}

// One encryption setting for the tests; params copies keyLength unchanged into encryptKeyLength.
struct Cipher {
  const char* name;
  bool encrypt;
  bool aes;
  int32_t keyLength;
};
// Index 0 is the unencrypted row. The Inputs instantiation uses only index 0, and the Ciphers
// instantiation uses indexes 1 to 5.
const Cipher kCiphers[] = {{"plain", false, false, 128}, {"rc4_40", true, false, 40},
                           {"rc4_128", true, false, 128}, {"aes128", true, true, 128},
                           {"aes256", true, true, 256},   {"aes256r6", true, true, 257}};

enum class Input { OnePage, Rich, RichUseOutlines, Merged, MergedUseOutlines };
// The returned text becomes part of the gtest parameter names, so it may contain only letters,
// digits and underscores.
const char* inputName(Input i) {
  switch (i) {
    case Input::OnePage: return "one";
    case Input::Rich: return "rich";
    case Input::RichUseOutlines: return "richOutlinesMode";
    case Input::Merged: return "merged";
    case Input::MergedUseOutlines: return "mergedOutlinesMode";
  }
  return "";
}

// On construction, writes six inputs into its own temporary folder: one, a, b, c, rich and richo.
// The merge lists name them relative to that folder.
class LinFixture {
 public:
  LinFixture() {
    mt::makePdf(dir / "one.pdf", mt::pdf(1, 1));
    mt::makePdf(dir / "a.pdf", mt::pdf(3, 1, true));
    mt::makePdf(dir / "b.pdf", mt::pdf(4, 2, true, "1.5"));
    mt::PdfSpec c = mt::pdf(2, 3, true);
    c.pageMode = "UseOutlines";
    mt::makePdf(dir / "c.pdf", c);
    std::ofstream(dir / "rich.pdf", std::ios::binary) << richPdf("");
    std::ofstream(dir / "richo.pdf", std::ios::binary) << richPdf("UseOutlines");
  }
  // Merge lists join file names with "+"; mergeJob passes the fixture folder as the folder they
  // are relative to.
  std::string list(Input i) const {
    switch (i) {
      case Input::OnePage: return "one.pdf";
      case Input::Rich: return "rich.pdf";
      case Input::RichUseOutlines: return "richo.pdf";
      case Input::Merged: return "a.pdf+rich.pdf+b.pdf";
      case Input::MergedUseOutlines: return "c.pdf+a.pdf+rich.pdf";
    }
    return "";
  }
  mt::TempDir dir;
};

// An unencrypted cipher leaves the encryption fields as initMergeParams set them. An encrypted one
// sets user password "u" and owner password "o", which expectLinearized and the failure test use
// to open the output.
TMERGEparams params(const Cipher& c, bool cos, bool lin) {
  TMERGEparams p;
  initMergeParams(p);
  p.Lin = lin;
  p.COS = cos;
  if (c.encrypt) {
    p.encrypt = true;
    p.userPwd = "u";
    p.ownerPwd = "o";
    p.aes = c.aes;
    p.encryptKeyLength = c.keyLength;
  }
  return p;
}

int mergeJob(const LinFixture& f, const std::string& list, const std::string& out, const TMERGEparams& p) {
  TNotifyRecord notify;
  return mergeFiles(list, out, f.dir.path().string(), p, notify);
}

// The text after key up to the line end, blanks trimmed; "" when absent.
std::string lineValue(const std::string& text, const std::string& key) {
  // Only the first occurrence of key counts. Only spaces are skipped after the key. For example,
  // "Pages:    4\n" with key "Pages:" gives "4".
  const size_t at = text.find(key);
  if (at == std::string::npos) return "";
  size_t b = at + key.size();
  while (b < text.size() && text[b] == ' ') ++b;
  const size_t e = text.find('\n', b);
  return text.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// The checks every linearized output must pass.
void expectLinearized(const std::string& file, const std::string& pw, const std::vector<std::string>& pages) {
  std::string out;
  const std::string pwArg = pw.empty() ? "" : " --password=" + pw;
  // qpdf's exit code and its message are both required; 2>&1 puts its error output into out, so a
  // failure shows the whole report.
  const int rc = mt::run("qpdf" + pwArg + " --check-linearization " + mt::shellQuote(file) + " 2>&1", &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("no linearization errors"), std::string::npos) << out;
  EXPECT_EQ(mt::qpdfCheck(file, pw), 0);
  std::string info;
  // pdfinfo's exit code is not checked; instead its output must say the file is optimized and
  // report as many pages as the reference output has.
  mt::run("pdfinfo" + (pw.empty() ? std::string() : " -upw " + pw) + " " + mt::shellQuote(file) + " 2>&1", &info);
  EXPECT_EQ(lineValue(info, "Optimized:"), "yes") << info;
  EXPECT_EQ(lineValue(info, "Pages:"), std::to_string(pages.size())) << info;
  const auto got = mt::renderPages(file, pw);
  ASSERT_EQ(got.size(), pages.size());
  // Each rendered page must equal the same page of the plain output, so linearizing and encrypting
  // must not change how any page draws.
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_TRUE(got[i] == pages[i]) << "page " << i + 1;
  // Encrypted outputs must also open with the owner password "o", and not only with the user
  // password.
  if (!pw.empty()) {
    EXPECT_EQ(mt::qpdfCheck(file, "o"), 0) << "owner password";
  }
}

using CellParam = std::tuple<Input, bool, int>;

// Skips every cell when one of the three command-line tools is missing, instead of failing on the
// missing tool.
class LinOracle : public ::testing::TestWithParam<CellParam> {
 protected:
  void SetUp() override {
    if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm") || !mt::haveTool("pdfinfo")) {
      GTEST_SKIP() << "qpdf, pdftoppm and pdfinfo are needed";
    }
  }
};

TEST_P(LinOracle, MergeAndRewriteWriteCheckedLinearizedFiles) {
  const auto [input, cos, cipherIdx] = GetParam();
  const Cipher& c = kCiphers[cipherIdx];
  LinFixture f;
  const std::string plain = f.dir / "plain.pdf";
  // The reference is the same list merged unencrypted, classic and not linearized; both linearized
  // outputs below are compared with its renders.
  ASSERT_EQ(mergeJob(f, f.list(input), plain, params(kCiphers[0], false, false)), 0);
  const auto pages = mt::renderPages(plain);
  ASSERT_FALSE(pages.empty());
  const std::string pw = c.encrypt ? "u" : "";

  const std::string viaMerge = f.dir / "lin.pdf";
  ASSERT_EQ(mergeJob(f, f.list(input), viaMerge, params(c, cos, true)), 0);
  expectLinearized(viaMerge, pw, pages);
  // The folder holds six fixture inputs plus plain.pdf and lin.pdf, which makes 8; a temporary
  // file left behind by the Lin pass would make 9.
  EXPECT_EQ(f.dir.names().size(), 8u) << "no temporary file is left";

  // The rewrite step alone, from the plain output.
  TMERGEparams p = params(c, cos, true);
  TNotifyRecord notify;
  const std::string direct = f.dir / "direct.pdf";
  // The rewrite reads plain.pdf, which is not linearized, so this checks the rewrite on its own,
  // apart from the merge pass.
  ASSERT_EQ(rewritePDF(plain, direct, p, notify), 0) << notify.ErrorMessage;
  expectLinearized(direct, pw, pages);
}

std::string cellName(const ::testing::TestParamInfo<CellParam>& info) {
  // Builds names such as "merged_cos_aes128" or "one_classic_plain" from the input, the output
  // form and the cipher.
  return std::string(inputName(std::get<0>(info.param))) + (std::get<1>(info.param) ? "_cos_" : "_classic_") +
         kCiphers[std::get<2>(info.param)].name;
}

// Five inputs times two output forms times cipher 0 gives 10 cells.
INSTANTIATE_TEST_SUITE_P(Inputs, LinOracle,
                         ::testing::Combine(::testing::Values(Input::OnePage, Input::Rich, Input::RichUseOutlines,
                                                              Input::Merged, Input::MergedUseOutlines),
                                            ::testing::Bool(), ::testing::Values(0)),
                         cellName);
// Range(1, 6) gives indexes 1 to 5, so the merged input runs with every encrypted cipher in both
// forms: 10 cells.
INSTANTIATE_TEST_SUITE_P(Ciphers, LinOracle,
                         ::testing::Combine(::testing::Values(Input::Merged), ::testing::Bool(),
                                            ::testing::Range(1, 6)),
                         cellName);

class LinRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  }
  // qpdf's exit code is ignored here; the tests search the printed hint tables.
  std::string show(const std::string& file) {
    std::string out;
    mt::run("qpdf --show-linearization " + mt::shellQuote(file), &out);
    return out;
  }
  LinFixture f;
};

TEST_F(LinRewrite, HintTablesNameWhatEachPageUses) {
  const std::string out = f.dir / "lin.pdf";
  ASSERT_EQ(mergeJob(f, "rich.pdf", out, params(kCiphers[0], false, true)), 0);
  // The document-level parts came through.
  const std::string qdf = mt::qdfText(out);
  for (const char* part : {"/Threads", "/AcroForm", "/StructTreeRoot", "/URI", "/Widget", "/Outlines", "/Bead"}) {
    EXPECT_NE(qdf.find(part), std::string::npos) << part;
  }
  const std::string s = show(out);
  // The tests expect qpdf to print a minimum content offset of 0, and equal minimum page and
  // content lengths.
  EXPECT_NE(s.find("min_content_offset: 0\n"), std::string::npos);
  EXPECT_NE(lineValue(s, "min_page_length:"), "");
  EXPECT_EQ(lineValue(s, "min_page_length:"), lineValue(s, "min_content_length:"));
  // The first page lists nothing; pages 2 to 4 list the font (a first-page
  // object) and page 2 and 4 the form XObject too.
  const auto pageBlock = [&](int i) {
    const size_t a = s.find("Page " + std::to_string(i) + ":\n");
    const size_t b = s.find("Page " + std::to_string(i + 1) + ":\n");
    return a == std::string::npos ? std::string() : s.substr(a, b == std::string::npos ? std::string::npos : b - a);
  };
  EXPECT_NE(pageBlock(0).find("nshared_objects: 0\n"), std::string::npos);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(pageBlock(i).find("nshared_objects: 0\n"), std::string::npos) << "page " << i;
    // "identifier 0:" is the first shared-object entry qpdf lists for the page; it must be present
    // on pages 2 to 4.
    EXPECT_NE(pageBlock(i).find("identifier 0:"), std::string::npos) << "page " << i;
  }
  EXPECT_NE(s.find("Outlines Hint Table"), std::string::npos);
  std::string pagesOut;
  mt::run("qpdf --show-pages " + mt::shellQuote(out), &pagesOut);
  // The test expects qpdf's page listing to show the second page as object 1.
  EXPECT_NE(pagesOut.find("page 2: 1 0 R"), std::string::npos) << pagesOut;
}

TEST_F(LinRewrite, PackedObjectsAreNumberedAboveEveryUnpackedOne) {
  const std::string out = f.dir / "lin.pdf";
  ASSERT_EQ(mergeJob(f, "a.pdf+rich.pdf+b.pdf", out, params(kCiphers[0], true, true)), 0);
  std::string xref;
  mt::run("qpdf --show-xref " + mt::shellQuote(out), &xref);
  const std::string first = lineValue(show(out), "first_page_object:");
  ASSERT_FALSE(first.empty());
  // Objects numbered from firstSection up belong to the first-page section, which the test does
  // not check here.
  const int firstSection = std::stoi(first) - 1;  // the linearization dictionary
  // minPacked starts at 2^30, so the first compressed object sets it; it stays there only when
  // packed is 0, which the test checks afterwards.
  int maxUnpacked = 0, minPacked = 1 << 30, packed = 0;
  std::istringstream lines(xref);
  for (std::string line; std::getline(lines, line);) {
    // "n/0: uncompressed; offset = x" or "n/0: compressed; stream = s, offset = i"
    const size_t slash = line.find("/0: ");
    if (slash == std::string::npos) continue;
    const int n = std::stoi(line.substr(0, slash));
    if (n >= firstSection) continue;
    // The word after "n/0: " decides the case; comparing "compressed" at that position cannot
    // match "uncompressed", so the order of the tests does not matter.
    if (line.compare(slash + 4, 12, "uncompressed") == 0) {
      maxUnpacked = std::max(maxUnpacked, n);
    } else if (line.compare(slash + 4, 10, "compressed") == 0) {
      minPacked = std::min(minPacked, n);
      ++packed;
    }
  }
  EXPECT_GT(packed, 0);
  // Every packed object below the first-page section must have a higher number than every unpacked
  // one: unpacked objects up to 12 and packed ones from 13 pass, but an unpacked 14 would fail.
  EXPECT_LT(maxUnpacked, minPacked);
}

TEST_F(LinRewrite, FailuresCreateNothingAndKeepAnExistingOutput) {
  TNotifyRecord notify;
  TMERGEparams p = params(kCiphers[0], false, true);
  const std::string out = f.dir / "out.pdf";
  // A missing input gives -150 and creates no output.
  EXPECT_EQ(rewritePDF(f.dir / "missing.pdf", out, p, notify), -150);
  EXPECT_FALSE(fs::exists(out));

  // A refused user password.
  const std::string locked = f.dir / "locked.pdf";
  // Makes a copy of a.pdf encrypted with AES-128, with user password "u".
  ASSERT_EQ(mergeJob(f, "a.pdf", locked, params(kCiphers[3], false, false)), 0);
  p.User = "wrong";
  // A wrong user password gives -152; the right one then succeeds.
  EXPECT_EQ(rewritePDF(locked, out, p, notify), -152) << notify.ErrorMessage;
  p.User = "u";
  EXPECT_EQ(rewritePDF(locked, out, p, notify), 0);
  std::string text;
  EXPECT_EQ(mt::run("qpdf --check-linearization " + mt::shellQuote(out) + " 2>&1", &text), 0) << text;
  // The rewrite uses cipher 0, so its output opens without a password, yet it must draw like the
  // locked input opened with "u".
  EXPECT_EQ(mt::renderPages(out), mt::renderPages(locked, "u"));
  // Clears the password so the remaining cases run without it.
  p.User.clear();
  fs::remove(out);

  // A document without pages.
  const std::string empty = f.dir / "empty.pdf";
  std::ofstream(empty, std::ios::binary)
      << buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  // A page tree with zero pages gives -153.
  EXPECT_EQ(rewritePDF(empty, out, p, notify), -153) << notify.ErrorMessage;

  // An output folder that does not exist.
  EXPECT_EQ(rewritePDF(f.dir / "a.pdf", f.dir / "no/such/out.pdf", p, notify), -159);

  // An abort from the status event: -777, the existing output untouched.
  std::ofstream(out, std::ios::binary) << "keep";
  TNotifyRecord aborting;
  // Aborts the moment the writer reports "Writing objects", which is after the old output would
  // already have been replaced if the rewrite wrote to it directly.
  aborting.msgcallback = [](TPDFDocument* sender) {
    if (sender->StatusMessage() == "Writing objects") sender->Abort();
  };
  EXPECT_EQ(rewritePDF(f.dir / "a.pdf", out, p, aborting), -777);
  EXPECT_EQ(mt::readFile(out), "keep");

  // A place that cannot be taken (a folder): refused before anything is
  // written, nothing else changed.
  fs::create_directory(f.dir / "taken");
  std::ofstream(f.dir.path() / "taken" / "x", std::ios::binary) << "x";
  // A folder as the output gives -159, with a message that says so; the folder and its file stay.
  EXPECT_EQ(rewritePDF(f.dir / "a.pdf", f.dir / "taken", p, notify), -159);
  EXPECT_NE(notify.ErrorMessage.find("is a folder"), std::string::npos) << notify.ErrorMessage;
  EXPECT_TRUE(fs::is_directory(f.dir / "taken"));
  // After all the failures, only these ten names remain: six inputs, empty.pdf, locked.pdf,
  // out.pdf (still holding "keep") and the folder.
  const std::vector<std::string> expected{"a.pdf", "b.pdf", "c.pdf", "empty.pdf", "locked.pdf",
                                          "one.pdf", "out.pdf", "rich.pdf", "richo.pdf", "taken"};
  EXPECT_EQ(f.dir.names(), expected);
}

TEST_F(LinRewrite, OutputNamingTheInputReplacesItOnlyOnSuccess) {
  TNotifyRecord notify;
  TMERGEparams p = params(kCiphers[0], false, true);
  const auto before = mt::renderPages(f.dir / "b.pdf");
  // "/./b.pdf" names the same file as b.pdf with a different spelling, so the rewrite must treat
  // its input and output as the same file.
  const std::string other = f.dir.path().string() + "/./b.pdf";
  ASSERT_EQ(rewritePDF(f.dir / "b.pdf", other, p, notify), 0);
  std::string out;
  EXPECT_EQ(mt::run("qpdf --check-linearization " + mt::shellQuote(f.dir / "b.pdf") + " 2>&1", &out), 0) << out;
  EXPECT_EQ(mt::renderPages(f.dir / "b.pdf"), before);
  // Merging a file onto itself with Lin works the same way.
  TMERGEparams lin = params(kCiphers[0], true, true);
  // The output a.pdf is also the first input; 7 is a.pdf's 3 pages and b.pdf's 4 pages together,
  // so the input was read in full before it was replaced.
  ASSERT_EQ(mergeJob(f, "a.pdf+b.pdf", f.dir / "a.pdf", lin), 0);
  EXPECT_EQ(mt::run("qpdf --check-linearization " + mt::shellQuote(f.dir / "a.pdf") + " 2>&1", &out), 0) << out;
  EXPECT_EQ(mt::pageCount(f.dir / "a.pdf"), 7);
}

// The rewrite step called on its own applies every document setting of its
// options; each case's output is a checked linearized file.
TEST_F(LinRewrite, DirectCallAppliesTheDocumentSettings) {
  mt::PdfSpec labelled = mt::pdf(3, 4, true);
  labelled.pageLabels = "0 << /S /r >>";
  labelled.namedDests = true;
  mt::LinkSpec toPage3;
  toPage3.to = 3;
  toPage3.form = "named";
  labelled.links = {toPage3};
  labelled.catalogExtra = " /ViewerPreferences << /FitWindow true >>";
  mt::makePdf(f.dir / "labelled.pdf", labelled);
  std::ofstream(f.dir / "note.txt", std::ios::binary) << "attached note";
  // present and absent are texts searched for in qpdf's QDF dump of the output; attachments is the
  // expected number of entries in the attachment list.
  struct Case {
    const char* name;
    const char* input;
    std::function<void(TMERGEparams&)> options;
    std::vector<std::string> present, absent;
    int attachments;
  };
  const std::vector<Case> cases = {
      {"no options", "rich.pdf", {},
       {"/Producer (Junctor", "/Annots", "/AcroForm", "/StructTreeRoot", "/Threads", "/Outlines"}, {"/OpenAction"}, 0},
      {"document information", "rich.pdf",
       [](TMERGEparams& p) {
         p.docTitle = "New title";
         p.docAuthor = "Someone";
         p.docSubject = "Subject";
         p.docKeywords = "words";
         p.originTool = "Tool";
       },
       {"/Title (New title)", "/Author (Someone)", "/Subject (Subject)", "/Keywords (words)", "/Creator (Tool)"},
       {},
       0},
      {"viewer settings", "labelled.pdf",
       [](TMERGEparams& p) {
         p.pageMode = "FullScreen";
         p.pageLayout = "twocolumnleft";
         p.hideToolbar = true;
         p.displayDocTitle = "true";
       },
       {"/PageMode /FullScreen", "/PageLayout /TwoColumnLeft", "/HideToolbar true", "/DisplayDocTitle true",
        "/FitWindow true"},
       {},
       0},
      {"open action", "labelled.pdf",
       [](TMERGEparams& p) {
         p.openAtPage = 3;
         p.openMagn = 3;
       },
       {"/OpenAction", "/FitH"}, {}, 0},
      {"attachment", "rich.pdf", [&](TMERGEparams& p) { p.fileToAttach = f.dir / "note.txt"; }, {}, {}, 1},
      {"removals", "rich.pdf",
       [](TMERGEparams& p) {
         p.removeAnnotations = true;
         p.removeAcroForms = true;
         p.removeArticleThreads = true;
         p.removeTaggedInfo = true;
         p.doNotImportOriginal = true;
       },
       {}, {"/Annots", "/AcroForm", "/Widget", "/StructTreeRoot", "/Threads", "/Bead", "/Outlines"}, 0},
      {"labels and named destinations kept", "labelled.pdf", {}, {"/PageLabels", "/Dests"}, {}, 0},
      {"labels and named destinations removed", "labelled.pdf",
       [](TMERGEparams& p) {
         p.removePageLabels = true;
         p.removeNamedDests = true;
       },
       {}, {"/PageLabels", "/Dests"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMERGEparams p = params(kCiphers[0], true, true);
    // A case with no options function keeps the defaults from params.
    if (c.options) c.options(p);
    TNotifyRecord notify;
    const std::string out = f.dir / "out.pdf";
    // TRewriteSource::Original and mergeProducerText() are passed explicitly; the "no options"
    // case checks for the producer text in the output.
    ASSERT_EQ(rewritePDF(f.dir / c.input, out, p, notify, TRewriteSource::Original, mergeProducerText()), 0)
        << notify.ErrorMessage;
    std::string check;
    EXPECT_EQ(mt::run("qpdf --check-linearization " + mt::shellQuote(out) + " 2>&1", &check), 0) << check;
    EXPECT_EQ(mt::qpdfCheck(out), 0);
    // Removed annotations no longer draw; everything else looks the same.
    if (!p.removeAnnotations) {
      EXPECT_EQ(mt::renderPages(out), mt::renderPages(f.dir / c.input));
    }
    const std::string qdf = mt::qdfText(out);
    for (const std::string& t : c.present) EXPECT_NE(qdf.find(t), std::string::npos) << t;
    for (const std::string& t : c.absent) EXPECT_EQ(qdf.find(t), std::string::npos) << t;
    std::string listed;
    mt::run("qpdf --list-attachments " + mt::shellQuote(out), &listed);
    int attachments = 0;
    // qpdf lists each attachment with " -> ", so counting occurrences counts attachments.
    for (size_t at = listed.find(" -> "); at != std::string::npos; at = listed.find(" -> ", at + 1)) ++attachments;
    EXPECT_EQ(attachments, c.attachments) << listed;
    fs::remove(out);
  }
}

// Without a version option the writer's own 1.5 stays unless the input's is
// greater; object streams and ciphers only ever raise it.
TEST_F(LinRewrite, OutputVersionIsTheWritersUnlessTheInputsIsGreater) {
  struct Case {
    const char* version;
    int extensionLevel;
    const char* option;
    bool cos;
    const char* header;
    const char* extension;  // the output catalog's extension entry, "" for none
  };
  // For example, a 1.3 input becomes 1.5 and a 1.6 input stays 1.6. A version option of 1.4 gives
  // 1.4 with a classic xref but 1.5 with object streams.
  const Case cases[] = {
      {"1.3", 0, "", false, "%PDF-1.5", ""},
      {"1.4", 0, "", false, "%PDF-1.5", ""},
      {"1.4", 0, "", true, "%PDF-1.5", ""},
      {"1.5", 0, "", false, "%PDF-1.5", ""},
      {"1.6", 0, "", false, "%PDF-1.6", ""},
      {"1.7", 3, "", false, "%PDF-1.7", "/ExtensionLevel 3"},
      {"1.4", 0, "1.4", false, "%PDF-1.4", ""},
      {"1.4", 0, "1.4", true, "%PDF-1.5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " option " + c.option + (c.cos ? " with object streams" : ""));
    // The fourth argument sets the input's version; a 1.7 input also gets an ADBE extension in its
    // catalog.
    mt::PdfSpec spec = mt::pdf(2, 5, false, c.version);
    if (c.extensionLevel > 0)
      spec.catalogExtra = " /Extensions << /ADBE << /BaseVersion /" + std::string(c.version) +
                          " /ExtensionLevel " + std::to_string(c.extensionLevel) + " >> >>";
    const std::string in = f.dir / "versioned.pdf", out = f.dir / "out.pdf";
    mt::makePdf(in, spec);
    TMERGEparams p = params(kCiphers[0], c.cos, true);
    p.Ver = c.option;
    TNotifyRecord notify;
    ASSERT_EQ(rewritePDF(in, out, p, notify), 0) << notify.ErrorMessage;
    const std::string text = mt::readFile(out);
    // The first 8 bytes are the header, "%PDF-" followed by the version.
    EXPECT_EQ(text.substr(0, 8), c.header);
    const std::string qdf = mt::qdfText(out);
    if (*c.extension) EXPECT_NE(qdf.find(c.extension), std::string::npos);
    else EXPECT_EQ(qdf.find("/ExtensionLevel"), std::string::npos);
    EXPECT_EQ(mt::qpdfCheck(out), 0);
    fs::remove(out);
    fs::remove(in);
  }
}

// The merge applies the document settings in its own pass; its rewrite
// applies them no second time.
TEST_F(LinRewrite, MergeAppliesTheSettingsOnce) {
  std::ofstream(f.dir / "note.txt", std::ios::binary) << "attached note";
  TMERGEparams p = params(kCiphers[0], true, true);
  p.fileToAttach = f.dir / "note.txt";
  const std::string out = f.dir / "out.pdf";
  ASSERT_EQ(mergeJob(f, "a.pdf+b.pdf", out, p), 0);
  std::string listed;
  mt::run("qpdf --list-attachments " + mt::shellQuote(out), &listed);
  // find equal to rfind means note.txt appears at most once; the next line requires it to appear
  // at least once, so it appears exactly once.
  EXPECT_EQ(listed.find("note.txt"), listed.rfind("note.txt")) << listed;
  EXPECT_NE(listed.find("note.txt"), std::string::npos) << listed;
}

// A failure while the settings are applied returns the code of its stage and
// leaves nothing behind.
TEST_F(LinRewrite, DirectCallReturnsTheStageThatFailed) {
  struct Case {
    const char* status;
    int32_t code;
  };
  // Some status texts end with a space. The callback compares them exactly, so the space is part
  // of the match.
  const Case cases[] = {{"Adding page 2", -161},        {"Adding names objects", -166},
                        {"Adding tagged info", -168},   {"Adding page labels", -169},
                        {"Adding layers", -170},        {"Adding article threads ", -171},
                        {"Adding outlines ", -173},     {"Adding form fields ", -174},
                        {"Creating catalog", -181}};
  const std::string out = f.dir / "out.pdf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TMERGEparams p = params(kCiphers[0], false, true);
    TNotifyRecord notify;
    const std::string status = c.status;
    // Throws on exactly one status message, so every stage before it runs; rewritePDF must turn
    // the exception into that stage's code.
    notify.msgcallback = [status](TPDFDocument* sender) {
      if (sender->StatusMessage() == status) throw std::runtime_error("stopped at " + status);
    };
    EXPECT_EQ(rewritePDF(f.dir / "rich.pdf", out, p, notify), c.code) << notify.ErrorMessage;
    // Each stage failure must leave no output file behind.
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace lin_rewrite_test

namespace lin_rewrite_test {

// Skips when the findings folder or qpdf is missing; each .pdf finding is rewritten once classic
// and once with object streams.
TEST(LinRewriteHostile, FuzzFindingsEndInACheckedFileOrNoFile) {
  const fs::path findings = fs::path(JT_SHARED_DIR) / "fuzz-findings";
  if (!fs::exists(findings)) GTEST_SKIP() << "no findings at " << findings;
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::TempDir dir;
  for (const auto& e : fs::directory_iterator(findings)) {
    if (e.path().extension() != ".pdf") continue;
    SCOPED_TRACE(e.path().filename().string());
    for (bool cos : {false, true}) {
      TMERGEparams p = params(kCiphers[0], cos, true);
      TNotifyRecord notify;
      const std::string out = dir / "out.pdf";
      const int rc = rewritePDF(e.path().string(), out, p, notify);
      if (rc == 0) {
        std::string text;
        EXPECT_EQ(mt::run("qpdf --check-linearization " + mt::shellQuote(out) + " 2>&1", &text), 0) << text;
        fs::remove(out);
      } else {
        // Any refusal must be a negative code, never a positive one.
        EXPECT_LT(rc, 0);
      }
      // The folder must be empty after every attempt: a written output was removed above, and a
      // refused rewrite must leave nothing behind.
      EXPECT_TRUE(dir.names().empty());
    }
  }
}

}  // namespace lin_rewrite_test
