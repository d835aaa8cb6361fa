// Failing jobs: the code of the stage, no new file, no temporary file, the
// input unchanged and earlier parts intact.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "pdf_crypt.h"
#include "pdf_rewrite.h"
#include "split_test_util.h"
#include "temp_files.h"
#include "common/case_name.h"
#include "common/placing_faults.h"
#include "common/placing_hook.h"

namespace {

namespace fs = std::filesystem;
using mt::TempDir;

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

struct FailCase {
  const char* label;
  int32_t code;
  std::function<void(const TempDir&)> prepare;  // makes in.pdf and anything else
  std::function<void(TSPLITparams&)> options;
  std::string spec = "in.pdf";
  std::string outPath = "out/";
  std::set<std::string> newFiles = {};  // parts written before the failure
};

void plain(const TempDir& dir) { mt::makePdf(dir / "in.pdf", mt::pdf(4, 1)); }

void noReadablePage(const TempDir& dir) {
  st::writeRawPdf(dir / "in.pdf", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [9 0 R 3 0 R] /Count 3 >>",
                                   "42", "<< /Producer (test) >>"});
}

void encrypted(const TempDir& dir, const char* bits) {
  mt::makePdf(dir / "plain.pdf", mt::pdf(4, 1));
  mt::run(std::string("qpdf --encrypt user owner ") + bits + " -- " + mt::shellQuote(dir / "plain.pdf") + " " +
          mt::shellQuote(dir / "in.pdf"));
  fs::remove(dir / "plain.pdf");
}

class Failures : public ::testing::TestWithParam<FailCase> {};

TEST_P(Failures, LeaveNothingBehind) {
  const FailCase& c = GetParam();
  TempDir dir;
  fs::create_directory(dir / "out");
  fs::create_directory(dir / "tmp");
  setConfiguredTempDir(dir / "tmp");
  c.prepare(dir);
  const std::string before = fs::exists(dir / "in.pdf") ? mt::readFile(dir / "in.pdf") : "";
  const std::set<std::string> old = listing(dir.path());
  TSPLITparams p = st::defaults();
  if (c.options) c.options(p);
  EXPECT_EQ(st::split(c.spec, dir / c.outPath, dir.path().string(), p), c.code) << c.label;
  setConfiguredTempDir("");
  std::set<std::string> added;
  for (const std::string& n : listing(dir.path()))
    if (!old.count(n)) added.insert(n);
  EXPECT_EQ(added, c.newFiles) << c.label;
  if (!before.empty()) {
    EXPECT_EQ(mt::readFile(dir / "in.pdf"), before) << c.label;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Failures,
    ::testing::Values(
        FailCase{"missing input", -211, [](const TempDir&) {}, {}},
        FailCase{"missing input, bookmarks", -201, [](const TempDir&) {}, [](TSPLITparams& p) { p.BkSplit = true; }},
        FailCase{"damaged input", -211,
                 [](const TempDir& d) {
                   std::FILE* f = std::fopen((d / "in.pdf").c_str(), "wb");
                   std::fputs("%PDF-1.4\nnothing of a PDF here\n", f);
                   std::fclose(f);
                 },
                 {}},
        FailCase{"wrong password, revision 4", -211, [](const TempDir& d) { encrypted(d, "128 --use-aes=y"); },
                 [](TSPLITparams& p) { p.User = "wrong"; }},
        FailCase{"wrong password, revision 6", -211, [](const TempDir& d) { encrypted(d, "256"); },
                 [](TSPLITparams& p) { p.User = "wrong"; }},
        FailCase{"wrong password, bookmarks", -201, [](const TempDir& d) { encrypted(d, "256"); },
                 [](TSPLITparams& p) {
                   p.User = "wrong";
                   p.BkSplit = true;
                 }},
        FailCase{"no page selected", -3, plain, {}, "in.pdf(7-9)"},
        // The root declares three pages, none of which can be read: there
        // is nothing to split, with a page list or without.
        FailCase{"no page readable", -3, noReadablePage, {}},
        FailCase{"no page readable, page list", -3, noReadablePage, {}, "in.pdf(1-2)"},
        FailCase{"no outline", -4, plain, [](TSPLITparams& p) { p.BkSplit = true; }},
        FailCase{"output folder missing", -101, plain, {}, "in.pdf", "nowhere/"},
        // A linearized part whose name is taken by a folder fails in the
        // rewrite step, refused before it is written; the parts after it are
        // still written.
        FailCase{"linearized part named as a folder", rewrite_rc::WriterSetup,
                 [](const TempDir& d) {
                   plain(d);
                   fs::create_directory(d / "out/in-2.pdf");
                 },
                 [](TSPLITparams& p) { p.Lin = true; }, "in.pdf", "out/", {"out/in-1.pdf", "out/in-3.pdf", "out/in-4.pdf"}},
        // Refused when its writer would be made.
        FailCase{"part name is a folder", -101,
                 [](const TempDir& d) {
                   plain(d);
                   fs::create_directory(d / "out/in-2.pdf");
                 },
                 {}, "in.pdf", "out/", {"out/in-1.pdf"}}),
    [](const auto& info) { return mt::caseName(info.param.label); });

// The first part's rewrite fails (a folder holds its name, refused before the
// rewrite writes anything); the parts after it are still tried, and neither
// their 0 nor a later part's failure that ends the job hides the first one's.
TEST(SplitFailures, LaterPartsAreWrittenButTheFirstFailureIsTheResult) {
  struct Case {
    const char* label;
    bool part2BecomesTheInput;  // a link made while part 2 is written: refused when it is placed
    int pages;                  // pages imported
    bool done;                  // the job ran to its end
    std::vector<int> part3;     // the pages of in-3.pdf, empty: not written
  };
  const Case cases[] = {
      {"later parts succeed", false, 3, true, {3}},
      {"a later part ends the job", true, 2, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    mt::makePdf(dir / "in.pdf", mt::pdf(3, 1));
    const std::string input = mt::readFile(dir / "in.pdf");
    fs::create_directory(dir / "in-1.pdf");
    TSPLITparams p = st::defaults();
    p.Lin = true;
    struct Count : TSplitObserver {
      fs::path link, input;
      int pages = 0;
      bool done = false;
      void pageImported(int32_t page) override {
        ++pages;
        if (page == 2 && !link.empty()) fs::create_symlink(input, link);
      }
      void runDone() override { done = true; }
    } count;
    if (c.part2BecomesTheInput) {
      count.link = dir / "in-2.pdf";
      count.input = dir / "in.pdf";
    }
    EXPECT_EQ(st::split("in.pdf", "", dir.path().string(), p, &count), rewrite_rc::WriterSetup);
    EXPECT_EQ(count.pages, c.pages);
    EXPECT_EQ(count.done, c.done);
    EXPECT_EQ(mt::readFile(dir / "in.pdf"), input);
    if (c.part3.empty()) {
      EXPECT_FALSE(fs::exists(dir / "in-3.pdf"));
    } else {
      EXPECT_TRUE(st::rendersLike(dir / "in-3.pdf", dir / "in.pdf", c.part3));
    }
  }
}

TEST(SplitLinearized, PartsAreLinearizedAndNoTemporaryFileStays) {
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(4, 1, true);
  mt::makePdf(dir / "in.pdf", spec);
  fs::create_directory(dir / "tmp");
  setConfiguredTempDir(dir / "tmp");
  TSPLITparams p = st::defaults();
  p.pages = "2";
  p.Lin = true;
  p.encrypt = true;
  p.COS = true;
  p.encryptKeyLength = 256;
  p.aes = true;
  p.userPwd = encodePassword("user", 256);
  p.ownerPwd = encodePassword("owner", 256);
  const int32_t rc = st::split("in.pdf", "", dir.path().string(), p);
  setConfiguredTempDir("");
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(mt::holdsNoTemporaryFile(dir / "tmp"));
  for (const char* part : {"in-1.pdf", "in-2.pdf"}) {
    const std::string file = dir / part;
    EXPECT_EQ(mt::run("qpdf --password=user --check-linearization " + mt::shellQuote(file) + " >/dev/null 2>&1"),
              0)
        << part;
    std::string report;
    mt::run("qpdf --password=user --show-encryption " + mt::shellQuote(file), &report);
    EXPECT_NE(report.find("R = 5"), std::string::npos) << report;
  }
  EXPECT_TRUE(st::rendersLike(dir / "in-2.pdf", dir / "in.pdf", {3, 4}, "user"));
  EXPECT_EQ(mt::outlineTitles(dir / "in-2.pdf", "user"), (std::vector<std::string>{"Page 3", "Page 4"}));
}

TEST(SplitFailures, RightPasswordsOpenEncryptedInputs) {
  for (const char* bits : {"128 --use-aes=y", "256"}) {
    TempDir dir;
    encrypted(dir, bits);
    TSPLITparams p = st::defaults();
    p.User = "user";
    EXPECT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0) << bits;
    EXPECT_TRUE(st::rendersLike(dir / "in-4.pdf", dir / "in.pdf", {4}, "", "user")) << bits;
  }
}

// A part whose file is the input, by whatever name, refuses the job before
// anything is written: every part is checked, in every naming mode and on
// the linearizing path. The input and its folder stay as they were, and the
// failure names both files.
TEST(SplitFailures, APartThatIsTheInputRefusesTheJob) {
  struct Case {
    const char* label;
    const char* input;  // the input's name in the folder
    const char* spec;   // the input specification (page list and all)
    const char* out;    // the output path, under the folder
    const char* part;   // the part that is the input, under the folder
    std::function<void(TSPLITparams&)> options = [](TSPLITparams&) {};
    const char* hardLink = "";  // made to the input before the job
  };
  const Case cases[] = {
      {"one part, the folder", "in.pdf", "in.pdf(2-4)", "", "in.pdf", [](TSPLITparams& p) { p.pages = "0"; }},
      {"one part, linearized", "in.pdf", "in.pdf", "./", "./in.pdf",
       [](TSPLITparams& p) {
         p.pages = "0";
         p.Lin = true;
       }},
      {"a numbered part", "in-2.pdf", "in-2.pdf", "in.pdf", "in-2.pdf", [](TSPLITparams& p) { p.pages = "2"; }},
      {"a part named by its first page", "p_3.pdf", "p_3.pdf", "p_%origpagenum%.pdf", "p_3.pdf",
       [](TSPLITparams& p) { p.pages = "2"; }},
      {"the second bookmark's part", "Two.pdf", "Two.pdf", "", "Two.pdf",
       [](TSPLITparams& p) {
         p.BkSplit = true;
         p.BkNames = true;
       }},
      {"bookmark parts under one name", "in.pdf", "in.pdf", "", "in.pdf",
       [](TSPLITparams& p) {
         p.BkSplit = true;
         p.pages = "0";
       }},
      {"a hard link to the input", "in.pdf", "in.pdf", "same.pdf", "same.pdf", [](TSPLITparams& p) { p.pages = "0"; },
       "same.pdf"},
  };
  struct Failure : TSplitObserver {
    std::string message;
    void jobFailed(const UnicodeString& m) override { message = m; }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string folder = dir.path().string() + "/";
    mt::PdfSpec spec = mt::pdf(6, 1);
    spec.outlineTree = {mt::OutlineNode{"One", 1, {}}, mt::OutlineNode{"Two", 4, {}}};
    mt::makePdf(dir / c.input, spec);
    if (*c.hardLink) fs::create_hard_link(dir / c.input, dir / c.hardLink);
    const std::string input = mt::readFile(dir / c.input);
    const std::set<std::string> before = listing(dir.path());
    TSPLITparams p = st::defaults();
    c.options(p);
    Failure failure;
    EXPECT_EQ(st::split(c.spec, folder + c.out, dir.path().string(), p, &failure), split_rc::Setup);
    EXPECT_EQ(failure.message, "The part " + folder + c.part + " would replace the input file " + folder + c.input +
                                   "; give another folder or output name; nothing was written");
    EXPECT_EQ(mt::readFile(dir / c.input), input);
    EXPECT_EQ(listing(dir.path()), before);
  }
}

// A name that comes to lead to the input while its part is written (a link
// made meanwhile) is refused when the part would be put in place: the input
// stays as it was, and so does the link.
TEST(SplitFailures, APartThatBecomesTheInputIsNotPlaced) {
  TempDir dir;
  mt::makePdf(dir / "in.pdf", mt::pdf(4, 1));
  fs::create_directory(dir / "out");
  const std::string input = mt::readFile(dir / "in.pdf");
  struct LinkOnFirstPage : TSplitObserver {
    std::string from, to, message;
    void pageImported(int32_t) override {
      if (!fs::is_symlink(from)) fs::create_symlink(to, from);
    }
    void jobFailed(const UnicodeString& m) override { message = m; }
  } obs;
  obs.from = dir / "out/in-1.pdf";
  obs.to = dir / "in.pdf";
  TSPLITparams p = st::defaults();
  p.pages = "2";
  EXPECT_EQ(st::split("in.pdf", dir / "out/", dir.path().string(), p, &obs), split_rc::Close);
  EXPECT_EQ(obs.message, "The part " + dir / "out/in-1.pdf" + " would replace the input file " + dir / "in.pdf" +
                             "; give another folder or output name; this part and those after it were not written");
  EXPECT_EQ(mt::readFile(dir / "in.pdf"), input);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.pdf", "out"}));
  std::vector<std::string> parts;
  for (const auto& e : fs::directory_iterator(dir / "out")) parts.push_back(e.path().filename().string());
  EXPECT_EQ(parts, std::vector<std::string>{"in-1.pdf"});  // the link, and no part after it
  EXPECT_TRUE(fs::is_symlink(dir / "out/in-1.pdf"));
}

// The input renamed onto a part's name between the placing check and the
// rename (another process moving files while the job runs) is never
// replaced: the part is refused as one that would replace the input, and the
// input stays whole under the part's name, whether that name was free at the
// check or held an old part; also on the linearized route and where the file
// system lacks the rename flags, there also when a free name is taken only
// right after the last look at it.
TEST(SplitFailures, TheInputRenamedOntoAPartAsItIsPlacedIsKept) {
  struct Case {
    const char* label;
    bool lin, oldPart;
  };
  const Case cases[] = {
      {"free name", false, false},
      {"an old part", false, true},
      {"free name, linearized", true, false},
      {"an old part, linearized", true, true},
  };
  struct Road {
    const char* label;
    int renameErr;  // what renameat2 with flags answers; 0: it works
    bool afterLook;
  };
  const Road roads[] = {{"", 0, false},
                        {", without the rename flags", EINVAL, false},
                        {", without the rename flags, after the last look", EINVAL, true}};
  for (const Road& road : roads) {
    for (const Case& c : cases) {
      // Without the exchange a file is replaced after a look: that window stays.
      if (road.afterLook && c.oldPart) continue;
      SCOPED_TRACE(std::string(c.label) + road.label);
      TempDir dir;
      fs::create_directory(dir / "tmp");
      setConfiguredTempDir(dir / "tmp");
      mt::makePdf(dir / "in.pdf", mt::pdf(2, 1));
      const std::string input = mt::readFile(dir / "in.pdf");
      if (c.oldPart) std::ofstream(dir / "in-1.pdf") << "an old part";
      struct : TSplitObserver {
        std::string message;
        void jobFailed(const UnicodeString& m) override { message = m; }
      } obs;
      const auto renameInput = [&](const std::string& part) {
        ASSERT_EQ(std::rename((dir / "in.pdf").c_str(), part.c_str()), 0);
      };
      bool ranAfterLook = false;
      mt::PlacingHook hook([&](const std::string& part) {
        if (!road.afterLook) renameInput(part);
      });
      std::vector<TPlacingFault> faults;
      if (road.renameErr) faults.push_back({.call = TPlacingCall::RenameFlags, .err = road.renameErr, .every = true});
      if (road.afterLook) {
        faults.push_back({.call = TPlacingCall::Link, .before = [&](const std::string& name) {
                            ranAfterLook = true;
                            EXPECT_EQ(name, "in-1.pdf");
                            renameInput(dir / "in-1.pdf");
                          }});
      }
      const mt::PlacingFaults injected(faults);
      TSPLITparams p = st::defaults();
      p.pages = "1";
      p.Lin = c.lin;
      EXPECT_EQ(st::split("in.pdf", dir.path().string() + "/", dir.path().string(), p, &obs), split_rc::Close);
      EXPECT_TRUE(hook.ran());
      EXPECT_EQ(ranAfterLook, road.afterLook);
      EXPECT_EQ(obs.message, "The part " + dir / "in-1.pdf" + " would replace the input file " + dir / "in.pdf" +
                                 "; give another folder or output name; this part and those after it were not "
                                 "written");
      EXPECT_EQ(mt::readFile(dir / "in-1.pdf"), input);
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"in-1.pdf", "tmp"}));
      EXPECT_TRUE(mt::holdsNoTemporaryFile(dir / "tmp"));
      setConfiguredTempDir("");
    }
  }
}

TEST(SplitPaths, BaseFolderRules) {
  TempDir dir;
  mt::makePdf(dir / "in.pdf", mt::pdf(2, 1));
  fs::create_directory(dir / "res");
  const TSPLITparams p = st::defaults();
  // A bare output file name is dropped: the parts are named after the input.
  ASSERT_EQ(st::split("in.pdf", "out.pdf", dir.path().string(), p), 0);
  EXPECT_TRUE(fs::exists(dir / "in-1.pdf"));
  EXPECT_TRUE(fs::exists(dir / "in-2.pdf"));
  ASSERT_EQ(st::split("in.pdf", dir / "res/part.pdf", dir.path().string() + "/", p), 0);
  EXPECT_TRUE(fs::exists(dir / "res/part-1.pdf"));
  EXPECT_TRUE(fs::exists(dir / "res/part-2.pdf"));
  ASSERT_EQ(st::split(dir / "in.pdf", dir / "res/p%2d.pdf", "/nonexistent", p), 0);
  EXPECT_TRUE(fs::exists(dir / "res/p01.pdf"));
  EXPECT_TRUE(fs::exists(dir / "res/p02.pdf"));
}

TEST(SplitPaths, CallersRecordIsNotChanged) {
  TempDir dir;
  mt::PdfSpec spec = mt::pdf(2, 1);
  spec.pageMode = "UseOutlines";
  spec.version = "1.6";
  mt::makePdf(dir / "in.pdf", spec);
  TSPLITparams p = st::defaults();
  const TSPLITparams copy = p;
  ASSERT_EQ(st::split("in.pdf", "", dir.path().string(), p), 0);
  EXPECT_EQ(p.pageMode, copy.pageMode);
  EXPECT_EQ(p.Ver, copy.Ver);
}

}  // namespace
