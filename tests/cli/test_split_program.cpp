// The split program's screens and exit codes on a capture console, with the
// split itself replaced by a scripted run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "merge_fixtures.h"
#include "split_console_progress.h"
#include "split_program.h"
#include "usage_screens.h"

using namespace cli;
namespace fs = std::filesystem;

namespace {

// The usage screen as documented, kept apart from the program's own table.
const std::string kSplitUsageFixture = std::string(JT_SOURCE_DIR) + "/tests/fixtures/cli/split_usage.txt";

struct SplitRunner {
  TCaptureConsole console{false};
  TCaptureConsole errors{false};
  std::vector<TSplitCommand> runs;
  std::vector<int32_t> results{0};

  int main(const std::vector<std::string>& args) {
    TSplitProgramIO io{console, "/opt/junctor/bin/partivaline",
                       [this](const TSplitCommand& cmd, TSplitObserver&) {
                         const int32_t r = results[std::min(runs.size(), results.size() - 1)];
                         runs.push_back(cmd);
                         return r;
                       },
                       &errors};
    return splitProgramMain(args, io);
  }
  std::string afterBanner() const { return console.text().substr(splitBanner().size() + 1); }
};

}  // namespace

TEST(SplitProgram, UsageOnlyWithoutAnyArgument) {
  SplitRunner r;
  EXPECT_EQ(r.main({}), -1);
  const auto lines = splitUsageLines();
  ASSERT_EQ(lines.size(), 122u);
  EXPECT_EQ(r.afterBanner(), mt::readFile(kSplitUsageFixture));
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool blankEnd = i + 1 == 10 || i + 1 == 26 || i + 1 == 27;
    EXPECT_EQ(!lines[i].empty() && lines[i].back() == ' ', blankEnd) << "line " << i + 1;
  }
  EXPECT_EQ(lines.front(), "Usage: Partivaline.exe <inputfile> [outputpath] [options]");
  EXPECT_EQ(lines[120], "  -5    there was an error fixing PDF links");

  SplitRunner options;  // options alone are a command line: no usage screen
  options.main({"-v"});
  EXPECT_EQ(options.console.text().find("Usage:"), std::string::npos);
}

TEST(SplitProgram, ResultLinesAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int32_t result;
    int expected;
    const char* line;
  };
  const Case cases[] = {
      {{"in.pdf", "out/"}, 0, 0, "done.\n"},
      {{"in.pdf", "out/"}, -213, -2, "There was an error splitting the document!\n"},
      {{"in.pdf", "out/", "-v"}, -213, -213, "There was an error splitting the document! Error code=-213\n"},
      {{"in.pdf", "out/"}, -3, -3, "There was an error splitting the document!\n"},
      {{"in.pdf", "out/"}, -4, -4, "There was an error splitting the document!\n"},
      {{"in.pdf", "out/"}, -5, -5, "There was an error splitting the document!\n"},
      {{"in.pdf", "out/"}, -777, -777, "There was an error splitting the document!\n"},
      {{"in.pdf", "out/"}, -125, -1, "There was an error splitting the document!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    SplitRunner r;
    r.results = {c.result};
    EXPECT_EQ(r.main(c.args), c.expected);
    const std::string out = r.afterBanner();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(out.find("Total execution time (msec) ") != std::string::npos, c.result == 0);
  }
  // Defaults of the program: "_" for invalid characters, tagged information kept.
  SplitRunner r;
  r.main({"in.pdf", "out/"});
  ASSERT_EQ(r.runs.size(), 1u);
  EXPECT_EQ(r.runs[0].params.replChar, "_");
  EXPECT_FALSE(r.runs[0].params.removeTaggedInfo);
}

TEST(SplitProgram, VerboseNamesTheFileWithoutItsPassword) {
  SplitRunner r;
  r.main({"docs/Book.pdf(1-3)U:secret", "out/", "-v"});
  EXPECT_EQ(r.afterBanner().rfind("Splitting Book.pdf:\n   > done.\n", 0), 0u) << r.afterBanner();
  EXPECT_EQ(r.console.text().find("secret"), std::string::npos);
}

TEST(SplitProgram, ListMode) {
  const fs::path dir = fs::temp_directory_path() / ("pv-list-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path list = dir / "JOBS.TXT";
  // The byte order mark an editor may save is no part of the first line.
  std::ofstream(list, std::ios::binary) << "\xEF\xBB\xBF" "a.pdf one/ -p 2\r\nx.pdf\nb.pdf two/ -v\n\nc.pdf never/\n";
  SplitRunner r;
  r.results = {-213, 0, -3};
  // Every line runs; the first failed line's result is the exit code ("-v"
  // on a later line keeps it unfolded).
  EXPECT_EQ(r.main({list.string()}), -213);
  ASSERT_EQ(r.runs.size(), 3u);
  EXPECT_EQ(r.runs[0].inFile, "a.pdf");
  EXPECT_EQ(r.runs[0].params.pages, "2");
  EXPECT_EQ(r.runs[1].inFile, "x.pdf");
  EXPECT_EQ(r.runs[2].inFile, "b.pdf");
  EXPECT_EQ(r.runs[2].params.pages, "2");  // options accumulate over the lines
  EXPECT_TRUE(r.runs[2].params.Verbose);
  const std::string out = r.afterBanner();
  EXPECT_NE(out.find("done.\n\n"), std::string::npos);
  EXPECT_NE(out.find("There was an error splitting the document!\n\n"), std::string::npos);
  EXPECT_NE(out.find("Error code=-3\n\n"), std::string::npos);
  EXPECT_EQ(out.find("Total execution time"), std::string::npos);
  // Runs that gave no reason of their own are told by their code, after the line.
  EXPECT_EQ(r.errors.text(), "line 1 of " + list.string() + ": the job failed with code -213\nline 3 of " +
                                 list.string() + ": the job failed with code -3\n");
  // The same list, its last line failing alone: not folded into success.
  SplitRunner last;
  last.results = {0, 0, -213};
  EXPECT_EQ(last.main({list.string()}), -213);

  // A line from which no word is read (one an editor shows as empty, the
  // empty quoted pairs a script writes for empty variables, control bytes)
  // ends the list as an empty line does; run, it would split the line before
  // it again, or the list file itself. (The last ones end the file.)
  for (const std::string ender : {"\n", "\r\n", "   \n", "\t\n", " \t \r\n", "  \t", "\"\" \"\"\n", "\"\"\r\n",
                                  "\f\n", "\v\n", " \x01 \t\n", "\x1b\n", "\"\n", " \"\"\"\" \"\" \f", "\"\"",
                                  "\x7f\n", " \x7f \x7f\t\n", "partivaline\n", "/usr/bin/Partivaline.exe \"\"\n"}) {
    std::ofstream(list, std::ios::binary) << "a.pdf one/ -p 2\n" << ender << (ender.ends_with('\n') ? "c.pdf never/\n" : "");
    SplitRunner b;
    EXPECT_EQ(b.main({list.string()}), 0) << testing::PrintToString(ender);
    ASSERT_EQ(b.runs.size(), 1u) << testing::PrintToString(ender);
    EXPECT_EQ(b.runs[0].inFile, "a.pdf");
    EXPECT_EQ(b.errors.text(), "") << testing::PrintToString(ender);
  }
  // A quoted blank is a word, and so a job; an empty pair among words drops
  // out, leaving the words around it.
  std::ofstream(list, std::ios::binary) << "a.pdf one/\n\" \"\nb.pdf \"\" two/\n";
  SplitRunner q;
  EXPECT_EQ(q.main({list.string()}), 0);
  ASSERT_EQ(q.runs.size(), 3u);
  EXPECT_EQ(q.runs[1].inFile, " ");
  EXPECT_EQ(q.runs[2].inFile, "b.pdf");
  EXPECT_EQ(q.runs[2].outPath, "two/");
  fs::remove_all(dir);

  SplitRunner missing;  // a list file that cannot be opened: -1, no result line, the reason
  EXPECT_EQ(missing.main({(dir / "jobs.txt").string(), "out/"}), -1);
  EXPECT_TRUE(missing.runs.empty());
  EXPECT_EQ(missing.afterBanner(), "");
  EXPECT_EQ(missing.errors.text().rfind("Cannot open file \"" + (dir / "jobs.txt").string() + "\". No such file", 0), 0u)
      << missing.errors.text();

  fs::create_directories(dir / "jobs.txt");  // named as a list file, but a folder: said so
  SplitRunner folder;
  EXPECT_EQ(folder.main({(dir / "jobs.txt").string()}), -1);
  EXPECT_TRUE(folder.runs.empty());
  EXPECT_EQ(folder.afterBanner(), "");
  EXPECT_EQ(folder.errors.text(), "Folder, not a list file: " + (dir / "jobs.txt").string() + "\n");
  fs::remove_all(dir);

  // A list that runs nothing fails the same way, naming the file and why.
  fs::create_directories(dir);
  const std::string emptyLine = "its first line is empty, and the list ends at the first empty line";
  const std::string noWord =
      "its first line holds no word (beside the program's name), which ends the list as an empty line does";
  const std::pair<std::string, std::string> idle[] = {
      {"\na.pdf one/\n", emptyLine},
      {"\xEF\xBB\xBF\na.pdf one/\n", emptyLine},
      {"\r\na.pdf one/\n", emptyLine},
      {"   \na.pdf one/\n", noWord},
      {"\t\na.pdf one/\n", noWord},
      {"partivaline\na.pdf one/\n", noWord},
      {" \t \r\na.pdf one/\n", noWord},
      {"\xEF\xBB\xBF \na.pdf one/\n", noWord},
      {"  ", noWord},
      {"\"\" \"\"\na.pdf one/\n", noWord},
      {"\"\"\r\na.pdf one/\n", noWord},
      {"\xEF\xBB\xBF\"\"\na.pdf one/\n", noWord},
      {"\f\na.pdf one/\n", noWord},
      {"\v\na.pdf one/\n", noWord},
      {" \x01\t\na.pdf one/\n", noWord},
      {"\"", noWord},
      {"", "it is empty"},
      {"\xEF\xBB\xBF", "it is empty"},
  };
  for (const auto& [bytes, why] : idle) {
    std::ofstream(dir / "idle.txt", std::ios::binary) << bytes;
    SplitRunner r;
    EXPECT_EQ(r.main({(dir / "idle.txt").string()}), -1);
    EXPECT_TRUE(r.runs.empty());
    EXPECT_EQ(r.afterBanner(), "");
    EXPECT_EQ(r.errors.text(), "The list file " + (dir / "idle.txt").string() + " holds no job: " + why + "\n");
  }
  fs::remove_all(dir);
}

TEST(SplitProgressScreen, DrawnInPlaceAndCleared) {
  TCaptureConsole con(true);
  TSplitConsoleProgress p(con, true);
  p.runStarting();
  for (int page : {1, 9, 10, 13, 9}) p.pageImported(page);
  p.runDone();
  // Each text starts at the remembered place ("\r" on the capture console);
  // "9" after "13" is padded by two blanks; the end blanks one more than the longest.
  EXPECT_EQ(con.text(),
            "\rextracting page 1\rextracting page 9\rextracting page 10\rextracting page 13"
            "\rextracting page 9  \r                   \r");

  TCaptureConsole quiet(true);
  TSplitConsoleProgress off(quiet, false);
  off.runStarting();
  off.pageImported(1);
  off.runDone();
  off.jobFailed("No pages to split!");
  EXPECT_EQ(quiet.text(), "");

  // No cursor: no progress. The failure's message is kept for the program,
  // which reports it once, after its error line.
  TCaptureConsole pipe(false);
  TSplitConsoleProgress noCursor(pipe, true);
  noCursor.runStarting();
  noCursor.pageImported(1);
  noCursor.jobFailed("No pages to split!");
  EXPECT_EQ(pipe.text(), "");
  EXPECT_EQ(noCursor.failureReason(), "No pages to split!");
}

TEST(SplitProgram, HelpWordsShowTheUsageAndSucceed) {
  // In any case, as option words are.
  for (const char* word : {"--help", "-h", "-?", "-H", "--HELP", "--Help"}) {
    SplitRunner r;
    EXPECT_EQ(r.main({word}), 0) << word;
    EXPECT_TRUE(r.runs.empty()) << word;
    std::string usage;
    for (const auto& l : splitUsageLines()) usage += l + "\n";
    EXPECT_EQ(r.afterBanner(), usage) << word;
    EXPECT_EQ(r.errors.text(), "") << word;
  }
}

// A stray word or a numeric value that is no number runs nothing and says
// why on standard error; on a list line a stray word ends the list before
// its line runs.
TEST(SplitProgram, RefusedCommandLinesRunNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string errors;
  };
  const Case cases[] = {
      {{"book.pdf", "parts/", "more.pdf"},
       "\"more.pdf\" is neither an option, an option's value, the input file nor the output folder: partivaline "
       "splits one file, and a name holding blanks goes in double quotes; nothing was written\n"},
      {{"book.pdf", "parts/", "-p", "abc"}, "-p needs numbers of pages per part (\"10\" or \"5,1,3\"), not \"abc\"\n"},
      {{"book.pdf", "parts/", "-openpage", "abc"}, "-openpage needs a whole number, not \"abc\"\n"},
      {{"book.pdf", "parts/", "-titel", "X"},
       "warning: -titel is no option: ignored\n\"X\" is neither an option, an option's value, the input file nor "
       "the output folder: it follows -titel, which is no option; nothing was written\n"},
      {{"book.pdf", "-u", "pw", "parts/"},
       "\"parts/\" is neither an option, an option's value, the input file nor the output folder: the output folder "
       "or name is the second word, before any option; nothing was written\n"},
  };
  for (const Case& c : cases) {
    SplitRunner r;
    EXPECT_EQ(r.main(c.args), -1) << c.args.back();
    EXPECT_TRUE(r.runs.empty()) << c.args.back();
    EXPECT_EQ(r.afterBanner(), "") << c.args.back();  // no result line
    EXPECT_EQ(r.errors.text(), c.errors);
  }

  const fs::path dir = fs::temp_directory_path() / ("pv-stray-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path list = dir / "jobs.txt";
  std::ofstream(list, std::ios::binary) << "a.pdf one/ -cso\nb.pdf two/ c.pdf\nd.pdf three/\n";
  SplitRunner r;
  EXPECT_EQ(r.main({list.string()}), -1);
  ASSERT_EQ(r.runs.size(), 1u);
  EXPECT_EQ(r.runs[0].inFile, "a.pdf");
  const std::string where = "line 2 of " + list.string() + ": ";
  EXPECT_EQ(r.errors.text(), "warning: line 1 of " + list.string() + ": -cso is no option: ignored\n" + where +
                                 "\"c.pdf\" is neither an option, an option's value, the input file nor the output "
                                 "folder: partivaline splits one file, and a name holding blanks goes in double "
                                 "quotes; nothing was written for this line or the lines after it\n");
  EXPECT_EQ(r.afterBanner().find("Total execution time"), std::string::npos);
  fs::remove_all(dir);
}

// A name without a folder that is no folder is dropped: the program says so
// and where the parts go, then runs the split with the name as given (the
// split drops it); a folder, or a name with its folder, is no such name.
TEST(SplitProgram, ADroppedOutputNameIsTold) {
  const std::string cwd = fs::current_path().string();
  for (const char* out : {"out.pdf", "parts/", "./out.pdf", "."}) {
    SplitRunner r;
    EXPECT_EQ(r.main({"in.pdf", out, "-p", "2"}), 0) << out;
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0].outPath, out);
    const std::string expected = std::string(out) == "out.pdf"
                                     ? "warning: out.pdf is not used: a name without a folder that is no folder is "
                                       "dropped, and the parts go into " + cwd + "/ (give ./out.pdf to name them after it)\n"
                                     : "";
    EXPECT_EQ(r.errors.text(), expected) << out;
  }
}

// Options that take no effect in a run get one warning line each, on every
// line of a list file too; the split still runs as asked.
TEST(SplitProgram, OptionsWithoutEffectAreTold) {
  const std::string unusedName =
      "warning: the file name out.pdf of -b:Contents has no effect without -bn: the part is numbered as usual\n";
  const std::string unusedList =
      "warning: the page list of book.pdf has no effect with -b: the bookmarks split the whole document\n";
  struct Case {
    std::vector<std::string> args;
    std::string errors;
  };
  const Case cases[] = {
      {{"book.pdf", "parts/", "-b:Contents=out.pdf"}, unusedName},
      {{"book.pdf", "parts/", "-b:Contents=out.pdf", "-bn"}, ""},
      {{"book.pdf", "parts/", "-bn", "-b:Contents=out"}, ""},
      {{"book.pdf", "parts/", "-b:Contents"}, ""},
      {{"book.pdf(100-0)", "parts/", "-b"}, unusedList},
      {{"book.pdf(2,U:secret)", "parts/", "-b:Contents=out.pdf"}, unusedName + unusedList},
      {{"book.pdf({3})", "parts/", "-b", "-bl", "2"}, unusedList},
      {{"book.pdf(0)", "parts/", "-b"}, ""},
      {{"book.pdf(100-0)", "parts/"}, ""},
      // Part sizes are not used either; "-p 0" still names the parts.
      {{"book.pdf", "parts/", "-b", "-p", "2,3"},
       "warning: -p 2,3 has no effect with -b: the bookmarks make the parts\n"},
      {{"book.pdf", "parts/", "-p", "5", "-b:Contents", "-bn"},
       "warning: -p 5 has no effect with -b: the bookmarks make the parts\n"},
      {{"book.pdf", "parts/", "-b", "-p", "0"}, ""},
      {{"book.pdf", "parts/", "-p", "5"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    SplitRunner r;
    EXPECT_EQ(r.main(c.args), 0);
    EXPECT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.errors.text(), c.errors);
  }

  const fs::path dir = fs::temp_directory_path() / ("pv-noeffect-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path list = dir / "jobs.txt";
  std::ofstream(list, std::ios::binary) << "book.pdf one/\nbook.pdf(3-5) two/ -b\n";
  SplitRunner r;
  EXPECT_EQ(r.main({list.string()}), 0);
  EXPECT_EQ(r.runs.size(), 2u);
  EXPECT_EQ(r.errors.text(), "warning: line 2 of " + list.string() +
                                 ": the page list of book.pdf has no effect with -b: the bookmarks split the whole "
                                 "document\n");
  fs::remove_all(dir);
}
