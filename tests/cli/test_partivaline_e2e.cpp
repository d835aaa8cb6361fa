// Runs the built partivaline program on PDFs made here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string_view>

#include "exit_codes.h"
#include "stream_lines.h"
#include "merge_fixtures.h"
#include "oc_fixture.h"

namespace {

const std::string kSplitProgram = std::string(JT_BINARY_DIR) + "/cli/partivaline";

// The exit status as the program set it (the low byte of its code).
int partivaline(const std::string& args, std::string* out = nullptr, const std::string& cwd = "") {
  const std::string cd = cwd.empty() ? "" : "cd " + mt::shellQuote(cwd) + " && ";
  return mt::run(cd + mt::shellQuote(kSplitProgram) + " " + args + " 2>&1", out);
}

class Partivaline : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    book_ = dir_ / "book.pdf";
    mt::makePdf(book_, mt::pdf(7, 1, true));  // outline items "Page 1" .. "Page 7"
  }
  std::vector<std::string> parts(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  mt::TempDir dir_;
  std::string book_;
};

}  // namespace

TEST_F(Partivaline, SplitsByPageCounts) {
  const std::string out = dir_ / "parts";
  std::filesystem::create_directory(out);
  std::string text;
  ASSERT_EQ(partivaline(mt::shellQuote(book_) + " " + mt::shellQuote(out + "/") + " -p 3", &text), 0) << text;
  EXPECT_NE(text.find("done.\n"), std::string::npos);
  EXPECT_NE(text.find("Total execution time (msec) "), std::string::npos);
  EXPECT_EQ(parts(out), (std::vector<std::string>{"book-1.pdf", "book-2.pdf", "book-3.pdf"}));
  const auto source = mt::renderPages(book_);
  std::vector<std::string> pages;
  for (const auto& name : parts(out)) {
    EXPECT_EQ(mt::qpdfCheck(out + "/" + name), 0) << name;
    for (auto& p : mt::renderPages(out + "/" + name)) pages.push_back(std::move(p));
  }
  EXPECT_EQ(pages, source);
}

TEST_F(Partivaline, SplitsByBookmarksAndExtractsAChapter) {
  const std::string out = dir_ / "marks";
  std::filesystem::create_directory(out);
  std::string text;
  ASSERT_EQ(partivaline(mt::shellQuote(book_) + " " + mt::shellQuote(out + "/") + " -b -bn", &text), 0) << text;
  EXPECT_EQ(parts(out).size(), 7u);
  EXPECT_EQ(parts(out).front(), "Page 1.pdf");

  const std::string one = dir_ / "one";
  std::filesystem::create_directory(one);
  ASSERT_EQ(partivaline(mt::shellQuote(book_) + " " + mt::shellQuote(one + "/") + " '-b:Page 2=two.PDF' -bn", &text), 0)
      << text;
  // The chapter's file name counts with bookmark names on; without them the part is numbered.
  EXPECT_EQ(parts(one), std::vector<std::string>{"two.pdf"});
  EXPECT_EQ(mt::renderPages(one + "/two.pdf").at(0), mt::renderPages(book_).at(1));
}

TEST_F(Partivaline, NamesWithoutAFolderUseTheCurrentDirectory) {
  std::filesystem::copy_file(book_, dir_ / "local.pdf");
  std::string text;
  ASSERT_EQ(partivaline("local.pdf '' -p 4", &text, dir_.path().string()), 0) << text;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "local-1.pdf")) << text;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "local-2.pdf"));
}

// An existing folder is a folder without its trailing "/" too; with no
// output path at all the parts go beside the input, as the usage screen says.
TEST_F(Partivaline, WhereThePartsGo) {
  std::filesystem::create_directories(dir_ / "in");
  std::filesystem::create_directories(dir_ / "out");
  std::filesystem::create_directories(dir_ / "work");
  std::filesystem::copy_file(book_, dir_ / "in/b.pdf");
  std::string text;
  ASSERT_EQ(partivaline("in/b.pdf out -p 4", &text, dir_.path().string()), 0) << text;
  EXPECT_EQ(parts(dir_ / "out"), (std::vector<std::string>{"b-1.pdf", "b-2.pdf"}));
  ASSERT_EQ(partivaline(mt::shellQuote(dir_ / "in/b.pdf") + " " + mt::shellQuote(dir_ / "out") + " -p 5", &text), 0)
      << text;
  EXPECT_EQ(parts(dir_ / "out"), (std::vector<std::string>{"b-1.pdf", "b-2.pdf"}));  // replaced by parts of 5 and 2
  EXPECT_EQ(mt::pageCount(dir_ / "out/b-1.pdf"), 5);
  ASSERT_EQ(partivaline("../in/b.pdf -p 6", &text, dir_ / "work"), 0) << text;
  EXPECT_EQ(parts(dir_ / "in"), (std::vector<std::string>{"b-1.pdf", "b-2.pdf", "b.pdf"}));
  EXPECT_TRUE(parts(dir_ / "work").empty());
}

// A name without a folder that is no folder is dropped: standard error says
// so and where the parts go. Where the dropped name would leave a part to
// replace the input, the job is refused and the input stays as it was.
TEST_F(Partivaline, ADroppedOutputNameIsToldAndNeverReplacesTheInput) {
  const std::string cwd = dir_.path().string();
  std::filesystem::create_directory(dir_ / "parts");
  const std::string input = mt::readFile(book_);
  const std::string warning = "warning: out.pdf is not used: a name without a folder that is no folder is dropped, "
                              "and the parts go into " + cwd + "/ (give ./out.pdf to name them after it)\n";
  const mt::TempDir errDir;  // apart from the folder the parts go into
  const std::string errFile = errDir / "stderr.log";
  auto run = [&](const std::string& args, std::string& err) {
    std::string text;
    const int status = mt::run("cd " + mt::shellQuote(cwd) + " && " + mt::shellQuote(kSplitProgram) + " " + args +
                                   " 2>" + mt::shellQuote(errFile),
                               &text);
    err = mt::readFile(errFile);
    std::filesystem::remove(errFile);
    return status;
  };
  struct Case {
    std::string args;
    int status;
    std::string err;                 // standard error, whole
    std::vector<std::string> names;  // the folder's files afterwards (the input and the list file left out)
    std::vector<std::string> inParts = {};
  };
  std::ofstream(dir_ / "jobs.txt") << "book.pdf out.pdf -p 0\n";
  const Case cases[] = {
      {"book.pdf out.pdf -p 4", 0, warning, {"book-1.pdf", "book-2.pdf", "parts"}},
      {"book.pdf out.pdf -p 0", 255,
       warning + "The part " + cwd + "/book.pdf would replace the input, as out.pdf is not used; give ./out.pdf or a "
                 "folder; nothing was written\n",
       {"parts"}},
      {"jobs.txt", 255,
       warning + "line 1 of jobs.txt: The part " + cwd + "/book.pdf would replace the input, as out.pdf is not used; "
                 "give ./out.pdf or a folder; nothing was written\n",
       {"parts"}},
      {"book.pdf ./out.pdf -p 0", 0, "", {"out.pdf", "parts"}},
      {"book.pdf parts -p 0", 0, "", {"parts"}, {"book.pdf"}},  // an existing folder, named without its "/"
      {"book.pdf -u pw parts/", 255,
       "\"parts/\" is neither an option, an option's value, the input file nor the output folder: the output folder "
       "or name is the second word, before any option; nothing was written\n",
       {"parts"}},
  };
  for (const Case& c : cases) {
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().filename() != "book.pdf" && e.path().filename() != "jobs.txt") std::filesystem::remove_all(e.path());
    std::filesystem::create_directory(dir_ / "parts");
    std::string err;
    EXPECT_EQ(run(c.args, err), c.status) << c.args << "\n" << err;
    EXPECT_EQ(err, c.err) << c.args;
    std::vector<std::string> names;
    for (const auto& name : parts(cwd))
      if (name != "book.pdf" && name != "jobs.txt") names.push_back(name);
    EXPECT_EQ(names, c.names) << c.args;
    EXPECT_EQ(parts(dir_ / "parts"), c.inParts) << c.args;
    EXPECT_EQ(mt::readFile(book_), input) << c.args;
  }
}

// A part is never written over its input, however the names are spelled:
// the folder as ".", as "./", by its full path, through a link, or a part
// name that is a link to the input. The job is refused before anything is
// written, names both files and says what to give instead.
TEST_F(Partivaline, APartNeverReplacesItsInput) {
  const std::string cwd = dir_.path().string();
  std::filesystem::create_directory(dir_ / "sub");
  mt::makePdf(dir_ / "a.pdf", mt::pdf(4, 1));
  std::filesystem::copy_file(dir_ / "a.pdf", dir_ / "sub/a.pdf");
  std::filesystem::create_directory_symlink("sub", dir_ / "lnk");
  std::filesystem::create_symlink("a.pdf", dir_ / "b.pdf");
  const std::string input = mt::readFile(dir_ / "a.pdf");
  const std::vector<std::string> before = parts(cwd), beforeSub = parts(dir_ / "sub");
  const mt::TempDir errDir;  // apart from the folders the parts would go into
  const std::string errFile = errDir / "stderr.log";
  struct Case {
    std::string args;
    std::string part;   // as the message names it
    std::string input;  // as the message names it
  };
  const std::string here = cwd + "/a.pdf";
  const Case cases[] = {
      {"'a.pdf(1)' -p 0", here, here},
      {"'a.pdf(2-3)' . -p 0", cwd + "/./a.pdf", here},
      {"'a.pdf(2-3)' ./a.pdf -p 0", "./a.pdf", here},
      {"'sub/a.pdf(1)' sub/ -p 0", "sub/a.pdf", "sub/a.pdf"},
      {"'sub/a.pdf(1)' " + mt::shellQuote(cwd + "/sub") + " -p 0", cwd + "/sub/a.pdf", "sub/a.pdf"},
      {"a.pdf . -p 0", cwd + "/./a.pdf", here},
      {"a.pdf . -p 0 -v", cwd + "/./a.pdf", here},
      {"'sub/a.pdf(1)' lnk/ -p 0", "lnk/a.pdf", "sub/a.pdf"},
      {"a.pdf ./b.pdf -p 0", "./b.pdf", here},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    const int status = mt::run("cd " + mt::shellQuote(cwd) + " && " + mt::shellQuote(kSplitProgram) + " " + c.args +
                                   " 2>" + mt::shellQuote(errFile),
                               &out);
    const bool verbose = c.args.ends_with(" -v");
    EXPECT_EQ(status, 255);  // -1, also unfolded
    const std::string why = "The part " + c.part + " would replace the input file " + c.input +
                            "; give another folder or output name; nothing was written\n";
    EXPECT_EQ(mt::readFile(errFile), why);
    EXPECT_NE(out.find(verbose ? "There was an error splitting the document! Error code=-1\n"
                               : "There was an error splitting the document!\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(mt::readFile(dir_ / "a.pdf"), input);
    EXPECT_EQ(mt::readFile(dir_ / "sub/a.pdf"), input);
    EXPECT_EQ(parts(cwd), before);
    EXPECT_EQ(parts(dir_ / "sub"), beforeSub);
  }
}

TEST_F(Partivaline, ListFiles) {
  const std::string out = dir_ / "listed";
  std::filesystem::create_directory(out);
  const std::string list = dir_ / "JOBS.TXT";  // its second line names the program as the usage screen does
  std::ofstream(list) << "\"" << book_ << "(1-2)\" \"" << out << "/a\" -p 1\n"
                      << "Partivaline.exe \"" << book_ << "(3)\" \"" << out << "/b\"\n\n"
                      << "\"" << book_ << "\" \"" << out << "/never\"\n";
  std::string text;
  EXPECT_EQ(partivaline(mt::shellQuote(list), &text), 0) << text;
  EXPECT_EQ(parts(out), (std::vector<std::string>{"a-1.pdf", "a-2.pdf", "b-1.pdf"}));  // "-p 1" holds for the next line too
  EXPECT_EQ(partivaline(mt::shellQuote(dir_ / "jobs.txt"), &text), 255);
  EXPECT_EQ(text.find("There was an error"), std::string::npos);
  EXPECT_NE(text.find("Cannot open file \"" + (dir_ / "jobs.txt") + "\". No such file or directory\n"), std::string::npos)
      << text;
  std::filesystem::create_directory(dir_ / "jobs.txt");
  EXPECT_EQ(partivaline(mt::shellQuote(dir_ / "jobs.txt"), &text), 255);
  EXPECT_NE(text.find("\nFolder, not a list file: " + (dir_ / "jobs.txt") + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("There was an error"), std::string::npos) << text;
}

// A line from which no word is read (blanks, tabs, the CR of a CRLF line,
// empty quoted pairs, control bytes) ends the list as an empty line does:
// run, it would split the line before it again, or the list file itself when
// it comes first.
TEST_F(Partivaline, ALineOfBlanksEndsTheList) {
  const std::string list = dir_ / "jobs.txt", out = dir_ / "out", errFile = dir_ / "stderr.txt";
  const std::string idle = "The list file " + list + " holds no job: its first line ";
  auto run = [&](std::string* text) {
    return mt::run(mt::shellQuote(kSplitProgram) + " " + mt::shellQuote(list) + " 2>" + mt::shellQuote(errFile), text);
  };
  for (const char* ender : {"\n", "\r\n", "   \n", "\t\n", " \t \r\n", "   ", "\"\" \"\"\n", "\"\"\n", "\f\n", "\v\n",
                            " \x01 \n", "\"\" \"\""}) {
    const std::string shown = testing::PrintToString(ender);
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    const std::string after = ender[std::strlen(ender) - 1] == '\n' ? "\"" + book_ + "\" \"" + out + "/never\"\n" : "";
    std::ofstream(list, std::ios::binary) << "\"" << book_ << "\" \"" << out << "/x\" -p 3\n" << ender << after;
    std::string text;
    EXPECT_EQ(run(&text), 0) << shown << "\n" << text;
    EXPECT_EQ(mt::readFile(errFile), "") << shown;
    // One split: the line after the blank one never ran, nor did the blank one.
    EXPECT_EQ(text.find("done."), text.rfind("done.")) << shown << "\n" << text;
    ASSERT_EQ(parts(out), (std::vector<std::string>{"x-1.pdf", "x-2.pdf", "x-3.pdf"})) << shown;
    EXPECT_EQ(mt::pageCount(out + "/x-1.pdf"), 3) << shown;
    EXPECT_EQ(mt::pageCount(out + "/x-2.pdf"), 3) << shown;
    EXPECT_EQ(mt::pageCount(out + "/x-3.pdf"), 1) << shown;

    // As the first line: no job, status 255, the list file is not split.
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    std::ofstream(list, std::ios::binary) << ender << after;
    EXPECT_EQ(run(&text), 255) << shown << "\n" << text;
    const bool empty = std::string_view(ender) == "\n" || std::string_view(ender) == "\r\n";
    EXPECT_EQ(mt::readFile(errFile),
              idle + (empty ? "is empty, and the list ends at the first empty line\n"
                            : "holds no word (beside the program's name), which ends the list as an empty line does\n"))
        << shown;
    EXPECT_EQ(text.find("invalid PDF document"), std::string::npos) << shown << "\n" << text;
    EXPECT_TRUE(parts(out).empty()) << shown;
  }
}

// The split object's own words mean nothing typed by a user, on the command
// line or in a list file: no encryption, the page split as asked; a chapter
// word's value after one is a stray word, so nothing is split at all.
TEST_F(Partivaline, TheHandoffsOwnWordsAreNotUserWords) {
  const std::string words = " -p 4 -encrypt -rc4-40 -encryptmeta";
  const std::string chapter = " -bktitle \"Page 2\" -bkfile two.pdf";
  for (const std::string& extra : {std::string(), chapter}) {
    const std::string typed = dir_ / ("typed" + std::to_string(extra.size()));
    const std::string listed = dir_ / ("listed" + std::to_string(extra.size()));
    const std::string list = dir_ / "jobs.txt";
    std::ofstream(list) << "\"" << book_ << "\" \"" << listed << "/\"" << words << extra << "\n";
    for (const std::string& folder : {typed, listed}) {
      std::filesystem::create_directory(folder);
      std::string text;
      const std::string args = folder == typed ? mt::shellQuote(book_) + " " + mt::shellQuote(folder + "/") + words + extra
                                               : mt::shellQuote(list);
      EXPECT_EQ(partivaline(args, &text), extra.empty() ? 0 : 255) << text;
      EXPECT_NE(text.find("-encrypt is no option: ignored"), std::string::npos) << text;
      if (!extra.empty()) {
        EXPECT_NE(text.find("\"Page 2\" is neither an option"), std::string::npos) << text;
        EXPECT_TRUE(parts(folder).empty()) << folder;
        continue;
      }
      EXPECT_EQ(parts(folder), (std::vector<std::string>{"book-1.pdf", "book-2.pdf"})) << folder;
      for (const auto& name : parts(folder))
        EXPECT_NE(mt::run("qpdf --is-encrypted " + mt::shellQuote(folder + "/" + name)), 0) << name;
    }
  }
}

TEST_F(Partivaline, FailuresAndTheProgressLine) {
  std::string text;
  // A page list that selects no page of the file.
  EXPECT_EQ(partivaline(mt::shellQuote(book_ + "(40)") + " " + mt::shellQuote(dir_ / "x/"), &text), 253) << text;
  EXPECT_NE(text.find("There was an error splitting the document!"), std::string::npos);
  EXPECT_EQ(partivaline("", &text), 255);
  EXPECT_NE(text.find("Usage: Partivaline.exe"), std::string::npos);

  const std::string out = dir_ / "v";
  std::filesystem::create_directory(out);
  // Into a pipe there is no progress; under a terminal the page is drawn in place.
  ASSERT_EQ(partivaline(mt::shellQuote(book_) + " " + mt::shellQuote(out + "/") + " -v", &text), 0);
  EXPECT_NE(text.find("Splitting book.pdf:\n   > done.\n"), std::string::npos) << text;
  if (mt::haveTool("script")) {
    const std::string cmd = mt::shellQuote(kSplitProgram) + " " + mt::shellQuote(book_) + " " +
                            mt::shellQuote(out + "/") + " -v -p 2";
    ASSERT_EQ(mt::run("script -qec " + mt::shellQuote(cmd) + " /dev/null", &text), 0);
    EXPECT_NE(text.find("extracting page 7"), std::string::npos) << text;
    EXPECT_NE(text.find("done."), std::string::npos);
  }
}

TEST_F(Partivaline, EveryFailureNamesItsCauseOnStandardError) {
  const std::string out = dir_ / "out";
  std::filesystem::create_directories(out + "/book-2.pdf");  // a folder where a part goes
  const std::string errFile = dir_ / "stderr.txt";
  struct Case {
    std::string args;
    int status;
    std::string reason;  // what the standard error text begins with
  };
  std::ofstream(dir_ / "empty.pdf").flush();
  std::ofstream(dir_ / "text.pdf") << "not a pdf at all\n";
  ASSERT_EQ(mt::run("qpdf --encrypt upw opw 256 -- " + mt::shellQuote(book_) + " " + mt::shellQuote(dir_ / "enc.pdf")),
            0);
  const std::string into = " " + mt::shellQuote(out + "/");
  // A failed line before one that works: every line runs, the first failure ends the run.
  std::ofstream(dir_ / "failing.txt") << "\"" << dir_ / "missing.pdf" << "\" \"" << out << "/\"\n\"" << book_
                                      << "(2)\" \"" << dir_ / "listed.pdf" << "\"\n";
  const Case cases[] = {
      {mt::shellQuote(dir_ / "missing.pdf") + " " + mt::shellQuote(out + "/"), 254,
       "Cannot open file " + (dir_ / "missing.pdf") + ": No such file or directory\n"},
      {mt::shellQuote(dir_ / "empty.pdf") + into, 254, dir_ / "empty.pdf: invalid PDF document (the file is empty)\n"},
      {mt::shellQuote(dir_ / "text.pdf") + into, 254,
       dir_ / "text.pdf: invalid PDF document (no PDF header (\"%PDF-\") in its first 1024 bytes)\n"},
      {mt::shellQuote(dir_ / "enc.pdf") + into, 254, dir_ / "enc.pdf: invalid password supplied\n"},
      {mt::shellQuote(dir_ / "enc.pdf") + into + " -b -u wrong", 254, dir_ / "enc.pdf: invalid password supplied\n"},
      {mt::shellQuote(book_) + into + " \"-b:No Such Chapter=x.pdf\" -bn", 253,
       "No pages to split! No bookmark of level 1 in " + book_ + " has the title \"No Such Chapter\"\n"},
      {mt::shellQuote(book_) + " /proc/ -p 4", 255, "Cannot create the output file in /proc: "},
      {mt::shellQuote(book_) + " " + mt::shellQuote(out + "/") + " -p 4", 255,
       "Cannot write the output file " + out + "/book-2.pdf: it is a folder, not a regular file, and is left as it is\n"},
      {mt::shellQuote(dir_ / "failing.txt"), 254,
       "line 1 of " + dir_ / "failing.txt: Cannot open file " + (dir_ / "missing.pdf") + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(mt::run(mt::shellQuote(kSplitProgram) + " " + c.args + " 2>" + mt::shellQuote(errFile), &text), c.status)
        << c.args << "\n" << text;
    EXPECT_NE(text.find("There was an error splitting the document!\n"), std::string::npos) << c.args << "\n" << text;
    const std::string err = mt::readFile(errFile);
    EXPECT_EQ(err.rfind(c.reason, 0), 0u) << c.args << "\n" << err;
    // Told once, also by the verbose run.
    EXPECT_EQ(mt::run(mt::shellQuote(kSplitProgram) + " " + c.args + " -v 2>&1", &text) != 0, true);
    const size_t first = text.find(c.reason);
    EXPECT_NE(first, std::string::npos) << c.args << "\n" << text;
    EXPECT_EQ(text.find(c.reason, first + 1), std::string::npos) << c.args << "\n" << text;
  }
  // A list file whose line is a little over the cap ran no job: no result
  // line, only why.
  std::ofstream(dir_ / "long.txt") << std::string(static_cast<size_t>(kMaxStreamLineBytes) + 1, 'x') << "\n";
  std::string text;
  EXPECT_EQ(mt::run(mt::shellQuote(kSplitProgram) + " " + mt::shellQuote(dir_ / "long.txt") + " 2>" +
                        mt::shellQuote(errFile),
                    &text),
            255)
      << text;
  EXPECT_EQ(mt::readFile(errFile), "line 1 of " + (dir_ / "long.txt") + " is longer than 16 MiB\n");
}

// What the merge program does with the same words: the usage for a help
// word, a refusal with its reason for a value that is no number or a stray
// word, and nothing written.
TEST_F(Partivaline, HelpWordsAndRefusedCommandLines) {
  for (const char* word : {"--help", "-h", "-?", "-H", "--HELP"}) {
    std::string text;
    EXPECT_EQ(partivaline(word, &text), 0) << word;
    EXPECT_NE(text.find("Usage: Partivaline.exe"), std::string::npos) << word << "\n" << text;
    EXPECT_EQ(text.find("Cannot open"), std::string::npos) << text;
  }
  const std::string out = dir_ / "parts";
  std::filesystem::create_directory(out);
  const std::string names = mt::shellQuote(book_) + " " + mt::shellQuote(out + "/");
  const std::pair<std::string, std::string> cases[] = {
      {" -p abc", "-p needs numbers of pages per part"},
      {" -openpage abc", "-openpage needs a whole number, not \"abc\""},
      {" -openmagn abc", "-openmagn needs a whole number, not \"abc\""},
      {" more.pdf", "\"more.pdf\" is neither an option"},
  };
  for (const auto& [words, reason] : cases) {
    std::string text;
    EXPECT_EQ(partivaline(names + words, &text), 255) << words << "\n" << text;
    EXPECT_NE(text.find(reason), std::string::npos) << words << "\n" << text;
    EXPECT_TRUE(parts(out).empty()) << words;
  }
}

TEST_F(Partivaline, ASignalStopsTheJobAndLeavesNoTemporaryFile) {
  const std::string big = dir_ / "big.pdf";
  mt::makePdf(big, mt::pdf(400, 2, true));
  const std::string out = dir_ / "sig";
  std::filesystem::create_directory(out);
  int outPipe[2];
  ASSERT_EQ(pipe(outPipe), 0);
  std::vector<std::string> args{kSplitProgram, big, out + "/", "-p", "1", "-v"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    execv(kSplitProgram.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  // The progress line shows the job runs, so its handlers are in place.
  std::string text;
  char buf[4096];
  for (ssize_t n; text.find("   > ") == std::string::npos && (n = read(outPipe[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  ASSERT_NE(text.find("   > "), std::string::npos) << text;
  kill(pid, SIGTERM);
  for (ssize_t n; (n = read(outPipe[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(outPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << text;
  if (WEXITSTATUS(status) == 0) GTEST_SKIP() << "the split ended before the signal arrived";
  EXPECT_EQ(cli::resultFromRunStatus(WEXITSTATUS(status)), -777) << text;
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    EXPECT_EQ(e.path().extension(), ".pdf") << e.path();  // parts only, each whole
    EXPECT_EQ(mt::qpdfCheck(e.path().string()), 0) << e.path();
  }
}

TEST_F(Partivaline, OpenPagePastAPartsLastPageIsWarnedAbout) {
  const std::string out = dir_ / "parts";
  std::filesystem::create_directory(out);
  std::string text;
  ASSERT_EQ(partivaline(mt::shellQuote(book_) + " " + mt::shellQuote(out + "/") + " -p 3 -openpage 2", &text), 0)
      << text;
  // Parts of 3, 3 and 1 pages: only the last has no page 2.
  EXPECT_NE(text.find("warning: " + out + "/book-3.pdf: -openpage 2 is past the last page (1): the output opens "
                      "at page 1\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("book-1.pdf: -openpage"), std::string::npos) << text;
  EXPECT_NE(mt::qdfText(out + "/book-1.pdf").find("/OpenAction"), std::string::npos);
  EXPECT_EQ(mt::qdfText(out + "/book-3.pdf").find("/OpenAction"), std::string::npos);
}

// A real manual: its last chapter taken alone keeps every page it has in a
// split by bookmarks, with or without a name; a page list beside -b is told
// to be unused.
TEST_F(Partivaline, LastChapterOfTheBenchManualTakenAloneKeepsItsPages) {
  const std::string manual = JT_SHARED_DIR "/bench/gnuplot.pdf";
  if (!std::filesystem::exists(manual)) GTEST_SKIP() << "no bench documents";
  const std::string all = dir_ / "all";
  std::filesystem::create_directory(all);
  std::string text;
  ASSERT_EQ(partivaline(mt::shellQuote(manual) + " " + mt::shellQuote(all + "/") + " -b -bn", &text), 0) << text;
  const int chapter = mt::pageCount(all + "/V Bugs.pdf");
  ASSERT_GT(chapter, 1);
  struct Case {
    const char* args;
    const char* part;
  };
  for (const Case& c : {Case{"\"-b:V Bugs=bugs.pdf\" -bn", "bugs.pdf"}, Case{"\"-b:V Bugs\" -bn", "V Bugs.pdf"},
                        Case{"\"-b:V Bugs\"", "gnuplot-1.pdf"}}) {
    const std::string out = dir_ / "one";
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    ASSERT_EQ(partivaline(mt::shellQuote(manual) + " " + mt::shellQuote(out + "/") + " " + c.args, &text), 0) << text;
    EXPECT_EQ(parts(out), std::vector<std::string>{c.part}) << c.args;
    EXPECT_EQ(mt::pageCount(out + "/" + c.part), chapter) << c.args;
  }

  const std::string out = dir_ / "listed";
  std::filesystem::create_directory(out);
  ASSERT_EQ(partivaline(mt::shellQuote(manual + "(100-0)") + " " + mt::shellQuote(out + "/") + " \"-b:V Bugs\"", &text),
            0);
  EXPECT_NE(text.find("warning: the page list of " + manual + " has no effect with -b"), std::string::npos) << text;
  EXPECT_EQ(mt::pageCount(out + "/gnuplot-1.pdf"), chapter);
}

TEST_F(Partivaline, PartsWithoutLayersRenderAsAViewerShowsTheInput) {
  if (!mt::haveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is needed";
  const std::string in = dir_ / "layers.pdf";
  std::ofstream(in, std::ios::binary) << ocfix::ocDocumentText(ocfix::Config::OffList);
  const std::string out = dir_ / "parts";
  std::filesystem::create_directory(out);
  std::string text;
  ASSERT_EQ(partivaline(mt::shellQuote(in) + " " + mt::shellQuote(out + "/") + " -p 100 -layers", &text), 0) << text;
  const std::string part = out + "/layers-1.pdf";
  EXPECT_EQ(mt::qpdfCheck(part), 0);
  EXPECT_EQ(mt::qdfText(part).find("/OCProperties"), std::string::npos);
  EXPECT_TRUE(mt::renderPages(part) == mt::renderPages(in));
}
