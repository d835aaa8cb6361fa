// An input that becomes shorter while a job reads it (another process
// truncates or rewrites it) fails the job with the file's name: the reads
// past the new end must not turn into missing objects that a tolerant reader
// hands on to an output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_portfolio.h"
#include "pdf_reader.h"
#include "pdf_types.h"
#include "portfolio_fixtures.h"
#include "temp_files.h"

namespace fs = std::filesystem;

namespace {

// Cuts the file after about two and a half pages of the large input.
void truncateEarly(const std::string& file) { ASSERT_EQ(::truncate(file.c_str(), 250000), 0); }

// Cuts the first input while its second page is imported.
class TruncatingObserver : public TMergeObserver {
 public:
  explicit TruncatingObserver(std::string file) : file_(std::move(file)) {}
  void pageImporting(int32_t page, int32_t) override {
    if (page == 2 && !done_) {
      done_ = true;
      truncateEarly(file_);
    }
  }
  void jobFailed(const UnicodeString& message) override { failure += message; }
  std::string failure;

 private:
  std::string file_;
  bool done_ = false;
};

class InputChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "tmp");
    setConfiguredTempDir(dir / "tmp");
    mt::makeLargePdf(dir / "big.pdf", 40, 100000);
    mt::makePdf(dir / "small.pdf", mt::pdf(2, 2));
  }
  void TearDown() override { setConfiguredTempDir(""); }

  mt::TempDir dir;
};

TEST_F(InputChanges, MergeFailsNamingTheFileAndWritesNothing) {
  struct Case {
    const char* what;
    bool lin, skipErrors;
    std::string list;
  };
  const Case cases[] = {
      {"plain", false, false, "big.pdf+small.pdf"},
      {"skipping bad inputs", false, true, "big.pdf+small.pdf"},
      {"linearized", true, false, "big.pdf+small.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mt::makeLargePdf(dir / "big.pdf", 40, 100000);
    TMERGEparams p;
    initMergeParams(p);
    p.Lin = c.lin;
    p.SkipErrors = c.skipErrors;
    TNotifyRecord notify;
    TruncatingObserver obs(dir / "big.pdf");
    const int32_t rc = mergeFiles(c.list, dir / "out.pdf", dir.path().string(), p, notify, &obs);
    EXPECT_EQ(rc, merge_rc::OpenFailed);
    EXPECT_NE(obs.failure.find(dir / "big.pdf"), std::string::npos) << obs.failure;
    EXPECT_NE(obs.failure.find("changed while it was read"), std::string::npos) << obs.failure;
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"big.pdf", "small.pdf", "tmp"}));
    EXPECT_TRUE(mt::holdsNoTemporaryFile(dir / "tmp"));
  }
}

TEST_F(InputChanges, ReaderFailsAtEveryLaterReadAndSaysSo) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  TPDFReader r(dir / "big.pdf", "", false, -1, false, 1);
  r.setLoadAllPDFStreamsToMemory(true);
  EXPECT_FALSE(r.inputChanged());
  truncateEarly(dir / "big.pdf");
  // The last pages' objects lie past the new end.
  for (int32_t page = r.getNumberOfPages(); page > 0 && !r.inputChanged(); --page) {
    try {
      TPDFDictionary* pg = r.getPageObject(page);
      if (pg) r.getDirectPDFObject(pg->ValueByName("Contents"));
    } catch (const EPDFInputChanged&) {  // no tolerant path takes it for damage
    } catch (const EPDFError&) {          // a part read short before the change was seen
    }
  }
  ASSERT_TRUE(r.inputChanged());
  try {
    r.checkInputUnchanged();
    ADD_FAILURE() << "no failure";
  } catch (const EPDFInputChanged& e) {
    EXPECT_NE(std::string(e.what()).find(dir / "big.pdf"), std::string::npos) << e.what();
  }
}

TEST_F(InputChanges, PortfolioMembersCutOffAreNotDropped) {
  pt::Portfolio p;
  for (int i = 0; i < 3; ++i) {
    pt::Member m;
    m.key = "m" + std::to_string(i);
    m.uf = "m" + std::to_string(i) + ".pdf";
    m.data = pt::readBytes(dir / "big.pdf");
    p.members.push_back(m);
  }
  pt::writePortfolio(dir / "portfolio.pdf", p);
  {
    TObjectHeap heap;
    TObjectScope scope(heap);
    TPDFReader r(dir / "portfolio.pdf", "", false, -1, false, 1);
    r.setLoadAllPDFStreamsToMemory(true);
    truncateEarly(dir / "portfolio.pdf");
    const std::string folder = createPrivateTempDir();
    try {
      extractPortfolioFiles(r, folder);
    } catch (const EPDFInputChanged&) {
    } catch (const EPDFError&) {
    }
    deleteFolder(folder, true);
    // The merge checks this right after the unpacking (and fails the job).
    EXPECT_TRUE(r.inputChanged());
  }
}

}  // namespace
