// An input that cannot be opened for want of descriptors is a limit the job
// reached, never a bad input: the job fails naming the limit to raise, also
// where it would skip a bad input, and a portfolio's member is not called an
// invalid PDF. The opens fail through the input files' test seam, as the
// system fails them once the descriptors are gone.
#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/no_descriptor_left.h"
#include "input_file.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "output_target.h"
#include "pdf_merge.h"
#include "pdf_portfolio.h"
#include "pdf_reader.h"
#include "portfolio_fixtures.h"
#include "temp_files.h"
#include "writer/writer_test_support.h"

namespace fs = std::filesystem;

namespace {

class DescriptorsFailure : public TMergeObserver {
 public:
  void jobFailed(const UnicodeString& message) override { text += message; }
  std::string text;
};

// What the failure says after the file's name, by errno.
std::string outOfFilesCause(int err) {
  if (err == EMFILE)
    return "the job ran out of open files (Too many open files); raise the limit of open files (ulimit -n)";
  return "the system ran out of open files (Too many open files in system); raise the system's limit (fs.file-max)";
}

class OutOfDescriptors : public ::testing::Test {
 protected:
  void TearDown() override { TInputFile::setOpenFailure({}); }

  // Opens of files whose name ends in `suffix` fail with err, from the
  // firstFailing-th such open on; `opens` counts them.
  void failOpens(const std::string& suffix, int err, int firstFailing = 1) {
    opens = 0;
    TInputFile::setOpenFailure([this, suffix, err, firstFailing](const UnicodeString& name) {
      const bool named =
          name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
      return named && ++opens >= firstFailing ? err : 0;
    });
  }

  int32_t merge(const std::string& list, const TMERGEparams& p, DescriptorsFailure& why) {
    TNotifyRecord notify;
    return mergeFiles(list, dir / "out.pdf", dir.path().string(), p, notify, &why);
  }

  mt::TempDir dir;
  int opens = 0;
};

TEST_F(OutOfDescriptors, AnInputIsNeitherRefusedNorSkipped) {
  mt::makePdf(dir / "a.pdf", mt::pdf(2, 1));
  mt::makePdf(dir / "b.pdf", mt::pdf(1, 2));
  for (const int err : {EMFILE, ENFILE}) {
    for (const bool skip : {false, true}) {
      SCOPED_TRACE(std::string(err == EMFILE ? "EMFILE" : "ENFILE") + (skip ? ", skipping errors" : ""));
      failOpens("/b.pdf", err);
      TMERGEparams p;
      initMergeParams(p);
      p.SkipErrors = skip;
      DescriptorsFailure why;
      EXPECT_EQ(merge("a.pdf+b.pdf", p, why), merge_rc::OpenFailed);
      EXPECT_EQ(why.text, "Cannot open file " + (dir / "b.pdf") + ": " + outOfFilesCause(err));
      EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    }
  }
}

TEST_F(OutOfDescriptors, APortfoliosMemberIsNotCalledInvalid) {
  pt::Portfolio portfolio;
  for (int i = 1; i <= 3; ++i) {
    mt::makePdf(dir / "member.pdf", mt::pdf(1, i));
    portfolio.members.push_back(pt::memberOf("m" + std::to_string(i) + ".pdf", dir / "member.pdf"));
  }
  pt::writePortfolio(dir / "port.pdf", portfolio);
  for (const int err : {EMFILE, ENFILE}) {
    SCOPED_TRACE(err == EMFILE ? "EMFILE" : "ENFILE");
    failOpens("/m2.pdf", err);
    TMERGEparams p;
    initMergeParams(p);
    p.createCollection = 0;
    DescriptorsFailure why;
    EXPECT_EQ(merge("port.pdf", p, why), merge_rc::PortfolioUnpack);
    EXPECT_EQ(why.text, dir / "port.pdf" + ": member \"m2.pdf\": cannot be opened: " + outOfFilesCause(err));
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  }
}

// An input parked once its pages were read, whose annotation's large
// appearance is copied from its file only when the catalog is written: the
// file cannot be opened again, and the job fails naming the limit instead of
// writing the annotation without its appearance.
TEST_F(OutOfDescriptors, AParkedInputsHeldStreamFailsTheJobNamingTheLimit) {
  const std::string appearance(size_t(5) << 20, 'M');  // larger than what the reader keeps in memory
  wt::writeFile(dir / "annot.pdf",
                wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
                              "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /AP << /N 5 0 R >> >>",
                              wt::streamObj("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", appearance)},
                             1));
  mt::makePdf(dir / "a.pdf", mt::pdf(1, 2));
  mt::makePdf(dir / "b.pdf", mt::pdf(1, 3));
  for (const bool lin : {false, true}) {
    SCOPED_TRACE(lin ? "linearized" : "plain");
    failOpens("/annot.pdf", EMFILE, 2);  // the first open reads its pages
    TInputFile::setDescriptorBudget(1);
    TMERGEparams p;
    initMergeParams(p);
    p.Lin = lin;
    DescriptorsFailure why;
    const int32_t rc = merge("annot.pdf+a.pdf+b.pdf", p, why);
    TInputFile::setDescriptorBudget(0);
    EXPECT_GT(opens, 1) << "the input was never opened again";
    EXPECT_NE(rc, merge_rc::OK);
    EXPECT_NE(why.text.find(outOfFilesCause(EMFILE)), std::string::npos) << why.text;
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  }
}

// Where a job makes its own files the failure names the limit to raise
// too, never a fault of the file or folder: the output's file beside its
// name, a private temporary file (a swap file, a linearized job's plain
// copy) and the folder a portfolio's members are unpacked into. (The
// writer's own open is met end to end: a sanitizer build cannot unwind
// through objects with no descriptor left.)
TEST_F(OutOfDescriptors, TheOutputSideNamesTheLimitToo) {
  pt::Portfolio portfolio;
  mt::makePdf(dir / "member.pdf", mt::pdf(1, 1));
  pt::Member m;
  m.key = m.uf = "m1.pdf";
  m.data = pt::readBytes(dir / "member.pdf");
  portfolio.members.push_back(m);
  pt::writePortfolio(dir / "port.pdf", portfolio);
  const std::string tmp = dir / "tmp";
  fs::create_directory(tmp);
  setConfiguredTempDir(tmp);
  struct TTempDirBack {
    ~TTempDirBack() { setConfiguredTempDir(""); }
  } tempDirBack;
  TObjectHeap heap;
  TObjectScope scope(heap);
  TPDFReader reader(dir / "port.pdf", "", false, -1, false, 1);
  reader.setLoadAllPDFStreamsToMemory(true);
  const std::string unpackFolder = createPrivateTempDir();
  struct Case {
    const char* what;
    std::function<void()> step;
    std::string says;  // what the failure begins with, before the cause
  };
  const std::vector<Case> cases{
      {"the output's file beside its name", [&] { createTempBeside(dir / "out.pdf"); },
       "Cannot create the output file in " + dir.path().string() + ": "},
      // In the private folder: no other is made for want of a descriptor.
      {"a private temporary file", [] { createTempFile(); },
       "Cannot create a temporary file in " + tmp + "/" + privateFolderName() + "/: "},
      {"the folder of unpacked members", [&] { extractPortfolioFiles(reader, unpackFolder); },
       "Cannot open folder " + unpackFolder + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::exception_ptr failure = mt::failureWithNoDescriptorLeft(c.step);
    std::string text = "no failure";
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      text = e.what();
    }
    EXPECT_EQ(text.rfind(c.says, 0), 0u) << text;
    const std::string cause = ": " + outOfFilesCause(EMFILE);
    EXPECT_TRUE(text.size() > cause.size() && text.compare(text.size() - cause.size(), cause.size(), cause) == 0)
        << text;
  }
  deleteFolder(unpackFolder, true);
  removeRegisteredTempFiles();
  EXPECT_TRUE(mt::holdsNoTemporaryFile(tmp));
}

}  // namespace
