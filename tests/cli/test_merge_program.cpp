#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "merge_program.h"
#include "usage_screens.h"

using namespace cli;
namespace fs = std::filesystem;

namespace {

struct Runner {
  TCaptureConsole console;
  std::vector<TMergeCommand> runs;
  int32_t result = 0;

  int main(const std::vector<std::string>& args) {
    TMergeProgramIO io{console, "/opt/junctor/bin/junctorline",
                       [this](const TMergeCommand& cmd, TMergeObserver&) {
                         runs.push_back(cmd);
                         return result;
                       }};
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
  std::string usage;
  for (const auto& l : mergeUsageLines()) usage += l + "\n";
  EXPECT_EQ(out.substr(mergeBanner().size() + 1), usage);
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
  auto list = writeListFile("jt_list_test.TXT",
                            "a.pdf out1.pdf -cos\r\n"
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
  fs::remove(list);

  auto empty = writeListFile("jt_list_empty.txt", "\nx.pdf y.pdf\n");
  Runner e;
  EXPECT_EQ(e.main({empty.string()}), 0);
  EXPECT_TRUE(e.runs.empty());
  EXPECT_NE(e.console.text().find("Total merging time: "), std::string::npos);
  fs::remove(empty);
}

TEST(MergeProgram, StdinPayloadWordsAreNeverResplit) {
  std::string payload = std::string("a b.pdf") + '\0' + "out.pdf" + '\0' + "-title" + '\0' + "x -lin \"y" +
                        '\0' + '\0';
  auto words = splitNulWords(payload);
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[3], "x -lin \"y");
  Runner r;
  r.main(words);
  ASSERT_EQ(r.runs.size(), 1u);
  EXPECT_EQ(r.runs[0].params.docTitle, "x -lin \"y");
  EXPECT_FALSE(r.runs[0].params.Lin);
}
