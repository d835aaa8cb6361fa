// Merge jobs through the engine entry: page lists, result codes, output
// placement, passwords, bookmarks, settings and encryption.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>

#include "common/case_name.h"
#include "input_spec.h"
#include "merge_fixtures.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_types.h"
#include "qpdf_json.h"

namespace fs = std::filesystem;
using mt::PdfSpec;

namespace {

// Fixture for whole merge jobs. Each test gets its own temporary folder holding a.pdf with 5 pages
// and b.pdf with 12 pages. b.pdf is built with the extra flag and version "1.6", and later tests
// rely on both: its own outline items "Page N" and its "%PDF-1.6" header. Any test that needs more
// inputs writes them into the same folder.
class MergeJob : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP inside SetUp also skips the test body. Every check below renders pages or
    // inspects structure with these tools.
    if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
    mt::makePdf(dir / "a.pdf", mt::pdf(5, 1));
    mt::makePdf(dir / "b.pdf", mt::pdf(12, 2, true, "1.6"));
    // Each source page is rendered once here. Output pages are then identified by comparing their
    // rendering with these, so no page text has to be read.
    srcA = mt::renderPages(dir / "a.pdf");
    srcB = mt::renderPages(dir / "b.pdf");
    ASSERT_EQ(srcA.size(), 5u);
    ASSERT_EQ(srcB.size(), 12u);
    // If two pages rendered alike, a swapped or repeated page in the output would pass unnoticed.
    ASSERT_NE(srcA[0], srcA[1]);  // the pages are told apart by their rendering
    ASSERT_NE(srcA[0], srcB[0]);
  }

  // The fixture folder is the base folder, so bare names like "a.pdf" resolve inside it. A fresh
  // notify record is used each time, and the result is mergeFiles' code, where 0 means success.
  int merge(const std::string& list, const std::string& out, const TMERGEparams& p = defaults()) {
    TNotifyRecord notify;
    return mergeFiles(list, out, dir.path().string(), p, notify);
  }
  // initMergeParams resets every field to its default, so tests start from a known record. The
  // MergeParams tests show what those defaults are: memUsage 1, key length 128, no flags set.
  static TMERGEparams defaults() {
    TMERGEparams p;
    initMergeParams(p);
    return p;
  }
  // Expected output pages: 'a'/'b' and a 1-based page number.
  void expectPages(const std::string& out, const std::vector<std::pair<char, int>>& expected,
                   const std::string& password = "") {
    // A result of 0 means qpdf's structural check passed. Encrypted outputs need the password to
    // be opened at all.
    EXPECT_EQ(mt::qpdfCheck(out, password), 0) << out;
    auto got = mt::renderPages(out, password);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      // Picks the rendering list for the expected input. Its page number is 1-based, hence the -1
      // when indexing.
      const auto& src = expected[i].first == 'a' ? srcA : srcB;
      EXPECT_TRUE(got[i] == src[static_cast<size_t>(expected[i].second - 1)])
          << "output page " << i + 1 << " should be " << expected[i].first << expected[i].second;
    }
  }

  mt::TempDir dir;
  // Renderings of a.pdf and b.pdf, indexed by page number minus 1.
  std::vector<std::string> srcA, srcB;
};

// Builds a run of consecutive pages, both ends included. run('b', 9, 12) gives b9, b10, b11, b12.
// It gives nothing when from is greater than to.
std::vector<std::pair<char, int>> run(char f, int from, int to) {
  std::vector<std::pair<char, int>> r;
  for (int i = from; i <= to; ++i) r.push_back({f, i});
  return r;
}
// Concatenates expected page runs so that a case can be written as run(...) + run(...).
std::vector<std::pair<char, int>> operator+(std::vector<std::pair<char, int>> a,
                                            const std::vector<std::pair<char, int>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST_F(MergeJob, PageListsSelectPagesInOrder) {
  struct Case {
    const char* list;
    std::vector<std::pair<char, int>> pages;
  };
  // Traced rules: 50 past b's last page comes first and stands for page 12. In (2,50,0), 50 is not
  // first and adds nothing, and neither does the 0 after it. A 0 repeats the pages after the last
  // number, so (4,0,0) gives 4, 5, 5.
  const std::vector<Case> cases = {
      {"a.pdf+b.pdf", run('a', 1, 5) + run('b', 1, 12)},
      {"a.pdf(1,3,0)", {{'a', 1}, {'a', 3}, {'a', 4}, {'a', 5}}},
      {"b.pdf(9,0)", run('b', 9, 12)},
      {"b.pdf(50)", {{'b', 12}}},
      {"b.pdf(2,50,0)", {{'b', 2}}},
      {"a.pdf(5,4,3,2,1)", {{'a', 5}, {'a', 4}, {'a', 3}, {'a', 2}, {'a', 1}}},
      {"a.pdf(2,2)+b.pdf(1)+a.pdf(2)", {{'a', 2}, {'a', 2}, {'b', 1}, {'a', 2}}},
      {"a.pdf(4,0,0)", {{'a', 4}, {'a', 5}, {'a', 5}}},
      {"a.pdf(-2)\nb.pdf(11-)", {{'a', 1}, {'a', 2}, {'b', 11}}},
      // A range past the last page runs to it, and what follows still counts.
      {"b.pdf(1-9999999,5)", run('b', 1, 12) + run('b', 5, 5)},
      {"b.pdf(11-2000000000,1-2000000000,3)", run('b', 11, 12) + run('b', 1, 12) + run('b', 3, 3)},
      {"a.pdf(9-2000000000,0)", {{'a', 5}}},
  };
  // Every case writes the same out.pdf, so each merge has to replace the previous output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string out = dir / "out.pdf";
    ASSERT_EQ(merge(c.list, out), 0);
    expectPages(out, c.pages);
  }
}

// A page is what the page tree says it is: a page dictionary without /Type
// stays a page however often the lists name it, on every output route and
// in either memory mode.
TEST(MergeJobPages, PagesWithoutTypeStayPagesWhenNamedAgain) {
  if (!mt::haveTool("qpdf") || !mt::haveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
  mt::TempDir dir;
  // The written document's page dictionaries carry no /Type. The three renderings must differ so
  // that repeats can be checked page by page.
  std::ofstream(dir / "u.pdf", std::ios::binary) << mt::untypedPagesPdf();
  const std::vector<std::string> src = mt::renderPages(dir / "u.pdf");
  ASSERT_EQ(src.size(), 3u);
  ASSERT_NE(src[0], src[1]);
  ASSERT_NE(src[1], src[2]);
  struct Case {
    const char* list;
    std::vector<int> pages;
  };
  const std::vector<Case> cases = {
      {"u.pdf(1,2,1,2,1,2,1,3,1)", {1, 2, 1, 2, 1, 2, 1, 3, 1}},
      {"u.pdf(1,1,1)", {1, 1, 1}},
      {"u.pdf(3)+u.pdf(3,3)+u.pdf", {3, 3, 3, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    // Bit 0 of route sets linearization and bit 1 sets object streams. With both memory modes this
    // makes eight merges per list.
    for (int route = 0; route < 4; ++route) {
      for (int32_t mem : {0, 1}) {
        TMERGEparams p;
        initMergeParams(p);
        p.Lin = route & 1;
        p.COS = route & 2;
        p.memUsage = mem;
        SCOPED_TRACE(std::string(c.list) + (p.Lin ? " -lin" : "") + (p.COS ? " -cos" : "") + " mem " +
                     std::to_string(mem));
        TNotifyRecord notify;
        const std::string out = dir / "out.pdf";
        ASSERT_EQ(mergeFiles(c.list, out, dir.path().string(), p, notify), 0);
        EXPECT_EQ(mt::qpdfCheck(out), 0);
        const std::vector<std::string> got = mt::renderPages(out);
        ASSERT_EQ(got.size(), c.pages.size());
        for (size_t i = 0; i < got.size(); ++i)
          EXPECT_EQ(got[i], src[size_t(c.pages[i] - 1)]) << "output page " << i + 1;
      }
    }
  }
}

// A list that names too many pages of the document itself fails and says
// why, rather than merge part of it.
TEST_F(MergeJob, APageListTooLongForTheDocumentFailsSayingSo) {
  // Collects the failure text the job reports. Only jobFailed is overridden.
  struct Failure : TMergeObserver {
    void jobFailed(const UnicodeString& message) override { text += message; }
    std::string text;
  } observer;
  std::string list = "b.pdf(";
  // Each range is cut to b's 12 pages and adds 12 entries. The loop stops once n*12 passes the
  // bound, so the list overshoots by at most 12. With a bound of 1000000, as the expected message
  // gives, that is 83334 ranges and 1000008 entries.
  for (size_t n = 0; n * 12 <= kMaxPageListItems; ++n) list += "1-2000000000,";
  // The comma before ")" leaves an empty entry, which the parser skips as it does in "1,,2".
  list += ")";
  const std::string out = dir / "out.pdf";
  TNotifyRecord notify;
  // The observer is the optional last argument. A nonzero code is all that is checked, because the
  // reason is read from the observer.
  EXPECT_NE(mergeFiles(list, out, dir.path().string(), defaults(), notify, &observer), 0);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_NE(observer.text.find("b.pdf: the page list names more than 1000000 pages, even with its ranges cut to "
                               "the document's 12 pages"),
            std::string::npos)
      << observer.text;
}

// A 0 stands for every page after the number before it: a list of a few
// entries can ask for millions of pages. They are counted before any is
// imported, and a list past the bound fails at once, naming the input.
TEST_F(MergeJob, AListAskingForMorePagesThanTheBoundFailsBeforeImporting) {
  // Counts the pages actually imported, so the test can show that the list was rejected before
  // b.pdf was touched.
  struct Watch : TMergeObserver {
    void pageImporting(int32_t, int32_t) override { ++pages; }
    void jobFailed(const UnicodeString& message) override { text += message; }
    int pages = 0;
    std::string text;
  };
  std::string pairs;
  // Each "1,0," asks b.pdf for page 1 and then pages 2 to 12, which is 12 pages. As above, the
  // total lands just past the bound.
  for (size_t n = 0; n * 12 <= kMaxPageListItems; ++n) pairs += "1,0,";
  // In the first list a.pdf comes first, so up to its 5 pages may be imported before b.pdf fails.
  // In the second, the three trailing 0s each repeat b's pages again.
  for (const std::string& list : {"a.pdf+b.pdf(" + pairs + ")", "b.pdf(" + pairs + "0,0,0)"}) {
    SCOPED_TRACE(list.substr(0, 20));
    Watch observer;
    const std::string out = dir / "out.pdf";
    TNotifyRecord notify;
    EXPECT_NE(mergeFiles(list, out, dir.path().string(), defaults(), notify, &observer), 0);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_LE(observer.pages, 5);  // a.pdf's at most: none of b.pdf's
    EXPECT_NE(observer.text.find("b.pdf: the page list asks for more than 1000000 pages of the document's 12"),
              std::string::npos)
        << observer.text;
  }
  // Just under the bound the list is merged as it says.
  ASSERT_EQ(merge("a.pdf(2,0,0,0)", dir / "out.pdf"), 0);
  // The list (2,0,0,0) gives 2 and then pages 3 to 5 three times, 10 pages in all.
  expectPages(dir / "out.pdf", {{'a', 2}, {'a', 3}, {'a', 4}, {'a', 5}, {'a', 3}, {'a', 4}, {'a', 5}, {'a', 3},
                                {'a', 4}, {'a', 5}});
}

// Memory that runs out ends the job as any failure does: a failure status,
// the reason, and no output or temporary file left.
TEST_F(MergeJob, RunningOutOfMemoryFailsTheJobWithItsReason) {
  // Throws std::bad_alloc from inside the import while page 3 of a.pdf is coming in. The job must
  // turn this into an ordinary failure.
  struct OutOfMemory : TMergeObserver {
    void pageImporting(int32_t page, int32_t) override {
      if (page == 3) throw std::bad_alloc();
    }
    void jobFailed(const UnicodeString& message) override { text += message; }
    std::string text;
  };
  // Both the plain and the linearized write paths must clean up alike.
  for (const bool lin : {false, true}) {
    OutOfMemory observer;
    TMERGEparams p = defaults();
    p.Lin = lin;
    const std::string out = dir / "out.pdf";
    TNotifyRecord notify;
    EXPECT_NE(mergeFiles("a.pdf+b.pdf", out, dir.path().string(), p, notify, &observer), 0);
    EXPECT_EQ(observer.text, "out of memory");
    EXPECT_FALSE(fs::exists(out));
    // Lists what is left in the folder. Only the two inputs may remain, with no output and no
    // temporary file.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.pdf", "b.pdf"}));
  }
}

namespace {

// Returns the whole file, so comparisons against it are byte for byte.
std::string hashOf(const std::string& file) { return mt::readFile(file); }

// Encrypts src into dst with qpdf: bits 40/128/256, aes for 128.
void encryptWithQpdf(const std::string& src, const std::string& dst, const std::string& user, int bits,
                     bool aes) {
  // The user password is quoted for the shell and the owner password is fixed. --allow-weak-crypto
  // lets qpdf write 40-bit keys and RC4.
  std::string cmd = "qpdf --allow-weak-crypto --encrypt " + mt::shellQuote(user) + " owner-secret " + std::to_string(bits);
  // Only 128 bits leaves a choice of cipher, so only then is AES turned on or off explicitly.
  if (bits == 128) cmd += aes ? " --use-aes=y" : " --use-aes=n";
  if (bits == 40) cmd = "qpdf --allow-weak-crypto --encrypt " + mt::shellQuote(user) + " owner-secret 40";
  cmd += " -- " + mt::shellQuote(src) + " " + mt::shellQuote(dst);
  // qpdf's error output is dropped, and the failing command is printed instead. A fatal assertion
  // in a helper returns only from the helper.
  ASSERT_EQ(mt::run(cmd + " 2>/dev/null"), 0) << cmd;
}

}  // namespace

TEST_F(MergeJob, FailingJobsLeaveNoOutputAndKeepInputs) {
  mt::makePdf(dir / "c.pdf", mt::pdf(2, 3));
  // r4.pdf uses 128-bit AES and r6.pdf uses 256 bits. Each needs its user password.
  encryptWithQpdf(dir / "c.pdf", dir / "r4.pdf", "pw4", 128, true);
  encryptWithQpdf(dir / "c.pdf", dir / "r6.pdf", "pw6", 256, true);
  {
    std::ofstream junk(dir / "junk.pdf", std::ios::binary);
    junk << "this is not a PDF file at all";
  }
  // Snapshot of the folder's names and every file's bytes. After each case both must be unchanged,
  // including b.pdf when it is named as the output.
  const auto before = dir.names();
  std::map<std::string, std::string> contents;
  for (const auto& n : before) contents[n] = hashOf(dir / n);

  TMERGEparams skip = defaults();
  skip.SkipErrors = true;
  TMERGEparams deleting = defaults();
  deleting.deleteFilesAfterMerging = true;
  struct Case {
    std::string list;
    std::string out;
    TMERGEparams params;
    int code;
  };
  // Codes traced: -200 for an empty list, -201 for a missing or unreadable input, -202 for a wrong
  // or missing password, -101 for an output folder that does not exist. When SkipErrors drops
  // every input, nothing is left to merge and the code is -201, even for r6.pdf's password.
  const std::vector<Case> cases = {
      {"", dir / "out.pdf", defaults(), -200},
      {"missing.pdf", dir / "out.pdf", defaults(), -201},
      {"a.pdf+missing.pdf", dir / "out.pdf", defaults(), -201},
      {"missing.pdf+gone.pdf", dir / "out.pdf", skip, -201},
      {"junk.pdf+a.pdf", dir / "out.pdf", defaults(), -201},
      {"junk.pdf", dir / "out.pdf", skip, -201},
      {"a.pdf+r6.pdf(0,U:wrong)", dir / "out.pdf", defaults(), -202},
      {"r4.pdf(0,U:wrong)+a.pdf", dir / "out.pdf", defaults(), -202},
      {"r4.pdf", dir / "out.pdf", defaults(), -202},
      {"r6.pdf", dir / "out.pdf", skip, -201},
      {"a.pdf", dir / "no-such-folder/out.pdf", defaults(), -101},
      // An existing output is never damaged by a failing job.
      {"a.pdf+missing.pdf", dir / "b.pdf", defaults(), -201},
      // A failing job deletes no input, even when asked to delete them.
      {"a.pdf+b.pdf+junk.pdf", dir / "out.pdf", deleting, -201},
  };
  // Cases run in order against the same folder, so one case's leftovers would make later ones fail
  // too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list + " -> " + c.out);
    TNotifyRecord notify;
    EXPECT_EQ(mergeFiles(c.list, c.out, dir.path().string(), c.params, notify), c.code);
    EXPECT_EQ(dir.names(), before) << "no output and no temporary file may be left";
    for (const auto& [n, data] : contents) EXPECT_EQ(hashOf(dir / n), data) << n;
  }
}

TEST_F(MergeJob, SkipErrorsSkipsBadInputsAndSucceeds) {
  mt::makePdf(dir / "c.pdf", mt::pdf(2, 3));
  encryptWithQpdf(dir / "c.pdf", dir / "r6.pdf", "pw6", 256, true);
  TMERGEparams p = defaults();
  p.SkipErrors = true;
  const std::string out = dir / "out.pdf";
  // The missing file and the input with the wrong password are skipped. Only the pages of the good
  // inputs remain, in list order.
  ASSERT_EQ(merge("a.pdf(1)+missing.pdf+r6.pdf(0,U:wrong)+b.pdf(2)", out, p), 0);
  expectPages(out, {{'a', 1}, {'b', 2}});
}

TEST_F(MergeJob, PasswordsPerInputAndForAll) {
  // Three ciphers: ea is AES-128, eb is 256-bit, ec is RC4-128. Each is opened with its own U:
  // password.
  encryptWithQpdf(dir / "a.pdf", dir / "ea.pdf", "alpha", 128, true);
  encryptWithQpdf(dir / "b.pdf", dir / "eb.pdf", "beta", 256, true);
  encryptWithQpdf(dir / "a.pdf", dir / "ec.pdf", "gamma", 128, false);
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(merge("ea.pdf(2,U:alpha)+eb.pdf(12,U:beta)+ec.pdf(1,U:gamma)", out), 0);
  expectPages(out, {{'a', 2}, {'b', 12}, {'a', 1}});

  TMERGEparams p = defaults();
  p.User = "alpha";  // for every input without its own
  // p.User applies to ea.pdf, while eb.pdf's own U:beta takes precedence over it.
  ASSERT_EQ(merge("ea.pdf(3)+eb.pdf(1,U:beta)", out, p), 0);
  expectPages(out, {{'a', 3}, {'b', 1}});
}

TEST_F(MergeJob, OutputReplacingAnInputKeepsItsModeAndDeletesOnlyOtherInputs) {
  const std::string a = dir / "a.pdf";
  // A mode other than the default. It must survive a.pdf being replaced by the output.
  ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
  mt::makePdf(dir / "c.pdf", mt::pdf(1, 3));
  TMERGEparams p = defaults();
  p.deleteFilesAfterMerging = true;
  // The output is named differently from the entry but is the same file.
  ASSERT_EQ(merge("a.pdf+b.pdf(1)", dir.path().string() + "/./a.pdf", p), 0);
  expectPages(a, run('a', 1, 5) + run('b', 1, 1));
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // b.pdf was an input and is deleted. c.pdf was never in the list, so it stays.
  EXPECT_FALSE(fs::exists(dir / "b.pdf"));
  EXPECT_TRUE(fs::exists(dir / "c.pdf"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.pdf", "c.pdf"}));
}

TEST_F(MergeJob, NewOutputGetsTheModeOfANewFile) {
  const std::string out = dir / "new.pdf";
  // With umask 027, a file created as 0666 gets 0666 & ~027 = 0640. That is the mode the new
  // output must have.
  const mode_t old = ::umask(027);
  const int rc = merge("a.pdf", out);
  ::umask(old);
  // The assertion comes after the umask is restored, so a failure cannot leave the process with
  // the changed mask.
  ASSERT_EQ(rc, 0);
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(MergeJob, BookmarksFromTitlesFileAndPages) {
  mt::makePdf(dir / "c.pdf", mt::pdf(3, 3));
  {
    std::ofstream f(dir / "titles.txt", std::ios::binary);
    // One CRLF and one LF line end. The second title holds "é" as UTF-8 and must come through
    // unchanged.
    f << "First from file\r\nSecond \xC3\xA9t\xC3\xA9\n";
  }
  TMERGEparams p = defaults();
  p.createNewBookmarks = true;
  p.createPageBookmarks = true;
  // New bookmarks are titled from the file's lines in input order. Page bookmarks add children for
  // pages after the first.
  p.bookmarksFile = dir / "titles.txt";
  const std::string out = dir / "out.pdf";
  // b has outlines of its own: they go under one new item titled by B:, and
  // only those whose pages were taken stay.
  ASSERT_EQ(merge("a.pdf(1,2)+b.pdf(1,2,B:Bee)+c.pdf+a.pdf(5)", out, p), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  // Traced: a(1,2) takes the first line and gets the child " page 2". b's B:Bee titles its item,
  // and its own Page 1 and Page 2 stay as children in place of page items. c takes the second line
  // with pages 2 and 3. a(5), with no lines left and one page, falls back to its file name with no
  // children.
  const std::vector<std::string> expected = {
      "First from file", " page 2",
      "Bee", " Page 1", " Page 2",
      "Second \xC3\xA9t\xC3\xA9", " page 2", " page 3",
      "a.pdf"};
  EXPECT_EQ(mt::outlineTitles(out), expected);
}

TEST_F(MergeJob, OriginalOutlinesKeptOrDropped) {
  const std::string out = dir / "out.pdf";
  // b.pdf keeps all 12 items. a.pdf has none. b.pdf(1) keeps only Page 1, because the item of
  // every page left out is dropped.
  ASSERT_EQ(merge("b.pdf+a.pdf+b.pdf(1)", out), 0);
  auto titles = mt::outlineTitles(out);
  // Every input's outlines are kept, less the items of pages left out.
  std::vector<std::string> expected;
  for (int i = 1; i <= 12; ++i) expected.push_back("Page " + std::to_string(i));
  expected.push_back("Page 1");
  EXPECT_EQ(titles, expected);
  TMERGEparams p = defaults();
  // With this flag no input outline is copied, which leaves the output without any outline.
  p.doNotImportOriginal = true;
  ASSERT_EQ(merge("b.pdf+a.pdf", out, p), 0);
  EXPECT_TRUE(mt::outlineTitles(out).empty());
}

namespace {

// An outline root without items (/Count 0, no First) is no outline: every
// way of asking for new bookmarks gives that input one item, as for an input
// without an outline, while an input with items keeps them under its own.
struct EmptyRootCase {
  // Also names the test instance, through caseName.
  const char* label;
  bool pageBookmarks;   // -createpage
  bool titlesFile;      // -bookmarks file
  bool rootInCatalog;   // the root written inside the catalog, not as an object
  std::vector<qjson::Doc::OutlineItem> expected;  // depth, title, page
};

// Parameterized over EmptyRootCase. Each instance builds its own folder.
class EmptyOutlineRoot : public ::testing::TestWithParam<EmptyRootCase> {};

TEST_P(EmptyOutlineRoot, GetsOneNewBookmark) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const EmptyRootCase& c = GetParam();
  mt::TempDir dir;
  PdfSpec empty = mt::pdf(3, 1);
  // Two forms of the same empty root: written inline in the catalog through catalogExtra, or as
  // its own object through emptyOutlineRoot.
  if (c.rootInCatalog) empty.catalogExtra = " /Outlines << /Type /Outlines /Count 0 >>";
  else empty.emptyOutlineRoot = true;
  mt::makePdf(dir / "e.pdf", empty);
  // o.pdf has 2 pages and outline items. In the output its pages are 4 and 5, after e.pdf's 3.
  mt::makePdf(dir / "o.pdf", mt::pdf(2, 2, true));
  TMERGEparams p;
  initMergeParams(p);
  p.createNewBookmarks = true;
  p.createPageBookmarks = c.pageBookmarks;
  if (c.titlesFile) {
    // One title per input, in order. The first line goes to e.pdf, the second to o.pdf.
    std::ofstream(dir / "titles.txt", std::ios::binary) << "Empty root\nWith items\n";
    p.bookmarksFile = dir / "titles.txt";
  }
  const std::string out = dir / "out.pdf";
  TNotifyRecord notify;
  ASSERT_EQ(mergeFiles("e.pdf+o.pdf", out, dir.path().string(), p, notify), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  // Items are compared as tuples of depth, title and output page, so a mismatch prints every
  // field.
  std::vector<std::tuple<int, std::string, int>> got, want;
  const qjson::Doc doc(out);
  for (const auto& i : doc.outline()) got.emplace_back(i.depth, i.title, i.page);
  for (const auto& i : c.expected) want.emplace_back(i.depth, i.title, i.page);
  EXPECT_EQ(got, want);
}

// In every expected table e.pdf gets a single depth-0 item, just like an input without an outline.
// With createpage it gets children for pages 2 and 3. o.pdf always keeps its own items under its
// new one.
INSTANTIATE_TEST_SUITE_P(
    Table, EmptyOutlineRoot,
    ::testing::Values(
        EmptyRootCase{"createnew", false, false, false,
                      {{0, "e.pdf", 1}, {0, "o.pdf", 4}, {1, "Page 1", 4}, {1, "Page 2", 5}}},
        EmptyRootCase{"createpage", true, false, false,
                      {{0, "e.pdf", 1}, {1, "page 2", 2}, {1, "page 3", 3},
                       {0, "o.pdf", 4}, {1, "Page 1", 4}, {1, "Page 2", 5}}},
        EmptyRootCase{"bookmarks file", false, true, false,
                      {{0, "Empty root", 1}, {0, "With items", 4}, {1, "Page 1", 4}, {1, "Page 2", 5}}},
        EmptyRootCase{"createnew, root in the catalog", false, false, true,
                      {{0, "e.pdf", 1}, {0, "o.pdf", 4}, {1, "Page 1", 4}, {1, "Page 2", 5}}},
        EmptyRootCase{"createpage, root in the catalog", true, false, true,
                      {{0, "e.pdf", 1}, {1, "page 2", 2}, {1, "page 3", 3},
                       {0, "o.pdf", 4}, {1, "Page 1", 4}, {1, "Page 2", 5}}}),
    [](const auto& info) { return mt::caseName(info.param.label); });

}  // namespace

TEST_F(MergeJob, DocumentInformationAndViewerSettings) {
  TMERGEparams p = defaults();
  p.docTitle = "Merged \xE2\x82\xAC title";  // a character outside the code page
  p.docAuthor = "An Author";
  p.docSubject = "Subject";
  p.docKeywords = "k1 k2";
  p.originTool = "Tool";
  p.pageMode = "UseOutlines";
  // The test expects "5" to come out as /PageLayout /TwoPageRight.
  p.pageLayout = "5";
  p.hideToolbar = true;
  p.centerWindow = true;
  // Page 3 together with zoom 150 must produce an /OpenAction. The zoom is written as 1.5.
  p.openAtPage = 3;
  p.openMagn = 150;
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(merge("a.pdf+b.pdf", out, p), 0);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  std::string info;
  mt::run("pdfinfo " + mt::shellQuote(out), &info);
  EXPECT_NE(info.find("Merged \xE2\x82\xAC title"), std::string::npos) << info;
  EXPECT_NE(info.find("An Author"), std::string::npos);
  EXPECT_NE(info.find("k1 k2"), std::string::npos);
  EXPECT_NE(info.find("Tool"), std::string::npos);
  const std::string text = mt::qdfText(out);
  EXPECT_NE(text.find("/PageMode /UseOutlines"), std::string::npos);
  EXPECT_NE(text.find("/PageLayout /TwoPageRight"), std::string::npos);
  EXPECT_NE(text.find("/HideToolbar true"), std::string::npos);
  EXPECT_NE(text.find("/CenterWindow true"), std::string::npos);
  EXPECT_NE(text.find("/OpenAction"), std::string::npos);
  EXPECT_NE(text.find("1.5"), std::string::npos);  // zoom 150 %

  // Without settings nothing is added: no open action for page 1 and no zoom.
  ASSERT_EQ(merge("a.pdf", out), 0);
  // The defaults are page 1 and zoom 0, for which no /OpenAction is written.
  EXPECT_EQ(mt::qdfText(out).find("/OpenAction"), std::string::npos);
}

// The merge parameters set no page mode or title here, so the first input's /FullScreen and title
// carry over into the output.
TEST_F(MergeJob, FirstInputsPageModeAndTitleCarryOver) {
  PdfSpec s = mt::pdf(2, 3);
  s.pageMode = "FullScreen";
  s.title = "Input title";
  mt::makePdf(dir / "fs.pdf", s);
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(merge("fs.pdf+a.pdf", out), 0);
  const std::string text = mt::qdfText(out);
  EXPECT_NE(text.find("/PageMode /FullScreen"), std::string::npos);
  std::string info;
  mt::run("pdfinfo " + mt::shellQuote(out), &info);
  EXPECT_NE(info.find("Input title"), std::string::npos);
}

TEST_F(MergeJob, EachEncryptionOption) {
  struct Case {
    int keyLength;
    bool aes;
    const char* revision;
  };
  // Key length and cipher against the revision qpdf reports. 257 passes the parameter as given and
  // must come out as revision 6.
  const Case cases[] = {{40, false, "R = 2"}, {128, false, "R = 3"}, {128, true, "R = 4"},
                        {256, true, "R = 5"}, {257, true, "R = 6"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.revision);
    TMERGEparams p = defaults();
    p.encrypt = true;
    p.encryptKeyLength = c.keyLength;
    p.aes = c.aes;
    p.userPwd = "user";
    p.ownerPwd = "owner";
    p.encryptMeta = true;
    const std::string out = dir / "enc.pdf";
    ASSERT_EQ(merge("a.pdf(1,2)+b.pdf(3)", out, p), 0);
    expectPages(out, {{'a', 1}, {'a', 2}, {'b', 3}}, "user");
    EXPECT_EQ(mt::qpdfCheck(out, "owner"), 0);
    std::string enc;
    mt::run("qpdf --password=user --show-encryption " + mt::shellQuote(out), &enc);
    EXPECT_NE(enc.find(c.revision), std::string::npos) << enc;
    // Without a password the output must fail qpdf's check.
    EXPECT_NE(mt::run("qpdf --check " + mt::shellQuote(out) + " >/dev/null 2>&1"), 0)
        << "the output must not open without its password";
  }
}

TEST_F(MergeJob, ObjectStreamsOutput) {
  TMERGEparams p = defaults();
  p.COS = true;
  const std::string out = dir / "cos.pdf";
  ASSERT_EQ(merge("a.pdf+b.pdf", out, p), 0);
  expectPages(out, run('a', 1, 5) + run('b', 1, 12));
  // Object streams appear as /ObjStm in the raw bytes of the output.
  EXPECT_NE(mt::readFile(out).find("/ObjStm"), std::string::npos);
}

// Both threads read the same inputs but each has its own parameters, notify record and output
// file. Each result is checked only after both threads are joined.
TEST_F(MergeJob, TwoJobsOnTwoThreads) {
  int rc1 = -1, rc2 = -1;
  std::thread t1([&] {
    TNotifyRecord n;
    rc1 = mergeFiles("a.pdf+b.pdf(1-6)", dir / "t1.pdf", dir.path().string(), defaults(), n);
  });
  std::thread t2([&] {
    TNotifyRecord n;
    TMERGEparams p = defaults();
    p.COS = true;
    rc2 = mergeFiles("b.pdf(12,11,10)+a.pdf", dir / "t2.pdf", dir.path().string(), p, n);
  });
  t1.join();
  t2.join();
  ASSERT_EQ(rc1, 0);
  ASSERT_EQ(rc2, 0);
  expectPages(dir / "t1.pdf", run('a', 1, 5) + run('b', 1, 6));
  expectPages(dir / "t2.pdf", std::vector<std::pair<char, int>>{{'b', 12}, {'b', 11}, {'b', 10}} + run('a', 1, 5));
}

TEST_F(MergeJob, ProgressEventsAndAbort) {
  // filescallback is given a lambda without captures, so its counters are statics. They are reset
  // here because statics outlive a single run.
  static int calls, lastFile, files;
  calls = lastFile = files = 0;
  TNotifyRecord notify;
  // Arguments are the current file and the file count. The third is ignored.
  notify.filescallback = [](int32_t c, int32_t f, int32_t) {
    ++calls;
    lastFile = c;
    files = f;
  };
  int messages = 0;
  notify.msgcallback = [&](TPDFDocument*) { ++messages; };
  ASSERT_EQ(mergeFiles("a.pdf+missing.pdf+b.pdf", dir / "out.pdf", dir.path().string(),
                       [] {
                         TMERGEparams p = defaults();
                         p.SkipErrors = true;
                         return p;
                       }(),
                       notify),
            0);
  EXPECT_EQ(calls, 3);  // two existing inputs, then the end
  // The list has three entries. The final call reports file 4, one past the count of 3.
  EXPECT_EQ(lastFile, 4);
  EXPECT_EQ(files, 3);
  EXPECT_GE(messages, 1);

  // Aborting through the writer ends the job with -777 and no output.
  TNotifyRecord aborting;
  // The writer is aborted from inside its own message callback.
  aborting.msgcallback = [](TPDFDocument* sender) { sender->Abort(); };
  fs::remove(dir / "out.pdf");
  const auto before = dir.names();
  const int rc = mergeFiles("a.pdf+b.pdf", dir / "out.pdf", dir.path().string(), defaults(), aborting);
  // Either code is accepted, but the folder must be exactly as it was before.
  EXPECT_TRUE(rc == -777 || rc == -201) << rc;
  EXPECT_EQ(dir.names(), before);
}

// The shells of what an input's import destroyed go when the input is done,
// so the job's memory does not grow with the number of inputs.
TEST_F(MergeJob, EachInputsShellsAreFreedWhenItIsDone) {
  // Records which object heap is current and how many shells it holds, both after an input's pages
  // are imported and after the input is done.
  struct Shells : TMergeObserver {
    std::vector<const TObjectHeap*> heaps;
    std::vector<size_t> afterPages, afterInput;
    void pagesDone() override {
      heaps.push_back(&TObjectHeap::current());
      afterPages.push_back(TObjectHeap::current().shellCount());
    }
    void inputDone() override {
      heaps.push_back(&TObjectHeap::current());
      afterInput.push_back(TObjectHeap::current().shellCount());
    }
  } shells;
  TNotifyRecord notify;
  ASSERT_EQ(mergeFiles("a.pdf+b.pdf+a.pdf", dir / "out.pdf", dir.path().string(), defaults(), notify, &shells), 0);
  ASSERT_EQ(shells.afterInput.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GT(shells.afterPages[i], 0u) << i;  // the page import's shells wait in the input's heap
    EXPECT_EQ(shells.afterInput[i], 0u) << i;
  }
  // The same heap is current at every point in the job.
  for (const TObjectHeap* h : shells.heaps) EXPECT_EQ(h, shells.heaps.front());
  // Pages: 5 from a.pdf, 12 from b.pdf, 5 from a.pdf again.
  EXPECT_EQ(mt::pageCount(dir / "out.pdf"), 5 + 12 + 5);
}

TEST_F(MergeJob, ObserverSeesTheRoadOfEachInput) {
  struct Recorder : TMergeObserver {
    std::vector<std::string> events;
    void inputStarting(const UnicodeString& f) override { events.push_back("start " + fs::path(f).filename().string()); }
    void inputMissing(const UnicodeString& f, const UnicodeString& laterInFolder, bool skipping) override {
      events.push_back("missing " + fs::path(f).filename().string() + (skipping ? " skip" : "") +
                       (laterInFolder.empty() ? "" : " in " + laterInFolder));
    }
    void pagesStarting(int32_t n) override { events.push_back("pages of " + std::to_string(n)); }
    void pageImporting(int32_t p, int32_t) override { events.push_back("page " + std::to_string(p)); }
    void stepStarting(const char* text) override {
      if (std::string(text) == "merging names") events.push_back(text);
    }
    void inputDone() override { events.push_back("done"); }
  } recorder;
  TMERGEparams p = defaults();
  p.SkipErrors = true;
  TNotifyRecord notify;
  ASSERT_EQ(mergeFiles("a.pdf(2,5)+nothing.pdf+b.pdf(12,0)", dir / "out.pdf", dir.path().string(), p, notify,
                       &recorder),
            0);
  // A missing input being skipped produces no start, pages or done events. b(12,0) gives only page
  // 12, because a 0 after the last page adds nothing.
  const std::vector<std::string> expected = {
      "start a.pdf", "pages of 5", "page 2", "page 5", "merging names", "done", "missing nothing.pdf skip",
      "start b.pdf", "pages of 12", "page 12", "merging names", "done"};
  EXPECT_EQ(recorder.events, expected);

  // A later input named without a folder was looked for in the first input's
  // folder: the observer learns which, when the first name gave one.
  const std::string folder = dir.path().string();
  // The folder is reported only when the first name had one and the missing name has none. In
  // every other case the message carries no folder.
  const std::pair<std::string, std::string> missing[] = {
      {"a.pdf(1)+nothing.pdf", "missing nothing.pdf skip"},
      {folder + "/a.pdf(1)+nothing.pdf", "missing nothing.pdf skip in " + folder},
      {folder + "/a.pdf(1)+" + folder + "/nothing.pdf", "missing nothing.pdf skip"},
      {folder + "/nothing.pdf+a.pdf(1)", "missing nothing.pdf skip"},
  };
  for (const auto& [inputs, told] : missing) {
    recorder.events.clear();
    ASSERT_EQ(mergeFiles(inputs, dir / "out.pdf", folder, p, notify, &recorder), 0) << inputs;
    EXPECT_NE(std::find(recorder.events.begin(), recorder.events.end(), told), recorder.events.end())
        << inputs << "\n" << testing::PrintToString(recorder.events);
  }
}

// An entry whose name holds no .pdf imports no page but is otherwise
// merged (its document information, its version); the observer is warned.
TEST_F(MergeJob, EntryWithoutPdfNameImportsNoPagesAndGoesOn) {
  // A copy of b.pdf whose name holds no ".pdf", so the job imports none of its pages.
  fs::copy_file(dir / "b.pdf", dir / "report.bin");
  struct Recorder : TMergeObserver {
    std::vector<std::string> events;
    void inputStarting(const UnicodeString& f) override { events.push_back("start " + fs::path(f).filename().string()); }
    void inputEmpty(const UnicodeString& f, const UnicodeString& reason) override {
      events.push_back(fs::path(f).filename().string() + ": " + reason);
    }
    void pageImporting(int32_t p, int32_t) override { events.push_back("page " + std::to_string(p)); }
    void stepStarting(const char* text) override {
      if (std::string(text) == "merging names") events.push_back(text);
    }
  } recorder;
  TNotifyRecord notify;
  const std::string out = dir / "out.pdf";
  ASSERT_EQ(mergeFiles("report.bin+a.pdf(2)", out, dir.path().string(), defaults(), notify, &recorder), 0);
  // report.bin gets a warning but no page events. Its names are still merged, just as for a normal
  // input.
  const std::vector<std::string> expected = {
      "start report.bin", "report.bin: no pages imported (the name holds no .pdf)", "merging names",
      "start a.pdf", "page 2", "merging names"};
  EXPECT_EQ(recorder.events, expected);
  expectPages(out, {{'a', 2}});
  // The first entry settled the version.
  EXPECT_EQ(mt::readFile(out).substr(0, 8), "%PDF-1.6");

  // Alone, or only with entries like it, the output has no page: -201.
  fs::remove(out);
  // When no entry can give a page, the job fails with -201 and writes no output.
  for (const char* list : {"report.bin", "report.bin+report.bin"}) {
    SCOPED_TRACE(list);
    EXPECT_EQ(merge(list, out), -201);
    EXPECT_FALSE(fs::exists(out));
  }
}
