// A failure of the machine while a merge reads its inputs (a read the system
// refuses, memory that runs out while an object is parsed) fails the job with
// its cause: never an object taken for damaged and left out, never an input
// that -skip drops while the job reports success. Every read of an input is
// failed in turn, once, and each run either fails naming the cause or (the
// failure met nowhere) gives the clean run's output.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "input_file.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_reader.h"
#include "pdf_types.h"
#include "temp_files.h"

namespace fs = std::filesystem;

namespace {

enum class Fault { ReadError, OutOfMemory };

// Fails the nth read (from 1) of `file` once, as the system or the allocator
// would, while in scope; with n 0 only counts the reads.
class FailRead {
 public:
  FailRead(std::string file, int n, Fault fault) : file_(std::move(file)), n_(n), fault_(fault) {
    TInputFile::setReadProbe([this](const UnicodeString& name, int64_t, size_t) {
      if (name != file_) return;
      if (++reads_ != n_) return;
      if (fault_ == Fault::OutOfMemory) throw std::bad_alloc();
      throw EPDFReadError(file_, EIO, "Error reading file " + file_ + ": " + std::strerror(EIO));
    });
  }
  ~FailRead() { TInputFile::setReadProbe({}); }
  FailRead(const FailRead&) = delete;
  FailRead& operator=(const FailRead&) = delete;
  int reads() const { return reads_; }
  bool met() const { return n_ > 0 && reads_ >= n_; }

 private:
  std::string file_;
  int n_;
  Fault fault_;
  int reads_ = 0;
};

class Failures : public TMergeObserver {
 public:
  void jobFailed(const UnicodeString& message) override { failure += message; }
  void inputInvalid(const UnicodeString& fileName, bool) override { invalid += fileName; }
  std::string failure, invalid;
};

class MachineFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "tmp");
    setConfiguredTempDir(dir / "tmp");
    // Larger than the reader's buffer, so its objects are read one by one
    // as the import asks for them; with outlines, links and named
    // destinations, whose copies must not go missing either.
    mt::makeLargePdf(dir / "big.pdf", 6, 70000);
    mt::PdfSpec spec = mt::pdf(3, 2, true);
    spec.namedDests = true;
    spec.links = {{1, 3, "named", "/Fit", ""}, {2, 1, "dest", "/Fit", ""}};
    mt::makePdf(dir / "small.pdf", spec);
  }
  void TearDown() override { setConfiguredTempDir(""); }

  int32_t merge(const std::string& list, bool skip, bool lin, Failures& obs) {
    TMERGEparams p;
    initMergeParams(p);
    p.SkipErrors = skip;
    p.Lin = lin;
    TNotifyRecord notify;
    return mergeFiles(list, dir / "out.pdf", dir.path().string(), p, notify, &obs);
  }

  mt::TempDir dir;
};

TEST_F(MachineFailures, EveryFailedReadOfAnInputFailsTheMergeWithItsCause) {
  struct Case {
    const char* what;
    Fault fault;
    bool skip, lin;
    const char* cause;
  };
  const Case cases[] = {
      {"read error", Fault::ReadError, false, false, "Input/output error"},
      {"read error, skipping bad inputs", Fault::ReadError, true, false, "Input/output error"},
      {"read error, linearized", Fault::ReadError, false, true, "Input/output error"},
      {"memory while parsing", Fault::OutOfMemory, false, false, "out of memory"},
      {"memory while parsing, skipping bad inputs", Fault::OutOfMemory, true, false, "out of memory"},
  };
  for (const std::string input : {"big.pdf", "small.pdf"}) {
    const std::string list = "big.pdf+small.pdf+big.pdf";
    for (const Case& c : cases) {
      Failures clean;
      int total = 0;
      {
        FailRead count(dir / input, 0, c.fault);
        ASSERT_EQ(merge(list, c.skip, c.lin, clean), merge_rc::OK) << clean.failure;
        total = count.reads();
      }
      ASSERT_GT(total, 0);
      const std::vector<std::string> expected = mt::pageContents(dir / "out.pdf");
      for (int n = 1; n <= total; ++n) {
        SCOPED_TRACE(std::string(c.what) + ", " + input + ", read " + std::to_string(n) + " of " +
                     std::to_string(total));
        fs::remove(dir / "out.pdf");
        Failures obs;
        int32_t rc;
        bool met;
        {
          FailRead fail(dir / input, n, c.fault);
          rc = merge(list, c.skip, c.lin, obs);
          met = fail.met();
        }
        if (!met) {
          // The read was never made again (a later copy of the same input
          // found what it needed in memory): the clean run's output.
          EXPECT_EQ(rc, merge_rc::OK) << obs.failure;
          if (rc == merge_rc::OK) {
            EXPECT_EQ(mt::pageContents(dir / "out.pdf"), expected);
          }
          continue;
        }
        EXPECT_NE(rc, merge_rc::OK);
        EXPECT_NE(obs.failure.find(c.cause), std::string::npos) << obs.failure;
        if (c.fault == Fault::ReadError) {
          EXPECT_NE(obs.failure.find(dir / input), std::string::npos) << obs.failure;
        }
        EXPECT_EQ(obs.invalid, "") << "taken for an invalid input";
        EXPECT_FALSE(fs::exists(dir / "out.pdf"));
        EXPECT_TRUE(mt::holdsNoTemporaryFile(dir / "tmp"));
      }
    }
  }
}

// The reader alone: a stream whose data failed to load is not kept as a
// stream without data; asked again, it reads its data whole.
TEST_F(MachineFailures, AStreamWhoseDataFailedToLoadIsReadAgain) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  std::vector<std::string> expected;
  {
    TPDFReader r(dir / "big.pdf", "", false, -1, false, 1);
    r.setLoadAllPDFStreamsToMemory(true);
    for (int32_t p = 1; p <= r.getNumberOfPages(); ++p) {
      auto* s = asStream(r.getDirectPDFObject(r.getPageObject(p)->ValueByName("Contents"), false));
      ASSERT_NE(s, nullptr);
      expected.push_back(r.getStreamBytes(s));
      ASSERT_GT(expected.back().size(), 60000u);
    }
  }
  for (const Fault fault : {Fault::ReadError, Fault::OutOfMemory}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE("read " + std::to_string(n));
      TPDFReader r(dir / "big.pdf", "", false, -1, false, 1);
      r.setLoadAllPDFStreamsToMemory(true);
      bool met = false;
      {
        FailRead fail(dir / "big.pdf", n, fault);
        try {
          for (int32_t p = 1; p <= r.getNumberOfPages(); ++p)
            r.getDirectPDFObject(r.getPageObject(p)->ValueByName("Contents"), false);
        } catch (const EPDFReadError&) {
        } catch (const std::bad_alloc&) {
        }
        met = fail.met();
      }
      for (int32_t p = 1; p <= r.getNumberOfPages(); ++p) {
        auto* s = asStream(r.getDirectPDFObject(r.getPageObject(p)->ValueByName("Contents"), false));
        ASSERT_NE(s, nullptr) << "page " << p;
        EXPECT_EQ(r.getStreamBytes(s), expected[size_t(p - 1)]) << "page " << p;
      }
      if (!met) break;
    }
  }
}

}  // namespace
