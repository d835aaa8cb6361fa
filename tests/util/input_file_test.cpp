// An input file reads what was there when it was opened, from that file
// alone: while its descriptor is open, whatever happens to its name; once the
// descriptor was parked, only after the name is proven to lead to the same
// file again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "input_file.h"
#include "common/no_descriptor_left.h"
#include "pdf_exception.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

class InputFiles : public ::testing::Test {
 protected:
  void TearDown() override { TInputFile::setDescriptorBudget(0); }
  fs::path d() const { return fs::path(dir.path()); }
  ScratchDir dir;
};

struct TChange {
  const char* what;
  std::function<void(const fs::path&)> apply;  // given the folder
  bool sameFile;                               // the name still leads to the file opened
};

const std::vector<TChange>& changes() {
  static const std::vector<TChange> all = {
      {"unchanged", [](const fs::path&) {}, true},
      {"appended to", [](const fs::path& d) { std::ofstream(d / "real", std::ios::app) << "more"; }, true},
      {"deleted", [](const fs::path& d) { fs::remove(d / "real"); }, false},
      {"renamed over", [](const fs::path& d) { fs::rename(d / "other", d / "real"); }, false},
      {"re-linked",
       [](const fs::path& d) {
         fs::remove(d / "in");
         fs::create_symlink(d / "other", d / "in");
       },
       false},
  };
  return all;
}

TEST_F(InputFiles, AnOpenFileReadsWhatWasOpenedWhateverItsNameLeadsTo) {
  for (const TChange& c : changes()) {
    SCOPED_TRACE(c.what);
    writeFile(d() / "real", "the file that was opened");
    writeFile(d() / "other", "another file, same length");
    fs::remove(d() / "in");
    fs::create_symlink(d() / "real", d() / "in");
    auto f = TInputFile::open((d() / "in").string());
    c.apply(d());
    std::string got(24, '\0');
    f->readExactly(0, got.data(), got.size());
    EXPECT_EQ(got, "the file that was opened");
  }
}

TEST_F(InputFiles, AParkedFileIsReadAgainOnlyWhenItsNameLeadsToIt) {
  for (const TChange& c : changes()) {
    SCOPED_TRACE(c.what);
    TInputFile::setDescriptorBudget(1);
    writeFile(d() / "real", "the file that was opened");
    writeFile(d() / "other", "another file, same length");
    writeFile(d() / "next", "x");
    fs::remove(d() / "in");
    fs::create_symlink(d() / "real", d() / "in");
    auto f = TInputFile::open((d() / "in").string());
    auto next = TInputFile::open((d() / "next").string());  // parks the first
    EXPECT_EQ(TInputFile::openDescriptors(), 1u);
    c.apply(d());
    std::string got(24, '\0');
    if (c.sameFile) {
      f->readExactly(0, got.data(), got.size());
      EXPECT_EQ(got, "the file that was opened");
    } else {
      try {
        f->readExactly(0, got.data(), got.size());
        ADD_FAILURE() << "read " << got;
      } catch (const EPDFInputChanged& e) {
        EXPECT_NE(std::string(e.what()).find("changed while it was read"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find((d() / "in").string()), std::string::npos) << e.what();
      }
    }
    // The reopened file took the place of the other one within the budget.
    EXPECT_LE(TInputFile::openDescriptors(), 1u);
  }
}

TEST_F(InputFiles, AFileCutShorterNoLongerHoldsWhatWasParsed) {
  for (const bool parked : {false, true}) {
    SCOPED_TRACE(parked ? "parked" : "open");
    TInputFile::setDescriptorBudget(parked ? 1 : 0);
    writeFile(d() / "real", "the file that was opened");
    writeFile(d() / "next", "x");
    auto f = TInputFile::open((d() / "real").string());
    auto next = TInputFile::open((d() / "next").string());
    ASSERT_EQ(::truncate((d() / "real").c_str(), 8), 0);
    std::string got(24, '\0');
    EXPECT_THROW(f->readExactly(0, got.data(), got.size()), EPDFInputChanged);
    if (parked) {
      EXPECT_THROW(f->readAt(0, got.data(), 8), EPDFInputChanged) << "a file cut shorter is not opened again";
    } else {
      EXPECT_EQ(f->readAt(0, got.data(), 8), 8u) << "what it still holds reads";
    }
  }
}

// A file kept open outlasts its name: the budget parks the others instead,
// and where none is left to park, it is passed rather than the file closed.
TEST_F(InputFiles, AFileKeptOpenIsNeverParked) {
  TInputFile::setDescriptorBudget(1);
  writeFile(d() / "kept", "the file that was opened");
  writeFile(d() / "second", "second");
  writeFile(d() / "third", "third");
  auto kept = TInputFile::open((d() / "kept").string());
  kept->keepOpen();
  auto second = TInputFile::open((d() / "second").string());
  EXPECT_EQ(TInputFile::openDescriptors(), 2u);
  auto third = TInputFile::open((d() / "third").string());  // parks the second
  EXPECT_EQ(TInputFile::openDescriptors(), 2u);
  fs::remove(d() / "kept");
  std::string got(24, '\0');
  kept->readExactly(0, got.data(), got.size());
  EXPECT_EQ(got, "the file that was opened");
  std::string again(6, '\0');
  second->readExactly(0, again.data(), again.size());  // parks the third
  EXPECT_EQ(again, "second");
  EXPECT_EQ(TInputFile::openDescriptors(), 2u);
  kept.reset();
  EXPECT_EQ(TInputFile::openDescriptors(), 1u);
}

// No descriptor left, with none to park, is a limit reached: the failure
// names the file and the limit to raise, and a parked file that cannot be
// opened again is not taken for one that changed.
TEST_F(InputFiles, NoDescriptorLeftIsALimitNotABadOrChangedFile) {
  TInputFile::setDescriptorBudget(1);
  writeFile(d() / "parked", "the file that was opened");
  writeFile(d() / "kept", "kept");
  writeFile(d() / "new", "new");
  auto parked = TInputFile::open((d() / "parked").string());
  auto kept = TInputFile::open((d() / "kept").string());  // parks the first
  kept->keepOpen();
  ASSERT_EQ(TInputFile::openDescriptors(), 1u);
  const std::vector<std::pair<const char*, std::function<void()>>> opens = {
      {"a new file", [&] { TInputFile::open((d() / "new").string()); }},
      {"a parked file",
       [&] {
         std::string got(24, '\0');
         parked->readExactly(0, got.data(), got.size());
       }},
  };
  for (const auto& [what, open] : opens) {
    SCOPED_TRACE(what);
    const std::exception_ptr failure = mt::failureWithNoDescriptorLeft(open);
    std::string text = "no failure";
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const EPDFOutOfFiles& e) {
      text = e.what();
    } catch (const std::exception& e) {
      text = std::string("another failure: ") + e.what();
    }
    const std::string file = (d() / (what == std::string("a new file") ? "new" : "parked")).string();
    EXPECT_EQ(text, "Cannot open file " + file +
                        ": the job ran out of open files (Too many open files); raise the limit of open files "
                        "(ulimit -n)");
  }
  // With descriptors to spare, the parked file reads again.
  std::string got(24, '\0');
  parked->readExactly(0, got.data(), got.size());
  EXPECT_EQ(got, "the file that was opened");
}

TEST_F(InputFiles, OnlyRegularFilesOpen) {
  fs::create_directory(d() / "folder");
  ASSERT_EQ(::mkfifo((d() / "fifo").c_str(), 0600), 0);
  for (const char* name : {"folder", "fifo", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(TInputFile::open((d() / name).string()), EPDFError);
  }
}

}  // namespace
