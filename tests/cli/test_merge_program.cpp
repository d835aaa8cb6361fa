#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "merge_fixtures.h"
#include "merge_program.h"
#include "process.h"
#include "usage_screens.h"

using namespace cli;
namespace fs = std::filesystem;

namespace {

// The usage screen as documented, kept apart from the program's own table.
const std::string kMergeUsageFixture = std::string(JT_SOURCE_DIR) + "/tests/fixtures/cli/merge_usage.txt";

struct Runner {
  TCaptureConsole console, errors;
  std::vector<TMergeCommand> runs;
  int32_t result = 0;
  std::vector<int32_t> results;  // one per run, when given
  bool handoff = false;
  // What the job tells its observer before it returns the result.
  std::function<void(TMergeObserver&)> story;

  int main(const std::vector<std::string>& args) {
    TMergeProgramIO io{console, "/opt/junctor/bin/junctorline",
                       [this](const TMergeCommand& cmd, TMergeObserver& obs, TNotifyRecord&) {
                         runs.push_back(cmd);
                         if (story) story(obs);
                         return results.empty() ? result : results.at(runs.size() - 1);
                       },
                       &errors, handoff};
    return mergeProgramMain(args, io);
  }
};

fs::path writeListFile(const std::string& name, const std::string& bytes) {
  fs::path p = fs::temp_directory_path() / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

}  // namespace

TEST(MergeProgram, NoArgumentShowsUsage) {
  Runner r;
  EXPECT_EQ(r.main({}), -1);
  EXPECT_TRUE(r.runs.empty());
  const auto& out = r.console.text();
  EXPECT_EQ(out.rfind(mergeBanner() + "\n", 0), 0u);
  EXPECT_EQ(out.substr(mergeBanner().size() + 1), mt::readFile(kMergeUsageFixture));
  EXPECT_EQ(mergeUsageLines().size(), 110u);
  EXPECT_EQ(out.find("There was an error"), std::string::npos);
}

TEST(MergeProgram, ResultCodesAndFinalLines) {
  struct Case {
    int32_t result;
    bool verbose;
    int exit;
    const char* line;
  };
  const Case cases[] = {
      {0, false, 0, "Total merging time: "},
      {-205, false, -2, "There was an error during merging!\n"},
      {-205, true, -205, "There was an error during merging! Error code=-205\n"},
      {-777, false, -777, "There was an error during merging!\n"},
      {-99, false, -99, "There was an error during merging!\n"},
  };
  for (const auto& c : cases) {
    Runner r;
    r.result = c.result;
    std::vector<std::string> args{"a.pdf", "out.pdf"};
    if (c.verbose) args.push_back("-v");
    EXPECT_EQ(r.main(args), c.exit) << c.result;
    EXPECT_NE(r.console.text().find(c.line), std::string::npos) << r.console.text();
  }
}

TEST(MergeProgram, FailedParseMergesNothing) {
  Runner r;
  EXPECT_EQ(r.main({"a.pdf", "out.pdf", "-openpage", "x"}), -1);
  EXPECT_TRUE(r.runs.empty());
  EXPECT_NE(r.console.text().find("There was an error during merging!"), std::string::npos);
}

TEST(MergeProgram, ListFileRunsLinesUntilTheFirstEmptyOne) {
  // The byte order mark an editor may save is no part of the first line.
  auto list = writeListFile("jt_list_test.TXT",
                            "\xEF\xBB\xBF" "a.pdf out1.pdf -cos -u inpw -owner outpw\r\n"
                            "b.pdf out2.pdf -title \"Two words\"\n"
                            "\n"
                            "c.pdf out3.pdf\n");
  Runner r;
  EXPECT_EQ(r.main({list.string(), "-lin"}), 0);
  ASSERT_EQ(r.runs.size(), 2u);
  EXPECT_EQ(r.runs[0].inFiles, "a.pdf");
  EXPECT_TRUE(r.runs[0].params.Lin);  // the command line holds for every line
  EXPECT_TRUE(r.runs[0].params.COS);
  EXPECT_EQ(r.runs[1].outFile, "out2.pdf");
  EXPECT_EQ(r.runs[1].params.docTitle, "Two words");
  EXPECT_TRUE(r.runs[1].params.COS);  // options add up across lines
  EXPECT_EQ(r.runs[1].params.User, "inpw");  // passwords too
  EXPECT_EQ(r.runs[1].params.ownerPwd, "outpw");
  EXPECT_TRUE(r.runs[1].params.encrypt);
  fs::remove(list);

  // A line from which no word is read (one an editor shows as empty, the
  // empty quoted pairs a script writes for empty variables, control bytes)
  // ends the list as an empty line does; run, it would merge the line before
  // it again with every option so far. (The last ones end the file.)
  for (const std::string ender : {"\n", "\r\n", "   \n", "\t\n", " \t \r\n", "  \t", "\"\" \"\"\n", "\"\"\r\n",
                                  "\f\n", "\v\n", " \x01 \t\n", "\x1b\n", "\"\n", " \"\"\"\" \"\" \f", "\"\"",
                                  "\x7f\n", " \x7f \x7f\t\n", "junctorline\n", "\"C:\\Program Files\\Junctor\\Junctorline.exe\" \"\"\n"}) {
    auto blank = writeListFile("jt_list_blank.txt", "a.pdf+b.pdf a.pdf -delaftermerging\n" + ender +
                                                        (ender.ends_with('\n') ? "c.pdf o3.pdf\n" : ""));
    Runner b;
    EXPECT_EQ(b.main({blank.string()}), 0) << testing::PrintToString(ender);
    EXPECT_EQ(b.runs.size(), 1u) << testing::PrintToString(ender);
    EXPECT_EQ(b.errors.text(), "") << testing::PrintToString(ender);
    fs::remove(blank);
  }

  // A quoted blank is a word, and so a job; an empty pair among words drops
  // out, leaving the words around it.
  auto quoted = writeListFile("jt_list_quoted.txt", "a.pdf o1.pdf\n\" \"\nb.pdf \"\" o2.pdf\n");
  Runner q;
  EXPECT_EQ(q.main({quoted.string()}), 0);
  ASSERT_EQ(q.runs.size(), 3u);
  EXPECT_EQ(q.runs[1].inFiles, " ");
  EXPECT_EQ(q.runs[2].inFiles, "b.pdf");
  EXPECT_EQ(q.runs[2].outFile, "o2.pdf");
  fs::remove(quoted);

  // A list that runs nothing fails, naming the file and why.
  const std::string emptyLine = "its first line is empty, and the list ends at the first empty line";
  const std::string noWord =
      "its first line holds no word (beside the program's name), which ends the list as an empty line does";
  const std::pair<std::string, std::string> idle[] = {
      {"\nx.pdf y.pdf\n", emptyLine},
      {"\xEF\xBB\xBF\r\nx.pdf y.pdf\n", emptyLine},
      {"\r\nx.pdf y.pdf\n", emptyLine},
      {"   \nx.pdf y.pdf\n", noWord},
      {"\t\nx.pdf y.pdf\n", noWord},
      {" \t \r\nx.pdf y.pdf\n", noWord},
      {"\xEF\xBB\xBF \r\nx.pdf y.pdf\n", noWord},
      {"  ", noWord},
      {"\"\" \"\"\nx.pdf y.pdf\n", noWord},
      {"\"\"\r\nx.pdf y.pdf\n", noWord},
      {"\xEF\xBB\xBF\"\"\nx.pdf y.pdf\n", noWord},
      {"\f\nx.pdf y.pdf\n", noWord},
      {"\v\nx.pdf y.pdf\n", noWord},
      {" \x01\t\nx.pdf y.pdf\n", noWord},
      {"\x7f\nx.pdf y.pdf\n", noWord},
      {"\"", noWord},
      {"Junctorline.exe\r\nx.pdf y.pdf\n", noWord},
      {"", "it is empty"},
      {"\xEF\xBB\xBF", "it is empty"},
  };
  for (const auto& [bytes, why] : idle) {
    auto empty = writeListFile("jt_list_empty.txt", bytes);
    Runner e;
    EXPECT_EQ(e.main({empty.string()}), -1);
    EXPECT_TRUE(e.runs.empty());
    EXPECT_EQ(e.console.text(), mergeBanner() + "\nThere was an error during merging!\n");
    EXPECT_EQ(e.errors.text(), "The list file " + empty.string() + " holds no job: " + why + "\n");
    fs::remove(empty);
  }
}

TEST(MergeProgram, StdinPayloadWordsAreNeverResplit) {
  const std::string payload = std::string("7:a b.pdf0:6:-title14:x -lin \"y") + '\0' + "-del";
  std::vector<std::string> words;
  ASSERT_TRUE(splitHandoffWords(payload, words));
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[1], "");  // an empty output name keeps its place
  EXPECT_EQ(words[3], std::string("x -lin \"y") + '\0' + "-del");  // a NUL is a byte of its word
  EXPECT_EQ(joinHandoffWords(words), payload);
  // A payload not made of counted words is refused whole.
  for (const char* bad : {"x", "3:ab", "2ab", ":a", "99999999999999999999:a"})
    EXPECT_FALSE(splitHandoffWords(bad, words)) << bad;
  ASSERT_TRUE(splitHandoffWords(payload, words));
  Runner r;
  r.handoff = true;
  r.main(words);
  ASSERT_EQ(r.runs.size(), 1u);
  EXPECT_EQ(r.runs[0].inFiles, "a b.pdf");
  EXPECT_EQ(r.runs[0].outFile, "");
  EXPECT_EQ(r.runs[0].params.docTitle, std::string("x -lin \"y") + '\0' + "-del");
  EXPECT_FALSE(r.runs[0].params.Lin);
  EXPECT_FALSE(r.runs[0].params.deleteFilesAfterMerging);
}

TEST(MergeProgram, HelpWordsShowTheUsageAndSucceed) {
  // In any case, as option words are.
  for (const char* word : {"--help", "-h", "-?", "-H", "--HELP", "--Help"}) {
    Runner r;
    EXPECT_EQ(r.main({word}), 0) << word;
    EXPECT_TRUE(r.runs.empty()) << word;
    EXPECT_NE(r.console.text().find(mergeUsageLines().front()), std::string::npos) << word;
    EXPECT_EQ(r.console.text().find("There was an error"), std::string::npos) << word;
  }
  // Only as the one argument: elsewhere it is an unknown word, skipped.
  Runner r;
  EXPECT_EQ(r.main({"a.pdf", "o.pdf", "-h"}), 0);
  EXPECT_EQ(r.runs.size(), 1u);
}

// Every failure keeps the error line exactly and gives its reason on the
// next line, on standard error, with or without -v.
TEST(MergeProgram, EveryFailureGivesItsReason) {
  const fs::path folderList = fs::temp_directory_path() / ("jt-folder-" + std::to_string(::getpid()) + ".txt");
  fs::create_directories(folderList);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int32_t result;
    std::function<void(TMergeObserver&)> story;
    std::string reason;  // the standard error line
  };
  const Case cases[] = {
      {"missing input", {"x/missing.pdf", "o.pdf"}, -201,
       [](TMergeObserver& o) { o.inputMissing("x/missing.pdf", "", false); }, "x/missing.pdf: file not found\n"},
      // A later input taken from the first input's folder: the rule is told.
      {"later input missing", {"sub dir/x.pdf+labelled.pdf", "o.pdf"}, -201,
       [](TMergeObserver& o) { o.inputMissing("sub dir/labelled.pdf", "sub dir", false); },
       "sub dir/labelled.pdf: file not found (a later input named without a folder is looked for in the first "
       "input's folder, sub dir)\n"},
      {"bad password", {"s.pdf", "o.pdf", "-u", "nope"}, -202,
       [](TMergeObserver& o) {
         o.inputStarting("s.pdf");
         o.passwordRefused("s.pdf", false);
       },
       "s.pdf: invalid password supplied\n"},
      {"unreadable input", {"bad.pdf", "o.pdf"}, -201,
       [](TMergeObserver& o) {
         o.inputStarting("bad.pdf");
         o.inputError("bad.pdf", "No PDF header");
         o.inputInvalid("bad.pdf", false);
       },
       "bad.pdf: invalid PDF document (No PDF header)\n"},
      {"read-only folder", {"a.pdf", "ro/o.pdf"}, -101,
       [](TMergeObserver& o) { o.jobFailed("Cannot create the output file in ro: Permission denied"); },
       "Cannot create the output file in ro: Permission denied\n"},
      {"same with -v", {"a.pdf", "ro/o.pdf", "-v"}, -101,
       [](TMergeObserver& o) { o.jobFailed("Cannot create the output file in ro: Permission denied"); },
       "Cannot create the output file in ro: Permission denied\n"},
      {"no reason given", {"a.pdf", "o.pdf", "-lin"}, -159, nullptr,
       "the output could not be linearized (stage -159)\n"},
      {"bad option value", {"a.pdf", "o.pdf", "-openpage", "abc"}, 0, nullptr,
       "-openpage needs a whole number, not \"abc\"\n"},
      {"output after an option", {"a.pdf", "-title", "X", "out.pdf"}, 0, nullptr,
       "\"out.pdf\" is neither an option, an option's value, the input list nor the output file: the output file "
       "is the second word, before any option; nothing was written\n"},
      // One word naming a list file that is not there: the merge fails for
      // want of an output name, but the list file is what was meant.
      {"missing list file", {"/no/such/jobs.txt"}, -101,
       [](TMergeObserver& o) { o.jobFailed("No output file name given"); },
       "List file not found: /no/such/jobs.txt (a merge would need an output file name)\n"},
      {"list file that is a folder", {folderList.string()}, -101,
       [](TMergeObserver& o) { o.jobFailed("No output file name given"); },
       "Folder, not a list file: " + folderList.string() + "\n"},
  };
  for (const Case& c : cases) {
    Runner r;
    r.result = c.result;
    r.story = c.story;
    const bool verbose = c.args.back() == "-v";
    const int exit = r.main(c.args);
    EXPECT_NE(exit, 0) << c.what;
    const std::string line = verbose ? "There was an error during merging! Error code=" : "There was an error during merging!\n";
    const auto& out = r.console.text();
    // The error line starts a line of its own, and the reason is not on it.
    EXPECT_NE(out.find("\n" + line), std::string::npos) << c.what << "\n" << out;
    EXPECT_EQ(r.errors.text(), c.reason) << c.what;
  }
  // A missing input is named on standard output as well, when it is found missing.
  Runner m;
  m.result = -201;
  m.story = [](TMergeObserver& o) { o.inputMissing("sub/n.pdf", "sub", false); };
  m.main({"sub/x.pdf+n.pdf", "o.pdf"});
  EXPECT_NE(m.console.text().find("File not found: sub/n.pdf (a later input named without a folder is looked for "
                                  "in the first input's folder, sub)\n"),
            std::string::npos)
      << m.console.text();
  fs::remove(folderList);
}

TEST(MergeProgram, SkippedInputsAreListedWithTheirReasons) {
  Runner r;
  r.story = [](TMergeObserver& o) {
    o.inputMissing("/w/misspelt.pdf", "", true);
    o.inputMissing("/w/later.pdf", "/w", true);
    o.inputStarting("/w/bad.pdf");
    o.inputInvalid("/w/bad.pdf", true);
    o.inputStarting("/w/locked.pdf");
    o.passwordRefused("/w/locked.pdf", true);
  };
  EXPECT_EQ(r.main({"/w/misspelt.pdf+later.pdf+/w/bad.pdf+/w/locked.pdf+/w/good.pdf", "o.pdf", "-skip"}), 0);
  const std::string rule = " (a later input named without a folder is looked for in the first input's folder, /w)";
  EXPECT_EQ(r.errors.text(),
            "skipped /w/misspelt.pdf: file not found\n"
            "skipped /w/later.pdf: file not found" + rule + "\n"
            "skipped /w/bad.pdf: invalid PDF document\n"
            "skipped /w/locked.pdf: invalid password supplied\n");
  EXPECT_NE(r.console.text().find("File not found: /w/misspelt.pdf - skipping\n"), std::string::npos);
  EXPECT_NE(r.console.text().find("File not found: /w/later.pdf" + rule + " - skipping\n"), std::string::npos);
}

// An input the job was to delete but kept is named on standard error with
// the reason, after the job's other lines.
TEST(MergeProgram, InputsKeptAfterMergingAreWarnedAbout) {
  Runner r;
  const std::string reason =
      "kept, not deleted: its name leads to another file than the one merged (it changed while the job ran)";
  r.story = [&](TMergeObserver& o) {
    o.inputStarting("/w/a.pdf");
    o.inputDone();
    o.inputKept("/w/a.pdf", reason);
  };
  EXPECT_EQ(r.main({"/w/a.pdf+/w/b.pdf", "o.pdf", "-delaftermerging"}), 0);
  EXPECT_EQ(r.errors.text(), "warning: /w/a.pdf: " + reason + "\n");
}

// Options that do nothing or weaken what was asked get one warning line each;
// the job still runs as the options say.
TEST(MergeProgram, SilentNoOpsAreWarnedAbout) {
  struct Case {
    std::vector<std::string> args;
    std::string warning;  // empty: no warning at all
  };
  const std::string folder = fs::temp_directory_path().string();
  const fs::path file = writeListFile("jt_not_a_folder.bin", "x");
  const Case cases[] = {
      {{"a.pdf", "o.pdf", "-aes256"}, "warning: -aes256 has no effect without -owner, -user or -perms"},
      {{"a.pdf", "o.pdf", "-RC4", "-nometa"}, "warning: -nometa has no effect without -owner, -user or -perms"},
      {{"a.pdf", "o.pdf", "-perms", "pc"}, "warning: -perms without -owner: the owner password is empty"},
      {{"a.pdf", "o.pdf", "-perms", "pc", "-user", "u"},
       "warning: -perms without -owner: the user password is also the owner password"},
      {{"a.pdf", "o.pdf", "-onlyattach", "-user", "u"},
       "warning: -onlyattach with -user: the user password is also the owner password"},
      {{"a.pdf", "o.pdf", "-user", "u", "-owner", "o", "-onlyattach"},
       "warning: -onlyattach with -user: the attachments open with the owner password"},
      {{"a.pdf", "o.pdf", "-onlyattach", "-user", "u", "-owner", "u"}, ""},
      {{"a.pdf", "o.pdf", "-onlyattach", "-owner", "o"}, ""},
      {{"a.pdf", "o.pdf", "-ver", "1.9"}, "warning: -ver 1.9 is not a PDF version"},
      {{"a.pdf", "o.pdf", "-ver", "abc"}, "warning: -ver abc is not a PDF version"},
      {{"a.pdf", "o.pdf", "-bookmarks", "/no/such/titles.txt"},
       "warning: the bookmarks file /no/such/titles.txt does not exist"},
      {{"a.pdf", "o.pdf", "-attach", "/no/such/file.bin"}, "warning: the file to attach /no/such/file.bin does not exist"},
      {{"a.pdf", "o.pdf", "-bookmarks", folder},
       "warning: the bookmarks file " + folder + " is a folder, not a file: no titles are read from it\n"},
      {{"a.pdf", "o.pdf", "-attach", folder},
       "warning: the file to attach " + folder + " is a folder, not a file: nothing is attached\n"},
      {{"a.pdf", "o.pdf", "-bookmarks", file.string() + "/"},
       "warning: the bookmarks file " + file.string() +
           "/ names a file with a slash after it: no titles are read from it\n"},
      {{"a.pdf", "o.pdf", "-attach", file.string() + "//"},
       "warning: the file to attach " + file.string() + "// names a file with a slash after it: nothing is attached\n"},
      {{"a.pdf", "o.pdf", "-tmp", "/no/such/tmp"},
       "warning: the temporary folder /no/such/tmp does not exist: temporary files go to "},
      {{"a.pdf", "o.pdf", "-tmp", file.string()},
       "warning: the temporary folder " + file.string() + " is a file, not a folder: temporary files go to "},
      {{"a.pdf", "o.pdf", "-tmp", file.string() + "/"},
       "warning: the temporary folder " + file.string() + "/ is a file, not a folder: temporary files go to "},
      {{"a.pdf", "o.pdf", "-tmp", folder}, ""},
      {{"a.pdf", "o.pdf", "-aes256", "-owner", "o", "-perms", "pc", "-ver", "1.7"}, ""},
      {{"a.pdf", "o.pdf", "-ver", "6"}, ""},
      {{"a.pdf", "o.pdf", "-ver", "2.0"}, ""},
      {{"a.pdf", "o.pdf", "-ver", "1.7 3"}, ""},
  };
  for (const Case& c : cases) {
    Runner r;
    EXPECT_EQ(r.main(c.args), 0) << c.args[2];
    EXPECT_EQ(r.runs.size(), 1u) << c.args[2];
    if (c.warning.empty()) {
      EXPECT_EQ(r.errors.text(), "") << c.args[2];
    } else {
      EXPECT_EQ(r.errors.text().rfind(c.warning, 0), 0u) << r.errors.text();
      EXPECT_EQ(std::count(r.errors.text().begin(), r.errors.text().end(), '\n'), 1) << r.errors.text();
    }
  }
  // The warnings leave the options as they are.
  Runner r;
  r.main({"a.pdf", "o.pdf", "-rc4"});
  EXPECT_FALSE(r.runs[0].params.encrypt);
  fs::remove(file);
}

// Every line of a list runs; each failed line is told as a single run's
// failure is, naming the line, and the first failure is the exit code, so a
// list whose last line worked does not pass for one that worked throughout.
TEST(MergeProgram, FailedListLinesAreToldAndTheFirstIsTheExitCode) {
  auto list = writeListFile("jt_list_failing.txt", "x/missing.pdf o1.pdf\nb.pdf o2.pdf\nc.pdf o3.pdf\nd.pdf o4.pdf\n");
  for (const bool verbose : {false, true}) {
    Runner r;
    r.results = {-201, 0, -205, 0};
    r.story = [&r](TMergeObserver& o) {
      if (r.runs.size() == 1) o.inputMissing("x/missing.pdf", "", false);
    };
    std::vector<std::string> args{list.string()};
    if (verbose) args.push_back("-v");
    EXPECT_EQ(r.main(args), verbose ? -201 : -2);
    EXPECT_EQ(r.runs.size(), 4u);
    EXPECT_EQ(r.errors.text(), "line 1 of " + list.string() + ": x/missing.pdf: file not found\nline 3 of " +
                                   list.string() + ": an input could not be merged (stage -205)\n");
    // Each error line follows its run, before the empty line that ends it;
    // none is repeated at the end, and there is no timing line.
    const std::string& out = r.console.text();
    const std::string line = "There was an error during merging!";
    for (const int32_t code : {-201, -205}) {
      const std::string told = "\n" + line + (verbose ? " Error code=" + std::to_string(code) : "") + "\n\n";
      EXPECT_NE(out.find(told), std::string::npos) << out;
    }
    size_t count = 0;
    for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << out;
    EXPECT_EQ(out.find("Total merging time"), std::string::npos) << out;
  }
  // A stray word after a failed line: the list ends, the first failure stays.
  auto stray = writeListFile("jt_list_failing2.txt", "x.pdf o1.pdf\na.pdf b.pdf o2.pdf\n");
  Runner r;
  r.results = {-202};
  EXPECT_EQ(r.main({stray.string(), "-v"}), -202);
  EXPECT_EQ(r.runs.size(), 1u);
  fs::remove(list);
  fs::remove(stray);
}

TEST(MergeProgram, ListLineThatFailsToParseWarnsAndStillMerges) {
  auto list = writeListFile("jt_list_badline.txt", "a.pdf o1.pdf -cos -openpage abc -lin\n");
  Runner r;
  EXPECT_EQ(r.main({list.string()}), 0);
  ASSERT_EQ(r.runs.size(), 1u);
  EXPECT_TRUE(r.runs[0].params.COS);
  EXPECT_FALSE(r.runs[0].params.Lin);  // after the failing word: not read
  EXPECT_EQ(r.errors.text(), "warning: line 1 of " + list.string() +
                                 ": -openpage needs a whole number, not \"abc\"; the rest of the line is ignored\n");
  fs::remove(list);
}

// A stray word (most often a third file name) runs nothing: the merge would
// have replaced the second name. On a list line it ends the list before its
// line runs. Unknown option words are warned about and skipped.
TEST(MergeProgram, StrayWordsRunNothing) {
  Runner r;
  EXPECT_EQ(r.main({"a.pdf", "b.pdf", "merged.pdf", "--cos"}), -1);
  EXPECT_TRUE(r.runs.empty());
  EXPECT_EQ(r.console.text(), mergeBanner() + "\nThere was an error during merging!\n");
  EXPECT_EQ(r.errors.text(),
            "\"merged.pdf\" is neither an option, an option's value, the input list nor the output file: inputs are "
            "joined with \"+\" into one word (\"a.pdf+b.pdf\" out.pdf); nothing was written\n");

  Runner w;
  EXPECT_EQ(w.main({"a.pdf+b.pdf", "o.pdf", "--cos", "-cso"}), 0);
  EXPECT_EQ(w.runs.size(), 1u);
  EXPECT_FALSE(w.runs[0].params.COS);
  EXPECT_EQ(w.errors.text(), "warning: --cos is no option: ignored\nwarning: -cso is no option: ignored\n");

  auto list = writeListFile("jt_list_stray.txt", "a.pdf o1.pdf -titel X\nb.pdf o2.pdf -cos\n");
  auto first = writeListFile("jt_list_stray2.txt", "a.pdf o1.pdf\nb.pdf c.pdf o2.pdf\nd.pdf o3.pdf\n");
  Runner l;
  EXPECT_EQ(l.main({list.string()}), -1);
  EXPECT_TRUE(l.runs.empty());
  EXPECT_EQ(l.errors.text(), "warning: line 1 of " + list.string() + ": -titel is no option: ignored\nline 1 of " +
                                 list.string() +
                                 ": \"X\" is neither an option, an option's value, the input list nor the output "
                                 "file: it follows -titel, which is no option; nothing was written for this line "
                                 "or the lines after it\n");
  Runner m;
  EXPECT_EQ(m.main({first.string()}), -1);
  ASSERT_EQ(m.runs.size(), 1u);  // the lines after the stray word do not run either
  EXPECT_EQ(m.runs[0].outFile, "o1.pdf");
  // Line 1 wrote its output: what was not written is said of line 2 on.
  EXPECT_NE(m.errors.text().find("line 2 of " + first.string() + ": \"o2.pdf\" is neither"), std::string::npos)
      << m.errors.text();
  EXPECT_NE(m.errors.text().find("; nothing was written for this line or the lines after it\n"), std::string::npos)
      << m.errors.text();
  fs::remove(list);
  fs::remove(first);
}

// The hand-off's names are names: a list-file name is merged as a file, and
// an input list that reads like an option is no option.
TEST(MergeProgram, HandoffNamesAreNeverListFilesOrOptions) {
  auto list = writeListFile("jt_handoff_jobs.txt", "x.pdf y.pdf\n");
  Runner r;
  r.handoff = true;
  EXPECT_EQ(r.main({list.string(), "-cos"}), 0);
  ASSERT_EQ(r.runs.size(), 1u);
  EXPECT_EQ(r.runs[0].inFiles, list.string());
  EXPECT_EQ(r.runs[0].outFile, "-cos");
  EXPECT_FALSE(r.runs[0].params.COS);
  fs::remove(list);
}
