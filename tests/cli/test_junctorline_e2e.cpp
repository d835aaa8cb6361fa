// Runs the built junctorline program on PDFs made here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/process_files.h"
#include "common/program_as_user.h"
#include "exit_codes.h"
#include "stream_lines.h"
#include "merge_console.h"
#include "merge_fixtures.h"
#include "oc_fixture.h"

namespace {

const std::string kProgram = std::string(JT_BINARY_DIR) + "/cli/junctorline";

int junctorline(const std::string& args, std::string* out = nullptr) {
  int status = mt::run(mt::shellQuote(kProgram) + " " + args, out);
  return cli::resultFromRunStatus(status);
}

struct Outcome {
  int32_t result = 0;
  std::string out, err;
};

// Standard output through a pipe, standard error to a file.
Outcome throughPipe(const std::string& args, const mt::TempDir& dir) {
  Outcome o;
  const std::string errFile = dir / "stderr.txt";
  o.result = cli::resultFromRunStatus(
      mt::run(mt::shellQuote(kProgram) + " " + args + " 2>" + mt::shellQuote(errFile), &o.out));
  o.err = mt::readFile(errFile);
  return o;
}

std::vector<char*> argvOf(std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Both output streams on a pseudo-terminal, as a user at a terminal sees them
// (the terminal's carriage returns removed).
Outcome onTerminal(std::vector<std::string> args) {
  Outcome o;
  auto argv = argvOf(args);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(kProgram.c_str(), argv.data());
    _exit(127);
  }
  if (pid < 0) return {-999, "", ""};
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i)
        if (buf[i] != '\r') o.out += buf[i];
    } else if (!(n < 0 && errno == EINTR)) {
      break;  // EIO once the program has ended
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  o.result = cli::resultFromRunStatus(WIFEXITED(status) ? WEXITSTATUS(status) : RUN_SIGNAL_BASE + WTERMSIG(status));
  return o;
}

class Junctorline : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    a_ = dir_ / "a.pdf";
    b_ = dir_ / "b.pdf";
    mt::makePdf(a_, mt::pdf(3, 1, true));
    mt::makePdf(b_, mt::pdf(2, 2));
  }
  mt::TempDir dir_;
  std::string a_, b_;
};

}  // namespace

TEST_F(Junctorline, SingleModeMergesPageListsAndSetsInfo) {
  std::string out = dir_ / "out.pdf";
  std::string text;
  ASSERT_EQ(junctorline(mt::shellQuote(a_ + "(3,1)+" + b_) + " " + mt::shellQuote(out) +
                            " -title 'Merged -lin' -v",
                        &text),
            0)
      << text;
  EXPECT_NE(text.find("Merging " + a_ + " - "), std::string::npos);
  EXPECT_NE(text.find("Total merging time: "), std::string::npos);
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  EXPECT_EQ(mt::pageCount(out), 4);
  auto src = mt::renderPages(a_);
  auto merged = mt::renderPages(out);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0], src[2]);
  EXPECT_EQ(merged[1], src[0]);
  EXPECT_NE(mt::qdfText(out).find("Merged -lin"), std::string::npos);
}

TEST_F(Junctorline, ListModeRunsEachLine) {
  std::string list = dir_ / "jobs.txt";
  // The second line names the program as the usage screen spells it.
  std::ofstream(list) << "\"" << a_ << "\" \"" << (dir_ / "o1.pdf") << "\" -cos\n"
                      << "Junctorline.exe \"" << b_ << "+" << a_ << "(2)\" \"" << (dir_ / "o2.pdf") << "\"\n";
  std::string text;
  EXPECT_EQ(junctorline(mt::shellQuote(list), &text), 0) << text;
  EXPECT_EQ(mt::pageCount(dir_ / "o1.pdf"), 3);
  EXPECT_EQ(mt::pageCount(dir_ / "o2.pdf"), 3);
  EXPECT_EQ(mt::qpdfCheck(dir_ / "o1.pdf"), 0);
  EXPECT_EQ(mt::qpdfCheck(dir_ / "o2.pdf"), 0);
}

// A line from which no word is read (blanks, tabs, the CR of a CRLF line,
// empty quoted pairs, control bytes) ends the list as an empty line does:
// run, it would merge the line before it again (onto its first input: that
// input's pages plus the others twice), or the list file itself when it
// comes first.
TEST_F(Junctorline, ALineOfBlanksEndsTheList) {
  const std::string idle = "The list file " + (dir_ / "jobs.txt") + " holds no job: its first line ";
  const std::string ends = "the list ends at the first empty line\n";
  for (const char* ender : {"\n", "\r\n", "   \n", "\t\n", " \t \r\n", "   ", "\"\" \"\"\n", "\"\"\n", "\f\n", "\v\n",
                            " \x01 \n", "\"\" \"\""}) {
    const std::string shown = testing::PrintToString(ender);
    const std::string in = dir_ / "in.pdf", c = dir_ / "c.pdf", d = dir_ / "d.pdf", e = dir_ / "e.pdf";
    const std::string out = dir_ / "out.pdf", never = dir_ / "never.pdf", list = dir_ / "jobs.txt";
    std::filesystem::copy_file(a_, in, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(a_, c, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(b_, d, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(b_, e, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(out);
    // A merge onto its first input, then one that deletes its inputs.
    const std::string onto = "\"" + in + "+" + b_ + "\" \"" + in + "\"\n";
    const std::string deleting = "\"" + c + "+" + d + "\" \"" + out + "\" -delaftermerging\n";
    const std::string after = "\"" + e + "\" \"" + never + "\"\n";
    for (const std::string& job : {onto, deleting}) {
      std::ofstream(list, std::ios::binary) << job << ender << (ender[std::strlen(ender) - 1] == '\n' ? after : "");
      const Outcome o = throughPipe(mt::shellQuote(list), dir_);
      EXPECT_EQ(o.result, 0) << shown << "\n" << job << o.out << o.err;
      EXPECT_EQ(o.err, "") << shown;
      EXPECT_FALSE(std::filesystem::exists(never)) << shown;
    }
    EXPECT_EQ(mt::pageCount(in), 5) << shown;
    EXPECT_EQ(mt::qpdfCheck(in), 0) << shown;
    EXPECT_EQ(mt::pageCount(out), 5) << shown;
    EXPECT_FALSE(std::filesystem::exists(c) || std::filesystem::exists(d)) << shown;

    // As the first line: no job, status 255, nothing read or written.
    std::filesystem::remove(out);
    std::ofstream(list, std::ios::binary) << ender << (ender[std::strlen(ender) - 1] == '\n' ? after : "");
    const Outcome first = throughPipe(mt::shellQuote(list), dir_);
    EXPECT_EQ(first.result, -1) << shown << "\n" << first.out << first.err;
    EXPECT_EQ(first.out.find("Merging"), std::string::npos) << shown << "\n" << first.out;
    const bool empty = std::string_view(ender) == "\n" || std::string_view(ender) == "\r\n";
    EXPECT_EQ(first.err, idle + (empty ? "is empty, and " + ends
                                        : "holds no word (beside the program's name), which ends the list as an empty line does\n"))
        << shown;
    EXPECT_FALSE(std::filesystem::exists(never)) << shown;
  }
}

TEST_F(Junctorline, FailingInputLeavesNoOutput) {
  std::string bad = dir_ / "bad.pdf";
  std::ofstream(bad) << "not a pdf at all";
  std::string out = dir_ / "out.pdf";
  std::string text;
  EXPECT_EQ(junctorline(mt::shellQuote(bad + "+" + a_) + " " + mt::shellQuote(out), &text), -2);
  EXPECT_NE(text.find("invalid PDF document"), std::string::npos);
  EXPECT_NE(text.find("There was an error during merging!"), std::string::npos);
  EXPECT_FALSE(std::ifstream(out).good());

  // With -skip the bad input is passed over.
  EXPECT_EQ(junctorline(mt::shellQuote(bad + "+" + a_) + " " + mt::shellQuote(out) + " -skip", &text), 0)
      << text;
  EXPECT_NE(text.find("invalid PDF document - skipping"), std::string::npos);
  EXPECT_EQ(mt::pageCount(out), 3);
}

// An entry named without .pdf selects no pages, but its document-level parts
// are merged and the job goes on, with a warning that says why; the job
// fails only when no page is left for the output.
TEST_F(Junctorline, EntryWithoutPdfNameGivesNoPagesAndAWarning) {
  const std::string bin = dir_ / "report.bin", ten = dir_ / "ten.pdf";
  mt::PdfSpec report = mt::pdf(2, 7);
  report.title = "Quarterly report";
  mt::makePdf(bin, report);
  mt::makePdf(ten, mt::pdf(10, 8));
  const std::string out = dir_ / "out.pdf";
  const std::string reason = "no pages imported (the name holds no .pdf)";

  const Outcome merged = throughPipe(mt::shellQuote(bin + "+" + ten) + " " + mt::shellQuote(out), dir_);
  EXPECT_EQ(merged.result, 0) << merged.out << merged.err;
  EXPECT_NE(merged.out.find(reason + "\n"), std::string::npos) << merged.out;
  EXPECT_EQ(merged.err, "warning: " + bin + ": " + reason + "\n");
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  EXPECT_EQ(mt::renderPages(out), mt::renderPages(ten));
  // The first entry's document information is the output's.
  std::string info;
  mt::run("pdfinfo " + mt::shellQuote(out), &info);
  EXPECT_NE(info.find("Quarterly report"), std::string::npos) << info;

  // Alone it leaves the output without a page: the job fails for that
  // reason, not as if the valid file could not be read.
  std::filesystem::remove(out);
  const Outcome alone = throughPipe(mt::shellQuote(bin) + " " + mt::shellQuote(out), dir_);
  EXPECT_EQ(alone.result, -2);
  EXPECT_EQ(alone.err, bin + ": " + reason + "\n");
  EXPECT_EQ(alone.out.find("invalid PDF document"), std::string::npos) << alone.out;
  EXPECT_FALSE(std::filesystem::exists(out));

  // The rule is a name that holds ".pdf" anywhere, not one that ends in it:
  // a saved copy "report.pdf.bak" gives its pages, without a warning.
  const std::string bak = dir_ / "report.pdf.bak";
  std::filesystem::copy_file(bin, bak);
  const Outcome kept = throughPipe(mt::shellQuote(bak) + " " + mt::shellQuote(out), dir_);
  EXPECT_EQ(kept.result, 0) << kept.out << kept.err;
  EXPECT_EQ(kept.err, "");
  EXPECT_EQ(mt::pageCount(out), 2);
}

TEST_F(Junctorline, NoArgumentsShowUsageAndExitMinusOne) {
  std::string text;
  EXPECT_EQ(junctorline("", &text), -1);
  EXPECT_NE(text.find("Usage: Junctorline.exe"), std::string::npos);
}

TEST_F(Junctorline, RelativeNamesAreTakenFromTheCurrentDirectory) {
  std::string text;
  int status = mt::run("cd " + mt::shellQuote(dir_.path().string()) + " && " + mt::shellQuote(kProgram) +
                           " 'b.pdf+a.pdf(1)' rel.pdf",
                       &text);
  EXPECT_EQ(cli::resultFromRunStatus(status), 0) << text;
  EXPECT_EQ(mt::pageCount(dir_ / "rel.pdf"), 3);
}

// Blanks beside "+" mean what no blanks mean, in every place the list is
// cut; a name that is not found never takes in an input that exists.
TEST_F(Junctorline, BlanksBesidePlusChangeNothing) {
  std::filesystem::create_directories(dir_.path() / "sub");
  mt::makePdf(dir_ / "sub/x.pdf", mt::pdf(1, 3));
  mt::makePdf(dir_ / "sub/n.pdf", mt::pdf(2, 4));
  mt::makePdf(dir_ / "sub/m.pdf", mt::pdf(1, 5));
  mt::makePdf(dir_ / "x + y.pdf", mt::pdf(4, 6));
  std::ofstream(dir_ / "jobs.txt") << "\"a.pdf(1) + b.pdf\" listed.pdf\n";
  const std::string out = dir_ / "out.pdf";
  struct Case {
    std::string args;
    int32_t result;
    int pages;  // of out.pdf; 0: none written
    bool endsWithB = false;
  };
  const Case cases[] = {
      {"'a.pdf(1-2) + b.pdf' out.pdf", 0, 4, true},
      {"'a.pdf +b.pdf' out.pdf", 0, 5, true},
      {"'a.pdf+ b.pdf' out.pdf", 0, 5, true},
      {"'a.pdf \t+\t  b.pdf' out.pdf", 0, 5, true},
      {"'a.pdf(1-2) + b.pdf(2)' out.pdf", 0, 3},
      {"'sub/x.pdf + n.pdf + m.pdf' out.pdf", 0, 4},
      {"'a.pdf + nope.pdf + b.pdf' out.pdf", -2, 0},
      {"'a.pdf + nope.pdf + b.pdf' out.pdf -skip", 0, 5, true},
      {"'a.pdf + nope + b.pdf' out.pdf -skip", 0, 5, true},
      {"'x + y.pdf' out.pdf", 0, 4},
      {"'a.pdf + x + y.pdf' out.pdf", 0, 7},
      {"'x + y.pdf + nope + b.pdf' out.pdf -skip", 0, 6, true},
  };
  const auto bPages = mt::renderPages(b_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::remove(out);
    std::string text;
    const int status =
        mt::run("cd " + mt::shellQuote(dir_.path().string()) + " && " + mt::shellQuote(kProgram) + " " + c.args, &text);
    EXPECT_EQ(cli::resultFromRunStatus(status), c.result) << text;
    if (c.pages == 0) {
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    EXPECT_EQ(mt::pageCount(out), c.pages) << text;
    if (c.endsWithB) {
      const auto merged = mt::renderPages(out);
      EXPECT_TRUE(merged.size() >= bPages.size() &&
                  std::equal(bPages.begin(), bPages.end(), merged.end() - static_cast<long>(bPages.size())))
          << "b.pdf's pages do not end the output";
    }
  }

  // A list-file line reads its input list the same way.
  std::string text;
  const int status =
      mt::run("cd " + mt::shellQuote(dir_.path().string()) + " && " + mt::shellQuote(kProgram) + " jobs.txt", &text);
  EXPECT_EQ(cli::resultFromRunStatus(status), 0) << text;
  EXPECT_EQ(mt::pageCount(dir_ / "listed.pdf"), 3);
}

TEST_F(Junctorline, PortfolioBuiltThenUnpacked) {
  const std::string notes = dir_ / "notes.txt";
  std::ofstream(notes) << "not a PDF\n";
  const std::string port = dir_ / "port.pdf", text = dir_ / "text.pdf", out = dir_ / "out.pdf";
  std::string shown;
  // A text file first: no reader opens before the first member.
  ASSERT_EQ(junctorline(mt::shellQuote(notes + "+" + a_ + "+" + b_) + " " + mt::shellQuote(text) +
                            " -createportfolio -v",
                        &shown),
            0)
      << shown;
  EXPECT_EQ(mt::qpdfCheck(text), 0);
  std::string listed;
  mt::run("qpdf --list-attachments " + mt::shellQuote(text), &listed);
  for (const char* key : {"notes.txt -> ", "a.pdf -> ", "b.pdf -> "}) EXPECT_NE(listed.find(key), std::string::npos);
  // A text member cannot be merged page by page.
  EXPECT_EQ(junctorline(mt::shellQuote(text) + " " + mt::shellQuote(out) + " -noportfolio"), -2);
  junctorline(mt::shellQuote(text) + " " + mt::shellQuote(out) + " -noportfolio -v", &shown);
  EXPECT_NE(shown.find("Error code=-205"), std::string::npos) << shown;
  EXPECT_FALSE(std::ifstream(out).good());
  // PDF members are.
  ASSERT_EQ(junctorline(mt::shellQuote(a_ + "+" + b_) + " " + mt::shellQuote(port) + " -createportfolio"), 0);
  ASSERT_EQ(junctorline(mt::shellQuote(port) + " " + mt::shellQuote(out) + " -noportfolio"), 0);
  EXPECT_EQ(mt::pageCount(out), 5);
}

// A user's mistakes each get the error line as it stands and, on the next
// line on standard error, the cause.
TEST_F(Junctorline, EveryMistakeNamesItsCause) {
  std::filesystem::create_directories(dir_.path() / "sub");
  mt::makePdf(dir_ / "sub/x.pdf", mt::pdf(1, 3));
  std::ofstream(dir_ / "bad.pdf") << "not a pdf at all";
  std::ofstream(dir_ / "empty.pdf").flush();
  std::filesystem::create_directories(dir_.path() / "folder.pdf");
  std::filesystem::create_directories(dir_.path() / "folder.txt");
  ASSERT_EQ(mt::run("qpdf --encrypt upw opw 256 -- " + mt::shellQuote(a_) + " " + mt::shellQuote(dir_ / "enc.pdf")), 0);
  const std::string out = mt::shellQuote(dir_ / "out.pdf");
  // A line a little over the cap, as a list file and as a bookmarks file.
  const std::string longLine(static_cast<size_t>(kMaxStreamLineBytes) + 1, 'x');
  std::ofstream(dir_ / "long.txt") << longLine << "\n";
  std::ofstream(dir_ / "titles.txt") << "First\n" << longLine << "\n";
  std::ofstream(dir_ / "empty.txt").flush();
  std::ofstream(dir_ / "idle.txt") << "\n" << mt::shellQuote(a_) << " " << out << "\n";
  // A failed line before one that works: every line runs, the first failure ends the run.
  std::ofstream(dir_ / "failing.txt") << "\"" << dir_ / "missing.pdf" << "\" \"" << dir_ / "out.pdf" << "\"\n\"" << a_
                                      << "(1)\" \"" << dir_ / "o2.pdf" << "\"\n";
  const std::string inputBefore = mt::readFile(a_);
  struct Case {
    std::string args;
    int32_t result;
    std::string reason;  // what the standard error line begins with
  };
  const Case cases[] = {
      {mt::shellQuote(dir_ / "missing.pdf") + " " + out, -2, dir_ / "missing.pdf: file not found"},
      // Later names without a folder come from the first entry's folder,
      // and the message says so: b.pdf is there, in the current directory.
      {mt::shellQuote(dir_ / "sub/x.pdf+b.pdf") + " " + out, -2,
       dir_ / "sub/b.pdf: file not found (a later input named without a folder is looked for in the first input's "
              "folder, " + dir_ / "sub)\n"},
      {mt::shellQuote(dir_ / "bad.pdf") + " " + out, -2,
       dir_ / "bad.pdf: invalid PDF document (no PDF header (\"%PDF-\") in its first 1024 bytes)\n"},
      {mt::shellQuote(dir_ / "empty.pdf") + " " + out, -2, dir_ / "empty.pdf: invalid PDF document (the file is empty)\n"},
      {mt::shellQuote(a_ + "+" + dir_ / "folder.pdf") + " " + out, -2, dir_ / "folder.pdf: a folder, not a PDF file\n"},
      {mt::shellQuote(a_) + " " + out + " " + mt::shellQuote(b_), -1, "\"" + b_ + "\" is neither an option"},
      {mt::shellQuote(dir_ / "enc.pdf") + " " + out + " -u wrong", -2, dir_ / "enc.pdf: invalid password supplied"},
      {mt::shellQuote(dir_ / "enc.pdf") + " " + out, -2, dir_ / "enc.pdf: invalid password supplied"},
      {mt::shellQuote(a_) + " /proc/jt-out.pdf", -1, "Cannot create the output file in /proc: "},
      {mt::shellQuote(a_) + " -cos", -1, "No output file name given"},
      // A folder is told as one, also with its trailing "/"; a "/" after no
      // folder leaves no file name.
      {mt::shellQuote(a_) + " " + mt::shellQuote(dir_ / "folder.pdf"), -1,
       "The output file name names a folder: " + dir_ / "folder.pdf\n"},
      {mt::shellQuote(a_) + " " + mt::shellQuote(dir_ / "folder.pdf/"), -1,
       "The output file name names a folder: " + dir_ / "folder.pdf/\n"},
      {mt::shellQuote(a_) + " " + mt::shellQuote(dir_ / "nowhere/"), -1, "No output file name given\n"},
      {mt::shellQuote(a_) + " " + out + " -openpage abc", -1, "-openpage needs a whole number, not \"abc\""},
      {mt::shellQuote(dir_ / "long.txt"), -1, "line 1 of " + (dir_ / "long.txt") + " is longer than 16 MiB\n"},
      {mt::shellQuote(a_ + "+" + b_) + " " + out + " -bookmarks " + mt::shellQuote(dir_ / "titles.txt"), -1,
       "line 2 of " + (dir_ / "titles.txt") + " is longer than 16 MiB\n"},
      {mt::shellQuote(a_) + " -title X " + out, -1,
       "\"" + dir_ / "out.pdf\" is neither an option, an option's value, the input list nor the output file: the "
       "output file is the second word, before any option; nothing was written\n"},
      {mt::shellQuote(dir_ / "nolist.txt"), -1,
       "List file not found: " + dir_ / "nolist.txt (a merge would need an output file name)\n"},
      {mt::shellQuote(dir_ / "folder.txt"), -1, "Folder, not a list file: " + dir_ / "folder.txt\n"},
      {mt::shellQuote(dir_ / "empty.txt"), -1, "The list file " + dir_ / "empty.txt holds no job: it is empty\n"},
      {mt::shellQuote(dir_ / "idle.txt"), -1,
       "The list file " + dir_ / "idle.txt holds no job: its first line is empty, and the list ends at the first "
       "empty line\n"},
      {mt::shellQuote(dir_ / "failing.txt"), -2,
       "line 1 of " + dir_ / "failing.txt: " + dir_ / "missing.pdf: file not found\n"},
  };
  for (const Case& c : cases) {
    Outcome o = throughPipe(c.args, dir_);
    EXPECT_EQ(o.result, c.result) << c.args << "\n" << o.out << o.err;
    EXPECT_NE(o.out.find("\nThere was an error during merging!\n"), std::string::npos) << c.args << "\n" << o.out;
    EXPECT_EQ(o.err.rfind(c.reason, 0), 0u) << c.args << "\n" << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.pdf")) << c.args;
    EXPECT_EQ(mt::readFile(a_), inputBefore) << c.args;
  }
  EXPECT_EQ(mt::pageCount(dir_ / "o2.pdf"), 1);  // the failing list's second line
  // No output name: found before any input is read.
  EXPECT_EQ(throughPipe(mt::shellQuote(a_) + " -cos", dir_).out.find("Merging"), std::string::npos);
  // The same through the verbose run: its code, the reason still on standard error.
  Outcome v = throughPipe(mt::shellQuote(dir_ / "missing.pdf") + " " + out + " -v", dir_);
  EXPECT_EQ(v.result, cli::toExitStatus(-201));  // unfolded, cut to the 8 bits of an exit status
  EXPECT_NE(v.out.find("\nThere was an error during merging! Error code=-201\n"), std::string::npos) << v.out;
  EXPECT_EQ(v.err, dir_ / "missing.pdf: file not found\n");
  // A failure's cause is told once, verbose or not.
  for (const char* verbose : {"", " -v"}) {
    Outcome once = throughPipe(mt::shellQuote(a_) + " /proc/jt-out.pdf" + verbose, dir_);
    const std::string all = once.out + once.err;
    const size_t first = all.find("Cannot create the output file in /proc");
    ASSERT_NE(first, std::string::npos) << all;
    EXPECT_EQ(all.find("Cannot create the output file in /proc", first + 1), std::string::npos) << verbose << "\n" << all;
  }
}

// The way other merge tools are called: a third name is no output. Nothing is
// written, the second input stays as it was, and the message names the word.
TEST_F(Junctorline, AThirdFileNameChangesNothing) {
  const std::string before = mt::readFile(b_);
  std::string text;
  const std::string cd = "cd " + mt::shellQuote(dir_.path().string()) + " && ";
  const int status = mt::run(cd + mt::shellQuote(kProgram) + " a.pdf b.pdf merged.pdf 2>&1", &text);
  EXPECT_EQ(cli::resultFromRunStatus(status), -1) << text;
  EXPECT_NE(text.find("There was an error during merging!\n\"merged.pdf\" is neither an option, an option's value, "
                      "the input list nor the output file: inputs are joined with \"+\""),
            std::string::npos)
      << text;
  EXPECT_EQ(mt::readFile(b_), before);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"a.pdf", "b.pdf"}));
  // The same line in a list file: the list stops there.
  std::ofstream(dir_ / "jobs.txt") << "a.pdf b.pdf merged.pdf\n";
  EXPECT_EQ(cli::resultFromRunStatus(mt::run(cd + mt::shellQuote(kProgram) + " jobs.txt 2>&1", &text)), -1) << text;
  EXPECT_NE(text.find("line 1 of jobs.txt: \"merged.pdf\" is neither"), std::string::npos) << text;
  EXPECT_EQ(mt::readFile(b_), before);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"a.pdf", "b.pdf", "jobs.txt"}));
  // On line 2, after line 1 wrote its output: what was not written is said
  // of that line and the ones after it.
  std::ofstream(dir_ / "jobs.txt") << "a.pdf one.pdf\na.pdf b.pdf merged.pdf\nb.pdf three.pdf\n";
  EXPECT_EQ(cli::resultFromRunStatus(mt::run(cd + mt::shellQuote(kProgram) + " jobs.txt 2>&1", &text)), -1) << text;
  EXPECT_NE(text.find("line 2 of jobs.txt: \"merged.pdf\" is neither an option, an option's value, the input list "
                      "nor the output file: inputs are joined with \"+\" into one word (\"a.pdf+b.pdf\" out.pdf); "
                      "nothing was written for this line or the lines after it\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(mt::pageCount(dir_ / "one.pdf"), 3);
  EXPECT_EQ(mt::readFile(b_), before);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"a.pdf", "b.pdf", "jobs.txt", "one.pdf"}));
}

// The digits of -pl write the layouts of the option table (the README says
// the usage screen describes 3 to 6 in another order); the names give the same.
TEST_F(Junctorline, LayoutDigitsWriteTheLayoutsOfTheTable) {
  const std::pair<const char*, const char*> layouts[] = {{"1", "SinglePage"},     {"2", "OneColumn"},
                                                         {"3", "TwoPageLeft"},    {"4", "TwoColumnLeft"},
                                                         {"5", "TwoPageRight"},   {"6", "TwoColumnRight"},
                                                         {"twopageright", "TwoPageRight"}};
  const std::string out = dir_ / "out.pdf";
  for (const auto& [value, name] : layouts) {
    std::string text;
    ASSERT_EQ(junctorline(mt::shellQuote(b_) + " " + mt::shellQuote(out) + " -pl " + value, &text), 0) << text;
    EXPECT_NE(mt::qdfText(out).find("/PageLayout /" + std::string(name)), std::string::npos) << value;
  }
}

TEST_F(Junctorline, HelpWordsShowTheUsageAndSucceed) {
  for (const char* word : {"--help", "-h", "-?", "-H", "--HELP"}) {
    Outcome o = throughPipe(word, dir_);
    EXPECT_EQ(o.result, 0) << word;
    EXPECT_NE(o.out.find("Usage: Junctorline.exe"), std::string::npos) << word;
    EXPECT_EQ(o.err, "") << word;
  }
}

TEST_F(Junctorline, SkippedInputsAreListedWithTheirReasons) {
  std::ofstream(dir_ / "bad.pdf") << "not a pdf at all";
  Outcome o = throughPipe(mt::shellQuote(dir_ / "misspelt.pdf+" + dir_ / "bad.pdf+" + a_) + " " +
                              mt::shellQuote(dir_ / "out.pdf") + " -skip -v",
                          dir_);
  EXPECT_EQ(o.result, 0) << o.out << o.err;
  EXPECT_EQ(mt::pageCount(dir_ / "out.pdf"), 3);
  EXPECT_NE(o.out.find("File not found: " + dir_ / "misspelt.pdf - skipping\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.err.find("skipped " + dir_ / "misspelt.pdf: file not found\nskipped " + dir_ / "bad.pdf: invalid PDF document ("),
            0u)
      << o.err;

  // A later input named without a folder, taken from the first input's
  // folder: where it was looked for is told on both streams.
  std::filesystem::create_directories(dir_.path() / "sub dir");
  std::filesystem::copy_file(a_, dir_ / "sub dir/first.pdf");
  const std::string rule =
      " (a later input named without a folder is looked for in the first input's folder, " + dir_ / "sub dir)";
  o = throughPipe(mt::shellQuote(dir_ / "sub dir/first.pdf+b.pdf") + " " + mt::shellQuote(dir_ / "out.pdf") + " -skip",
                  dir_);
  EXPECT_EQ(o.result, 0) << o.out << o.err;
  EXPECT_EQ(mt::pageCount(dir_ / "out.pdf"), 3);
  EXPECT_NE(o.out.find("File not found: " + dir_ / "sub dir/b.pdf" + rule + " - skipping\n"), std::string::npos)
      << o.out;
  EXPECT_EQ(o.err, "skipped " + dir_ / "sub dir/b.pdf: file not found" + rule + "\n");
}

TEST_F(Junctorline, OptionsThatDoNothingAreWarnedAbout) {
  Outcome o = throughPipe(mt::shellQuote(a_) + " " + mt::shellQuote(dir_ / "out.pdf") +
                              " -aes256 -ver 9.9 -pl 7 -pl x -pm 9 -pl 4",
                          dir_);
  EXPECT_EQ(o.result, 0) << o.out << o.err;
  EXPECT_NE(o.err.find("warning: -aes256 has no effect without -owner, -user or -perms"), std::string::npos) << o.err;
  // A value an option cannot take: one line each, naming the option and the value.
  for (const char* warning : {"warning: -ver 9.9 is not a PDF version (2 to 7, or 1.x or 2.x): the output gets the "
                              "default version 1.5, not the inputs'\n",
                              "warning: -pl 7 is no page layout (", "warning: -pl x is no page layout (",
                              "warning: -pm 9 is no page mode ("})
    EXPECT_NE(o.err.find(warning), std::string::npos) << warning << "\n" << o.err;
  EXPECT_EQ(o.err.find("-pl 4"), std::string::npos) << o.err;
  EXPECT_EQ(mt::qpdfCheck(dir_ / "out.pdf"), 0);  // written as the options say: unencrypted
  EXPECT_EQ(mt::readFile(dir_ / "out.pdf").rfind("%PDF-1.5", 0), 0u);
  EXPECT_NE(mt::qdfText(dir_ / "out.pdf").find("/PageLayout /TwoColumnLeft"), std::string::npos);
  EXPECT_EQ(mt::qdfText(dir_ / "out.pdf").find("/PageMode"), std::string::npos);

  // A temporary folder that cannot be used: the warning names the folder the
  // files go to instead (TMPDIR only when it is or can be made a folder), and
  // the job runs, linearized through a temporary file there.
  std::ofstream(dir_ / "plain") << "x";
  std::filesystem::create_directories(dir_.path() / "tmpdir");
  const std::string errFile = dir_ / "stderr.txt";
  struct TmpCase {
    std::string env, folder, warning;
  };
  const std::string none = "warning: the temporary folder " + dir_ / "none does not exist: temporary files go to ";
  const std::string plain = "warning: the temporary folder " + dir_ / "plain";
  const TmpCase tmpCases[] = {
      {"TMPDIR=" + mt::shellQuote(dir_ / "tmpdir"), dir_ / "none", none + dir_ / "tmpdir\n"},
      {"env -u TMPDIR", dir_ / "plain", plain + " is a file, not a folder: temporary files go to /tmp\n"},
      {"env -u TMPDIR", dir_ / "plain/", plain + "/ is a file, not a folder: temporary files go to /tmp\n"},
      {"TMPDIR=" + mt::shellQuote(dir_ / "plain"), dir_ / "none", none + "/tmp\n"},
      {"TMPDIR=" + mt::shellQuote(dir_ / "gone/deeper"), dir_ / "none", none + "/tmp\n"},
      {"TMPDIR=" + mt::shellQuote(dir_ / "fresh"), dir_ / "none", none + dir_ / "fresh\n"},
      {"TMPDIR=/nowhere", dir_ / "tmpdir", ""},
  };
  for (const TmpCase& t : tmpCases) {
    std::filesystem::remove(dir_ / "out.pdf");
    std::string text;
    EXPECT_EQ(mt::run(t.env + " " + mt::shellQuote(kProgram) + " " + mt::shellQuote(a_) + " " +
                          mt::shellQuote(dir_ / "out.pdf") + " -lin -tmp " + mt::shellQuote(t.folder) + " 2>" +
                          mt::shellQuote(errFile),
                      &text),
              0)
        << t.env << " " << t.folder << "\n" << text;
    EXPECT_EQ(mt::readFile(errFile), t.warning) << t.env << " " << t.folder;
    EXPECT_EQ(mt::pageCount(dir_ / "out.pdf"), 3) << t.folder;
    EXPECT_EQ(mt::qpdfCheck(dir_ / "out.pdf"), 0) << t.folder;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "fresh"));  // made, as the warning said
}

// An input the user may not read is told as a file that cannot be opened,
// with the system's reason and the status of an input that cannot be opened
// (-201, folded to -2), never as an invalid document; by both programs.
TEST_F(Junctorline, AnInputTheUserMayNotReadIsToldAsOneThatCannotBeOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  const uid_t user = mt::unprivilegedUser();
  const std::string secret = dir_ / "secret.pdf";
  std::filesystem::copy_file(a_, secret);
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  const std::string denied = std::strerror(EACCES);
  struct Case {
    const std::string& program;
    std::vector<std::string> args;
    std::string told;
  };
  const Case cases[] = {
      {kJunctorline, {secret, dir_ / "out.pdf"}, secret + ": the file cannot be opened (" + denied + ")"},
      {kPartivaline, {secret, dir_ / "parts/"}, "Cannot open file " + secret + ": " + denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::string text;
    EXPECT_EQ(mt::runProgramAs(user, c.program, c.args, dir_.path().string(), text), cli::toExitStatus(-2)) << text;
    EXPECT_NE(text.find(c.told), std::string::npos) << text;
    EXPECT_EQ(text.find("invalid PDF document"), std::string::npos) << text;
  }
}

// A temporary folder the user cannot write gives way as a missing one does,
// with a warning naming the folder the files go to, whether -tmp or TMPDIR
// names it; a linearized job then runs through that folder.
TEST_F(Junctorline, ATemporaryFolderTheUserCannotWriteGivesWay) {
  const uid_t user = mt::unprivilegedUser();
  const std::string locked = dir_ / "locked", open = dir_ / "open";
  std::filesystem::create_directories(locked);
  std::filesystem::create_directories(open);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(a_.c_str(), 0644), 0);
  const std::string denied = std::strerror(EACCES);
  struct Case {
    std::string tmpDir;              // TMPDIR
    std::vector<std::string> words;  // after the input and the output
    std::string warning;
  };
  const Case cases[] = {
      {open, {"-lin", "-tmp", locked},
       "warning: the temporary folder " + locked + " cannot be written (" + denied + "): temporary files go to " +
           open + "\n"},
      {locked, {}, "warning: the temporary folder " + locked + " (TMPDIR) cannot be written (" + denied +
                       "): temporary files go to /tmp\n"},
      {open, {"-lin", "-tmp", open}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpDir + " " + (c.words.empty() ? "" : c.words.back()));
    std::filesystem::remove(dir_ / "out.pdf");
    std::vector<std::string> args{a_, dir_ / "out.pdf"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    std::string text;
    EXPECT_EQ(mt::runProgramAs(user, kJunctorline, args, c.tmpDir, text), 0) << text;
    const size_t warned = text.find("warning: ");
    EXPECT_EQ(warned == std::string::npos ? "" : text.substr(warned, text.find('\n', warned) + 1 - warned),
              c.warning);
    EXPECT_EQ(mt::pageCount(dir_ / "out.pdf"), 3);
    EXPECT_EQ(mt::qpdfCheck(dir_ / "out.pdf"), 0);
    EXPECT_TRUE(std::filesystem::is_empty(locked));
  }
}

// At a terminal an input's outcome follows its "Merging" line; through a pipe
// every message has a line of its own, and the error line never follows
// another text on its line.
TEST_F(Junctorline, LayoutOnATerminalAndThroughAPipe) {
  std::ofstream(dir_ / "bad.pdf") << "not a pdf at all";
  const std::string bad = dir_ / "bad.pdf";
  const std::string out = dir_ / "out.pdf";
  Outcome tty = onTerminal({bad + "+" + a_, out, "-skip"});
  EXPECT_EQ(tty.result, 0) << tty.out;
  EXPECT_NE(tty.out.find("\nMerging " + bad + " - invalid PDF document - skipping\nMerging " + a_ + " - "),
            std::string::npos)
      << tty.out;
  EXPECT_NE(tty.out.find("\nTotal merging time: "), std::string::npos) << tty.out;

  Outcome pipe = throughPipe(mt::shellQuote(bad + "+" + a_) + " " + mt::shellQuote(out) + " -skip", dir_);
  EXPECT_NE(pipe.out.find("\nMerging " + bad + " - \ninvalid PDF document - skipping\nMerging " + a_ + " - \n"),
            std::string::npos)
      << pipe.out;

  // A failing job: the error line starts a line, the reason comes after it.
  Outcome fail = onTerminal({bad, out});
  EXPECT_EQ(fail.result, -2);
  EXPECT_NE(fail.out.find("Merging " + bad + " - invalid PDF document\nThere was an error during merging!\n" + bad +
                          ": invalid PDF document ("),
            std::string::npos)
      << fail.out;
  Outcome failPipe = throughPipe(mt::shellQuote(a_ + "+" + bad) + " " + mt::shellQuote(out), dir_);
  EXPECT_NE(failPipe.out.find("invalid PDF document\nThere was an error during merging!\n"), std::string::npos)
      << failPipe.out;
}

// The program merging `inputs` into outFile, its standard output read up to
// the start of the second input (the output's temporary file exists by
// then); `ignored` is a signal it is started with ignored (0: none).
struct MergeUnderWay {
  pid_t pid = -1;
  int outFd = -1, errFd = -1;
  std::string out;
};
MergeUnderWay startMergeUntilSecondInput(const std::string& inputs, const std::string& outFile, int ignored = 0) {
  std::vector<std::string> args{inputs, outFile};
  auto argv = argvOf(args);
  int outPipe[2], errPipe[2];
  MergeUnderWay run;
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return run;
  run.pid = fork();
  if (run.pid == 0) {
    if (ignored != 0) signal(ignored, SIG_IGN);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    execv(kProgram.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  run.outFd = outPipe[0];
  run.errFd = errPipe[0];
  char buf[4096];
  for (ssize_t n; run.out.find("Merging", run.out.find("Merging") + 1) == std::string::npos &&
                  (n = read(run.outFd, buf, sizeof buf)) > 0;)
    run.out.append(buf, static_cast<size_t>(n));
  return run;
}
// Reads both streams to their end and waits for the program.
int finish(MergeUnderWay& run, std::string& err) {
  char buf[4096];
  for (ssize_t n; (n = read(run.outFd, buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<size_t>(n));
  for (ssize_t n; (n = read(run.errFd, buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
  close(run.outFd);
  close(run.errFd);
  int status = 0;
  waitpid(run.pid, &status, 0);
  return status;
}

// A signal stops the job through its abort path: the abort result, the
// reason, and nothing left in the output's folder.
TEST_F(Junctorline, SignalsStopTheJobAndLeaveNothingBehind) {
  const std::string big = dir_ / "big.pdf";
  mt::makePdf(big, mt::pdf(400, 4));
  std::string inputs = big;
  for (int i = 0; i < 60; ++i) inputs += "+" + big;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    mt::TempDir outDir;
    MergeUnderWay run = startMergeUntilSecondInput(inputs, outDir / "out.pdf");
    ASSERT_NE(run.out.find("Merging", run.out.find("Merging") + 1), std::string::npos) << run.out;
    // The output's temporary file is open (it has no name yet).
    ASSERT_FALSE(mt::filesOpenIn(run.pid, outDir.path().string()).empty());
    // Twice, as a shell or `timeout` may send it: the second is the same stop.
    kill(run.pid, signal);
    kill(run.pid, signal);
    std::string err;
    const int status = finish(run, err);
    ASSERT_TRUE(WIFEXITED(status)) << strsignal(signal);
    EXPECT_EQ(cli::resultFromRunStatus(WEXITSTATUS(status)), -777) << strsignal(signal);
    EXPECT_NE(run.out.find("\nThere was an error during merging!\n"), std::string::npos) << run.out;
    EXPECT_EQ(err, "stopped by " + std::string(signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP") + "\n");
    EXPECT_TRUE(outDir.names().empty()) << strsignal(signal);
  }
}

// A signal the program was started to ignore (a hang-up under nohup, an
// interrupt in a script's background job) stays ignored: the job goes on
// and its output is whole.
TEST_F(Junctorline, ASignalStartedIgnoredDoesNotStopTheJob) {
  const std::string big = dir_ / "big.pdf";
  mt::makePdf(big, mt::pdf(400, 4));
  std::string inputs = big;
  for (int i = 0; i < 20; ++i) inputs += "+" + big;
  for (int signal : {SIGHUP, SIGINT}) {
    mt::TempDir outDir;
    MergeUnderWay run = startMergeUntilSecondInput(inputs, outDir / "out.pdf", signal);
    ASSERT_NE(run.out.find("Merging", run.out.find("Merging") + 1), std::string::npos) << run.out;
    kill(run.pid, signal);
    std::string err;
    const int status = finish(run, err);
    ASSERT_TRUE(WIFEXITED(status)) << strsignal(signal);
    EXPECT_EQ(WEXITSTATUS(status), 0) << strsignal(signal) << "\n" << err;
    EXPECT_EQ(err, "") << strsignal(signal);
    EXPECT_EQ(mt::pageCount(outDir / "out.pdf"), 21 * 400) << strsignal(signal);
  }
}

TEST_F(Junctorline, OpenPagePastTheLastPageIsWarnedAbout) {
  const std::string out = dir_ / "out.pdf";
  struct Case {
    const char* page;
    const char* warning;  // empty: none
  } cases[] = {{"5", ""}, {"6", "-openpage 6 is past the last page (5): the output opens at page 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Outcome o = throughPipe(mt::shellQuote(a_ + "+" + b_) + " " + mt::shellQuote(out) + " -openpage " + c.page, dir_);
    EXPECT_EQ(o.result, 0) << o.out << o.err;
    EXPECT_EQ(o.err, *c.warning ? "warning: " + out + ": " + c.warning + "\n" : "");
    EXPECT_EQ(mt::qdfText(out).find("/OpenAction") != std::string::npos, !*c.warning);
  }
}

TEST_F(Junctorline, OutputWithoutLayersRendersAsAViewerShowsTheInput) {
  if (!mt::haveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is needed";
  const std::string in = dir_ / "layers.pdf";
  const std::string out = dir_ / "out.pdf";
  std::ofstream(in, std::ios::binary) << ocfix::ocDocumentText(ocfix::Config::BaseStateOff);
  Outcome o = throughPipe(mt::shellQuote(in) + " " + mt::shellQuote(out) + " -layers", dir_);
  ASSERT_EQ(o.result, 0) << o.out << o.err;
  EXPECT_EQ(mt::qpdfCheck(out), 0);
  EXPECT_EQ(mt::qdfText(out).find("/OCProperties"), std::string::npos);
  EXPECT_TRUE(mt::renderPages(out) == mt::renderPages(in));
}
