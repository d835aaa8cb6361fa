// PDF/A output: the output intent carries the profile from the configured
// resource folder with N from the profile's header; no profile means no file
// rather than an invalid one; part 1 is written without object streams.
#include <gtest/gtest.h>

#include <sys/stat.h>


#include "config.h"
#include "outforms_fixture.h"
#include "pdf_exception.h"
#include "pdf_reader.h"
#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "temp_files.h"
#include "writer_test_support.h"

namespace {

// A minimal ICC profile: the 128-byte header with the colour space and the
// "acsp" signature, and an empty tag table.
std::string iccProfile(const char colourSpace[5]) {
  // The profile is the 128-byte header plus a four-byte tag count. All bytes not set below stay
  // zero, so the tag count is 0.
  std::string p(132, '\0');
  const uint32_t size = 132;
  // The size is stored big-endian in bytes 0 to 3: 132 gives 00 00 00 84.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(size >> (24 - 8 * i));
  p.replace(8, 4, std::string("\x02\x10\x00\x00", 4));
  p.replace(12, 4, "mntr");
  // replace inserts the whole C string, so colourSpace must be exactly four characters or every
  // later offset shifts.
  p.replace(16, 4, colourSpace);
  p.replace(20, 4, "XYZ ");
  p.replace(36, 4, "acsp");
  return p;
}

class OutformsPdfa : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdir results are ignored, so folders left from an earlier run do no harm.
    root_ = wt::outPath("outforms_res");
    ::mkdir(root_.c_str(), 0755);
    ::mkdir((root_ + "/Resource").c_str(), 0755);
    ::mkdir((root_ + "/Resource/ICC").c_str(), 0755);
    wt::writeFile(root_ + "/Resource/ICC/srgb.icm", iccProfile("RGB "));
    wt::writeFile(root_ + "/Resource/ICC/gray.icm", iccProfile("GRAY"));
    // cmyk.icm exists but is not a profile; the failure test depends on it.
    wt::writeFile(root_ + "/Resource/ICC/cmyk.icm", "not a profile at all");
    // The config file points RES_PATH at the folder written above. Its state is released before
    // the file is selected.
    wt::writeFile(root_ + "/junctor.conf", "[Junctor]\nRES_PATH=" + root_ + "/Resource\n");
    releaseConfigState();
    setConfigFile(root_ + "/junctor.conf");
    src_ = wt::outPath("outforms_pdfa_src.pdf");
    wt::writeFile(src_, outforms::twoPageSource("1.4"));
  }
  void TearDown() override {
    // TearDown clears the config file name and releases the state again.
    setConfigFile("");
    releaseConfigState();
  }
  // The intent and part pointers are captured by value, so they must outlive the write. String
  // literals do. The PDF version is set empty.
  static TWritePagesOptions pdfa(const char* part, const char* intent, bool compress) {
    TWritePagesOptions o;
    o.compressObjects = compress;
    o.configure = [part, intent](TPDFWriter& w) {
      w.setPDFA(true);
      w.setPDFA_part(part);
      w.setPDFA_conformance("B");
      w.setOutputIntent(intent);
      w.setPDFVersion("");
    };
    return o;
  }
  std::string root_, src_;
  TObjectHeap heap;
  TObjectScope scope{heap};
};

TEST_F(OutformsPdfa, OutputIntentCarriesTheProfileWithItsComponentCount) {
  struct Case {
    const char* part;
    const char* intent;
    int n;
    bool compress;
  };
  // Every case writes the same output path, each run replacing the last. Compression is on only
  // for part 2.
  for (const Case& c : {Case{"2", "srgb", 3, true}, Case{"1", "gray", 1, false}, Case{"3", "rgb", 3, false}}) {
    SCOPED_TRACE(std::string(c.part) + c.intent);
    const std::string out = wt::outPath("outforms_pdfa.pdf");
    ASSERT_EQ(writeFilesToFile({src_}, out, pdfa(c.part, c.intent, c.compress)), 2);
    if (wt::haveTool("qpdf")) {
      EXPECT_EQ(wt::qpdfCheck(out), 0);
    }
    TPDFReader r(out, "", false, -1, false, 1);
    EXPECT_TRUE(r.isPDFA);
    EXPECT_EQ(r.PDFA_part, c.part);
    TPDFObject* intents = r.getDirectPDFObject(r.Catalog->ValueByName("OutputIntents"));
    ASSERT_TRUE(intents && intents->getType() == PDF_ARRAY);
    TPDFObject* intent = r.getDirectPDFObject(static_cast<TPDFArray*>(intents)->getItems(0));
    ASSERT_TRUE(intent && intent->getType() == PDF_DICTIONARY);
    // GTS_PDFA1 is expected as the intent's subtype for every part tried.
    EXPECT_EQ(static_cast<TPDFDictionary*>(intent)->PDFNameByName("S")->Value(), "GTS_PDFA1");
    TPDFObject* profile = r.getDirectPDFObject(static_cast<TPDFDictionary*>(intent)->ValueByName("DestOutputProfile"));
    ASSERT_TRUE(profile && profile->getType() == PDF_STREAM);
    auto* stm = static_cast<TPDFStream*>(profile);
    // N follows the profile header's colour space: "RGB " gives 3 and "GRAY" gives 1.
    EXPECT_EQ(stm->Attributes()->PDFNumberByName("N")->Value(), c.n);
    const RawByteString data = r.getStreamBytes(stm);
    ASSERT_GE(data.size(), 40u);
    // "acsp" at bytes 36 to 39 shows the profile bytes arrived in the stream unchanged.
    EXPECT_EQ(data.substr(36, 4), "acsp");
  }
}

// With the free profiles package installed, its real sRGB and gray profiles
// travel whole into the output intent.
TEST_F(OutformsPdfa, InstalledFreeProfilesAreCarriedWhole) {
  const std::pair<const char*, const char*> profiles[] = {{"/usr/share/color/icc/sRGB.icc", "srgb"},
                                                          {"/usr/share/color/icc/Gray.icc", "gray"}};
  for (const auto& [path, intent] : profiles) {
    // GTEST_SKIP returns from the whole test, so a missing gray profile still leaves the sRGB pass
    // already checked.
    if (!fileExists(path)) GTEST_SKIP() << "free ICC profiles not installed";
    SCOPED_TRACE(intent);
    const std::string icc = wt::readFile(path);
    // The real profile replaces the minimal one under the intent's own name, so the intent
    // resolves to it.
    wt::writeFile(root_ + "/Resource/ICC/" + intent + ".icm", icc);
    const std::string out = wt::outPath("outforms_pdfa_real.pdf");
    ASSERT_EQ(writeFilesToFile({src_}, out, pdfa("2", intent, true)), 2);
    if (wt::haveTool("qpdf")) {
      EXPECT_EQ(wt::qpdfCheck(out), 0);
    }
    TPDFReader r(out, "", false, -1, false, 1);
    TPDFObject* intents = r.getDirectPDFObject(r.Catalog->ValueByName("OutputIntents"));
    ASSERT_TRUE(intents && intents->getType() == PDF_ARRAY);
    auto* d = static_cast<TPDFDictionary*>(r.getDirectPDFObject(static_cast<TPDFArray*>(intents)->getItems(0)));
    auto* stm = static_cast<TPDFStream*>(r.getDirectPDFObject(d->ValueByName("DestOutputProfile")));
    ASSERT_TRUE(stm && stm->getType() == PDF_STREAM);
    EXPECT_EQ(stm->Attributes()->PDFNumberByName("N")->Value(), std::string(intent) == "gray" ? 1 : 3);
    EXPECT_EQ(r.getStreamBytes(stm), icc);
  }
}

TEST_F(OutformsPdfa, PartOneHasNoObjectOrCrossReferenceStreams) {
  const std::string out = wt::outPath("outforms_pdfa1.pdf");
  // Compression is requested, yet part 1 must come out with a 1.4 header, a classic xref table and
  // a trailer.
  ASSERT_EQ(writeFilesToFile({src_}, out, pdfa("1", "srgb", true)), 2);
  const std::string raw = wt::readFile(out);
  EXPECT_EQ(raw.substr(0, 8), "%PDF-1.4");
  EXPECT_EQ(raw.find("/ObjStm"), std::string::npos);
  EXPECT_EQ(raw.find("/XRef"), std::string::npos);
  EXPECT_NE(raw.find("\r\nxref\r\n"), std::string::npos);
  EXPECT_NE(raw.find("trailer"), std::string::npos);
  if (wt::haveTool("qpdf")) {
    EXPECT_EQ(wt::qpdfCheck(out), 0);
  }
}

TEST_F(OutformsPdfa, NoUsableProfileFailsInsteadOfWritingInvalidOutput) {
  // cmyk.icm is not a profile; "missing" names no file; and with no resource
  // folder configured nothing is found either.
  for (const char* intent : {"cmyk", "/no/such/profile.icc"}) {
    SCOPED_TRACE(intent);
    const std::string out = wt::outPath("outforms_pdfa_bad.pdf");
    // Each failure must throw EPDFError, and the output path must not exist afterwards.
    EXPECT_THROW(writeFilesToFile({src_}, out, pdfa("2", intent, false)), EPDFError);
    EXPECT_FALSE(fileExists(out));
  }
  // none.conf is never written, so no resource folder is configured and even the valid srgb
  // profile cannot be found.
  setConfigFile(root_ + "/none.conf");
  releaseConfigState();
  setConfigFile(root_ + "/none.conf");
  const std::string out = wt::outPath("outforms_pdfa_bad.pdf");
  EXPECT_THROW(writeFilesToFile({src_}, out, pdfa("2", "srgb", false)), EPDFError);
  EXPECT_FALSE(fileExists(out));
}

}  // namespace
