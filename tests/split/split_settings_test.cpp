// Output settings of the parts: version, encryption, viewer settings, open
// action, document information and metadata, for every part of a job.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "pdf_crypt.h"
#include "split_test_util.h"
#include "common/case_name.h"

namespace {

namespace fs = std::filesystem;
using mt::TempDir;

// Either function may be empty and is then skipped. A present or absent string may match qpdf's
// text or its encryption report.
struct SettingCase {
  const char* label;
  std::function<void(mt::PdfSpec&)> input;
  std::function<void(TSPLITparams&)> options;
  const char* header;                // the part's first line
  std::vector<std::string> present;  // in qpdf's text of both parts (and its encryption report)
  std::vector<std::string> absent;
};

// The text before the first CR or LF, or the whole file when there is neither.
std::string headerLine(const std::string& file) {
  const std::string text = mt::readFile(file);
  return text.substr(0, text.find_first_of("\r\n"));
}

// Both passwords pass through encodePassword for the key length, while readers later use the plain
// "user". In the table, a key length of 257 selects revision 6 rather than 5.
void encryptWith(TSPLITparams& p, int32_t keyLength, bool aes) {
  p.encrypt = true;
  p.encryptKeyLength = keyLength;
  p.aes = aes;
  p.userPwd = encodePassword("user", keyLength);
  p.ownerPwd = encodePassword("owner", keyLength);
}

class Settings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(Settings, EveryPartCarriesThem) {
  const SettingCase& c = GetParam();
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(6, 1);
  if (c.input) c.input(spec);
  mt::makePdf(dir / "in.pdf", spec);
  TSPLITparams p = st::defaults();
  p.pages = "3";
  if (c.options) c.options(p);
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0) << c.label;
  // Unencrypted parts are read with an empty password.
  const std::string password = p.encrypt ? "user" : "";
  for (const char* part : {"in-1.pdf", "in-2.pdf"}) {
    const std::string file = dir / part;
    SCOPED_TRACE(std::string(c.label) + " " + part);
    EXPECT_EQ(mt::qpdfCheck(file, password), 0);
    EXPECT_EQ(headerLine(file), c.header);
    std::string text = mt::qdfText(file, password);
    std::string report;
    // The exit status is ignored, so an unencrypted part simply adds its report text for the
    // absent checks.
    mt::run("qpdf --show-encryption --password=" + mt::shellQuote(password) + " " + mt::shellQuote(file), &report);
    text += report;
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << s;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s;
  }
}

// Returns an input tweak that sets only the header version.
auto version(const char* v) {
  return [v](mt::PdfSpec& s) { s.version = v; };
}

INSTANTIATE_TEST_SUITE_P(
    Table, Settings,
    ::testing::Values(
        SettingCase{"1.3 input", version("1.3"), {}, "%PDF-1.5", {}, {"/Extensions"}},
        SettingCase{"1.6 input", version("1.6"), {}, "%PDF-1.6", {}, {}},
        SettingCase{"1.7 extension level 3",
                    [](mt::PdfSpec& s) {
                      s.version = "1.7";
                      // The input's extension entry must reach every part.
                      s.catalogExtra = " /Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >> >>";
                    },
                    {}, "%PDF-1.7", {"/ExtensionLevel 3"}, {}},
        SettingCase{"version option", {}, [](TSPLITparams& p) { p.Ver = "1.6"; }, "%PDF-1.6", {}, {}},
        SettingCase{"40 bits", {}, [](TSPLITparams& p) { encryptWith(p, 40, false); }, "%PDF-1.4", {"R = 2"}, {}},
        SettingCase{"RC4 128", {},
                    [](TSPLITparams& p) {
                      encryptWith(p, 128, false);
                      // With metadata encrypted, revision 3 suffices and the report shows no
                      // stream method. Without it, the next row expects revision 4 with crypt
                      // filters, at 1.5.
                      p.encryptMeta = true;
                    },
                    "%PDF-1.4", {"R = 3"}, {"stream encryption method"}},
        SettingCase{"RC4 128 with clear metadata needs crypt filters", {},
                    [](TSPLITparams& p) { encryptWith(p, 128, false); }, "%PDF-1.5",
                    {"R = 4", "stream encryption method: RC4"}, {}},
        SettingCase{"AES-128 on a 1.4 input", {}, [](TSPLITparams& p) { encryptWith(p, 128, true); }, "%PDF-1.6",
                    {"R = 4", "AESv2"}, {}},
        SettingCase{"AES-256", {}, [](TSPLITparams& p) { encryptWith(p, 256, true); }, "%PDF-1.7",
                    {"R = 5", "AESv3", "/ExtensionLevel 3"}, {}},
        SettingCase{"AES-256 revision 6", {}, [](TSPLITparams& p) { encryptWith(p, 257, true); }, "%PDF-1.7",
                    {"R = 6", "AESv3", "/ExtensionLevel 8"}, {}},
        SettingCase{"2.0 with AES-256 stays 2.0", version("2.0"), [](TSPLITparams& p) { encryptWith(p, 256, true); },
                    "%PDF-2.0", {"R = 5"}, {}},
        SettingCase{"page mode of the input", [](mt::PdfSpec& s) { s.pageMode = "UseOutlines"; }, {}, "%PDF-1.4",
                    {"/PageMode /UseOutlines"}, {}},
        SettingCase{"page mode option wins", [](mt::PdfSpec& s) { s.pageMode = "UseOutlines"; },
                    [](TSPLITparams& p) { p.pageMode = "FullScreen"; }, "%PDF-1.4", {"/PageMode /FullScreen"},
                    {"/UseOutlines"}},
        SettingCase{"layout by name", {}, [](TSPLITparams& p) { p.pageLayout = "twocolumnleft"; }, "%PDF-1.4",
                    {"/PageLayout /TwoColumnLeft"}, {}},
        SettingCase{"layout by digit", {}, [](TSPLITparams& p) { p.pageLayout = "3"; }, "%PDF-1.4",
                    {"/PageLayout /TwoPageLeft"}, {}},
        SettingCase{"no open action", {}, {}, "%PDF-1.4", {}, {"/OpenAction"}},
        SettingCase{"open at page 3, zoom 150", {},
                    [](TSPLITparams& p) {
                      // Page 3 exists in each 3-page part, and a magnification of 150 is written
                      // as the zoom 1.5.
                      p.openAtPage = 3;
                      p.openMagn = 150;
                    },
                    "%PDF-1.4", {"/OpenAction", "/XYZ", "1.5"}, {}},
        SettingCase{"open at a page the part lacks", {}, [](TSPLITparams& p) { p.openAtPage = 5; }, "%PDF-1.4", {},
                    {"/OpenAction", " 0 0 R"}},
        SettingCase{"viewer preferences of input and options",
                    [](mt::PdfSpec& s) { s.catalogExtra = " /ViewerPreferences << /HideMenubar true >>"; },
                    [](TSPLITparams& p) { p.hideToolbar = true; }, "%PDF-1.4",
                    {"/HideMenubar true", "/HideToolbar true"}, {}},
        SettingCase{"document information", {},
                    [](TSPLITparams& p) {
                      p.docTitle = "Part title";
                      // The producer entry is checked as well, beside the given title and author.
                      p.docAuthor = "Someone";
                    },
                    "%PDF-1.4", {"/Title (Part title)", "/Author (Someone)", "/Producer (Partiva"}, {}},
        SettingCase{"modification date kept", [](mt::PdfSpec& s) { s.infoExtra = " /ModDate (D:20010203040506Z)"; },
                    [](TSPLITparams& p) { p.keepModDate = true; }, "%PDF-1.4",
                    {"/ModDate (D:20010203040506Z)", "/CreationDate (D:20200102030405Z)"}, {}},
        SettingCase{"modification date new", [](mt::PdfSpec& s) { s.infoExtra = " /ModDate (D:20010203040506Z)"; },
                    {}, "%PDF-1.4", {"/CreationDate (D:20200102030405Z)"}, {"D:20010203040506Z"}},
        SettingCase{"no metadata", {}, [](TSPLITparams& p) { p.noMetaData = true; }, "%PDF-1.4", {},
                    {"/Type /Metadata"}},
        SettingCase{"object streams", {}, [](TSPLITparams& p) { p.COS = true; }, "%PDF-1.5", {}, {}},
        // The linearizing step keeps its own 1.5 over a lower input version.
        SettingCase{"linearized", {}, [](TSPLITparams& p) { p.Lin = true; }, "%PDF-1.5", {}, {}},
        SettingCase{"linearized object streams", {},
                    [](TSPLITparams& p) {
                      p.Lin = true;
                      // Object streams together with linearizing still give 1.5.
                      p.COS = true;
                    },
                    "%PDF-1.5", {}, {}}),
    [](const auto& info) { return mt::caseName(info.param.label); });

TEST(SplitSettings, ReaderOfEncryptedPartsNeedsThePassword) {
  TempDir dir;
  mt::makePdf(dir / "in.pdf", mt::pdf(2, 1));
  TSPLITparams p = st::defaults();
  encryptWith(p, 256, true);
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  std::string info;
  // The plain password opens the part, not its encoded form.
  mt::run("pdfinfo -upw user " + mt::shellQuote(dir / "in-1.pdf"), &info);
  EXPECT_NE(info.find("algorithm:AES-256"), std::string::npos) << info;
  // A wrong user password must make pdfinfo fail.
  EXPECT_NE(mt::run("pdfinfo -upw wrong " + mt::shellQuote(dir / "in-1.pdf") + " >/dev/null 2>&1"), 0);
  // Part in-2.pdf is compared, with the user password, against page 2 of the input.
  EXPECT_TRUE(st::rendersLike(dir / "in-2.pdf", dir / "in.pdf", {2}, "user"));
}

}  // namespace
