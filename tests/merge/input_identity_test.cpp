// A large stream stays in its input until it is written, and is copied from
// the very file that was parsed: an input deleted, renamed over or re-linked
// after the job opened it does not change the output, and one cut shorter
// fails the job as changed, with no output.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "input_file.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_reader.h"
#include "portfolio_fixtures.h"
#include "temp_files.h"
#include "writer/writer_test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSize = int64_t(5) << 20;  // above what the reader keeps in memory

// What happens to the input once it has been read.
enum class Change { None, Deleted, RenamedOver, Relinked, CutShorter };

// Applies the change once the given input has been opened, before its pages
// are imported.
class ChangingObserver : public TMergeObserver {
 public:
  ChangingObserver(std::function<void()> change, int atInput) : change_(std::move(change)), left_(atInput) {}
  void pagesStarting(int32_t) override {
    if (--left_ == 0) change_();
  }
  void jobFailed(const UnicodeString& message) override { failure += message; }
  std::string failure;

 private:
  std::function<void()> change_;
  int left_;
};

class LargeStreamSource : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "tmp");
    setConfiguredTempDir(dir / "tmp");
    mt::makeLargeStreamPdf(dir / "real.pdf", kSize, false, 'A');
    mt::makeLargeStreamPdf(dir / "other.pdf", kSize, false, 'B');
    original = mt::largeStreamData(kSize, 'A');
  }
  void TearDown() override {
    setConfiguredTempDir("");
    TInputFile::setDescriptorBudget(0);
  }

  // The input is a link to real.pdf, so that it can be pointed elsewhere.
  std::function<void()> changeFor(Change c) {
    const std::string in = dir / "in.pdf", other = dir / "other.pdf";
    switch (c) {
      case Change::None:
        return [] {};
      case Change::Deleted:
        return [this] { fs::remove(dir / "real.pdf"); };
      case Change::RenamedOver:
        return [this] { fs::rename(dir / "other.pdf", dir / "real.pdf"); };
      case Change::Relinked:
        return [this] {
          fs::remove(dir / "in.pdf");
          fs::create_symlink(dir / "other.pdf", dir / "in.pdf");
        };
      case Change::CutShorter:
        return [this] { ASSERT_EQ(::truncate((dir / "real.pdf").c_str(), kSize / 2), 0); };
    }
    return [] {};
  }

  int32_t merge(const std::string& list, const TMERGEparams& p, ChangingObserver& obs) {
    TNotifyRecord notify;
    return mergeFiles(list, dir / "out.pdf", dir.path().string(), p, notify, &obs);
  }

  bool tempFilesLeft() const {
    for (const auto& e : fs::recursive_directory_iterator(dir / "tmp"))
      if (e.is_regular_file()) return true;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().front() == '.') return true;
    return false;
  }

  mt::TempDir dir;
  std::string original;
};

struct TOutputCase {
  const char* what;
  bool lin, cos;
  int32_t keyLength;  // 0: not encrypted
};

const TOutputCase kOutputs[] = {
    {"plain", false, false, 0},
    {"object streams", false, true, 0},
    {"linearized", true, false, 0},
    {"AES-256", false, false, 257},
    {"linearized RC4", true, false, 128},
};

TMERGEparams paramsFor(const TOutputCase& o) {
  TMERGEparams p;
  initMergeParams(p);
  p.Lin = o.lin;
  p.COS = o.cos;
  if (o.keyLength) {
    p.encrypt = true;
    p.aes = o.keyLength == 257;
    p.encryptKeyLength = o.keyLength;
    p.userPwd = "u";
    p.ownerPwd = "o";
  }
  return p;
}

TEST_F(LargeStreamSource, AnInputMovedAwayAfterReadingLeavesTheOutputAsParsed) {
  for (Change change : {Change::None, Change::Deleted, Change::RenamedOver, Change::Relinked}) {
    for (const TOutputCase& o : kOutputs) {
      SCOPED_TRACE(std::string(o.what) + ", change " + std::to_string(static_cast<int>(change)));
      mt::makeLargeStreamPdf(dir / "real.pdf", kSize, false, 'A');
      mt::makeLargeStreamPdf(dir / "other.pdf", kSize, false, 'B');
      fs::remove(dir / "in.pdf");
      fs::create_symlink(dir / "real.pdf", dir / "in.pdf");
      ChangingObserver obs(changeFor(change), 1);
      ASSERT_EQ(merge("in.pdf", paramsFor(o), obs), merge_rc::OK) << obs.failure;
      const auto pages = mt::pageContents(dir / "out.pdf", o.keyLength ? "u" : "");
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_TRUE(pages[0] == original) << "the stream holds other bytes";
      EXPECT_FALSE(tempFilesLeft());
    }
  }
}

TEST_F(LargeStreamSource, AnInputCutShorterFailsTheJobAndPlacesNothing) {
  for (const TOutputCase& o : kOutputs) {
    SCOPED_TRACE(o.what);
    mt::makeLargeStreamPdf(dir / "real.pdf", kSize, false, 'A');
    fs::remove(dir / "out.pdf");
    ChangingObserver obs(changeFor(Change::CutShorter), 1);
    EXPECT_NE(merge("real.pdf", paramsFor(o), obs), merge_rc::OK);
    EXPECT_NE(obs.failure.find("changed while it was read"), std::string::npos) << obs.failure;
    EXPECT_NE(obs.failure.find(dir / "real.pdf"), std::string::npos) << obs.failure;
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    EXPECT_FALSE(tempFilesLeft());
  }
}

// The decoded appearance of the first annotation of page 1.
std::string firstAppearance(const std::string& file) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  TPDFReader r(file, "", false, -1, false, 1);
  TPDFDictionary* page = r.getPageObject(1);
  auto* annots = page ? dynamic_cast<TPDFArray*>(r.getDirectPDFObject(page->ValueByName("Annots"))) : nullptr;
  auto* annot = annots ? dynamic_cast<TPDFDictionary*>(r.getDirectPDFObject(annots->getItems(0))) : nullptr;
  auto* ap = annot ? dynamic_cast<TPDFDictionary*>(r.getDirectPDFObject(annot->ValueByName("AP"))) : nullptr;
  auto* n = ap ? dynamic_cast<TPDFStream*>(r.getDirectPDFObject(ap->ValueByName("N"))) : nullptr;
  return n ? r.getStreamBytes(n) : std::string("(no appearance)");
}

// A portfolio's member is unpacked into the job's private folder, which goes
// when its entry is done; the member's annotations are written at the end of
// the job, their large appearance read from the member's file then, even
// when later inputs took more descriptors than the job keeps open.
TEST_F(LargeStreamSource, AnUnpackedMembersHeldLargeStreamOutlivesItsFolder) {
  const std::string appearance = mt::largeStreamData(kSize, 'M');
  const std::string member = wt::buildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
       "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /AP << /N 5 0 R >> >>",
       wt::streamObj("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", appearance)},
      1);
  pt::Member m;
  m.key = "m";
  m.uf = "m.pdf";
  m.data = wt::zlibCompress(member);  // a small portfolio; the member's stream stays plain
  m.streamDict = "/Filter /FlateDecode";
  pt::Portfolio portfolio;
  portfolio.members = {m};
  pt::writePortfolio(dir / "port.pdf", portfolio);
  mt::makePdf(dir / "a.pdf", mt::pdf(1, 2));
  mt::makePdf(dir / "b.pdf", mt::pdf(1, 3));
  TMERGEparams p;
  initMergeParams(p);
  p.createCollection = 0;
  ChangingObserver obs([] {}, 0);
  TInputFile::setDescriptorBudget(1);
  ASSERT_EQ(merge("port.pdf+a.pdf+b.pdf", p, obs), merge_rc::OK) << obs.failure;
  TInputFile::setDescriptorBudget(0);
  EXPECT_TRUE(firstAppearance(dir / "out.pdf") == appearance) << "the appearance holds other bytes";
  EXPECT_FALSE(tempFilesLeft());
  EXPECT_TRUE(mt::holdsNoTemporaryFile(dir / "tmp"));
}

}  // namespace
